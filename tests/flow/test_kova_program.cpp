// Whole runs of kova in-process: start-up in its order, the main loop, the
// endings, the rescue file, and every file operation failing in turn.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "flow/config_file.h"
#include "flow/endings.h"
#include "flow/kova_program.h"
#include "flow/pages_file.h"
#include "flow/rescue.h"
#include "flow/strings_file.h"
#include "platform/dos_files.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/support/board.h"
#include "tests/support/test_support.h"

using namespace screen;
using test_support::file_exists;
using test_support::read_file;
using test_support::row_text;

namespace {

// Runs the program in-process on a scratch directory and a scripted terminal. The program keeps
// its state in globals, so SetUp puts the backend, the injected failures and the configuration
// back before each test. A test feeds keys through run() and then judges the ProgramEnd, the
// screen model and the files left on disk.
class KovaRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::make_board();
        platform::select_backend(platform::BackendKind::scripted);
        platform::scripted::reset();
        platform::dos::clear_failures();
        // The configuration is a global that outlives a run, so without this a test could see the
        // settings of the one before it.
        flow::config = {};
    }
    // A failure that was armed but never reached would otherwise strike a file operation in a
    // later test.
    void TearDown() override { platform::dos::clear_failures(); }

    // Queues the keys first and then runs the program to its end. When the keys run out before the
    // program has left by itself, the scripted terminal counts as lost, so a test that wants exit
    // code 0 must give keys that lead to the exit entry.
    ProgramEnd run(std::initializer_list<KeyCode> keys = {})
    {
        test_support::press_keys(keys);
        return flow::run_kova();
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the directory is
    // there for as long as the board's files are needed.
    test_support::ScratchDir dir;
};

// The keys of one whole session: edit item 1, keep it, save, leave.
const std::initializer_list<KeyCode> edit_save_exit = {
    key_enter, key_enter, 'Z', key_enter, key_esc, key_down, key_enter, key_down, key_enter};

// Gives the strings expected after the edit in edit_save_exit: 'Z' goes in just behind the last
// character and the length grows by one. With a note of 5 characters, 'Z' lands in chars[5] and
// the length becomes 6. The note must be shorter than its capacity.
flow::StringRecord edited_board_strings()
{
    flow::StringRecord r = test_support::board_strings();
    r.anonymous_note.chars[r.anonymous_note.length++] = 'Z';
    return r;
}

TEST_F(KovaRun, FirstRunCreatesThePagesAndEndsOnTheExitScreen)
{
    // Two steps down lead from the first menu entry to the third, the exit, and Enter takes it.
    const ProgramEnd end = run({key_down, key_down, key_enter});
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_FALSE(end.terminal_lost);
    // Five page records of 1611 bytes each make 8055.
    EXPECT_EQ(std::filesystem::file_size("KOVA.DAT"), 8055u);
    EXPECT_EQ(platform::scripted::clock_ms(), 1000u);  // the pause after "Creating new KOVA.DAT..."
    // The title in columns 17-43, the credit in 44-62, the second line in 27-52.
    EXPECT_EQ(row_text(15, 16, 48), " BrasMoor String Editor 2.0 Coded by KOVA TEAM. ");
    // Both row checks read one column more on either side than the text fills, so they also prove
    // blanks there: 28 columns from 26 cover 26 to 53 around a text in 27 to 52.
    EXPECT_EQ(row_text(16, 26, 28), " (c) 1994 Kova Team Systems ");
    // The probes stand on the B of BrasMoor, the letter after it, the 2 of 2.0, the C of Coded and
    // the K of KOVA.
    const std::pair<int, std::uint8_t> colours[] = {{17, 0x09}, {18, 0x01}, {40, 0x0F}, {44, 0x09}, {53, 0x0F}};
    for (auto [x, attr] : colours) EXPECT_EQ(test_support::attr_at(x, 15), attr) << x;
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 25);
    // The cursor must be visible again on leaving; a hidden one has the shape 0 to 0, as the fatal
    // error test expects.
    EXPECT_EQ(frame().shape_start, 13);
    EXPECT_EQ(frame().shape_end, 14);
    // Compares the model with what was really sent out, so an ending that draws but does not
    // present would fail here.
    EXPECT_EQ(platform::scripted::last_presented(), frame());
}

TEST_F(KovaRun, AConfiguredDirectoryThatExistsLeavesKovaCfgAlone)
{
    const std::string before = read_file("KOVA.CFG");
    // The file is dated far back because a rewrite with the same bytes would pass the content
    // check alone; only the changed time would give it away.
    const utimbuf old_times{1000000000, 1000000000};
    utime("KOVA.CFG", &old_times);
    EXPECT_EQ(run({key_down, key_down, key_enter}).exit_code, 0);
    struct stat st {};
    stat("KOVA.CFG", &st);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(read_file("KOVA.CFG"), before);
}

