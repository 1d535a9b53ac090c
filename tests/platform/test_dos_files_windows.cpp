// The DOS file system on Windows: the drive letters, names and attribute
// bits of the system itself, devices refused as data files, record files,
// error numbers and the safe rewrite by an atomic replace.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "tests/support/test_support.h"

namespace dos = platform::dos;
using test_support::read_file;
using test_support::write_file;

namespace {

std::string host_cwd() { return std::filesystem::current_path().string(); }

// Used where two paths may differ only in case, which on Windows still name the same place.
std::string upper(std::string text)
{
    // The cast to unsigned char matters: std::toupper has undefined behaviour for a negative
    // value, which a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Lists hidden files and directories too, with the case in which the names are stored. The sort is
// needed because directory_iterator promises no order, and the tests compare whole lists.
std::vector<std::string> names_in(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The pointer is only a view of the literal. Callers pass four characters to match the record size
// of 4 they open with.
const std::uint8_t* bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

// The tests give short names to the dos calls and full names from file() to the host calls. Both
// mean the same file only while the current directory is home, so a test that changes directory
// has to come back. Tests that compare names_in(home) also count on a directory holding nothing
// but their own files.
class DosFilesWindows : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Injected failures and open files are state shared by the whole process, so an earlier
        // test could otherwise leak into this one.
        dos::clear_failures();
        // Members are constructed before SetUp runs, so scratch already exists when the current
        // directory is read here.
        home = host_cwd();
    }
    void TearDown() override
    {
        EXPECT_EQ(host_cwd(), home);
        // This also runs after a failed ASSERT has cut a test short with files still open. It
        // comes before scratch is destroyed, since Windows can refuse to delete a file that is
        // still open.
        dos::abandon_all();
        dos::clear_failures();
    }
    std::string file(std::string_view name) const { return home + "\\" + std::string(name); }

    test_support::ScratchDir scratch;
    std::string home;
};

// --- Paths and the current directory ------------------------------------------

TEST_F(DosFilesWindows, TheCurrentDirectoryIsTheSystemsOwnWithItsDrive)
{
    const dos::PathText here = dos::current_directory();
    EXPECT_EQ(upper(std::string(here.view())), upper(home));
    EXPECT_EQ(here.view()[1], ':');
}

TEST_F(DosFilesWindows, EveryFormOfPathNamesTheSameDirectory)
{
    std::filesystem::create_directories(home + "\\BBS\\DATA");
    const std::string full = home + "\\BBS\\DATA";
    // The last form drops the two characters of the drive, so a home of C:\T gives \T\BBS\DATA,
    // which starts at the root of the current drive.
    const std::string forms[] = {full, "BBS\\DATA", "bbs/data", ".\\BBS\\..\\BBS\\DATA\\",
                                 home.substr(2) + "\\BBS\\DATA"};
    for (const std::string& form : forms) {
        ASSERT_EQ(dos::change_directory(form), dos::no_error) << form;
        EXPECT_EQ(upper(host_cwd()), upper(full)) << form;
        // The relative forms start from home, so each round must return there. The host call does
        // it, so the return does not depend on the function under test.
        std::filesystem::current_path(home);
    }
    write_file(file("PLAIN"), "x");
    // A plain file in place of a directory gives the same error as a missing one.
    EXPECT_EQ(dos::change_directory("PLAIN"), dos::error_path_not_found);
    EXPECT_EQ(dos::change_directory("MISSING\\DIR"), dos::error_path_not_found);
    // An empty path succeeds and changes nothing, as the next check shows.
    EXPECT_EQ(dos::change_directory(""), dos::no_error);
    EXPECT_EQ(host_cwd(), home);
}

// --- Names, attributes, dates ----------------------------------------------------

TEST_F(DosFilesWindows, NamesMatchWithoutCaseAndTheStoredNameStays)
{
    write_file(file("string.dat"), "old!");
    EXPECT_TRUE(dos::find_entry("STRING.DAT", dos::mask_ordinary_files).found);
    dos::RecordFile f;
    ASSERT_EQ(dos::create_rewrite(f, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(f, bytes("new!")), dos::no_error);
    ASSERT_EQ(dos::close_file(f), dos::no_error);
    // One entry in lower case proves two things: the rewrite through STRING.DAT made no second
    // file, and it did not rename the old one.
    EXPECT_EQ(names_in(home), std::vector<std::string>{"string.dat"});
    EXPECT_EQ(read_file(file("string.dat")), "new!");
}

TEST_F(DosFilesWindows, FindsEntriesByMaskWithTheFilesOwnAttributes)
{
    write_file(file("PLAIN"), "x");
    write_file(file("RO"), "x");
    write_file(file("HIDDEN"), "x");
    std::filesystem::create_directory(home + "\\DIR");
    // SetFileAttributesW replaces the whole set of bits, so the archive bit is given again with
    // each of the others below.
    SetFileAttributesW(std::filesystem::path(file("PLAIN")).c_str(), FILE_ATTRIBUTE_ARCHIVE);
    SetFileAttributesW(std::filesystem::path(file("RO")).c_str(),
                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    SetFileAttributesW(std::filesystem::path(file("HIDDEN")).c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    struct Case {
        const char* name;
        std::uint8_t mask;
        bool found;
        std::uint8_t attributes;
    };
    const Case cases[] = {
        {"PLAIN", 32, true, dos::attr_archive},
        {"ro", 32, true, dos::attr_archive | dos::attr_read_only},
        {"HIDDEN", 32, false, 0},
        {"HIDDEN", 63, true, dos::attr_archive | dos::attr_hidden},
        {"DIR", 32, false, 0},
        {"DIR", 63, true, dos::attr_directory},
        {"MISSING", 63, false, 0},
        {"C:\\", 63, false, 0},
    };
    for (const Case& c : cases) {
        const dos::FoundEntry e = dos::find_entry(c.name, c.mask);
        EXPECT_EQ(e.found, c.found) << c.name;
        if (c.found) {
            // The archive bit is taken out of both sides, so it cannot decide a case. For PLAIN
            // this leaves 0 against 0: no other bit may be set.
            EXPECT_EQ(e.attributes & ~dos::attr_archive, c.attributes & ~dos::attr_archive) << c.name;
        }
    }
    test_support::make_writable(file("RO"));
}

TEST_F(DosFilesWindows, PacksTheModificationDateInLocalTime)
{
    write_file(file("DATED"), "x");
    SYSTEMTIME local{};
    local.wYear = 2003;
    local.wMonth = 4;
    local.wDay = 5;
    // LocalFileTimeToFileTime uses the daylight saving rule in force now, not the one for the date
    // given, so the time may come back an hour off. Noon keeps such a shift from changing the day.
    local.wHour = 12;
    FILETIME local_time{}, written{};
    ASSERT_TRUE(SystemTimeToFileTime(&local, &local_time));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local_time, &written));
    const HANDLE h = CreateFileW(std::filesystem::path(file("DATED")).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
    const dos::FoundEntry dated = dos::find_entry("DATED", 32);
    // The day takes bits 0 to 4, the month bits 5 to 8 and the years since 1980 the bits above: 23
    // * 512 + 4 * 32 + 5 = 11909. The next day is 11910, which written_on must reject.
    EXPECT_EQ(dos::packed_date_of(dated), ((2003 - 1980) << 9) | (4 << 5) | 5);
    EXPECT_TRUE(dos::written_on(dated, ((2003 - 1980) << 9) | (4 << 5) | 5));
    EXPECT_FALSE(dos::written_on(dated, ((2003 - 1980) << 9) | (4 << 5) | 6));
}

// --- Opening and record files ------------------------------------------------------

TEST_F(DosFilesWindows, RefusesOpensWithTheDosErrorNumbers)
{
    write_file(file("RO.DAT"), "keep");
    test_support::make_read_only(file("RO.DAT"));
    write_file(file("PLAIN"), "x");
    std::filesystem::create_directory(home + "\\DIR");
    struct Case {
        const char* path;
        int error;
        // Differs from the open error only for MISSING.DAT: a rewrite may create a file, but not
        // its directory.
        bool rewrite_refused;
    };
    // The system's devices are no data files, whatever directory they seem to be in.
    const Case cases[] = {
        {"RO.DAT", dos::error_access_denied, true},
        {"MISSING.DAT", dos::error_file_not_found, false},
        {"NODIR\\STRING.DAT", dos::error_path_not_found, true},
        {"DIR", dos::error_access_denied, true},
        {"NUL", dos::error_access_denied, true},
        {"CON", dos::error_access_denied, true},
        {"DIR\\COM1", dos::error_access_denied, true},
    };
    for (const Case& c : cases) {
        dos::RecordFile f;
        EXPECT_EQ(dos::open_existing(f, c.path, 4), c.error) << c.path;
        EXPECT_EQ(f.fd, -1) << c.path;
        EXPECT_EQ(dos::create_rewrite(f, c.path, 4) != dos::no_error, c.rewrite_refused) << c.path;
        // The rewrite of MISSING.DAT succeeds and leaves f open, so it is dropped here without
        // being closed as finished.
        dos::abandon(f);
    }
    EXPECT_EQ(read_file(file("RO.DAT")), "keep");
    EXPECT_EQ(dos::erase_file("RO.DAT"), dos::error_access_denied);
    EXPECT_EQ(dos::erase_file("DIR"), dos::error_access_denied);
    test_support::make_writable(file("RO.DAT"));
    EXPECT_EQ(dos::erase_file("ro.dat"), dos::no_error);
    EXPECT_EQ(dos::erase_file("RO.DAT"), dos::error_file_not_found);
}

TEST_F(DosFilesWindows, ReadsWritesAndSeeksWholeRecords)
{
    // Ten bytes make two whole records of 4 and a rest of 2.
    write_file(file("RECS"), "AAAABBBBCC");
    dos::RecordFile f;
    ASSERT_EQ(dos::open_existing(f, "RECS", 4), dos::no_error);
    std::array<std::uint8_t, 4> record{};
    // Starts as true so that the false below must have come from at_end.
    bool end = true;
    EXPECT_EQ(dos::at_end(f, end), dos::no_error);
    EXPECT_FALSE(end);
    EXPECT_EQ(dos::seek_record(f, 1), dos::no_error);
    EXPECT_EQ(dos::read_record(f, record.data()), dos::no_error);
    EXPECT_EQ(std::string(record.begin(), record.end()), "BBBB");
    // The position is now byte 8 with two bytes left. A partial record counts as an error, not as
    // a short read.
    EXPECT_EQ(dos::read_record(f, record.data()), dos::error_read_past_end);
    EXPECT_EQ(dos::seek_record(f, 0), dos::no_error);
    EXPECT_EQ(dos::write_record(f, bytes("ZZZZ")), dos::no_error);
    EXPECT_EQ(dos::close_file(f), dos::no_error);
    // open_existing writes in place: record 0 changes, and the rest stays, including the odd two
    // bytes.
    EXPECT_EQ(read_file(file("RECS")), "ZZZZBBBBCC");
    EXPECT_EQ(dos::read_record(f, record.data()), dos::error_file_not_open);
}

TEST_F(DosFilesWindows, TooManyOpenFilesGives4)
{
    write_file(file("F"), "xxxx");
    // Twenty is more than the limit allows, so the loop must stop at a refusal; the last error is
    // what counts.
    std::vector<dos::RecordFile> files(20);
    int error = dos::no_error;
    for (dos::RecordFile& f : files)
        if ((error = dos::open_existing(f, "F", 4)) != dos::no_error) break;
    EXPECT_EQ(error, dos::error_too_many_open_files);
    // The vector is gone before TearDown runs, so the files are closed while their RecordFile
    // objects still exist.
    dos::abandon_all();
}

// --- The safe rewrite ------------------------------------------------------------------

TEST_F(DosFilesWindows, RewriteReplacesTheOldFileOnlyWhenClosedAndKeepsItsAttributes)
{
    write_file(file("STRING.DAT"), "old bytes");
    SetFileAttributesW(std::filesystem::path(file("STRING.DAT")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    dos::RecordFile f;
    ASSERT_EQ(dos::create_rewrite(f, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(f, bytes("NEW!")), dos::no_error);
    EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes");
    // Until the close, the old file and the new one stand side by side.
    EXPECT_EQ(names_in(home).size(), 2u);
    ASSERT_EQ(dos::close_file(f), dos::no_error);
    EXPECT_EQ(read_file(file("STRING.DAT")), "NEW!");
    EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"});
    EXPECT_TRUE(GetFileAttributesW(std::filesystem::path(file("STRING.DAT")).c_str()) &
                FILE_ATTRIBUTE_HIDDEN);

    // The same RecordFile serves again after its close, this time for a name with no old file to
    // replace.
    ASSERT_EQ(dos::create_rewrite(f, "KOVA.CFG", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(f, bytes("cfg!")), dos::no_error);
    ASSERT_EQ(dos::close_file(f), dos::no_error);
    EXPECT_EQ(read_file(file("KOVA.CFG")), "cfg!");
}

TEST_F(DosFilesWindows, RewriteRefusesReadOnlyFilesAndMissingDirectories)
{
    write_file(file("RO.DAT"), "keep");
    test_support::make_read_only(file("RO.DAT"));
    dos::RecordFile f;
    EXPECT_EQ(dos::create_rewrite(f, "RO.DAT", 4), dos::error_access_denied);
    EXPECT_EQ(dos::create_rewrite(f, "NODIR\\NEW.DAT", 4), dos::error_path_not_found);
    // Unlike change_directory, a rewrite does not accept an empty name.
    EXPECT_EQ(dos::create_rewrite(f, "", 4), dos::error_access_denied);
    EXPECT_EQ(names_in(home), std::vector<std::string>{"RO.DAT"});
    test_support::make_writable(file("RO.DAT"));
}

// A file open elsewhere without leave to replace it (a board that holds
// STRING.DAT open) stops the replace: the old file stays as it was.
TEST_F(DosFilesWindows, ReplaceBlockedByAnotherOpenKeepsTheOldBytesAndLeavesNothing)
{
    write_file(file("STRING.DAT"), "old bytes");
    // FILE_SHARE_DELETE is left out, so others may read and write the file but not replace it. The
    // rewrite therefore gets through its create and write and fails only at the close.
    const HANDLE other = CreateFileW(std::filesystem::path(file("STRING.DAT")).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    dos::RecordFile f;
    ASSERT_EQ(dos::create_rewrite(f, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(f, bytes("NEW!")), dos::no_error);
    EXPECT_NE(dos::close_file(f), dos::no_error);
    CloseHandle(other);
    EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes");
    EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"});
}

TEST_F(DosFilesWindows, FailedRewriteKeepsTheOldBytesAndLeavesNothing)
{
    const int steps[] = {1, 2, 3, 4};  // create, two writes, close
    for (int step : steps) {
        write_file(file("STRING.DAT"), "old bytes");
        dos::clear_failures();
        // The step is the number of the operation that fails. With 3, the create and the first
        // write succeed and the second write returns error_device_write.
        dos::fail_operation(step, dos::error_device_write);
        dos::RecordFile f;
        int error = dos::create_rewrite(f, "STRING.DAT", 4);
        if (error == dos::no_error) error = dos::write_record(f, bytes("NEW1"));
        if (error == dos::no_error) error = dos::write_record(f, bytes("NEW2"));
        // Called even after a failed create or write. Its result counts only when nothing failed
        // earlier, which is the case for step 4.
        const int closed = dos::close_file(f);
        EXPECT_EQ(error == dos::no_error ? closed : error, dos::error_device_write) << "step " << step;
        EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes") << "step " << step;
        EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"}) << "step " << step;
    }
}

TEST_F(DosFilesWindows, EndingAndCrashRemoveOnlyTheNewFilesOfUnfinishedRewrites)
{
    write_file(file("STRING.DAT"), "old");
    write_file(file("SCHEME.DAT"), "schemes!");
    dos::RecordFile rewrite, plain;
    ASSERT_EQ(dos::create_rewrite(rewrite, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::open_existing(plain, "SCHEME.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(rewrite, bytes("NEW!")), dos::no_error);
    // The two old files and the new file of the open rewrite.
    ASSERT_EQ(names_in(home).size(), 3u);
    dos::remove_unfinished_rewrites();
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"SCHEME.DAT", "STRING.DAT"}));
    std::array<std::uint8_t, 4> record{};
    // The plain file is still open and readable, so the clean-up touched only the rewrite.
    EXPECT_EQ(dos::read_record(plain, record.data()), dos::no_error);
    dos::abandon_all();
    // SCHEME.DAT holds two records and only one has been read, so this error comes from the closed
    // file and not from its end.
    EXPECT_EQ(dos::read_record(plain, record.data()), dos::error_file_not_open);
    EXPECT_EQ(read_file(file("STRING.DAT")), "old");
}

}  // namespace
