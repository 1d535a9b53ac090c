/*
 * Translates Windows error codes into DOS ones, using the operation under way where one code has
 * two meanings. The first match wins: file not found, then the device errors, then the table. A
 * code that none of them knows comes out as access denied.
 */
#include "platform/windows/dos_errors.h"

#include "platform/dos_errors.h"

namespace platform::dos {

namespace {

struct ErrorMap {
    DWORD host;
    int dos;
};

constexpr ErrorMap error_map[] = {
    {ERROR_PATH_NOT_FOUND, error_path_not_found}, {ERROR_INVALID_NAME, error_path_not_found},
    {ERROR_BAD_PATHNAME, error_path_not_found},   {ERROR_DIRECTORY, error_path_not_found},
    {ERROR_INVALID_DRIVE, error_path_not_found},  {ERROR_FILENAME_EXCED_RANGE, error_path_not_found},
    {ERROR_BAD_NETPATH, error_path_not_found},    {ERROR_TOO_MANY_OPEN_FILES, error_too_many_open_files},
    {ERROR_ACCESS_DENIED, error_access_denied},   {ERROR_SHARING_VIOLATION, error_access_denied},
    {ERROR_LOCK_VIOLATION, error_access_denied},  {ERROR_DISK_FULL, error_disk_write},
    {ERROR_HANDLE_DISK_FULL, error_disk_write},   {ERROR_FILE_TOO_LARGE, error_disk_write},
    {ERROR_WRITE_PROTECT, error_write_protected},
};

// Errors of the device itself: a read or a write error, as the call was doing.
constexpr DWORD device_errors[] = {
    ERROR_NOT_READY,   ERROR_CRC,        ERROR_SEEK,        ERROR_SECTOR_NOT_FOUND,
    ERROR_WRITE_FAULT, ERROR_READ_FAULT, ERROR_GEN_FAILURE, ERROR_IO_DEVICE,
};

}  // namespace

int dos_error(DWORD host, Doing doing)
{
    if (host == ERROR_FILE_NOT_FOUND)
        return doing == Doing::opening_file ? error_file_not_found : error_path_not_found;
    // ERROR_CRC while writing gives error_device_write; any other operation, opening included,
    // gives error_device_read.
    for (DWORD d : device_errors)
        if (d == host) return doing == Doing::writing ? error_device_write : error_device_read;
    for (const ErrorMap& m : error_map)
        if (m.host == host) return m.dos;
    return error_access_denied;
}

// Call this straight after the failing call: another API call on the same thread may overwrite the
// code that GetLastError returns.
int last_error(Doing doing) { return dos_error(GetLastError(), doing); }

}  // namespace platform::dos
