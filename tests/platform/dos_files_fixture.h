// What the DOS layer's tests share on every system: a scratch directory to
// run in, which each test must leave current, with no file open and no
// failure pending; and the names and bytes found there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "platform/record_files.h"
#include "tests/support/test_support.h"

namespace dos_file_tests {

namespace dos = platform::dos;

inline std::string host_cwd()
{
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

inline std::vector<std::string> names_in(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline const std::uint8_t* bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

// Every record to the end of the file; error tells how the reading ended.
inline std::string read_all(dos::RecordFile& file, int& error)
{
    std::string all;
    std::vector<std::uint8_t> record(file.record_size);
    while ((error = dos::read_record(file, record.data())) == dos::no_error)
        all.append(record.begin(), record.end());
    return all;
}

// The file rewritten as one record of these bytes: 0 or the error.
inline int rewrite_with(std::string_view path, std::string_view content)
{
    dos::RecordFile file;
    int error = dos::create_rewrite(file, path, static_cast<std::uint16_t>(content.size()));
    if (error != dos::no_error) return error;
    error = dos::write_record(file, reinterpret_cast<const std::uint8_t*>(content.data()));
    if (error != dos::no_error) {
        dos::abandon(file);
        return error;
    }
    return dos::close_file(file);
}

class DosFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dos::clear_failures();
        home = host_cwd();
    }
    void TearDown() override
    {
        EXPECT_EQ(host_cwd(), home);
        dos::abandon_all();
        dos::clear_failures();
    }
    // The host path of a file in the scratch directory, with the system's separators.
    std::string file(std::string_view name) const
    {
        return (std::filesystem::path(home) / std::filesystem::path(name)).make_preferred().string();
    }

    test_support::ScratchDir scratch;
    std::string home;
};

}  // namespace dos_file_tests
