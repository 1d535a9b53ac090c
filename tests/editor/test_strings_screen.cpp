/*
 * Plays whole key scripts through editor::strings_screen and checks the screen, the values in
 * flow::strings and flow::changes_pending. The keys are queued first, and visit() then uses them
 * up in one call: moves in the menu, Enter to open the chosen item in the line editor, editing
 * keys, Enter or Esc to close it, and Esc to leave the screen. A script without that last Esc runs
 * out of keys, and the test then sees the screen as it stood at that moment.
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
using editor_test::Outcome;
using editor_test::repeat;
using editor_test::run;
using test_support::attr_at;
using test_support::press;
using test_support::press_keys;
using test_support::row_text;
using test_support::type_text;

class StringsScreen : public EditorScreen {
  protected:
    Outcome visit()
    {
        return run([] { editor::strings_screen(); });
    }
    // Down to row r of the page shown, from row 1.
    void go_to_row(int r)
    {
        // Queues r - 1 Downs, so go_to_row(8) presses seven and go_to_row(1) none. Page keys keep
        // the row, so they may be queued before this, but a move within the page would shift the
        // target.
        for (int i = 1; i < r; ++i) press(key_down);
    }
};

TEST_F(StringsScreen, LayoutOfTheFirstVisit)
{
    // The second item, shown on screen row 5. Its colour code takes up no cell and gives the text
    // attribute 0x0A.
    flow::strings.login_prompt_1.assign("|10Login:");
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(row_text(1), repeat(80, '\xdc'));
    EXPECT_EQ(row_text(3), repeat(80, '\xdf'));
    EXPECT_EQ(row_text(2, 26, 26), "BrasMoor String Editor 2.0");
    // The title is 26 characters long, from column 26 to 51; this line and the next check both its
    // ends.
    EXPECT_EQ(attr_at(26, 2), 0x70);
    EXPECT_EQ(attr_at(51, 2), 0x70);
    EXPECT_EQ(row_text(21), repeat(80, '\xdc'));
    EXPECT_EQ(row_text(24), repeat(80, '\xdf'));
    EXPECT_EQ(row_text(4, 5, 17), std::string(flow::builtin_pages[2].labels[0].view()));
    EXPECT_EQ(attr_at(5, 4), 0x1F);
    EXPECT_EQ(row_text(5, 23, 7), "Login: ");
    EXPECT_EQ(attr_at(23, 5), 0x0A);
    EXPECT_EQ(row_text(23, 2, 15), "Selection Mode ");
    // Columns 77 to 79 hold the insert mark while an item is edited and must be blank in the menu.
    EXPECT_EQ(row_text(23, 77, 3), "   ");
    for (int row = 4; row <= 17; ++row) EXPECT_EQ(row_text(row, 22, 1), " ") << row;
    for (int row = 18; row <= 20; ++row) EXPECT_EQ(row_text(row), repeat(80, ' ')) << row;
    EXPECT_EQ(row_text(25), repeat(80, ' '));
    EXPECT_TRUE(platform::cursor_hidden(screen::frame()));
}

TEST_F(StringsScreen, EditingShowsTheEditorRowsAndTheEditingLine)
{
    flow::strings.anonymous_note.assign("Anon");
    press(key_enter);
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(row_text(23, 2, 13), "Editing Mode ");
    EXPECT_EQ(row_text(23, 77, 3), "iNS");
    // The input row shows the value followed by fill up to the capacity, here to column 80; the
    // row above it shows the value without fill.
    EXPECT_EQ(row_text(20, 1, 6), "Anon\xb0\xb0");
    EXPECT_EQ(row_text(20, 80, 1), "\xb0");
    EXPECT_EQ(row_text(19, 1, 5), "Anon ");
    // Set although nothing was typed or confirmed: opening an item already counts as a change.
    EXPECT_TRUE(flow::changes_pending);
}

TEST_F(StringsScreen, AfterAnEditTheValueIsShownAndTheEditorRowsAreGone)
{
    // Longer than the 58 columns a value has on its row, so that leftovers of it would show behind
    // the short new value.
    flow::strings.anonymous_note.assign(repeat(70, 'a'));
    press_keys({key_down, key_up, key_enter, key_alt_d});
    type_text("|12short");
    press(key_enter);
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(flow::strings.anonymous_note.view(), "|12short");
    EXPECT_EQ(row_text(4, 23, 58), "short" + repeat(53, ' '));
    EXPECT_EQ(attr_at(23, 4), 0x0C);
    for (int row = 18; row <= 20; ++row) EXPECT_EQ(row_text(row), repeat(80, ' ')) << row;
    EXPECT_EQ(row_text(23, 77, 3), "   ");
    EXPECT_EQ(attr_at(77, 23) >> 4, 7);
    EXPECT_EQ(row_text(23, 2, 15), "Selection Mode ");
    EXPECT_EQ(row_text(4, 1, 4), "1.  ");
    EXPECT_EQ(attr_at(5, 4), 0x1F);  // still on the row that was edited
    EXPECT_EQ(editor::current_page, 2);
    EXPECT_EQ(editor::selected_item, 1);
}

TEST_F(StringsScreen, LongValuesAreCutAtColumnEighty)
{
    flow::strings.login_prompt_2.assign(repeat(80, 'L'));
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(row_text(6, 23, 58), repeat(58, 'L'));
    EXPECT_EQ(row_text(7, 1, 4), "4.  ");  // nothing ran over into the next row
}

TEST_F(StringsScreen, NothingOfALongerValueStaysOnItsRow)
{
    // Four codes use up four of the 58 steps from column 23: 54 letters
    // reach column 76, and columns 77 to 80 are blanked.
    flow::strings.anonymous_note.assign(repeat(80, 'Z'));
    press_keys({key_enter, key_alt_d});
    // Four codes of three characters and 68 letters make 80, just the capacity of the item.
    type_text("|15|14|13|12" + repeat(68, 'y'));
    press(key_enter);
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(row_text(4, 23, 58), repeat(54, 'y') + repeat(4, ' '));
}

TEST_F(StringsScreen, EscInTheEditorKeepsTheValueButCountsAsAChange)
{
    flow::strings.chat_begin.assign("Chat!");
    go_to_row(8);
    // The first Esc drops the edit and goes back to the menu, the second leaves the screen.
    press_keys({key_enter, key_alt_d, 'x', key_esc, key_esc});
    EXPECT_TRUE(visit().returned);
    EXPECT_EQ(flow::strings.chat_begin.view(), "Chat!");
    EXPECT_TRUE(flow::changes_pending);
}

TEST_F(StringsScreen, LeavingWithoutChoosingIsNoChange)
{
    press_keys({key_pgdn, key_down, key_esc});
    EXPECT_TRUE(visit().returned);
    EXPECT_FALSE(flow::changes_pending);
}

struct CharacterCase {
    const char* name;
    std::int16_t page;
    int row;
    std::vector<KeyCode> keys;  // after Enter on the row, before the confirming Enter
    // The byte expected in the item, and on its row, after the visit.
    std::uint8_t after;
};

// Items 5 and 18 are single characters; they never become empty.
TEST_F(StringsScreen, CharacterItemsKeepACharacter)
{
    // Item 18 is row 4 of page 3: (3 - 2) * 14 + 4. The editor opens in insert mode, where a full
    // one-character field refuses 'q'; Ins switches to typing over, so 'x' replaces '*'. An
    // emptied field falls back to the last character it held, which is 'x' in the third case and
    // '*' in the first two. After Backspace there is room for 'y' but not for 'z'.
    const CharacterCase cases[] = {
        {"emptied and confirmed keeps the old one", 2, 5, {key_backspace}, '*'},
        {"cut and confirmed keeps the old one", 2, 5, {key_alt_d}, '*'},
        {"typed over, then emptied", 2, 5, {key_ins, 'x', key_backspace}, 'x'},
        {"insert mode types nothing into the full field", 2, 5, {'q'}, '*'},
        {"auto-message border replaced", 3, 4, {key_ins, 'x'}, 'x'},
        {"auto-message border emptied and refilled", 3, 4, {key_backspace, 'y', 'z'}, 'y'},
    };
    for (const CharacterCase& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::start_scripted_console();
        // Both are set again for each case, since the cases before may have changed them.
        flow::strings.echo_character = '*';
        flow::strings.auto_message_2 = '*';
        if (c.page == 3) press(key_pgdn);
        go_to_row(c.row);
        press(key_enter);
        for (KeyCode k : c.keys) press(k);
        press_keys({key_enter, key_esc});
        ASSERT_TRUE(visit().returned);
        EXPECT_EQ(c.page == 2 ? flow::strings.echo_character : flow::strings.auto_message_2, c.after);
        // The blank behind the character shows that the value is one cell long.
        EXPECT_EQ(row_text(4 + c.row - 1, 23, 2), std::string(1, static_cast<char>(c.after)) + " ");
    }
}

TEST_F(StringsScreen, CapacitiesFollowTheItem)
{
    // Item 53 on page 5 row 11 holds ten characters; item 52 beside it eighty.
    press_keys({key_pgdn, key_pgdn, key_pgdn});
    // Three page keys lead from page 2 to page 5, and row 11 there is item (5 - 2) * 14 + 11 = 53.
    go_to_row(11);
    press(key_enter);
    type_text(repeat(12, 'u'));
    // After the first Enter the menu is still on row 11, so one Up reaches item 52. Two of the 12
    // letters typed before and five of the 85 typed next must be refused.
    press_keys({key_enter, key_up, key_enter});
    type_text(repeat(85, 'q'));
    press_keys({key_enter, key_esc});
    ASSERT_TRUE(visit().returned);
    EXPECT_EQ(flow::strings.user_string_1.view(), repeat(10, 'u'));
    EXPECT_EQ(flow::strings.user_question_3.view(), repeat(80, 'q'));
}

TEST_F(StringsScreen, TheShortFieldShowsItsFillToItsCapacity)
{
    flow::strings.user_string_3.assign("abc");
    press_keys({key_pgdn, key_pgdn, key_pgdn});
    go_to_row(13);
    press(key_enter);
    ASSERT_TRUE(visit().out_of_keys());
    // Three characters and seven of fill make the capacity of ten; column 11 is already blank.
    EXPECT_EQ(row_text(20, 1, 11), "abc" + repeat(7, '\xb0') + " ");
    EXPECT_EQ(row_text(22, 1, 14), std::string(flow::builtin_pages[5].descriptions[12].view()).substr(0, 14));
}

TEST_F(StringsScreen, EveryVisitStartsOnPageTwoRowOne)
{
    press_keys({key_pgdn, key_pgdn, key_down, key_esc});
    ASSERT_TRUE(visit().returned);
    EXPECT_EQ(editor::current_page, 4);
    // The first visit left page 4 behind in the shared state, so page 2 here shows that the screen
    // resets it on entry.
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(editor::current_page, 2);
    EXPECT_EQ(editor::selected_item, 1);
    EXPECT_EQ(row_text(4, 1, 4), "1.  ");
    EXPECT_EQ(attr_at(5, 4), 0x1F);
}

}  // namespace
