// What the tests of the data files share: a scratch directory as the
// current one, the scripted console, no pending file fault, and the ending
// of a call that is expected to stop the program.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "flow/config_file.h"
#include "platform/dos_faults.h"
#include "platform/record_files.h"
#include "screen/console.h"
#include "tests/support/test_support.h"

namespace data_file_tests {

class DataFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        test_support::start_scripted_console();
        platform::dos::clear_failures();
        flow::config = {};
    }
    void TearDown() override
    {
        platform::dos::clear_failures();
        platform::dos::abandon_all();
    }

    // The names in the scratch directory, hidden ones (a rewrite's new file) included.
    std::set<std::string> names_in(const std::string& host_dir) const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(host_dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    test_support::ScratchDir dir;
};

// What a call that must end the program ended with; a default ProgramEnd
// with exit code -1 when it returned.
template <class Call>
screen::ProgramEnd ending_of(Call call)
{
    try {
        call();
    } catch (const screen::ProgramEnd& end) {
        return end;
    }
    ADD_FAILURE() << "the call returned instead of ending the program";
    screen::ProgramEnd none;
    none.exit_code = -1;
    return none;
}

inline std::string stdout_line(const screen::ProgramEnd& end)
{
    return std::string(end.stdout_line.data(), end.stdout_length);
}

// Sets a file's modification time to a local date and time of day.
inline void set_local_mtime(const std::string& path, int year, int month, int day, int hour, int minute)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    std::error_code error;
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when), error);
    ASSERT_FALSE(error) << path;
}

// A host path as the DOS layer names it: "/tmp/x" is "C:\tmp\x"; on
// Windows, where the drive is the host's own, "C:/x" is "C:\x".
inline std::string dos_form(const std::string& host)
{
    std::string path = test_support::host_has_drives ? host : "C:" + host;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

inline void set_data_directory(std::string_view path) { flow::config.data_directory.assign(path); }

}  // namespace data_file_tests
