#include "editor/previews.h"

#include "editor/menu_state.h"
#include "flow/pages_file.h"
#include "flow/scheme_state.h"
#include "flow/strings_file.h"
#include "screen/colour_text.h"
#include "screen/console.h"

namespace editor {

namespace {

void draw_item_value(int item, int x, int y)
{
    if (flow::string_item(item).kind == flow::ItemKind::character) {
        // A character item is shown as a text of that one character.
        screen::CountedString<1> one;
        one.length = 1;
        one.chars[0] = flow::item_character(flow::strings, item);
        screen::write_preview(x, y, one, flow::caret_colours());
    } else {
        screen::write_preview(x, y, flow::item_text(flow::strings, item), flow::caret_colours());
    }
}

}  // namespace

void draw_previews(int x, int y)
{
    // Only the strings pages have values behind their rows.
    if (current_page < 2 || current_page > 5) return;
    screen::goto_xy(x, y);
    screen::hide_cursor();
    for (int i = 1; i <= flow::items_per_page; ++i) {
        screen::set_colors(15, 0);
        draw_item_value(flow::item_number(current_page, i), x, y + i - 1);
    }
}

void draw_page_previews()
{
    const flow::PageRecord& page = shown_page();
    draw_previews(page.origin_x + flow::value_column_offset, page.origin_y);
}

}  // namespace editor
