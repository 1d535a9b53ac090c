// The DOS file system over POSIX: paths, names without case, the search,
// record files, error numbers and the safe rewrite.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dos_files.h"
#include "platform/host_paths.h"
#include "tests/support/test_support.h"

namespace dos = platform::dos;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

namespace {

// Asks the system itself and not the DOS layer, so that the layer's idea of the current directory
// is checked against an independent answer. If getcwd fails the result is empty, which matches no
// absolute path.
std::string host_cwd()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

// "C:" and the host path with backslashes, as DOS would show it.
std::string dos_form(const std::string& host)
{
    // Only the separators change, the letters keep their case: "/tmp/x" becomes "C:\tmp\x". The
    // host path must be absolute, or the result would be relative to the directory current on the
    // drive.
    std::string result = "C:" + host;
    for (char& c : result)
        if (c == '/') c = '\\';
    return result;
}

// The directory iterator gives no fixed order, so the names are sorted by byte, capitals before
// small letters. Names with a leading dot are listed too, and that is how the tests notice the
// hidden new file of a rewrite, either while it is written or when it was left behind.
std::vector<std::string> names_in(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mask drops the file type and keeps the set-id and sticky bits beside the nine for reading,
// writing and searching. Links are followed. When stat fails, the test is marked as failed and the
// zeroed structure gives 0.
mode_t permission_bits(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Reads to the first error and leaves that error to the caller, who must check that it is the end
// of the file and not a device fault. The bytes of a record that could not be read whole are not
// added.
std::string read_all(dos::RecordFile& file, int& error)
{
    std::string bytes;
    std::vector<std::uint8_t> record(file.record_size);
    while ((error = dos::read_record(file, record.data())) == dos::no_error)
        bytes.append(record.begin(), record.end());
    return bytes;
}

// Writes the whole text as one record, so its length has to fit the 16 bits of a record size. The
// result of the close is the result of the rewrite, because the old file is replaced at that
// point. A failed write abandons the file first, so no test inherits an open one.
int rewrite_with(std::string_view path, std::string_view bytes)
{
    dos::RecordFile file;
    int error = dos::create_rewrite(file, path, static_cast<std::uint16_t>(bytes.size()));
    if (error != dos::no_error) return error;
    error = dos::write_record(file, reinterpret_cast<const std::uint8_t*>(bytes.data()));
    if (error != dos::no_error) {
        dos::abandon(file);
        return error;
    }
    return dos::close_file(file);
}

// Every test runs in a scratch directory and must leave it current, with no
// file open and no failure pending.
class DosFiles : public ::testing::Test {
  protected:
    // The scratch member is already built when SetUp runs, so the directory read here is the one
    // the test works in. Failures are cleared first, because one left pending by an earlier test
    // would hit whichever operation comes first here.
    void SetUp() override
    {
        dos::clear_failures();
        home = host_cwd();
    }
    // This runs before the scratch member is destroyed, so files are closed and unfinished
    // rewrites dropped while their directory still exists. The current directory is checked before
    // anything else, which is why tests that move away have to come back themselves.
    void TearDown() override
    {
        EXPECT_EQ(host_cwd(), home);
        dos::abandon_all();
        dos::clear_failures();
    }
    // Gives an absolute host path, so it stays right while a test stands in another directory. The
    // name is used exactly as spelled; the matching without case belongs to the DOS layer alone.
    std::string file(std::string_view name) const { return home + "/" + std::string(name); }

    test_support::ScratchDir scratch;
    std::string home;
};

// --- Paths and the current directory ------------------------------------------

TEST_F(DosFiles, ReadsTheCurrentDirectoryWithDriveAndBackslashes)
{
    // A directory below the root reads without a backslash at its end, while the root itself keeps
    // the one after the colon.
    EXPECT_EQ(dos::current_directory().view(), dos_form(home));
    ASSERT_EQ(dos::change_directory("C:\\"), dos::no_error);
    EXPECT_EQ(dos::current_directory().view(), "C:\\");
    ASSERT_EQ(dos::change_directory(dos_form(home)), dos::no_error);
}

TEST_F(DosFiles, NamesTheSameDirectoryInEveryFormOfPath)
{
    std::filesystem::create_directories(home + "/BBS/DATA");
    const std::string expected = dos_form(home) + "\\BBS\\DATA";
    // Dropping three characters leaves a path with no drive and no leading separator: "C:\tmp\x"
    // becomes "tmp\x". It serves below both as a piece of a longer path and as a relative path
    // from the root.
    const std::string below_root = dos_form(home).substr(3);  // without "C:\"
    const std::string own_name = std::filesystem::path(home).filename().string();
    // The forms vary one thing at a time or several at once: with and without a drive, rooted and
    // relative, either separator, doubled or trailing separators, other case, and "." or "..".
    // "C:bbs/data" has a drive but no root, so it starts at the current directory, as "BBS\DATA"
    // does.
    const std::string forms[] = {
        expected,
        expected.substr(2),
        home + "/bbs/data",
        "c:" + home + "/Bbs\\Data\\",
        "BBS\\DATA",
        "C:bbs/data",
        "bbs\\.\\data",
        "BBS\\DATA\\..\\DATA",
        "..\\" + own_name + "\\BBS\\DATA",
        "\\\\" + below_root + "\\\\BBS\\\\DATA",
    };
    // Whatever was typed, the directory must read back with the spelling of the entries on disk,
    // not that of the path. The return to the scratch directory belongs inside the loop, because
    // the relative forms are measured from there.
    for (const std::string& form : forms) {
        EXPECT_EQ(dos::change_directory(form), dos::no_error) << form;
        EXPECT_EQ(dos::current_directory().view(), expected) << form;
        ASSERT_EQ(dos::change_directory(dos_form(home)), dos::no_error);
    }
    // From the root, a relative path starts there.
    ASSERT_EQ(dos::change_directory("/"), dos::no_error);
    EXPECT_EQ(dos::change_directory(below_root + "\\bbs\\data"), dos::no_error);
    EXPECT_EQ(dos::current_directory().view(), expected);
    ASSERT_EQ(dos::change_directory(dos_form(home)), dos::no_error);
}

TEST_F(DosFiles, RefusesToChangeToWhatIsNoDirectory)
{
    write_file(file("PLAIN.TXT"), "x");
    std::filesystem::create_directory(home + "/SUB");
    struct Case {
        const char* path;
        int error;
    };
    // Each part of a path has to be an existing directory before the next one is applied. So
    // "PLAIN.TXT\.." and "MISSING\..\SUB\.." fail, although cancelling the names as mere text
    // would lead back to a directory that exists.
    const Case cases[] = {
        {"", dos::no_error},  // changes nothing
        {"C:", dos::no_error},
        {".", dos::no_error},
        {"PLAIN.TXT", dos::error_path_not_found},
        {"PLAIN.TXT\\SUB", dos::error_path_not_found},
        {"PLAIN.TXT\\..", dos::error_path_not_found},
        {"MISSING", dos::error_path_not_found},
        {"MISSING\\..\\SUB\\..", dos::error_path_not_found},
        {"D:\\", dos::error_path_not_found},
        {"D:", dos::error_path_not_found},
        {"1:\\", dos::error_path_not_found},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves the variable
        // untouched is caught. A refusal is not an error of the question itself: the call returns
        // no_error in every row and gives its answer through this variable.
        bool possible = !(c.error == dos::no_error);
        EXPECT_EQ(dos::can_change_directory(c.path, possible), dos::no_error) << c.path;
        EXPECT_EQ(possible, c.error == dos::no_error) << c.path;
        EXPECT_EQ(dos::change_directory(c.path), c.error) << c.path;
        EXPECT_EQ(host_cwd(), home) << c.path;
    }
}

// For each path: whether can_change_directory says yes, and whether a real
// change then works (and is taken back), bit 2i and 2i+1.
unsigned test_and_change(const std::vector<std::string>& paths, const std::string& home)
{
    // The path at index 1 uses bits 2 and 3, and so on. The value ~0u is kept for a failure of the
    // helper itself, so the list has to stay below 16 paths on a 32-bit unsigned; the 13 used here
    // reach bit 25.
    unsigned answers = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        bool possible = false;
        // Asking must leave the current directory alone, so a move at this point spoils the whole
        // result and not just one bit.
        if (dos::can_change_directory(paths[i], possible) != dos::no_error || host_cwd() != home) return ~0u;
        const bool changed = dos::change_directory(paths[i]) == dos::no_error;
        // The way back uses the system's own call, so it does not depend on the layer under test.
        // It is made after a refused change too, so that each path is tried from the same place.
        if (chdir(home.c_str()) != 0) return ~0u;
        answers |= (possible ? 1u : 0u) << (2 * i);
        answers |= (changed ? 1u : 0u) << (2 * i + 1);
    }
    return answers;
}

TEST_F(DosFiles, TellsWhetherAChangeWouldWorkWithoutMakingIt)
{
    std::filesystem::create_directories(home + "/OPEN/INNER");
    std::filesystem::create_directory(home + "/SHUT");
    std::filesystem::create_directory(home + "/NONE");
    // Without the search bits a directory can be listed but not entered. Root is not held back by
    // this, so what SHUT and NONE should answer depends on who runs the test.
    chmod(file("SHUT").c_str(), 0644);  // may be read, not searched
    chmod(file("NONE").c_str(), 0);
    symlink("OPEN", file("TO_OPEN").c_str());
    symlink("GONE", file("TO_GONE").c_str());
    // Directories named with 200 characters each, 21 deep: the host path of
    // the 20th is within the system's limit of 4096, of the 21st past it.
    const std::string long_name(200, 'L');
    std::string deep;
    ASSERT_EQ(chdir(home.c_str()), 0);
    // The levels are made one at a time from inside the previous one, with short relative names,
    // because a single path to the deepest one would itself be past the system's limit. The same
    // path is collected in its DOS form along the way.
    for (int i = 0; i < 21; ++i) {
        ASSERT_EQ(mkdir(long_name.c_str(), 0755), 0);
        ASSERT_EQ(chdir(long_name.c_str()), 0);
        deep += (i == 0 ? "" : "\\") + long_name;
    }
    ASSERT_EQ(chdir(home.c_str()), 0);
    // Twenty names of 200 characters with 19 separators make 4019 characters, which is 201 * 20 -
    // 1. That leaves fewer than 80 of the 4096 for the scratch directory in front, so the test
    // needs that path to be short. All 21 names make 4220 and are too long by themselves.
    const std::string shallow = deep.substr(0, 201 * 20 - 1);
    const std::vector<std::string> paths = {
        "OPEN",    "OPEN\\INNER", "OPEN\\INNER\\..\\..",
        "..",      "C:",          "C:\\",
        "TO_OPEN", "TO_GONE",     "SHUT",
        "NONE",    "NONE\\..",    shallow,
        deep,
    };
    // Each answer as the change gives it, for this user and, where this
    // user is root, for one who has no right to search SHUT or NONE.
    const unsigned answers = test_and_change(paths, home);
    ASSERT_NE(answers, ~0u);
    // The prediction is compared with what the change really did, not with a fixed answer, so the
    // check holds for root and for an ordinary user alike. The name is cut to 40 characters to
    // keep the message readable.
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ((answers >> (2 * i)) & 1u, (answers >> (2 * i + 1)) & 1u) << paths[i].substr(0, 40);
    // Index 11 is the 20-level path and index 12 the 21-level one. The value 3 has both bits set,
    // possible and changed; 0 has neither. Inserting a path earlier in the list shifts these
    // numbers, and also the 8 and 9 used for SHUT and NONE below.
    EXPECT_EQ((answers >> (2 * 11)) & 3u, 3u) << "a long path within the system's limit";
    EXPECT_EQ((answers >> (2 * 12)) & 3u, 0u) << "a path past the system's limit";
    if (geteuid() == 0) {
        const mode_t kept = permission_bits(home);
        // The child gives up its rights as root, so the scratch directory must be open for others
        // to enter. The earlier bits are put back once the child has ended.
        chmod(home.c_str(), 0755);
        const pid_t child = fork();
        if (child == 0) {
            // The group has to go first: after setuid the process is no longer root and may not
            // change its group any more. Should either call fail, the child reports failure
            // instead of testing with the rights of root.
            const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
            const unsigned theirs = dropped ? test_and_change(paths, home) : ~0u;
            // For this user SHUT and NONE, at indexes 8 and 9, must be refused by the question and
            // by the change. Agreement alone would also be reached if the rights had not been
            // dropped and both had succeeded.
            bool agree = theirs != ~0u && ((theirs >> (2 * 8)) & 3u) == 0 && ((theirs >> (2 * 9)) & 3u) == 0;
            for (std::size_t i = 0; i < paths.size(); ++i)
                agree = agree && ((theirs >> (2 * i)) & 1u) == ((theirs >> (2 * i + 1)) & 1u);
            // Leaves at once, without the destructors and exit handlers copied from the parent;
            // otherwise the child could clean up a scratch directory that the parent still uses.
            // The exit status is the one thing the child hands back.
            _exit(agree ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        chmod(home.c_str(), kept);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "as a user without the right to search";
    }
    // With the rights back, the removal of the scratch directory can enter both directories even
    // for a user who is not root.
    chmod(file("SHUT").c_str(), 0755);
    chmod(file("NONE").c_str(), 0755);
    // Too deep for the scratch directory's own removal: the deepest first.
    for (int depth = 21; depth > 0; --depth) {
        // The walk starts from the top for each level: with depth 21 it enters 20 directories and
        // removes the one inside, with depth 1 it enters none and removes the first. By then each
        // directory is empty, as rmdir demands.
        ASSERT_EQ(chdir(home.c_str()), 0);
        for (int i = 1; i < depth; ++i) ASSERT_EQ(chdir(long_name.c_str()), 0);
        EXPECT_EQ(rmdir(long_name.c_str()), 0);
    }
    ASSERT_EQ(chdir(home.c_str()), 0);
}

// --- Names without regard to case -----------------------------------------------

TEST_F(DosFiles, MatchesNamesIgnoringCaseWithTheExactNameFirst)
{
    std::filesystem::create_directory(home + "/Data");
    // Each text is five bytes long, so a single record of five bytes reads it whole and tells
    // which of the files was opened.
    write_file(file("Data/String.Dat"), "mixed");
    // The three spellings have to stand as separate entries, so this test needs a file system that
    // distinguishes case.
    write_file(file("abc"), "lower");
    write_file(file("ABC"), "upper");
    write_file(file("aBc"), "camel");
    struct Case {
        const char* path;
        const char* bytes;
    };
    const Case cases[] = {
        {"DATA\\STRING.DAT", "mixed"},
        {"data/string.dat", "mixed"},
        {"abc", "lower"},
        {"ABC", "upper"},
        {"aBc", "camel"},
        {"Abc", "upper"},  // no exact entry: "ABC" is first in byte order
    };
    for (const Case& c : cases) {
        dos::RecordFile f;
        ASSERT_EQ(dos::open_existing(f, c.path, 5), dos::no_error) << c.path;
        std::array<std::uint8_t, 5> record{};
        EXPECT_EQ(dos::read_record(f, record.data()), dos::no_error) << c.path;
        EXPECT_EQ(std::string(record.begin(), record.end()), c.bytes) << c.path;
        EXPECT_EQ(dos::close_file(f), dos::no_error);
    }
}

// A directory too long for one read of its entries: the name that matches
// comes from wherever it lies among them, first in byte order still.
TEST_F(DosFiles, MatchesNamesInADirectoryOfManyEntries)
{
    std::filesystem::create_directory(home + "/Many");
    // Created among the fillers, so that they lie apart whatever order the directory keeps.
    const char* const variants[] = {"bIg.dAt", "BIG.DAt", "big.dat", "BiG.DAT"};
    // The variants are written at steps 0, 250, 500 and 750. A filler name is about 100 bytes
    // long, so the entries come to some 100 KB. Each variant holds its own name as its seven
    // bytes, and the record read back therefore names the entry that was picked.
    for (int i = 0; i < 1000; ++i) {
        if (i % 250 == 0) write_file(file(std::string("Many/") + variants[i / 250]), variants[i / 250]);
        write_file(file("Many/filler-" + std::to_string(i) + "-" + std::string(90, 'x')), "");
    }
    dos::RecordFile f;
    ASSERT_EQ(dos::open_existing(f, "MANY\\Big.Dat", 7), dos::no_error);
    std::array<std::uint8_t, 7> record{};
    EXPECT_EQ(dos::read_record(f, record.data()), dos::no_error);
    EXPECT_EQ(std::string(record.begin(), record.end()), "BIG.DAt");
    EXPECT_EQ(dos::close_file(f), dos::no_error);
}

// The first rewrite meets an entry in small letters and must not add a second one in capitals. The
// other two make the file themselves and then name it in the other case, so the spelling that
// created an entry survives later rewrites.
TEST_F(DosFiles, RewriteKeepsTheNameOfTheMatchingEntry)
{
    write_file(file("string.dat"), "old");
    ASSERT_EQ(rewrite_with("STRING.DAT", "new!"), dos::no_error);
    ASSERT_EQ(rewrite_with("kova.cfg", "cfg"), dos::no_error);
    ASSERT_EQ(rewrite_with("KOVA.CFG", "cfg2"), dos::no_error);
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"kova.cfg", "string.dat"}));
    EXPECT_EQ(read_file(file("string.dat")), "new!");
    EXPECT_EQ(read_file(file("kova.cfg")), "cfg2");
}

// --- The directory search ------------------------------------------------------------

TEST_F(DosFiles, FindsEntriesByMaskWithTheirAttributes)
{
    write_file(file("PLAIN"), "x");
    write_file(file("RO"), "x");
    test_support::make_read_only(file("RO"));
    write_file(file("GROUPW"), "x");
    // The owner may only read here, while the group may write, and the entry still counts as
    // writable: its attributes are 32 and not 33.
    ASSERT_EQ(chmod(file("GROUPW").c_str(), 0464), 0);  // one write bit is enough
    write_file(file(".HID"), "x");
    std::filesystem::create_directory(home + "/DIR");
    std::filesystem::create_directory(home + "/.HDIR");
    std::filesystem::create_directory(home + "/RODIR");
    test_support::make_read_only(file("RODIR"));
    struct Case {
        std::string path;
        std::uint8_t mask;
        bool found;
        std::uint8_t attributes;
    };
    // The attributes are sums of the DOS bits: 1 read-only, 2 hidden, 16 directory, 32 archive, so
    // RO gives 33 and RODIR 17. Hidden entries and directories need their bit in the mask, and
    // .HDIR needs both, 16 + 2 = 18. Plain and read-only files need none. A path that ends in no
    // name, such as "" or "C:\", finds nothing even with 63.
    const Case cases[] = {
        {"PLAIN", 32, true, 32},
        {"plain", 0, true, 32},
        {"RO", 32, true, 33},
        {"GROUPW", 32, true, 32},
        {".HID", 32, false, 0},
        {".hid", 2, true, 34},
        {".HID", 63, true, 34},
        {"DIR", 32, false, 0},
        {"DIR", 16, true, 16},
        {"dir", 63, true, 16},
        {"DIR\\", 63, true, 16},
        {".HDIR", 16, false, 0},
        {".HDIR", 18, true, 18},
        {"RODIR", 63, true, 17},
        {dos_form(home) + "\\PLAIN", 32, true, 32},
        {"MISSING", 63, false, 0},
        {"DIR\\MISSING", 63, false, 0},
        {"PLAIN\\X", 63, false, 0},
        {"", 63, false, 0},
        {"C:", 63, false, 0},
        {"C:\\", 63, false, 0},
        {"D:\\PLAIN", 63, false, 0},
    };
    for (const Case& c : cases) {
        const dos::FoundEntry entry = dos::find_entry(c.path, c.mask);
        EXPECT_EQ(entry.found, c.found) << c.path << " mask " << int(c.mask);
        // The attributes of an entry that was not found are not compared; the zeros in those rows
        // are fillers.
        if (c.found) {
            EXPECT_EQ(entry.attributes, c.attributes) << c.path;
        }
    }
}

TEST_F(DosFiles, PacksTheModificationDateInLocalTime)
{
    write_file(file("DATED"), "x");
    struct Case {
        int year, month, day, hour, minute, second;
        std::uint16_t packed;
    };
    // A packed date holds the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day
    // in bits 0 to 4. For 7 May 1994 that is 14 * 512 + 5 * 32 + 7 = 7335, or 0x1CA7, at whatever
    // time of day. 1 January 1980 gives 32 + 1 = 0x0021, the lowest date possible.
    const Case cases[] = {
        {1994, 5, 7, 0, 0, 1, 0x1CA7},
        {1994, 5, 7, 12, 30, 0, 0x1CA7},
        {1994, 5, 7, 23, 59, 59, 0x1CA7},
        {1980, 1, 1, 0, 0, 0, 0x0021},
        {2026, 12, 22, 8, 0, 0, ((2026 - 1980) << 9) | (12 << 5) | 22},
        {2040, 3, 1, 12, 0, 0, ((2040 - 1980) << 9) | (3 << 5) | 1},  // past a 32-bit count of seconds
        {1975, 6, 1, 12, 0, 0, 0x0021},  // before the first packed day: held at it
    };
    for (const Case& c : cases) {
        struct tm local {};
        // The structure counts years from 1900 and months from 0. The -1 for daylight saving time
        // lets mktime work out whether it applied on that day; a fixed 0 could shift the moment by
        // an hour, and the times close to midnight onto another day.
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        local.tm_isdst = -1;
        const timeval times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
        ASSERT_EQ(utimes(file("DATED").c_str(), times), 0);
        const dos::FoundEntry dated = dos::find_entry("DATED", 32);
        const std::string when = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                                 std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                                 std::to_string(c.minute);
        EXPECT_EQ(dos::packed_date_of(dated), c.packed) << when;
        EXPECT_TRUE(dos::written_on(dated, c.packed)) << when;
        // One more in the packed form is the next day, and 1 << 9 more is the same day a year
        // later. Both must be told apart from the file's own date.
        EXPECT_FALSE(dos::written_on(dated, static_cast<std::uint16_t>(c.packed + 1)))
            << when << ": the next day";
        EXPECT_FALSE(dos::written_on(dated, static_cast<std::uint16_t>(c.packed + (1 << 9))))
            << when << ": a year on";
    }
}

// The date is the one the sysop's clock shows, not the one in Greenwich,
// also where the two differ by most.
TEST_F(DosFiles, PacksTheDateOfTheLocalZone)
{
    write_file(file("DATED"), "x");
    struct Case {
        const char* zone;
        int utc_day, utc_hour, utc_minute;  // in May 1994
        std::uint16_t local_date;           // the day the zone's clock shows
        std::uint16_t greenwich_date;
    };
    // In a TZ value the sign counts hours west of Greenwich, so "EAST-14" lies 14 hours ahead and
    // "WEST+12" 12 hours behind. 0x1CA6, 0x1CA7 and 0x1CA8 are 6, 7 and 8 May 1994. In the last
    // row 23:30 plus 24:59 passes midnight twice, so the two dates differ by two days.
    const Case cases[] = {
        {"EAST-14", 6, 12, 0, 0x1CA7, 0x1CA6},  // 6 May 12:00 in Greenwich is 7 May 02:00 there
        {"WEST+12", 8, 11, 0, 0x1CA7, 0x1CA8},  // 8 May 11:00 in Greenwich is 7 May 23:00 there
        // The farthest a TZ may say: 6 May 23:30 in Greenwich is 8 May 00:29 there.
        {"FAR-24:59", 6, 23, 30, 0x1CA8, 0x1CA6},
    };
    const char* old_zone = std::getenv("TZ");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string kept_zone = old_zone != nullptr ? old_zone : "";
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        // Makes the C library take up the new zone now; changing the variable alone does not
        // promise that for each conversion that follows.
        tzset();
        struct tm utc {};
        utc.tm_year = 1994 - 1900;
        utc.tm_mon = 4;
        utc.tm_mday = c.utc_day;
        utc.tm_hour = c.utc_hour;
        utc.tm_min = c.utc_minute;
        // timegm reads the fields as Greenwich time whatever TZ says, so the file gets the same
        // moment in any zone and only the reading of it differs.
        const timeval times[2] = {{timegm(&utc), 0}, {timegm(&utc), 0}};
        ASSERT_EQ(utimes(file("DATED").c_str(), times), 0);
        const dos::FoundEntry dated = dos::find_entry("DATED", 32);
        EXPECT_EQ(dos::packed_date_of(dated), c.local_date) << c.zone;
        EXPECT_TRUE(dos::written_on(dated, c.local_date)) << c.zone;
        EXPECT_FALSE(dos::written_on(dated, c.greenwich_date)) << c.zone;
    }
    // A variable that was unset is removed again, not set to empty, since an empty TZ has a
    // meaning of its own. The last tzset then brings the library back to the zone that later tests
    // expect.
    if (old_zone != nullptr)
        setenv("TZ", kept_zone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// --- Opening and record files ------------------------------------------------------

TEST_F(DosFiles, RefusesOpensWithTheDosErrorNumbers)
{
    write_file(file("RO.DAT"), "keep");
    test_support::make_read_only(file("RO.DAT"));
    write_file(file("PLAIN"), "x");
    std::filesystem::create_directory(home + "/DIR");
    struct Case {
        const char* path;
        int error;
    };
    // The numbers tell which part of the path failed: the last name missing gives "file not
    // found"; a directory before it that is missing, or is a plain file, gives "path not found",
    // as does an unmapped drive. An entry that exists but may not be opened as a record file gives
    // "access denied", and so does an empty path.
    const Case cases[] = {
        {"RO.DAT", dos::error_access_denied},  // even for root
        {"ro.dat", dos::error_access_denied},
        {"MISSING.DAT", dos::error_file_not_found},
        {"NODIR\\STRING.DAT", dos::error_path_not_found},
        {"PLAIN\\STRING.DAT", dos::error_path_not_found},
        {"DIR", dos::error_access_denied},
        {"", dos::error_access_denied},
        {"D:\\PLAIN", dos::error_path_not_found},
    };
    for (const Case& c : cases) {
        dos::RecordFile f;
        EXPECT_EQ(dos::open_existing(f, c.path, 4), c.error) << c.path;
        // A refused open must leave no descriptor in the record, or a later close could hit a file
        // that belongs to something else.
        EXPECT_EQ(f.fd, -1) << c.path;
    }
    EXPECT_EQ(read_file(file("RO.DAT")), "keep");

    // Host paths of the command line, and links, tell a missing file in a
    // directory that is there from a directory that is missing.
    ASSERT_EQ(symlink("NODIR/STRING.DAT", file("TO_NODIR.DAT").c_str()), 0);
    // Both links lead nowhere, but for different reasons: here the directory DIR exists and only
    // the file is missing, while the target of the other link lies in a directory that does not
    // exist. The error must describe the target, not the link, which is there in both cases.
    ASSERT_EQ(symlink("DIR/STRING.DAT", file("TO_DIR.DAT").c_str()), 0);
    const Case host_cases[] = {
        {"MISSING.DAT", dos::error_file_not_found},
        {"DIR/MISSING.DAT", dos::error_file_not_found},
        {"NODIR/STRING.DAT", dos::error_path_not_found},
        {"NODIR/DEEPER/STRING.DAT", dos::error_path_not_found},
        {"PLAIN/STRING.DAT", dos::error_path_not_found},
        {"TO_DIR.DAT", dos::error_file_not_found},
        {"TO_NODIR.DAT", dos::error_path_not_found},
    };
    for (const Case& c : host_cases) {
        dos::RecordFile f;
        EXPECT_EQ(dos::open_host_for_reading(f, c.path, 4), c.error) << c.path;
        EXPECT_EQ(f.fd, -1) << c.path;
    }
    dos::RecordFile through_link;
    EXPECT_EQ(dos::open_existing(through_link, "TO_NODIR.DAT", 4), dos::error_path_not_found);
}

TEST_F(DosFiles, ReadsWritesAndSeeksWholeRecords)
{
    // An empty file is at its end from the start, before anything is read.
    write_file(file("RECS"), "");
    dos::RecordFile f;
    ASSERT_EQ(dos::open_existing(f, "RECS", 4), dos::no_error);
    bool end = false;
    ASSERT_EQ(dos::at_end(f, end), dos::no_error);
    EXPECT_TRUE(end);
    for (const char* record : {"AAAA", "BBBB", "CCCC"})
        ASSERT_EQ(dos::write_record(f, reinterpret_cast<const std::uint8_t*>(record)), dos::no_error);
    // Positions count records from 0, so 1 means byte 4 and the next read gives "BBBB". That read
    // moves the position on to record 2, and the write after it therefore replaces "CCCC" in place
    // and does not lengthen the file.
    ASSERT_EQ(dos::seek_record(f, 1), dos::no_error);
    ASSERT_EQ(dos::at_end(f, end), dos::no_error);
    EXPECT_FALSE(end);
    std::array<std::uint8_t, 4> record{};
    ASSERT_EQ(dos::read_record(f, record.data()), dos::no_error);
    EXPECT_EQ(std::string(record.begin(), record.end()), "BBBB");
    ASSERT_EQ(dos::write_record(f, reinterpret_cast<const std::uint8_t*>("cccc")), dos::no_error);
    ASSERT_EQ(dos::at_end(f, end), dos::no_error);
    EXPECT_TRUE(end);
    EXPECT_EQ(dos::read_record(f, record.data()), dos::error_read_past_end);  // 0 bytes left
    EXPECT_EQ(dos::close_file(f), dos::no_error);
    EXPECT_EQ(read_file(file("RECS")), "AAAABBBBcccc");
    // After the close the record counts as not open, so reading and a second close are reported as
    // errors and do not reach a descriptor the system may have given to another file.
    EXPECT_EQ(dos::read_record(f, record.data()), dos::error_file_not_open);
    EXPECT_EQ(dos::close_file(f), dos::error_file_not_open);
}

TEST_F(DosFiles, ReadEndingInsideARecordGives100)
{
    write_file(file("SHORT"), "0123456789");
    dos::RecordFile f;
    ASSERT_EQ(dos::open_existing(f, "SHORT", 4), dos::no_error);
    int error = 0;
    // Ten bytes hold two whole records of four. The two bytes left over are not delivered as a
    // short record; the read that meets them gives the same error as a read at the very end.
    EXPECT_EQ(read_all(f, error), "01234567");
    EXPECT_EQ(error, dos::error_read_past_end);
    EXPECT_EQ(dos::close_file(f), dos::no_error);
}

// --- File kinds and links --------------------------------------------------------

// What stands at a path, told apart without following a link.
std::string kind_at(const std::string& path)
{
    // lstat looks at the entry itself, so a link reads as "link" even where its target is missing.
    // Any error, not just a missing entry, gives "none".
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "none";
    if (S_ISREG(st.st_mode)) return "file";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode)) return "device";
    if (S_ISSOCK(st.st_mode)) return "socket";
    return "other";
}

