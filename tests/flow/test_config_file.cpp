// KOVA.CFG: the default file, reading it, its failures, the test of the
// data directory and the rewrite after the dialog.
#include <gtest/gtest.h>

#include "flow/config_file.h"
#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "platform/dos_paths.h"
#include "platform/scripted_backend.h"
#include "tests/flow/data_file_fixture.h"

using namespace data_file_tests;
using test_support::read_file;
using test_support::write_file;
namespace dos = platform::dos;

namespace {

// The length byte 0x10 is 16, the length of the path; 24 zero bytes fill the record up to 41. The
// literal is split after \x10 because the C of the path is a hex digit and would be read as part
// of the escape. The zeros are added as a string of their own, since a string built from a literal
// ends at the first zero byte.
const std::string default_config_bytes = std::string(
                                             "\x10"
                                             "C:\\BRASMOOR\\DATA") +
                                         std::string(24, '\0');

// Builds a 41-byte record: length byte, path, then the byte "behind" in the unused places.
// "C:\BBS" gives a length of 6, its six characters and 34 bytes of fill. The path must not exceed
// 40 characters, or the record would grow.
std::string config_bytes(std::string_view path, char behind = '\0')
{
    std::string bytes(41, behind);
    bytes[0] = static_cast<char>(path.size());
    bytes.replace(1, path.size(), path);
    return bytes;
}

class ConfigFile : public DataFileTest {};

TEST_F(ConfigFile, MissingFileIsCreatedWithTheDefaultAndReadBack)
{
    flow::ensure_config();

    EXPECT_EQ(read_file("KOVA.CFG"), default_config_bytes);
    EXPECT_EQ(flow::config.data_directory.view(), "C:\\BRASMOOR\\DATA");
    EXPECT_EQ(flow::config.data_directory, flow::default_data_directory);

    const std::string message = "KOVA.CFG not found. Creating...";
    EXPECT_EQ(test_support::row_text(24, 1, 34), message + " OK");
    EXPECT_EQ(test_support::attr_at(1, 24), 0x0F);
    EXPECT_EQ(test_support::attr_at(static_cast<int>(message.size()), 24), 0x0F);
    // The message has 31 characters, so the blank stands in column 32 and "OK" in 33 and 34, in a
    // colour of its own.
    EXPECT_EQ(test_support::attr_at(static_cast<int>(message.size()) + 2, 24), 0x0E);
    EXPECT_EQ(test_support::attr_at(80, 24), 0x0F) << "the row is cleared in white on black";
    // The scripted clock has moved on by one second after the message; with an existing file it
    // stays at 0.
    EXPECT_EQ(platform::scripted::clock_ms(), 1000u);
}

TEST_F(ConfigFile, ExistingFileIsReadAsStoredAndNotWritten)
{
    // The fill is 'x' and not zero, so the test would notice if the unused bytes got into the path
    // or if the file were written again with cleared ones.
    const std::string stored = config_bytes("D:\\BOARD\\DATA", 'x');
    write_file("KOVA.CFG", stored);

    flow::ensure_config();

    EXPECT_EQ(flow::config.data_directory.view(), "D:\\BOARD\\DATA");
    EXPECT_EQ(read_file("KOVA.CFG"), stored);
    EXPECT_EQ(test_support::row_text(24), std::string(80, ' '));
    EXPECT_EQ(platform::scripted::clock_ms(), 0u);
}

TEST_F(ConfigFile, LengthAboveCapacityIsLimited)
{
    // 0xC8 is a length of 200, while the field holds 40 characters. The length must be cut to 40,
    // or reading the path would run past its end.
    write_file("KOVA.CFG", config_bytes("C:\\BBS").replace(0, 1, 1, '\xC8'));
    flow::ensure_config();
    EXPECT_EQ(flow::config.data_directory.length, 40);
}

struct ConfigFailure {
    const char* name;
    // Whether KOVA.CFG is there before the call; this decides which operations follow and so what
    // the numbers in fail_at mean.
    bool exists;
    std::string bytes;
    bool read_only;
    // With an existing file the count is shorter than with a missing one: 1 search, 2 open, 3
    // read, 4 close. The short file needs no fault, as its 40 bytes are one fewer than the record.
    int fail_at;  // operation of ensure_config to fail, 0 for none
    int fail_error;
    int exit_code;
    const char* stdout_line;  // "" for a fatal error
};

TEST_F(ConfigFile, FailuresEndTheProgram)
{
    // ensure_config on a missing file: 1 search, 2 create, 3 write, 4 close, 5 open, 6 read, 7
    // close.
    const ConfigFailure cases[] = {
        {"read-only file", true, default_config_bytes, true, 0, 0, 5, ""},
        {"create fails", false, "", false, 2, dos::error_write_protected, 6, ""},
        {"open fails", true, default_config_bytes, false, 2, dos::error_too_many_open_files, 5, ""},
        {"short file", true, std::string(40, '\x03'), false, 0, 0, 100,
         "Runtime error 100 at reading KOVA.CFG.\r\n"},
        {"new file's write", false, "", false, 3, dos::error_disk_write, 101,
         "Runtime error 101 at writing KOVA.CFG.\r\n"},
        {"new file's close", false, "", false, 4, dos::error_device_write, 160,
         "Runtime error 160 at closing KOVA.CFG.\r\n"},
        {"read fails", true, default_config_bytes, false, 3, dos::error_device_read, 161,
         "Runtime error 161 at reading KOVA.CFG.\r\n"},
        {"close after read", true, default_config_bytes, false, 4, dos::error_device_write, 160,
         "Runtime error 160 at closing KOVA.CFG.\r\n"},
    };
    for (const ConfigFailure& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("KOVA.CFG");
        if (c.exists) write_file("KOVA.CFG", c.bytes);
        if (c.read_only) test_support::make_read_only("KOVA.CFG");
        // Also sets the count of operations back to 0. It has to come after the files are prepared
        // and right before the fault is set, so that fail_at counts from the first operation of
        // ensure_config.
        dos::clear_failures();
        if (c.fail_at > 0) dos::fail_operation(c.fail_at, c.fail_error);

        const screen::ProgramEnd end = ending_of([] { flow::ensure_config(); });

        EXPECT_EQ(end.exit_code, c.exit_code);
        EXPECT_EQ(stdout_line(end), c.stdout_line);
        if (!c.exists) {
            // A file that could not be created, written or closed must not remain, or the next
            // start would find it and read it as a valid one.
            EXPECT_FALSE(test_support::file_exists("KOVA.CFG")) << "no half-made file";
        }
        // The || binds before the ?:, so one name is expected if the file was there before or no
        // fault was set. The cases without a file all set a fault and therefore expect an empty
        // directory.
        EXPECT_EQ(names_in(dir.path()).size(), c.exists || !c.fail_at ? 1u : 0u) << "no temporary file";
        if (c.read_only) test_support::make_writable("KOVA.CFG");
    }
}

// --- The data directory -----------------------------------------------------

TEST_F(ConfigFile, DirectoryExistsOnlyForADirectoryThatCanBeMadeCurrent)
{
    std::filesystem::create_directories("BOARD/DATA");
    write_file("BOARD/NOTES.TXT", "x");
    const std::string absolute = dos_form(dir.path()) + "\\BOARD\\DATA";
    struct Case {
        std::string path;
        bool exists;
    };
    // Trailing backslashes, forward slashes and lower case are accepted; a plain file, a missing
    // name and a drive that is not there are not.
    const Case cases[] = {
        {absolute, true},
        {absolute + "\\", true},
        {absolute + "\\\\\\", true},
        {"BOARD\\DATA", true},
        {"board/data", true},
        {"BOARD", true},
        {"BOARD\\NOTES.TXT", false},
        {"BOARD\\MISSING", false},
        {"D:\\BOARD\\DATA", false},
        {"", false},
        {"\\\\", false},
    };
    const std::string before(dos::current_directory().view());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto path = screen::counted<40>(c.path);
        // The absolute cases depend on where the scratch directory lies. With a long host path the
        // text might not fit, and the case would test some other path.
        ASSERT_EQ(path.length, c.path.size()) << "the case must fit 40 characters";
        EXPECT_EQ(flow::directory_exists(path), c.exists);
        // Testing a directory must not change the current one, neither as the DOS layer names it
        // nor on the host; later cases with relative paths depend on that.
        EXPECT_EQ(std::string(dos::current_directory().view()), before);
        EXPECT_EQ(std::filesystem::current_path().string(), dir.path());
    }
}