TEST_F(KovaRun, CtrlBreakAndCtrlCChangeNothing)
{
    // A run without keys leaves the start screen as the picture to compare with. It also creates
    // KOVA.DAT, so the second run takes the path without the creation message and must still end
    // on the same frame.
    run();
    const platform::Frame untouched = frame();
    platform::scripted::reset();
    platform::scripted::push_break();
    test_support::press(key_ctrl_c);
    const ProgramEnd end = run();
    // A lost terminal means that the run went on until its input was used up; had either break key
    // ended the program, this would be false.
    EXPECT_TRUE(end.terminal_lost);
    EXPECT_EQ(frame(), untouched);
    EXPECT_EQ(platform::scripted::bell_count(), 0);
}

TEST_F(KovaRun, EscOnTheStringsPagesShowsTheMainMenuAfreshOnItsFirstEntry)
{
    // Enter opens the strings pages, the next keys move to another page and row, and Esc goes
    // back. The menu must not keep any of that movement.
    run({key_enter, key_pgdn, key_down, key_esc});
    EXPECT_EQ(row_text(15, 30, 21), "    EDiT STRiNGS     ");
    // Row 15 holds the first entry in the highlight colour 0x1F, and row 16 the second in the
    // plain 0x0F, so the bar is on the first.
    EXPECT_EQ(test_support::attr_at(30, 15), 0x1F);
    EXPECT_EQ(test_support::attr_at(30, 16), 0x0F);
}

TEST_F(KovaRun, MissingStringsFileIsFatalErrorTwoWhereTheCursorStood)
{
    std::filesystem::remove("DATA/STRING.DAT");
    const ProgramEnd end = run();
    EXPECT_EQ(end.exit_code, 2);
    // A fatal error is reported on the screen and leaves the stdout line empty, while a runtime
    // error fills that line. Other tests here tell the two endings apart by this length.
    EXPECT_EQ(end.stdout_length, 0);
    // The report follows the last progress message on its row, which has
    // scrolled up by the two line ends of the report.
    const int row = where_y() - 2;
    const std::string progress = "Creating new KOVA.DAT... OK";
    const int column = static_cast<int>(progress.size()) + 1;
    // The progress text has 27 characters, so the report starts in column 28. Its first line has
    // 40, which makes 67 columns to read, the same as column + 39.
    EXPECT_EQ(row_text(row, 1, column + 39), progress + "Fatal Error!  Could not load STRING.DAT!");
    EXPECT_EQ(test_support::attr_at(column, row) & 0x0F, 12);
    // Column 42 is the C of Could, after "Fatal Error!" and two blanks. The mask keeps the low
    // four bits, so only the foreground colour is compared.
    EXPECT_EQ(test_support::attr_at(column + 14, row) & 0x0F, 15);
    EXPECT_EQ(row_text(row + 1, 1, 41), "Please notify the author of this problem.");
    EXPECT_EQ(frame().shape_start, 0);  // still hidden
    EXPECT_EQ(frame().shape_end, 0);
}

