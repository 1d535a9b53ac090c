// DOS paths over POSIX: the current directory and its changes, names
// matched without regard to case, the directory search and the error
// numbers of opens.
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
#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/host_paths.h"
#include "platform/record_files.h"
#include "tests/platform/dos_files_fixture.h"
#include "tests/support/test_support.h"

using namespace dos_file_tests;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

namespace {

// Checks the DOS path layer against real files in a scratch directory, whose host path is `home`
// and which is the current directory when a test begins. Paths go in as DOS or host spellings, and
// the results are compared with error numbers, attributes, file contents or the directory the
// process is really in. Because relative paths depend on that process-wide directory, tests that
// move it go back to `home` before the next case. Opened files are told apart by their contents,
// since the layer may pick an entry spelled differently from the name asked for.
class PosixDosPaths : public DosFileTest {};

// The mask keeps the set-id and sticky bits beside the nine access bits, so a mode read here can
// be put back whole with chmod. A failed stat is reported and gives 0, as the struct starts
// zeroed.
mode_t permission_bits(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// "C:" and the host path with backslashes, as DOS would show it.
std::string dos_form(const std::string& host)
{
    // The host path must be absolute: its leading slash becomes the backslash after the drive, so
    // "/tmp/x" gives "C:\tmp\x".
    std::string result = "C:" + host;
    for (char& c : result)
        if (c == '/') c = '\\';
    return result;
}

// --- Paths and the current directory ------------------------------------------

TEST_F(PosixDosPaths, ReadsTheCurrentDirectoryWithDriveAndBackslashes)
{
    EXPECT_EQ(dos::current_directory().view(), dos_form(home));
    ASSERT_EQ(dos::change_directory("C:\\"), dos::no_error);
    EXPECT_EQ(dos::current_directory().view(), "C:\\");
    ASSERT_EQ(dos::change_directory(dos_form(home)), dos::no_error);
}

TEST_F(PosixDosPaths, NamesTheSameDirectoryInEveryFormOfPath)
{
    std::filesystem::create_directories(home + "/BBS/DATA");
    // Spelled as the directories were created, so the lower-case forms below also prove that the
    // reported path takes its names from the disk and not from the request.
    const std::string expected = dos_form(home) + "\\BBS\\DATA";
    const std::string below_root = dos_form(home).substr(3);  // without "C:\"
    // Lets one form climb out of the scratch directory and come back in by name. `home` must not
    // end in a slash, or this would be empty.
    const std::string own_name = std::filesystem::path(home).filename().string();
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
    for (const std::string& form : forms) {
        EXPECT_EQ(dos::change_directory(form), dos::no_error) << form;
        EXPECT_EQ(dos::current_directory().view(), expected) << form;
        // Half of the forms are relative, so each round has to start from the scratch directory
        // again; going on from elsewhere would spoil the later ones.
        ASSERT_EQ(dos::change_directory(dos_form(home)), dos::no_error);
    }
    // From the root, a relative path starts there.
    ASSERT_EQ(dos::change_directory("/"), dos::no_error);
    EXPECT_EQ(dos::change_directory(below_root + "\\bbs\\data"), dos::no_error);
    EXPECT_EQ(dos::current_directory().view(), expected);
    ASSERT_EQ(dos::change_directory(dos_form(home)), dos::no_error);
}

TEST_F(PosixDosPaths, RefusesToChangeToWhatIsNoDirectory)
{
    write_file(file("PLAIN.TXT"), "x");
    std::filesystem::create_directory(home + "/SUB");
    struct Case {
        const char* path;
        int error;
    };
    // The paths with ".." must fail although striking out the name before it would leave a good
    // directory: "PLAIN.TXT\.." steps through a file and "MISSING\..\SUB\.." through nothing. The
    // accepted paths all name the directory already current.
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
        // Starts as the opposite of the expected answer, so a call that never sets it fails the
        // test: for "MISSING" it starts true and must come back false.
        bool possible = !(c.error == dos::no_error);
        // A "no" is not an error here: the call succeeds and the answer comes back in `possible`.
        EXPECT_EQ(dos::can_change_directory(c.path, possible), dos::no_error) << c.path;
        EXPECT_EQ(possible, c.error == dos::no_error) << c.path;
        EXPECT_EQ(dos::change_directory(c.path), c.error) << c.path;
        // Holds for refused and accepted paths alike, since none of them leads anywhere else.
        EXPECT_EQ(host_cwd(), home) << c.path;
    }
}

// For each path: whether can_change_directory says yes, and whether a real
// change then works (and is taken back), bit 2i and 2i+1.
unsigned test_and_change(const std::vector<std::string>& paths, const std::string& home)
{
    // ~0u marks a failed run, so the list must stay below 16 paths: 16 would fill all 32 bits, and
    // a yes to everything would look like failure. The 13 paths used below take 26 bits.
    unsigned answers = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        bool possible = false;
        if (dos::can_change_directory(paths[i], possible) != dos::no_error || host_cwd() != home) return ~0u;
        const bool changed = dos::change_directory(paths[i]) == dos::no_error;
        // Goes back by the system call and the absolute host path, so the return does not lean on
        // the layer under test.
        if (chdir(home.c_str()) != 0) return ~0u;
        answers |= (possible ? 1u : 0u) << (2 * i);
        answers |= (changed ? 1u : 0u) << (2 * i + 1);
    }
    return answers;
}

