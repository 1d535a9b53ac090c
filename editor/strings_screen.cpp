#include "editor/strings_screen.h"

#include "editor/find_and_jump.h"
#include "editor/line_editor.h"
#include "editor/menu_selector.h"
#include "editor/previews.h"
#include "flow/endings.h"
#include "flow/pages_file.h"
#include "flow/rescue.h"
#include "flow/strings_file.h"
#include "flow/window_title.h"
#include "screen/console.h"
#include "screen/furniture.h"

namespace editor {

namespace {

constexpr std::string_view title = "BrasMoor String Editor 2.0";

void draw_frame()
{
    screen::clear_screen();
    screen::draw_panel(1, 1, 1);
    screen::goto_xy(26, 2);
    screen::set_colors(0, 7);
    screen::write_text(title);
    screen::set_text_background(0);
    screen::draw_panel(1, 21, 2);
    screen::hide_insert_indicator();
    screen::show_status_line(screen::StatusKind::selection);
}

// A character item goes through the editor as a one-character text. Its
// first place is stored back whatever the length: deletions leave that place
// as it stood, so the item never becomes empty.
void edit_character_item(int item)
{
    std::uint8_t& character = flow::item_character(flow::strings, item);
    screen::CountedString<1> work;
    work.length = 1;
    work.chars[0] = character;
    edit_string_field(work, 1);
    character = work.chars[0];
}

void edit_item(int item)
{
    const flow::StringItem& entry = flow::string_item(item);
    if (entry.kind == flow::ItemKind::character)
        edit_character_item(item);
    else
        edit_string_field(flow::item_edit_text(flow::strings, item), entry.capacity);
}

void redraw_after_edit()
{
    draw_page_previews();
    screen::draw_item_numbers(flow::item_number(current_page, 1), flow::items_per_page,
                              shown_page().origin_y);
    screen::hide_cursor();
    screen::set_text_background(0);
    for (int row = 18; row <= 20; ++row) {
        screen::goto_xy(1, row);
        screen::clear_to_eol();
    }
    screen::hide_insert_indicator();
    screen::show_status_line(screen::StatusKind::selection);
}

}  // namespace

void strings_screen()
{
    start_menu(MenuKind::strings_pages, 2);
    start_finding();
    draw_frame();
    for (;;) {
        menu_choice = run_menu();
        if (menu_choice == menu_leave) return;
        // Only 14 rows of a page stand for items; a page of KOVA.DAT with
        // more labels offers nothing to edit behind them.
        if (menu_choice > flow::items_per_page) continue;
        // Counted as a change even when the edit is then cancelled.
        flow::changes_pending = true;
        flow::keep_edits_through_a_crash();
        const int item = flow::item_number(current_page, selected_item);
        screen::show_status_line(screen::StatusKind::editing);
        edit_item(item);
        flow::show_state_in_title();
        redraw_after_edit();
    }
}

}  // namespace editor
