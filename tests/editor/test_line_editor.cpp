/*
 * Feeds scripted keys and pastes to the editor's two input fields and checks the text they leave,
 * the cells and cursor they draw and the way they end. Input is queued first, then the field runs
 * inside run(), whose Outcome tells whether it returned, ended the program or ran out of keys.
 * Tests of the picture often leave out Enter, so the run stops with the field still open and its
 * last drawing in place. The edited text belongs to the fixture and outlives a run, so a test can
 * edit several times in a row. The string field is drawn on row 20 with its rendered form on row
 * 19, the path field on row 14.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/line_editor.h"
#include "editor_fixture.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"

namespace {

using namespace screen;
using editor_test::EditorScreen;
using editor_test::Outcome;
using editor_test::repeat;
using editor_test::run;
using test_support::attr_at;
using test_support::press_keys;
using test_support::row_text;

// Takes the counted part of the string; bytes behind the length have to be checked through chars.
std::string text_of(const CountedString<80>& s) { return std::string(s.view()); }

// The text stays as the last run left it, so a test that needs a known start assigns it again
// before the next edit.
class LineEditor : public EditorScreen {
  protected:
    // Input the test queued beforehand is read ahead of these keys, which the paste tests rely on.
    // Without Enter or Esc among the keys the run ends out of keys.
    Outcome edit(const std::vector<KeyCode>& keys, std::uint8_t capacity = 80)
    {
        for (KeyCode k : keys) test_support::press(k);
        return run([&] { editor::edit_string_field(text, capacity); });
    }
    CountedString<80> text;
};

// --- Keys on the text ---------------------------------------------------

struct EditCase {
    const char* name;
    // The cursor starts behind the last character, so a case that works at the front presses Home
    // first.
    std::string before;
    // The length the field may grow to, which can be less than the 80 places of the text.
    std::uint8_t capacity;
    std::vector<KeyCode> keys;  // Enter is pressed after them
    std::string after;
};

// clang-format off
const std::vector<EditCase> edit_cases = {
    {"typing inserts at the end", "ab", 80, {'c', 'd'}, "abcd"},
    {"typing inserts before the cursor", "ac", 80, {key_left, 'b'}, "abc"},
    {"home and end", "bc", 80, {key_home, 'a', key_end, 'd'}, "abcd"},
    {"right stops at the end", "ab", 80, {key_home, key_right, key_right, key_right, 'c'}, "abc"},
    {"left stops at the start", "bc", 80, {key_left, key_left, key_left, 'a'}, "abc"},
    {"backspace removes before the cursor", "abxc", 80, {key_left, key_backspace}, "abc"},
    {"backspace at the start does nothing", "abc", 80, {key_home, key_backspace}, "abc"},
    {"del removes under the cursor", "axbc", 80, {key_home, key_right, key_del}, "abc"},
    {"del at the end does nothing", "abc", 80, {key_del}, "abc"},
    {"tab moves by five", "abcdefghijklmnopqrst", 80, {key_home, key_tab, 'X'}, "abcdeXfghijklmnopqrst"},
    {"tab reaches the end of a text of twenty", "abcdefghijklmnopqrst", 80,
     {key_home, key_tab, key_tab, key_tab, key_tab, 'X'}, "abcdefghijklmnopqrstX"},
    {"tab never passes the end", "abcdefghijklmnopqrst", 80,
     {key_home, key_tab, key_tab, key_tab, key_tab, key_tab, key_left, 'X'}, "abcdefghijklmnopqrsXt"},
    {"tab on a text of four never moves", "abcd", 80, {key_home, key_tab, 'X'}, "Xabcd"},
    {"tab stops short of the end", "abcdefg", 80, {key_home, key_tab, key_tab, 'X'}, "abcdeXfg"},
    {"insert into a full text does nothing", "0123456789", 10, {key_home, 'X'}, "0123456789"},
    {"overwrite replaces under the cursor", "abc", 80, {key_ins, key_home, 'X'}, "Xbc"},
    {"overwrite at the end appends", "ab", 10, {key_ins, 'c'}, "abc"},
    {"overwrite at the end of a full text replaces the last", "0123456789", 10, {key_ins, 'X', 'Y'}, "012345678Y"},
    {"ins twice is insert again", "ac", 80, {key_ins, key_ins, key_left, 'b'}, "abc"},
    {"alt-d clears", "abc", 80, {key_alt_d, 'x'}, "x"},
    {"alt-u before alt-d brings back the start", "abc", 80, {key_backspace, key_backspace, key_alt_u}, "abc"},
    {"alt-d then alt-u brings back the cut text, cursor after it", "abc", 80,
     {'d', key_alt_d, key_alt_u, 'e'}, "abcde"},
    {"alt-r brings back the start", "abc", 80, {'x', key_alt_d, 'y', key_alt_r, 'z'}, "abcz"},
    {"alt-e types the escape character", "a", 80, {key_alt_e}, "a\x1b"},
    {"255 and control codes are not typed", "a", 80, {255, 1, 31, key_ctrl_c}, "a"},
    {"254 is typed", "", 80, {254}, "\xfe"},
    {"unknown extended keys do nothing", "ab", 80, {-60, key_up, key_pgdn}, "ab"},
};
// clang-format on

TEST_F(LineEditor, KeysChangeTheTextAsExpected)
{
    for (const EditCase& c : edit_cases) {
        SCOPED_TRACE(c.name);
        // A case must not run on the keys or the picture of the one before it.
        test_support::start_scripted_console();
        text.assign(c.before);
        std::vector<KeyCode> keys = c.keys;
        keys.push_back(key_enter);
        const Outcome outcome = edit(keys, c.capacity);
        EXPECT_TRUE(outcome.returned);
        EXPECT_EQ(text_of(text), c.after);
        // The editor keeps a length of its own beside the string's, and the two must agree when it
        // returns: "abcd" leaves 4 in both.
        EXPECT_EQ(editor::edit_state.text_length, text.length);
        // Refused keys are silent too, such as 'X' typed into the full "0123456789".
        EXPECT_EQ(platform::scripted::bell_count(), 0);
    }
}

// Esc returns to the caller as Enter does, but the text of the start replaces whatever the keys
// made of it.
TEST_F(LineEditor, EscPutsBackTheTextOfTheStart)
{
    // The last way also crosses a change of mode: Home and Del turn "start" into "tart", Ins
    // switches to overwrite, and 'z' makes "zart" before Esc undoes it all.
    const std::vector<std::vector<KeyCode>> ways = {
        {'x', 'y'}, {key_alt_d}, {key_alt_d, 'q', key_alt_u}, {key_home, key_del, key_ins, 'z'}};
    for (const auto& keys : ways) {
        text.assign("start");
        std::vector<KeyCode> all = keys;
        all.push_back(key_esc);
        EXPECT_TRUE(edit(all).returned);
        EXPECT_EQ(text_of(text), "start");
    }
}

TEST_F(LineEditor, EachEditStartsAfreshInInsertModeWithANewCutText)
{
    text.assign("one");
    // Ends with overwrite mode on and "one" as the cut text. If the mode carried over, the second
    // edit would give "Xwo"; if the cut text did, "Xone".
    edit({key_ins, key_alt_d, key_enter});
    text.assign("two");
    edit({key_alt_u, key_home, 'X', key_enter});  // insert mode again, cut text is "two"
    EXPECT_EQ(text_of(text), "Xtwo");
}

// The places behind the end keep their bytes: the character items rely on it.
TEST_F(LineEditor, DeletionsShortenWithoutClearingThePlaces)
{
    text.assign("ab");
    // Two backspaces take the length from 2 to 0 while both bytes stay where they were.
    edit({key_backspace, key_backspace, key_enter});
    EXPECT_EQ(text.length, 0);
    EXPECT_EQ(text.chars[0], 'a');
    EXPECT_EQ(text.chars[1], 'b');

    text.assign("xy");
    // Alt-D empties the text through its length as well, so 'x' is still in the first place.
    edit({key_alt_d, key_enter});
    EXPECT_EQ(text.length, 0);
    EXPECT_EQ(text.chars[0], 'x');
}

// Follows one byte through four edits of a field that holds a single character. The byte and the
// length are checked apart, because the byte keeps its value when the length drops to 0.
TEST_F(LineEditor, CharacterFieldOfCapacityOne)
{
    CountedString<1> one;
    one.length = 1;
    one.chars[0] = 'A';
    // Calls the field directly, since the fixture's edit() works on the text of 80 places and this
    // string has one.
    const auto edit_one = [&](std::initializer_list<KeyCode> keys) {
        press_keys(keys);
        run([&] { editor::edit_string_field(one, 1); });
    };
    edit_one({'x', key_enter});  // insert mode: the field is full
    EXPECT_EQ(one.length, 1);
    EXPECT_EQ(one.chars[0], 'A');
    // The cursor stands behind the only character of a full text, where overwrite mode replaces
    // the last one: 'A' becomes 'x'.
    edit_one({key_ins, 'x', key_enter});
    EXPECT_EQ(one.chars[0], 'x');
    edit_one({key_backspace, key_enter});
    EXPECT_EQ(one.length, 0);
    EXPECT_EQ(one.chars[0], 'x');
    // Raising the length makes the kept 'x' the text again without writing the byte.
    one.length = 1;
    // Backspace frees the one place, so 'y' fits although the edit is in insert mode.
    edit_one({key_backspace, 'y', key_enter});
    EXPECT_EQ(one.length, 1);
    EXPECT_EQ(one.chars[0], 'y');
}

// A damaged file can hand over a length above the field's capacity.
TEST_F(LineEditor, TextLongerThanTheFieldIsCutToIt)
{
    text.assign(repeat(30, 'a'));
    // The cut to 10 leaves a full field, so the 'b' finds no room in insert mode and ten 'a'
    // remain.
    edit({'b', key_enter}, 10);
    EXPECT_EQ(text_of(text), repeat(10, 'a'));
}

// --- What the editor shows ----------------------------------------------

TEST_F(LineEditor, RowsShowRawAndRenderedTextWithTheFill)
{
    text.assign("|12Red");
    const Outcome outcome = edit({}, 10);
    ASSERT_TRUE(outcome.out_of_keys());
    // The six raw characters and four fill characters make up the capacity of 10; column 11 lies
    // outside the field and stays blank.
    EXPECT_EQ(row_text(20, 1, 11), "|12Red\xb0\xb0\xb0\xb0" + std::string(1, ' '));
    // The fill carries the colour of the field too, so its whole width can be seen.
    for (int x = 1; x <= 10; ++x) EXPECT_EQ(attr_at(x, 20), 0x1F) << x;
    // The code |12 takes no cells here: it sets attribute 0Ch, which is 12, for the letters behind
    // it.
    EXPECT_EQ(row_text(19, 1, 4), "Red ");
    EXPECT_EQ(attr_at(1, 19), 0x0C);
    EXPECT_EQ(row_text(18, 1, 31), "Current Color Scheme Reference ");
    EXPECT_EQ(row_text(23, 77, 3), "iNS");
    // Insert mode: the underline mark after the last character.
    const platform::Frame& f = screen::frame();
    // Six characters are typed from column 1, so the next one would go to column 7.
    EXPECT_EQ(f.cursor_x, 7);
    EXPECT_EQ(f.cursor_y, 20);
    EXPECT_EQ(f.shape_start, 13);
    EXPECT_EQ(f.shape_end, 14);
}

// With 80 characters the place behind the text would be column 81, which the screen does not have,
// so the mark stays on column 80.
TEST_F(LineEditor, FullTextKeepsTheMarkOnTheLastCell)
{
    text.assign(repeat(80, 'z'));
    // Ins turns on overwrite mode, which shows as a block cursor and as blanks where "iNS" stood.
    edit({key_ins});
    const platform::Frame& f = screen::frame();
    EXPECT_EQ(f.cursor_x, 80);
    EXPECT_EQ(f.cursor_y, 20);
    EXPECT_TRUE(platform::cursor_block(f));
    EXPECT_FALSE(platform::cursor_hidden(f));
    EXPECT_EQ(row_text(23, 77, 3), "   ");
    // The shift keeps the upper half of the attribute, the background; the foreground of a blank
    // cannot be seen and is left open.
    EXPECT_EQ(attr_at(77, 23) >> 4, 7);
}

// The escape character counts as text: it takes one cell on the raw row and one on the rendered
// row, and the cursor key after it leaves the normal status line standing.
TEST_F(LineEditor, StatusLineAfterEveryKeyAndEscapeShownAsItsGlyph)
{
    text.assign("a");
    edit({key_alt_e, key_left});
    EXPECT_EQ(row_text(23, 2, 13), "Editing Mode ");
    EXPECT_EQ(row_text(20, 1, 2), "a\x1b");
    EXPECT_EQ(row_text(19, 1, 2), "a\x1b");
}

TEST_F(LineEditor, ControlCodesFromTheFileStayOnTheirRows)
{
    // Only a damaged or hand-made STRING.DAT holds these; they show as glyphs.
    text.assign("a\rb\n\a\b");
    edit({}, 10);
    // Six characters and four of fill again: the carriage return and line feed take a cell like a
    // letter and do not move the drawing to another place or row.
    EXPECT_EQ(row_text(20, 1, 11), "a\rb\n\a\b\xb0\xb0\xb0\xb0 ");
    EXPECT_EQ(row_text(19, 1, 7), "a\rb\n\a\b ");
    // The bell code is drawn as a character and must not sound.
    EXPECT_EQ(platform::scripted::bell_count(), 0);
}

TEST_F(LineEditor, AltNNamesTheNewSchemeUntilTheNextKey)
{
    // The ^3 takes its colour from the current scheme, so the one visible letter shows which
    // scheme was used for drawing.
    text.assign("^3x");
    edit({key_alt_n});
    EXPECT_EQ(row_text(23, 2, 26), "New Scheme \xb3 Second Scheme");
    // The pass after Alt-N draws the value and the reference in the new colours.
    EXPECT_EQ(attr_at(1, 19), editor_test::second_scheme_colour);
    EXPECT_EQ(row_text(19, 1, 1), "x");
    // Schemes count from 0, so this is the second one.
    EXPECT_EQ(flow::scheme_index, 1);

    // The scheme outlives the edit: this run begins on index 1, and Alt-N goes back to 0. Right
    // has nowhere to go at the end of the text, but as the next key it still replaces the scheme's
    // name on the status line.
    edit({key_alt_n, key_right});
    EXPECT_EQ(row_text(23, 2, 13), "Editing Mode ");
    EXPECT_EQ(flow::scheme_index, 0);  // wrapped round to the first
    EXPECT_EQ(attr_at(1, 19), 4);      // colour number 4 of the first scheme
}

TEST_F(LineEditor, IgnoredKeysChangeNothingOnTheScreen)
{
    text.assign("same");
    // The cursor is at the end already, so this run just draws the picture that the ignored keys
    // are compared with.
    edit({key_end});
    const auto before = editor_test::cells();
    const platform::Frame frame_before = screen::frame();
    ASSERT_TRUE(edit({key_end, -60, key_up, key_pgdn, 1, 255}).out_of_keys());
    EXPECT_EQ(editor_test::cells(), before);
    EXPECT_EQ(screen::frame().cursor_x, frame_before.cursor_x);
    EXPECT_EQ(platform::scripted::bell_count(), 0);
}

// --- Pastes ----------------------------------------------------------------

TEST_F(LineEditor, APasteTypesItsCharactersUpToTheCapacity)
{
    // The text and the keys set up the cursor and the mode, then the paste arrives as a whole.
    // With "ab", capacity 5 and the cursor at the start, "123456" has room for three characters:
    // "123" goes in and the rest is dropped.
    struct PasteCase {
        const char* name;
        std::string before;
        std::uint8_t capacity;
        // Pressed ahead of the paste, to place the cursor or change the mode.
        std::vector<KeyCode> keys_before;
        std::string pasted;
        std::string after;
    };
    // clang-format off
    const PasteCase cases[] = {
        {"at the end", "ab", 80, {}, "cd", "abcd"},
        {"before the cursor, insert mode", "ad", 80, {key_left}, "bc", "abcd"},
        {"overwrite mode replaces, then appends", "abcd", 80, {key_ins, key_home, key_right}, "XYZW", "aXYZW"},
        {"insert mode stops at the capacity", "ab", 5, {key_home}, "123456", "123ab"},
        {"overwrite mode stops at the capacity", "ab", 5, {key_ins}, "123456", "ab123"},
        {"a full field takes nothing", "01234", 5, {}, "x", "01234"},
        {"code page 437 codes as they came", "", 80, {}, "Äþ", "Äþ"},
    };
    // clang-format on
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::start_scripted_console();
        text.assign(c.before);
        for (KeyCode k : c.keys_before) test_support::press(k);
        // Queued between the keys before it and the Enter that edit() adds, because input is read
        // in the order it was queued.
        platform::scripted::push_paste(c.pasted);
        const Outcome outcome = edit({key_enter}, c.capacity);
        EXPECT_TRUE(outcome.returned) << "the editor stays open until Enter";
        EXPECT_EQ(text_of(text), c.after);
        // A paste has to keep the editor's own length in step just as typed keys do.
        EXPECT_EQ(editor::edit_state.text_length, text.length);
    }
}

// Were the paste handled character by character, "pasted" would cost six steps and could flash six
// pictures; here it counts as one key.
TEST_F(LineEditor, APasteIsOneRedrawAndTheEditStaysOpen)
{
    text.assign("x");
    edit({key_end});
    // The count runs on across edits, so the frames of the first run are taken off below.
    const int presents = platform::scripted::present_count();
    platform::scripted::push_paste("pasted");
    ASSERT_TRUE(edit({}).out_of_keys());
    // The paste waited already: one frame, with the whole paste typed.
    EXPECT_EQ(platform::scripted::present_count() - presents, 1);
    EXPECT_EQ(editor::edit_state.last_key, key_paste) << "one step of the editor";
    EXPECT_EQ(row_text(20, 1, 8), "xpasted\xb0");
    EXPECT_EQ(text_of(text), "xpasted");
}

// --- The path variant ---------------------------------------------------

class PathEditor : public EditorScreen {
  protected:
    // Queues the keys and runs the path field with a capacity of 40, the full size of path.
    Outcome edit(std::initializer_list<KeyCode> keys)
    {
        press_keys(keys);
        return run([&] { editor::edit_path_field(path, 40); });
    }
    CountedString<40> path = counted<40>("C:\\BBS");
};

TEST_F(PathEditor, RowFourteenShowsThePathOnLightGrey)
{
    ASSERT_TRUE(edit({'X'}).out_of_keys());
    // The typed 'X' makes seven characters, and the path field fills the rest with F9h where the
    // string field uses B0h.
    EXPECT_EQ(row_text(14, 19, 8), "C:\\BBSX\xf9");
    // Forty cells from column 19 end at column 58, so column 59 is the first one outside the
    // field.
    EXPECT_EQ(row_text(14, 19 + 40, 1), " ");
    EXPECT_EQ(attr_at(19, 14), 0x7F);
    EXPECT_EQ(attr_at(58, 14), 0x7F);
    // Column 19 plus seven characters.
    EXPECT_EQ(screen::frame().cursor_x, 26);
    EXPECT_EQ(screen::frame().cursor_y, 14);
    EXPECT_EQ(row_text(23), repeat(80, ' '));  // no status line, no insert mark
}

TEST_F(PathEditor, CommandsOfTheStringEditorDoNothing)
{
    // Draws the field once without keys, to have a picture to compare with.
    edit({});
    const auto before = editor_test::cells();
    const platform::Frame shape_before = screen::frame();
    // These keys move, insert, change the scheme or restore text in the string field; the checks
    // below cover the cells, the path, the scheme and the cursor shape.
    ASSERT_TRUE(edit({key_tab, key_alt_e, key_alt_n, key_alt_r, key_alt_u}).out_of_keys());
    EXPECT_EQ(editor_test::cells(), before);
    EXPECT_EQ(path.view(), "C:\\BBS");
    EXPECT_EQ(flow::scheme_index, 0);
    EXPECT_EQ(screen::frame().shape_start, shape_before.shape_start);
    EXPECT_EQ(platform::scripted::bell_count(), 0);
}

TEST_F(PathEditor, InsChangesOnlyTheShapeOfTheMark)
{
    edit({});
    const auto before = editor_test::cells();
    edit({key_ins});
    EXPECT_EQ(editor_test::cells(), before);
    EXPECT_TRUE(platform::cursor_block(screen::frame()));
    // A new edit is in insert mode again, so Ins is needed once more. 'D' then replaces the 'C';
    // inserted, it would give "DC:\BBS".
    edit({key_ins, key_home, 'D', key_enter});
    EXPECT_EQ(path.view(), "D:\\BBS");
}

TEST_F(PathEditor, APasteTypesItsCharacters)
{
    // Waits ahead of the Enter, so it is typed behind the six characters of the path before the
    // field closes.
    platform::scripted::push_paste("\\DATA");
    EXPECT_TRUE(edit({key_enter}).returned);
    EXPECT_EQ(path.view(), "C:\\BBS\\DATA");
}

// Unlike in the string field, Esc does not return to the caller here but ends the program with
// code 0.
TEST_F(PathEditor, EnterKeepsTheEditAndEscEndsTheProgram)
{
    EXPECT_TRUE(edit({key_alt_d, '/', 'x', key_enter}).returned);
    EXPECT_EQ(path.view(), "/x");
    EXPECT_TRUE(edit({'y', key_esc}).ended_program(0));
}

}  // namespace
