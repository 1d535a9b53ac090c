// Files of fixed-size records on Windows. Drive letters, case-insensitive
// names, "\" and "/", the attribute bits and the error numbers are the
// system's own, which took them from DOS; what is left to do here: only
// regular files as data files, links followed only where they cannot lead
// onto another user's file, and the safe rewrite (a new file beside the old
// one, flushed, then put in its place by an atomic replace).
#include "platform/record_files.h"

#include <aclapi.h>
#include <windows.h>

#include <array>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/open_files.h"
#include "platform/record_file_system.h"
#include "platform/windows/dos_errors.h"
#include "platform/windows/path_text.h"
#include "platform/windows/resolver.h"
#include "platform/windows/safe_rewrite.h"

namespace platform::dos {

namespace {

PathsOfSlots<WidePath> slot_paths{};

SlotPaths<WidePath>& paths_of(int slot) { return slot_paths[static_cast<std::size_t>(slot)]; }

HANDLE handle_of(SystemHandle handle) { return reinterpret_cast<HANDLE>(handle); }
SystemHandle system_handle(HANDLE handle) { return reinterpret_cast<SystemHandle>(handle); }
static_assert(sizeof(SystemHandle) == sizeof(HANDLE));

int open_found(RecordFile& file, WidePath& host, std::uint16_t record_size, Access access)
{
    const Entry e = examine(host);
    if (e.kind != EntryKind::regular) return refusal(e, Doing::opening_file);
    // Read-write access to a read-only file is refused to everyone, as on DOS.
    if (access == Access::read_write && (e.attributes & FILE_ATTRIBUTE_READONLY)) return error_access_denied;
    const int slot = free_slot();
    if (slot < 0) return error_too_many_open_files;
    const DWORD rights = access == Access::read_write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const HANDLE h = CreateFileW(host.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error(Doing::opening_file);
    // What was examined may have been swapped since: the handle has the last word.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return error_access_denied;
    }
    SlotPaths<WidePath>& paths = paths_of(slot);
    paths.target = host;
    paths.temporary = WidePath{};
    register_file(file, slot, system_handle(h), Opened::existing, record_size, size_not_known);
    return no_error;
}

constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

int rewrite_found(RecordFile& file, WidePath& host, std::uint16_t record_size, Links links)
{
    const Entry e = examine(host);
    if (e.was_link && links == Links::refused) return error_access_denied;
    const bool replaces = e.kind == EntryKind::regular;
    if (e.kind != EntryKind::missing && !replaces) return refusal(e, Doing::walking_path);
    if (replaces) {
        if (e.attributes & FILE_ATTRIBUTE_READONLY) return error_access_denied;
        // Replacing needs the directory only; the old file must still be one
        // that this user may write.
        const HANDLE probe =
            CreateFileW(host.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return last_error(Doing::opening_file);
        CloseHandle(probe);
    }
    const int slot = free_slot();
    if (slot < 0) return error_too_many_open_files;
    if (replaces) keep_stored_name(host);
    SlotPaths<WidePath>& paths = paths_of(slot);
    paths.target = host;
    HANDLE h = INVALID_HANDLE_VALUE;
    const int error = create_temporary(host, paths.temporary, h);
    if (error != no_error) return error;
    if (replaces && (e.attributes & kept_attributes) != 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = e.attributes & kept_attributes;
        SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    }
    register_file(file, slot, system_handle(h), Opened::rewrite, record_size, 0);
    return no_error;
}

// A host path as given on a command line, made full.
bool host_path(std::string_view text, WidePath& host)
{
    WidePath typed;
    return widen_host(text, typed) && full_path(typed, host);
}

}  // namespace

// --- The opens -------------------------------------------------------------------

int system::open_dos(RecordFile& file, std::string_view path, std::uint16_t record_size, Access access)
{
    int error = no_error;
    WidePath host;
    if (!resolve_file(path, host, error)) return error;
    return open_found(file, host, record_size, access);
}

int system::open_host(RecordFile& file, std::string_view host_text, std::uint16_t record_size)
{
    WidePath host;
    if (!host_path(host_text, host)) return error_path_not_found;
    return open_found(file, host, record_size, Access::read_only);
}

int system::rewrite_dos(RecordFile& file, std::string_view path, std::uint16_t record_size, Links links)
{
    int error = no_error;
    WidePath host;
    if (!resolve_file(path, host, error)) return error;
    return rewrite_found(file, host, record_size, links);
}

int system::rewrite_host(RecordFile& file, std::string_view host_text, std::uint16_t record_size, Links links)
{
    WidePath host;
    if (!host_path(host_text, host)) return error_path_not_found;
    return rewrite_found(file, host, record_size, links);
}

int system::make_new(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    int error = no_error;
    WidePath host;
    if (!resolve_file(path, host, error)) return error;
    const int slot = free_slot();
    if (slot < 0) return error_too_many_open_files;
    // Never over any entry, a link or a device of the name included.
    const HANDLE h = CreateFileW(host.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? error_file_exists
                                                                   : dos_error(e, Doing::walking_path);
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return error_access_denied;
    }
    SlotPaths<WidePath>& paths = paths_of(slot);
    paths.target = host;
    paths.temporary = host;
    register_file(file, slot, system_handle(h), Opened::fresh, record_size, 0);
    return no_error;
}

int system::erase(std::string_view path)
{
    int error = no_error;
    WidePath host;
    if (!resolve_file(path, host, error)) return error;
    const DWORD attributes = GetFileAttributesW(host.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error(Doing::opening_file);
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return error_access_denied;
    if (!DeleteFileW(host.c_str())) return last_error(Doing::opening_file);
    return no_error;
}

// --- Calls on an open file ---------------------------------------------------------

system::Moved system::read_some(SystemHandle handle, std::uint8_t* into, std::size_t wanted)
{
    DWORD n = 0;
    if (ReadFile(handle_of(handle), into, static_cast<DWORD>(wanted), &n, nullptr))
        return {n, no_error, false};
    // The end of the file, as some handles report it: nothing more to read.
    if (GetLastError() == ERROR_HANDLE_EOF) return {0, no_error, false};
    return {n, last_error(Doing::reading), false};
}

system::Moved system::write_some(SystemHandle handle, const std::uint8_t* from, std::size_t wanted)
{
    DWORD n = 0;
    if (WriteFile(handle_of(handle), from, static_cast<DWORD>(wanted), &n, nullptr))
        return {n, no_error, false};
    return {n, last_error(Doing::writing), false};
}

int system::seek_to(SystemHandle handle, std::int64_t offset)
{
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(handle_of(handle), to, nullptr, FILE_BEGIN) ? no_error
                                                                        : last_error(Doing::reading);
}

int system::size_of(SystemHandle handle, std::int64_t& size)
{
    LARGE_INTEGER got{};
    if (!GetFileSizeEx(handle_of(handle), &got)) return last_error(Doing::reading);
    size = got.QuadPart;
    return no_error;
}

int system::flush_to_disk(SystemHandle handle)
{
    return FlushFileBuffers(handle_of(handle)) ? no_error : last_error(Doing::writing);
}

int system::close_handle(SystemHandle handle)
{
    return CloseHandle(handle_of(handle)) ? no_error : last_error(Doing::writing);
}

void system::remove_new_file(int slot) { DeleteFileW(paths_of(slot).temporary.c_str()); }

// The system removes no file that is still open without leave to, so the
// new file is closed first; the rewrite is over either way.
bool system::remove_unfinished(int slot, SystemHandle handle)
{
    CloseHandle(handle_of(handle));
    DeleteFileW(paths_of(slot).temporary.c_str());
    return true;
}

// The new file takes the old one's place in one step, a rename over it:
// a reader sees the old file or the new one, never a part of one. (The
// system's ReplaceFileW is no single step, and Wine's leaves a file of its
// own behind when it fails.)
int system::put_in_place(int slot)
{
    const SlotPaths<WidePath>& paths = paths_of(slot);
    return MoveFileExW(paths.temporary.c_str(), paths.target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? no_error
               : last_error(Doing::writing);
}

// The system has no call that flushes a directory; the replace is written
// through (MOVEFILE_WRITE_THROUGH).
int system::sync_directory(int) { return no_error; }

PathText system::host_path_of_slot(int slot) { return narrow(paths_of(slot).target.c_str()); }

// A console's Ctrl-C ends a Windows program where it stands, as before.
void remove_rewrites_at_deadly_signals() {}

}  // namespace platform::dos