// Neither an open nor a rewrite touches anything but a regular file: a
// FIFO, device node or socket, named or reached through a link, fails at
// once with 5 (a FIFO without a writer would block a plain open for good),
// and a link to nothing is not made into a file by a rewrite.
TEST_F(DosFiles, OnlyRegularFilesAreOpenedOrReplaced)
{
    using test_support::SpecialFile;
    std::filesystem::create_directory(home + "/away");
    // Each round makes the special entry twice, directly as STRING.DAT and in the directory "away"
    // behind LINK.DAT, so both ways to reach it are tried. The entries of the previous round are
    // removed first, because neither a special file nor a link can be made over an existing name.
    for (const SpecialFile kind : {SpecialFile::fifo, SpecialFile::device, SpecialFile::socket}) {
        const std::string name = test_support::special_name(kind);
        const std::string special = file("away/SPECIAL");
        std::filesystem::remove(special);
        if (!test_support::make_special(special, kind)) {
            // A kind that cannot be made counts as a failure rather than being passed over
            // quietly, and the loop still goes on to the other kinds.
            ADD_FAILURE_AT(__FILE__, __LINE__) << "cannot make a " << name << " here";
            continue;
        }
        const std::string expected_kind = kind_at(special);
        std::filesystem::remove(file("STRING.DAT"));
        std::filesystem::remove(file("LINK.DAT"));
        ASSERT_TRUE(test_support::make_special(file("STRING.DAT"), kind));
        ASSERT_EQ(symlink("away/SPECIAL", file("LINK.DAT").c_str()), 0);
        // The second spelling reaches the entry through the search without case, the third through
        // the link. The open and the rewrite must refuse in each of them with the same number.
        for (const char* path : {"STRING.DAT", "string.dat", "LINK.DAT"}) {
            dos::RecordFile f;
            EXPECT_EQ(dos::open_existing(f, path, 4), dos::error_access_denied) << name << " " << path;
            EXPECT_EQ(f.fd, -1);
            EXPECT_EQ(rewrite_with(path, "NEW!"), dos::error_access_denied) << name << " " << path;
        }
        // A refused rewrite must leave the entries as they were: the same kind at each path, the
        // link still a link, and no hidden new file in the list of names.
        EXPECT_EQ(kind_at(file("STRING.DAT")), expected_kind) << name;
        EXPECT_EQ(kind_at(file("LINK.DAT")), "link") << name;
        EXPECT_EQ(kind_at(special), expected_kind) << name;
        EXPECT_EQ(names_in(home), (std::vector<std::string>{"LINK.DAT", "STRING.DAT", "away"})) << name;
    }

    ASSERT_EQ(symlink("away/NOTHING", file("DANGLING.DAT").c_str()), 0);
    dos::RecordFile f;
    // The open follows the link and reports that its target is missing, in a directory that does
    // exist. The rewrite is refused instead, so that no file appears at the place the link names.
    EXPECT_EQ(dos::open_existing(f, "DANGLING.DAT", 4), dos::error_file_not_found);
    EXPECT_EQ(rewrite_with("DANGLING.DAT", "NEW!"), dos::error_access_denied);
    EXPECT_EQ(kind_at(file("away/NOTHING")), "none");
    EXPECT_EQ(kind_at(file("DANGLING.DAT")), "link");
}

