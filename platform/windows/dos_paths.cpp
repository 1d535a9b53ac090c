#include "platform/dos_paths.h"

#include <windows.h>

#include <array>
#include <cstring>

#include "platform/dos_faults.h"
#include "platform/lookup_cache.h"
#include "platform/windows/dos_errors.h"
#include "platform/windows/path_text.h"
#include "platform/windows/resolver.h"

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

// --- Attributes and dates ----------------------------------------------------------

constexpr DWORD dos_attribute_bits =
    attr_read_only | attr_hidden | attr_system | attr_directory | attr_archive;

}  // namespace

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

}  // namespace platform::dos
