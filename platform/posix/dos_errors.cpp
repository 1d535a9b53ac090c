/*
 * Turns a host errno into a DOS error code. ENOENT and EIO depend on what the caller was doing;
 * other values are looked up in a fixed table.
 */
#include "platform/posix/dos_errors.h"

#include <cerrno>

#include "platform/dos_errors.h"

namespace platform::dos {

namespace {

struct ErrorMap {
    int host;
    int dos;
};

// clang-format off
constexpr ErrorMap error_map[] = {
    {ENOTDIR, error_path_not_found},
    {ENAMETOOLONG, error_path_not_found},
    {ELOOP, error_path_not_found},
    {EMFILE, error_too_many_open_files},
    {ENFILE, error_too_many_open_files},
    {EACCES, error_access_denied},
    {EPERM, error_access_denied},
    {EISDIR, error_access_denied},
    {ENOSPC, error_disk_write},
    {EDQUOT, error_disk_write},
    {EFBIG, error_disk_write},  // past the file size limit (ulimit -f)
    {EROFS, error_write_protected},
};
// clang-format on

}  // namespace

int dos_error(int host, Doing doing)
{
    if (host == ENOENT) return doing == Doing::opening_file ? error_file_not_found : error_path_not_found;
    if (host == EIO) return doing == Doing::writing ? error_device_write : error_device_read;
    for (const ErrorMap& m : error_map)
        if (m.host == host) return m.dos;
    // An errno without a table entry becomes access denied, and so does 0, so call this only once
    // a host call has failed.
    return error_access_denied;
}

}  // namespace platform::dos