// In a directory that others may write, a link is followed only when it is
// ours or the directory owner's: anyone else could point it at any file.
TEST_F(DosFiles, LinksOfOthersInADirectoryOthersMayWriteAreNotFollowed)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    constexpr uid_t stranger = 65534;
    write_file(file("PRIVATE.DAT"), "mine");
    struct Case {
        const char* label;
        mode_t directory_mode;
        uid_t directory_owner;
        uid_t link_owner;
        bool followed;
    };
    // Either the write bit for all or the sticky bit alone makes the owner of the link matter; the
    // write bit of the group does not. Where it matters, the link is followed if it belongs to the
    // user running the test, here root, or to the owner of the directory. So a stranger's link
    // passes in a directory the same stranger owns.
    const Case cases[] = {
        {"stranger's link, sticky world-writable", 01777, 0, stranger, false},
        {"stranger's link, world-writable", 0777, 0, stranger, false},
        {"stranger's link, only the group writes", 0775, 0, stranger, true},
        {"stranger's link, sticky only", 01755, 0, stranger, false},
        {"own link, sticky world-writable", 01777, 0, 0, true},
        {"directory owner's link, sticky world-writable", 01777, stranger, stranger, true},
        {"stranger's link, only the owner writes", 0755, 0, stranger, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(file("PUBLIC"));
        // Written anew for each row, because a row whose link is followed leaves "NEW!" in it.
        write_file(file("PRIVATE.DAT"), "mine");
        std::filesystem::create_directory(file("PUBLIC"));
        // The mode is set in a step of its own, since the one given at creation is cut by the
        // umask and the rows depend on the exact bits.
        ASSERT_EQ(chmod(file("PUBLIC").c_str(), c.directory_mode), 0);
        ASSERT_EQ(chown(file("PUBLIC").c_str(), c.directory_owner, 0), 0);
        ASSERT_EQ(symlink("../PRIVATE.DAT", file("PUBLIC/STRING.DAT").c_str()), 0);
        // lchown changes the owner of the link itself; chown would follow it and give PRIVATE.DAT
        // away instead.
        ASSERT_EQ(lchown(file("PUBLIC/STRING.DAT").c_str(), c.link_owner, 0), 0);

        dos::RecordFile f;
        const int opened = dos::open_existing(f, "PUBLIC\\STRING.DAT", 4);
        if (opened == dos::no_error) dos::close_file(f);
        const int rewritten = rewrite_with("PUBLIC\\STRING.DAT", "NEW!");
        const int expected = c.followed ? dos::no_error : dos::error_access_denied;
        EXPECT_EQ(opened, expected) << c.label;
        EXPECT_EQ(rewritten, expected) << c.label;
        // The bytes show which way the rewrite went: through a link that is followed it replaces
        // the target and leaves the link standing, and otherwise the target keeps its text.
        EXPECT_EQ(read_file(file("PRIVATE.DAT")), c.followed ? "NEW!" : "mine") << c.label;
        EXPECT_EQ(kind_at(file("PUBLIC/STRING.DAT")), "link") << c.label;
        EXPECT_EQ(names_in(file("PUBLIC")), std::vector<std::string>{"STRING.DAT"}) << c.label;
    }
}

