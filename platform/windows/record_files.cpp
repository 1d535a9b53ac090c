// Files of fixed-size records on Windows. Drive letters, case-insensitive
// names, "\" and "/", the attribute bits and the error numbers are the
// system's own, which took them from DOS; what is left to do here: only
// regular files as data files, links followed only where they cannot lead
// onto another user's file, and the safe rewrite (a new file beside the old
// one, flushed, then put in its place by an atomic replace).
#include "platform/record_files.h"

#include <aclapi.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos_faults.h"
#include "platform/windows/dos_errors.h"
#include "platform/windows/path_text.h"
#include "platform/windows/resolver.h"
#include "platform/windows/safe_rewrite.h"

namespace platform::dos {

namespace {

// --- Open files ----------------------------------------------------------------
// Every open file is listed, so that the end of the program can close them
// and remove the new files of rewrites that never finished. A RecordFile's
// descriptor is its place in the list.

constexpr int open_file_limit = 16;

struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool rewriting = false;
    bool remove_on_drop = false;  // a rewrite's new file, or a file made new: temporary names it
    bool replaces = false;        // an old file stands at the target
    WidePath target;
    WidePath temporary;
};

std::array<OpenFile, open_file_limit> open_files{};

int free_slot()
{
    for (int i = 0; i < open_file_limit; ++i)
        if (open_files[i].handle == INVALID_HANDLE_VALUE) return i;
    return -1;
}

OpenFile* slot_of(const RecordFile& file)
{
    if (file.fd < 0 || file.fd >= open_file_limit) return nullptr;
    OpenFile& slot = open_files[static_cast<std::size_t>(file.fd)];
    return slot.handle == INVALID_HANDLE_VALUE ? nullptr : &slot;
}

// Closes the file and, for a rewrite, removes its new file.
void drop(OpenFile& slot)
{
    CloseHandle(slot.handle);
    if (slot.remove_on_drop) DeleteFileW(slot.temporary.c_str());
    slot.handle = INVALID_HANDLE_VALUE;
    slot.rewriting = false;
    slot.remove_on_drop = false;
}

void forget(RecordFile& file)
{
    file.fd = -1;
    file.rewriting = false;
    file.fresh = false;
}

int fail_rewrite(RecordFile& file, int error)
{
    if (OpenFile* slot = slot_of(file)) drop(*slot);
    forget(file);
    return error;
}

enum class Opened : std::uint8_t { existing, rewrite, fresh };

void register_file(RecordFile& file, int index, HANDLE handle, Opened how, std::uint16_t record_size)
{
    OpenFile& slot = open_files[static_cast<std::size_t>(index)];
    slot.rewriting = how == Opened::rewrite;
    slot.remove_on_drop = how != Opened::existing;
    // The handle last: a crash filter takes a slot with a handle as one whose path is whole.
    slot.handle = handle;
    file.fd = index;
    file.rewriting = how == Opened::rewrite;
    file.fresh = how == Opened::fresh;
    file.record_size = record_size;
}

// --- Safe rewrite ------------------------------------------------------------------

// The new file takes the old one's place in one step, a rename over it:
// a reader sees the old file or the new one, never a part of one. (The
// system's ReplaceFileW is no single step, and Wine's leaves a file of its
// own behind when it fails.)
bool put_in_place(const OpenFile& slot)
{
    return MoveFileExW(slot.temporary.c_str(), slot.target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

int commit_rewrite(RecordFile& file, OpenFile& slot)
{
    if (!FlushFileBuffers(slot.handle)) return fail_rewrite(file, last_error(Doing::writing));
    const bool closed = CloseHandle(slot.handle);
    slot.handle = INVALID_HANDLE_VALUE;
    forget(file);
    int error = closed ? no_error : last_error(Doing::writing);
    if (error == no_error && !put_in_place(slot)) error = last_error(Doing::writing);
    if (error != no_error) DeleteFileW(slot.temporary.c_str());
    slot.rewriting = false;
    slot.remove_on_drop = false;
    return error;
}

// A file made new stays where it is once it is whole on the disk.
int commit_new(RecordFile& file, OpenFile& slot)
{
    if (!FlushFileBuffers(slot.handle)) return fail_rewrite(file, last_error(Doing::writing));
    const bool closed = CloseHandle(slot.handle);
    slot.handle = INVALID_HANDLE_VALUE;
    slot.remove_on_drop = false;
    forget(file);
    if (closed) return no_error;
    const int error = last_error(Doing::writing);
    DeleteFileW(slot.temporary.c_str());
    return error;
}

}  // namespace

// --- Files of fixed-size records ---------------------------------------------------

namespace {

enum class Access : std::uint8_t { read_write, read_only };

int open_host(RecordFile& file, WidePath& host, std::uint16_t record_size, Access access)
{
    const Entry e = examine(host);
    if (e.kind != EntryKind::regular) return refusal(e, Doing::opening_file);
    // Read-write access to a read-only file is refused to everyone, as on DOS.
    if (access == Access::read_write && (e.attributes & FILE_ATTRIBUTE_READONLY)) return error_access_denied;
    const int index = free_slot();
    if (index < 0) return error_too_many_open_files;
    const DWORD rights = access == Access::read_write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const HANDLE h = CreateFileW(host.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error(Doing::opening_file);
    // What was examined may have been swapped since: the handle has the last word.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return error_access_denied;
    }
    OpenFile& slot = open_files[static_cast<std::size_t>(index)];
    slot.target = host;
    slot.temporary = WidePath{};
    register_file(file, index, h, Opened::existing, record_size);
    return no_error;
}

int open_resolved(RecordFile& file, std::string_view path, std::uint16_t record_size, Access access)
{
    forget(file);
    int error = no_error;
    if (injected_failure(error)) return error;
    WidePath host;
    if (!resolve_file(path, host, error)) return error;
    return open_host(file, host, record_size, access);
}

int rewrite_host(RecordFile& file, WidePath& host, std::uint16_t record_size, Links links)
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
    const int index = free_slot();
    if (index < 0) return error_too_many_open_files;
    if (replaces) keep_stored_name(host);
    OpenFile& slot = open_files[static_cast<std::size_t>(index)];
    slot.target = host;
    slot.replaces = replaces;
    HANDLE h = INVALID_HANDLE_VALUE;
    const int error = create_temporary(host, slot.temporary, h);
    if (error != no_error) return error;
    if (replaces && (e.attributes & kept_attributes) != 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = e.attributes & kept_attributes;
        SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    }
    register_file(file, index, h, Opened::rewrite, record_size);
    return no_error;
}

// A host path as given on a command line, made full.
bool host_path(std::string_view text, WidePath& host)
{
    WidePath typed;
    return widen_host(text, typed) && full_path(typed, host);
}

}  // namespace

int open_existing(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    return open_resolved(file, path, record_size, Access::read_write);
}

int open_for_reading(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    return open_resolved(file, path, record_size, Access::read_only);
}

int open_host_for_reading(RecordFile& file, std::string_view host_text, std::uint16_t record_size)
{
    forget(file);
    int error = no_error;
    if (injected_failure(error)) return error;
    WidePath host;
    if (!host_path(host_text, host)) return error_path_not_found;
    return open_host(file, host, record_size, Access::read_only);
}

int create_rewrite(RecordFile& file, std::string_view path, std::uint16_t record_size, Links links)
{
    forget(file);
    int error = no_error;
    if (injected_failure(error)) return error;
    WidePath host;
    if (!resolve_file(path, host, error)) return error;
    return rewrite_host(file, host, record_size, links);
}

int create_host_rewrite(RecordFile& file, std::string_view host_text, std::uint16_t record_size, Links links)
{
    forget(file);
    int error = no_error;
    if (injected_failure(error)) return error;
    WidePath host;
    if (!host_path(host_text, host)) return error_path_not_found;
    return rewrite_host(file, host, record_size, links);
}

int create_new(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    forget(file);
    int error = no_error;
    if (injected_failure(error)) return error;
    WidePath host;
    if (!resolve_file(path, host, error)) return error;
    const int index = free_slot();
    if (index < 0) return error_too_many_open_files;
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
    OpenFile& slot = open_files[static_cast<std::size_t>(index)];
    slot.target = host;
    slot.temporary = host;
    register_file(file, index, h, Opened::fresh, record_size);
    return no_error;
}

PathText host_path_of(const RecordFile& file)
{
    const OpenFile* slot = slot_of(file);
    return slot != nullptr ? narrow(slot->target.c_str()) : PathText{};
}

int read_record(RecordFile& file, std::uint8_t* record)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    OpenFile* slot = slot_of(file);
    if (slot == nullptr) return error_file_not_open;
    DWORD done = 0;
    while (done < file.record_size) {
        DWORD n = 0;
        if (!ReadFile(slot->handle, record + done, file.record_size - done, &n, nullptr)) {
            if (GetLastError() == ERROR_HANDLE_EOF) return error_read_past_end;
            return last_error(Doing::reading);
        }
        if (n == 0) return error_read_past_end;
        done += n;
    }
    return no_error;
}

