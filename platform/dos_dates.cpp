/*
 * Packs a calendar date into 16 bits.
 */
#include "platform/dos_dates.h"

#include <cstdint>

namespace platform::dos {

std::uint16_t packed_date(int year, int month, int day)
{
    if (year < 1980) return (0 << 9) | (1 << 5) | 1;
    if (year > 2107) return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    // 15 March 2024: (44 << 9) | (3 << 5) | 15 = 22639.
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

}  // namespace platform::dos
