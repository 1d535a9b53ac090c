// Record files on every system: whole records read, written and sought,
// the open-file limit, erasing, the safe rewrite as the program sees it,
// what an ending and a crash leave, and the injected failures.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "platform/dos_paths.h"
#include "platform/lookup_cache.h"
#include "platform/record_files.h"
#include "tests/platform/dos_files_fixture.h"
#include "tests/support/test_support.h"

using namespace dos_file_tests;
using test_support::file_exists;
using test_support::read_file;
using test_support::write_file;

namespace {

// Drives the dos:: record calls against real files in the fixture's directory and checks both
// sides: the code a call returns, and the bytes and names left on disk. A RecordFile is opened
// with a record size in bytes, keeps its own position, and counts records from 0. Plain opens
// change the file in place, while a rewrite goes to a second file that takes the old one's name at
// a successful close. The failure tests pick a step by its place in the sequence of dos:: calls,
// so an added or reordered call changes which step fails.
class RecordFiles : public DosFileTest {};

// --- Records -------------------------------------------------------------------------

TEST_F(RecordFiles, ReadsWritesAndSeeksWholeRecords)
{
    write_file(file("RECS"), "");
    dos::RecordFile f;
    ASSERT_EQ(dos::open_existing(f, "RECS", 4), dos::no_error);
    // Set to the opposite of the expected answer, so the check passes only if at_end really stores
    // a result.
    bool end = false;
    ASSERT_EQ(dos::at_end(f, end), dos::no_error);
    EXPECT_TRUE(end);
    for (const char* record : {"AAAA", "BBBB", "CCCC"})
        ASSERT_EQ(dos::write_record(f, bytes(record)), dos::no_error);
    // Record 1 of size 4 starts at byte 4. The read then takes BBBB and leaves the position at
    // byte 8, where the next write replaces CCCC in place; the file stays 12 bytes long and the
    // position is again at its end.
    ASSERT_EQ(dos::seek_record(f, 1), dos::no_error);
    ASSERT_EQ(dos::at_end(f, end), dos::no_error);
    EXPECT_FALSE(end);
    std::array<std::uint8_t, 4> record{};
    ASSERT_EQ(dos::read_record(f, record.data()), dos::no_error);
    EXPECT_EQ(std::string(record.begin(), record.end()), "BBBB");
    ASSERT_EQ(dos::write_record(f, bytes("cccc")), dos::no_error);
    ASSERT_EQ(dos::at_end(f, end), dos::no_error);
    EXPECT_TRUE(end);
    EXPECT_EQ(dos::read_record(f, record.data()), dos::error_read_past_end);  // 0 bytes left
    EXPECT_EQ(dos::close_file(f), dos::no_error);
    EXPECT_EQ(read_file(file("RECS")), "AAAABBBBcccc");
    EXPECT_EQ(dos::read_record(f, record.data()), dos::error_file_not_open);
    EXPECT_EQ(dos::close_file(f), dos::error_file_not_open);

    // A file that ends inside a record: a seek, a read, and a write over the first.
    write_file(file("RECS"), "AAAABBBBCC");
    // The same RecordFile serves again after its close. Ten bytes at size 4 make two whole records
    // and two bytes over, so at_end must say false here although a third record can never be read.
    ASSERT_EQ(dos::open_existing(f, "RECS", 4), dos::no_error);
    end = true;
    EXPECT_EQ(dos::at_end(f, end), dos::no_error);
    EXPECT_FALSE(end);
    EXPECT_EQ(dos::seek_record(f, 1), dos::no_error);
    EXPECT_EQ(dos::read_record(f, record.data()), dos::no_error);
    EXPECT_EQ(std::string(record.begin(), record.end()), "BBBB");
    // From byte 8 only "CC" is left, 2 of the 4 bytes wanted: the same code as for a read with
    // nothing left at all.
    EXPECT_EQ(dos::read_record(f, record.data()), dos::error_read_past_end);
    EXPECT_EQ(dos::seek_record(f, 0), dos::no_error);
    EXPECT_EQ(dos::write_record(f, bytes("ZZZZ")), dos::no_error);
    EXPECT_EQ(dos::close_file(f), dos::no_error);
    // The write at record 0 touched 4 bytes only. The loose "CC" at the end survives, so neither
    // writing nor closing cuts a file to whole records.
    EXPECT_EQ(read_file(file("RECS")), "ZZZZBBBBCC");
    EXPECT_EQ(dos::read_record(f, record.data()), dos::error_file_not_open);
}

TEST_F(RecordFiles, ReadEndingInsideARecordGives100)
{
    write_file(file("SHORT"), "0123456789");
    dos::RecordFile f;
    ASSERT_EQ(dos::open_existing(f, "SHORT", 4), dos::no_error);
    int error = 0;
    // Reads at bytes 0 and 4 succeed and the third finds only "89". The whole records come back as
    // text, the code that stopped the loop comes back through error, and the partial record is not
    // in the result.
    EXPECT_EQ(read_all(f, error), "01234567");
    EXPECT_EQ(error, dos::error_read_past_end);
    EXPECT_EQ(dos::close_file(f), dos::no_error);
}

// While a lookup cache lives, at_end answers from the size it knows, which
// holds until the program writes a file or waits: the growth that another
// open of the file writes is seen at once, another program's after a wait.
TEST_F(RecordFiles, AtEndSeesAGrowthByTheProgramAtOnceAndByOthersAfterAWait)
{
    write_file(file("GROWS"), "AB");
    // Held by name until the test ends: as a temporary it would be gone before the first at_end,
    // and the remembered size would not be tested.
    const dos::LookupCache kept;
    dos::RecordFile reader;
    ASSERT_EQ(dos::open_existing(reader, "GROWS", 2), dos::no_error);
    std::array<std::uint8_t, 2> record{};
    ASSERT_EQ(dos::read_record(reader, record.data()), dos::no_error);
    bool end = false;
    ASSERT_EQ(dos::at_end(reader, end), dos::no_error);
    EXPECT_TRUE(end);

    // A second open of the same file with a position of its own. Record 1 is just past the single
    // record "AB", so the write there makes the file 4 bytes long while the reader still stands at
    // byte 2.
    dos::RecordFile writer;
    ASSERT_EQ(dos::open_existing(writer, "GROWS", 2), dos::no_error);
    ASSERT_EQ(dos::seek_record(writer, 1), dos::no_error);
    ASSERT_EQ(dos::write_record(writer, bytes("CD")), dos::no_error);
    ASSERT_EQ(dos::close_file(writer), dos::no_error);
    ASSERT_EQ(dos::at_end(reader, end), dos::no_error);
    EXPECT_FALSE(end) << "grown by another open";
    ASSERT_EQ(dos::read_record(reader, record.data()), dos::no_error);
    EXPECT_EQ(std::string(record.begin(), record.end()), "CD");
    ASSERT_EQ(dos::at_end(reader, end), dos::no_error);
    EXPECT_TRUE(end);

    {
        // A plain stream goes round the dos:: calls, which is what makes it another program to
        // them. The inner block closes it, so "EF" has reached the file before the wait.
        std::ofstream other(file("GROWS"), std::ios::binary | std::ios::app);
        other << "EF";
    }
    platform::delay_ms(1);
    ASSERT_EQ(dos::at_end(reader, end), dos::no_error);
    EXPECT_FALSE(end) << "grown by another program before the wait";
    ASSERT_EQ(dos::read_record(reader, record.data()), dos::no_error);
    EXPECT_EQ(std::string(record.begin(), record.end()), "EF");
    EXPECT_EQ(dos::close_file(reader), dos::no_error);
}

TEST_F(RecordFiles, TooManyOpenFilesGives4)
{
    write_file(file("MANY"), "x");
    // More handles than the limit can allow. If no open failed, the loop would stop at 40 with
    // error still at no_error, and the next check would report it.
    std::vector<dos::RecordFile> files(40);
    int error = dos::no_error;
    std::size_t opened = 0;
    // The assignment in the condition keeps the code of the open that failed, while opened stays
    // the count of those that worked and so also the index of the failed one.
    while (opened < files.size() && (error = dos::open_existing(files[opened], "MANY", 1)) == dos::no_error)
        ++opened;
    EXPECT_EQ(error, dos::error_too_many_open_files);
    EXPECT_GE(opened, 8u);
    EXPECT_LT(opened, 20u);  // the layer's own limit, not the system's
    for (std::size_t i = 0; i < opened; ++i) EXPECT_EQ(dos::close_file(files[i]), dos::no_error);
    // Closing must give the places back: an open that failed a moment ago works once the others
    // are closed.
    dos::RecordFile again;
    EXPECT_EQ(dos::open_existing(again, "MANY", 1), dos::no_error);
}

// --- Erasing ---------------------------------------------------------------------------

TEST_F(RecordFiles, ErasesFilesButNotReadOnlyOnesOrDirectories)
{
    write_file(file("Gone.Tmp"), "x");
    write_file(file("RO"), "x");
    test_support::make_read_only(file("RO"));
    std::filesystem::create_directory(file("DIR"));
    // The name on disk is "Gone.Tmp"; the erase finds it without regard to case. The second try
    // shows that the file itself went, and not just some remembered entry.
    EXPECT_EQ(dos::erase_file("GONE.TMP"), dos::no_error);
    EXPECT_FALSE(file_exists(file("Gone.Tmp")));
    EXPECT_EQ(dos::erase_file("GONE.TMP"), dos::error_file_not_found);
    EXPECT_EQ(dos::erase_file("RO"), dos::error_access_denied);
    EXPECT_EQ(dos::erase_file("DIR"), dos::error_access_denied);
    // A missing directory on the way has another code than a missing file in a directory that
    // exists.
    EXPECT_EQ(dos::erase_file("NODIR\\X"), dos::error_path_not_found);
    EXPECT_TRUE(file_exists(file("RO")));
    test_support::make_writable(file("RO"));
    EXPECT_EQ(dos::erase_file("ro"), dos::no_error);
    EXPECT_EQ(dos::erase_file("RO"), dos::error_file_not_found);
}

// --- The safe rewrite ------------------------------------------------------------------

TEST_F(RecordFiles, RewriteReplacesTheFileOnlyWhenClosed)
{
    write_file(file("STRING.DAT"), "old bytes");
    dos::RecordFile f;
    // From here until the close there are two files: the old one under its name, still whole, and
    // a new one that takes the writes. That is why two names are counted below while STRING.DAT
    // still reads "old bytes".
    ASSERT_EQ(dos::create_rewrite(f, "STRING.DAT", 4), dos::no_error);
    bool end = false;
    ASSERT_EQ(dos::at_end(f, end), dos::no_error);
    EXPECT_TRUE(end);  // reads as empty for the program
    ASSERT_EQ(dos::write_record(f, bytes("NEW!")), dos::no_error);
    EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes");
    EXPECT_EQ(names_in(home).size(), 2u);
    ASSERT_EQ(dos::close_file(f), dos::no_error);
    EXPECT_EQ(read_file(file("STRING.DAT")), "NEW!");
    EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"});

    // No KOVA.CFG exists yet. A rewrite does not need an old file to replace; the close simply
    // gives the new one its name.
    ASSERT_EQ(dos::create_rewrite(f, "KOVA.CFG", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(f, bytes("cfg!")), dos::no_error);
    ASSERT_EQ(dos::close_file(f), dos::no_error);
    EXPECT_EQ(read_file(file("KOVA.CFG")), "cfg!");
}

TEST_F(RecordFiles, RewriteRefusesReadOnlyFilesAndMissingDirectories)
{
    write_file(file("RO.DAT"), "keep");
    test_support::make_read_only(file("RO.DAT"));
    struct Case {
        const char* path;
        int error;
    };
    // All four are refused by the create itself, before any record is written. An empty path
    // counts as access denied, not as a missing path.
    const Case cases[] = {
        {"RO.DAT", dos::error_access_denied},
        {"NODIR\\STRING.DAT", dos::error_path_not_found},
        {"NODIR\\NEW.DAT", dos::error_path_not_found},
        {"", dos::error_access_denied},
    };
    for (const Case& c : cases) {
        dos::RecordFile f;
        EXPECT_EQ(dos::create_rewrite(f, c.path, 4), c.error) << c.path;
    }
    EXPECT_EQ(read_file(file("RO.DAT")), "keep");
    // A refused rewrite must not leave its new file behind, so the read-only file is still the
    // only name.
    EXPECT_EQ(names_in(home), std::vector<std::string>{"RO.DAT"});
    test_support::make_writable(file("RO.DAT"));
}

// Each step of a rewrite failing in turn: create, two writes, close.
TEST_F(RecordFiles, FailedRewriteKeepsTheOldBytesAndLeavesNothing)
{
    struct Case {
        int operation;
        int error;
    };
    const Case cases[] = {
        {1, dos::error_access_denied}, {2, dos::error_disk_write},   {3, dos::error_device_write},
        {4, dos::error_disk_write},    {1, dos::error_device_write}, {2, dos::error_device_write},
        {4, dos::error_device_write},
    };
    for (const Case& c : cases) {
        write_file(file("STRING.DAT"), "old bytes");
        dos::clear_failures();
        // Counted from this call on: 1 is the create, 2 and 3 are the writes, 4 is the close. With
        // {3, error_device_write} the create and NEW1 succeed and NEW2 fails.
        dos::fail_operation(c.operation, c.error);
        dos::RecordFile f;
        int error = dos::create_rewrite(f, "STRING.DAT", 4);
        if (error == dos::no_error) error = dos::write_record(f, bytes("NEW1"));
        if (error == dos::no_error) error = dos::write_record(f, bytes("NEW2"));
        // Closed even when the create failed, as a caller with a single way out would do. The
        // first error is the one kept; the close's own code counts only when all before it went
        // well, which is the case for operation 4.
        const int closed = dos::close_file(f);
        if (error == dos::no_error) {
            error = closed;
        } else {
            EXPECT_NE(closed, dos::no_error) << "a failed rewrite cannot close as a success";
        }
        EXPECT_EQ(error, c.error) << "operation " << c.operation;
        EXPECT_EQ(read_file(file("STRING.DAT")), "old bytes") << "operation " << c.operation;
        EXPECT_EQ(names_in(home), std::vector<std::string>{"STRING.DAT"}) << "operation " << c.operation;
    }
}

// Unlike a rewrite, create_new has no old file to fall back on and must refuse a name that exists,
// whatever its case. A refusal leaves fd at -1, so the RecordFile does not pass for an open one.
TEST_F(RecordFiles, CreateNewNeverTakesANameInUse)
{
    write_file(file("string.rescue"), "earlier");
    for (const char* taken : {"STRING.RESCUE", "string.rescue"}) {
        dos::RecordFile f;
        EXPECT_EQ(dos::create_new(f, taken, 4), dos::error_file_exists) << taken;
        EXPECT_EQ(f.fd, -1) << taken;
    }
    EXPECT_EQ(read_file(file("string.rescue")), "earlier");

    dos::RecordFile made;
    ASSERT_EQ(dos::create_new(made, "STRING.RESCUE.1", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(made, bytes("EDIT")), dos::no_error);
    ASSERT_EQ(dos::close_file(made), dos::no_error);
    EXPECT_EQ(read_file(file("STRING.RESCUE.1")), "EDIT");

    // The create is operation 1 and the write operation 2. After the failed write the new file is
    // gone without a close, so no empty STRING.RESCUE.2 is left to block the name.
    dos::fail_operation(2, dos::error_disk_write);
    dos::RecordFile failed;
    ASSERT_EQ(dos::create_new(failed, "STRING.RESCUE.2", 4), dos::no_error);
    EXPECT_EQ(dos::write_record(failed, bytes("EDIT")), dos::error_disk_write);
    EXPECT_FALSE(file_exists(file("STRING.RESCUE.2")));
}

// --- Endings and crashes ---------------------------------------------------------------

TEST_F(RecordFiles, AbandoningRemovesUnfinishedRewritesAndClosesFiles)
{
    write_file(file("STRING.DAT"), "old");
    write_file(file("SCHEME.DAT"), "schemes!");
    dos::RecordFile rewrite, plain, dropped;
    ASSERT_EQ(dos::create_rewrite(rewrite, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::create_rewrite(dropped, "KOVA.CFG", 4), dos::no_error);
    ASSERT_EQ(dos::open_existing(plain, "SCHEME.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(rewrite, bytes("NEW!")), dos::no_error);
    // Two old files and two new ones make four names. Dropping this rewrite takes away its new
    // file and leaves the other rewrite going, hence three.
    dos::abandon(dropped);
    EXPECT_EQ(names_in(home).size(), 3u);
    dos::abandon_all();
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"SCHEME.DAT", "STRING.DAT"}));
    EXPECT_EQ(read_file(file("STRING.DAT")), "old");
    std::array<std::uint8_t, 4> record{};
    // abandon_all was not handed this object, yet it is closed: the layer keeps track of its open
    // files itself, the plainly opened ones included.
    EXPECT_EQ(dos::read_record(plain, record.data()), dos::error_file_not_open);
}

TEST_F(RecordFiles, ACrashRemovesOnlyTheNewFilesOfUnfinishedRewrites)
{
    write_file(file("STRING.DAT"), "old");
    write_file(file("SCHEME.DAT"), "schemes!");
    dos::RecordFile rewrite, plain;
    ASSERT_EQ(dos::create_rewrite(rewrite, "STRING.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::open_existing(plain, "SCHEME.DAT", 4), dos::no_error);
    ASSERT_EQ(dos::write_record(rewrite, bytes("NEW!")), dos::no_error);
    ASSERT_EQ(names_in(home).size(), 3u);
    // Does less than abandon_all: it deletes the new files but closes nothing that was opened
    // plainly, so the read from plain still works afterwards.
    dos::remove_unfinished_rewrites();
    EXPECT_EQ(names_in(home), (std::vector<std::string>{"SCHEME.DAT", "STRING.DAT"}));
    EXPECT_EQ(read_file(file("STRING.DAT")), "old");
    std::array<std::uint8_t, 4> record{};
    EXPECT_EQ(dos::read_record(plain, record.data()), dos::no_error);
    // Has to cope with a rewrite whose new file is already deleted, and must still leave the old
    // STRING.DAT alone.
    dos::abandon_all();
    EXPECT_EQ(dos::read_record(plain, record.data()), dos::error_file_not_open);
    EXPECT_EQ(read_file(file("STRING.DAT")), "old");
}

// --- Fault injection -----------------------------------------------------------------

TEST_F(RecordFiles, InjectedFailureHitsTheNumberedOperationOnly)
{
    write_file(file("RECS"), "AAAABBBBCCCC");
    dos::RecordFile f;
    ASSERT_EQ(dos::open_existing(f, "RECS", 4), dos::no_error);
    EXPECT_EQ(dos::operations_done(), 1);
    // The open has already been counted, but the 2 starts from here: the first read passes, the
    // second fails, and the third is normal again because the failure is used up.
    dos::fail_operation(2, dos::error_device_read);
    std::array<std::uint8_t, 4> record{};
    EXPECT_EQ(dos::read_record(f, record.data()), dos::no_error);
    EXPECT_EQ(dos::read_record(f, record.data()), dos::error_device_read);
    EXPECT_EQ(dos::read_record(f, record.data()), dos::no_error);
    EXPECT_EQ(std::string(record.begin(), record.end()), "BBBB");  // the failed read took nothing
    dos::fail_operation(1, dos::error_path_not_found);
    EXPECT_EQ(dos::change_directory("\\"), dos::error_path_not_found);
    EXPECT_EQ(host_cwd(), home);
    dos::fail_operation(1, dos::error_device_read);
    // find_entry reports through found, so an injected failure looks like a missing entry. The
    // same search right after it succeeds, which shows that the failure was not remembered as an
    // answer.
    EXPECT_FALSE(dos::find_entry("RECS", 63).found);
    EXPECT_TRUE(dos::find_entry("RECS", 63).found);
    // One open, three reads, one change of directory and two searches. Failed operations count as
    // well, and fail_operation does not set the total back.
    EXPECT_EQ(dos::operations_done(), 7);
    EXPECT_EQ(dos::close_file(f), dos::no_error);
}

}  // namespace
