#include "platform/posix/resolver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/lookup_cache.h"
#include "platform/posix/case_matching.h"
#include "platform/posix/drives.h"
#include "platform/posix/path_text.h"
#include "platform/start_up_layout.h"

namespace platform::dos {

// --- What the lookup cache holds (see LookupCache) -------------------------

namespace {

// A host path as the cache holds it. Start-up layout: small data together
// (only one of a length that a board's directories come to is kept, so that
// all the cache holds shares one page).
struct KeptHost {
    std::uint16_t length = 0;
    std::array<char, 256> chars{};

    bool take(const PathText& host)
    {
        if (host.length > chars.size()) return false;
        std::memcpy(chars.data(), host.chars.data(), host.length);
        length = host.length;
        return true;
    }
    void put(PathText& host) const
    {
        std::memcpy(host.chars.data(), chars.data(), length);
        host.length = length;
        host.chars[length] = '\0';
    }
};

// A lookup the cache holds: the DOS path as asked (only one as short as the
// programs' own), where ".." stops, what it came to.
constexpr std::size_t kept_path_capacity = 96;

struct KeptLookup {
    CacheStamp taken;
    std::uint8_t length = 0;
    std::array<char, kept_path_capacity> path{};
    std::size_t root_length = 0;
    Resolution resolution{Outcome::entry, 0};
    KeptHost host;