// A new file is made only where no entry of the name stands, in any case,
// never through a link; a failed write removes it again.
TEST_F(DosFiles, CreateNewNeverTakesANameInUse)
{
    write_file(file("string.rescue"), "earlier");
    write_file(file("TARGET.DAT"), "target");
    ASSERT_EQ(symlink("TARGET.DAT", file("LINKED").c_str()), 0);
    ASSERT_TRUE(test_support::make_special(file("PIPE"), test_support::SpecialFile::fifo));
    ASSERT_EQ(symlink("NOWHERE", file("DANGLING").c_str()), 0);
    // "STRING.RESCUE" is free for the host but taken for DOS, because an entry differs from it
    // only in case. A link counts as an entry whether or not it leads to something, so LINKED and
    // DANGLING are both refused, and neither target is written or made.
    for (const char* taken : {"STRING.RESCUE", "string.rescue", "LINKED", "PIPE", "DANGLING"}) {
        dos::RecordFile f;
        EXPECT_EQ(dos::create_new(f, taken, 4), dos::error_file_exists) << taken;
        EXPECT_EQ(f.fd, -1) << taken;
    }
    EXPECT_EQ(read_file(file("string.rescue")), "earlier");
    EXPECT_EQ(read_file(file("TARGET.DAT")), "target");
    EXPECT_EQ(kind_at(file("NOWHERE")), "none");

    dos::RecordFile made;
    ASSERT_EQ(dos::create_new(made, "STRING.RESCUE.1", 4), dos::no_error);
    EXPECT_EQ(std::string(dos::host_path_of(made).view()), file("STRING.RESCUE.1"));
    ASSERT_EQ(dos::write_record(made, reinterpret_cast<const std::uint8_t*>("EDIT")), dos::no_error);
    ASSERT_EQ(dos::close_file(made), dos::no_error);
    EXPECT_EQ(read_file(file("STRING.RESCUE.1")), "EDIT");

    // The count starts with the next operation: the create below is number 1 and the write number
    // 2. So the file is really made first, and the failing write must take it away again without
    // waiting for a close.
    dos::fail_operation(2, dos::error_disk_write);
    dos::RecordFile failed;
    ASSERT_EQ(dos::create_new(failed, "STRING.RESCUE.2", 4), dos::no_error);
    EXPECT_EQ(dos::write_record(failed, reinterpret_cast<const std::uint8_t*>("EDIT")),
              dos::error_disk_write);
    EXPECT_FALSE(file_exists(file("STRING.RESCUE.2")));
}