TEST_F(ConfigFile, AFailedTestOfTheDirectoryIsADirectoryNotThere)
{
    std::filesystem::create_directory("DATA");
    // 1 the test of a change to DATA, which changes nothing; 2 its search.
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        // Starts the count at 0 again, so that the fault hits the first or second operation of the
        // call below.
        dos::clear_failures();
        dos::fail_operation(failing, dos::error_path_not_found);
        // An ending would be thrown out of the test.
        EXPECT_FALSE(flow::directory_exists(screen::counted<40>("DATA")));
        EXPECT_EQ(std::filesystem::current_path().string(), dir.path());
    }
    dos::clear_failures();
    EXPECT_TRUE(flow::directory_exists(screen::counted<40>("DATA")));
    // Confirms the numbering used above: the call makes exactly two operations. If it came to make
    // more, the loop would have to cover them too.
    EXPECT_EQ(dos::operations_done(), 2);
}

TEST_F(ConfigFile, StripTrailingBackslashes)
{
    // Only the run of backslashes at the end goes, however long it is; those inside the path stay.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\BBS\\DATA\\", "C:\\BBS\\DATA"},
        {"C:\\BBS\\\\\\", "C:\\BBS"},
        {"\\\\", ""},
        {"", ""},
        {"C:\\BBS", "C:\\BBS"},
        {"A\\B\\C", "A\\B\\C"},
    };
    for (const auto& [before, after] : cases) {
        auto text = screen::counted<40>(before);
        flow::strip_trailing_backslashes(text);
        EXPECT_EQ(text.view(), after) << before;
    }
}

