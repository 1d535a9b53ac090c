#include "platform/record_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/backend.h"
#include "platform/dos_faults.h"
#include "platform/lookup_cache.h"
#include "platform/posix/dos_errors.h"
#include "platform/posix/path_text.h"
#include "platform/posix/resolver.h"
#include "platform/posix/safe_rewrite.h"
#include "platform/start_up_layout.h"

namespace platform::dos {

namespace {

// --- Open files ----------------------------------------------------------------
// Every open file is listed, so that the end of the program can close them
// and remove the new files of rewrites that never finished.

constexpr std::size_t open_file_limit = 16;

struct OpenFile {
    int fd = -1;
    bool remove_on_drop = false;  // an unfinished rewrite or new file
    // Where the next read or write starts: only this layer moves it.
    std::int64_t position = 0;
    // The size the file had when size_taken (the cache holds it), with
    // this layer's own writes counted.
    std::int64_t size = 0;
    CacheStamp size_taken;
    PathText target;     // the file, or that close_file puts a rewrite onto
    PathText temporary;  // the new file of a rewrite, or the file made new
};

std::array<OpenFile, open_file_limit> open_files{};

OpenFile* free_slot()
{
    for (OpenFile& f : open_files)
        if (f.fd < 0) return &f;
    return nullptr;
}

OpenFile* slot_of(const RecordFile& file)
{
    if (file.fd < 0) return nullptr;
    for (OpenFile& f : open_files)
        if (f.fd == file.fd) return &f;
    return nullptr;
}

// Closes the file and, for a rewrite or a new file, removes the new file.
void drop(OpenFile& slot)
{
    const OwnChange removing(slot.remove_on_drop);
    close(slot.fd);
    if (slot.remove_on_drop) unlink(c_str(slot.temporary));
    slot.fd = -1;
    slot.remove_on_drop = false;
}

void forget(RecordFile& file)
{
    file.fd = -1;
    file.rewriting = false;
    file.fresh = false;
}

// A rewrite that failed at any step leaves nothing behind.
int fail_rewrite(RecordFile& file, int error)
{
    if (OpenFile* slot = slot_of(file)) drop(*slot);
    forget(file);
    return error;
}

// A read or write cut short by a signal goes on, unless the signal asks the
// run to end.
bool run_must_end() { return platform::stop_reason() != platform::StopReason::none; }

// A failed last step of a new file or a rewrite removes what was written,
// which the slot's path still names.
int discard_written(RecordFile& file, const OpenFile& slot, int error)
{
    unlink(c_str(slot.temporary));
    forget(file);
    return error;
}

// Flushes and closes a new file or a rewrite, whose slot it lets go of;
// failing that it is removed.
int flush_and_close(RecordFile& file, OpenFile& slot)
{
    if (fsync(file.fd) != 0) return fail_rewrite(file, dos_error(errno, Doing::writing));
    const int closed = close(file.fd);
    slot.fd = -1;
    file.fd = -1;
    if (closed != 0) return discard_written(file, slot, dos_error(errno, Doing::writing));
    return no_error;
}

// A new file is whole once flushed and closed.
int commit_new(RecordFile& file, OpenFile& slot)
{
    if (const int error = flush_and_close(file, slot); error != no_error) return error;
    forget(file);
    return sync_directory_of(slot.target);
}

int commit_rewrite(RecordFile& file, OpenFile& slot)
{
    if (const int error = flush_and_close(file, slot); error != no_error) return error;
    if (rename(c_str(slot.temporary), c_str(slot.target)) != 0)
        return discard_written(file, slot, dos_error(errno, Doing::writing));
    forget(file);
    return sync_directory_of(slot.target);
}

enum class Opened : std::uint8_t { existing, rewrite, fresh };

// slot: a free one (free_slot()), whose temporary names the new file of a
// rewrite or the file made new. size: the file's.
void register_file(RecordFile& file, OpenFile& slot, int fd, Opened how, std::uint16_t record_size,
                   std::int64_t size = 0)
{
    // The descriptor last: a crash handler takes a slot with a descriptor as
    // one whose path is whole. The fence keeps the compiler from storing it
    // any sooner.
    slot.remove_on_drop = how != Opened::existing;
    slot.position = 0;
    slot.size = size;
    slot.size_taken = cache_stamp();
    std::atomic_signal_fence(std::memory_order_release);
    slot.fd = fd;
    file.fd = fd;
    file.rewriting = how == Opened::rewrite;
    file.fresh = how == Opened::fresh;
    file.record_size = record_size;
}

}  // namespace

// --- Files of fixed-size records ---------------------------------------------------

namespace {

// A name that is missing is a missing file where its directory is there,
// else a missing path (a host path from the command line, or a link's target).
// Start-up layout: out of line, off open_host's frame, which every open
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
int open_host(RecordFile& file, PathText& host, std::uint16_t record_size, Access access,
              const struct stat* status = nullptr)
{
    const Followed followed = follow_links(host, status);
    if (followed.error != no_error) return followed.error;
    if (!followed.exists) return missing_name_error(host);
    // Read-write access to a read-only file is refused to everyone, root too.
    if (!S_ISREG(followed.status.st_mode) || (access == Access::read_write && read_only(followed.status)))
        return error_access_denied;
    OpenFile* slot = free_slot();
    if (slot == nullptr) return error_too_many_open_files;
    int fd = -1;
    std::int64_t size = 0;
    if (const int refused = open_regular(host, followed.status, fd, size, access); refused != no_error)
        return refused;
    slot->target = host;
    register_file(file, *slot, fd, Opened::existing, record_size, size);
    return no_error;
}

int open_resolved(RecordFile& file, std::string_view path, std::uint16_t record_size, Access access)
{
    forget(file);
    int error = no_error;
    if (injected_failure(error)) return error;
    const Resolution r = resolve(path, looked_up);
    if (r.outcome != Outcome::entry && r.outcome != Outcome::nothing_named)
        return resolution_error(r, Doing::opening_file);
    return open_host(file, looked_up, record_size, access, status_taken(r));
}

int rewrite_host(RecordFile& file, PathText& host, std::uint16_t record_size, Links links,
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
    OpenFile* slot = free_slot();
    if (slot == nullptr) return error_too_many_open_files;
    int fd = -1;
    slot->target = host;
    // Into the free slot, which a crash handler passes over until it has a descriptor.
    const int error = create_temporary(host, exists ? old.st_mode & 07777 : 0666, slot->temporary, fd);
    if (error != no_error) return error;
    register_file(file, *slot, fd, Opened::rewrite, record_size);
    if (exists) take_owner_and_mode(fd, old);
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

int open_existing(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    return open_resolved(file, path, record_size, Access::read_write);
}

int open_for_reading(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    return open_resolved(file, path, record_size, Access::read_only);
}

int open_host_for_reading(RecordFile& file, std::string_view host_path, std::uint16_t record_size)
{
    forget(file);
    int error = no_error;
    if (injected_failure(error)) return error;
    if (!absolute_host_path(host_path, looked_up)) return error_path_not_found;
    return open_host(file, looked_up, record_size, Access::read_only);
}

int create_rewrite(RecordFile& file, std::string_view path, std::uint16_t record_size, Links links)
{
    forget(file);
    int error = no_error;
    if (injected_failure(error)) return error;
    const Resolution r = resolve(path, looked_up);
    if (r.outcome == Outcome::nothing_named) return error_access_denied;
    if (r.outcome != Outcome::entry && r.outcome != Outcome::new_name)
        return resolution_error(r, Doing::walking_path);
    const OwnChange making;
    return rewrite_host(file, looked_up, record_size, links, status_taken(r));
}

int create_host_rewrite(RecordFile& file, std::string_view host_path, std::uint16_t record_size, Links links)
{
    forget(file);
    int error = no_error;
    if (injected_failure(error)) return error;
    if (!absolute_host_path(host_path, looked_up)) return error_path_not_found;
    const OwnChange making;
    return rewrite_host(file, looked_up, record_size, links);
}

int create_new(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    forget(file);
    int error = no_error;
    if (injected_failure(error)) return error;
    const PathText& host = looked_up;
    const Resolution r = resolve(path, looked_up);
    // An entry of the name in any case, a dangling link too, takes the name.
    if (r.outcome == Outcome::entry) return error_file_exists;
    if (r.outcome == Outcome::nothing_named) return error_access_denied;
    if (r.outcome != Outcome::new_name) return resolution_error(r, Doing::walking_path);
    OpenFile* slot = free_slot();
    if (slot == nullptr) return error_too_many_open_files;
    const OwnChange making;
    const int fd = open(c_str(host), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? error_file_exists : dos_error(errno, Doing::walking_path);
    slot->target = host;
    slot->temporary = host;
    register_file(file, *slot, fd, Opened::fresh, record_size);
    return no_error;
}

PathText host_path_of(const RecordFile& file)
{
    const OpenFile* slot = slot_of(file);
    return slot != nullptr ? slot->target : PathText{};
}

int read_record(RecordFile& file, std::uint8_t* record)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    OpenFile* slot = slot_of(file);
    if (slot == nullptr) return error_file_not_open;
    std::size_t done = 0;
    while (done < file.record_size) {
        const ssize_t n = read(file.fd, record + done, file.record_size - done);
        if (n < 0 && errno == EINTR) {
            if (run_must_end()) return error_interrupted;
            continue;
        }
        if (n < 0) return dos_error(errno, Doing::reading);
        if (n == 0) return error_read_past_end;
        done += static_cast<std::size_t>(n);
        slot->position += n;
    }
    return no_error;
}

int write_record(RecordFile& file, const std::uint8_t* record)
{
    int error = no_error;
    const bool injected = injected_failure(error);
    OpenFile* slot = slot_of(file);
    if (slot == nullptr) return error_file_not_open;
    // The file's date and size change: what a lookup or another open of
    // it keeps no longer holds.
    const OwnChange writing(!injected);
    std::size_t done = 0;
    while (!injected && done < file.record_size) {
        const ssize_t n = write(file.fd, record + done, file.record_size - done);
        if (n < 0 && errno == EINTR) {
            if (!run_must_end()) continue;
            error = error_interrupted;
            break;
        }
        // A write that stops part-way is a full disk whatever the system
        // says, unless the device itself failed.
        if (n <= 0) {
            error =
                n < 0 && (done == 0 || errno == EIO) ? dos_error(errno, Doing::writing) : error_disk_write;
            break;
        }
        done += static_cast<std::size_t>(n);
        slot->position += n;
    }
    slot->size = std::max(slot->size, slot->position);
    if (error != no_error && (file.rewriting || file.fresh)) return fail_rewrite(file, error);
    return error;
}

int seek_record(RecordFile& file, std::uint32_t record_number)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    OpenFile* slot = slot_of(file);
    if (slot == nullptr) return error_file_not_open;
    const off_t offset = static_cast<off_t>(record_number) * file.record_size;
    // The position kept here is the system's (only these reads and writes
    // move it): a seek to where the file stands asks nothing of the system.
    if (offset != slot->position && lseek(file.fd, offset, SEEK_SET) < 0)
        return dos_error(errno, Doing::reading);
    slot->position = offset;
    return no_error;
}

int at_end(RecordFile& file, bool& end)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    OpenFile* slot = slot_of(file);
    if (slot == nullptr) return error_file_not_open;
    // The size as it is now (another program may write the file), unless a
    // cache holds the one known since the open; the position is known.
    if (!cache_holds(slot->size_taken)) {
        struct stat st {};
        if (fstat(file.fd, &st) != 0) return dos_error(errno, Doing::reading);
        slot->size = st.st_size;
        slot->size_taken = cache_stamp();
    }
    end = slot->position >= slot->size;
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
    const OwnChange finishing(file.rewriting || file.fresh);
    if (file.rewriting) return injected ? fail_rewrite(file, error) : commit_rewrite(file, *slot);
    if (file.fresh) return injected ? fail_rewrite(file, error) : commit_new(file, *slot);
    const int closed = close(file.fd);
    slot->fd = -1;
    forget(file);
    if (injected) return error;
    return closed == 0 ? no_error : dos_error(errno, Doing::writing);
}

void abandon(RecordFile& file)
{
    if (OpenFile* slot = slot_of(file)) drop(*slot);
    forget(file);
}

void abandon_all()
{
    for (OpenFile& slot : open_files)
        if (slot.fd >= 0) drop(slot);
}

void remove_unfinished_rewrites()
{
    for (const OpenFile& slot : open_files)
        if (slot.fd >= 0 && slot.remove_on_drop) unlink(c_str(slot.temporary));
}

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

int erase_file(std::string_view path)
{
    int error = no_error;
    if (injected_failure(error)) return error;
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

}  // namespace platform::dos
