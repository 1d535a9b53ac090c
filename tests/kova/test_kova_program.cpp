// Whole runs of kova in-process: start-up in its order, the main loop, the
// endings, and keys that wait already giving what keys typed one by one give.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "flow/config_file.h"
#include "flow/pages_file.h"
#include "flow/rescue.h"
#include "kova/kova_program.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/kova/kova_run_fixture.h"
#include "tests/support/board.h"
#include "tests/support/pages_file_bytes.h"
#include "tests/support/test_support.h"

using namespace screen;
using test_support::file_exists;
using test_support::read_file;
using test_support::row_text;

namespace {

using kova_test::edited_board_strings;
using kova_test::KovaRun;

TEST_F(KovaRun, FirstRunCreatesThePagesAndEndsOnTheExitScreen)
{
    const ProgramEnd end = run({key_down, key_down, key_enter});
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_FALSE(end.terminal_lost);
    EXPECT_EQ(std::filesystem::file_size("KOVA.DAT"), 8055u);
    EXPECT_EQ(platform::scripted::clock_ms(), 1000u);  // the pause after "Creating new KOVA.DAT..."
    // The title in columns 17-43, the credit in 44-62, the second line in 27-52.
    EXPECT_EQ(row_text(15, 16, 48), " BrasMoor String Editor 2.0 Coded by KOVA TEAM. ");
    EXPECT_EQ(row_text(16, 26, 28), " (c) 1994 Kova Team Systems ");
    const std::pair<int, std::uint8_t> colours[] = {
        {17, 0x09}, {18, 0x01}, {40, 0x0F}, {44, 0x09}, {53, 0x0F}};
    for (auto [x, attr] : colours) EXPECT_EQ(test_support::attr_at(x, 15), attr) << x;
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 25);
    EXPECT_EQ(frame().shape_start, 13);
    EXPECT_EQ(frame().shape_end, 14);
    EXPECT_EQ(platform::scripted::last_presented(), frame());
}

TEST_F(KovaRun, AConfiguredDirectoryThatExistsLeavesKovaCfgAlone)
{
    const std::string before = read_file("KOVA.CFG");
    const auto old_time = std::filesystem::last_write_time("KOVA.CFG") - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time("KOVA.CFG", old_time);
    EXPECT_EQ(run({key_down, key_down, key_enter}).exit_code, 0);
    EXPECT_EQ(std::filesystem::last_write_time("KOVA.CFG"), old_time);
    EXPECT_EQ(read_file("KOVA.CFG"), before);
}

TEST_F(KovaRun, CtrlBreakAndCtrlCChangeNothing)
{
    run();
    const platform::Frame untouched = frame();
    platform::scripted::reset();
    platform::scripted::push_break();
    test_support::press(key_ctrl_c);
    const ProgramEnd end = run();
    EXPECT_TRUE(end.terminal_lost);
    EXPECT_EQ(frame(), untouched);
    EXPECT_EQ(platform::scripted::bell_count(), 0);
}

TEST_F(KovaRun, EscOnTheStringsPagesShowsTheMainMenuAfreshOnItsFirstEntry)
{
    run({key_enter, key_pgdn, key_down, key_esc});
    EXPECT_EQ(row_text(15, 30, 21), "    EDiT STRiNGS     ");
    EXPECT_EQ(test_support::attr_at(30, 15), 0x1F);
    EXPECT_EQ(test_support::attr_at(30, 16), 0x0F);
}

TEST_F(KovaRun, AStringsPageThatWouldScrollTheScreenIsShownAsBuiltIn)
{
    // Stored from row 12, the 14 item numbers of page 2 would end with a
    // line break on row 25 and scroll the whole screen up.
    auto stored = flow::builtin_pages;
    stored[2].origin_y = 12;
    test_support::write_file("KOVA.DAT", test_support::encoded_pages(stored));

    run({key_enter});
    EXPECT_EQ(row_text(1), std::string(80, '\xDC')) << "the top panel stays on row 1";
    EXPECT_EQ(row_text(4, 1, 21), "1.  " + std::string(flow::builtin_pages[2].labels[0].view()));
    EXPECT_EQ(row_text(17, 1, 4), "14. ");
    EXPECT_EQ(row_text(24), std::string(80, '\xDF'));
}

