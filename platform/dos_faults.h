// What both forms of the DOS file layer share: the failures that tests
// inject, the packed date of a day, and what tells whether the lookup
// cache still holds. Only the file layers include this.
#pragma once

#include <cstdint>

#include "platform/dos_files.h"

namespace platform::dos {

// Counts one operation; true when this one is to fail, with its error.
bool injected_failure(int& error);

// Crashes the program when a test asked for a crash at this step.
void crash_if_asked(CrashStep step);

// ((year - 1980) << 9) | (month << 5) | day. Days before 1980 and after
// 2107 do not fit the packed form: they are held at its first and last day.
std::uint16_t packed_date(int year, int month, int day);

// The generation of the lookup cache (one LookupCache's life), 0 while
// none lives; a new number for each. A LookupCache within another belongs
// to the outer one's generation.
void begin_caching();
void end_caching();
unsigned cache_generation();
// Counts the program's own steps that may change what a lookup finds: a
// change of directory, a file made, written, renamed or removed, a drive
// mapped.
unsigned own_changes();
void count_own_change();

}  // namespace platform::dos
