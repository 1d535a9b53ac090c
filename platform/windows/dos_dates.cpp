/*
 * Turns a found entry's write time into a packed date in the local time zone, so that entries
 * compare by local calendar day.
 */
#include "platform/dos_dates.h"

#include <windows.h>

#include <cstdint>

namespace platform::dos {

std::uint16_t packed_date_of(const FoundEntry& entry)
{
    const auto ticks = static_cast<std::uint64_t>(entry.written);
    const FILETIME written{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    FILETIME local{};
    SYSTEMTIME day{};
    // A time that either call refuses becomes 1 January 1980, the earliest date DOS can pack.
    if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &day))
        return packed_date(1980, 1, 1);
    return packed_date(day.wYear, day.wMonth, day.wDay);
}

bool written_on(const FoundEntry& entry, std::uint16_t date) { return packed_date_of(entry) == date; }

}  // namespace platform::dos
