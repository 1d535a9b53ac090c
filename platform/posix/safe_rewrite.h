// Links, file kinds and the safe rewrite's new file, for the POSIX layer:
// only regular files are data files, a link is followed only where it can
// be trusted, and a rewrite writes a new file beside the old one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/open_files.h"

namespace platform::dos {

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
int create_temporary(const PathText& target, mode_t mode, PathText& temporary, int& fd);
// Gives the new file of a rewrite the old one's owner, group and permission bits.
void take_owner_and_mode(int fd, const struct stat& old);

// Flushes the directory that holds target, so that a rename into it lasts;
// 0, or the DOS error of the flush (none where the directory cannot be
// opened, or the file system cannot flush one).
int sync_directory_of(const PathText& target);

}  // namespace platform::dos
