/*
 * Feeds scripted keys to editor::run_menu and checks its answer, the shared state in editor:: and
 * the cells left on the scripted screen. A test opens a screen with start() and then calls menu()
 * once or more; a later call goes on from the page, row and picture of the one before. Enter ends
 * a call with the chosen row, while a list without a closing key runs out, which lets a test look
 * at the screen with the menu still open. Expected labels and descriptions are read from
 * flow::builtin_pages.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/menu_selector.h"
#include "editor/menu_state.h"
#include "editor_fixture.h"
#include "screen/console.h"

namespace {

using namespace screen;
using editor_test::cells;
using editor_test::EditorScreen;
using editor_test::Outcome;
using editor_test::repeat;
using editor_test::run;
using test_support::attr_at;
using test_support::press_keys;
using test_support::row_text;

// Pages are indexed by their own number, but rows count from 1 and the label array from 0:
// label(2, 14) reads builtin_pages[2].labels[13].
std::string label(int page, int row) { return std::string(flow::builtin_pages[page].labels[row - 1].view()); }
std::string description(int page, int row)
{
    // Filled up to 80 because row_text without a column range gives the whole row, blanks
    // included. The text must not be longer than 80, as the subtraction is unsigned.
    const std::string d(flow::builtin_pages[page].descriptions[row - 1].view());
    return d + repeat(80 - d.size(), ' ');
}

class MenuSelector : public EditorScreen {
  protected:
    // The first visit of a screen: nothing drawn, row 1 chosen.
    void start(editor::MenuKind kind, std::int16_t page) { editor::start_menu(kind, page); }
    Outcome menu(std::initializer_list<KeyCode> keys)
    {
        press_keys(keys);
        // Cleared first, so that a call that runs out of keys leaves 0 here and not the answer of
        // an earlier call.
        result = 0;
        return run([&] { result = editor::run_menu(); });
    }
    std::int16_t result = 0;
};

TEST_F(MenuSelector, FirstPassDrawsTheWholeStringsPage)
{
    flow::strings.anonymous_note.assign("|14Hello");
    start(editor::MenuKind::strings_pages, 2);
    ASSERT_TRUE(menu({}).out_of_keys());
    for (int r = 1; r <= 14; ++r) {
        EXPECT_EQ(row_text(3 + r, 5, 17), label(2, r)) << r;
        // attr_at takes the column first, row_text the row first. Item row r stands on screen row
        // 3 + r, so rows 1 to 14 fill screen rows 4 to 17.
        EXPECT_EQ(attr_at(5, 3 + r), r == 1 ? 0x1F : 0x0F) << r;
    }
    EXPECT_EQ(row_text(22), description(2, 1));
    EXPECT_EQ(attr_at(1, 22), 0x70);
    EXPECT_EQ(row_text(4, 1, 4), "1.  ");
    EXPECT_EQ(row_text(17, 1, 4), "14. ");
    EXPECT_EQ(row_text(4, 23, 6), "Hello ");
    EXPECT_EQ(attr_at(23, 4), 0x0E);
    EXPECT_EQ(row_text(4, 22, 1), " ");
    EXPECT_EQ(editor::drawn_page, 2);
    EXPECT_EQ(editor::highlighted_item, 1);
}

struct MoveCase {
    editor::MenuKind kind;
    std::int16_t page;
    std::initializer_list<KeyCode> keys;
    // Expected both as the return value and in editor::selected_item.
    std::int16_t row;
};

TEST_F(MenuSelector, UpAndDownWrapRoundThePage)
{
    // Page 2 has 14 rows and the main menu 3, so Up from row 1 gives 14 or 3, and three Downs in
    // the main menu go 2, 3, 1.
    const MoveCase cases[] = {
        {editor::MenuKind::strings_pages, 2, {key_up, key_enter}, 14},
        {editor::MenuKind::strings_pages, 2, {key_down, key_down, key_enter}, 3},
        {editor::MenuKind::strings_pages, 2, {key_up, key_down, key_enter}, 1},
        {editor::MenuKind::main_menu, 1, {key_up, key_enter}, 3},
        {editor::MenuKind::main_menu, 1, {key_down, key_down, key_down, key_enter}, 1},
    };
    for (const MoveCase& c : cases) {
        test_support::start_scripted_console();
        start(c.kind, c.page);
        ASSERT_TRUE(menu(c.keys).returned);
        EXPECT_EQ(result, c.row);
        EXPECT_EQ(editor::selected_item, c.row);
    }
}

TEST_F(MenuSelector, MovingRewritesTheOldAndTheNewRow)
{
    start(editor::MenuKind::strings_pages, 2);
    // Two Ups go from row 1 to 14 and then 13: screen rows 4 and 17 must have lost the highlight
    // and row 16 must hold it.
    menu({key_up, key_up});
    EXPECT_EQ(attr_at(5, 4), 0x0F);
    EXPECT_EQ(attr_at(5, 17), 0x0F);
    EXPECT_EQ(attr_at(5, 16), 0x1F);
    EXPECT_EQ(row_text(22), description(2, 13));
}

TEST_F(MenuSelector, PageDownKeepsTheRowOnTheNextPage)
{
    flow::strings.page_sysop_1.assign("Paging the sysop");
    start(editor::MenuKind::strings_pages, 2);
    ASSERT_TRUE(
        menu({key_down, key_down, key_down, key_down, key_down, key_down, key_pgdn, key_enter}).returned);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(editor::current_page, 3);
    // The item number runs on over the pages, which begin at 2 with 14 items each: (3 - 2) * 14 +
    // 7 = 21, the number printed on the row.
    EXPECT_EQ((editor::current_page - 2) * 14 + editor::selected_item, 21);
    EXPECT_EQ(row_text(22), description(3, 7));
    EXPECT_EQ(row_text(10, 1, 4), "21. ");
    EXPECT_EQ(row_text(10, 5, 17), label(3, 7));
    EXPECT_EQ(attr_at(5, 10), 0x1F);
    EXPECT_EQ(attr_at(5, 4), 0x0F);
    EXPECT_EQ(row_text(10, 23, 17), "Paging the sysop ");
    EXPECT_EQ(row_text(4, 1, 4), "15. ");
}

TEST_F(MenuSelector, PageUpGoesBack)
{
    start(editor::MenuKind::strings_pages, 4);
    ASSERT_TRUE(menu({key_pgup, key_pgup, key_enter}).returned);
    EXPECT_EQ(editor::current_page, 2);
    EXPECT_EQ(row_text(4, 5, 17), label(2, 1));
}

// At the first and the last page a page key only writes the selected label again.
TEST_F(MenuSelector, PageKeysAtTheEndsChangeNothing)
{
    for (auto [page, key] : {std::pair<std::int16_t, KeyCode>{2, key_pgup}, {5, key_pgdn}}) {
        test_support::start_scripted_console();
        start(editor::MenuKind::strings_pages, page);
        // This call draws the page and moves to row 2. The next one goes on from there, so its
        // result of 2 shows that the page key kept the row.
        menu({key_down, key_enter});
        const auto before = cells();
        menu({key, key_enter});
        EXPECT_EQ(editor::current_page, page);
        EXPECT_EQ(result, 2);
        EXPECT_EQ(cells(), before) << test_support::screen_picture();
    }
}

TEST_F(MenuSelector, IgnoredKeysChangeNothingAndMakeNoSound)
{
    start(editor::MenuKind::strings_pages, 3);
    // Draws the page, so that the cells saved next already hold the full picture.
    menu({key_enter});
    const auto before = cells();
    ASSERT_TRUE(menu({'x', key_left, key_home, key_del, key_ctrl_c, -60, key_enter}).returned);
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(platform::scripted::bell_count(), 0);
}

TEST_F(MenuSelector, MainMenuAnswersOnlyUpDownAndEnter)
{
    start(editor::MenuKind::main_menu, 1);
    menu({key_enter});
    const auto before = cells();
    // Only the last key may end the call. Had Esc ended it, the result would not be row 1, and
    // Alt-N would show in scheme_index.
    ASSERT_TRUE(menu({key_esc, key_pgup, key_pgdn, key_alt_n, 'q', key_enter}).returned);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(editor::current_page, 1);
    EXPECT_EQ(flow::scheme_index, 0);
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(row_text(22), repeat(80, ' '));
    EXPECT_EQ(row_text(23), repeat(80, ' '));
    EXPECT_EQ(row_text(15, 30, 21), label(1, 1));
    EXPECT_EQ(attr_at(30, 15), 0x1F);
    EXPECT_EQ(platform::scripted::bell_count(), 0);
}

TEST_F(MenuSelector, EscLeavesTheStringsPagesInBlackOnBlack)
{
    start(editor::MenuKind::strings_pages, 2);
    ASSERT_TRUE(menu({key_esc}).returned);
    EXPECT_EQ(result, editor::menu_leave);
    // The selection line follows even Esc; the background is black again after it.
    EXPECT_EQ(row_text(23, 2, 15), "Selection Mode ");
    EXPECT_EQ(screen::text_attribute() >> 4, 0);
}

TEST_F(MenuSelector, AltNRedrawsTheValuesInTheNewSchemeAndNamesIt)
{
    flow::strings.anonymous_note.assign("^0Caret");
    start(editor::MenuKind::strings_pages, 2);
    menu({});
    EXPECT_EQ(attr_at(23, 4), 1);  // colour number 1 of the first scheme
    ASSERT_TRUE(menu({key_alt_n}).out_of_keys());
    EXPECT_EQ(attr_at(23, 4), editor_test::second_scheme_colour);
    EXPECT_EQ(row_text(4, 23, 6), "Caret ");
    // A hex escape takes in all hex digits that follow it; the blank after \xb3 ends it.
    EXPECT_EQ(row_text(23, 2, 26), "New Scheme \xb3 Second Scheme");
    EXPECT_EQ(row_text(4, 5, 17), label(2, 1));
    // Any next key, even one that does nothing, brings the selection line back.
    menu({'z'});
    EXPECT_EQ(row_text(23, 2, 15), "Selection Mode ");
}

// A KOVA.DAT page may hold other numbers of rows than the built-in ones.
TEST_F(MenuSelector, RowsFollowTheItemCountOfThePageShown)
{
    flow::pages[3].item_count = 5;
    flow::pages[4].item_count = 99;  // damaged: no more rows than a page has slots
    start(editor::MenuKind::strings_pages, 2);
    // Up wraps to row 14 of page 2; page 3 has only 5 rows, so the choice is brought down to its
    // last one.
    ASSERT_TRUE(menu({key_up, key_pgdn, key_enter}).returned);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(editor::current_page, 3);
    // The choice enters page 4 on row 5. Four Ups reach row 1 and the fifth wraps to the last row,
    // which is 15 and not the stored 99.
    ASSERT_TRUE(menu({key_pgdn, key_up, key_up, key_up, key_up, key_up, key_enter}).returned);
    EXPECT_EQ(editor::current_page, 4);
    EXPECT_EQ(result, 15);
}

}  // namespace
