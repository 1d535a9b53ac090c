// The rescue file of whole runs of kova in-process: whatever ends a run with
// edits unsaved (but the sysop's own way out) keeps them in one new file,
// where it can be written, and says so in a line that shows every byte.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "flow/rescue.h"
#include "kova/kova_program.h"
#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/kova/kova_run_fixture.h"
#include "tests/support/board.h"
#include "tests/support/test_support.h"

using namespace screen;
using test_support::file_exists;
using test_support::read_file;

namespace {

using kova_test::edit_item_1;
using kova_test::edited_board_strings;
using kova_test::with;
using KovaRescue = kova_test::KovaRun;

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
TEST_F(KovaRescue, EveryEndingWithUnsavedEditsLeavesOneNewRescueFile)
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

TEST_F(KovaRescue, NoRescueFileWhenTheSysopLeavesWithoutSaving)
{
    const ProgramEnd end =
        run({key_enter, key_enter, 'Z', key_enter, key_esc, key_down, key_down, key_enter, 'N'});
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(end.stdout_length, 0);
    EXPECT_FALSE(file_exists("DATA/STRING.RESCUE"));
    EXPECT_FALSE(file_exists("STRING.RESCUE"));
}

// A data directory that cannot take the rescue file sends it to kova's own.
TEST_F(KovaRescue, TheRescueFileGoesToKovasDirectoryWhenTheDataDirectoryFails)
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
TEST_F(KovaRescue, PastASoftFileSizeLimitTheSaveFailsAndTheRescueFileIsWritten)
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
TEST_F(KovaRescue, TheRescueLineShowsEveryByteOfThePathAsAGlyph)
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

}  // namespace