TEST_F(PosixDosPaths, TellsWhetherAChangeWouldWorkWithoutMakingIt)
{
    std::filesystem::create_directories(home + "/OPEN/INNER");
    std::filesystem::create_directory(home + "/SHUT");
    std::filesystem::create_directory(home + "/NONE");
    // Without execute bits a directory cannot be entered. Root is not held to that, which is why
    // the answers are taken a second time as another user.
    chmod(file("SHUT").c_str(), 0644);  // may be read, not searched
    chmod(file("NONE").c_str(), 0);
    symlink("OPEN", file("TO_OPEN").c_str());
    symlink("GONE", file("TO_GONE").c_str());
    // Directories named with 200 characters each, 21 deep: the host path of
    // the 20th is within the system's limit of 4096, of the 21st past it.
    const std::string long_name(200, 'L');
    std::string deep;
    ASSERT_EQ(chdir(home.c_str()), 0);
    // Goes down one name at a time, because a single path to the last directory would itself be
    // past the limit.
    for (int i = 0; i < 21; ++i) {
        ASSERT_EQ(mkdir(long_name.c_str(), 0755), 0);
        ASSERT_EQ(chdir(long_name.c_str()), 0);
        deep += (i == 0 ? "" : "\\") + long_name;
    }
    ASSERT_EQ(chdir(home.c_str()), 0);
    // Twenty names of 200 characters and the 19 separators between them: 201 * 20 - 1 = 4019
    // characters, without a trailing backslash.
    const std::string shallow = deep.substr(0, 201 * 20 - 1);
    // The order matters: the checks below pick out SHUT and NONE as 8 and 9, and the two long
    // paths as 11 and 12.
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
    // Compares the forecast with the real change only, as the right answer for SHUT and NONE
    // depends on who runs the test.
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ((answers >> (2 * i)) & 1u, (answers >> (2 * i + 1)) & 1u) << paths[i].substr(0, 40);
    EXPECT_EQ((answers >> (2 * 11)) & 3u, 3u) << "a long path within the system's limit";
    EXPECT_EQ((answers >> (2 * 12)) & 3u, 0u) << "a path past the system's limit";
    if (geteuid() == 0) {
        const mode_t kept = permission_bits(home);
        // The other user must be able to pass through the scratch directory, whatever mode it was
        // made with; the old mode is put back after the child has ended.
        chmod(home.c_str(), 0755);
        // Giving up root cannot be undone, so a child does it and the parent keeps the rights it
        // needs for clearing up.
        const pid_t child = fork();
        if (child == 0) {
            // The group goes first: once the user id is dropped, the process may no longer change
            // its group.
            const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
            const unsigned theirs = dropped ? test_and_change(paths, home) : ~0u;
            // Expectations failed in the child would not reach the parent's results, so everything
            // is folded into one exit status. Here SHUT and NONE must be refused outright, both
            // bits 0.
            bool agree = theirs != ~0u && ((theirs >> (2 * 8)) & 3u) == 0 && ((theirs >> (2 * 9)) & 3u) == 0;
            for (std::size_t i = 0; i < paths.size(); ++i)
                agree = agree && ((theirs >> (2 * i)) & 1u) == ((theirs >> (2 * i + 1)) & 1u);
            // Leaves without running exit handlers or the fixture's teardown, which belong to the
            // parent.
            _exit(agree ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        chmod(home.c_str(), kept);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "as a user without the right to search";
    }
    chmod(file("SHUT").c_str(), 0755);
    chmod(file("NONE").c_str(), 0755);
    // Too deep for the scratch directory's own removal: the deepest first.
    for (int depth = 21; depth > 0; --depth) {
        // Each round walks down depth - 1 levels and removes the one below: 20 steps for the 21st
        // directory, none for the first. Every call names a single directory, so the path limit is
        // never met.
        ASSERT_EQ(chdir(home.c_str()), 0);
        for (int i = 1; i < depth; ++i) ASSERT_EQ(chdir(long_name.c_str()), 0);
        EXPECT_EQ(rmdir(long_name.c_str()), 0);
    }
    ASSERT_EQ(chdir(home.c_str()), 0);
}

// --- Names without regard to case -----------------------------------------------

TEST_F(PosixDosPaths, MatchesNamesIgnoringCaseWithTheExactNameFirst)
{
    std::filesystem::create_directory(home + "/Data");
    write_file(file("Data/String.Dat"), "mixed");
    write_file(file("abc"), "lower");
    write_file(file("ABC"), "upper");
    write_file(file("aBc"), "camel");
    struct Case {
        const char* path;
        const char* bytes;
    };
    // The bytes tell which file was opened. For "Abc" the candidates are "ABC", "aBc" and "abc";
    // capitals have the lower byte values, so "ABC" wins.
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
TEST_F(PosixDosPaths, MatchesNamesInADirectoryOfManyEntries)
{
    std::filesystem::create_directory(home + "/Many");
    // Created among the fillers, so that they lie apart whatever order the directory keeps.
    const char* const variants[] = {"bIg.dAt", "BIG.DAt", "big.dat", "BiG.DAT"};
    for (int i = 0; i < 1000; ++i) {
        // Falls at i = 0, 250, 500 and 750, one variant each. Every variant holds its own name,
        // seven bytes, so one record shows which was opened.
        if (i % 250 == 0) write_file(file(std::string("Many/") + variants[i / 250]), variants[i / 250]);
        // The padding brings each name to about 100 characters, so the listing runs to some
        // 100,000 bytes.
        write_file(file("Many/filler-" + std::to_string(i) + "-" + std::string(90, 'x')), "");
    }
    dos::RecordFile f;
    // None of the four variants is spelled this way, so byte order decides: "BIG.DAt" comes before
    // "BiG.DAT" because 'I' sorts before 'i'.
    ASSERT_EQ(dos::open_existing(f, "MANY\\Big.Dat", 7), dos::no_error);
    std::array<std::uint8_t, 7> record{};
    EXPECT_EQ(dos::read_record(f, record.data()), dos::no_error);
    EXPECT_EQ(std::string(record.begin(), record.end()), "BIG.DAt");
    EXPECT_EQ(dos::close_file(f), dos::no_error);
}

TEST_F(PosixDosPaths, RewriteKeepsTheNameOfTheMatchingEntry)
{
    write_file(file("string.dat"), "old");
    ASSERT_EQ(rewrite_with("STRING.DAT", "new!"), dos::no_error);
    ASSERT_EQ(rewrite_with("kova.cfg", "cfg"), dos::no_error);
    ASSERT_EQ(rewrite_with("KOVA.CFG", "cfg2"), dos::no_error);
    // Two entries, not four: a rewrite under another case reuses the entry that is there, and only
    // a name with no match is created as given.
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"kova.cfg", "string.dat"}));
    EXPECT_EQ(read_file(file("string.dat")), "new!");
    EXPECT_EQ(read_file(file("kova.cfg")), "cfg2");
}

