#include "platform/posix/safe_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/dos_faults.h"
#include "platform/posix/dos_errors.h"
#include "platform/posix/path_text.h"
#include "platform/start_up_layout.h"

namespace platform::dos {

// --- Calls cut short by a signal ----------------------------------------------------

int flush_descriptor(int fd, RunEnds run_ends)
{
    return again_while_interrupted([fd] { return fsync(fd); }, run_ends) == 0 ? 0 : errno;
}

int close_descriptor(int fd) { return close(fd) == 0 || errno == EINTR ? 0 : errno; }

int create_exclusive(const char* path, int flags, mode_t mode, RunEnds run_ends)
{
    for (;;) {
        const int fd = open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
        struct stat st {};
        if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size == 0 &&
            st.st_nlink == 1)
            unlink(path);
        if (run_ends != nullptr && run_ends()) {
            errno = EINTR;
            return -1;
        }
    }
}

int rename_file(const char* from, const char* to, RunEnds run_ends)
{
    // What from is, so that a retry that finds it gone can tell whether the
    // rename cut short was done after all.
    struct stat moving {};
    const bool known = lstat(from, &moving) == 0;
    for (bool cut_short = false;; cut_short = true) {
        if (rename(from, to) == 0) return 0;
        const int failed = errno;
        if (failed == EINTR) {
            if (run_ends != nullptr && run_ends()) return EINTR;
            continue;
        }
        struct stat now {};
        if (cut_short && failed == ENOENT && known && lstat(to, &now) == 0 && now.st_dev == moving.st_dev &&
            now.st_ino == moving.st_ino)
            return 0;
        return failed;
    }
}

// --- Links and file kinds -----------------------------------------------------------

namespace {

// In a directory that others may write, anyone there could swap a data file
// for a link to any file of ours; such a link is followed only when it is
// this user's or the directory owner's (Linux's protected_symlinks rule).
// Start-up layout: out of line, off follow_links's frame, which every open
// passes through (the directory's path takes a page).
KOVA_OUT_OF_LINE bool link_trusted(const PathText& link, const struct stat& link_status)
{
    PathText directory = link;
    drop_last_name(directory);
    struct stat dir {};
    if (stat(c_str(directory), &dir) != 0) return false;
    // Writable by its owner and group only, a directory is as trusted as they are.
    const bool others_may_write = (dir.st_mode & (S_IWOTH | S_ISVTX)) != 0;
    return !others_may_write || link_status.st_uid == geteuid() || link_status.st_uid == dir.st_uid;
}

// Puts into host what the link that host names points to; false when that
// does not fit or cannot be read. Start-up layout: out of line, off
// follow_links's frame (the link's text alone takes a page).
KOVA_OUT_OF_LINE bool step_through_link(PathText& host)
{
    std::array<char, PathText{}.chars.size()> link{};
    const ssize_t n = readlink(c_str(host), link.data(), path_capacity);
    const std::string_view target(link.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    if (target.empty()) return false;
    if (target[0] == '/') return set_path(host, target);
    truncate_path(host, last_name_start(host));
    return append(host, target);
}

// Follows the links of host, which then names what they lead to; that may
// not exist (a new file, or a link to nothing). first: host's own status
// (its last name not followed) where the caller has it already.
}  // namespace

Followed follow_links(PathText& host, const struct stat* first)
{
    Followed result;
    for (int hop = 0; hop < 40; ++hop) {
        if (hop == 0 && first != nullptr) {
            result.status = *first;
        } else if (lstat(c_str(host), &result.status) != 0) {
            if (errno != ENOENT) result.error = dos_error(errno, Doing::walking_path);
            return result;
        }
        if (!S_ISLNK(result.status.st_mode)) {
            result.exists = true;
            return result;
        }
        if (!link_trusted(host, result.status)) {
            result.error = error_access_denied;
            return result;
        }
        result.through_link = true;
        if (!step_through_link(host)) {
            result.error = error_path_not_found;
            return result;
        }
    }
    result.error = error_path_not_found;  // a loop of links
    return result;
}

// size: the file's, as the open found it.
int open_regular(const PathText& host, const struct stat& expected, int& fd, std::int64_t& size,
                 Access access)
{
    const int mode = access == Access::read_write ? O_RDWR : O_RDONLY;
    fd = open(c_str(host), mode | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? error_access_denied : dos_error(errno, Doing::opening_file);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != expected.st_dev ||
        st.st_ino != expected.st_ino) {
        close(fd);
        fd = -1;
        return error_access_denied;
    }
    size = st.st_size;
    // O_NONBLOCK stays: it changes nothing for a regular file.
    return no_error;
}

// --- Safe rewrite ------------------------------------------------------------------

namespace {

std::uint32_t name_counter = 0;

// A hidden name beside the target that tells whose it is and seldom clashes:
// ".STRING.DAT.kova-k3x9q2".
bool make_temporary_name(const PathText& target, PathText& temporary)
{
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    constexpr std::size_t kept_name = 200;  // room for the marks within a name
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint32_t mix = static_cast<std::uint32_t>(now.tv_nsec) ^
                        (static_cast<std::uint32_t>(getpid()) << 12) ^ (++name_counter * 2654435761u);
    std::array<char, 6> suffix{};
    for (char& c : suffix) {
        c = digits[mix % 36];
        mix = mix / 36 + static_cast<std::uint32_t>(now.tv_sec) * 31u + name_counter;
    }
    const std::size_t start = last_name_start(target);
    std::string_view name(target.chars.data() + start, target.length - start);
    if (name.size() > kept_name) name = name.substr(0, kept_name);
    temporary = target;
    truncate_path(temporary, start);
    if (append(temporary, ".") && append(temporary, name) && append(temporary, ".kova-") &&
        append(temporary, std::string_view(suffix.data(), suffix.size())) && temporary.length < PATH_MAX)
        return true;
    // Where the target's path comes near the system's limit, the long form
    // may not fit beside it: ".kova" and two marks, shorter than the names
    // of kova's own files.
    truncate_path(temporary, start);
    return append(temporary, ".kova") && append(temporary, std::string_view(suffix.data(), 2)) &&
           temporary.length < PATH_MAX;
}

}  // namespace

// Creates the new file exclusively, never through a link, with the old
// file's permission bits as far as the umask lets them.
int create_temporary(const PathText& target, mode_t mode, PathText& temporary, int& fd, RunEnds run_ends)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!make_temporary_name(target, temporary)) return error_path_not_found;
        fd = create_exclusive(c_str(temporary), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              mode & 0777, run_ends);
        if (fd < 0 && errno == EINTR) return error_interrupted;
        if (fd >= 0) return no_error;
        if (errno != EEXIST) return dos_error(errno, Doing::walking_path);
    }
    return error_access_denied;
}

