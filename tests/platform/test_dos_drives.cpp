// Drive letters mapped onto host directories: a board kept for a DOS
// emulator, its C: in a folder, read through the paths of its own files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/record_files.h"
#include "tests/support/test_support.h"

namespace dos = platform::dos;
using test_support::read_file;
using test_support::write_file;

namespace {

std::string host_cwd() { return std::filesystem::current_path().string(); }

class DriveTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.file("dosc/BRASMOOR/DATA"));
        std::filesystem::create_directories(dir.file("dosd/files"));
        std::filesystem::create_directories(dir.file("kova"));
        write_file(dir.file("dosc/BRASMOOR/DATA/STRING.DAT"), "on c");
        write_file(dir.file("dosd/files/list.txt"), "on d");
    }
    void TearDown() override { dos::reset_drives(); }

    std::string read_through(std::string_view path, std::uint16_t size)
    {
        dos::RecordFile file;
        if (dos::open_existing(file, path, size) != dos::no_error) return "(not opened)";
        std::string bytes(size, '\0');
        const int error = dos::read_record(file, reinterpret_cast<std::uint8_t*>(bytes.data()));
        dos::close_file(file);
        return error == dos::no_error ? bytes : "(not read)";
    }

    test_support::ScratchDir dir;
};

TEST_F(DriveTest, MappedDrivesNameTheirDirectoriesAndOthersStayMissing)
{
    ASSERT_EQ(dos::map_drive('C', dir.file("dosc")), dos::no_error);
    ASSERT_EQ(dos::map_drive('d', dir.file("dosd")), dos::no_error);
    EXPECT_EQ(read_through("C:\\BRASMOOR\\DATA\\STRING.DAT", 4), "on c");
    EXPECT_EQ(read_through("c:\\brasmoor\\data\\string.dat", 4), "on c");
    EXPECT_EQ(read_through("D:/FILES/LIST.TXT", 4), "on d");
    // ".." stops at the drive's directory, as at the root of a disk.
    EXPECT_EQ(read_through("C:\\..\\..\\BRASMOOR\\DATA\\STRING.DAT", 4), "on c");
    EXPECT_EQ(dos::change_directory("E:\\"), dos::error_path_not_found);
    EXPECT_FALSE(dos::find_entry("E:\\FILES", dos::mask_any_entry).found);
    // A rooted path without a drive is on C:, a relative one starts here.
    std::filesystem::current_path(dir.file("kova"));
    EXPECT_TRUE(dos::find_entry("\\BRASMOOR\\DATA", dos::mask_any_entry).found);
    write_file(dir.file("kova/KOVA.CFG"), "here");
    EXPECT_EQ(read_through("KOVA.CFG", 4), "here");
    // Standing on a mapped drive, a rooted path is on that drive.
    std::filesystem::current_path(dir.file("dosd/files"));
    EXPECT_EQ(read_through("\\FILES\\LIST.TXT", 4), "on d");
    EXPECT_FALSE(dos::find_entry("\\BRASMOOR\\DATA", dos::mask_any_entry).found);
    std::filesystem::current_path(dir.path());
}

TEST_F(DriveTest, ARewriteThroughAMappedDriveReplacesTheFileThere)
{
    ASSERT_EQ(dos::map_drive('C', dir.file("dosc")), dos::no_error);
    dos::RecordFile file;
    ASSERT_EQ(dos::create_rewrite(file, "C:\\BRASMOOR\\DATA\\STRING.DAT", 3), dos::no_error);
    ASSERT_EQ(dos::write_record(file, reinterpret_cast<const std::uint8_t*>("new")), dos::no_error);
    ASSERT_EQ(dos::close_file(file), dos::no_error);
    EXPECT_EQ(read_file(dir.file("dosc/BRASMOOR/DATA/STRING.DAT")), "new");
}

TEST_F(DriveTest, TheCurrentDirectoryComesBackFromAnyDrive)
{
    ASSERT_EQ(dos::map_drive('C', dir.file("dosc")), dos::no_error);
    ASSERT_EQ(dos::map_drive('D', dir.file("dosd")), dos::no_error);
    struct Case {
        std::string start;     // host directory to stand in
        std::string expected;  // how it reads as a DOS path
    };
    const Case cases[] = {
        {dir.file("dosc"), "C:\\"},
        {dir.file("dosc/BRASMOOR/DATA"), "C:\\BRASMOOR\\DATA"},
        {dir.file("dosd/files"), "D:\\files"},
        // On no drive: named on the host's own file system.
        {dir.file("kova"), "@:" + dir.file("kova")},
    };
    for (const Case& c : cases) {
        std::filesystem::current_path(c.start);
        const std::string before = host_cwd();
        const dos::PathText remembered = dos::current_directory();
        std::string expected = c.expected;
        for (char& ch : expected)
            if (ch == '/') ch = '\\';
        EXPECT_EQ(std::string(remembered.view()), expected);
        ASSERT_EQ(dos::change_directory("D:\\FILES"), dos::no_error);
        ASSERT_EQ(dos::change_directory("C:\\BRASMOOR"), dos::no_error);
        ASSERT_EQ(dos::change_directory(remembered.view()), dos::no_error) << remembered.view();
        EXPECT_EQ(host_cwd(), before);
    }
}

TEST_F(DriveTest, AMappingNeedsAnExistingDirectoryAndCanBeUndone)
{
    EXPECT_EQ(dos::map_drive('C', dir.file("missing")), dos::error_path_not_found);
    EXPECT_EQ(dos::map_drive('C', dir.file("dosd/files/list.txt")), dos::error_path_not_found);
    EXPECT_EQ(dos::map_drive('1', dir.file("dosc")), dos::error_path_not_found);
    EXPECT_EQ(dos::map_drive('C', ""), dos::error_path_not_found);
    // Relative to the current directory.
    ASSERT_EQ(dos::map_drive('D', "dosd"), dos::no_error);
    EXPECT_EQ(read_through("D:\\FILES\\LIST.TXT", 4), "on d");
    dos::reset_drives();
    EXPECT_EQ(dos::change_directory("D:\\"), dos::error_path_not_found);
    // C: is the host's root again.
    const std::string host = dir.file("dosd/files/list.txt");
    const std::string as_dos = test_support::host_has_drives ? host : "C:" + host;
    EXPECT_EQ(read_through(as_dos, 4), "on d");
}

}  // namespace
