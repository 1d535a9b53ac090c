#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/data_directory_dialog.h"
#include "editor_fixture.h"
#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "screen/console.h"

namespace {

using namespace screen;
using editor_test::Outcome;
using editor_test::repeat;
using editor_test::run;
using test_support::press;
using test_support::press_keys;
using test_support::row_text;
using test_support::type_text;

// A scratch directory with "board" holding both files, "strings-only"
// holding STRING.DAT alone, "empty" holding nothing and "afile", a file.
class DataDirectoryDialog : public ::testing::Test {
  protected:
    void SetUp() override
    {
        test_support::start_scripted_console();
        screen::set_break_check(false);
        for (const char* dir : {"board", "strings-only", "empty"})
            std::filesystem::create_directory(scratch.file(dir));
        test_support::write_file(scratch.file("board/STRING.DAT"), "s");
        test_support::write_file(scratch.file("board/scheme.dat"), "c");  // names match without case
        test_support::write_file(scratch.file("strings-only/STRING.DAT"), "s");
        test_support::write_file(scratch.file("afile"), "f");
    }
    // Replaces what the input line holds with the typed path, then Enter.
    void answer(std::string_view typed)
    {
        press(key_alt_d);
        type_text(typed);
        press(key_enter);
    }
    Outcome ask()
    {
        return run([&] { editor::ask_data_directory(path); });
    }
    // The message under the input line while it was shown.
    std::string message_shown() const
    {
        std::string out;
        const platform::Frame& f = platform::scripted::frame_at_last_delay();
        for (int x = 19; x <= 45; ++x)
            out += static_cast<char>(f.cells[static_cast<std::size_t>(14 * 80 + x - 1)].ch);
        return out;
    }
    std::uint8_t message_attr() const
    {
        return platform::scripted::frame_at_last_delay().cells[14 * 80 + 18].attr;
    }