TEST_F(DosFiles, TooManyOpenFilesGives4)
{
    write_file(file("MANY"), "x");
    // The vector gets its full size at once, so the records keep their addresses while they are
    // open.
    std::vector<dos::RecordFile> files(40);
    int error = dos::no_error;
    std::size_t opened = 0;
    // The limit has to be met before all 40 are open, or error would still be no_error. The loop
    // stops with "opened" at the index of the refused record, so the closing loop below touches
    // just those that were opened.
    while (opened < files.size() && (error = dos::open_existing(files[opened], "MANY", 1)) == dos::no_error)
        ++opened;
    EXPECT_EQ(error, dos::error_too_many_open_files);
    EXPECT_GE(opened, 8u);
    for (std::size_t i = 0; i < opened; ++i) EXPECT_EQ(dos::close_file(files[i]), dos::no_error);
    // Closing must give the places back, or this open would meet the same limit. The file is left
    // for TearDown, which closes whatever is still open.
    dos::RecordFile again;
    EXPECT_EQ(dos::open_existing(again, "MANY", 1), dos::no_error);
}

TEST_F(DosFiles, ErasesFilesButNotReadOnlyOnesOrDirectories)
{
    write_file(file("Gone.Tmp"), "x");
    write_file(file("RO"), "x");
    test_support::make_read_only(file("RO"));
    std::filesystem::create_directory(home + "/DIR");
    // The name is matched without case here too, so "GONE.TMP" removes the entry "Gone.Tmp"; the
    // same call again finds nothing. Read-only files and directories are refused with "access
    // denied", and the file has to survive the refusal.
    EXPECT_EQ(dos::erase_file("GONE.TMP"), dos::no_error);
    EXPECT_FALSE(file_exists(file("Gone.Tmp")));
    EXPECT_EQ(dos::erase_file("GONE.TMP"), dos::error_file_not_found);
    EXPECT_EQ(dos::erase_file("RO"), dos::error_access_denied);
    EXPECT_EQ(dos::erase_file("DIR"), dos::error_access_denied);
    EXPECT_EQ(dos::erase_file("NODIR\\X"), dos::error_path_not_found);
    EXPECT_TRUE(file_exists(file("RO")));
}

