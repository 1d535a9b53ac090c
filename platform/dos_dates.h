// The dates of directory entries, packed as DOS packs them.
#pragma once

#include <cstdint>

#include "platform/dos_paths.h"

namespace platform::dos {

// The day the entry was last written, in local time, packed as DOS packs it:
// ((year - 1980) << 9) | (month << 5) | day.
std::uint16_t packed_date_of(const FoundEntry& entry);
// True when packed_date_of(entry) is the date. Most entries are told apart
// by their time alone, without the local time zone's rules being read.
bool written_on(const FoundEntry& entry, std::uint16_t packed_date);

// For the file layers: ((year - 1980) << 9) | (month << 5) | day. Days
// before 1980 and after 2107 do not fit the packed form: they are held at
// its first and last day.
std::uint16_t packed_date(int year, int month, int day);

}  // namespace platform::dos
