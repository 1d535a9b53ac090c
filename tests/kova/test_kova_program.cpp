// Whole runs of kova in-process: start-up in its order, the main loop, the
// endings, the rescue file, and every file operation failing in turn.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "flow/config_file.h"
#include "flow/endings.h"
#include "flow/pages_file.h"
#include "flow/rescue.h"
#include "flow/strings_file.h"
#include "kova/kova_program.h"
#include "platform/dos_files.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/support/board.h"
#include "tests/support/pages_file_bytes.h"
#include "tests/support/test_support.h"

using namespace screen;
using test_support::file_exists;
using test_support::read_file;
using test_support::row_text;

namespace {

// A name that a rescue file must not take: a link to STRING.DAT where the
// system lets tests make links, else (Windows) a file of its own.
bool take_name_with_link(const char* target, const char* path)
{
#ifdef _WIN32
    static_cast<void>(target);
    test_support::write_file(path, "taken");
    return true;
#else
    return symlink(target, path) == 0;
#endif
}

bool name_still_taken(const char* path)
{
#ifdef _WIN32
    return test_support::read_file(path) == "taken";
#else
    return std::filesystem::is_symlink(path);
#endif
}

class KovaRun : public ::testing::Test {
  protected:
    void SetUp() override { test_support::prepare_scripted_run(); }
    void TearDown() override { platform::dos::clear_failures(); }

    ProgramEnd run(std::initializer_list<KeyCode> keys = {})
    {
        test_support::press_keys(keys);
        return kova::run_kova();
    }

