/*
 * Keeps the table that ties drive letters to host directories and translates the host's current
 * directory back into a drive path. map_drive and reset_drives change the table; drive_root reads
 * it, and drive_holding searches it through drive_root for the deepest match. While nothing is
 * mapped, C: stands for the whole host file system.
 */
#include "platform/posix/drives.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos_paths.h"
#include "platform/lookup_cache.h"
#include "platform/posix/path_text.h"
#include "platform/posix/resolver.h"

namespace platform::dos {

std::array<PathText, drive_letters> mapped_drives{};
bool any_drive_mapped = false;

namespace {

const PathText& host_root()
{
    static const PathText root = [] {
        PathText r;
        set_path(r, "/");
        return r;
    }();
    return root;
}

// True when the directory is the root or lies below it.
bool holds(const PathText& root, const PathText& directory)
{
    // The root needs its own case: the separator test below would look for a slash at index 1 and
    // turn down "/usr".
    if (root.length == 1) return true;
    // The match must end at a name boundary: "/srv/data" holds "/srv/data/x" but not
    // "/srv/database".
    return directory.length >= root.length &&
           std::memcmp(directory.chars.data(), root.chars.data(), root.length) == 0 &&
           (directory.length == root.length || directory.chars[root.length] == '/');
}

}  // namespace

// The host directory of the drive, or nullptr when the letter names none.
const PathText* drive_root(char letter)
{
    if (letter == host_drive) return &host_root();
    const char lower = ascii_lower(letter);
    if (lower < 'a' || lower > 'z') return nullptr;
    const PathText& mapped = mapped_drives[static_cast<std::size_t>(lower - 'a')];
    if (mapped.length > 0) return &mapped;
    // C: falls back to the host root only while it has no mapping of its own.
    return lower == 'c' ? &host_root() : nullptr;
}

// The drive whose directory holds the host directory, the deepest one;
// the host drive when none does.
char drive_holding(const PathText& directory)
{
    char best = host_drive;
    std::size_t best_length = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const PathText* root = drive_root(letter);
        // On equal lengths the earlier letter stays, so two drives on one directory give the
        // first. An unmapped C: matches everything with length 1, which any deeper mapping beats.
        if (root == nullptr || !holds(*root, directory) || root->length <= best_length) continue;
        best = letter;
        best_length = root->length;
    }
    return best;
}

// --- Current directory -------------------------------------------------------------

PathText current_directory()
{
    PathText result;
    PathText host;
    // The 3 covers the letter, the colon and a lone backslash, so the unchecked appends below
    // cannot overflow. The result is empty on failure.
    if (!start_at_current_directory(host) || std::size_t{host.length} + 3 > path_capacity) return result;
    const char drive = any_drive_mapped ? drive_holding(host) : 'C';
    // The part below the drive's directory, from its leading "/" on.
    const std::size_t root_length = drive_root(drive)->length;
    const std::size_t from = root_length > 1 ? root_length : 0;
    const char prefix[] = {drive, ':'};
    set_path(result, std::string_view(prefix, 2));
    if (from == host.length) append(result, "\\");
    for (std::size_t i = from; i < host.length; ++i) {
        const char c = host.chars[i] == '/' ? '\\' : host.chars[i];
        append(result, std::string_view(&c, 1));
    }
    return result;
}

// --- Drives ------------------------------------------------------------------------

const char* const unmapped_drives = "C: is / and the only drive";

int map_drive(char letter, std::string_view host_directory)
{
    const OwnChange mapping;
    const char lower = ascii_lower(letter);
    if (lower < 'a' || lower > 'z') return error_path_not_found;
    PathText given;
    if (host_directory.empty() || !set_path(given, host_directory) ||
        host_directory.find('\0') != std::string_view::npos)
        return error_path_not_found;
    std::array<char, PATH_MAX> absolute{};
    // The resolved path is absolute and has no trailing slash, which the prefix test in holds
    // relies on.
    if (realpath(c_str(given), absolute.data()) == nullptr) return error_path_not_found;
    struct stat st {};
    if (stat(absolute.data(), &st) != 0 || !S_ISDIR(st.st_mode)) return error_path_not_found;
    PathText& root = mapped_drives[static_cast<std::size_t>(lower - 'a')];
    // A path too long for the entry is refused before anything is written, so an earlier mapping
    // of the letter survives.
    if (!set_path(root, absolute.data())) return error_path_not_found;
    any_drive_mapped = true;
    return no_error;
}

void reset_drives()
{
    const OwnChange mapping;
    for (PathText& root : mapped_drives) root = PathText{};
    any_drive_mapped = false;
}

}  // namespace platform::dos
