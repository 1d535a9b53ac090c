// Links, file kinds and the safe rewrite's new file, for the POSIX layer:
// only regular files are data files, a link is followed only where it can
// be trusted, and a rewrite writes a new file beside the old one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>

#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/open_files.h"

namespace platform::dos {

// --- Calls cut short by a signal ----------------------------------------------------

// On a file system whose calls a signal can cut short (FUSE, NFS mounted
// with intr), a call may fail with EINTR, since kova's handlers do not ask
// for calls to be restarted. run_ends says whether a retry should give up
// since the run must end; none (the crash rescue) retries until the call
// ends some other way.
using RunEnds = bool (*)();

// Makes call (a system call's -1 and errno) again while a signal cuts it
// short; gives back the last result, with errno EINTR where run_ends stopped it.
template <typename Call>
auto again_while_interrupted(Call call, RunEnds run_ends)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) return result;
        if (run_ends != nullptr && run_ends()) {
            errno = EINTR;
            return result;
        }
    }
}

// fsync of fd; 0, or the errno that stopped it.
int flush_descriptor(int fd, RunEnds run_ends);
// close of fd; 0, or the errno. A close cut short has still closed fd on
// Linux, and a second one could close a descriptor that an open reused.
int close_descriptor(int fd);
// An exclusive create (flags hold O_CREAT | O_EXCL): the descriptor, or -1
// with errno. A create cut short may have made the file before the signal
// came; an empty file of ours of that name is then taken as its doing and
// removed before the create is made again, so that the name is neither
// lost to us nor left behind. Only async-signal-safe calls.
int create_exclusive(const char* path, int flags, mode_t mode, RunEnds run_ends);
// rename of from to to; 0, or the errno. A rename cut short may have been
// done: where a retry finds from gone and to the file from was, it was.
int rename_file(const char* from, const char* to, RunEnds run_ends);

// What a name comes to once its symbolic links are followed.
struct Followed {
    int error = no_error;       // a link not trusted, or the chain broken
    bool exists = false;        // host names an entry that is no link
    bool through_link = false;  // the name was a link
    struct stat status {};      // of that entry, when it exists
};

// Follows the links of host, which then names what they lead to; that may
// not exist (a new file, or a link to nothing). first: host's own status
// (its last name not followed) where the caller has it already.
Followed follow_links(PathText& host, const struct stat* first = nullptr);

// Opens the regular file that follow_links found without waiting on anyone
// (a FIFO swapped in meanwhile would block a plain open) and keeps it only
// when it is still that same file.
// size: the file's, as the open found it.
int open_regular(const PathText& host, const struct stat& expected, int& fd, std::int64_t& size,
                 Access access = Access::read_write);

// Creates the new file of a rewrite beside target, exclusively and never
// through a link, with mode's permission bits as far as the umask lets them.
int create_temporary(const PathText& target, mode_t mode, PathText& temporary, int& fd, RunEnds run_ends);
// Gives the new file of a rewrite the old one's owner, group and permission bits.
void take_owner_and_mode(int fd, const struct stat& old, RunEnds run_ends);

// Flushes the directory that holds target, so that a rename into it lasts;
// 0, or the DOS error of the flush (none where the directory cannot be
// opened, or the file system cannot flush one).
int sync_directory_of(const PathText& target, RunEnds run_ends);

}  // namespace platform::dos