// --- The safe rewrite ------------------------------------------------------------------

TEST_F(DosFiles, RewriteReplacesTheFileOnlyWhenClosed)
{
    write_file(file("STRING.DAT"), "old bytes");
    // The new bytes go into a second file beside the old one, under a hidden name, and the close
    // puts it in place of the old. Until then another reader of STRING.DAT sees the old bytes,
    // while the program that writes sees an empty file.
    dos::RecordFile f;
    ASSERT_EQ(dos::create_rewrite(f, "STRING.DAT", 4), dos::no_error);
    bool end = false;
    ASSERT_EQ(dos::at_end(f, end), dos::no_error);
    EXPECT_TRUE(end);  // reads as empty for the program
    ASSERT_EQ(dos::write_record(f, reinterpret_cast<const std::uint8_t*>("NEW!")), dos::no_error);
    EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes");
    const std::vector<std::string> during = names_in(home);
    // Two names are expected, the old file and the new one. A dot sorts before capital letters, so
    // the new one comes first in the list. What follows its prefix is left open by the check.
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".STRING.DAT.kova-", 0), 0u) << during[0];
    EXPECT_FALSE(dos::find_entry(during[0], dos::mask_ordinary_files).found);  // hidden
    ASSERT_EQ(dos::close_file(f), dos::no_error);
    EXPECT_EQ(read_file(file("STRING.DAT")), "NEW!");
    EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"});
}

TEST_F(DosFiles, RewriteMakesANewFileWithTheNameAsWritten)
{
    std::filesystem::create_directory(home + "/Data");
    // Two rules meet here: the directory exists, so its entry "Data" is used although the path
    // says "DATA", while the file is new and takes its name as the path spells it.
    ASSERT_EQ(rewrite_with("DATA\\KOVA.DAT", "pages"), dos::no_error);
    EXPECT_EQ(names_in(home + "/Data"), std::vector<std::string>{"KOVA.DAT"});
    EXPECT_EQ(read_file(file("Data/KOVA.DAT")), "pages");
}

TEST_F(DosFiles, RewriteRefusesReadOnlyFilesAndMissingDirectories)
{
    write_file(file("RO.DAT"), "keep");
    test_support::make_read_only(file("RO.DAT"));
    std::filesystem::create_directory(home + "/DIR");
    struct Case {
        const char* path;
        int error;
    };
    const Case cases[] = {
        {"RO.DAT", dos::error_access_denied},
        {"DIR", dos::error_access_denied},
        {"NODIR\\STRING.DAT", dos::error_path_not_found},
        {"D:\\STRING.DAT", dos::error_path_not_found},
        {"", dos::error_access_denied},
    };
    // The refusal comes at the create, before anything is written, and the list of names
    // afterwards shows that no hidden file was begun.
    for (const Case& c : cases) {
        dos::RecordFile f;
        EXPECT_EQ(dos::create_rewrite(f, c.path, 4), c.error) << c.path;
    }
    EXPECT_EQ(read_file(file("RO.DAT")), "keep");
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"DIR", "RO.DAT"}));
}

// Each step of a rewrite failing in turn: create, write, close.
TEST_F(DosFiles, FailedRewriteKeepsTheOldBytesAndLeavesNothing)
{
    struct Case {
        int operation;
        int error;
    };
    // The operations count from the create: 1 is the create, 2 and 3 are the two writes and 4 is
    // the close. The rows so put the failure at each step in turn, and each expects its own number
    // to come back.
    const Case cases[] = {
        {1, dos::error_access_denied},
        {2, dos::error_disk_write},
        {3, dos::error_device_write},
        {4, dos::error_disk_write},
    };
    for (const Case& c : cases) {
        write_file(file("STRING.DAT"), "old bytes");
        // Clears what the previous row may have left before the new failure is set.
        dos::clear_failures();
        dos::fail_operation(c.operation, c.error);
        dos::RecordFile f;
        int error = dos::create_rewrite(f, "STRING.DAT", 4);
        if (error == dos::no_error)
            error = dos::write_record(f, reinterpret_cast<const std::uint8_t*>("NEW1"));
        if (error == dos::no_error)
            error = dos::write_record(f, reinterpret_cast<const std::uint8_t*>("NEW2"));
        // The close is called even after a failure, as a program would do. Once an earlier step
        // has failed the first error is kept, and the close must report an error as well, so that
        // a caller who checks just the close does not take the rewrite for done.
        const int closed = dos::close_file(f);
        if (error == dos::no_error) {
            error = closed;
        } else {
            EXPECT_NE(closed, dos::no_error) << "a failed rewrite cannot close as a success";
        }
        EXPECT_EQ(error, c.error) << "operation " << c.operation;
        EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes") << "operation " << c.operation;
        EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"}) << "operation " << c.operation;
    }
}

// A file size limit makes the system itself cut a write short.
TEST_F(DosFiles, RewriteCutShortBySystemKeepsTheOldBytes)
{
    write_file(file("STRING.DAT"), "old bytes of some length");
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write itself reports the problem.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Six bytes let the first record of four pass whole and leave room for two bytes of the
    // second, so the failure comes in the middle of a record.
    small.rlim_cur = 6;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    dos::RecordFile f;
    int error = dos::create_rewrite(f, "STRING.DAT", 4);
    const int first =
        error == dos::no_error ? dos::write_record(f, reinterpret_cast<const std::uint8_t*>("NEW1")) : error;
    const int second = dos::write_record(f, reinterpret_cast<const std::uint8_t*>("NEW2"));
    const int closed = dos::close_file(f);

    // The limit and the signal handler are put back before the results are checked, so that no
    // check can leave the test early with the limit in force, and messages sent to a file are not
    // cut by it. That is why the results were kept in variables.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(first, dos::no_error);
    EXPECT_EQ(second, dos::error_disk_write);
    // The failed write has already given up the rewrite and closed its record, so the close finds
    // nothing open.
    EXPECT_EQ(closed, dos::error_file_not_open);
    EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes of some length");
    EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"});
}