    test_support::ScratchDir dir;
};

// The keys of one whole session: edit item 1, keep it, save, leave.
// clang-format off
const std::initializer_list<KeyCode> edit_save_exit = {
    key_enter, key_enter, 'Z', key_enter, key_esc, key_down, key_enter, key_down, key_enter};

flow::StringRecord edited_board_strings()
{
    flow::StringRecord r = test_support::board_strings();
    r.anonymous_note.chars[r.anonymous_note.length++] = 'Z';
    return r;
}
// clang-format on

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

// --- Rescue files ------------------------------------------------------------------

const std::vector<KeyCode> edit_item_1 = {key_enter, key_enter, 'Z', key_enter};

std::vector<KeyCode> with(std::vector<KeyCode> keys, std::initializer_list<KeyCode> more)
{
    keys.insert(keys.end(), more);
    return keys;
}

// The operations that a run of these keys does on the board, with KOVA.DAT
// made already; the last three are the rescue file's create, write and
// close when it ends with edits pending.
int operations_of(const std::vector<KeyCode>& keys)
{
    platform::scripted::reset();
    kova::run_kova();  // makes KOVA.DAT
    platform::scripted::reset();
    platform::dos::clear_failures();
    for (KeyCode k : keys) test_support::press(k);
    kova::run_kova();
    const int n = platform::dos::operations_done();
    std::filesystem::remove_all("DATA");
    test_support::make_board();
    platform::scripted::reset();
    return n;
}

bool on_a_line_of_its_own(const std::string& out, const std::string& line)
{
    const std::size_t at = out.find(line);
    return at != std::string::npos && (at == 0 || out[at - 1] == '\n') &&
           line.substr(line.size() - 2) == "\r\n";
}

// Whatever ends a run with edits unsaved (but the sysop's own way out), one
// new rescue file holds them: never an earlier one, never through a link
// named like one, and STRING.DAT stays whole.
TEST_F(KovaRun, EveryEndingWithUnsavedEditsLeavesOneNewRescueFile)
{
    // Where the failures go: the read of Alt-N comes before the rescue
    // file's three operations; a save that works is the last three of its run,
    // and the save at the exit question is followed by the close of SCHEME.DAT.
    const std::vector<KeyCode> save = with(edit_item_1, {key_esc, key_down, key_enter});
    const std::vector<KeyCode> leave = with(edit_item_1, {key_esc, key_down, key_down, key_enter, 'Y'});
    const int scheme_read_at = operations_of(with(edit_item_1, {key_alt_n})) - 3;
    const int save_create_at = operations_of(save) - 2;
    const int leave_create_at = operations_of(leave) - 3;
    struct Case {
        const char* label;
        std::vector<KeyCode> keys;
        platform::StopReason reason;
        int failing_operation;
        int injected;
        int exit_code;
    };
    using platform::StopReason;
    namespace dos = platform::dos;
    // clang-format off
    const Case cases[] = {
        {"hang-up", edit_item_1, StopReason::hang_up, 0, 0, 129},
        {"stop signal", edit_item_1, StopReason::terminate, 0, 0, 143},
        {"STRING.DAT cannot be made anew on SAVE", save, StopReason::hang_up, save_create_at, dos::error_access_denied, 3},
        {"STRING.DAT cannot be made anew at the exit question", leave, StopReason::hang_up, leave_create_at,
         dos::error_write_protected, 3},
        {"disk full writing STRING.DAT", save, StopReason::hang_up, save_create_at + 1, dos::error_disk_write, 101},
        {"disk full closing STRING.DAT", save, StopReason::hang_up, save_create_at + 2, dos::error_disk_write, 101},
        {"SCHEME.DAT cut short, then Alt-N", with(edit_item_1, {key_alt_n}), StopReason::hang_up, scheme_read_at,
         dos::error_read_past_end, 100},
        {"a read cut short by a signal that ends the run", with(edit_item_1, {key_alt_n}), StopReason::hang_up,
         scheme_read_at, dos::error_interrupted, 129},
    };
    // clang-format on
    const std::string old_strings = read_file("DATA/STRING.DAT");
    for (const Case& c : cases) {
        test_support::make_board();
        test_support::write_file("DATA/STRING.RESCUE", "earlier");
        std::filesystem::remove("DATA/string.rescue.1");
        ASSERT_TRUE(take_name_with_link("STRING.DAT", "DATA/string.rescue.1"));
        platform::scripted::reset();
        platform::scripted::set_end_reason(c.reason);
        platform::dos::clear_failures();
        if (c.failing_operation > 0) platform::dos::fail_operation(c.failing_operation, c.injected);
        for (KeyCode k : c.keys) test_support::press(k);
        const ProgramEnd end = kova::run_kova();
        platform::dos::clear_failures();

        EXPECT_EQ(end.exit_code, c.exit_code) << c.label;
        EXPECT_EQ(read_file("DATA/STRING.RESCUE.2"), test_support::encoded_strings(edited_board_strings()))
            << c.label;
        EXPECT_EQ(read_file("DATA/STRING.RESCUE"), "earlier") << c.label;
        EXPECT_TRUE(name_still_taken("DATA/string.rescue.1")) << c.label;
        EXPECT_TRUE(read_file("DATA/STRING.DAT") == old_strings) << c.label;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("DATA"), {}), 5) << c.label;
        const std::string out(end.stdout_line.data(), end.stdout_length);
        EXPECT_TRUE(
            on_a_line_of_its_own(out, "Unsaved edits kept in " + dir.file("DATA/STRING.RESCUE.2") + ".\r\n"))
            << c.label << ": " << out;
        if (c.exit_code == 100 || c.exit_code == 101) {
            EXPECT_EQ(out.rfind("Runtime error " + std::to_string(c.exit_code), 0), 0u)
                << c.label << ": " << out;
        }
        std::filesystem::remove("DATA/STRING.RESCUE.2");
    }
}

TEST_F(KovaRun, NoRescueFileWhenTheSysopLeavesWithoutSaving)
{
    const ProgramEnd end =
        run({key_enter, key_enter, 'Z', key_enter, key_esc, key_down, key_down, key_enter, 'N'});
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(end.stdout_length, 0);
    EXPECT_FALSE(file_exists("DATA/STRING.RESCUE"));
    EXPECT_FALSE(file_exists("STRING.RESCUE"));
}

