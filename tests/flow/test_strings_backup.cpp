// STRING.BAK: the copy of STRING.DAT that the first save of a run keeps when
// asked, made by the safe rewrite and never through a link or onto anything
// but a regular file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "flow/strings_backup.h"
#include "flow/strings_file.h"
#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "tests/flow/data_file_fixture.h"
#include "tests/support/board.h"

using namespace data_file_tests;
using test_support::read_file;
using test_support::write_file;
namespace dos = platform::dos;

namespace {

// The tests run in a fresh DATA directory that is also set as the data directory, so paths given
// to the copy and paths that a save builds itself lead to the same two files.
class StringsBackup : public DataFileTest {
  protected:
    void SetUp() override
    {
        // The base goes first because DATA is a relative path: it must be made inside the
        // directory that the base fixture sets up.
        DataFileTest::SetUp();
        std::filesystem::create_directory("DATA");
        set_data_directory("DATA");
    }
    void TearDown() override
    {
        // The wish is a global and outlives the test that sets it. Left on, it would make saves in
        // later tests of the same process leave a STRING.BAK that their directory listings do not
        // expect.
        flow::keep_strings_backup = false;
        DataFileTest::TearDown();
    }
};

const std::string board_bytes = test_support::encoded_strings(test_support::board_strings());
// As long as a whole record but with other content, so a copy that is skipped or wrongly made
// shows in the bytes and not only in the size.
const std::string older_bytes(flow::string_record_size, 'o');

enum class Before { nothing, older, same, link, fifo, directory };

// Each case builds DATA anew, makes one copy and then checks four things: the result, what stands
// at STRING.BAK, that STRING.DAT and the link's target are untouched, and that the directory holds
// nothing else.
TEST_F(StringsBackup, CopyReplacesOnlyARegularFileAndOnlyWhenWhole)
{
    struct Case {
        const char* name;
        // The marker is "-" and not "" because an empty file is a case of its own: it is copied as
        // an empty STRING.BAK, while a missing one leaves the old backup standing.
        std::string strings;  // STRING.DAT's bytes; "-" for no file
        Before backup;        // what stands at STRING.BAK before
        int fail_at;          // an operation of the copy that fails (1 the first), 0 none
        int error;
        std::string after;  // STRING.BAK's bytes after; "-" for no regular file there
    };
    // Four bytes more than a record, so 4170 in the file; the expected copy is the first 4166.
    const std::string longer = board_bytes + "tail";
    const Case cases[] = {
        {"no STRING.BAK yet", board_bytes, Before::nothing, 0, dos::no_error, board_bytes},
        {"an older one replaced", board_bytes, Before::older, 0, dos::no_error, board_bytes},
        {"the same one", board_bytes, Before::same, 0, dos::no_error, board_bytes},
        {"a link", board_bytes, Before::link, 0, dos::error_access_denied, "-"},
        {"a FIFO", board_bytes, Before::fifo, 0, dos::error_access_denied, "-"},
        {"a directory", board_bytes, Before::directory, 0, dos::error_access_denied, "-"},
        {"no STRING.DAT: nothing to keep", "-", Before::older, 0, dos::no_error, older_bytes},
        {"no STRING.DAT, no STRING.BAK", "-", Before::nothing, 0, dos::no_error, "-"},
        {"a short STRING.DAT whole", "short", Before::older, 0, dos::no_error, "short"},
        {"an empty STRING.DAT", "", Before::older, 0, dos::no_error, ""},
        {"a longer one: its record", longer, Before::nothing, 0, dos::no_error, board_bytes},
        // open, read, close of STRING.DAT; then create, write, close of STRING.BAK.
        {"the write fails", board_bytes, Before::older, 5, dos::error_disk_write, older_bytes},
        {"the rename fails", board_bytes, Before::older, 6, dos::error_device_write, older_bytes},
        {"the create fails", board_bytes, Before::nothing, 4, dos::error_write_protected, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case may have left a directory, a FIFO or a link at STRING.BAK. remove_all
        // takes a link away without following it, so elsewhere.dat is not touched here.
        std::filesystem::remove_all("DATA");
        std::filesystem::create_directory("DATA");
        if (c.strings != "-") write_file("DATA/STRING.DAT", c.strings);
        // Written again for each case, so that one copy that went through the link could not spoil
        // the check of the next.
        write_file("elsewhere.dat", "left alone");
        bool made = true;
        std::error_code error;
        switch (c.backup) {
        case Before::nothing:
            break;
        case Before::older:
            write_file("DATA/STRING.BAK", older_bytes);
            break;
        case Before::same:
            write_file("DATA/STRING.BAK", board_bytes);
            break;
        case Before::link:
            // A link's relative target counts from the directory that holds the link, hence the
            // "../". The error_code form reports a system that refuses links instead of throwing
            // out of the test.
            std::filesystem::create_symlink("../elsewhere.dat", "DATA/STRING.BAK", error);
            made = !error;
            break;
        case Before::fifo:
            made = test_support::make_special("DATA/STRING.BAK", test_support::SpecialFile::fifo);
            break;
        case Before::directory:
            std::filesystem::create_directory("DATA/STRING.BAK");
            break;
        }
        if (!made) continue;  // this system cannot make it
        // symlink_status looks at the link itself; status would follow it and report the regular
        // file behind it.
        const auto kind_before = std::filesystem::symlink_status("DATA/STRING.BAK").type();
        // Clearing and arming come after the setup and right before the call, so that operation 1
        // is the copy's own first one. With fail_at 5 the three operations on STRING.DAT and the
        // create succeed, and the write fails.
        dos::clear_failures();
        if (c.fail_at > 0) dos::fail_operation(c.fail_at, c.error);

        const flow::BackupResult result = flow::copy_to_backup("DATA\\STRING.DAT", "DATA\\STRING.BAK", false);

        EXPECT_EQ(result.error, c.error);
        // The failures planned in this table are numbers 4 to 6, on the STRING.BAK side, so none
        // may be reported as a failure to read.
        EXPECT_FALSE(result.reading);
        const auto kind_after = std::filesystem::symlink_status("DATA/STRING.BAK").type();
        if (c.after == "-") {
            EXPECT_EQ(kind_after, kind_before) << "what stands there stays";
        } else {
            // An ASSERT, because read_file must not go on to open something else: opening a FIFO
            // that has no writer can wait forever.
            ASSERT_EQ(kind_after, std::filesystem::file_type::regular);
            EXPECT_EQ(read_file("DATA/STRING.BAK"), c.after);
        }
        EXPECT_EQ(read_file("elsewhere.dat"), "left alone");
        if (c.strings != "-") {
            EXPECT_EQ(read_file("DATA/STRING.DAT"), c.strings) << "only read";
        }
        // Built from the kind found and not from c.after: a link, a FIFO or a directory is "-"
        // there, yet its name still has to be listed.
        std::set<std::string> expected;
        if (c.strings != "-") expected.insert("STRING.DAT");
        if (kind_after != std::filesystem::file_type::not_found) expected.insert("STRING.BAK");
        EXPECT_EQ(names_in("DATA"), expected) << "no temporary file";
    }
}

TEST_F(StringsBackup, AReadErrorOfStringDatIsTold)
{
    write_file("DATA/STRING.DAT", board_bytes);
    // Operation 2 is the read of STRING.DAT, after its open. It fails before anything is created,
    // which is why the listing below has no STRING.BAK.
    dos::fail_operation(2, dos::error_device_read);
    const flow::BackupResult result = flow::copy_to_backup("DATA\\STRING.DAT", "DATA\\STRING.BAK", false);
    EXPECT_EQ(result.error, dos::error_device_read);
    EXPECT_TRUE(result.reading);
    EXPECT_EQ(names_in("DATA"), (std::set<std::string>{"STRING.DAT"}));
}

// The editor's saves: the first keeps what was on disk, the later ones of
// the run leave STRING.BAK alone; without the wish there is none.
TEST_F(StringsBackup, TheFirstSaveOfARunKeepsWhatWasOnDisk)
{
    write_file("DATA/STRING.DAT", board_bytes);
    flow::load_strings();
    flow::keep_strings_backup = true;
    // Another writer's bytes are what the save replaces, and so what is kept.
    write_file("DATA/STRING.DAT", older_bytes);
    // Three contents are now distinct: older_bytes on disk, the board's record as it was loaded,
    // and the edited record in memory. The check of STRING.BAK can thus tell which one was kept.
    flow::strings.anonymous_note.assign("first");
    flow::save_strings();
    EXPECT_EQ(read_file("DATA/STRING.BAK"), older_bytes);
    // Taken before the second save overwrites it. If that save made a backup too, STRING.BAK would
    // hold these bytes.
    const std::string first_save = read_file("DATA/STRING.DAT");
    flow::strings.anonymous_note.assign("second");
    flow::save_strings();
    EXPECT_EQ(read_file("DATA/STRING.BAK"), older_bytes) << "only the first save of a run";

    // A new run starts again.
    flow::load_strings();
    // Loading makes the next save a first one again. It keeps the "second" record and then writes
    // that same record, so both files end up equal and differ from first_save.
    flow::save_strings();
    EXPECT_NE(first_save, read_file("DATA/STRING.BAK"));
    EXPECT_EQ(read_file("DATA/STRING.BAK"), read_file("DATA/STRING.DAT"));
}

// The backup comes before any write to STRING.DAT, so when it fails the save ends the program with
// the edit only in memory and the old file whole.
TEST_F(StringsBackup, ABackupThatCannotBeMadeStopsTheSaveBeforeStringDat)
{
    write_file("DATA/STRING.DAT", board_bytes);
    std::filesystem::create_directory("DATA/STRING.BAK");
    flow::load_strings();
    flow::keep_strings_backup = true;
    flow::strings.anonymous_note.assign("edited");
    const screen::ProgramEnd end = ending_of([] { flow::save_strings(); });
    EXPECT_EQ(end.exit_code, dos::error_access_denied);
    // The message names STRING.BAK, the file that failed, and gives the exit code in three digits:
    // 5 becomes 005.
    EXPECT_EQ(stdout_line(end), "Runtime error 005 at writing STRING.BAK.\r\n");
    EXPECT_EQ(read_file("DATA/STRING.DAT"), board_bytes);
    EXPECT_EQ(names_in("DATA"), (std::set<std::string>{"STRING.DAT", "STRING.BAK"}));
}

TEST(StringsBackupName, TheNameBesideANamedFileHasItsOwnExtension)
{
    struct Case {
        const char* strings;
        const char* backup;
    };
    // Only a dot inside the last part of the path starts an extension: the one in "a.b/" and the
    // leading one of ".hidden" do not, so there the new extension is appended. The paths in small
    // letters get .bak, those with capitals .BAK.
    const Case cases[] = {
        {"STRING.DAT", "STRING.BAK"},
        {"board/string.dat", "board/string.bak"},
        {"/srv/bbs/DATA/Strings.dat", "/srv/bbs/DATA/Strings.BAK"},
        {"NOEXT", "NOEXT.BAK"},
        {"a.b/noext", "a.b/noext.bak"},
        {".hidden", ".hidden.bak"},
        {"copy.bak", "copy.bak.bak"},  // never the file itself
        {"STRING.BAK", "STRING.BAK.BAK"},
    };
    for (const Case& c : cases) EXPECT_EQ(flow::backup_path_beside(c.strings), c.backup) << c.strings;
}

}  // namespace
