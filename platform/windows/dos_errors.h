// The DOS error number for a Windows one (GetLastError).
#pragma once

#include <windows.h>

#include <cstdint>

namespace platform::dos {

// What the call was doing decides a few numbers: a missing name is a missing
// file when a file was asked for, a missing path otherwise; a device error is
// a read or a write error.
enum class Doing : std::uint8_t { opening_file, walking_path, reading, writing };

// The DOS number for the system's error host, as the call that failed was doing.
int dos_error(DWORD host, Doing doing);
// The same for GetLastError().
int last_error(Doing doing);

}  // namespace platform::dos