    std::string_view asked() const { return {path.data(), length}; }
    bool holds() const { return cache_holds(taken); }
};

// Everything the layer keeps about lookups, in one place: what the cache
// holds first, then the host path of the lookup under way. Only one call of
// the layer runs at a time, and the signal and crash handlers read only the
// open files' own paths (remove_unfinished_rewrites). Start-up layout: on
// its own page, large records in static storage (no whole path on the stack
// of every lookup and open), small data first (the cache and a board's
// paths share the first page).
struct KOVA_ON_ITS_OWN_PAGE Lookups {
    CacheStamp cwd_taken;
    KeptHost cwd;  // the host's current directory as last asked
    // The last path looked up, and the last one that named a directory (no
    // link): a path below it starts there.
    KeptLookup last;
    KeptLookup last_directory;
    PathText under_way;
};
static_assert(offsetof(Lookups, under_way) < 2048, "the kept lookups and a path's first bytes share a page");
// Start-up layout: made at compile time (constinit).
constinit Lookups lookups{};
}  // namespace

PathText& looked_up = lookups.under_way;

// Puts the current directory into host: the one the cache holds, else the
// system's (false, errno set, when it cannot tell).
bool start_at_current_directory(PathText& host)
{
    if (cache_holds(lookups.cwd_taken)) {
        lookups.cwd.put(host);
        return true;
    }
    lookups.cwd_taken = CacheStamp{};
    if (getcwd(host.chars.data(), path_capacity + 1) == nullptr) return false;
    host.length = static_cast<std::uint16_t>(std::strlen(host.chars.data()));
    if (lookups.cwd.take(host)) lookups.cwd_taken = cache_stamp();
    return true;
}

namespace {

// The name is not there as written: looks for it in another case, and puts
// the case the directory holds it in. Start-up layout: out of line, off
// settle_name's frame, which every lookup passes through (the directory's
// path and entries would make it many pages deep).
KOVA_OUT_OF_LINE Resolution settle_case(PathText& host, std::size_t directory_length, std::string_view name,
                                        bool last)
{
    PathText directory = host;
    truncate_path(directory, directory_length);
    std::array<char, name_capacity + 1> stored{};
    if (!find_by_case(directory, name, stored)) return {last ? Outcome::new_name : Outcome::path_missing, 0};
    truncate_path(host, directory_length);
    if (!append_name(host, stored.data())) return {Outcome::path_missing, 0};
    if (last) return {Outcome::entry, 0};
    struct stat st {};
    if (stat(c_str(host), &st) != 0) return {Outcome::path_missing, 0};
    if (!S_ISDIR(st.st_mode)) return {Outcome::path_missing, 0};
    return {Outcome::entry, 0};
}

// Checks one name that has just been appended to host, and puts the case
// the directory holds it in. Intermediate names must be directories.
Resolution settle_name(PathText& host, std::size_t directory_length, std::string_view name, bool last)
{
    struct stat st {};
    if (fstatat(AT_FDCWD, c_str(host), &st, last ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        if (errno != ENOENT) return {Outcome::host_failure, errno};
        return settle_case(host, directory_length, name, last);
    }
    if (!last && !S_ISDIR(st.st_mode)) return {Outcome::path_missing, 0};
    Resolution found{Outcome::entry, 0};
    // A last name found as written was asked without following it.
    found.status_known = last;
    found.status = st;
    return found;
}

Resolution start_on_drives(char named, bool rooted, PathText& host, std::size_t& root_length);

}  // namespace

// Sets host to where the path starts: the current directory for a path
// that names no drive and no root, or one on the current drive; else the
// root of the drive named, or of the current drive. root_length is where
// ".." stops. Takes the drive and a leading separator's meaning off path.
Resolution start_of(std::string_view& path, PathText& host, std::size_t& root_length)
{
    char named = 0;
    if (path.size() >= 2 && path[1] == ':') {
        if (!is_letter(path[0]) && path[0] != host_drive) return {Outcome::path_missing, 0};
        named = path[0];
        path.remove_prefix(2);
    }
    const bool rooted = !path.empty() && is_separator(path[0]);
    if (!any_drive_mapped) {
        // C: is "/" and holds every directory.
        if (named != 0 && ascii_lower(named) != 'c') return {Outcome::path_missing, 0};
        set_path(host, "/");
        root_length = 1;
        if (!rooted && !start_at_current_directory(host)) return {Outcome::host_failure, errno};
        return {Outcome::entry, 0};
    }
    return start_on_drives(named, rooted, host, root_length);
}

namespace {

// start_of where drives are mapped.
Resolution start_on_drives(char named, bool rooted, PathText& host, std::size_t& root_length)
{
    // host holds the current directory until the start is known.
    if (!start_at_current_directory(host)) return {Outcome::host_failure, errno};
    const char holding = drive_holding(host);
    const char current = holding == host_drive ? 'C' : holding;
    const char drive = named != 0 ? named : current;
    const PathText* root = drive_root(drive);
    if (root == nullptr) return {Outcome::path_missing, 0};
    const bool from_cwd = !rooted && (named == 0 || ascii_lower(drive) == ascii_lower(holding));
    if (from_cwd) {
        const PathText* holding_root = drive_root(holding);
        root_length = holding_root->length;
    } else {
        host = *root;
        root_length = root->length;
    }
    return {Outcome::entry, 0};
}

// Looks up the names of path one by one below host, where result stands.
Resolution walk(std::string_view path, PathText& host, std::size_t root_length, Resolution result)
{
    std::size_t pos = 0;
    std::string_view name;
    while (next_path_name(path, pos, name)) {
        std::size_t rest = pos;
        while (rest < path.size() && is_separator(path[rest])) ++rest;
        const bool last = rest == path.size();

        // "." and ".." have been checked as directories on the way here.
        if (took_dot_name(name, host, root_length)) {
            result = {Outcome::entry, 0};
            continue;
        }
        if (name.size() > name_capacity || name.find('\0') != std::string_view::npos)
            return {Outcome::path_missing, 0};
        const std::size_t directory_length = host.length;
        if (!append_name(host, name)) return {Outcome::path_missing, 0};
        result = settle_name(host, directory_length, name, last);
        if (result.outcome != Outcome::entry) return result;
    }
    return result;
}

void keep(KeptLookup& kept, std::string_view path, std::size_t root_length, const Resolution& r,
          const PathText& host)
{
    kept.taken = CacheStamp{};
    if (path.size() > kept_path_capacity || !kept.host.take(host)) return;
    kept.length = static_cast<std::uint8_t>(path.size());
    std::copy(path.begin(), path.end(), kept.path.begin());
    kept.root_length = root_length;
    kept.resolution = r;
    kept.taken = cache_stamp();
}

// Where the path lies below the kept directory, the rest of it after the
// directory's path: "DATA\STRING.DAT" below "DATA" is "\STRING.DAT". The
// names up to there come to the same entry: the directory was its path's
// last name, not followed, and is no link, so the status a walk takes of
// it on the way (following links) is the same, and a directory.
bool below_kept_directory(std::string_view path, std::string_view& rest)
{
    const KeptLookup& last_directory = lookups.last_directory;
    const std::string_view directory = last_directory.asked();
    if (!last_directory.holds() || path.size() <= directory.size() || !is_separator(path[directory.size()]) ||
        path.substr(0, directory.size()) != directory)
        return false;
    rest = path.substr(directory.size());
    return true;
}

}  // namespace

// Turns a DOS path into the host path of what it names, with every name in
// the case the file system holds it (a new last name stays as written).
// While a cache lives the same path asked again, or one below the directory
// last asked, starts from the answer kept.
Resolution resolve(std::string_view path, PathText& host)
{
    if (lookups.last.holds() && lookups.last.asked() == path) {
        lookups.last.host.put(host);
        return lookups.last.resolution;
    }
    std::size_t root_length = 1;
    Resolution result{Outcome::nothing_named, 0};
    std::string_view rest = path;
    if (below_kept_directory(path, rest)) {
        lookups.last_directory.host.put(host);
        root_length = lookups.last_directory.root_length;
        result = lookups.last_directory.resolution;
    } else if (const Resolution start = start_of(rest, host, root_length); start.outcome != Outcome::entry) {
        return start;
    }
    result = walk(rest, host, root_length, result);
    if (cache_generation() == 0) return result;
    keep(lookups.last, path, root_length, result, host);
    if (result.outcome == Outcome::entry && result.status_known && S_ISDIR(result.status.st_mode))
        keep(lookups.last_directory, path, root_length, result, host);
    return result;
}

// The status of what host names with its links followed: the one the lookup
// took where that is no link, else the system's.
bool status_of(const PathText& host, const Resolution& r, struct stat& st)
{
    if (r.status_known && !S_ISLNK(r.status.st_mode)) {
        st = r.status;
        return true;
    }
    return stat(c_str(host), &st) == 0;
}

// The status the lookup took of the name itself, or nullptr.
const struct stat* status_taken(const Resolution& r) { return r.status_known ? &r.status : nullptr; }

int resolution_error(const Resolution& r, Doing doing)
{
    switch (r.outcome) {
    case Outcome::new_name:
        return error_file_not_found;
    case Outcome::path_missing:
        return error_path_not_found;
    case Outcome::host_failure:
        return dos_error(r.host_error, doing);
    default:
        return no_error;
    }
}

// --- Attributes --------------------------------------------------------------

bool read_only(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

std::uint8_t attributes_of(const struct stat& st, const char* name)
{
    std::uint8_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= attr_directory;
    else
        attributes |= attr_archive;
    if (read_only(st)) attributes |= attr_read_only;
    if (name[0] == '.') attributes |= attr_hidden;
    return attributes;
}

// --- The lookup cache -------------------------------------------------------------

LookupCache::LookupCache()
{
    begin_caching();
    // Nothing is kept from before a cache. Start-up layout: a fresh page
    // written before it is read (the page of what the cache holds).
    lookups.cwd_taken = CacheStamp{};
}

LookupCache::~LookupCache() { end_caching(); }

}  // namespace platform::dos