// Beyond a soft limit, as far as the hard one allows, while the raise
// lives; then the soft limit holds again.
TEST_F(DosFiles, ARaisedFileSizeLimitLetsAFileGrowUntilItIsPutBack)
{
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Raising the soft limit helps only up to the hard one, so with a very low hard limit there
    // would be no room for the eight bytes written here.
    if (old_limit.rlim_max != RLIM_INFINITY && old_limit.rlim_max < 64)
        GTEST_SKIP() << "a hard limit below 64 bytes";
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 6;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    // Stops at the first error and returns it. There is no close after a failed write, because a
    // new file whose write fails is removed at once.
    const auto write_two_records = [](const char* name) {
        dos::RecordFile f;
        int error = dos::create_new(f, name, 4);
        if (error == dos::no_error)
            error = dos::write_record(f, reinterpret_cast<const std::uint8_t*>("ONE!"));
        if (error == dos::no_error)
            error = dos::write_record(f, reinterpret_cast<const std::uint8_t*>("TWO!"));
        if (error == dos::no_error) error = dos::close_file(f);
        return error;
    };
    int raised = 0;
    rlimit during{};
    {
        // The raise lasts as long as this object, so the inner block sets its extent. The limit is
        // read inside the block to show that the soft value has reached the hard one.
        const dos::RaisedFileSizeLimit no_soft_limit;
        getrlimit(RLIMIT_FSIZE, &during);
        raised = write_two_records("RAISED.DAT");
    }
    // With six bytes allowed again, the second record would end at byte 8 and fails. The same two
    // records went through a moment before, so the difference comes from the limit alone.
    const int after = write_two_records("AFTER.DAT");
    rlimit put_back{};
    getrlimit(RLIMIT_FSIZE, &put_back);

    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(during.rlim_cur, old_limit.rlim_max);
    EXPECT_EQ(raised, dos::no_error);
    EXPECT_EQ(read_file(file("RAISED.DAT")), "ONE!TWO!");
    EXPECT_EQ(put_back.rlim_cur, 6u);
    EXPECT_EQ(after, dos::error_disk_write);
    EXPECT_FALSE(file_exists(file("AFTER.DAT")));
}

TEST_F(DosFiles, RewriteKeepsPermissionBitsOwnerAndGroup)
{
    write_file(file("STRING.DAT"), "old");
    ASSERT_EQ(chmod(file("STRING.DAT").c_str(), 0664), 0);
    // Only root may give a file to another user, so owner and group are checked just in that case;
    // the permission bits are checked for any user.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file("STRING.DAT").c_str(), 1234, 5678), 0);
    }
    // With this mask a newly made file would get 0600 at most, so 0664 afterwards can come only
    // from the old file. The mask belongs to the whole process and is put back before the first
    // check that could leave the test.
    const mode_t old_mask = umask(077);  // the bits come from the old file, not the mask
    const int error = rewrite_with("STRING.DAT", "new");
    umask(old_mask);
    ASSERT_EQ(error, dos::no_error);
    EXPECT_EQ(read_file(file("STRING.DAT")), "new");
    EXPECT_EQ(permission_bits(file("STRING.DAT")), 0664u);
    if (root) {
        struct stat st {};
        ASSERT_EQ(stat(file("STRING.DAT").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
}

TEST_F(DosFiles, RewriteThroughALinkReplacesTheFileItPointsTo)
{
    std::filesystem::create_directory(home + "/real");
    write_file(file("real/TARGET.DAT"), "old");
    ASSERT_EQ(symlink("real/TARGET.DAT", file("LINK.DAT").c_str()), 0);
    ASSERT_EQ(symlink("LINK.DAT", file("LINK2.DAT").c_str()), 0);
    // Two links are passed, LINK2.DAT to LINK.DAT to the real file, and the first name is given in
    // the other case. The replacement happens at the end of the chain: both links remain links,
    // and neither directory keeps a hidden new file.
    ASSERT_EQ(rewrite_with("link2.dat", "new"), dos::no_error);
    EXPECT_TRUE(std::filesystem::is_symlink(home + "/LINK.DAT"));
    EXPECT_TRUE(std::filesystem::is_symlink(home + "/LINK2.DAT"));
    EXPECT_EQ(read_file(file("real/TARGET.DAT")), "new");
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"LINK.DAT", "LINK2.DAT", "real"}));
    EXPECT_EQ(names_in(home + "/real"), (std::vector<std::string>{"TARGET.DAT"}));
}

TEST_F(DosFiles, AbandoningRemovesUnfinishedRewritesAndClosesFiles)
{
    write_file(file("STRING.DAT"), "old");
    write_file(file("SCHEME.DAT"), "schemes!");
    dos::RecordFile rewrite, plain, dropped;
    ASSERT_EQ(dos::create_rewrite(rewrite, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::create_rewrite(dropped, "KOVA.CFG", 4), dos::no_error);
    ASSERT_EQ(dos::open_existing(plain, "SCHEME.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(rewrite, reinterpret_cast<const std::uint8_t*>("NEW!")), dos::no_error);
    dos::abandon(dropped);
    // Three names are left: the two old files and the hidden new file of the rewrite of
    // STRING.DAT. The one begun for KOVA.CFG went with its abandon, and since that rewrite was not
    // closed, no KOVA.CFG exists.
    EXPECT_EQ(names_in(home).size(), 3u);
    dos::abandon_all();
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"SCHEME.DAT", "STRING.DAT"}));
    EXPECT_EQ(read_file(file("STRING.DAT")), "old");
    std::array<std::uint8_t, 4> record{};
    // abandon_all closes files opened for plain reading too, not just rewrites, so this record no
    // longer counts as open.
    EXPECT_EQ(dos::read_record(plain, record.data()), dos::error_file_not_open);
}

TEST_F(DosFiles, ACrashRemovesOnlyTheNewFilesOfUnfinishedRewrites)
{
    write_file(file("STRING.DAT"), "old");
    write_file(file("SCHEME.DAT"), "schemes!");
    dos::RecordFile rewrite, plain;
    ASSERT_EQ(dos::create_rewrite(rewrite, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::open_existing(plain, "SCHEME.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(rewrite, reinterpret_cast<const std::uint8_t*>("NEW!")), dos::no_error);
    ASSERT_EQ(names_in(home).size(), 3u);
    // Unlike abandon_all this removes the hidden files and leaves the records open, so the plain
    // file can still be read afterwards. The rewrite's own record remains until TearDown drops it.
    dos::remove_unfinished_rewrites();
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"SCHEME.DAT", "STRING.DAT"}));
    EXPECT_EQ(read_file(file("STRING.DAT")), "old");
    std::array<std::uint8_t, 4> record{};
    EXPECT_EQ(dos::read_record(plain, record.data()), dos::no_error);
}

// --- The lookup cache ---------------------------------------------------------------

// Opens the file and reads its first record; true when the layer then
// tells the end of the file (the file holds just that record).
bool first_record_is_last(dos::RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    // The file is left open on purpose: the caller asks again for its end after the file has
    // changed. The steps are joined so that the first one to fail ends the chain and gives false.
    std::vector<std::uint8_t> record(record_size);
    bool end = false;
    return dos::open_existing(file, path, record_size) == dos::no_error &&
           dos::read_record(file, record.data()) == dos::no_error &&
           dos::at_end(file, end) == dos::no_error && end;
}

