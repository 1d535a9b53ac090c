/*
 * Drives the strings screen with scripted keys and checks which item ends up selected and what the
 * screen shows, for jumps by item number and for the search line on row 25. The fixture plants
 * known texts in a few items; visit queues a list of steps, runs the screen until the script is
 * used up, and turns the editor's page and row into an item number. The tables restart the
 * scripted console before each run, while the planted strings stay for the whole test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/menu_state.h"
#include "editor/strings_screen.h"
#include "editor_fixture.h"
#include "screen/console.h"

namespace {

using namespace screen;
using editor_test::EditorScreen;
using editor_test::repeat;
using editor_test::run;
using test_support::attr_at;
using test_support::press;
using test_support::row_text;

// A key, and the time that passes before it comes.
struct Step {
    KeyCode key;
    // Left out of most steps, which makes the key follow the one before it without a pause.
    unsigned pause_ms = 0;
};

// Items 3, 30 and 44 hold the same word plain, split by a colour code and in capitals, so repeated
// searches from item 1 meet them in that order and then come round to 3.
class FindAndJump : public EditorScreen {
  protected:
    void SetUp() override
    {
        EditorScreen::SetUp();
        set_item(3, "Say Hello there");
        set_item(30, "|12hel|10lo");         // page 4, row 2: "hello" between codes
        set_item(44, "^3HELLO");             // page 5, row 2
        set_item(50, "\x8eRGER");            // "ÄRGER" in code page 437
        flow::strings.echo_character = '#';  // item 5
    }
    // Writes the length byte and the characters straight into the record, so the text must fit the
    // item's own room.
    static void set_item(int item, std::string_view text)
    {
        const EditText t = flow::item_edit_text(flow::strings, item);
        *t.length = static_cast<std::uint8_t>(text.size());
        std::copy(text.begin(), text.end(), t.chars);
    }
    // The item selected once the keys are used up.
    int visit(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            // The pause goes into the script ahead of its key, so it counts as the time since the
            // key before.
            platform::scripted::push_pause(s.pause_ms);
            press(s.key);
        }
        // Running out of keys means the screen was still open at the end; a screen that returned
        // early fails here.
        EXPECT_TRUE(run([] { editor::strings_screen(); }).out_of_keys());
        return flow::item_number(editor::current_page, editor::selected_item);
    }
    static std::vector<Step> typed(std::string_view text)
    {
        std::vector<Step> steps;
        // The cast keeps characters such as \x84 positive where char is signed, because negative
        // key codes stand for the extended keys.
        for (char c : text) steps.push_back({static_cast<std::uint8_t>(c)});
        return steps;
    }
};

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(FindAndJump, DigitsJumpToTheItemOfThatNumber)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int item;
    };
    // The screen opens on item 1 each time, so an expected 1 means that nothing moved. In the case
    // of 5 then 7, 57 is past the last item, so the 7 counts alone; 1 and 5 make 15 after 999 ms
    // but end on 5 after 1000 ms.
    const Case cases[] = {
        {"one digit", {{'7'}}, 7},
        {"two digits", {{'2'}, {'3'}}, 23},
        {"the last item", {{'5'}, {'6'}}, 56},
        {"a leading zero", {{'0'}, {'9'}}, 9},
        {"zero alone goes nowhere", {{'0'}}, 1},
        {"past 56 the second digit starts anew", {{'5'}, {'7'}}, 7},
        {"the second digit just within the second", {{'1'}, {'5', 999}}, 15},
        {"a second later it is a number of its own", {{'1'}, {'5', 1000}}, 5},
        {"a third digit starts anew", {{'1'}, {'2'}, {'3'}}, 3},
        {"another key between ends the number", {{'1'}, {key_down}, {'2'}}, 2},
        {"back from a later page", {{key_pgdn}, {key_pgdn}, {'3'}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::start_scripted_console();
        EXPECT_EQ(visit(c.steps), c.item);
    }
}

// The page and row a jump or a find reaches, drawn as the arrow and page
// keys would have drawn them.
TEST_F(FindAndJump, TheScreenIsTheOneTheArrowKeysReach)
{
    struct Case {
        const char* name;
        std::vector<Step> jump;
        std::vector<Step> arrows;
    };
    // A page has 14 items and the arrows wrap within it: six times up from item 1 goes 14, 13, 12,
    // 11, 10, 9. Page down keeps the row, so it leads from 1 to 15, and two downs then reach 17.
    const Case cases[] = {
        {"on the same page", {{'9'}}, {{key_up}, {key_up}, {key_up}, {key_up}, {key_up}, {key_up}}},
        {"on a later page", {{'1'}, {'7'}}, {{key_pgdn}, {key_down}, {key_down}}},
        {"the last row of the last page", {{'5'}, {'6'}}, {{key_pgdn}, {key_pgdn}, {key_pgdn}, {key_up}}},
        {"found on a later page", typed("/hello\rn"), {{key_pgdn}, {key_pgdn}, {key_down}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::start_scripted_console();
        const int by_arrows = visit(c.arrows);
        const auto arrows_screen = editor_test::cells();
        // The second run needs a fresh console, so that its cells come from the jump and not from
        // the arrow run.
        test_support::start_scripted_console();
        EXPECT_EQ(visit(c.jump), by_arrows);
        EXPECT_TRUE(editor_test::cells() == arrows_screen) << test_support::screen_picture();
    }
}

TEST_F(FindAndJump, FindTheNextItemThatHoldsTheText)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int item;
    };
    // A search starts behind the current item and goes round, which is why a search from item 8
    // for its own label comes back to 8. In the last case Home and Right put the cursor on the x,
    // Del removes it and the typed e turns hllo into hello.
    const Case cases[] = {
        {"from the item after the current one", typed("/hello\r"), 3},
        {"n: the next, its codes left out", typed("/hello\rn"), 30},
        {"F3: the next, in capitals", typed("/hello\rn") + std::vector<Step>{{key_f3}}, 44},
        {"and round to the first again", typed("/hello\rnn") + std::vector<Step>{{key_f3}}, 3},
        {"a label, ignoring case", typed("/chat BEGIN\r"), 8},
        {"a character item", typed("/#\r"), 5},
        {"capitals of code page 437", typed("/\x84rger\r"), 50},
        {"Ctrl-F opens the line too", std::vector<Step>{{key_ctrl_f}} + typed("hello\r"), 3},
        {"the current item is found last", std::vector<Step>{{'8'}} + typed("/chat begin\r"), 8},
        {"Esc finds nothing", typed("/hello") + std::vector<Step>{{key_esc}}, 1},
        {"an empty line finds the last text again", typed("/hello\r/\r"), 30},
        {"F3 with nothing to find yet opens the line", std::vector<Step>{{key_f3}} + typed("hello\r"), 3},
        {"edited with the line editor's keys",
         typed("/hxllo") + std::vector<Step>{{key_home}, {key_right}, {key_del}} + typed("e\r"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::start_scripted_console();
        EXPECT_EQ(visit(c.steps), c.item);
        EXPECT_EQ(row_text(25), repeat(80, ' ')) << "row 25 is as it was";
    }
}

TEST_F(FindAndJump, TheSearchLineOnRow25)
{
    // No Enter follows, so the script ends with the line still open and its cells can be read.
    visit(typed("/abc"));
    // The prompt takes columns 1 to 6 and the field the 60 columns from 7 to 66, filled up with
    // \xb0. With abc in 7 to 9 the cursor stands on 10, and columns 67 to 80 stay blank.
    EXPECT_EQ(row_text(25, 1, 10), "Find: abc\xb0");
    EXPECT_EQ(attr_at(1, 25), 0x0F);
    EXPECT_EQ(attr_at(7, 25), 0x1F);
    EXPECT_EQ(row_text(25, 66, 15), "\xb0" + repeat(14, ' '));
    EXPECT_EQ(screen::where_x(), 10);
    EXPECT_EQ(screen::where_y(), 25);
    EXPECT_FALSE(platform::cursor_hidden(screen::frame()));
}

// No match says so on row 25 until the next key, which then acts as usual.
TEST_F(FindAndJump, NoMatchIsToldUntilTheNextKey)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string told;
    };
    // Item 30 does begin with |12, but codes are left out of the text that is searched.
    const Case cases[] = {
        {"a code's own characters are not shown", typed("/|12\r"), "No item holds \"|12\""},
        {"a text nothing holds", typed("/Login prompt 4\r"), "No item holds \"Login prompt 4\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::start_scripted_console();
        // A visit without keys gives the untouched page to compare with.
        visit({});
        const auto page_before = editor_test::cells();
        test_support::start_scripted_console();
        EXPECT_EQ(visit(c.steps), 1);
        EXPECT_EQ(row_text(25), c.told + repeat(80 - c.told.size(), ' '));
        EXPECT_EQ(attr_at(1, 25), 0x0C);
        auto page_now = editor_test::cells();
        // Row 25 is the last 80 cells and is meant to differ, so it is overwritten with the
        // earlier row before the comparison.
        std::copy_n(page_before.end() - 80, 80, page_now.end() - 80);
        EXPECT_TRUE(page_now == page_before) << "nothing else changed";
        test_support::start_scripted_console();
        EXPECT_EQ(visit(c.steps + std::vector<Step>{{key_down}}), 2);
        EXPECT_EQ(row_text(25), repeat(80, ' '));
    }
}

// A paste of any bytes and length is cut to the line; the message stays on row 25.
TEST_F(FindAndJump, ALongPasteIsCutToTheLine)
{
    // A paste is not a Step, so the script is queued by hand and visit adds no keys of its own.
    press('/');
    platform::scripted::push_paste(repeat(255, 'z'));
    press(key_enter);
    EXPECT_EQ(visit({}), 1);
    // Of the 255 characters the field keeps 60; with the 15 before them and the closing quote the
    // message takes 76 of the 80 columns.
    const std::string told = "No item holds \"" + repeat(60, 'z') + "\"";
    EXPECT_EQ(row_text(25), told + repeat(80 - told.size(), ' '));
}

TEST_F(FindAndJump, EveryVisitStartsWithNothingToFindAgain)
{
    for (char c : std::string_view("/hello\r")) press(static_cast<std::uint8_t>(c));
    press(key_esc);
    ASSERT_TRUE(run([] { editor::strings_screen(); }).returned);
    // Had the text outlived the first visit, n would have moved on to an item holding hello;
    // staying on 1 with the prompt open shows it was forgotten.
    EXPECT_EQ(visit({{'n'}}), 1);
    EXPECT_EQ(row_text(25, 1, 6), "Find: ") << "n opened the line";
}

}  // namespace
