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

namespace platform::dos {

namespace {

// --- Only regular files, no link onto another user's file --------------------

// The user that the program runs as.
bool current_user(std::array<std::uint8_t, SECURITY_MAX_SID_SIZE>& sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    std::array<std::uint8_t, sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE> buffer{};
    DWORD size = 0;
    const bool ok =
        GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    CloseHandle(token);
    if (!ok) return false;
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    return CopySid(static_cast<DWORD>(sid.size()), sid.data(), user);
}

// True when the owner of what the handle (or, without one, the path) names is the given user.
bool owned_by(HANDLE handle, const wchar_t* path, const std::uint8_t* user)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result = handle != nullptr
                             ? GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                               nullptr, nullptr, nullptr, &descriptor)
                             : GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                                     nullptr, nullptr, nullptr, &descriptor);
    const bool same =
        result == ERROR_SUCCESS && owner != nullptr && EqualSid(owner, const_cast<std::uint8_t*>(user));
    if (descriptor != nullptr) LocalFree(descriptor);
    return same;
}

// A symbolic link or junction at a data file's name is followed only when
// the link belongs to the user or to the owner of the directory that holds
// it: anyone else may have aimed it at one of the user's own files.
bool link_may_be_followed(HANDLE link, const WidePath& host)
{
    std::array<std::uint8_t, SECURITY_MAX_SID_SIZE> user{};
    if (!current_user(user)) return false;
    if (owned_by(link, nullptr, user.data())) return true;
    PSID link_owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &link_owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    WidePath directory = host;
    const std::size_t start = last_name_start(directory);
    directory.length = start > 0 ? start - 1 : 0;
    directory.chars[directory.length] = 0;
    std::array<std::uint8_t, SECURITY_MAX_SID_SIZE> owner{};
    const bool copied = CopySid(static_cast<DWORD>(owner.size()), owner.data(), link_owner);
    LocalFree(descriptor);
    return copied && owned_by(nullptr, directory.c_str(), owner.data());
}

enum class EntryKind : std::uint8_t { missing, regular, not_regular, refused_link, failure };

struct Entry {
    EntryKind kind = EntryKind::failure;
    DWORD error = 0;       // for a failure
    DWORD attributes = 0;  // of the file itself, behind any link
    bool was_link = false;
};

// Looks at what the name stands for without opening it for reading or
// writing. A followed link leaves the path of the file it leads to in host.
Entry examine(WidePath& host)
{
    Entry e;
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(host.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, share_all, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        e.error = GetLastError();
        e.kind = e.error == ERROR_FILE_NOT_FOUND ? EntryKind::missing : EntryKind::failure;
        return e;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        BY_HANDLE_FILE_INFORMATION info{};
        tag.FileAttributes = GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : 0;
    }
    const bool surrogate =
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
    if (surrogate) {
        e.was_link = true;
        const bool allowed = link_may_be_followed(h, host);
        CloseHandle(h);
        if (!allowed) {
            e.kind = EntryKind::refused_link;
            return e;
        }
        h = CreateFileW(host.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // A link to nothing is no file to read, and a rewrite through it
            // would make a file where the link's owner chose.
            e.error = GetLastError();
            e.kind = e.error == ERROR_FILE_NOT_FOUND || e.error == ERROR_PATH_NOT_FOUND
                         ? EntryKind::refused_link
                         : EntryKind::failure;
            return e;
        }
        WidePath final_path;
        const DWORD n =
            GetFinalPathNameByHandleW(h, final_path.chars.data(), static_cast<DWORD>(wide_capacity),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 || n > wide_capacity) {
            CloseHandle(h);
            e.kind = EntryKind::failure;
            e.error = ERROR_PATH_NOT_FOUND;
            return e;
        }
        final_path.length = n;
        host = final_path;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info);
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (!known) {
        e.kind = EntryKind::failure;
        e.error = GetLastError();
        return e;
    }
    e.attributes = info.dwFileAttributes;
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.kind = type == FILE_TYPE_DISK && !directory ? EntryKind::regular : EntryKind::not_regular;
    return e;
}

// The DOS error for an entry that is no file to open: a directory, a device
// or a pipe, a link that may not be followed.
int refusal(const Entry& e, Doing doing)
{
    if (e.kind == EntryKind::missing) return dos_error(ERROR_FILE_NOT_FOUND, doing);
    if (e.kind == EntryKind::failure) return dos_error(e.error, doing);
    return error_access_denied;
}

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

std::uint32_t name_counter = 0;

// A name beside the target that tells whose it is and seldom clashes:
// ".STRING.DAT.kova-k3x9q2".
bool make_temporary_name(const WidePath& target, WidePath& temporary)
{
    constexpr wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    constexpr std::size_t kept_name = 200;
    LARGE_INTEGER ticks{};
    QueryPerformanceCounter(&ticks);
    std::uint32_t mix = static_cast<std::uint32_t>(ticks.QuadPart) ^ (GetCurrentProcessId() << 12) ^
                        (++name_counter * 2654435761u);
    wchar_t suffix[6];
    for (wchar_t& c : suffix) {
        c = digits[mix % 36];
        mix = mix / 36 + static_cast<std::uint32_t>(ticks.QuadPart >> 20) * 31u + name_counter;
    }
    const std::size_t start = last_name_start(target);
    std::size_t name_length = target.length - start;
    if (name_length > kept_name) name_length = kept_name;
    temporary = target;
    temporary.length = start;
    temporary.chars[start] = 0;
    return append(temporary, L".") && append(temporary, target.c_str() + start, name_length) &&
           append(temporary, L".kova-") && append(temporary, suffix, 6);
}

// Creates the new file exclusively: never over an existing name, so never through a link.
int create_temporary(const WidePath& target, WidePath& temporary, HANDLE& handle)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!make_temporary_name(target, temporary)) return error_path_not_found;
        handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return no_error;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return last_error(Doing::walking_path);
    }
    return error_access_denied;
}

// The new file takes the old one's place in one step, a rename over it:
// a reader sees the old file or the new one, never a part of one. (The
// system's ReplaceFileW is no single step, and Wine's leaves a file of its
// own behind when it fails.)
bool put_in_place(const OpenFile& slot)
{
    return MoveFileExW(slot.temporary.c_str(), slot.target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// A rewrite keeps the old file's name as the directory holds it
// ("string.dat" stays "string.dat") and its hidden, system and archive bits.
void keep_stored_name(WidePath& target)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(target.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FindClose(search);
    WidePath renamed = target;
    renamed.length = last_name_start(target);
    renamed.chars[renamed.length] = 0;
    if (append(renamed, found.cFileName)) target = renamed;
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
