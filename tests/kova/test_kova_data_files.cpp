// The data files under whole runs of kova in-process: what stands where a
// data file should be, start directories of any host name, and every file
// operation failing in turn, each leaving every file whole.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "flow/endings.h"
#include "flow/rescue.h"
#include "flow/strings_file.h"
#include "kova/kova_program.h"
#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/kova/kova_run_fixture.h"
#include "tests/support/board.h"
#include "tests/support/pages_file_bytes.h"
#include "tests/support/test_support.h"

using namespace screen;
using test_support::file_exists;
using test_support::read_file;

namespace {

using kova_test::edit_item_1;
using kova_test::edited_board_strings;
using kova_test::with;
using KovaDataFiles = kova_test::KovaRun;

// The keys of one whole session: edit item 1, keep it, save, leave.
// clang-format off
const std::initializer_list<KeyCode> edit_save_exit = {
    key_enter, key_enter, 'Z', key_enter, key_esc, key_down, key_enter, key_down, key_enter};
// clang-format on

// --- What stands where a data file should be --------------------------------------

#ifndef _WIN32  // Windows has no FIFO, device node or socket to put there
// A FIFO, device node or socket in place of a data file, or a link to one,
// is refused at once as an unreadable file: that file's fatal error, no wait.
TEST_F(KovaDataFiles, ADataFileThatIsNoRegularFileEndsWithItsFatalError)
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
TEST_F(KovaDataFiles, RunsInAStartDirectoryOfAnyHostName)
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

TEST_F(KovaDataFiles, EveryFileOperationFailingInTurnEndsCleanly)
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

}  // namespace
