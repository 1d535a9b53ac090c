// The DOS file system on Windows: drive letters, case-insensitive names,
// "\" and "/", the attribute bits and the error numbers are the system's own,
// which took them from DOS. What is left to do here: names from code page 437
// to UTF-16, only regular files as data files, links followed only where they
// cannot lead onto another user's file, and the safe rewrite (a new file
// beside the old one, flushed, then put in its place by an atomic replace).
#include "platform/dos_files.h"

#include <aclapi.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos_faults.h"
#include "platform/windows/dos_errors.h"
#include "platform/windows/path_text.h"

namespace platform::dos {

namespace {

// --- Drives -------------------------------------------------------------------
// The drive letters are the system's own. A mapping puts a letter onto a
// host directory instead (a board kept for a DOS emulator), and ".." never
// leaves that directory.

std::array<WidePath, 26> mapped_drives{};
bool any_drive_mapped = false;

constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

wchar_t wide_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// True when path lies in the directory root (or is it).
bool within(const WidePath& path, const WidePath& root)
{
    if (root.length == 0 || path.length < root.length) return false;
    for (std::size_t i = 0; i < root.length; ++i)
        if (wide_lower(path.chars[i]) != wide_lower(root.chars[i])) return false;
    return path.length == root.length || path.chars[root.length] == L'\\' ||
           root.chars[root.length - 1] == L'\\';
}

const WidePath* mapped_root(char letter)
{
    const char lower = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter + 32) : letter;
    if (lower < 'a' || lower > 'z') return nullptr;
    const WidePath& root = mapped_drives[static_cast<std::size_t>(lower - 'a')];
    return root.length > 0 ? &root : nullptr;
}

WidePath current_host_directory()
{
    WidePath here;
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(wide_capacity + 1), here.chars.data());
    here.length = n > 0 && n <= wide_capacity ? n : 0;
    here.chars[here.length] = 0;
    return here;
}

// The mapped drive whose directory holds the current one, the deepest; 0 for none.
char drive_holding(const WidePath& here)
{
    char best = 0;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < mapped_drives.size(); ++i) {
        const WidePath& root = mapped_drives[i];
        if (within(here, root) && root.length > best_length) {
            best = static_cast<char>('A' + i);
            best_length = root.length;
        }
    }
    return best;
}