// A data directory that cannot take the rescue file sends it to kova's own.
TEST_F(KovaRun, TheRescueFileGoesToKovasDirectoryWhenTheDataDirectoryFails)
{
    const int rescue_create_at = operations_of(edit_item_1) - 2;
    platform::dos::clear_failures();
    platform::dos::fail_operation(rescue_create_at, platform::dos::error_write_protected);
    const ProgramEnd end = run({key_enter, key_enter, 'Z', key_enter});
    EXPECT_EQ(end.exit_code, 129);
    EXPECT_FALSE(file_exists("DATA/STRING.RESCUE"));
    EXPECT_EQ(read_file("STRING.RESCUE"), test_support::encoded_strings(edited_board_strings()));
    const std::string out(end.stdout_line.data(), end.stdout_length);
    EXPECT_EQ(out, "Unsaved edits kept in " + dir.file("STRING.RESCUE") + ".\r\n");
}

#ifndef _WIN32
// Under a soft file-size limit no file can take the record: the save stops
// with 101 and leaves nothing behind, and the rescue file is written past
// the soft limit, which holds again after it. (Past a hard limit the rescue
// fails too and says so: the runs of the binary under such a limit.)
TEST_F(KovaRun, PastASoftFileSizeLimitTheSaveFailsAndTheRescueFileIsWritten)
{
    run();  // KOVA.DAT made while there is room
    const std::string old_strings = read_file("DATA/STRING.DAT");
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    platform::scripted::reset();
    const ProgramEnd end = run({key_enter, key_enter, 'Z', key_enter, key_esc, key_down, key_enter});
    rlimit after{};
    getrlimit(RLIMIT_FSIZE, &after);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(end.exit_code, 101);
    const std::string out(end.stdout_line.data(), end.stdout_length);
    EXPECT_EQ(out, "Runtime error 101 at writing STRING.DAT.\r\nUnsaved edits kept in " + dir.path() +
                       "/DATA/STRING.RESCUE.\r\n");
    EXPECT_EQ(after.rlim_cur, 100u) << "the soft limit is put back";
    EXPECT_TRUE(read_file("DATA/STRING.DAT") == old_strings);
    EXPECT_EQ(read_file("DATA/STRING.RESCUE"), test_support::encoded_strings(edited_board_strings()));
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator("."))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"DATA", "KOVA.CFG", "KOVA.DAT", "SCHEME.DAT", "STRING.DAT",
                                            "STRING.RESCUE"}));
}
#endif  // a file-size limit is POSIX's

#ifndef _WIN32  // names on Windows hold no control codes
// Escape and other control bytes in the path show as glyphs: the line
// cannot clear the screen or move the cursor.
TEST_F(KovaRun, TheRescueLineShowsEveryByteOfThePathAsAGlyph)
{
    const std::string odd =
        std::string("D\x1b[2J\x07\x80") + "\xc3\xa9\xe2\x80\xae";  // ESC, BEL, a stray byte, é, U+202E
    std::filesystem::rename("DATA", odd);
    std::string cfg(41, '\0');
    cfg[0] = static_cast<char>(odd.size());
    cfg.replace(1, odd.size(), odd);
    test_support::write_file("KOVA.CFG", cfg);
    const ProgramEnd end = run({key_enter, key_enter, 'Z', key_enter});
    ASSERT_TRUE(file_exists(odd + "/STRING.RESCUE"));
    const std::string out(end.stdout_line.data(), end.stdout_length);
    EXPECT_EQ(out, "Unsaved edits kept in " + dir.path() +
                       "/D\u2190[2J\u2022\u00c7\u00e9\u0393\u00c7\u00ab/STRING.RESCUE.\r\n");
}
#endif

// --- What stands where a data file should be --------------------------------------