int write_record(RecordFile& file, const std::uint8_t* record)
{
    int error = no_error;
    const bool injected = injected_failure(error);
    OpenFile* slot = slot_of(file);
    if (slot == nullptr) return error_file_not_open;
    DWORD done = 0;
    while (!injected && done < file.record_size) {
        DWORD n = 0;
        const bool ok = WriteFile(slot->handle, record + done, file.record_size - done, &n, nullptr);
        // A write that stops part-way is a full disk whatever the system
        // says, unless the device itself failed.
        if (!ok || n == 0) {
            const int host = ok ? error_disk_write : last_error(Doing::writing);
            error = done == 0 || host == error_device_write ? host : error_disk_write;
            break;
        }
        done += n;
    }
    if (error != no_error && (file.rewriting || file.fresh)) return fail_rewrite(file, error);
    return error;
}

int seek_record(RecordFile& file, std::uint32_t record_number)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    OpenFile* slot = slot_of(file);
    if (slot == nullptr) return error_file_not_open;
    LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(record_number) * file.record_size;
    if (!SetFilePointerEx(slot->handle, offset, nullptr, FILE_BEGIN)) return last_error(Doing::reading);
    return no_error;
}

int at_end(RecordFile& file, bool& end)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    OpenFile* slot = slot_of(file);
    if (slot == nullptr) return error_file_not_open;
    LARGE_INTEGER size{};
    LARGE_INTEGER position{};
    if (!GetFileSizeEx(slot->handle, &size)) return last_error(Doing::reading);
    if (!SetFilePointerEx(slot->handle, LARGE_INTEGER{}, &position, FILE_CURRENT))
        return last_error(Doing::reading);
    end = position.QuadPart >= size.QuadPart;
    return no_error;
}

