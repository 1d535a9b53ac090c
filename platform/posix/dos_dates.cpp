#include "platform/dos_dates.h"

#include <time.h>

#include <cstdint>

namespace platform::dos {

namespace {

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
constexpr std::int64_t days_from_civil(int year, int month, int day)
{
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int year_of_era = y - era * 400;
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}
static_assert(days_from_civil(1970, 1, 1) == 0 && days_from_civil(1994, 5, 7) == 8892);

constexpr std::int64_t seconds_a_day = 86400;

}  // namespace

std::uint16_t packed_date_of(const FoundEntry& entry)
{
    const time_t when = static_cast<time_t>(entry.written);
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) return packed_date(1980, 1, 1);
    return packed_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

bool written_on(const FoundEntry& entry, std::uint16_t date)
{
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 15;
    const int day = date & 31;
    // The first and last packed days also stand for every day before and
    // after them: only the local time can tell those.
    if (date != packed_date(1980, 1, 1) && date != packed_date(2107, 12, 31) && month >= 1 && month <= 12) {
        // Local time is less than 25 hours from Greenwich, whatever TZ says
        // (the world's zones run from 12 hours behind to 14 ahead; a TZ of
        // one's own may say up to 24:59:59): a time three days or more from
        // the date's day there falls on another day everywhere.
        const std::int64_t written_day = entry.written >= 0
                                             ? entry.written / seconds_a_day
                                             : -((-entry.written + seconds_a_day - 1) / seconds_a_day);
        const std::int64_t distance = written_day - days_from_civil(year, month, day);
        if (distance >= 3 || distance <= -3) return false;
    }
    return packed_date_of(entry) == date;
}

}  // namespace platform::dos