// The new file of a rewrite takes the old one's owner and group where the
// system allows, and its permission bits whatever the umask. Only once the
// new file is registered: a crash in any step here must find it to remove.
void take_owner_and_mode(int fd, const struct stat& old, RunEnds run_ends)
{
    // Where the owner cannot be given away, the group may still be;
    // failing both, the file stays ours as any new file would be.
    crash_if_asked(CrashStep::giving_owner);
    const auto give_owner = [&](uid_t owner) {
        return again_while_interrupted([&] { return fchown(fd, owner, old.st_gid); }, run_ends);
    };
    if (give_owner(old.st_uid) != 0) static_cast<void>(give_owner(static_cast<uid_t>(-1)));
    // After the owner, since a change of owner may clear set-id bits.
    crash_if_asked(CrashStep::giving_mode);
    static_cast<void>(again_while_interrupted([&] { return fchmod(fd, old.st_mode & 07777); }, run_ends));
}

int sync_directory_of(const PathText& target, RunEnds run_ends)
{
    PathText directory = target;
    drop_last_name(directory);
    // A directory that cannot be opened cannot be flushed either; the file
    // is in place by now, so that is no failure of the rewrite.
    const int dir = again_while_interrupted(
        [&] { return open(c_str(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, run_ends);
    if (dir < 0) return no_error;
    int error = no_error;
    // Some file systems cannot flush a directory and say so; they need not.
    // One cut short where the run must end is left unflushed, as one that
    // cannot be opened is.
    const int failed = flush_descriptor(dir, run_ends);
    if (failed != 0 && failed != EINVAL && failed != EROFS && failed != EINTR)
        error = dos_error(failed, Doing::writing);
    close_descriptor(dir);
    return error;
}

}  // namespace platform::dos
