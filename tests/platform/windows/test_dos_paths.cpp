// DOS paths on Windows: the system's own drive letters, current directory,
// names without case and attribute bits, dates, and devices refused as
// data files.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_dates.h"
#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/record_files.h"
#include "tests/platform/dos_files_fixture.h"
#include "tests/support/test_support.h"

using namespace dos_file_tests;
using test_support::read_file;
using test_support::write_file;

namespace {

// Checks the DOS path layer against the real Windows file system: changing directory, finding
// entries by name and attribute mask, packing dates, and refusing to open what is no plain data
// file. The tests set up files in the fixture's home directory, partly through direct Windows
// calls, and then reach them through relative DOS names. They therefore depend on home being the
// current directory, and a test that moves away has to go back.
class WindowsDosPaths : public DosFileTest {};

std::string upper(std::string text)
{
    // The step through unsigned char matters, since toupper is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// --- Paths and the current directory ------------------------------------------

TEST_F(WindowsDosPaths, TheCurrentDirectoryIsTheSystemsOwnWithItsDrive)
{
    const dos::PathText here = dos::current_directory();
    // Both sides are folded to upper case because Windows paths may differ in case and still name
    // the same directory.
    EXPECT_EQ(upper(std::string(here.view())), upper(home));
    EXPECT_EQ(here.view()[1], ':');
}

TEST_F(WindowsDosPaths, EveryFormOfPathNamesTheSameDirectory)
{
    std::filesystem::create_directories(home + "\\BBS\\DATA");
    const std::string full = home + "\\BBS\\DATA";
    // The last form drops the two characters of the drive, so a home of C:\\T gives
    // \\T\\BBS\\DATA, a path from the root of the current drive.
    const std::string forms[] = {full, "BBS\\DATA", "bbs/data", ".\\BBS\\..\\BBS\\DATA\\",
                                 home.substr(2) + "\\BBS\\DATA"};
    for (const std::string& form : forms) {
        ASSERT_EQ(dos::change_directory(form), dos::no_error) << form;
        EXPECT_EQ(upper(host_cwd()), upper(full)) << form;
        // Going back home lets the next relative form start from the same place; otherwise
        // BBS\\DATA would be looked up inside itself.
        std::filesystem::current_path(home);
    }
    write_file(file("PLAIN"), "x");
    // A plain file in place of a directory gives the same error as a missing path.
    EXPECT_EQ(dos::change_directory("PLAIN"), dos::error_path_not_found);
    EXPECT_EQ(dos::change_directory("MISSING\\DIR"), dos::error_path_not_found);
    // An empty path counts as success and leaves the current directory alone.
    EXPECT_EQ(dos::change_directory(""), dos::no_error);
    EXPECT_EQ(host_cwd(), home);
}

// --- Names, attributes, dates ----------------------------------------------------

TEST_F(WindowsDosPaths, NamesMatchWithoutCaseAndTheStoredNameStays)
{
    write_file(file("string.dat"), "old!");
    EXPECT_TRUE(dos::find_entry("STRING.DAT", dos::mask_ordinary_files).found);
    dos::RecordFile f;
    ASSERT_EQ(dos::create_rewrite(f, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(f, bytes("new!")), dos::no_error);
    ASSERT_EQ(dos::close_file(f), dos::no_error);
    // A single entry in the old lower-case spelling shows that the rewrite under STRING.DAT
    // replaced the file and neither added a second one nor renamed it.
    EXPECT_EQ(names_in(home), std::vector<std::string>{"string.dat"});
    EXPECT_EQ(read_file(file("string.dat")), "new!");
}

TEST_F(WindowsDosPaths, FindsEntriesByMaskWithTheFilesOwnAttributes)
{
    write_file(file("PLAIN"), "x");
    write_file(file("RO"), "x");
    write_file(file("HIDDEN"), "x");
    std::filesystem::create_directory(home + "\\DIR");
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
    // Mask 32 is the archive bit alone, and 63 sets all six low bits. A read-only file is found
    // even with 32, while hidden files and directories need their bits in the mask. A drive's root
    // has no entry of its own, so it is not found even with 63.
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
            // The archive bit is taken out of both sides, so the RO row compares just the
            // read-only bit. Attributes are compared only for rows that expect a find.
            EXPECT_EQ(e.attributes & ~dos::attr_archive, c.attributes & ~dos::attr_archive) << c.name;
        }
    }
    // Windows refuses a plain delete of a read-only file, so the bit is cleared before the
    // directory is cleaned up.
    test_support::make_writable(file("RO"));
}

TEST_F(WindowsDosPaths, PacksTheModificationDateInLocalTime)
{
    write_file(file("DATED"), "x");
    SYSTEMTIME local{};
    local.wYear = 2003;
    local.wMonth = 4;
    local.wDay = 5;
    // Noon keeps the date well away from midnight, so an hour's shift in the conversion could not
    // change the day.
    local.wHour = 12;
    FILETIME local_time{}, written{};
    ASSERT_TRUE(SystemTimeToFileTime(&local, &local_time));
    // File times are kept in UTC, so the local time is converted before it is stored.
    ASSERT_TRUE(LocalFileTimeToFileTime(&local_time, &written));
    const HANDLE h = CreateFileW(std::filesystem::path(file("DATED")).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
    const dos::FoundEntry dated = dos::find_entry("DATED", 32);
    // The year since 1980 sits above bit 9, the month above bit 5 and the day below: 23 * 512 + 4
    // * 32 + 5 = 11909. The last check uses the next day, 11910, which must not match.
    EXPECT_EQ(dos::packed_date_of(dated), ((2003 - 1980) << 9) | (4 << 5) | 5);
    EXPECT_TRUE(dos::written_on(dated, ((2003 - 1980) << 9) | (4 << 5) | 5));
    EXPECT_FALSE(dos::written_on(dated, ((2003 - 1980) << 9) | (4 << 5) | 6));
}

// --- Opening ------------------------------------------------------------------------

TEST_F(WindowsDosPaths, RefusesOpensWithTheDosErrorNumbers)
{
    write_file(file("RO.DAT"), "keep");
    test_support::make_read_only(file("RO.DAT"));
    write_file(file("PLAIN"), "x");
    std::filesystem::create_directory(home + "\\DIR");
    struct Case {
        const char* path;
        int error;
        // Kept apart from the error because the two can differ: MISSING.DAT cannot be opened, yet
        // a rewrite may create it, while NODIR\\STRING.DAT fails both ways.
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
        // A failed open must leave the descriptor at -1, and the same f is then used for the
        // rewrite.
        EXPECT_EQ(f.fd, -1) << c.path;
        EXPECT_EQ(dos::create_rewrite(f, c.path, 4) != dos::no_error, c.rewrite_refused) << c.path;
        // Needed for the MISSING.DAT row, whose rewrite succeeds and leaves f in use without a
        // close.
        dos::abandon(f);
    }
    EXPECT_EQ(read_file(file("RO.DAT")), "keep");
    test_support::make_writable(file("RO.DAT"));
}

}  // namespace