// Adds the names of a DOS path below base, one at a time: "." stays, ".."
// goes up, but never above the first floor characters (a drive's directory).
bool append_names(WidePath& base, std::string_view rest, std::size_t floor)
{
    std::size_t pos = 0;
    while (pos < rest.size()) {
        if (is_separator(rest[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        const std::string_view name = rest.substr(pos, end - pos);
        pos = end;
        if (name == ".") continue;
        if (name == "..") {
            std::size_t cut = last_name_start(base);
            cut = cut > 0 ? cut - 1 : 0;
            if (cut < floor) cut = floor;
            base.length = cut;
            base.chars[cut] = 0;
            continue;
        }
        if ((base.length == 0 || base.chars[base.length - 1] != L'\\') && !append(base, L"\\")) return false;
        if (!widen_dos(name, base)) return false;
    }
    return true;
}

// A DOS path names a host path: code page 437 becomes UTF-16, and without
// mapped drives the system resolves the rest (its drives, separators, "."
// and ".."). With drives mapped, only they (and "@:", the host's whole file
// system) exist; a rooted path lies on the current drive, the one whose
// directory holds the current directory, else C:. False when the path names
// nothing that can exist: another drive, control codes, a name too long.
bool to_host(std::string_view path, WidePath& host)
{
    if (!any_drive_mapped) {
        WidePath typed;
        if (path.empty()) path = ".";
        return widen_dos(path, typed) && full_path(typed, host);
    }
    const WidePath here = current_host_directory();
    const bool has_drive = path.size() >= 2 && path[1] == ':';
    if (has_drive && path[0] == '@') {
        WidePath typed;
        path.remove_prefix(2);
        return !path.empty() && widen_dos(path, typed) && full_path(typed, host);
    }
    const char holding = drive_holding(here);
    char drive = holding != 0 ? holding : 'C';
    if (has_drive) {
        drive = static_cast<char>(path[0] >= 'a' && path[0] <= 'z' ? path[0] - 32 : path[0]);
        path.remove_prefix(2);
    }
    const WidePath* root = mapped_root(drive);
    const bool rooted = !path.empty() && is_separator(path[0]);
    WidePath typed;
    std::size_t floor = 0;
    if (!rooted && (!has_drive || drive == holding)) {
        // Relative, from the current directory, which stays within its drive.
        typed = here;
        floor = holding != 0 ? mapped_root(holding)->length : 0;
    } else {
        if (root == nullptr) return false;
        typed = *root;
        floor = root->length;
    }
    return append_names(typed, path, floor) && full_path(typed, host);
}

// "", "C:", "\" and "/" hold no name at all: they name no entry.
bool names_nothing(std::string_view path)
{
    if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
    for (const char c : path)
        if (c != '\\' && c != '/') return false;
    return true;
}

// The root of a drive ("C:\") or of a share is no entry of any directory.
bool is_root(const WidePath& host)
{
    WidePath root;
    return GetVolumePathNameW(host.c_str(), root.chars.data(), static_cast<DWORD>(wide_capacity)) &&
           std::wcslen(root.c_str()) == host.length + (host.chars[host.length - 1] == L'\\' ? 0 : 1) &&
           std::wcsncmp(root.c_str(), host.c_str(), host.length) == 0;
}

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

// --- Attributes and dates ----------------------------------------------------------

constexpr DWORD dos_attribute_bits =
    attr_read_only | attr_hidden | attr_system | attr_directory | attr_archive;

// A name that names a file to read or write: not a directory, not a device,
// not the root. Sets the error and returns false otherwise.
bool resolve_file(std::string_view path, WidePath& host, int& error)
{
    if (names_nothing(path)) {
        error = error_access_denied;
        return false;
    }
    if (!to_host(path, host)) {
        error = error_path_not_found;
        return false;
    }
    if (host.length == 0 || is_root(host)) {
        error = error_access_denied;
        return false;
    }
    return true;
}

}  // namespace

// --- Current directory -------------------------------------------------------------

PathText current_directory()
{
    const WidePath here = current_host_directory();
    if (here.length == 0) return PathText{};
    const wchar_t* p = here.c_str();
    if (std::wcsncmp(p, L"\\\\?\\", 4) == 0) p += 4;
    PathText result;
    if (any_drive_mapped) {
        const char drive = drive_holding(here);
        if (drive == 0) {
            // On no mapped drive: named on "@:", the host's whole file system.
            const PathText rest = narrow(p);
            result.chars[0] = '@';
            result.chars[1] = ':';
            const std::size_t n = std::min<std::size_t>(rest.length, result.chars.size() - 3);
            std::memcpy(result.chars.data() + 2, rest.chars.data(), n);
            result.length = static_cast<std::uint16_t>(n + 2);
            return result;
        }
        const WidePath& root = *mapped_root(drive);
        const PathText rest = narrow(here.c_str() + root.length);
        result.chars[0] = drive;
        result.chars[1] = ':';
        std::size_t length = 2;
        if (rest.length == 0 || rest.chars[0] != '\\') result.chars[length++] = '\\';
        const std::size_t n = std::min<std::size_t>(rest.length, result.chars.size() - length - 1);
        std::memcpy(result.chars.data() + length, rest.chars.data(), n);
        result.length = static_cast<std::uint16_t>(length + n);
        return result;
    }
    // A character that code page 437 lacks cannot be written in DOS form.
    for (; *p != 0; ++p) {
        if (std::size_t{result.length} + 1 >= result.chars.size()) return PathText{};
        const int code = *p < 128 ? static_cast<int>(*p) : cp437_from_unicode(*p);
        if (code < 0) return PathText{};
        result.chars[result.length++] = static_cast<char>(code);
    }
    return result;
}

int change_directory(std::string_view path)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    if (path.empty()) return no_error;
    WidePath host;
    if (!to_host(path, host)) return error_path_not_found;
    const DWORD attributes = GetFileAttributesW(host.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return error_path_not_found;
    if (!SetCurrentDirectoryW(host.c_str())) return last_error(Doing::walking_path);
    return no_error;
}

namespace {

// The current directory, held as the host has it to go back to whatever its
// name: its own path in UTF-8, never read back as DOS text.
struct DirectoryMark {
    PathText host;
};

DirectoryMark mark_current_directory()
{
    DirectoryMark mark;
    const WidePath here = current_host_directory();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, here.c_str(), static_cast<int>(here.length), mark.host.chars.data(),
                            static_cast<int>(mark.host.chars.size() - 1), nullptr, nullptr);
    mark.host.length = static_cast<std::uint16_t>(n > 0 ? n : 0);
    return mark;
}

// Makes the marked directory current again; a mark of nothing changes nothing.
int go_back(DirectoryMark& mark)
{
    int error = no_error;
    if (mark.host.length > 0) {
        WidePath back;
        const int n = MultiByteToWideChar(CP_UTF8, 0, mark.host.chars.data(), mark.host.length,
                                          back.chars.data(), static_cast<int>(wide_capacity));
        back.length = static_cast<std::size_t>(n > 0 ? n : 0);
        back.chars[back.length] = 0;
        if (n <= 0 || !SetCurrentDirectoryW(back.c_str())) error = last_error(Doing::walking_path);
    }
    mark.host.length = 0;
    return error;
}

}  // namespace

int can_change_directory(std::string_view path, bool& possible)
{
    possible = false;
    int error = no_error;
    if (injected_failure(error)) return no_error;
    possible = path.empty();
    if (possible) return no_error;
    WidePath host;
    if (!to_host(path, host)) return no_error;
    const DWORD attributes = GetFileAttributesW(host.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return no_error;
    // The system tells whether a directory can be made current only by
    // making it so: the change is made and taken back.
    DirectoryMark back = mark_current_directory();
    possible = SetCurrentDirectoryW(host.c_str()) != 0;
    if (!possible) return no_error;
    return go_back(back);
}

// --- Drives ------------------------------------------------------------------------

const char* const unmapped_drives = "the drives are the system's own";

int map_drive(char letter, std::string_view host_directory)
{
    const char lower = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter + 32) : letter;
    if (lower < 'a' || lower > 'z') return error_path_not_found;
    WidePath typed, full;
    if (!widen_host(host_directory, typed) || !full_path(typed, full)) return error_path_not_found;
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return error_path_not_found;
    // Kept without a trailing separator, except a drive's own root ("D:\").
    while (full.length > 3 && full.chars[full.length - 1] == L'\\') full.chars[--full.length] = 0;
    mapped_drives[static_cast<std::size_t>(lower - 'a')] = full;
    any_drive_mapped = true;
    return no_error;
}

void reset_drives()
{
    for (WidePath& root : mapped_drives) root = WidePath{};
    any_drive_mapped = false;
}

// --- Directory search --------------------------------------------------------------

FoundEntry find_entry(std::string_view path, std::uint8_t mask)
{
    FoundEntry result;
    int error = no_error;
    if (injected_failure(error)) return result;
    WidePath host;
    if (names_nothing(path) || !to_host(path, host) || is_root(host)) return result;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(host.c_str(), GetFileExInfoStandard, &data)) return result;
    const auto attributes = static_cast<std::uint8_t>(data.dwFileAttributes & dos_attribute_bits);
    constexpr std::uint8_t found_only_when_asked = attr_hidden | attr_system | attr_directory;
    if ((attributes & found_only_when_asked & ~mask) != 0) return result;
    result.found = true;
    result.attributes = attributes;
    result.written =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                  data.ftLastWriteTime.dwLowDateTime);
    return result;
}

PathText host_path_of(std::string_view path)
{
    WidePath host;
    int error = no_error;
    if (!resolve_file(path, host, error) || GetFileAttributesW(host.c_str()) == INVALID_FILE_ATTRIBUTES)
        return PathText{};
    return narrow(host.c_str());
}

PathText host_place_of(std::string_view path)
{
    if (!any_drive_mapped) {
        // The system's own drives: the path names its place as it stands.
        PathText same;
        same.length = static_cast<std::uint16_t>(std::min(path.size(), same.chars.size() - 1));
        std::copy(path.begin(), path.begin() + same.length, same.chars.begin());
        same.chars[same.length] = '\0';
        return same;
    }
    WidePath host;
    return to_host(path, host) ? narrow(host.c_str()) : PathText{};
}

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