TEST_F(KovaRun, MissingStringsFileIsFatalErrorTwoWhereTheCursorStood)
{
    std::filesystem::remove("DATA/STRING.DAT");
    const ProgramEnd end = run();
    EXPECT_EQ(end.exit_code, 2);
    EXPECT_EQ(end.stdout_length, 0);
    // The report follows the last progress message on its row, which has
    // scrolled up by the two line ends of the report.
    const int row = where_y() - 2;
    const std::string progress = "Creating new KOVA.DAT... OK";
    const int column = static_cast<int>(progress.size()) + 1;
    EXPECT_EQ(row_text(row, 1, column + 39), progress + "Fatal Error!  Could not load STRING.DAT!");
    EXPECT_EQ(test_support::attr_at(column, row) & 0x0F, 12);
    EXPECT_EQ(test_support::attr_at(column + 14, row) & 0x0F, 15);
    EXPECT_EQ(row_text(row + 1, 1, 41), "Please notify the author of this problem.");
    EXPECT_EQ(frame().shape_start, 0);  // still hidden
    EXPECT_EQ(frame().shape_end, 0);
}

TEST_F(KovaRun, AShortStringsFileIsRuntimeError100)
{
    test_support::write_file("DATA/STRING.DAT", std::string(4165, 'x'));
    const ProgramEnd end = run();
    EXPECT_EQ(end.exit_code, 100);
    const std::string line(end.stdout_line.data(), end.stdout_length);
    EXPECT_EQ(line.rfind("Runtime error 100 at ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 3), ".\r\n");
}

TEST_F(KovaRun, AHangUpWithUnsavedEditsWritesTheRescueFile)
{
    const std::string before = read_file("DATA/STRING.DAT");
    const ProgramEnd end = run({key_enter, key_enter, 'Z', key_enter});
    EXPECT_TRUE(end.terminal_lost);
    EXPECT_EQ(end.exit_code, 129);
    EXPECT_EQ(read_file("DATA/STRING.DAT"), before);
    EXPECT_EQ(read_file(std::string("DATA/") + flow::rescue_file_name),
              test_support::encoded_strings(edited_board_strings()));
    const std::string line(end.stdout_line.data(), end.stdout_length);
    EXPECT_NE(line.find(flow::rescue_file_name), std::string::npos) << line;
    // The line that tells of it comes out on the bottom row, not over the screen.
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 25);
    EXPECT_EQ(platform::scripted::last_presented().cursor_y, 25);
}

// A stop signal rescues like a hang-up, and only values that differ from
// STRING.DAT as read: an item opened and left as it was is no edit.
TEST_F(KovaRun, AStopSignalRescuesOnlyValuesThatDiffer)
{
    struct Case {
        const char* label;
        std::vector<KeyCode> keys;
        bool rescued;
    };
    const Case cases[] = {
        {"an edit kept", {key_enter, key_enter, 'Z', key_enter}, true},
        {"an item left with Esc", {key_enter, key_enter, 'Z', key_esc}, false},
        {"a character typed and taken back", {key_enter, key_enter, 'Z', key_backspace, key_enter}, false},
        {"browsing only", {key_enter, key_down, key_pgdn}, false},
        {"an edit saved, then an item opened",
         {key_enter, key_enter, 'Z', key_enter, key_esc, key_down, key_enter, key_up, key_enter, key_enter,
          key_esc},
         false},
    };
    const std::string rescue = std::string("DATA/") + flow::rescue_file_name;
    for (const Case& c : cases) {
        platform::scripted::reset();
        platform::scripted::set_end_reason(platform::StopReason::terminate);
        for (const KeyCode key : c.keys) test_support::press(key);
        const ProgramEnd end = kova::run_kova();
        EXPECT_EQ(end.exit_code, 143) << c.label;
        const std::string line(end.stdout_line.data(), end.stdout_length);
        EXPECT_EQ(file_exists(rescue), c.rescued) << c.label;
        EXPECT_EQ(line.find("Unsaved edits") != std::string::npos, c.rescued) << c.label << ": " << line;
        if (c.rescued) {
            EXPECT_EQ(read_file(rescue), test_support::encoded_strings(edited_board_strings())) << c.label;
        }
        std::filesystem::remove(rescue);
    }
}

// What a run leaves: the screen shown last, the model, every file under the
// run's directory with what it holds, and the frames it presented.
struct Outcome {
    ProgramEnd end;
    platform::Frame shown;
    platform::Frame model;
    std::map<std::string, std::string> files;
    int frames = 0;
};

Outcome run_session(const std::vector<KeyCode>& keys, bool one_at_a_time)
{
    test_support::ScratchDir here;
    test_support::make_board();
    platform::select_backend(platform::BackendKind::scripted);
    platform::scripted::reset();
    flow::config = {};
    // A first visit writes KOVA.DAT, so that the measured one has no pause for it.
    test_support::press_keys({key_down, key_down, key_enter});
    kova::run_kova();
    platform::scripted::reset();
    flow::config = {};
    platform::scripted::set_keys_one_at_a_time(one_at_a_time);
    for (KeyCode k : keys) test_support::press(k);
    Outcome o;
    o.end = kova::run_kova();
    o.shown = platform::scripted::last_presented();
    o.model = frame();
    o.frames = platform::scripted::present_count();
    for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
        if (entry.is_regular_file())
            o.files[entry.path().generic_string()] = read_file(entry.path().string());
    return o;
}

TEST_F(KovaRun, KeysThatAreWaitingAlreadyGiveTheSameScreenAndFilesInOneFrame)
{
    const std::string board_strings = test_support::encoded_strings(test_support::board_strings());
    struct Session {
        const char* what;
        std::vector<KeyCode> keys;
        int queued_frames;
        std::string written;  // the file that the session writes anew, if any
    };
    // clang-format off
    const Session sessions[] = {
        {"browse, edit, leave without saving",
         {key_enter, key_down, key_down, key_down, key_enter, 'a', 'b', 'c', key_left, key_backspace, key_enter,
          key_pgdn, key_down, key_alt_n, key_alt_n, key_enter, key_end, 'x', key_enter, key_esc, key_down,
          key_down, key_enter, 'N'},
         1, ""},
        {"edit, save, exit",
         {key_enter, key_enter, 'Z', 'Y', key_enter, key_down, key_alt_n, key_esc, key_down, key_enter, key_down,
          key_enter},
         1, "./DATA/STRING.DAT"},
        // The screen when the keys ran out, then the ending's.
        {"edit, then the terminal is lost",
         {key_enter, key_pgdn, key_pgdn, key_enter, key_home, key_del, 'Q', key_enter, key_up, key_up},
         2, std::string("./DATA/") + flow::rescue_file_name},
    };
    // clang-format on
    for (const Session& s : sessions) {
        SCOPED_TRACE(s.what);
        const Outcome typed = run_session(s.keys, true);
        const Outcome queued = run_session(s.keys, false);
        EXPECT_EQ(queued.end.exit_code, typed.end.exit_code);
        EXPECT_EQ(queued.end.terminal_lost, typed.end.terminal_lost);
        EXPECT_EQ(queued.shown, typed.shown);
        EXPECT_EQ(queued.model, typed.model);
        EXPECT_EQ(queued.files, typed.files);
        if (!s.written.empty()) {
            ASSERT_TRUE(queued.files.count(s.written));
            EXPECT_NE(queued.files.at(s.written), board_strings);
        }
        EXPECT_GE(typed.frames, static_cast<int>(s.keys.size()));
        EXPECT_EQ(queued.frames, s.queued_frames);
    }
}

}  // namespace
