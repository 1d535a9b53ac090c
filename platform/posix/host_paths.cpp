/*
 * Host path calls that take names as the system spells them, with no drive letters. Each copies
 * its view into a string first, because the system needs a terminating NUL.
 */
#include "platform/host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/lookup_cache.h"

namespace platform::host {

bool change_directory(std::string_view path, std::string& reason)
{
    const std::string name(path);
    // The DOS layer's lookups kept from before no longer hold.
    platform::dos::count_own_change();
    if (chdir(name.c_str()) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

EntryKind entry_kind(std::string_view path)
{
    const std::string name(path);
    struct stat st {};
    // stat follows links, so a link reports its target's kind and a dangling one is unknown.
    if (stat(name.c_str(), &st) != 0) return EntryKind::unknown;
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    return S_ISREG(st.st_mode) ? EntryKind::regular_file : EntryKind::other;
}

bool is_link(std::string_view path)
{
    const std::string name(path);
    struct stat st {};
    // lstat looks at the link itself, so a dangling link still counts.
    return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace platform::host
