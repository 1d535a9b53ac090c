// The lookup cache over POSIX: what it keeps between lookups, and every
// change it must see.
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
#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/host_paths.h"
#include "platform/lookup_cache.h"
#include "platform/record_files.h"
#include "tests/platform/dos_files_fixture.h"
#include "tests/support/test_support.h"

using namespace dos_file_tests;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

namespace {

class PosixLookupCache : public DosFileTest {};

// "C:" and the host path with backslashes, as DOS would show it.
std::string dos_form(const std::string& host)
{
    std::string result = "C:" + host;
    for (char& c : result)
        if (c == '/') c = '\\';
    return result;
}

// Opens the file and reads its first record; true when the layer then
// tells the end of the file (the file holds just that record).
bool first_record_is_last(dos::RecordFile& file, std::string_view path, std::uint16_t record_size)
{
    std::vector<std::uint8_t> record(record_size);
    bool end = false;
    return dos::open_existing(file, path, record_size) == dos::no_error &&
           dos::read_record(file, record.data()) == dos::no_error &&
           dos::at_end(file, end) == dos::no_error && end;
}

TEST_F(PosixLookupCache, TheLookupCacheSeesEachChangeOfItsOwnAndEveryChangeAfterAWait)
{
    write_file(file("KOVA.CFG"), "abcd");
    std::filesystem::create_directories(home + "/ELSE");
    std::filesystem::create_directories(home + "/DATA");
    write_file(file("DATA/STRING.DAT"), "s");
    const dos::LookupCache kept;
    ASSERT_TRUE(dos::find_entry("KOVA.CFG", dos::mask_ordinary_files).found);
    ASSERT_TRUE(dos::find_entry("DATA", dos::mask_any_entry).found);
    // The layer's own removals, rewrites, new files and changes of
    // directory and drives are seen by the next step.
    ASSERT_EQ(dos::erase_file("KOVA.CFG"), dos::no_error);
    EXPECT_FALSE(dos::find_entry("KOVA.CFG", dos::mask_ordinary_files).found);
    ASSERT_EQ(rewrite_with("KOVA.CFG", "efgh"), dos::no_error);
    EXPECT_EQ(dos::find_entry("KOVA.CFG", dos::mask_any_entry).attributes, dos::attr_archive);
    dos::RecordFile made;
    ASSERT_EQ(dos::create_new(made, "DATA\\NEW.DAT", 1), dos::no_error);
    EXPECT_TRUE(dos::find_entry("DATA\\NEW.DAT", dos::mask_ordinary_files).found);
    dos::abandon(made);
    EXPECT_FALSE(dos::find_entry("DATA\\NEW.DAT", dos::mask_ordinary_files).found);
    ASSERT_EQ(dos::change_directory("ELSE"), dos::no_error);
    EXPECT_EQ(dos::current_directory().view(), dos_form(home) + "\\ELSE");
    EXPECT_FALSE(dos::find_entry("DATA\\STRING.DAT", dos::mask_ordinary_files).found);
    std::string reason;
    ASSERT_TRUE(platform::host::change_directory(home, reason));
    EXPECT_EQ(dos::current_directory().view(), dos_form(home));
    ASSERT_EQ(dos::map_drive('D', home), dos::no_error);
    EXPECT_TRUE(dos::find_entry("D:\\DATA\\STRING.DAT", dos::mask_ordinary_files).found);
    dos::reset_drives();
    EXPECT_FALSE(dos::find_entry("D:\\DATA\\STRING.DAT", dos::mask_ordinary_files).found);

    // Another program's changes are seen once the program has waited (for
    // a key, a delay or a frame shown): a directory renamed, the current
    // one too, and a file grown.
    dos::RecordFile strings;
    ASSERT_TRUE(first_record_is_last(strings, "DATA\\STRING.DAT", 1));
    bool end = true;
    std::filesystem::rename(home + "/DATA", home + "/MOVED");
    write_file(file("MOVED/STRING.DAT"), "st");
    const std::string moved_home = home + "-moved";
    std::filesystem::rename(home, moved_home);
    platform::delay_ms(1);
    EXPECT_EQ(dos::at_end(strings, end), dos::no_error);
    EXPECT_FALSE(end) << "the file grew";
    EXPECT_EQ(dos::current_directory().view(), dos_form(moved_home));
    EXPECT_FALSE(dos::find_entry("DATA", dos::mask_any_entry).found);
    EXPECT_TRUE(dos::find_entry("MOVED\\STRING.DAT", dos::mask_ordinary_files).found);
    EXPECT_EQ(dos::close_file(strings), dos::no_error);
    std::filesystem::rename(moved_home, home);
}

TEST_F(PosixLookupCache, TheLookupCacheAnswersAlikeWherePathsAreTooLongToKeep)
{
    // Host paths of more than 256 bytes are looked up afresh every time.
    const std::string deep = std::string(150, 'A') + "/" + std::string(150, 'B');
    std::filesystem::create_directories(home + "/" + deep);
    write_file(file(deep + "/STRING.DAT"), "s");
    std::string as_dos = deep;
    std::replace(as_dos.begin(), as_dos.end(), '/', '\\');
    const dos::LookupCache kept;
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(dos::find_entry(as_dos, dos::mask_any_entry).found);
        EXPECT_TRUE(dos::find_entry(as_dos + "\\string.dat", dos::mask_ordinary_files).found);
        EXPECT_EQ(std::string(dos::host_path_of(as_dos + "\\STRING.DAT").view()), file(deep + "/STRING.DAT"));
    }
    ASSERT_EQ(dos::change_directory(as_dos), dos::no_error);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(dos::current_directory().view(), dos_form(home + "/" + deep));
        EXPECT_TRUE(dos::find_entry("STRING.DAT", dos::mask_ordinary_files).found);
        EXPECT_TRUE(dos::find_entry("..\\" + std::string(150, 'b'), dos::mask_any_entry).found);
    }
    ASSERT_EQ(dos::change_directory(dos_form(home)), dos::no_error);
    EXPECT_FALSE(dos::find_entry("STRING.DAT", dos::mask_ordinary_files).found);
}

// What the program writes into a file it opened changes the file's date,
// and its size as another open of the same file sees it: the cache holds
// neither past the write.
TEST_F(PosixLookupCache, TheLookupCacheSeesWhatTheProgramsOwnWritesChange)
{
    write_file(file("PAGES.DAT"), "ab");
    struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file("PAGES.DAT").c_str(), long_ago, 0), 0);
    const dos::LookupCache kept;
    const std::int64_t before = dos::find_entry("PAGES.DAT", dos::mask_ordinary_files).written;
    dos::RecordFile reader;
    ASSERT_TRUE(first_record_is_last(reader, "PAGES.DAT", 2));

    dos::RecordFile writer;
    ASSERT_EQ(dos::open_existing(writer, "PAGES.DAT", 2), dos::no_error);
    ASSERT_EQ(dos::seek_record(writer, 1), dos::no_error);
    ASSERT_EQ(dos::write_record(writer, reinterpret_cast<const std::uint8_t*>("cd")), dos::no_error);
    ASSERT_EQ(dos::close_file(writer), dos::no_error);

    EXPECT_NE(dos::find_entry("PAGES.DAT", dos::mask_ordinary_files).written, before) << "written just now";
    bool end = true;
    EXPECT_EQ(dos::at_end(reader, end), dos::no_error);
    EXPECT_FALSE(end) << "the file has grown by a record";
    EXPECT_EQ(dos::close_file(reader), dos::no_error);
}

}  // namespace
