// The drive table of the POSIX file layer: which host directory each
// drive letter stands for.
#pragma once

#include <array>

#include "platform/dos_paths.h"

namespace platform::dos {

constexpr int drive_letters = 26;
// The host directory of each mapped drive, "A:" first; length 0: not mapped.
extern std::array<PathText, drive_letters> mapped_drives;
extern bool any_drive_mapped;
// Names the host's whole file system, for the way back to a current
// directory that lies on no drive.
constexpr char host_drive = '@';

// The host directory of the drive, or nullptr when the letter names none.
const PathText* drive_root(char letter);
// The drive whose directory holds the host directory, the deepest one;
// the host drive when none does.
char drive_holding(const PathText& directory);

}  // namespace platform::dos
