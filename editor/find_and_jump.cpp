#include "editor/find_and_jump.h"

#include <algorithm>
#include <array>

#include "editor/line_editor.h"
#include "editor/menu_state.h"
#include "flow/pages_file.h"
#include "flow/strings_file.h"
#include "screen/colour_text.h"

namespace editor {

bool search_message_shown = false;

namespace {

// --- Reaching an item -----------------------------------------------------

constexpr int first_strings_page = 2;

int page_of(int item) { return first_strings_page + (item - 1) / flow::items_per_page; }
int row_of(int item) { return (item - 1) % flow::items_per_page + 1; }

// A page of a damaged KOVA.DAT may hold fewer rows than items: the arrow
// keys never reach the items behind its last row, and neither does this.
bool reachable(int item)
{
    const flow::PageRecord& page = flow::pages[static_cast<std::size_t>(page_of(item))];
    return row_of(item) <= std::clamp<int>(page.item_count, 1, flow::page_slots);
}

// As PgUp or PgDn and then Up or Down would: a new page is drawn whole,
// with the row highlighted; on the same page only the highlight moves.
void go_to_item(int item)
{
    const auto page = static_cast<std::int16_t>(page_of(item));
    if (page != current_page) {
        current_page = page;
        highlighted_item = 0;
    }
    selected_item = static_cast<std::int16_t>(row_of(item));
}

int current_item() { return flow::item_number(current_page, selected_item); }

// --- Numbers ----------------------------------------------------------------

constexpr std::int64_t second_digit_ms = 1000;

bool number_started = false;
int first_digit = 0;
std::int64_t first_digit_at = 0;

void go_to_reachable(int item)
{
    if (item >= 1 && item <= flow::item_total && reachable(item)) go_to_item(item);
}

// --- Texts --------------------------------------------------------------------

constexpr std::uint8_t search_capacity = 60;
constexpr int search_row = 25;
constexpr std::string_view search_prompt = "|15Find: ";
constexpr std::string_view no_match_before = "No item holds \"";
constexpr std::string_view no_match_after = "\"";

screen::CountedString<search_capacity> typed_text;
screen::CountedString<search_capacity> last_text;
// Row 25 as it stood before the search line or a message covered it.
std::array<platform::Cell, platform::screen_columns> row_beneath;

// The same letter in capitals and not: the ASCII letters and the pairs of
// code page 437.
constexpr std::array<std::uint8_t, 256> make_folding()
{
    std::array<std::uint8_t, 256> fold{};
    for (int c = 0; c < 256; ++c) fold[c] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // clang-format off
    constexpr std::uint8_t pairs[][2] = {
        {129, 154}, {130, 144}, {132, 142}, {134, 143}, {135, 128}, {145, 146}, {148, 153}, {164, 165},
    };
    // clang-format on
    for (const auto& pair : pairs) fold[pair[0]] = pair[1];
    return fold;
}
constexpr std::array<std::uint8_t, 256> folding = make_folding();

bool holds(const std::uint8_t* chars, int length, screen::Text text)
{
    for (int start = 0; start + text.length <= length; ++start) {
        int i = 0;
        while (i < text.length && folding[chars[start + i]] == folding[text.chars[i]]) ++i;
        if (i == text.length) return true;
    }
    return false;
}

bool item_holds(int item, screen::Text text)
{
    const auto& label = flow::pages[static_cast<std::size_t>(page_of(item))]
                            .labels[static_cast<std::size_t>(row_of(item) - 1)];
    if (holds(label.chars.data(), std::min<int>(label.length, label.capacity), text)) return true;
    std::uint8_t shown[255];
    const int count = screen::shown_characters(flow::item_text(flow::strings, item), shown);
    return holds(shown, count, text);
}

void save_search_row()
{
    for (int x = 1; x <= platform::screen_columns; ++x)
        row_beneath[static_cast<std::size_t>(x - 1)] = screen::cell_at(x, search_row);
}

void put_back_search_row()
{
    const int row_start = (search_row - 1) * platform::screen_columns;
    for (int i = 0; i < platform::screen_columns; ++i)
        screen::put_cell(row_start + i, row_beneath[static_cast<std::size_t>(i)].ch,
                         row_beneath[static_cast<std::size_t>(i)].attr);
}

void show_no_match()
{
    save_search_row();
    screen::goto_xy(1, search_row);
    screen::set_colors(12, 0);
    screen::write_text(no_match_before);
    screen::write_glyphs(last_text.chars.data(), last_text.length);
    screen::write_text(no_match_after);
    search_message_shown = true;
}

// From the item after the current one to the end, then from item 1 round
// to the current one itself.
void find_last_text()
{
    const int from = current_item();
    for (int step = 1; step <= flow::item_total; ++step) {
        const int item = (from - 1 + step) % flow::item_total + 1;
        if (reachable(item) && item_holds(item, last_text)) {
            go_to_item(item);
            return;
        }
    }
    show_no_match();
}

}  // namespace

void start_finding()
{
    number_started = false;
    last_text.length = 0;
    search_message_shown = false;
}

void jump_by_digit(screen::KeyCode digit, bool right_after_a_digit)
{
    const int d = digit - '0';
    const std::int64_t now = screen::clock_ms();
    if (right_after_a_digit && number_started && now - first_digit_at < second_digit_ms) {
        const int item = first_digit * 10 + d;
        if (item <= flow::item_total) {
            number_started = false;
            go_to_reachable(item);
            return;
        }
    }
    number_started = true;
    first_digit = d;
    first_digit_at = now;
    go_to_reachable(d);
}

void open_search_line()
{
    save_search_row();
    const auto attribute = screen::text_attribute();
    screen::goto_xy(1, search_row);
    screen::set_colors(15, 0);
    screen::write_piped(search_prompt);
    typed_text.length = 0;
    const bool entered = edit_search_field(typed_text, search_capacity);
    screen::hide_cursor();
    put_back_search_row();
    screen::set_text_attribute(attribute);
    if (!entered) return;
    if (typed_text.length > 0) last_text = typed_text;
    if (last_text.length > 0) find_last_text();
}

void find_next()
{
    if (last_text.length == 0) {
        open_search_line();
        return;
    }
    find_last_text();
}

void clear_search_message()
{
    put_back_search_row();
    search_message_shown = false;
}

}  // namespace editor
