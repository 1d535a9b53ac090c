// kova's file calls, wrapped at link time (ld --wrap) in a build of kova for
// the tests alone: each kind that KOVA_INTERRUPTED_CALLS names fails with
// EINTR the first time it is made on a file, as on a file system whose calls
// a signal can cut short (FUSE, NFS mounted with intr). The kinds, separated
// by commas: fsync, close (done, then EINTR, as Linux does), rename, create
// (an open with O_CREAT), fchown, fchmod; "rename-done" and "create-done"
// do the call before they say EINTR; "fsync-fails" fails every flush of a
// file with EIO (a test that the wrapped calls are reached at all). Files are told apart by device and
// inode, paths by a hash; nothing here allocates, as a crash handler may
// come through these calls too.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" {
int __real_fsync(int fd);
int __real_close(int fd);
int __real_rename(const char* from, const char* to);
int __real_fchown(int fd, uid_t owner, gid_t group);
int __real_fchmod(int fd, mode_t mode);
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
}

namespace {

bool asked(std::string_view kind)
{
    const char* list = std::getenv("KOVA_INTERRUPTED_CALLS");
    if (list == nullptr) return false;
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == kind) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

struct Interrupted {
    char kind;
    std::uint64_t first;
    std::uint64_t second;
};
std::array<Interrupted, 256> interrupted{};
std::size_t interrupted_count = 0;

// True the first time only for each kind and file.
bool first_time(char kind, std::uint64_t first, std::uint64_t second)
{
    for (std::size_t i = 0; i < interrupted_count; ++i)
        if (interrupted[i].kind == kind && interrupted[i].first == first && interrupted[i].second == second)
            return false;
    if (interrupted_count == interrupted.size()) return false;
    interrupted[interrupted_count++] = {kind, first, second};
    return true;
}

// Regular files and directories only: never the terminal or a pipe.
bool first_time_on_file(char kind, int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    return first_time(kind, st.st_dev, st.st_ino);
}

bool first_time_on_path(char kind, const char* path)
{
    std::uint64_t hash = 14695981039346656037u;
    for (const char* c = path; *c != '\0'; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211u;
    return first_time(kind, hash, 0);
}

int cut_short()
{
    errno = EINTR;
    return -1;
}

template <typename Open>
int open_wrapped(Open real_open, const char* path, int flags, mode_t mode)
{
    if ((flags & O_CREAT) != 0) {
        const bool done = asked("create-done");
        if ((done || asked("create")) && first_time_on_path('o', path)) {
            if (done) {
                const int fd = real_open(path, flags, mode);
                if (fd < 0) return fd;
                __real_close(fd);
            }
            return cut_short();
        }
    }
    return real_open(path, flags, mode);
}

mode_t mode_argument(int flags, va_list& arguments)
{
    return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int __wrap_fsync(int fd)
{
    if (asked("fsync-fails")) {
        errno = EIO;
        return -1;
    }
    return asked("fsync") && first_time_on_file('f', fd) ? cut_short() : __real_fsync(fd);
}

int __wrap_close(int fd)
{
    if (!asked("close") || !first_time_on_file('c', fd)) return __real_close(fd);
    __real_close(fd);
    return cut_short();
}

int __wrap_rename(const char* from, const char* to)
{
    const bool done = asked("rename-done");
    if (!(done || asked("rename")) || !first_time_on_path('r', from)) return __real_rename(from, to);
    if (done && __real_rename(from, to) != 0) return -1;
    return cut_short();
}

int __wrap_fchown(int fd, uid_t owner, gid_t group)
{
    return asked("fchown") && first_time_on_file('u', fd) ? cut_short() : __real_fchown(fd, owner, group);
}

int __wrap_fchmod(int fd, mode_t mode)
{
    return asked("fchmod") && first_time_on_file('m', fd) ? cut_short() : __real_fchmod(fd, mode);
}

int __wrap_open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_wrapped([](const char* p, int f, mode_t m) { return __real_open(p, f, m); }, path, flags,
                        mode);
}

int __wrap_open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_wrapped([](const char* p, int f, mode_t m) { return __real_open64(p, f, m); }, path, flags,
                        mode);
}

}  // extern "C"
