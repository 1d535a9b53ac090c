// From DOS paths to host paths, for the POSIX layer: each name of a path
// looked up in the case the file system holds it, from the drive's
// directory or the current one, with the lookup cache's answers while one
// lives.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/posix/dos_errors.h"
#include "platform/posix/path_text.h"

namespace platform::dos {

enum class Outcome : std::uint8_t {
    entry,          // the path names an existing entry (or the root)
    new_name,       // all but the last name exist; the last one does not
    nothing_named,  // no name at all: "", "C:", "\" or "/"
    path_missing,   // another drive, or a directory on the way missing
    host_failure,   // the system refused to look; see host_error
};

struct Resolution {
    Outcome outcome = Outcome::path_missing;
    int host_error = 0;
    // Where the lookup took the status of the entry named (its last name not
    // followed): what comes after needs not ask for it again.
    bool status_known = false;
    struct stat status {};
};

inline constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }
inline constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The next name of a DOS path from pos on, past the separators before it;
// false at the path's end. pos is left behind the name.
inline bool next_path_name(std::string_view path, std::size_t& pos, std::string_view& name)
{
    while (pos < path.size() && is_separator(path[pos])) ++pos;
    if (pos == path.size()) return false;
    std::size_t end = pos;
    while (end < path.size() && !is_separator(path[end])) ++end;
    name = path.substr(pos, end - pos);
    pos = end;
    return true;
}

// Takes "." (nothing) and ".." (up one name, never above root_length) onto
// host; false, with host as it was, for any other name.
inline bool took_dot_name(std::string_view name, PathText& host, std::size_t root_length)
{
    if (name == "..") {
        if (host.length > root_length) drop_last_name(host);
        return true;
    }
    return name == ".";
}

// The host path of the lookup under way, in static storage: only one call
// of the layer runs at a time, and the signal and crash handlers read only
// the open files' own paths.
extern PathText& looked_up;

// Puts the current directory into host: the one the cache holds, else the
// system's (false, errno set, when it cannot tell).
bool start_at_current_directory(PathText& host);
// Sets host to where the path starts: the current directory for a path
// that names no drive and no root, or one on the current drive; else the
// root of the drive named, or of the current drive. root_length is where
// ".." stops. Takes the drive and a leading separator's meaning off path.
Resolution start_of(std::string_view& path, PathText& host, std::size_t& root_length);
// Turns a DOS path into the host path of what it names, with every name in
// the case the file system holds it (a new last name stays as written).
Resolution resolve(std::string_view path, PathText& host);
// The status of what host names with its links followed: the one the lookup
// took where that is no link, else the system's.
bool status_of(const PathText& host, const Resolution& r, struct stat& st);
// The status the lookup took of the name itself, or nullptr.
const struct stat* status_taken(const Resolution& r);
// The DOS error of a lookup that named no entry (0 for one that did).
int resolution_error(const Resolution& r, Doing doing);

bool read_only(const struct stat& st);
// The DOS attributes of an entry of that status and (last) name.
std::uint8_t attributes_of(const struct stat& st, const char* name);

}  // namespace platform::dos
