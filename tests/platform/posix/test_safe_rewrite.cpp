// The safe rewrite over POSIX: only regular files, links followed only where
// they may be trusted, the new file's hidden name, its name, owner and mode,
// and a write cut short by the system.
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
#include "platform/crash_rescue.h"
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

// Tests that build files, links and special files with plain POSIX calls, act on them by DOS name
// through the dos calls, and then look at the directory again. Both the error code and what is
// left on disk count, so a listing compared in full also shows a new file left behind. kind_at and
// permission_bits ask the system directly rather than the code being tested. Tests that change the
// umask, the file size limit or a signal's handling change the whole process, so they keep results
// in variables and put the old setting back before checking them.
class PosixSafeRewrite : public DosFileTest {};

// --- File kinds and links --------------------------------------------------------

// What stands at a path, told apart without following a link.
std::string kind_at(const std::string& path)
{
    struct stat st {};
    // lstat describes the link itself, so a dangling link is "link" and not "none". Any failure of
    // lstat reads as "none", not just a missing name.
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
TEST_F(PosixSafeRewrite, OnlyRegularFilesAreOpenedOrReplaced)
{
    using test_support::SpecialFile;
    // The link's target lives one level down, so the listing of home holds just the names the test
    // put there.
    std::filesystem::create_directory(home + "/away");
    for (const SpecialFile kind : {SpecialFile::fifo, SpecialFile::device, SpecialFile::socket}) {
        const std::string name = test_support::special_name(kind);
        const std::string special = file("away/SPECIAL");
        // Clears what the pass before made. Removing a path that is not there is no error, so the
        // first pass needs no special case.
        std::filesystem::remove(special);
        // Making a device node can need rights the process lacks. That counts as a failure, but
        // the loop still goes on to the kinds that can be made.
        if (!test_support::make_special(special, kind)) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "cannot make a " << name << " here";
            continue;
        }
        // Taken from what was really made, so the checks below compare before with after instead
        // of naming a kind.
        const std::string expected_kind = kind_at(special);
        std::filesystem::remove(file("STRING.DAT"));
        std::filesystem::remove(file("LINK.DAT"));
        ASSERT_TRUE(test_support::make_special(file("STRING.DAT"), kind));
        ASSERT_EQ(symlink("away/SPECIAL", file("LINK.DAT").c_str()), 0);
        // The exact name, the same name in another case, and a link: the refusal has to hold
        // however the special file is reached.
        for (const char* path : {"STRING.DAT", "string.dat", "LINK.DAT"}) {
            dos::RecordFile f;
            EXPECT_EQ(dos::open_existing(f, path, 4), dos::error_access_denied) << name << " " << path;
            EXPECT_EQ(f.fd, -1);
            EXPECT_EQ(rewrite_with(path, "NEW!"), dos::error_access_denied) << name << " " << path;
        }
        EXPECT_EQ(kind_at(file("STRING.DAT")), expected_kind) << name;
        EXPECT_EQ(kind_at(file("LINK.DAT")), "link") << name;
        EXPECT_EQ(kind_at(special), expected_kind) << name;
        EXPECT_EQ(names_in(home), (std::vector<std::string>{"LINK.DAT", "STRING.DAT", "away"})) << name;
    }

    // The two calls answer differently here: an open finds no file, while a rewrite is refused,
    // since going ahead would create the link's target.
    ASSERT_EQ(symlink("away/NOTHING", file("DANGLING.DAT").c_str()), 0);
    dos::RecordFile f;
    EXPECT_EQ(dos::open_existing(f, "DANGLING.DAT", 4), dos::error_file_not_found);
    EXPECT_EQ(rewrite_with("DANGLING.DAT", "NEW!"), dos::error_access_denied);
    EXPECT_EQ(kind_at(file("away/NOTHING")), "none");
    EXPECT_EQ(kind_at(file("DANGLING.DAT")), "link");
}