// --- The directory search ------------------------------------------------------------

TEST_F(PosixDosPaths, FindsEntriesByMaskWithTheirAttributes)
{
    write_file(file("PLAIN"), "x");
    write_file(file("RO"), "x");
    test_support::make_read_only(file("RO"));
    write_file(file("GROUPW"), "x");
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
    // Attributes add up from 1 read-only, 2 hidden, 16 directory and 32 archive, so ".HID" gives
    // 32 + 2 = 34. Hidden entries and directories need their bits in the mask, which is why
    // ".HDIR" is missed with 16 and found with 18. Plain files are found even with mask 0.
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
        if (c.found) {
            EXPECT_EQ(entry.attributes, c.attributes) << c.path;
        }
    }
}

// --- Opening ------------------------------------------------------------------------

TEST_F(PosixDosPaths, RefusesOpensWithTheDosErrorNumbers)
{
    write_file(file("RO.DAT"), "keep");
    test_support::make_read_only(file("RO.DAT"));
    write_file(file("PLAIN"), "x");
    std::filesystem::create_directory(home + "/DIR");
    struct Case {
        const char* path;
        int error;
    };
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
        // A refused open must leave no descriptor behind in the record.
        EXPECT_EQ(f.fd, -1) << c.path;
    }
    EXPECT_EQ(read_file(file("RO.DAT")), "keep");

    // Host paths of the command line, and links, tell a missing file in a
    // directory that is there from a directory that is missing.
    ASSERT_EQ(symlink("NODIR/STRING.DAT", file("TO_NODIR.DAT").c_str()), 0);
    // Both links dangle, and what is missing at the target decides the error: here the directory
    // exists and only the file is absent, so it is the file that is not found.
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
    // The link itself is an entry that can be matched by name, so the error has to come from
    // following it to its missing directory.
    dos::RecordFile through_link;
    EXPECT_EQ(dos::open_existing(through_link, "TO_NODIR.DAT", 4), dos::error_path_not_found);
}

}  // namespace
