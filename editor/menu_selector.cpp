#include "editor/menu_selector.h"

#include <algorithm>

#include "editor/find_and_jump.h"
#include "editor/help_box.h"
#include "editor/previews.h"
#include "flow/pages_file.h"
#include "flow/scheme_state.h"
#include "flow/schemes_file.h"
#include "flow/strings_file.h"
#include "screen/console.h"
#include "screen/furniture.h"

namespace editor {

namespace {

using screen::KeyCode;

constexpr std::uint8_t description_row = 22;
constexpr std::int16_t first_strings_page = 2;
constexpr std::int16_t last_strings_page = flow::page_count;
// A pass goes on while its key handler answers this.
constexpr std::int16_t stay = 0;

// The rows of the page shown, never more than the slots a page has: a
// damaged KOVA.DAT must not make the selector read past its labels.
std::int16_t row_count() { return std::clamp<std::int16_t>(shown_page().item_count, 1, flow::page_slots); }

bool on_strings_pages() { return menu_kind != MenuKind::main_menu; }

// --- Drawing ------------------------------------------------------------

void draw_description()
{
    const screen::CountedString<80>& text =
        shown_page().descriptions[static_cast<std::size_t>(selected_item - 1)];
    screen::set_colors(0, 7);
    screen::goto_xy(1, description_row);
    screen::write_text(text);
    for (int i = std::min<int>(text.length, 80); i < 80; ++i) screen::write_char(' ');
}

void draw_label(std::int16_t row, bool highlighted)
{
    const flow::PageRecord& page = shown_page();
    screen::set_colors(15, highlighted ? 1 : 0);
    screen::goto_xy(page.origin_x, page.origin_y + row - 1);
    screen::write_text(page.labels[static_cast<std::size_t>(row - 1)]);
}

void draw_page()
{
    screen::set_colors(15, 0);
    for (std::int16_t r = 1; r <= row_count(); ++r) draw_label(r, r == selected_item);
    drawn_page = current_page;
    if (current_page > 1) {
        draw_page_previews();
        screen::draw_item_numbers(flow::item_number(current_page, 1), flow::items_per_page,
                                  shown_page().origin_y);
    }
}

void draw_highlight()
{
    // Zero means no old row to repaint. After a page change the old number would belong to another
    // page.
    if (highlighted_item != 0) draw_label(highlighted_item, false);
    draw_label(selected_item, true);
    highlighted_item = selected_item;
}

// --- Keys ---------------------------------------------------------------

std::int16_t leave_with(std::int16_t result)
{
    screen::set_colors(0, 0);
    return result;
}

std::int16_t choose_row(KeyCode) { return leave_with(selected_item); }
std::int16_t leave_screen(KeyCode) { return leave_with(menu_leave); }

std::int16_t move_down(KeyCode)
{
    selected_item = selected_item + 1 > row_count() ? 1 : selected_item + 1;
    return stay;
}

std::int16_t move_up(KeyCode)
{
    selected_item = selected_item - 1 < 1 ? row_count() : selected_item - 1;
    return stay;
}

// The same row stays selected on the new page, as far as that page has it.
void keep_row_on_new_page()
{
    // Call this after current_page is set, since row_count reads the page now shown. Row 14
    // becomes 10 on a page of 10 rows. At the first or last page, where the number does not
    // change, only the highlight is drawn again.
    highlighted_item = 0;
    selected_item = std::min(selected_item, row_count());
}

std::int16_t page_down(KeyCode)
{
    if (current_page < last_strings_page) ++current_page;
    keep_row_on_new_page();
    return stay;
}

std::int16_t page_up(KeyCode)
{
    if (current_page > first_strings_page) --current_page;
    keep_row_on_new_page();
    return stay;
}

std::int16_t advance_scheme(KeyCode)
{
    flow::next_scheme();
    screen::show_status_line(screen::StatusKind::new_scheme, flow::current_scheme.description);
    draw_page_previews();
    return stay;
}

std::int16_t show_menu_help(KeyCode)
{
    show_help(on_strings_pages() ? HelpTopic::strings_pages : HelpTopic::main_menu);
    return stay;
}

bool is_digit(KeyCode key) { return key >= '0' && key <= '9'; }

// The key of the pass before: a digit right after a digit may make a number with it.
KeyCode key_before = 0;

std::int16_t jump(KeyCode digit)
{
    jump_by_digit(digit, is_digit(key_before));
    return stay;
}

std::int16_t search(KeyCode)
{
    open_search_line();
    return stay;
}

std::int16_t search_again(KeyCode)
{
    find_next();
    return stay;
}

struct MenuKey {
    KeyCode key;
    bool on_main_menu;  // the main menu answers only the keys marked here
    std::int16_t (*act)(KeyCode);
};

constexpr MenuKey menu_keys[] = {
    {screen::key_enter, true, choose_row},
    {screen::key_esc, false, leave_screen},
    {screen::key_down, true, move_down},
    {screen::key_up, true, move_up},
    {screen::key_pgdn, false, page_down},
    {screen::key_pgup, false, page_up},
    {screen::key_alt_n, false, advance_scheme},
    {screen::key_f1, true, show_menu_help},
    {'/', false, search},
    {screen::key_ctrl_f, false, search},
    {screen::key_f3, false, search_again},
    {'n', false, search_again},
    {'0', false, jump},
    {'1', false, jump},
    {'2', false, jump},
    {'3', false, jump},
    {'4', false, jump},
    {'5', false, jump},
    {'6', false, jump},
    {'7', false, jump},
    {'8', false, jump},
    {'9', false, jump},
};

std::int16_t act_on(KeyCode key)
{
    for (const MenuKey& k : menu_keys)
        if (k.key == key && (k.on_main_menu || on_strings_pages())) return k.act(key);
    return stay;
}

}  // namespace

std::int16_t run_menu()
{
    selected_item = std::clamp<std::int16_t>(selected_item, 1, row_count());
    for (;;) {
        if (on_strings_pages()) draw_description();
        if (current_page != drawn_page) draw_page();
        if (selected_item != highlighted_item) draw_highlight();
        const KeyCode key = screen::read_key_code();
        if (search_message_shown) clear_search_message();
        const std::int16_t result = act_on(key);
        key_before = key;
        // After Alt-N the new-scheme line names the scheme until the next
        // key; after the help the screen is as it was.
        if (on_strings_pages() && key != screen::key_alt_n && key != screen::key_f1)
            screen::show_status_line(screen::StatusKind::selection);
        if (result != stay) return result;
    }
}

}  // namespace editor
