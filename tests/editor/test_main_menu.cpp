/*
 * Runs the main menu on scripted keys and checks the picture, the pending flag and the STRING.DAT
 * it leaves. The first entry returns to the caller, the second saves and stays on the menu, and
 * the third ends the program, asking first when changes are pending. A visit whose keys do not
 * leave the menu ends out of keys, with the last picture in place to be looked at. The strings,
 * the pending flag and the file outlive a visit, so tests with several visits put back what they
 * depend on. A second fixture changes the file on disk after it was loaded, which brings up the
 * overwrite question.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/main_menu.h"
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
using test_support::press;
using test_support::press_keys;
using test_support::row_text;

class MainMenu : public EditorScreen {
  protected:
    void SetUp() override
    {
        EditorScreen::SetUp();
        flow::strings.anonymous_note.assign("kept in memory");
    }
    // Runs the menu on the keys queued so far; a further call starts it anew on its first entry.
    Outcome visit()
    {
        return run([] { editor::main_menu_screen(); });
    }
    // Tells a save by the mere presence of the file, so it means something only when no STRING.DAT
    // was there before the visit.
    bool saved() const { return test_support::file_exists(scratch.file("STRING.DAT")); }
    // A new run after one that ended the program: no STRING.DAT, the schemes open again.
    void fresh_run()
    {
        test_support::start_scripted_console();
        // A file left by an earlier "Y" would make a following "N" look like a save.
        std::filesystem::remove(scratch.file("STRING.DAT"));
        platform::dos::abandon_all();
        flow::open_schemes();
    }
    // Choosing "EXiT TO DOS" from the first entry.
    void choose_exit() { press_keys({key_down, key_down, key_enter}); }
};

TEST_F(MainMenu, ShowsTheThreeEntriesInTheTitleBox)
{
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(row_text(15, 30, 21), "    EDiT STRiNGS     ");
    EXPECT_EQ(row_text(16, 30, 21), "    SAVE STRiNGS     ");
    EXPECT_EQ(row_text(17, 30, 21), "    EXiT TO DOS      ");
    // 1Fh is the bar on the selected entry, 0Fh an entry without it.
    EXPECT_EQ(attr_at(30, 15), 0x1F);
    EXPECT_EQ(attr_at(30, 16), 0x0F);
    EXPECT_EQ(row_text(14, 28, 1), "\xda");  // the box of the title picture
    EXPECT_EQ(row_text(18, 52, 1), "\xd9");
    EXPECT_TRUE(platform::cursor_hidden(screen::frame()));
}

TEST_F(MainMenu, FirstEntryReturnsToTheStringsScreen)
{
    // Down and Up cancel out, so Enter falls on the first entry after the bar has moved.
    press_keys({key_down, key_up, key_enter});
    EXPECT_TRUE(visit().returned);
    // Entries are counted from 1.
    EXPECT_EQ(editor::menu_choice, 1);
    EXPECT_EQ(screen::text_attribute(), 0);  // black on black for the strings screen's clear
}

TEST_F(MainMenu, EveryVisitRedrawsAndSelectsTheFirstEntry)
{
    // Leaves the bar on the third entry, so the next visit has something to reset.
    press_keys({key_down, key_down});
    visit();
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(attr_at(30, 15), 0x1F);
    EXPECT_EQ(attr_at(30, 17), 0x0F);
    EXPECT_EQ(row_text(14, 28, 1), "\xda");
}

TEST_F(MainMenu, SavingShowsNothingAndClearsTheChanges)
{
    // The picture to compare with needs the bar on the save entry, where it also stands after the
    // save below.
    press(key_down);
    visit();
    const auto before = cells();
    test_support::start_scripted_console();
    // Set by hand so that the false at the end can come from nothing but the save.
    flow::changes_pending = true;
    press_keys({key_down, key_enter});
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(cells(), before);
    ASSERT_TRUE(saved());
    EXPECT_EQ(test_support::read_file(scratch.file("STRING.DAT")).size(), flow::string_record_size);
    EXPECT_FALSE(flow::changes_pending);
}

// Nothing is pending here, yet choosing the entry writes the file all the same.
TEST_F(MainMenu, SavingEvenWithoutChanges)
{
    press_keys({key_down, key_enter});
    visit();
    EXPECT_TRUE(saved());
}

TEST_F(MainMenu, ExitWithoutChangesAsksNothing)
{
    choose_exit();
    const Outcome o = visit();
    EXPECT_TRUE(o.ended_program(0));
    EXPECT_FALSE(saved());
    // The three keys were enough: the program ended on the Enter that chose the entry.
    EXPECT_EQ(platform::scripted::keys_left(), 0u);
}

TEST_F(MainMenu, ExitAfterASaveAsksNothing)
{
    flow::changes_pending = true;
    // After the save the bar is still on the second entry, so one Down reaches the exit. A
    // question would find no key left, and the visit would end out of keys.
    press_keys({key_down, key_enter, key_down, key_enter});
    EXPECT_TRUE(visit().ended_program(0));
}

struct Answer {
    const char* name;
    // Raw pairs of character and scan code; a character of 0 marks an extended key, which answers
    // by its scan code.
    std::vector<platform::Keystroke> keys;
    bool saves;
};

TEST_F(MainMenu, EachAnswerOfTheSaveQuestion)
{
    // Scan codes 89 and 78 answer because they equal the character codes of 'Y' and 'N'. Those of
    // the small letters, 121 and 110, do not, and scan code 13 is not taken for Enter.
    const Answer answers[] = {
        {"N", {{'N', 0}}, false},
        {"n", {{'n', 0}}, false},
        {"Y", {{'Y', 0}}, true},
        {"y", {{'y', 0}}, true},
        {"Enter", {{13, 0}}, true},
        {"scan code 89", {{0, 89}}, true},
        {"scan code 78", {{0, 78}}, false},
        {"ignored keys first", {{'x', 0}, {27, 0}, {0, 72}, {0, 49}, {'1', 0}, {'n', 0}}, false},
        // Only the scan codes of "Y" and "N" answer: no other extended key does.
        {"Alt-F7 (scan code of n) does not answer", {{0, 110}, {'y', 0}}, true},
        {"Alt-2 (of y) and scan code 13 do not answer", {{0, 121}, {0, 13}, {'n', 0}}, false},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        fresh_run();
        // Needed for each answer, since a "Y" in an earlier round has cleared the flag and the
        // exit would then ask nothing.
        flow::changes_pending = true;
        choose_exit();
        for (const platform::Keystroke& k : a.keys) platform::scripted::push_key(k);
        const Outcome o = visit();
        EXPECT_TRUE(o.ended_program(0));
        EXPECT_EQ(saved(), a.saves);
        // Shows which key answered: had scan code 110 been taken as "n", the 'y' queued behind it
        // would still be waiting.
        EXPECT_EQ(platform::scripted::keys_left(), 0u);
    }
}

TEST_F(MainMenu, TheQuestionReplacesTheEntries)
{
    flow::changes_pending = true;
    choose_exit();
    ASSERT_TRUE(visit().out_of_keys());
    // One column wider than the 21 checked for an entry, so that nothing of the menu is left
    // beside the question.
    EXPECT_EQ(row_text(15, 30, 22), repeat(22, ' '));
    EXPECT_EQ(row_text(17, 30, 22), repeat(22, ' '));
    // The question has 18 characters from column 30, which puts its 'Y' on column 43 and the
    // question mark on 47.
    EXPECT_EQ(row_text(16, 30, 22), "Save Changes Y/n ?" + repeat(4, ' '));
    EXPECT_EQ(attr_at(30, 16), 0x0F);
    EXPECT_EQ(attr_at(43, 16), 0x09);  // Y
    EXPECT_EQ(attr_at(44, 16), 0x01);  // /
    EXPECT_EQ(attr_at(45, 16), 0x09);  // n
    EXPECT_EQ(attr_at(47, 16), 0x0F);  // ?
    EXPECT_EQ(attr_at(51, 16), 0x0F);
    const platform::Frame& f = screen::frame();
    // One blank after the question mark, where the answer will be shown.
    EXPECT_EQ(f.cursor_x, 49);
    EXPECT_EQ(f.cursor_y, 16);
    EXPECT_EQ(f.shape_start, 13);
    EXPECT_EQ(f.shape_end, 14);
}

TEST_F(MainMenu, IgnoredAnswersEchoNothing)
{
    flow::changes_pending = true;
    choose_exit();
    // Ends with the question open and unanswered; that picture is the one to compare with. The
    // flag stays set, so the second exit asks again.
    visit();
    const auto before = cells();
    test_support::start_scripted_console();
    choose_exit();
    press_keys({'q', key_esc, key_up, key_alt_n, key_del, ' ', '0'});
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(platform::scripted::bell_count(), 0);
}

TEST_F(MainMenu, APasteIsDroppedWholeOnTheMenuAndAtTheQuestion)
{
    flow::changes_pending = true;
    visit();
    const auto before = cells();
    test_support::start_scripted_console();
    platform::scripted::push_paste("Y");
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(cells(), before) << "the menu did not move";

    test_support::start_scripted_console();
    // The flag is still set from above, so the exit brings up the question and the paste arrives
    // there.
    choose_exit();
    platform::scripted::push_paste("Y");
    // If the pasted "Y" had answered, the file would have been written and this key left over.
    press('n');
    EXPECT_TRUE(visit().ended_program(0));
    EXPECT_FALSE(saved()) << "the pasted Y answered nothing";
}

TEST_F(MainMenu, YesAndEnterShowY)
{
    // The first value is spelled as a KeyCode because a list in braces needs one type for the loop
    // to deduce.
    for (KeyCode answer : {KeyCode{'y'}, key_enter}) {
        test_support::start_scripted_console();
        press(answer);
        // Calls the question directly: from the menu a "Y" goes on to save and end the program.
        ASSERT_TRUE(run([] { editor::ask_save_changes(); }).returned);
        // Enter stands for the capital letter of "Y/n" and is shown as "Y" too, on column 49 where
        // the cursor waited.
        EXPECT_EQ(row_text(16, 30, 20), "Save Changes Y/n ? Y");
        EXPECT_EQ(attr_at(49, 16), 0x0F);
    }
}

// --- Another writer ---------------------------------------------------------------

// STRING.DAT as kova read it, then changed on disk by someone else.
class AnotherWriter : public MainMenu {
  protected:
    // The order matters. The load makes the 'a' file the known one and replaces the strings in
    // memory, so "ours" is put in after it, and their file is written last so that it differs from
    // what was loaded.
    void SetUp() override
    {
        MainMenu::SetUp();
        test_support::write_file(scratch.file("STRING.DAT"), std::string(flow::string_record_size, 'a'));
        flow::load_strings();
        flow::strings.anonymous_note.assign("ours");
        flow::changes_pending = true;
        test_support::write_file(scratch.file("STRING.DAT"), theirs);
    }
    std::string on_disk() const { return test_support::read_file(scratch.file("STRING.DAT")); }
    // As long as the file that was loaded, so the size alone does not give the change away.
    const std::string theirs = std::string(flow::string_record_size, 'b');
};

// The question comes before any writing: while it is open, their file is still whole on disk.
TEST_F(AnotherWriter, SavingAsksBeforeWritingOverTheirFile)
{
    press_keys({key_down, key_enter});
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(row_text(15, 30, 22), "STRING.DAT changed!   ");
    EXPECT_EQ(attr_at(30, 15), 0x0C);
    EXPECT_EQ(row_text(16, 30, 22), "Overwrite It y/N ?    ");
    EXPECT_EQ(row_text(17, 30, 22), repeat(22, ' '));
    // The same column as in the save question, because this text has 18 characters as well.
    EXPECT_EQ(screen::where_x(), 49);
    EXPECT_FALSE(platform::cursor_hidden(screen::frame()));
    EXPECT_TRUE(on_disk() == theirs);
}

// No (N, or Enter) keeps the edits pending and shows the menu again on the
// same entry; Yes writes ours over theirs.
TEST_F(AnotherWriter, EachAnswerOfTheOverwriteQuestion)
{
    struct Case {
        const char* label;
        // Pressed from the first entry on. On the way out two questions follow each other, and
        // Enter means yes to the first, "Y/n", but no to the second, "y/N".
        std::vector<KeyCode> keys;
        bool overwrites;
    };
    const Case cases[] = {
        {"SAVE, N", {key_down, key_enter, 'n'}, false},
        {"SAVE, Enter", {key_down, key_enter, key_enter}, false},
        {"SAVE, ignored keys, Y", {key_down, key_enter, 'x', key_esc, 'y'}, true},
        {"exit, Y, N", {key_down, key_down, key_enter, 'Y', 'N'}, false},
        {"exit, Enter, Enter", {key_down, key_down, key_enter, key_enter, key_enter}, false},
        {"exit, Y, Y", {key_down, key_down, key_enter, 'Y', 'Y'}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Called again for each case, because the one before may have written over their file and
        // cleared the flag.
        SetUp();
        for (KeyCode k : c.keys) press(k);
        const Outcome o = visit();
        if (c.overwrites) {
            EXPECT_NE(on_disk().find("ours"), std::string::npos);
            EXPECT_FALSE(flow::changes_pending);
            continue;
        }
        // A refused overwrite stops the exit as well: the program goes on with the edits still in
        // memory.
        EXPECT_TRUE(o.out_of_keys());
        EXPECT_TRUE(on_disk() == theirs);
        EXPECT_TRUE(flow::changes_pending);
        // The menu as it was, the chosen entry highlighted, the cursor hidden.
        const int chosen = c.keys[1] == key_down ? 17 : 16;
        EXPECT_EQ(row_text(15, 30, 21), "    EDiT STRiNGS     ");
        EXPECT_EQ(row_text(16, 30, 21), "    SAVE STRiNGS     ");
        EXPECT_EQ(row_text(17, 30, 21), "    EXiT TO DOS      ");
        // The exit cases press Down twice and so have the bar on row 17, the save cases on row 16.
        EXPECT_EQ(attr_at(30, chosen), 0x1F);
        EXPECT_TRUE(platform::cursor_hidden(screen::frame()));
        platform::dos::abandon_all();
        flow::open_schemes();
    }
}

// What kova wrote itself is no change: the next save asks nothing.
TEST_F(AnotherWriter, OwnSavesAreNoChange)
{
    // The 'y' writes over their file, and the last Enter saves a second time from the same entry.
    // If kova took its own file for a foreign one, row 16 would show the question instead of the
    // entry.
    press_keys({key_down, key_enter, 'y', key_enter});
    ASSERT_TRUE(visit().out_of_keys());
    EXPECT_EQ(row_text(16, 30, 21), "    SAVE STRiNGS     ");
    EXPECT_NE(on_disk().find("ours"), std::string::npos);
}

}  // namespace
