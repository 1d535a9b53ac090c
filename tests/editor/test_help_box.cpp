#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/data_directory_dialog.h"
#include "editor/main_menu.h"
#include "editor/strings_screen.h"
#include "editor_fixture.h"
#include "screen/console.h"

namespace {

using namespace screen;
using editor_test::EditorScreen;
using editor_test::run;

// Where a text stands on a picture: column and row, or 0, 0 when nowhere.
struct Place {
    int x = 0;
    int y = 0;
};

std::string row_of(const platform::Frame& f, int y)
{
    std::string row;
    for (int x = 1; x <= 80; ++x)
        row += static_cast<char>(f.cells[static_cast<std::size_t>((y - 1) * 80 + x - 1)].ch);
    return row;
}

Place find_text(const platform::Frame& f, std::string_view text)
{
    for (int y = 1; y <= 25; ++y) {
        const auto at = row_of(f, y).find(text);
        if (at != std::string::npos) return {static_cast<int>(at) + 1, y};
    }
    return {};
}

std::uint8_t attr_of(const platform::Frame& f, Place p)
{
    return f.cells[static_cast<std::size_t>((p.y - 1) * 80 + p.x - 1)].attr;
}

enum class Screen { main_menu, strings_screen, dialog };

struct HelpCase {
    const char* name;
    Screen screen;
    std::vector<KeyCode> before;  // the keys that bring the screen to where F1 is pressed
    std::vector<KeyCode> after;   // keys after the help, pressed in the run without it too
    const char* title;
    bool edits_pending = false;
    bool another_writer = false;  // STRING.DAT changed on disk since it was read
};

// What a run leaves: the picture, and everything help must not touch.
struct RunResult {
    platform::Frame screen;
    platform::Frame shown_last;  // the picture while the last key was awaited
    flow::StringRecord strings;
    bool pending = false;
    std::string on_disk;
    std::uint8_t attribute = 0;
};

class HelpBox : public EditorScreen {
  protected:
    RunResult run_case(const HelpCase& c, const std::vector<KeyCode>& keys)
    {
        test_support::start_scripted_console();
        screen::set_break_check(false);
        platform::dos::abandon_all();
        std::filesystem::remove(scratch.file("STRING.DAT"));
        flow::strings = flow::StringRecord{};
        flow::strings.anonymous_note.assign("|12Anon");
        flow::open_schemes();
        if (c.another_writer) {
            test_support::write_file(scratch.file("STRING.DAT"), std::string(flow::string_record_size, 'a'));
            flow::load_strings();
            test_support::write_file(scratch.file("STRING.DAT"), std::string(flow::string_record_size, 'b'));
        }
        flow::changes_pending = c.edits_pending || c.another_writer;
        for (KeyCode k : keys) test_support::press(k);
        screen::CountedString<40> path = counted<40>("C:\\NOWHERE");
        switch (c.screen) {
        case Screen::main_menu:
            run([] { editor::main_menu_screen(); });
            break;
        case Screen::strings_screen:
            run([] { editor::strings_screen(); });
            break;
        case Screen::dialog:
            run([&] { editor::ask_data_directory(path); });
            break;
        }
        RunResult r;
        r.screen = screen::frame();
        r.shown_last = platform::scripted::last_presented();
        r.strings = flow::strings;
        r.pending = flow::changes_pending;
        const std::string file = scratch.file("STRING.DAT");
        r.on_disk = test_support::file_exists(file) ? test_support::read_file(file) : "";
        r.attribute = screen::text_attribute();
        return r;
    }
};

std::vector<KeyCode> joined(std::vector<KeyCode> a, const std::vector<KeyCode>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// clang-format off
const HelpCase help_cases[] = {
    {"main menu", Screen::main_menu, {key_down}, {key_down}, "Help: Main Menu"},
    {"strings page", Screen::strings_screen, {key_pgdn, key_down}, {key_down}, "Help: Strings Pages"},
    {"strings page after Alt-N", Screen::strings_screen, {key_down, key_alt_n}, {}, "Help: Strings Pages"},
    {"line editor, overwrite", Screen::strings_screen, {key_enter, 'q', key_ins, key_left, key_left}, {'z'},
     "Help: Editing a Value"},
    {"line editor after Alt-N", Screen::strings_screen, {key_enter, key_alt_n}, {'z'}, "Help: Editing a Value"},
    {"search line", Screen::strings_screen, {'/', 'a', 'b', key_left}, {'c'}, "Help: Find"},
    {"dialog", Screen::dialog, {'x', key_home}, {'w'}, "Help: Data Directory"},
    {"save question", Screen::main_menu, {key_down, key_down, key_enter}, {}, "Help: Save Changes", true},
    {"overwrite question", Screen::main_menu, {key_down, key_enter}, {}, "Help: STRING.DAT Changed", false, true},
};
// clang-format on

// Inside the box only Esc and F1 act: these would answer, choose, save or
// end the program if they reached the screen beneath.
const std::vector<KeyCode> closed_by_esc = {key_f1, 'y', key_enter, key_down, key_alt_n, 'n', key_esc};
const std::vector<KeyCode> closed_by_f1 = {key_f1, 'Y', key_enter, key_pgdn, key_f1};

TEST_F(HelpBox, OverEachScreenAndTheScreenComesBackCellForCell)
{
    for (const HelpCase& c : help_cases) {
        SCOPED_TRACE(c.name);
        const RunResult base = run_case(c, c.before);

        // While the box is up: its title, the cursor hidden, row 25 untouched.
        const RunResult open = run_case(c, joined(c.before, {key_f1}));
        const Place title = find_text(open.shown_last, c.title);
        EXPECT_GE(title.y, 1);
        EXPECT_LE(title.y, 24);
        EXPECT_EQ(attr_of(open.shown_last, title), 0x70);
        EXPECT_NE(find_text(open.shown_last, "ESC or F1: back").y, 0);
        EXPECT_TRUE(platform::cursor_hidden(open.shown_last));
        EXPECT_EQ(row_of(open.shown_last, 25), row_of(base.screen, 25));
        // The run ended with the box up: what it leaves is the screen beneath.
        EXPECT_TRUE(open.screen == base.screen) << test_support::screen_picture();

        for (const auto* closing : {&closed_by_esc, &closed_by_f1}) {
            const RunResult without = run_case(c, joined(c.before, c.after));
            const RunResult with = run_case(c, joined(joined(c.before, *closing), c.after));
            EXPECT_TRUE(with.screen == without.screen) << test_support::screen_picture();
            EXPECT_EQ(with.attribute, without.attribute);
            EXPECT_TRUE(with.strings == without.strings);
            EXPECT_EQ(with.pending, without.pending);
            EXPECT_TRUE(with.on_disk == without.on_disk);
        }
    }
}

TEST_F(HelpBox, ColourCodesInTheirColoursAndTheSchemesCaretColours)
{
    const HelpCase strings_page{"", Screen::strings_screen, {}, {}, ""};
    struct CodeCase {
        std::string_view code;
        std::uint8_t attr;
    };
    // The first scheme's colour number n is n; the second's are all 1Eh.
    const CodeCase first_scheme[] = {{"|00", 0x70}, {"|04", 0x04}, {"|15", 0x0F}, {"|20", 0x4F},
                                     {"|23", 0x70}, {"^0", 0x01},  {"^3", 0x04},  {"^9", 0x0A}};
    const RunResult shown = run_case(strings_page, {key_f1});
    for (const CodeCase& c : first_scheme) {
        SCOPED_TRACE(std::string(c.code));
        const Place p = find_text(shown.shown_last, std::string(c.code) + " ");
        ASSERT_NE(p.y, 0);
        EXPECT_EQ(attr_of(shown.shown_last, p), c.attr);
        EXPECT_EQ(attr_of(shown.shown_last, {p.x + static_cast<int>(c.code.size()) - 1, p.y}), c.attr);
    }
    const RunResult second = run_case(strings_page, {key_alt_n, key_enter, key_f1});
    EXPECT_EQ(attr_of(second.shown_last, find_text(second.shown_last, "^3 ")),
              editor_test::second_scheme_colour);

    // The editor's box has them too; the main menu's does not.
    EXPECT_NE(find_text(second.shown_last, "|14 |15 ").y, 0);
    const RunResult menu = run_case({"", Screen::main_menu, {}, {}, ""}, {key_f1});
    EXPECT_EQ(find_text(menu.shown_last, "|14 |15 ").y, 0);
}

}  // namespace
