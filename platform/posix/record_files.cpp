// Files of fixed-size records on POSIX: the opens over the layer's own
// lookups, the calls on a descriptor, and the removal of unfinished
// rewrites at a deadly signal.
#include "platform/record_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/dos_faults.h"
#include "platform/lookup_cache.h"
#include "platform/open_files.h"
#include "platform/posix/dos_errors.h"
#include "platform/posix/path_text.h"
#include "platform/posix/resolver.h"
#include "platform/posix/safe_rewrite.h"
#include "platform/record_file_system.h"
#include "platform/start_up_layout.h"

namespace platform::dos {

namespace {

PathsOfSlots<PathText> slot_paths{};

SlotPaths<PathText>& paths_of(int slot) { return slot_paths[static_cast<std::size_t>(slot)]; }

int descriptor(SystemHandle handle) { return static_cast<int>(handle); }

// The DOS error of a call that failed with errno failed: one cut short
// where the run must end is the read's or write's own.
int error_of(int failed, Doing doing)
{
    return failed == EINTR ? error_interrupted : dos_error(failed, doing);
}

// Holds back the signals that another process may send while a new file is
// made and given its slot: a deadly one in between would find no slot that
// names the file, and leave it behind. Faults still come at once.
class SentSignalsHeld {
  public:
    SentSignalsHeld()
    {
        sigset_t sent;
        sigfillset(&sent);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&sent, fault);
        sigprocmask(SIG_BLOCK, &sent, &saved_);
    }
    ~SentSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SentSignalsHeld(const SentSignalsHeld&) = delete;
    SentSignalsHeld& operator=(const SentSignalsHeld&) = delete;

  private:
    sigset_t saved_;
};

// A name that is missing is a missing file where its directory is there,
// else a missing path (a host path from the command line, or a link's target).
// Start-up layout: out of line, off open_found's frame, which every open
// passes through (the directory's path takes a page).
KOVA_OUT_OF_LINE int missing_name_error(const PathText& host)
{
    PathText directory = host;
    drop_last_name(directory);
    struct stat st {};
    return stat(c_str(directory), &st) == 0 && S_ISDIR(st.st_mode) ? error_file_not_found
                                                                   : error_path_not_found;
}

// host: the caller's, followed in place; status: host's own, where the
// lookup took it. Start-up layout: large records in static storage (host is
// looked_up; a copy would take another page of the stack).
int open_found(RecordFile& file, PathText& host, std::uint16_t record_size, Access access,
               const struct stat* status = nullptr)
{
    const Followed followed = follow_links(host, status);
    if (followed.error != no_error) return followed.error;
    if (!followed.exists) return missing_name_error(host);
    // Read-write access to a read-only file is refused to everyone, root too.
    if (!S_ISREG(followed.status.st_mode) || (access == Access::read_write && read_only(followed.status)))
        return error_access_denied;
    const int slot = free_slot();
    if (slot < 0) return error_too_many_open_files;
    int fd = -1;
    std::int64_t size = 0;
    if (const int refused = open_regular(host, followed.status, fd, size, access); refused != no_error)
        return refused;
    paths_of(slot).target = host;
    register_file(file, slot, fd, Opened::existing, record_size, size);
    return no_error;
}

int rewrite_found(RecordFile& file, PathText& host, std::uint16_t record_size, Links links,
                  const struct stat* status = nullptr)
{
    const Followed followed = follow_links(host, status);
    if (followed.error != no_error) return followed.error;
    if (followed.through_link && links == Links::refused) return error_access_denied;
    // Through a link only onto a regular file: a link to nothing would have
    // the file made wherever it points.
    if (!followed.exists && followed.through_link) return error_access_denied;
    const bool exists = followed.exists;
    const struct stat& old = followed.status;
    if (exists) {
        if (!S_ISREG(old.st_mode) || read_only(old)) return error_access_denied;
        // Replacing by rename needs only the directory; the old file must
        // still be one that this user may write.
        if (faccessat(AT_FDCWD, c_str(host), W_OK, AT_EACCESS) != 0)
            return dos_error(errno, Doing::opening_file);
    }
    const int slot = free_slot();
    if (slot < 0) return error_too_many_open_files;
    int fd = -1;
    SlotPaths<PathText>& paths = paths_of(slot);
    paths.target = host;
    {
        // Into the free slot, which a crash handler passes over until it has a descriptor.
        const SentSignalsHeld held;
        const int error =
            create_temporary(host, exists ? old.st_mode & 07777 : 0666, paths.temporary, fd, run_must_end);
        if (error != no_error) return error;
        crash_if_asked(CrashStep::making_new_file);
        register_file(file, slot, fd, Opened::rewrite, record_size, 0);
    }
    if (exists) take_owner_and_mode(fd, old, run_must_end);
    return no_error;
}

// A host path as given on a command line, made absolute, so that its
// directory can be told.
bool absolute_host_path(std::string_view path, PathText& host)
{
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    if (path[0] == '/') return set_path(host, path);
    return start_at_current_directory(host) && append_name(host, path);
}

}  // namespace

// --- The opens -------------------------------------------------------------------

int system::open_dos(RecordFile& file, std::string_view path, std::uint16_t record_size, Access access)
{
    const Resolution r = resolve(path, looked_up);
    if (r.outcome != Outcome::entry && r.outcome != Outcome::nothing_named)
        return resolution_error(r, Doing::opening_file);
    return open_found(file, looked_up, record_size, access, status_taken(r));
}

int system::open_host(RecordFile& file, std::string_view host_path, std::uint16_t record_size)
{
    if (!absolute_host_path(host_path, looked_up)) return error_path_not_found;
    return open_found(file, looked_up, record_size, Access::read_only);
}