#ifndef _WIN32  // Windows has no FIFO, device node or socket to put there
// A FIFO, device node or socket in place of a data file, or a link to one,
// is refused at once as an unreadable file: that file's fatal error, no wait.
TEST_F(KovaRun, ADataFileThatIsNoRegularFileEndsWithItsFatalError)
{
    using test_support::SpecialFile;
    struct Case {
        const char* path;
        int fatal;
    };
    const Case cases[] = {{"KOVA.CFG", 5}, {"KOVA.DAT", 1}, {"DATA/STRING.DAT", 2}, {"DATA/SCHEME.DAT", 4}};
    for (const Case& c : cases) {
        for (const SpecialFile kind : {SpecialFile::fifo, SpecialFile::device, SpecialFile::socket}) {
            for (const bool through_link : {false, true}) {
                const std::string label = std::string(c.path) + " as a " + test_support::special_name(kind) +
                                          (through_link ? " through a link" : "");
                run();  // KOVA.DAT made
                std::filesystem::remove(c.path);
                std::filesystem::remove("SPECIAL");
                const bool made = through_link ? test_support::make_special(dir.file("SPECIAL"), kind) &&
                                                     symlink(dir.file("SPECIAL").c_str(), c.path) == 0
                                               : test_support::make_special(c.path, kind);
                ASSERT_TRUE(made) << label;
                platform::scripted::reset();
                const ProgramEnd end = run({key_enter});
                EXPECT_EQ(end.exit_code, c.fatal) << label;
                EXPECT_NE(test_support::screen_picture().find("Fatal Error!"), std::string::npos) << label;
                std::filesystem::remove(c.path);
                std::filesystem::remove("SPECIAL");
                test_support::make_board();
                platform::scripted::reset();
            }
        }
    }
}
#endif

// --- Host paths ----------------------------------------------------------------------

// On Windows a backslash is a separator and the current directory cannot
// be longer than 260 characters: this is a POSIX host's own.
#ifndef _WIN32
// A start directory is gone back to as the host names it: a backslash in
// its name is no separator, and its length may go to the system's limit.
TEST_F(KovaRun, RunsInAStartDirectoryOfAnyHostName)
{
    // A directory of exactly length bytes, in names of at most 221.
    const auto deep_directory = [&](std::size_t length) {
        std::string deep = dir.path();
        while (length - deep.size() > 222) deep += "/" + std::string(220, 'd');
        return deep + "/" + std::string(length - deep.size() - 1, 'd');
    };
    // The last one so long that DATA/STRING.RESCUE just fits the system's
    // limit (4096 bytes with the NUL) and a hidden name beside STRING.DAT
    // longer than its own would not.
    const std::string cases[] = {dir.file("we\\ird\\"), dir.file("back\\"), deep_directory(2000),
                                 deep_directory(4070)};
    for (const std::string& start : cases) {
        std::filesystem::create_directories(start);
        std::filesystem::current_path(start);
        test_support::make_board();
        platform::scripted::reset();
        // Edit, save, edit again and hang up.
        for (KeyCode k :
             with(edit_item_1, {key_esc, key_down, key_enter, key_up, key_enter, key_enter, 'Z', key_enter}))
            test_support::press(k);
        const ProgramEnd end = kova::run_kova();
        EXPECT_EQ(end.exit_code, 129) << start;
        EXPECT_EQ(std::filesystem::current_path().string(), start);
        EXPECT_TRUE(file_exists("DATA/STRING.RESCUE")) << start;
        EXPECT_EQ(std::filesystem::file_size("KOVA.DAT"), 8055u) << start;
        EXPECT_TRUE(read_file("DATA/STRING.DAT") == test_support::encoded_strings(edited_board_strings()))
            << start;
        const std::string out(end.stdout_line.data(), end.stdout_length);
        EXPECT_EQ(out, "Unsaved edits kept in " + start + "/DATA/STRING.RESCUE.\r\n") << start;
        std::filesystem::current_path(dir.path());
    }
    // Nothing went to the directories that the names would be as DOS paths.
    EXPECT_FALSE(file_exists(dir.file("we/KOVA.DAT")));
    EXPECT_FALSE(file_exists(dir.file("KOVA.DAT")));
}
#endif