// In a directory that others may write, a link is followed only when it is
// ours or the directory owner's: anyone else could point it at any file.
TEST_F(PosixSafeRewrite, LinksOfOthersInADirectoryOthersMayWriteAreNotFollowed)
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
    // By these cases a link is refused when the directory is sticky or writable by others and the
    // link's owner is neither root, who runs the test, nor the directory's owner. So 0775 is
    // followed, having neither bit, and 01755 is refused for the sticky bit alone. With 01777 the
    // stranger's link passes once the stranger owns the directory too.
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
        // Each case starts from a fresh directory and the old text, because a followed link has
        // left "NEW!" in PRIVATE.DAT.
        std::filesystem::remove_all(file("PUBLIC"));
        write_file(file("PRIVATE.DAT"), "mine");
        std::filesystem::create_directory(file("PUBLIC"));
        // Set by chmod and not at creation, where the umask would take bits such as the write bit
        // for others away.
        ASSERT_EQ(chmod(file("PUBLIC").c_str(), c.directory_mode), 0);
        ASSERT_EQ(chown(file("PUBLIC").c_str(), c.directory_owner, 0), 0);
        ASSERT_EQ(symlink("../PRIVATE.DAT", file("PUBLIC/STRING.DAT").c_str()), 0);
        // lchown changes the link's own owner. chown would follow it and give PRIVATE.DAT away
        // instead, leaving the link as root's.
        ASSERT_EQ(lchown(file("PUBLIC/STRING.DAT").c_str(), c.link_owner, 0), 0);

        dos::RecordFile f;
        const int opened = dos::open_existing(f, "PUBLIC\\STRING.DAT", 4);
        if (opened == dos::no_error) dos::close_file(f);
        const int rewritten = rewrite_with("PUBLIC\\STRING.DAT", "NEW!");
        const int expected = c.followed ? dos::no_error : dos::error_access_denied;
        EXPECT_EQ(opened, expected) << c.label;
        EXPECT_EQ(rewritten, expected) << c.label;
        // A followed rewrite changes the file behind the link, and the next check shows that the
        // link itself stays a link.
        EXPECT_EQ(read_file(file("PRIVATE.DAT")), c.followed ? "NEW!" : "mine") << c.label;
        EXPECT_EQ(kind_at(file("PUBLIC/STRING.DAT")), "link") << c.label;
        EXPECT_EQ(names_in(file("PUBLIC")), std::vector<std::string>{"STRING.DAT"}) << c.label;
    }
}

// --- The new file ---------------------------------------------------------------------

// The new file of a rewrite stands beside the old one under a hidden name
// until it is put in place.
TEST_F(PosixSafeRewrite, TheNewFileHasAHiddenNameUntilItIsInPlace)
{
    write_file(file("STRING.DAT"), "old bytes");
    dos::RecordFile f;
    ASSERT_EQ(dos::create_rewrite(f, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(f, bytes("NEW!")), dos::no_error);
    const std::vector<std::string> during = names_in(home);
    // The old file and the new one. A dot sorts before a capital letter, so the hidden name comes
    // first; just its start is compared, as the rest is not fixed here.
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".STRING.DAT.kova-", 0), 0u) << during[0];
    EXPECT_FALSE(dos::find_entry(during[0], dos::mask_ordinary_files).found);  // hidden
    // The close is what puts the new file in place: after it the hidden name is gone and one file
    // is left.
    ASSERT_EQ(dos::close_file(f), dos::no_error);
    EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"});
}

TEST_F(PosixSafeRewrite, RewriteRefusesADirectoryAndAnotherDrive)
{
    std::filesystem::create_directory(home + "/DIR");
    struct Case {
        const char* path;
        int error;
    };
    const Case cases[] = {
        {"DIR", dos::error_access_denied},
        {"D:\\STRING.DAT", dos::error_path_not_found},
    };
    for (const Case& c : cases) {
        dos::RecordFile f;
        EXPECT_EQ(dos::create_rewrite(f, c.path, 4), c.error) << c.path;
    }
    EXPECT_EQ(names_in(home), std::vector<std::string>{"DIR"});
}

// A link, a FIFO and a link to nothing are names in use too: a new file
// never takes one, and never makes the file a dangling link points to.
TEST_F(PosixSafeRewrite, CreateNewNeverTakesALinkOrASpecialFile)
{
    write_file(file("TARGET.DAT"), "target");
    ASSERT_EQ(symlink("TARGET.DAT", file("LINKED").c_str()), 0);
    ASSERT_TRUE(test_support::make_special(file("PIPE"), test_support::SpecialFile::fifo));
    ASSERT_EQ(symlink("NOWHERE", file("DANGLING").c_str()), 0);
    // A link to a real file, a FIFO, and a link to nothing. Following the last one would find no
    // file and could wrongly take the name as free.
    for (const char* taken : {"LINKED", "PIPE", "DANGLING"}) {
        dos::RecordFile f;
        EXPECT_EQ(dos::create_new(f, taken, 4), dos::error_file_exists) << taken;
        EXPECT_EQ(f.fd, -1) << taken;
    }
    EXPECT_EQ(read_file(file("TARGET.DAT")), "target");
    EXPECT_EQ(kind_at(file("NOWHERE")), "none");

    dos::RecordFile made;
    // A name with two dots and a long middle part is kept as given. Its host path is asked for
    // while the file is still open.
    ASSERT_EQ(dos::create_new(made, "STRING.RESCUE.1", 4), dos::no_error);
    EXPECT_EQ(std::string(dos::host_path_of(made).view()), file("STRING.RESCUE.1"));
    ASSERT_EQ(dos::close_file(made), dos::no_error);
}

TEST_F(PosixSafeRewrite, RewriteMakesANewFileWithTheNameAsWritten)
{
    std::filesystem::create_directory(home + "/Data");
    // The directory is found although its case differs, and keeps its own spelling "Data"; the
    // file is new, so it gets the case it was asked for.
    ASSERT_EQ(rewrite_with("DATA\\KOVA.DAT", "pages"), dos::no_error);
    EXPECT_EQ(names_in(home + "/Data"), std::vector<std::string>{"KOVA.DAT"});
    EXPECT_EQ(read_file(file("Data/KOVA.DAT")), "pages");
}

