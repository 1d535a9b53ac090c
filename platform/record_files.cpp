// Files of fixed-size records, as both systems have them: the list of open
// files, the record I/O, the commit of a rewrite or a new file, and the
// endings that drop what never finished. Each system's opens and calls on
// a handle (record_file_system.h) stand in its own folder.
#include "platform/record_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/backend.h"
#include "platform/dos_faults.h"
#include "platform/lookup_cache.h"
#include "platform/open_files.h"
#include "platform/record_file_system.h"

namespace platform::dos {

namespace {

// --- Open files ----------------------------------------------------------------

struct OpenFile {
    SystemHandle handle = no_handle;
    // An unfinished rewrite or new file. Without a handle: a rewrite closed
    // and not yet put in place, whose slot stays taken until it is.
    bool remove_on_drop = false;
    // Where the next read or write starts: only this layer moves it, so a
    // seek to where the file stands asks nothing of the system.
    std::int64_t position = 0;
    // The size the file had when size_taken (the cache holds it), with
    // this layer's own writes counted.
    std::int64_t size = 0;
    CacheStamp size_taken;
};

std::array<OpenFile, open_file_limit> open_files{};

OpenFile* slot_of(const RecordFile& file)
{
    if (file.fd < 0 || file.fd >= open_file_limit) return nullptr;
    OpenFile& slot = open_files[static_cast<std::size_t>(file.fd)];
    return slot.handle == no_handle ? nullptr : &slot;
}

int index_of(const OpenFile& slot) { return static_cast<int>(&slot - open_files.data()); }

// Closes the file and, for a rewrite or a new file, removes the new file.
// The handle goes last: a crash in between still finds the file to remove.
void drop(OpenFile& slot)
{
    const OwnChange removing(slot.remove_on_drop);
    system::close_handle(slot.handle);
    if (slot.remove_on_drop) system::remove_new_file(index_of(slot));
    slot.handle = no_handle;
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

// Flushes and closes a rewrite or a new file, then puts a rewrite in the
// old one's place. A failed step removes what was written, which the
// slot's paths still name. Until a rewrite's new file is in place the slot
// stays taken and marked for removal, so that a crash or a deadly signal
// between the close and the rename removes it too (once renamed, its name
// is gone and the removal finds nothing). A file made new is whole once
// closed, and kept.
int commit_written(RecordFile& file, OpenFile& slot, Opened how)
{
    if (const int error = system::flush_to_disk(slot.handle); error != no_error)
        return fail_rewrite(file, error);
    const int slot_number = index_of(slot);
    const bool rewrite = how == Opened::rewrite;
    int error = system::close_handle(slot.handle);
    slot.remove_on_drop = rewrite;
    std::atomic_signal_fence(std::memory_order_release);
    slot.handle = no_handle;
    forget(file);
    if (error == no_error && rewrite) {
        crash_if_asked(CrashStep::putting_in_place);
        error = system::put_in_place(slot_number);
    }
    if (error != no_error) system::remove_new_file(slot_number);
    slot.remove_on_drop = false;
    if (error != no_error) return error;
    return system::sync_directory(slot_number);
}

// An open or a create starts from a file that holds nothing, then counts
// as an operation for the injected failures.
bool start_fails(RecordFile& file, int& error)
{
    forget(file);
    return injected_failure(error);
}

}  // namespace

bool run_must_end() { return platform::stop_reason() != platform::StopReason::none; }

int free_slot()
{
    for (int i = 0; i < open_file_limit; ++i) {
        const OpenFile& slot = open_files[static_cast<std::size_t>(i)];
        if (slot.handle == no_handle && !slot.remove_on_drop) return i;
    }
    return -1;
}

void register_file(RecordFile& file, int slot_number, SystemHandle handle, Opened how,
                   std::uint16_t record_size, std::int64_t size)
{
    OpenFile& slot = open_files[static_cast<std::size_t>(slot_number)];
    slot.remove_on_drop = how != Opened::existing;
    slot.position = 0;
    slot.size = std::max<std::int64_t>(size, 0);
    slot.size_taken = size == size_not_known ? CacheStamp{} : cache_stamp();
    // The fence keeps the compiler from storing the handle any sooner.
    std::atomic_signal_fence(std::memory_order_release);
    slot.handle = handle;
    file.fd = slot_number;
    file.rewriting = how == Opened::rewrite;
    file.fresh = how == Opened::fresh;
    file.record_size = record_size;
}

// --- Files of fixed-size records ---------------------------------------------------

int open_existing(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    int error = no_error;
    if (start_fails(file, error)) return error;
    return system::open_dos(file, path, record_size, Access::read_write);
}

int open_for_reading(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    int error = no_error;
    if (start_fails(file, error)) return error;
    return system::open_dos(file, path, record_size, Access::read_only);
}

int open_host_for_reading(RecordFile& file, std::string_view host_path, std::uint16_t record_size)
{
    int error = no_error;
    if (start_fails(file, error)) return error;
    return system::open_host(file, host_path, record_size);
}

int create_rewrite(RecordFile& file, std::string_view path, std::uint16_t record_size, Links links)
{
    int error = no_error;
    if (start_fails(file, error)) return error;
    return system::rewrite_dos(file, path, record_size, links);
}

int create_host_rewrite(RecordFile& file, std::string_view host_path, std::uint16_t record_size, Links links)
{
    int error = no_error;
    if (start_fails(file, error)) return error;
    return system::rewrite_host(file, host_path, record_size, links);
}

int create_new(RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    int error = no_error;
    if (start_fails(file, error)) return error;
    return system::make_new(file, path, record_size);
}

int erase_file(std::string_view path)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    return system::erase(path);
}

PathText host_path_of(const RecordFile& file)
{
    return slot_of(file) != nullptr ? system::host_path_of_slot(file.fd) : PathText{};
}

int read_record(RecordFile& file, std::uint8_t* record)
{
    int error = no_error;
    if (injected_failure(error)) return error;
    OpenFile* slot = slot_of(file);
    if (slot == nullptr) return error_file_not_open;
    std::size_t done = 0;
    while (done < file.record_size) {
        const system::Moved m = system::read_some(slot->handle, record + done, file.record_size - done);
        slot->position += m.bytes;
        if (m.interrupted) {
            if (run_must_end()) return error_interrupted;
            continue;
        }
        if (m.error != no_error) return m.error;
        if (m.bytes == 0) return error_read_past_end;
        done += static_cast<std::size_t>(m.bytes);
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
        const system::Moved m = system::write_some(slot->handle, record + done, file.record_size - done);
        slot->position += m.bytes;
        if (m.interrupted) {
            if (!run_must_end()) continue;
            error = error_interrupted;
            break;
        }
        // A write that stops part-way is a full disk whatever the system
        // says, unless the device itself failed.
        if (m.error != no_error || m.bytes == 0) {
            error = m.error != no_error && (done == 0 || m.error == error_device_write) ? m.error
                                                                                        : error_disk_write;
            break;
        }
        done += static_cast<std::size_t>(m.bytes);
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
    const std::int64_t offset = static_cast<std::int64_t>(record_number) * file.record_size;
    if (offset != slot->position) {
        if (const int refused = system::seek_to(slot->handle, offset); refused != no_error) return refused;
    }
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
        std::int64_t size = 0;
        if (const int refused = system::size_of(slot->handle, size); refused != no_error) return refused;
        slot->size = size;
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
    const Opened how = file.rewriting ? Opened::rewrite : file.fresh ? Opened::fresh : Opened::existing;
    const OwnChange finishing(how != Opened::existing);
    if (how != Opened::existing)
        return injected ? fail_rewrite(file, error) : commit_written(file, *slot, how);
    const int closed = system::close_handle(slot->handle);
    slot->handle = no_handle;
    forget(file);
    return injected ? error : closed;
}

void abandon(RecordFile& file)
{
    if (OpenFile* slot = slot_of(file)) drop(*slot);
    forget(file);
}

void abandon_all()
{
    for (OpenFile& slot : open_files)
        if (slot.handle != no_handle) drop(slot);
}

void remove_unfinished_rewrites()
{
    for (OpenFile& slot : open_files) {
        if (!slot.remove_on_drop) continue;
        if (slot.handle == no_handle) {
            system::remove_new_file(index_of(slot));  // closed, not yet in place
            continue;
        }
        if (system::remove_unfinished(index_of(slot), slot.handle)) {
            slot.handle = no_handle;
            slot.remove_on_drop = false;
        }
    }
}

}  // namespace platform::dos