    test_support::ScratchDir scratch;
    CountedString<40> path = counted<40>("C:\\NOWHERE");
};

TEST_F(DataDirectoryDialog, AcceptedPathIsStoredWithoutTrailingBackslashes)
{
    answer("board\\\\\\");
    ASSERT_TRUE(ask().returned);
    EXPECT_EQ(path.view(), "board");
    EXPECT_EQ(platform::scripted::clock_ms(), 0u);  // no message was shown
    // The relative path was tried from the scratch directory, and the dialog must leave the
    // current directory as it was.
    EXPECT_EQ(std::filesystem::current_path().string(), scratch.path());
}

struct FailedAttempt {
    const char* typed;
    const char* message;
};

TEST_F(DataDirectoryDialog, EachFailureIsToldForOneSecondThenAskedAgain)
{
    const FailedAttempt attempts[] = {
        {"missing", "Invalid Pathname!"},
        {"afile", "Invalid Pathname!"},
        {"empty", "STRING.DAT file not found!"},
        {"strings-only", "SCHEME.DAT file not found!"},
    };
    for (const FailedAttempt& a : attempts) {
        SCOPED_TRACE(a.typed);
        // A fresh console puts the clock back to zero, so that the 1000 ms below belong to this
        // attempt alone.
        test_support::start_scripted_console();
        path = counted<40>("C:\\NOWHERE");
        answer(a.typed);
        answer("board");
        ASSERT_TRUE(ask().returned);
        // The message is padded to the 27 cells read: "Invalid Pathname!" has 17 characters, so 10
        // blanks follow.
        EXPECT_EQ(message_shown(), a.message + repeat(27 - std::string(a.message).size(), ' '));
        EXPECT_EQ(message_attr(), 0x0C);
        EXPECT_EQ(platform::scripted::clock_ms(), 1000u);
        EXPECT_EQ(path.view(), "board");
        EXPECT_EQ(std::filesystem::current_path().string(), scratch.path());
        // The next attempt takes the message away.
        EXPECT_EQ(row_text(15, 19, 27), repeat(27, ' '));
    }
}

TEST_F(DataDirectoryDialog, EveryAttemptStartsFromThePathPassedIn)
{
    type_text("more");
    press(key_enter);  // "C:\NOWHEREmore" does not exist
    ASSERT_TRUE(ask().out_of_keys());
    // The second attempt shows the ten characters of the original path and then the fill, so the
    // rejected text was not kept on the line.
    EXPECT_EQ(row_text(14, 19, 11), "C:\\NOWHERE\xf9");
    EXPECT_EQ(path.view(), "C:\\NOWHERE");
}

TEST_F(DataDirectoryDialog, ShowsTheBoxAndTheInputLine)
{
    ASSERT_TRUE(ask().out_of_keys());
    EXPECT_EQ(row_text(9, 21, 33), "BrasMoor Data directory is bad or");
    EXPECT_EQ(row_text(14, 19, 10), "C:\\NOWHERE");
    // The field is 40 columns wide: 10 for the path, then 30 of fill from column 29.
    EXPECT_EQ(row_text(14, 29, 30), repeat(30, '\xf9'));
    EXPECT_EQ(test_support::attr_at(19, 14), 0x7F);
    for (int row : {1, 5, 16, 25}) EXPECT_EQ(row_text(row), repeat(80, ' ')) << row;
}

TEST_F(DataDirectoryDialog, EmptyPathLooksInTheRoot)
{
    // The root of the drive holds no STRING.DAT on a test machine; the
    // change to the empty path itself succeeds.
    if (test_support::file_exists("/STRING.DAT")) GTEST_SKIP();
    answer("");
    // A second, valid answer lets the dialog return; the message for the first stays readable in
    // the frame of the last delay.
    answer("board");
    ASSERT_TRUE(ask().returned);
    EXPECT_EQ(message_shown().substr(0, 26), "STRING.DAT file not found!");
}

// Esc ends the run on the exit screen; a line under it tells where the
// path tried last was looked for, when it is a DOS path.
TEST_F(DataDirectoryDialog, EscEndsTheProgramWithExitCodeZeroAndTellsWhereItLooked)
{
    const std::string mapping = "; --drive=C:DIR or KOVA_DRIVES=C:DIR puts drive C: in DIR\r\n";
    struct Case {
        std::vector<std::string> typed;
        std::string line;
    };
    const Case cases[] = {
        {{}, "C:\\NOWHERE is /NOWHERE here" + mapping},
        {{"missing"}, ""},  // a path of this machine's own form
        {{"missing", "C:\\BBS\\..\\DATA"}, "C:\\BBS\\..\\DATA is /DATA here" + mapping},
        {{"D:\\BBS"},
         "D:\\BBS is on drive D:, which is none here; --drive=D:DIR or KOVA_DRIVES=D:DIR puts drive D: in "
         "DIR\r\n"},
    };
    for (const Case& c : cases) {
        test_support::start_scripted_console();
        for (const std::string& typed : c.typed) answer(typed);
        press(key_esc);
        const Outcome o = ask();
        EXPECT_TRUE(o.ended_program(0));
        EXPECT_EQ(path.view(), "C:\\NOWHERE");
        // Where drives are the system's own, a DOS path is looked for where it says.
        EXPECT_EQ(std::string(o.end.stdout_line.data(), o.end.stdout_length),
                  test_support::host_has_drives ? "" : c.line);
    }
}

TEST_F(DataDirectoryDialog, AFailedTestOfThePathIsAnInvalidPathname)
{
    answer("board");
    // The same answer twice: the first meets the injected failure, the second succeeds.
    answer("board");
    // The test of a change to "board" is the first file operation.
    platform::dos::fail_operation(1, platform::dos::error_path_not_found);
    const Outcome o = ask();
    // Cleared before the assertion, which can leave the test early and could carry the failure
    // into the next one.
    platform::dos::clear_failures();
    ASSERT_TRUE(o.returned);
    EXPECT_EQ(message_shown(), "Invalid Pathname!" + repeat(10, ' '));
    EXPECT_EQ(path.view(), "board");
    EXPECT_EQ(std::filesystem::current_path().string(), scratch.path());
}

TEST_F(DataDirectoryDialog, ReportPathErrorWritesUnderTheInputLine)
{
    editor::report_path_error("Invalid Pathname!");
    EXPECT_EQ(row_text(15, 19, 17), "Invalid Pathname!");
    EXPECT_EQ(test_support::attr_at(19, 15), 0x0C);
    EXPECT_EQ(platform::scripted::clock_ms(), 1000u);
    EXPECT_TRUE(platform::cursor_hidden(screen::frame()));
    EXPECT_EQ(screen::where_x(), 1);
    EXPECT_EQ(screen::where_y(), 16);
}

}  // namespace
