#include "platform/crash_rescue.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/cp437.h"
#include "platform/dos_paths.h"
#include "platform/posix/dos_errors.h"
#include "platform/posix/path_text.h"
#include "platform/posix/resolver.h"
#include "platform/posix/safe_rewrite.h"
namespace platform::dos {

// --- Room beyond a soft file size limit --------------------------------------------

namespace {

// True with the limit as it was in soft when the soft limit was below the
// hard one and is raised to it. getrlimit and setrlimit are one system call
// each, safe in a signal handler too.
bool raise_file_size_limit(rlim_t& soft)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return false;
    soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void put_back_file_size_limit(rlim_t soft)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    limit.rlim_cur = soft;
    setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

RaisedFileSizeLimit::RaisedFileSizeLimit()
{
    rlim_t soft = 0;
    raised_ = raise_file_size_limit(soft);
    soft_limit_ = soft;
}

RaisedFileSizeLimit::~RaisedFileSizeLimit()
{
    if (raised_) put_back_file_size_limit(static_cast<rlim_t>(soft_limit_));
}

// --- The rescue in a crash -----------------------------------------------------------

namespace {

// What prepare_crash_rescue made ready, and the handler's own storage: the
// bytes, the path of the file it tries, the line. Start-up layout: small
// data together, large apart (what the start-up writes first, the rescue's
// storage behind it in pages that only a rescue touches).
struct PreparedRescue {
    bool ready = false;
    CrashRescue rescue;
    std::array<PathText, 2> directories;
    std::array<std::uint8_t, 8192> bytes;
    PathText path;
    std::array<char, 16384> line;
};
PreparedRescue prepared;

// The handler's own forms of text steps. Start-up layout: large records in
// static storage (prepared.path, not the stack's 4 KB paths).
std::size_t put(char* to, std::size_t at, std::size_t capacity, std::string_view text)
{
    const std::size_t n = std::min(text.size(), capacity - at);
    std::copy(text.data(), text.data() + n, to + at);
    return at + n;
}

std::size_t put_number(char* to, std::size_t at, std::size_t capacity, int number, int digits)
{
    char shown[12];
    int n = 0;
    for (; number > 0 || n < digits; number /= 10) shown[n++] = static_cast<char>('0' + number % 10);
    while (n > 0 && at < capacity) to[at++] = shown[--n];
    return at;
}

// The path of rescue file n in the directory: name, or name.n.
bool make_rescue_path(const PathText& directory, int n)
{
    PathText& path = prepared.path;
    const std::size_t room = path_capacity;
    std::size_t at = put(path.chars.data(), 0, room, directory.view());
    if (at == 0 || path.chars[at - 1] != '/') at = put(path.chars.data(), at, room, "/");
    at = put(path.chars.data(), at, room, prepared.rescue.name);
    if (n > 0) at = put_number(path.chars.data(), put(path.chars.data(), at, room, "."), room, n, 1);
    if (at >= room) return false;
    path.chars[at] = '\0';
    path.length = static_cast<std::uint16_t>(at);
    return true;
}

// Writes the bytes whole to a new file of the path, flushed; 0, or the error
// (80 when the name is taken). A file not written whole is removed.
int write_rescue_at(const PathText& path)
{
    // Every call cut short by a signal is made again: the run is ending
    // already, and this is the edits' last chance.
    const int fd = create_exclusive(
        c_str(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666, nullptr);
    if (fd < 0) return errno == EEXIST ? error_file_exists : dos_error(errno, Doing::walking_path);
    const std::uint8_t* bytes = prepared.bytes.data();
    std::size_t left = prepared.rescue.record_size;
    int error = no_error;
    while (left > 0 && error == no_error) {
        const ssize_t n = write(fd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 && left == prepared.rescue.record_size ? dos_error(errno, Doing::writing)
                                                                 : error_disk_write;
        } else {
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (error == no_error) {
        if (const int failed = flush_descriptor(fd, nullptr); failed != 0)
            error = dos_error(failed, Doing::writing);
    }
    if (const int failed = close_descriptor(fd); failed != 0 && error == no_error)
        error = dos_error(failed, Doing::writing);
    if (error != no_error) unlink(c_str(path));
    return error;
}

// The first free name in the directory: 0 with the file written, or the error that stopped it.
int write_rescue_in(const PathText& directory)
{
    for (int n = 0; n <= prepared.rescue.last_number; ++n) {
        if (!make_rescue_path(directory, n)) return error_path_not_found;
        const int error = write_rescue_at(prepared.path);
        if (error != error_file_exists) return error;
    }
    return error_file_exists;
}

}  // namespace

void prepare_crash_rescue(const CrashRescue& rescue)
{
    if (prepared.ready || rescue.encode == nullptr || rescue.unsaved == nullptr ||
        rescue.record_size > prepared.bytes.size())
        return;
    prepared.rescue = rescue;
    for (std::size_t i = 0; i < rescue.directories.size(); ++i) {
        PathText& host = prepared.directories[i];
        if (rescue.directories[i].empty()) {
            if (!start_at_current_directory(host)) truncate_path(host, 0);
        } else {
            host = host_path_of(rescue.directories[i]);
        }
    }
    prepared.ready = true;
}

void drop_crash_rescue() { prepared.ready = false; }

std::string_view write_crash_rescue()
{
    if (!prepared.ready || !prepared.rescue.unsaved()) return {};
    prepared.rescue.encode(prepared.bytes.data());
    rlim_t soft = 0;
    const bool raised = raise_file_size_limit(soft);
    int error = error_path_not_found;
    for (const PathText& directory : prepared.directories) {
        if (directory.length == 0) continue;
        error = write_rescue_in(directory);
        if (error == no_error) {
            // The file is whole; a directory that cannot be flushed keeps it as well.
            static_cast<void>(sync_directory_of(prepared.path, nullptr));
            break;
        }
    }
    if (raised) put_back_file_size_limit(soft);

    char* line = prepared.line.data();
    const std::size_t room = prepared.line.size() - 8;  // the line's end always fits
    std::size_t at = 0;
    if (error == no_error) {
        at = put(line, at, room, prepared.rescue.kept_text);
        at += visible_utf8(prepared.path.view(), line + at, room - at);
        at = put(line, at, prepared.line.size(), ".");
    } else {
        at = put(line, at, room, prepared.rescue.lost_text);
        at = put_number(line, at, room, error, 3);
        at = put(line, at, prepared.line.size(), ").");
    }
    at = put(line, at, prepared.line.size(), "\r\n");
    return {line, at};
}

}  // namespace platform::dos
