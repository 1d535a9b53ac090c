// The record-file layer's list of open files, as each system's opens use
// it: a free place taken, then the system's handle put in it. Inside the
// layer only.
#pragma once

#include <array>
#include <cstdint>

#include "platform/record_files.h"

namespace platform::dos {

// Every open file is listed, so that the end of the program can close them
// and remove the new files of rewrites that never finished. A RecordFile's
// fd is its place in the list; each system keeps the paths of each place
// in a list of its own.
constexpr int open_file_limit = 16;

// A descriptor, or a HANDLE's value (INVALID_HANDLE_VALUE is -1 too).
using SystemHandle = std::intptr_t;
constexpr SystemHandle no_handle = -1;

enum class Opened : std::uint8_t { existing, rewrite, fresh };
enum class Access : std::uint8_t { read_write, read_only };

// The paths of an open file, in the system's own form of a path.
template <class Path>
struct SlotPaths {
    Path target;     // the file, or that close_file puts a rewrite onto
    Path temporary;  // the new file of a rewrite, or the file made new
};
// Each system's paths of every place in the list.
template <class Path>
using PathsOfSlots = std::array<SlotPaths<Path>, open_file_limit>;

// For register_file: a size the open did not learn, which the first
// at_end asks the system for.
constexpr std::int64_t size_not_known = -1;

// The place of a free slot, or -1 when all are taken.
int free_slot();
// Gives the file the slot, whose paths the system has set already: the
// handle goes in last, as a crash handler takes a slot with a handle as
// one whose paths are whole. size: the file's, as the open found it.
void register_file(RecordFile& file, int slot, SystemHandle handle, Opened how, std::uint16_t record_size,
                   std::int64_t size);
// Pre: slot is free_slot()'s answer, with no file registered in it since.

// A call cut short by a signal is made again, unless the signal asks the
// run to end.
bool run_must_end();

}  // namespace platform::dos