TEST_F(KovaRun, AShortStringsFileIsRuntimeError100)
{
    // The file exists and opens, so this is not fatal error 2; the read runs out of bytes instead
    // and stops with 100.
    test_support::write_file("DATA/STRING.DAT", std::string(4165, 'x'));
    const ProgramEnd end = run();
    EXPECT_EQ(end.exit_code, 100);
    const std::string line(end.stdout_line.data(), end.stdout_length);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the line begins with this text. What follows "at" is left open.
    EXPECT_EQ(line.rfind("Runtime error 100 at ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 3), ".\r\n");
}

TEST_F(KovaRun, AHangUpWithUnsavedEditsWritesTheRescueFile)
{
    const std::string before = read_file("DATA/STRING.DAT");
    // The keys stop after the edit is kept but before it is saved, and the terminal is lost at
    // that moment.
    const ProgramEnd end = run({key_enter, key_enter, 'Z', key_enter});
    EXPECT_TRUE(end.terminal_lost);
    // By the usual convention a program ended by a signal reports 128 plus its number: 129 for a
    // hang-up, and 143 for the terminate request in the next test.
    EXPECT_EQ(end.exit_code, 129);
    EXPECT_EQ(read_file("DATA/STRING.DAT"), before);
    // The rescue file has the same byte format as STRING.DAT and holds the edited strings, while
    // STRING.DAT itself keeps its old bytes.
    EXPECT_EQ(read_file(std::string("DATA/") + flow::rescue_file_name),
              test_support::encoded_strings(edited_board_strings()));
    const std::string line(end.stdout_line.data(), end.stdout_length);
    EXPECT_NE(line.find(flow::rescue_file_name), std::string::npos) << line;
    // The line that tells of it comes out on the bottom row, not over the screen.
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 25);
    // The cursor position above comes from the model; this one shows that the move also reached
    // the terminal.
    EXPECT_EQ(platform::scripted::last_presented().cursor_y, 25);
}

TEST_F(KovaRun, AStopSignalAlsoRescuesButNothingIsWrittenWithoutEdits)
{
    platform::scripted::set_end_reason(platform::StopReason::terminate);
    // No character is typed here. Opening the editor on an item and leaving it with Esc is already
    // enough for a rescue file to be written.
    EXPECT_EQ(run({key_enter, key_enter, key_esc}).exit_code, 143);
    EXPECT_TRUE(file_exists(std::string("DATA/") + flow::rescue_file_name));

    // Without this the file from the first half would still be there and the last check would fail
    // for the wrong reason.
    std::filesystem::remove(std::string("DATA/") + flow::rescue_file_name);
    platform::scripted::reset();
    platform::scripted::set_end_reason(platform::StopReason::terminate);
    // These keys only open the strings pages and move down a row, so no item is opened for
    // editing.
    EXPECT_EQ(run({key_enter, key_down}).exit_code, 143);
    EXPECT_FALSE(file_exists(std::string("DATA/") + flow::rescue_file_name));
}

// Every file that kova writes is, after any run, either the old file or a
// whole new one, and nothing else is left in the two directories.
void expect_files_whole(const std::string& old_strings, const std::string& new_strings,
                        const std::string& old_config, int n)
{
    // Both contents are allowed because the failing operation may come before or after the save
    // takes effect. A mixture or a cut file matches neither. The number n serves only to name the
    // operation in the messages.
    const std::string strings = read_file("DATA/STRING.DAT");
    EXPECT_TRUE(strings == old_strings || strings == new_strings) << "operation " << n;
    // A search that fails reads as a missing KOVA.CFG, which is made anew.
    std::string default_config(41, '\0');
    // The expected file has 41 bytes: the length 16, then the 16 characters of the path, then
    // zeros.
    default_config[0] = 16;
    default_config.replace(1, 16, "C:\\BRASMOOR\\DATA");
    const std::string config = read_file("KOVA.CFG");
    EXPECT_TRUE(config == old_config || config == default_config) << "operation " << n;
    // The file may be missing, since its creation may be what failed, but if it is there it must
    // be complete.
    if (file_exists("KOVA.DAT")) {
        std::string pages(flow::page_record_size * flow::page_count, '\0');
        // Pages are numbered from 1, so page p starts at (p - 1) records: page 3 at 2 * 1611 =
        // 3222.
        for (int p = 1; p <= flow::page_count; ++p)
            flow::encode_page(flow::builtin_pages[p],
                              reinterpret_cast<std::uint8_t*>(pages.data()) + (p - 1) * flow::page_record_size);
        EXPECT_EQ(read_file("KOVA.DAT"), pages) << "operation " << n;
    }
    // A temporary file left behind by a failed write would show up as a name outside this set.
    // DATA is listed because the walk also visits directories.
    const std::set<std::string> allowed = {"KOVA.CFG", "KOVA.DAT", "DATA", "STRING.DAT", "SCHEME.DAT",
                                           flow::rescue_file_name};
    for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
        EXPECT_TRUE(allowed.count(entry.path().filename().string())) << entry.path() << " after operation " << n;
}

TEST_F(KovaRun, EveryFileOperationFailingInTurnEndsCleanly)
{
    const std::string old_strings = read_file("DATA/STRING.DAT");
    const std::string new_strings = test_support::encoded_strings(edited_board_strings());
    const std::string old_config = read_file("KOVA.CFG");
    const std::string schemes = read_file("DATA/SCHEME.DAT");

    // A run without failures comes first. It proves that the keys really save, and it gives the
    // number of operations that the loop below goes through; an ASSERT is used because the loop
    // means nothing without them.
    ASSERT_EQ(run(edit_save_exit).exit_code, 0);
    ASSERT_EQ(read_file("DATA/STRING.DAT"), new_strings);
    const int operations = platform::dos::operations_done();
    ASSERT_GT(operations, 10);

    for (int error : {platform::dos::error_access_denied, platform::dos::error_disk_write}) {
        // Every ending must be seen, or the injected failures did not land.
        int io_error_stops = 0;
        int fatal_errors = 0;
        for (int n = 1; n <= operations; ++n) {
            // Every pass starts from the same files. KOVA.DAT has to go so that the run creates it
            // again, as the counted run did; otherwise operation n would not be the same operation
            // as there.
            std::filesystem::remove("KOVA.DAT");
            test_support::write_file("DATA/STRING.DAT", old_strings);
            test_support::write_file("KOVA.CFG", old_config);
            platform::scripted::reset();
            platform::dos::clear_failures();
            // Armed last, after the old failures are cleared, so that counting begins with the run
            // itself.
            platform::dos::fail_operation(n, error);
            const ProgramEnd end = run(edit_save_exit);
            platform::dos::clear_failures();
            // A failed change back leaves the run in another directory.
            std::filesystem::current_path(dir.path());

            // Sorts the endings. A stdout line without a lost terminal is a runtime error, whose
            // exit code is the injected error itself. The lost terminal is excluded because its
            // line may tell of a rescue file instead. The length has to be tested first: access
            // denied is 5, which also lies in the range 1 to 7 of the fatal errors.
            if (end.stdout_length > 0 && !end.terminal_lost) {
                ++io_error_stops;
                EXPECT_EQ(end.exit_code, error) << "operation " << n;
            } else if (end.exit_code != 0 && !end.terminal_lost) {
                ++fatal_errors;
                EXPECT_GE(end.exit_code, 1) << "operation " << n;
                EXPECT_LE(end.exit_code, 7) << "operation " << n;
                EXPECT_NE(test_support::screen_picture().find("Fatal Error!"), std::string::npos)
                    << "operation " << n;
            }
            expect_files_whole(old_strings, new_strings, old_config, n);
            EXPECT_EQ(read_file("DATA/SCHEME.DAT"), schemes);
            std::filesystem::remove(std::string("DATA/") + flow::rescue_file_name);
        }
        // Counted anew for each error number, so both numbers must lead to both kinds of ending.
        EXPECT_GT(io_error_stops, 0) << "error " << error;
        EXPECT_GT(fatal_errors, 0) << "error " << error;
    }
}

// What a run leaves: the screen shown last, the model, every file under the
// run's directory with what it holds, and the frames it presented.
struct Outcome {
    ProgramEnd end;
    platform::Frame shown;
    // Kept beside the shown frame so that a difference in drawing can be told from a missing
    // present.
    platform::Frame model;
    // Keyed by the path as the walk from "." gives it, for example "./DATA/STRING.DAT".
    std::map<std::string, std::string> files;
    int frames = 0;
};

// Plays one session and collects what it leaves. With one_at_a_time the program gets the keys
// singly, as from a person typing; without it they are all waiting at once.
Outcome run_session(const std::vector<KeyCode>& keys, bool one_at_a_time)
{
    // Each session has its own scratch directory, so the typed run cannot leave files for the
    // queued one. It goes away on return, which is why the Outcome holds the file contents and not
    // just the names.
    test_support::ScratchDir here;
    test_support::make_board();
    platform::select_backend(platform::BackendKind::scripted);
    platform::scripted::reset();
    flow::config = {};
    // A first visit writes KOVA.DAT, so that the measured one has no pause for it.
    test_support::press_keys({key_down, key_down, key_enter});
    flow::run_kova();
    // Drops the first visit's clock, keys and frame count, so that only the measured run is
    // counted.
    platform::scripted::reset();
    flow::config = {};
    platform::scripted::set_keys_one_at_a_time(one_at_a_time);
    for (KeyCode k : keys) test_support::press(k);
    Outcome o;
    o.end = flow::run_kova();
    o.shown = platform::scripted::last_presented();
    o.model = frame();
    o.frames = platform::scripted::present_count();
    for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
        if (entry.is_regular_file()) o.files[entry.path().string()] = read_file(entry.path().string());
    return o;
}

TEST_F(KovaRun, KeysThatAreWaitingAlreadyGiveTheSameScreenAndFilesInOneFrame)
{
    const std::string board_strings = test_support::encoded_strings(test_support::board_strings());
    struct Session {
        const char* what;
        std::vector<KeyCode> keys;
        // Frames expected when all keys are waiting: the program presents only once it has no more
        // input to handle.
        int queued_frames;
        std::string written;  // the file that the session writes anew, if any
    };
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
            // Has to be an ASSERT, because at() on the next line throws when the path is missing.
            ASSERT_TRUE(queued.files.count(s.written));
            // Two runs that both ignored the keys would agree with each other; this shows that the
            // edits did reach the file.
            EXPECT_NE(queued.files.at(s.written), board_strings);
        }
        // Keys that come singly need at least a frame each. The save session has 12 keys, so at
        // least 12 frames when typed, against exactly 1 when queued.
        EXPECT_GE(typed.frames, static_cast<int>(s.keys.size()));
        EXPECT_EQ(queued.frames, s.queued_frames);
    }
}

}  // namespace