int system::rewrite_dos(RecordFile& file, std::string_view path, std::uint16_t record_size, Links links)
{
    const Resolution r = resolve(path, looked_up);
    if (r.outcome == Outcome::nothing_named) return error_access_denied;
    if (r.outcome != Outcome::entry && r.outcome != Outcome::new_name)
        return resolution_error(r, Doing::walking_path);
    const OwnChange making;
    return rewrite_found(file, looked_up, record_size, links, status_taken(r));
}

int system::rewrite_host(RecordFile& file, std::string_view host_path, std::uint16_t record_size, Links links)
{
    if (!absolute_host_path(host_path, looked_up)) return error_path_not_found;
    const OwnChange making;
    return rewrite_found(file, looked_up, record_size, links);
}

int system::make_new(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    const PathText& host = looked_up;
    const Resolution r = resolve(path, looked_up);
    // An entry of the name in any case, a dangling link too, takes the name.
    if (r.outcome == Outcome::entry) return error_file_exists;
    if (r.outcome == Outcome::nothing_named) return error_access_denied;
    if (r.outcome != Outcome::new_name) return resolution_error(r, Doing::walking_path);
    const int slot = free_slot();
    if (slot < 0) return error_too_many_open_files;
    const OwnChange making;
    const SentSignalsHeld held;
    const int fd = create_exclusive(
        c_str(host), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666, run_must_end);
    if (fd < 0) return errno == EEXIST ? error_file_exists : error_of(errno, Doing::walking_path);
    SlotPaths<PathText>& paths = paths_of(slot);
    paths.target = host;
    paths.temporary = host;
    register_file(file, slot, fd, Opened::fresh, record_size, 0);
    return no_error;
}

int system::erase(std::string_view path)
{
    const PathText& host = looked_up;
    const Resolution r = resolve(path, looked_up);
    if (r.outcome == Outcome::nothing_named) return error_access_denied;
    if (r.outcome != Outcome::entry) return resolution_error(r, Doing::opening_file);
    const OwnChange removing;
    struct stat st {};
    if (lstat(c_str(host), &st) != 0) return dos_error(errno, Doing::opening_file);
    if (S_ISDIR(st.st_mode) || read_only(st)) return error_access_denied;
    if (unlink(c_str(host)) != 0) return dos_error(errno, Doing::opening_file);
    return no_error;
}

// --- Calls on an open file ---------------------------------------------------------

system::Moved system::read_some(SystemHandle handle, std::uint8_t* into, std::size_t wanted)
{
    const ssize_t n = read(descriptor(handle), into, wanted);
    if (n >= 0) return {n, no_error, false};
    if (errno == EINTR) return {0, no_error, true};
    return {0, dos_error(errno, Doing::reading), false};
}

system::Moved system::write_some(SystemHandle handle, const std::uint8_t* from, std::size_t wanted)
{
    const ssize_t n = write(descriptor(handle), from, wanted);
    if (n >= 0) return {n, no_error, false};
    if (errno == EINTR) return {0, no_error, true};
    return {0, dos_error(errno, Doing::writing), false};
}

int system::seek_to(SystemHandle handle, std::int64_t offset)
{
    return lseek(descriptor(handle), static_cast<off_t>(offset), SEEK_SET) < 0
               ? dos_error(errno, Doing::reading)
               : no_error;
}

int system::size_of(SystemHandle handle, std::int64_t& size)
{
    struct stat st {};
    if (fstat(descriptor(handle), &st) != 0) return dos_error(errno, Doing::reading);
    size = st.st_size;
    return no_error;
}

int system::flush_to_disk(SystemHandle handle)
{
    const int failed = flush_descriptor(descriptor(handle), run_must_end);
    return failed == 0 ? no_error : error_of(failed, Doing::writing);
}

int system::close_handle(SystemHandle handle)
{
    const int failed = close_descriptor(descriptor(handle));
    return failed == 0 ? no_error : dos_error(failed, Doing::writing);
}

// Also from a signal handler: a removal cut short is made again whatever
// the run's state, as it may be what ends it.
void system::remove_new_file(int slot)
{
    const char* path = c_str(paths_of(slot).temporary);
    static_cast<void>(again_while_interrupted([path] { return unlink(path); }, nullptr));
}

bool system::remove_unfinished(int slot, SystemHandle)
{
    remove_new_file(slot);
    return false;
}

int system::put_in_place(int slot)
{
    const SlotPaths<PathText>& paths = paths_of(slot);
    const int failed = rename_file(c_str(paths.temporary), c_str(paths.target), run_must_end);
    return failed == 0 ? no_error : error_of(failed, Doing::writing);
}

int system::sync_directory(int slot) { return sync_directory_of(paths_of(slot).target, run_must_end); }

PathText system::host_path_of_slot(int slot) { return paths_of(slot).target; }

// --- Deadly signals ------------------------------------------------------------------

namespace {

// Put in place with SA_RESETHAND: the signal's own action is back by now,
// and the signal, blocked while this runs, takes it on the way out.
void remove_rewrites_and_end(int signal_number)
{
    const int saved_errno = errno;
    remove_unfinished_rewrites();
    raise(signal_number);
    errno = saved_errno;
}

}  // namespace

void remove_rewrites_at_deadly_signals()
{
    // Every signal whose own action ends the process, but SIGKILL.
    constexpr int deadly[] = {
        SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
        SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGPWR
        SIGPWR,
#endif
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
    };
    struct sigaction action {};
    action.sa_handler = remove_rewrites_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    const auto take = [&](int number) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0) return;
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL)
            sigaction(number, &action, nullptr);
    };
    for (const int number : deadly) take(number);
#ifdef SIGRTMIN
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) take(number);
#endif
}

}  // namespace platform::dos