int close_file(RecordFile& file)
{
    int error = no_error;
    const bool injected = injected_failure(error);
    OpenFile* slot = slot_of(file);
    if (slot == nullptr) {
        forget(file);
        return error_file_not_open;
    }
    if (file.rewriting) return injected ? fail_rewrite(file, error) : commit_rewrite(file, *slot);
    if (file.fresh) return injected ? fail_rewrite(file, error) : commit_new(file, *slot);
    const bool closed = CloseHandle(slot->handle);
    slot->handle = INVALID_HANDLE_VALUE;
    forget(file);
    if (injected) return error;
    return closed ? no_error : last_error(Doing::writing);
}

void abandon(RecordFile& file)
{
    if (OpenFile* slot = slot_of(file)) drop(*slot);
    forget(file);
}

void abandon_all()
{
    for (OpenFile& slot : open_files)
        if (slot.handle != INVALID_HANDLE_VALUE) drop(slot);
}

// The system removes no file that is still open without leave to, so the
// new file is closed first; the rewrite is over either way.
void remove_unfinished_rewrites()
{
    for (OpenFile& slot : open_files) {
        if (slot.handle == INVALID_HANDLE_VALUE || !slot.remove_on_drop) continue;
        CloseHandle(slot.handle);
        DeleteFileW(slot.temporary.c_str());
        slot.handle = INVALID_HANDLE_VALUE;
        slot.rewriting = false;
        slot.remove_on_drop = false;
    }
}

// A console's Ctrl-C ends a Windows program where it stands, as before.
void remove_rewrites_at_deadly_signals() {}

int erase_file(std::string_view path)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    WidePath host;
    if (!resolve_file(path, host, error)) return error;
    const DWORD attributes = GetFileAttributesW(host.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error(Doing::opening_file);
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return error_access_denied;
    if (!DeleteFileW(host.c_str())) return last_error(Doing::opening_file);
    return no_error;
}

}  // namespace platform::dos
