#include "platform/dos_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_faults.h"
#include "platform/lookup_cache.h"
#include "platform/posix/dos_errors.h"
#include "platform/posix/path_text.h"
#include "platform/posix/resolver.h"

namespace platform::dos {

namespace {

// Puts into host the directory that a change to path would make current;
// 0, or the error of the change.
int directory_to_enter(std::string_view path, PathText& host)
{
    const Resolution r = resolve(path, host);
    if (r.outcome == Outcome::new_name || r.outcome == Outcome::path_missing) return error_path_not_found;
    if (r.outcome == Outcome::host_failure) return resolution_error(r, Doing::walking_path);
    struct stat st {};
    if (!status_of(host, r, st) || !S_ISDIR(st.st_mode)) return error_path_not_found;
    return no_error;
}

}  // namespace

int change_directory(std::string_view path)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    if (path.empty()) return no_error;
    if (const int refused = directory_to_enter(path, looked_up); refused != no_error) return refused;
    const OwnChange changing;
    if (chdir(c_str(looked_up)) != 0) return dos_error(errno, Doing::walking_path);
    return no_error;
}

int can_change_directory(std::string_view path, bool& possible)
{
    possible = false;
    int error = no_error;
    if (injected_failure(error)) return no_error;
    // All that chdir asks beyond what the lookup finds is the right to
    // search the directory itself (which root has on any directory), and
    // faccessat makes that same test of the same path.
    possible = path.empty() || (directory_to_enter(path, looked_up) == no_error &&
                                faccessat(AT_FDCWD, c_str(looked_up), X_OK, AT_EACCESS) == 0);
    return no_error;
}

// --- Directory search --------------------------------------------------------------

FoundEntry find_entry(std::string_view path, std::uint8_t mask)
{
    FoundEntry result;
    int error = no_error;
    if (injected_failure(error)) return result;
    PathText& host = looked_up;
    const Resolution r = resolve(path, host);
    // The root and an empty name are no entry of any directory.
    if (r.outcome != Outcome::entry || (host.length == 1 && host.chars[0] == '/')) return result;
    struct stat st {};
    if (!status_of(host, r, st)) return result;
    const std::uint8_t attributes = attributes_of(st, host.chars.data() + last_name_start(host));
    constexpr std::uint8_t found_only_when_asked = attr_hidden | attr_system | attr_directory;
    if ((attributes & found_only_when_asked & ~mask) != 0) return result;
    result.found = true;
    result.attributes = attributes;
    result.written = st.st_mtime;
    return result;
}

PathText host_path_of(std::string_view path)
{
    if (resolve(path, looked_up).outcome != Outcome::entry) truncate_path(looked_up, 0);
    return looked_up;
}

PathText host_place_of(std::string_view path)
{
    PathText host;
    std::size_t root_length = 1;
    if (start_of(path, host, root_length).outcome != Outcome::entry) return PathText{};
    std::size_t pos = 0;
    std::string_view name;
    while (next_path_name(path, pos, name)) {
        if (took_dot_name(name, host, root_length)) continue;
        if (!append_name(host, name)) break;
    }
    return host;
}

}  // namespace platform::dos