TEST_F(DosFiles, TheLookupCacheSeesEachChangeOfItsOwnAndEveryChangeAfterAWait)
{
    write_file(file("KOVA.CFG"), "abcd");
    std::filesystem::create_directories(home + "/ELSE");
    std::filesystem::create_directories(home + "/DATA");
    write_file(file("DATA/STRING.DAT"), "s");
    // The lookups below run while this object lives. The two finds that follow are asked early so
    // that there is an earlier answer to go stale; each change after them must then show in the
    // next question without any wait.
    const dos::LookupCache kept;
    ASSERT_TRUE(dos::find_entry("KOVA.CFG", dos::mask_ordinary_files).found);
    ASSERT_TRUE(dos::find_entry("DATA", dos::mask_any_entry).found);
    // The layer's own removals, rewrites, new files and changes of
    // directory and drives are seen by the next step.
    ASSERT_EQ(dos::erase_file("KOVA.CFG"), dos::no_error);
    EXPECT_FALSE(dos::find_entry("KOVA.CFG", dos::mask_ordinary_files).found);
    ASSERT_EQ(rewrite_with("KOVA.CFG", "efgh"), dos::no_error);
    EXPECT_EQ(dos::find_entry("KOVA.CFG", dos::mask_any_entry).attributes, dos::attr_archive);
    dos::RecordFile made;
    ASSERT_EQ(dos::create_new(made, "DATA\\NEW.DAT", 1), dos::no_error);
    EXPECT_TRUE(dos::find_entry("DATA\\NEW.DAT", dos::mask_ordinary_files).found);
    dos::abandon(made);
    EXPECT_FALSE(dos::find_entry("DATA\\NEW.DAT", dos::mask_ordinary_files).found);
    // After the move "DATA\STRING.DAT" starts at ELSE, where there is no such directory. An answer
    // kept under the path as typed would still say that it is found.
    ASSERT_EQ(dos::change_directory("ELSE"), dos::no_error);
    EXPECT_EQ(dos::current_directory().view(), dos_form(home) + "\\ELSE");
    EXPECT_FALSE(dos::find_entry("DATA\\STRING.DAT", dos::mask_ordinary_files).found);
    std::string reason;
    // The directory can also be changed through the host's side of the platform code, and the DOS
    // layer must notice that as well.
    ASSERT_TRUE(platform::host::change_directory(home, reason));
    EXPECT_EQ(dos::current_directory().view(), dos_form(home));
    ASSERT_EQ(dos::map_drive('D', home), dos::no_error);
    EXPECT_TRUE(dos::find_entry("D:\\DATA\\STRING.DAT", dos::mask_ordinary_files).found);
    dos::reset_drives();
    EXPECT_FALSE(dos::find_entry("D:\\DATA\\STRING.DAT", dos::mask_ordinary_files).found);

    // Another program's changes are seen once the program has waited (for
    // a key, a delay or a frame shown): a directory renamed, the current
    // one too, and a file grown.
    dos::RecordFile strings;
    ASSERT_TRUE(first_record_is_last(strings, "DATA\\STRING.DAT", 1));
    bool end = true;
    // These changes go past the layer, through the standard library, as those of another program
    // would. Nothing is asked between them and the delay, because the answers are promised to be
    // fresh only after a wait.
    std::filesystem::rename(home + "/DATA", home + "/MOVED");
    write_file(file("MOVED/STRING.DAT"), "st");
    const std::string moved_home = home + "-moved";
    std::filesystem::rename(home, moved_home);
    platform::delay_ms(1);
    // The file is still open from before the renames and is asked through its record, not its
    // path. "end" was set to true beforehand, so the call has to change it for the check to pass.
    EXPECT_EQ(dos::at_end(strings, end), dos::no_error);
    EXPECT_FALSE(end) << "the file grew";
    EXPECT_EQ(dos::current_directory().view(), dos_form(moved_home));
    EXPECT_FALSE(dos::find_entry("DATA", dos::mask_any_entry).found);
    EXPECT_TRUE(dos::find_entry("MOVED\\STRING.DAT", dos::mask_ordinary_files).found);
    EXPECT_EQ(dos::close_file(strings), dos::no_error);
    // The directory gets its old name back, since TearDown compares the current path with the one
    // it began with.
    std::filesystem::rename(moved_home, home);
}

TEST_F(DosFiles, TheLookupCacheAnswersAlikeWherePathsAreTooLongToKeep)
{
    // Host paths of more than 256 bytes are looked up afresh every time.
    const std::string deep = std::string(150, 'A') + "/" + std::string(150, 'B');
    // Two names of 150 characters and the separator make 301, so the path is past 256 whatever the
    // length of the scratch directory.
    std::filesystem::create_directories(home + "/" + deep);
    write_file(file(deep + "/STRING.DAT"), "s");
    std::string as_dos = deep;
    std::replace(as_dos.begin(), as_dos.end(), '/', '\\');
    const dos::LookupCache kept;
    // The second round asks the same again: a repeated question must get the same answer as the
    // first, also where the path is too long to be kept.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(dos::find_entry(as_dos, dos::mask_any_entry).found);
        EXPECT_TRUE(dos::find_entry(as_dos + "\\string.dat", dos::mask_ordinary_files).found);
        EXPECT_EQ(std::string(dos::host_path_of(as_dos + "\\STRING.DAT").view()), file(deep + "/STRING.DAT"));
    }
    ASSERT_EQ(dos::change_directory(as_dos), dos::no_error);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(dos::current_directory().view(), dos_form(home + "/" + deep));
        EXPECT_TRUE(dos::find_entry("STRING.DAT", dos::mask_ordinary_files).found);
        // From inside the inner directory this goes up one level and comes back to it by its name
        // in small letters, so the search without case is used on a long path too.
        EXPECT_TRUE(dos::find_entry("..\\" + std::string(150, 'b'), dos::mask_any_entry).found);
    }
    ASSERT_EQ(dos::change_directory(dos_form(home)), dos::no_error);
    // The same short name was found a moment ago in the deep directory. Here it must not be, so
    // the answer may not outlast the change of directory.
    EXPECT_FALSE(dos::find_entry("STRING.DAT", dos::mask_ordinary_files).found);
}

// What the program writes into a file it opened changes the file's date,
// and its size as another open of the same file sees it: the cache holds
// neither past the write.
TEST_F(DosFiles, TheLookupCacheSeesWhatTheProgramsOwnWritesChange)
{
    write_file(file("PAGES.DAT"), "ab");
    // The time is set years back, so that a write made now changes it beyond doubt, even where the
    // file system keeps times coarsely.
    struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file("PAGES.DAT").c_str(), long_ago, 0), 0);
    const dos::LookupCache kept;
    const std::int64_t before = dos::find_entry("PAGES.DAT", dos::mask_ordinary_files).written;
    dos::RecordFile reader;
    // Makes the layer look at the size while the file holds a single record. The check after the
    // write then shows whether that earlier size is still used.
    ASSERT_TRUE(first_record_is_last(reader, "PAGES.DAT", 2));

    dos::RecordFile writer;
    ASSERT_EQ(dos::open_existing(writer, "PAGES.DAT", 2), dos::no_error);
    // Record 1 begins at byte 2, which is the end of the file, so the write adds a record and the
    // file grows from two bytes to four. It goes through a second record, while "reader" stays
    // open on the same file.
    ASSERT_EQ(dos::seek_record(writer, 1), dos::no_error);
    ASSERT_EQ(dos::write_record(writer, reinterpret_cast<const std::uint8_t*>("cd")), dos::no_error);
    ASSERT_EQ(dos::close_file(writer), dos::no_error);

    EXPECT_NE(dos::find_entry("PAGES.DAT", dos::mask_ordinary_files).written, before) << "written just now";
    // "reader" still stands after its first record. That was the end before the write and is not
    // any more, so the answer must come from the present size.
    bool end = true;
    EXPECT_EQ(dos::at_end(reader, end), dos::no_error);
    EXPECT_FALSE(end) << "the file has grown by a record";
    EXPECT_EQ(dos::close_file(reader), dos::no_error);
}

// --- Fault injection -----------------------------------------------------------------

TEST_F(DosFiles, InjectedFailureHitsTheNumberedOperationOnly)
{
    write_file(file("RECS"), "AAAABBBBCCCC");
    dos::RecordFile f;
    ASSERT_EQ(dos::open_existing(f, "RECS", 4), dos::no_error);
    EXPECT_EQ(dos::operations_done(), 1);
    // The number is counted from this call, not from the start of the test: one operation is
    // already done, the next read passes and the one after it fails. The failure is used up by
    // that, so the third read works again.
    dos::fail_operation(2, dos::error_device_read);
    std::array<std::uint8_t, 4> record{};
    EXPECT_EQ(dos::read_record(f, record.data()), dos::no_error);
    EXPECT_EQ(dos::read_record(f, record.data()), dos::error_device_read);
    EXPECT_EQ(dos::read_record(f, record.data()), dos::no_error);
    EXPECT_EQ(std::string(record.begin(), record.end()), "BBBB");  // the failed read took nothing
    dos::fail_operation(1, dos::error_path_not_found);
    // An operation that is made to fail must do nothing: the current directory stays where it was.
    EXPECT_EQ(dos::change_directory("\\"), dos::error_path_not_found);
    EXPECT_EQ(host_cwd(), home);
    dos::fail_operation(1, dos::error_device_read);
    // A search has no error number to give back, so a failure shows as an entry that was not
    // found. The same search straight after it succeeds.
    EXPECT_FALSE(dos::find_entry("RECS", 63).found);
    EXPECT_TRUE(dos::find_entry("RECS", 63).found);
    // The count includes the operations that were made to fail: one open, three reads, one change
    // of directory and two searches make 7. Setting a failure does not start it anew.
    EXPECT_EQ(dos::operations_done(), 7);
    EXPECT_EQ(dos::close_file(f), dos::no_error);
}

}  // namespace
