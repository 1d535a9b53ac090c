#include "editor/help_box.h"

#include <span>
#include <string_view>

#include "flow/scheme_state.h"
#include "screen/console.h"

namespace editor {

namespace {

using screen::KeyCode;

// --- What each box says -------------------------------------------------

// A key and what it does; a line with no key is a sentence across the box.
struct HelpLine {
    std::string_view keys;
    std::string_view meaning;
};

struct HelpPage {
    std::string_view title;
    std::span<const HelpLine> lines;
    bool colour_codes;  // the codes a value may hold, drawn in their colours
};

// clang-format off
constexpr HelpLine main_menu_lines[] = {
    {"Up/Dn",        "the entry above or below"},
    {"CR",           "do what the entry says:"},
    {"EDiT STRiNGS", "browse the 56 items of STRING.DAT and edit them"},
    {"SAVE STRiNGS", "write the edits to STRING.DAT"},
    {"EXiT TO DOS",  "leave kova; it asks first when edits are not saved"},
};

constexpr HelpLine strings_pages_lines[] = {
    {"Up/Dn",        "the row above or below"},
    {"PgUp/PgDn",    "the page before or after"},
    {"1-56",         "the item of that number: two digits within a second"},
    {"/ or Ctrl-F",  "find an item whose label or value holds a text"},
    {"F3 or n",      "find the next item that holds it"},
    {"CR",           "edit the value of the row"},
    {"Alt-N",        "the next colour scheme, for the ^ codes"},
    {"ESC",          "back to the main menu"},
};

constexpr HelpLine string_editor_lines[] = {
    {"Left/Right",   "move the cursor"},
    {"Home/End",     "to the start or the end of the text"},
    {"Tab",          "five characters on"},
    {"BS/DEL",       "delete the character before or under the cursor"},
    {"Ins",          "insert or overwrite; iNS stands for insert"},
    {"CR",           "keep the new value"},
    {"ESC",          "put back the value as it was"},
    {"Alt-D",        "cut the whole text"},
    {"Alt-U",        "bring back the text cut last"},
    {"Alt-R",        "bring back the value as it was at the start"},
    {"Alt-E",        "type the escape character, shown as \x1b"},
    {"Alt-N",        "the next colour scheme"},
};

constexpr HelpLine search_line_lines[] = {
    {"",             "CR finds the next item whose label or value holds the text, capitals"},
    {"",             "or not, colour codes left out; after item 56 it goes on from item 1."},
    {"CR",           "find the text; on an empty line, the last text again"},
    {"ESC",          "close the line without finding"},
    {"Left/Right",   "move the cursor"},
    {"Home/End",     "to the start or the end of the text"},
    {"BS/DEL",       "delete the character before or under the cursor"},
    {"Ins",          "insert or overwrite"},
    {"Alt-D",        "clear the line"},
};

constexpr HelpLine data_directory_lines[] = {
    {"",             "Type the path of the board's data directory, the one that holds"},
    {"",             "STRING.DAT and SCHEME.DAT; kova keeps it in KOVA.CFG."},
    {"CR",           "try this path"},
    {"ESC",          "leave kova; KOVA.CFG stays as it was"},
    {"Left/Right",   "move the cursor"},
    {"Home/End",     "to the start or the end of the path"},
    {"BS/DEL",       "delete the character before or under the cursor"},
    {"Ins",          "insert or overwrite"},
    {"Alt-D",        "clear the path"},
};

constexpr HelpLine save_question_lines[] = {
    {"Y or CR",      "save the edits to STRING.DAT, then leave"},
    {"N",            "leave without saving them"},
};

constexpr HelpLine overwrite_question_lines[] = {
    {"",             "Another program has written STRING.DAT since kova read or saved it."},
    {"Y",            "write kova's edits over what it wrote"},
    {"N or CR",      "leave the file as it is; kova keeps the edits, unsaved"},
};

// Indexed by HelpTopic.
constexpr HelpPage help_pages[] = {
    {"Help: Main Menu",          main_menu_lines,          false},
    {"Help: Strings Pages",      strings_pages_lines,      true},
    {"Help: Editing a Value",    string_editor_lines,      true},
    {"Help: Find",               search_line_lines,        false},
    {"Help: Data Directory",     data_directory_lines,     false},
    {"Help: Save Changes",       save_question_lines,      false},
    {"Help: STRING.DAT Changed", overwrite_question_lines, false},
};
// clang-format on

constexpr std::string_view closing_hint = "ESC or F1: back";
constexpr std::string_view codes_heading = "Colour codes in values";
constexpr std::string_view codes_legend =
    "|00-|15 the text colour, |16-|23 the background, ^0-^9 the scheme's";

// --- The box --------------------------------------------------------------

// Light grey with a white upper and a dark grey lower edge, as the panels
// of the strings screen, from column 3 to 78 of at most rows 1 to 24: a
// terminal of 24 rows shows all of it.
constexpr int box_left = 3;
constexpr int box_width = 76;
constexpr int text_x = box_left + 2;
constexpr int meaning_x = text_x + 13;
constexpr int text_end = box_left + box_width - 2;  // the last column a text may use
constexpr int codes_rows = 5;                       // a blank, the heading, two rows of codes, the legend

constexpr int box_height(const HelpPage& page)
{
    // The edges, the title and a blank under it, the lines, a blank at the end.
    return 2 + 2 + static_cast<int>(page.lines.size()) + (page.colour_codes ? codes_rows : 0) + 1;
}

constexpr bool fits(const HelpPage& page)
{
    const auto width = [](std::string_view text) { return static_cast<int>(text.size()); };
    if (box_height(page) > 24 || text_x + width(page.title) + 1 + width(closing_hint) - 1 > text_end)
        return false;
    for (const HelpLine& line : page.lines) {
        const int from = line.keys.empty() ? text_x : meaning_x;
        if (text_x + width(line.keys) >= meaning_x || from + width(line.meaning) - 1 > text_end) return false;
    }
    return true;
}

constexpr bool all_fit()
{
    for (const HelpPage& page : help_pages)
        if (!fits(page)) return false;
    return text_x + static_cast<int>(codes_legend.size()) - 1 <= text_end;
}
static_assert(all_fit(), "every help box stays inside 80 x 24 and every text inside its box");
static_assert(std::size(help_pages) == static_cast<std::size_t>(HelpTopic::overwrite_question) + 1);

void write_at(int x, int y, std::string_view text)
{
    screen::goto_xy(x, y);
    screen::write_glyphs(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
}

void draw_edge(int y, std::uint8_t ch, std::uint8_t colour)
{
    screen::goto_xy(box_left, y);
    screen::set_colors(colour, 0);
    for (int i = 0; i < box_width; ++i) screen::write_glyph(ch);
}

void draw_light_row(int y)
{
    screen::goto_xy(box_left, y);
    screen::set_colors(0, 7);
    screen::write_spaces(box_width);
}

// A code as its text in the colours it stands for, then a blank of the box.
void draw_code(std::string_view code, std::uint8_t attribute)
{
    screen::set_text_attribute(attribute);
    screen::write_glyphs(reinterpret_cast<const std::uint8_t*>(code.data()), static_cast<int>(code.size()));
    screen::set_colors(0, 7);
    screen::write_glyph(' ');
}

// Each pipe code in its colour (the text colours on black, black itself on
// the box's grey), the backgrounds under white (black on grey), and each
// caret code in its colour of the current scheme, blink and all.
void draw_colour_codes(int y)
{
    screen::set_colors(15, 7);
    write_at(text_x, y, codes_heading);
    screen::goto_xy(text_x, y + 1);
    for (int v = 0; v <= 23; ++v) {
        if (v == 16) screen::goto_xy(text_x, y + 2);
        const char code[] = {'|', static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
        const std::uint8_t attribute = v <= 15
                                           ? static_cast<std::uint8_t>(v == 0 ? 0x70 : v)
                                           : static_cast<std::uint8_t>(((v - 16) << 4) | (v == 23 ? 0 : 15));
        draw_code({code, 3}, attribute);
    }
    screen::write_spaces(3);
    for (int d = 0; d <= 9; ++d) {
        const char code[] = {'^', static_cast<char>('0' + d)};
        draw_code({code, 2}, flow::scheme_color(d + 1));
    }
    screen::set_colors(0, 7);
    write_at(text_x, y + 3, codes_legend);
}

void draw_help_box(const HelpPage& page)
{
    const int height = box_height(page);
    const int top = 1 + (24 - height) / 2;
    draw_edge(top, 220, 15);  // "▄"
    for (int y = top + 1; y < top + height - 1; ++y) draw_light_row(y);
    draw_edge(top + height - 1, 223, 8);  // "▀"

    screen::set_colors(0, 7);
    write_at(text_x, top + 1, page.title);
    screen::set_colors(1, 7);
    write_at(text_end + 1 - static_cast<int>(closing_hint.size()), top + 1, closing_hint);
    int y = top + 3;
    for (const HelpLine& line : page.lines) {
        if (line.keys.empty()) {
            screen::set_colors(0, 7);
            write_at(text_x, y, line.meaning);
        } else {
            screen::set_colors(1, 7);
            write_at(text_x, y, line.keys);
            screen::set_colors(0, 7);
            write_at(meaning_x, y, line.meaning);
        }
        ++y;
    }
    if (page.colour_codes) draw_colour_codes(y + 1);
}

// The screen beneath the box. Kept here rather than on the stack: a picture
// takes a page, and the program allocates nothing while it runs.
platform::Frame screen_beneath;
std::uint8_t colours_beneath = 0;

}  // namespace

void show_help(HelpTopic topic)
{
    screen_beneath = screen::frame();
    colours_beneath = screen::text_attribute();
    // Also when the run ends meanwhile: its last picture is the screen, not the box.
    struct PutBack {
        ~PutBack()
        {
            screen::put_back_frame(screen_beneath);
            screen::set_text_attribute(colours_beneath);
        }
    } put_back;
    draw_help_box(help_pages[static_cast<std::size_t>(topic)]);
    screen::hide_cursor();
    KeyCode key;
    do {
        key = screen::read_key_code();
    } while (key != screen::key_esc && key != screen::key_f1);
}

}  // namespace editor