// A file size limit makes the system itself cut a write short.
TEST_F(PosixSafeRewrite, RewriteCutShortBySystemKeepsTheOldBytes)
{
    write_file(file("STRING.DAT"), "old bytes of some length");
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write come back with an error that
    // the code can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Six bytes hold the first record of 4 but not the second: that one would end at 8, so the
    // system has room for just 2 of its bytes.
    small.rlim_cur = 6;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    // No ASSERT from here until the limit is back: it would return early and leave the tests that
    // follow with a limit of 6 bytes.
    dos::RecordFile f;
    int error = dos::create_rewrite(f, "STRING.DAT", 4);
    const int first =
        error == dos::no_error ? dos::write_record(f, reinterpret_cast<const std::uint8_t*>("NEW1")) : error;
    const int second = dos::write_record(f, reinterpret_cast<const std::uint8_t*>("NEW2"));
    const int closed = dos::close_file(f);

    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(first, dos::no_error);
    EXPECT_EQ(second, dos::error_disk_write);
    // The failed write has already ended the file, so the close finds nothing open and cannot put
    // the short file in place.
    EXPECT_EQ(closed, dos::error_file_not_open);
    EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes of some length");
    EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"});
}

// Beyond a soft limit, as far as the hard one allows, while the raise
// lives; then the soft limit holds again.
TEST_F(PosixSafeRewrite, ARaisedFileSizeLimitLetsAFileGrowUntilItIsPutBack)
{
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // The test needs a hard limit well above the 8 bytes it writes. An infinite limit is told
    // apart first, so the comparison is made on a real number.
    if (old_limit.rlim_max != RLIM_INFINITY && old_limit.rlim_max < 64)
        GTEST_SKIP() << "a hard limit below 64 bytes";
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 6;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    // Writes 8 bytes in two records and stops at the first error, which it returns. The close runs
    // only after two good writes, so its own error is reported as well.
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
        // The raise lasts as long as this object, so the block's end puts the soft limit back
        // before AFTER.DAT is written.
        const dos::RaisedFileSizeLimit no_soft_limit;
        getrlimit(RLIMIT_FSIZE, &during);
        raised = write_two_records("RAISED.DAT");
    }
    const int after = write_two_records("AFTER.DAT");
    rlimit put_back{};
    getrlimit(RLIMIT_FSIZE, &put_back);

    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    // Inside the block the soft limit stood at the hard one, which is as far as a process without
    // special rights can raise it.
    EXPECT_EQ(during.rlim_cur, old_limit.rlim_max);
    EXPECT_EQ(raised, dos::no_error);
    EXPECT_EQ(read_file(file("RAISED.DAT")), "ONE!TWO!");
    EXPECT_EQ(put_back.rlim_cur, 6u);
    EXPECT_EQ(after, dos::error_disk_write);
    // A new file whose write fails is not left behind under its name, not even with the first
    // record that did fit.
    EXPECT_FALSE(file_exists(file("AFTER.DAT")));
}

// Follows links, unlike kind_at. The mask drops the file type and keeps the permission, set-id and
// sticky bits. A failed stat is recorded as a failure and gives 0, since ASSERT cannot be used in
// a function that returns a value.
mode_t permission_bits(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(PosixSafeRewrite, RewriteKeepsPermissionBitsOwnerAndGroup)
{
    write_file(file("STRING.DAT"), "old");
    ASSERT_EQ(chmod(file("STRING.DAT").c_str(), 0664), 0);
    // Giving a file to another user needs root, so without it just the permission bits are
    // checked.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file("STRING.DAT").c_str(), 1234, 5678), 0);
    }
    // Under this mask a file made with 0666 would end up as 0600, so finding 0664 afterwards shows
    // that the bits were copied.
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

TEST_F(PosixSafeRewrite, RewriteThroughALinkReplacesTheFileItPointsTo)
{
    std::filesystem::create_directory(home + "/real");
    write_file(file("real/TARGET.DAT"), "old");
    ASSERT_EQ(symlink("real/TARGET.DAT", file("LINK.DAT").c_str()), 0);
    ASSERT_EQ(symlink("LINK.DAT", file("LINK2.DAT").c_str()), 0);
    // The name is matched without regard to case and then leads through two links: LINK2.DAT to
    // LINK.DAT to real/TARGET.DAT. The file at the end is replaced and both links stay.
    ASSERT_EQ(rewrite_with("link2.dat", "new"), dos::no_error);
    EXPECT_TRUE(std::filesystem::is_symlink(home + "/LINK.DAT"));
    EXPECT_TRUE(std::filesystem::is_symlink(home + "/LINK2.DAT"));
    EXPECT_EQ(read_file(file("real/TARGET.DAT")), "new");
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"LINK.DAT", "LINK2.DAT", "real"}));
    EXPECT_EQ(names_in(home + "/real"), (std::vector<std::string>{"TARGET.DAT"}));
}

}  // namespace
