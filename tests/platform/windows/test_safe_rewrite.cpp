// The safe rewrite on Windows: the old file's attributes kept by the
// replace, and a replace that another open blocks.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/record_files.h"
#include "tests/platform/dos_files_fixture.h"
#include "tests/support/test_support.h"

using namespace dos_file_tests;
using test_support::read_file;
using test_support::write_file;

namespace {

class WindowsSafeRewrite : public DosFileTest {};

TEST_F(WindowsSafeRewrite, RewriteReplacesTheOldFileOnlyWhenClosedAndKeepsItsAttributes)
{
    write_file(file("STRING.DAT"), "old bytes");
    SetFileAttributesW(std::filesystem::path(file("STRING.DAT")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    dos::RecordFile f;
    ASSERT_EQ(dos::create_rewrite(f, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(f, bytes("NEW!")), dos::no_error);
    EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes");
    EXPECT_EQ(names_in(home).size(), 2u);
    ASSERT_EQ(dos::close_file(f), dos::no_error);
    EXPECT_EQ(read_file(file("STRING.DAT")), "NEW!");
    EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"});
    EXPECT_TRUE(GetFileAttributesW(std::filesystem::path(file("STRING.DAT")).c_str()) &
                FILE_ATTRIBUTE_HIDDEN);

    ASSERT_EQ(dos::create_rewrite(f, "KOVA.CFG", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(f, bytes("cfg!")), dos::no_error);
    ASSERT_EQ(dos::close_file(f), dos::no_error);
    EXPECT_EQ(read_file(file("KOVA.CFG")), "cfg!");
}

// A file open elsewhere without leave to replace it (a board that holds
// STRING.DAT open) stops the replace: the old file stays as it was.
TEST_F(WindowsSafeRewrite, ReplaceBlockedByAnotherOpenKeepsTheOldBytesAndLeavesNothing)
{
    write_file(file("STRING.DAT"), "old bytes");
    const HANDLE other = CreateFileW(std::filesystem::path(file("STRING.DAT")).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    dos::RecordFile f;
    ASSERT_EQ(dos::create_rewrite(f, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(f, bytes("NEW!")), dos::no_error);
    EXPECT_NE(dos::close_file(f), dos::no_error);
    CloseHandle(other);
    EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes");
    EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"});
}

}  // namespace
