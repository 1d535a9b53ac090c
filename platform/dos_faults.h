// What both forms of the DOS file layer share: the failures that tests
// inject, and the packed date of a day. Only the file layers include this.
#pragma once

#include <cstdint>

namespace platform::dos {

// Counts one operation; true when this one is to fail, with its error.
bool injected_failure(int& error);

// ((year - 1980) << 9) | (month << 5) | day. Days before 1980 and after
// 2107 do not fit the packed form: they are held at its first and last day.
std::uint16_t packed_date(int year, int month, int day);

}  // namespace platform::dos
