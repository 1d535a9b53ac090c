// What each system does for the files of fixed-size records: its opens,
// with the checks of names, kinds and links that come before them, and the
// few calls on an open handle that the shared layer (record_files.cpp)
// builds the record I/O, the commit of a rewrite and the endings on.
// Errors are DOS numbers; 0 is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/open_files.h"
#include "platform/record_files.h"

namespace platform::dos::system {

// One system call's worth of a read or a write.
struct Moved {
    std::int64_t bytes = 0;    // moved; a read gives 0 at the end of the file
    int error = no_error;      // a failure, as the call was reading or writing
    bool interrupted = false;  // a signal came before anything moved
};

Moved read_some(SystemHandle handle, std::uint8_t* into, std::size_t wanted);
Moved write_some(SystemHandle handle, const std::uint8_t* from, std::size_t wanted);
int seek_to(SystemHandle handle, std::int64_t offset);
int size_of(SystemHandle handle, std::int64_t& size);
// Makes what was written last on the disk (an error as a write's).
int flush_to_disk(SystemHandle handle);
// The handle is gone whatever the answer (an error as a write's).
int close_handle(SystemHandle handle);

// The slot's new file (a rewrite's, or the file made new), by its name;
// async-signal-safe, for a rewrite closed and not yet put in place.
void remove_new_file(int slot);
// The same for a crash or the end of the program, with async-signal-safe
// calls only. True when that closed the handle too: the slot is then free.
bool remove_unfinished(int slot, SystemHandle handle);
// Puts a rewrite's new file, closed, in the old one's place in one step.
int put_in_place(int slot);
// Makes a rename or a new name in the slot's directory last.
int sync_directory(int slot);
// The host path of the slot's file (of a rewrite, the one put_in_place puts
// the new file onto).
PathText host_path_of_slot(int slot);

// The opens. Each checks the name first, takes a free slot (4 when there
// is none) and sets its paths, then registers the file; file holds no open
// file before (the shared layer forgets any). A host path opens for
// reading only.
int open_dos(RecordFile& file, std::string_view path, std::uint16_t record_size, Access access);
int open_host(RecordFile& file, std::string_view host_path, std::uint16_t record_size);
int rewrite_dos(RecordFile& file, std::string_view path, std::uint16_t record_size, Links links);
int rewrite_host(RecordFile& file, std::string_view host_path, std::uint16_t record_size, Links links);
int make_new(RecordFile& file, std::string_view path, std::uint16_t record_size);
int erase(std::string_view path);

}  // namespace platform::dos::system