// --- The rewrite after the dialog ------------------------------------------

TEST_F(ConfigFile, RewriteStoresTheAcceptedDirectory)
{
    write_file("KOVA.CFG", default_config_bytes);
    set_data_directory("C:\\BBS\\DATA");
    flow::rewrite_config();
    // The new path has 11 characters and the old one 16. The expected record has zeros in the 29
    // places behind the new path, so nothing of the old one may be left.
    EXPECT_EQ(read_file("KOVA.CFG"), config_bytes("C:\\BBS\\DATA"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"KOVA.CFG"}));
}

TEST_F(ConfigFile, RewriteFailuresAreIoErrorStopsAndKeepTheOldFile)
{
    struct Case {
        const char* name;
        bool read_only;
        int fail_at;  // 1 create, 2 write, 3 close
        int fail_error;
        const char* stdout_line;
    };
    const Case cases[] = {
        {"read-only file", true, 0, 0, "Runtime error 005 at creating KOVA.CFG.\r\n"},
        {"create", false, 1, dos::error_write_protected, "Runtime error 150 at creating KOVA.CFG.\r\n"},
        {"write", false, 2, dos::error_disk_write, "Runtime error 101 at writing KOVA.CFG.\r\n"},
        {"close", false, 3, dos::error_device_write, "Runtime error 160 at closing KOVA.CFG.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes off the read-only mark that the first case leaves on the file, so that write_file
        // can put the default back.
        test_support::make_writable("KOVA.CFG");
        write_file("KOVA.CFG", default_config_bytes);
        if (c.read_only) test_support::make_read_only("KOVA.CFG");
        set_data_directory("C:\\BBS\\DATA");
        // Placed after the set-up, so that operation 1 is the create of rewrite_config.
        dos::clear_failures();
        if (c.fail_at > 0) dos::fail_operation(c.fail_at, c.fail_error);

        const screen::ProgramEnd end = ending_of([] { flow::rewrite_config(); });

        EXPECT_EQ(stdout_line(end), c.stdout_line);
        // "Runtime error " is 14 characters long, so the three digits begin at index 14. They are
        // read as decimal in spite of leading zeros: "005" gives exit code 5.
        EXPECT_EQ(end.exit_code, std::stoi(std::string(c.stdout_line).substr(14, 3)));
        // Whichever step fails, the old bytes must still be there, so the new ones may take over
        // the name only after a close that succeeded.
        EXPECT_EQ(read_file("KOVA.CFG"), default_config_bytes);
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"KOVA.CFG"}));
    }
}

}  // namespace
