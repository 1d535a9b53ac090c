// The packed DOS dates of entries over POSIX, in the local zone.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dos_dates.h"
#include "platform/dos_paths.h"
#include "platform/host_paths.h"
#include "tests/platform/dos_files_fixture.h"
#include "tests/support/test_support.h"

using namespace dos_file_tests;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

namespace {

class PosixDosDates : public DosFileTest {};

TEST_F(PosixDosDates, PacksTheModificationDateInLocalTime)
{
    write_file(file("DATED"), "x");
    struct Case {
        int year, month, day, hour, minute, second;
        std::uint16_t packed;
    };
    const Case cases[] = {
        {1994, 5, 7, 0, 0, 1, 0x1CA7},
        {1994, 5, 7, 12, 30, 0, 0x1CA7},
        {1994, 5, 7, 23, 59, 59, 0x1CA7},
        {1980, 1, 1, 0, 0, 0, 0x0021},
        {2026, 12, 22, 8, 0, 0, ((2026 - 1980) << 9) | (12 << 5) | 22},
        {2040, 3, 1, 12, 0, 0, ((2040 - 1980) << 9) | (3 << 5) | 1},  // past a 32-bit count of seconds
        {1975, 6, 1, 12, 0, 0, 0x0021},  // before the first packed day: held at it
    };
    for (const Case& c : cases) {
        struct tm local {};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        local.tm_isdst = -1;
        const timeval times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
        ASSERT_EQ(utimes(file("DATED").c_str(), times), 0);
        const dos::FoundEntry dated = dos::find_entry("DATED", 32);
        const std::string when = std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                                 std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                                 std::to_string(c.minute);
        EXPECT_EQ(dos::packed_date_of(dated), c.packed) << when;
        EXPECT_TRUE(dos::written_on(dated, c.packed)) << when;
        EXPECT_FALSE(dos::written_on(dated, static_cast<std::uint16_t>(c.packed + 1)))
            << when << ": the next day";
        EXPECT_FALSE(dos::written_on(dated, static_cast<std::uint16_t>(c.packed + (1 << 9))))
            << when << ": a year on";
    }
}

// The date is the one the sysop's clock shows, not the one in Greenwich,
// also where the two differ by most.
TEST_F(PosixDosDates, PacksTheDateOfTheLocalZone)
{
    write_file(file("DATED"), "x");
    struct Case {
        const char* zone;
        int utc_day, utc_hour, utc_minute;  // in May 1994
        std::uint16_t local_date;           // the day the zone's clock shows
        std::uint16_t greenwich_date;
    };
    const Case cases[] = {
        {"EAST-14", 6, 12, 0, 0x1CA7, 0x1CA6},  // 6 May 12:00 in Greenwich is 7 May 02:00 there
        {"WEST+12", 8, 11, 0, 0x1CA7, 0x1CA8},  // 8 May 11:00 in Greenwich is 7 May 23:00 there
        // The farthest a TZ may say: 6 May 23:30 in Greenwich is 8 May 00:29 there.
        {"FAR-24:59", 6, 23, 30, 0x1CA8, 0x1CA6},
    };
    const char* old_zone = std::getenv("TZ");
    const std::string kept_zone = old_zone != nullptr ? old_zone : "";
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        struct tm utc {};
        utc.tm_year = 1994 - 1900;
        utc.tm_mon = 4;
        utc.tm_mday = c.utc_day;
        utc.tm_hour = c.utc_hour;
        utc.tm_min = c.utc_minute;
        const timeval times[2] = {{timegm(&utc), 0}, {timegm(&utc), 0}};
        ASSERT_EQ(utimes(file("DATED").c_str(), times), 0);
        const dos::FoundEntry dated = dos::find_entry("DATED", 32);
        EXPECT_EQ(dos::packed_date_of(dated), c.local_date) << c.zone;
        EXPECT_TRUE(dos::written_on(dated, c.local_date)) << c.zone;
        EXPECT_FALSE(dos::written_on(dated, c.greenwich_date)) << c.zone;
    }
    if (old_zone != nullptr)
        setenv("TZ", kept_zone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