// Every file that kova writes is, after any run, either the old file or a
// whole new one, and nothing else is left in the two directories.
void expect_files_whole(const std::string& old_strings, const std::string& new_strings,
                        const std::string& old_config, int n)
{
    const std::string strings = read_file("DATA/STRING.DAT");
    EXPECT_TRUE(strings == old_strings || strings == new_strings) << "operation " << n;
    // A search that fails reads as a missing KOVA.CFG, which is made anew.
    std::string default_config(41, '\0');
    default_config[0] = 16;
    default_config.replace(1, 16, "C:\\BRASMOOR\\DATA");
    const std::string config = read_file("KOVA.CFG");
    EXPECT_TRUE(config == old_config || config == default_config) << "operation " << n;
    if (file_exists("KOVA.DAT")) {
        EXPECT_EQ(read_file("KOVA.DAT"), test_support::encoded_pages()) << "operation " << n;
    }
    const std::set<std::string> allowed = {"KOVA.CFG",   "KOVA.DAT",   "DATA",
                                           "STRING.DAT", "SCHEME.DAT", flow::rescue_file_name};
    for (const auto& entry : std::filesystem::recursive_directory_iterator("."))
        EXPECT_TRUE(allowed.count(entry.path().filename().string()))
            << entry.path() << " after operation " << n;
}

TEST_F(KovaRun, EveryFileOperationFailingInTurnEndsCleanly)
{
    const std::string old_strings = read_file("DATA/STRING.DAT");
    const std::string new_strings = test_support::encoded_strings(edited_board_strings());
    const std::string old_config = read_file("KOVA.CFG");
    const std::string schemes = read_file("DATA/SCHEME.DAT");

    ASSERT_EQ(run(edit_save_exit).exit_code, 0);
    ASSERT_EQ(read_file("DATA/STRING.DAT"), new_strings);
    const int operations = platform::dos::operations_done();
    ASSERT_GT(operations, 10);

    for (int error : {platform::dos::error_access_denied, platform::dos::error_disk_write}) {
        // Every ending must be seen, or the injected failures did not land.
        int io_error_stops = 0;
        int fatal_errors = 0;
        for (int n = 1; n <= operations; ++n) {
            std::filesystem::remove("KOVA.DAT");
            test_support::write_file("DATA/STRING.DAT", old_strings);
            test_support::write_file("KOVA.CFG", old_config);
            platform::scripted::reset();
            platform::dos::clear_failures();
            platform::dos::fail_operation(n, error);
            const ProgramEnd end = run(edit_save_exit);
            platform::dos::clear_failures();
            // A failed change back leaves the run in another directory.
            std::filesystem::current_path(dir.path());

            const std::string line(end.stdout_line.data(), end.stdout_length);
            if (line.rfind("Runtime error ", 0) == 0 && !end.terminal_lost) {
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
            // An ending with the edit unsaved leaves it in exactly one rescue
            // file; one whose keys went astray before the edit leaves none.
            const std::string rescue = std::string("DATA/") + flow::rescue_file_name;
            const bool edit_unsaved =
                test_support::encoded_strings(flow::strings) != read_file("DATA/STRING.DAT");
            if (flow::changes_pending && edit_unsaved && end.exit_code != 0) {
                EXPECT_TRUE(read_file(rescue) == test_support::encoded_strings(flow::strings))
                    << "operation " << n;
                EXPECT_NE(line.find("Unsaved edits kept in " + dir.file(rescue) + ".\r\n"), std::string::npos)
                    << "operation " << n << ": " << line;
            } else {
                EXPECT_FALSE(file_exists(rescue)) << "operation " << n;
            }
            std::filesystem::remove(rescue);
        }
        EXPECT_GT(io_error_stops, 0) << "error " << error;
        EXPECT_GT(fatal_errors, 0) << "error " << error;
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
