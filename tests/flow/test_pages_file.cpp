// KOVA.DAT: the built-in pages, the first-run file, the earlier release's
// file, a file used as stored, and what cannot be shown as stored.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "flow/pages_file.h"
#include "platform/dos_errors.h"
#include "platform/dos_faults.h"
#include "platform/scripted_backend.h"
#include "tests/flow/data_file_fixture.h"
#include "tests/support/pages_file_bytes.h"

using namespace data_file_tests;
using test_support::encoded_pages;
using test_support::read_file;
using test_support::row_text;
using test_support::write_file;
namespace dos = platform::dos;

namespace {

// The first-run file laid out by hand from the page table: texts at their
// slots, the three numbers at the record's end, 0 everywhere else.
std::string expected_first_run_file()
{
    // Five records of 1611 bytes, filled with zeros so that slots which are not set below are
    // already right.
    std::string bytes(8055, '\0');
    // Writes a text as its length byte at the given offset and the characters after it, with no
    // terminator. The replacement has the same length as what it covers, so the file size stays
    // the same as long as the text fits.
    auto put = [&](std::size_t at, std::string_view text) {
        bytes[at] = static_cast<char>(text.size());
        bytes.replace(at + 1, text.size(), text);
    };
    // The numbers take the last 6 bytes of a record, which is offset 1605 for page 1 and 3216 for
    // page 2. Only the low byte of each is written; the high byte stays 0, which is enough for
    // values below 256.
    auto put_numbers = [&](int p, int count, int x, int y) {
        const std::size_t at = static_cast<std::size_t>(p - 1) * 1611 + 1605;
        for (int i = 0; i < 3; ++i) bytes[at + 2 * i] = static_cast<char>(std::array{count, x, y}[i]);
    };
    put(0, "    EDiT STRiNGS     ");
    // A label slot is 26 bytes, a length byte and 25 characters, so the second label starts at 26
    // and the third at 52.
    put(26, "    SAVE STRiNGS     ");
    put(52, "    EXiT TO DOS      ");
    put_numbers(1, 3, 30, 15);
    for (int p = 2; p <= 5; ++p) {
        // The texts of these pages come from the table itself, so for them this file proves the
        // layout and not the wording. The BuiltinPages tests look at the wording.
        const flow::PageRecord& page = flow::builtin_pages[static_cast<std::size_t>(p)];
        for (int j = 0; j < 14; ++j) {
            const std::size_t record = static_cast<std::size_t>(p - 1) * 1611;
            put(record + j * 26, page.labels[j].view());
            // Descriptions begin after 15 label slots, 15 * 26 = 390, and take 81 bytes each.
            // Fifteen of them end at 390 + 1215 = 1605, where the numbers start.
            put(record + 390 + j * 81, page.descriptions[j].view());
        }
        put_numbers(p, 14, 5, 4);
    }
    return bytes;
}

TEST(BuiltinPages, MainMenuAndStringsPagesAsDesigned)
{
    // The table is indexed by page number, so the main menu is at 1 and not at 0.
    const flow::PageRecord& main_menu = flow::builtin_pages[1];
    EXPECT_EQ(main_menu.item_count, 3);
    EXPECT_EQ(main_menu.origin_x, 30);
    EXPECT_EQ(main_menu.origin_y, 15);
    EXPECT_EQ(main_menu.labels[0].view(), "    EDiT STRiNGS     ");
    EXPECT_EQ(main_menu.labels[1].view(), "    SAVE STRiNGS     ");
    EXPECT_EQ(main_menu.labels[2].view(), "    EXiT TO DOS      ");
    // Slots beyond the item count must be empty, as they are written to the file too.
    for (int j = 3; j < flow::page_slots; ++j) EXPECT_EQ(main_menu.labels[j].length, 0) << j;
    for (const auto& d : main_menu.descriptions) EXPECT_EQ(d.length, 0);

    for (int p = 2; p <= 5; ++p) {
        const flow::PageRecord& page = flow::builtin_pages[static_cast<std::size_t>(p)];
        EXPECT_EQ(page.item_count, 14) << p;
        EXPECT_EQ(page.origin_x, 5) << p;
        EXPECT_EQ(page.origin_y, 4) << p;
        for (int j = 0; j < 14; ++j) {
            // The width matters beyond looks: the column limits for a stored page depend on it, as
            // the fallback test below shows.
            EXPECT_EQ(page.labels[j].length, 17) << p << "," << j + 1;
            EXPECT_EQ(page.labels[j].chars[0], ' ');
            EXPECT_EQ(page.descriptions[j].chars[0], ' ');
        }
        // A page has 15 slots but these pages use 14, so the last one stays empty.
        EXPECT_EQ(page.labels[14].length, 0);
        EXPECT_EQ(page.descriptions[14].length, 0);
    }
}

TEST(BuiltinPages, RowsNameTheirItems)
{
    struct Case {
        int page, row;
        const char* label;
        const char* description;
    };
    const Case cases[] = {
        {2, 1, " Anonymous Note  ", " Displayed when a message was by an anonymous person."},
        {2, 5, " Echo Character  ", " Character displayed when user types in password."},
        {3, 4, " Auto-Message 2  ", " Auto-message border character."},
        {3, 10, " Name Not Found  ", " Displayed if a users name is not found at login."},
        {4, 1, " Search for File ", " Displays before searching for a file."},
        {4, 8, " Bad UL/DL Ratio ", " Shown when user has a bad file UL/DL ratio."},
        {5, 2, " Defaults        ", " Prompt showing to hit enter for defualts."},
        {5, 3, " NewScan All     ", " Displays at begining of new file scan."},
        {5, 14, " Continue        ", " Prompt for continue or nonstop."},
    };
    for (const Case& c : cases) {
        const flow::PageRecord& page = flow::builtin_pages[static_cast<std::size_t>(c.page)];
        // Rows in the table count from 1, so row 14 is index 13. The whole text is compared, with
        // the blanks that pad the labels.
        EXPECT_EQ(page.labels[c.row - 1].view(), c.label);
        EXPECT_EQ(page.descriptions[c.row - 1].view(), c.description);
    }
}

TEST(PageRecordBytes, RoundTripAndNumbersLittleEndian)
{
    flow::PageRecord page = flow::builtin_pages[3];
    // The fifteenth slot is empty in the built-in pages, so it is filled here to prove that it is
    // stored as well.
    page.labels[14].assign("slot fifteen");
    // The three values test sign and byte order: -2 becomes FE FF, 0x1234 becomes 34 12, and 300,
    // which is 0x012C, becomes 2C 01.
    page.item_count = -2;
    page.origin_x = 0x1234;
    page.origin_y = 300;
    std::array<std::uint8_t, flow::page_record_size> bytes{};
    flow::encode_page(page, bytes.data());
    EXPECT_EQ(bytes[1605], 0xFE);
    EXPECT_EQ(bytes[1606], 0xFF);
    EXPECT_EQ(bytes[1607], 0x34);
    EXPECT_EQ(bytes[1608], 0x12);
    EXPECT_EQ(bytes[1609], 300 & 0xFF);
    EXPECT_EQ(bytes[1610], 300 >> 8);
    // The last label slot starts at 14 * 26 = 364, and its length byte holds the 12 characters of
    // "slot fifteen".
    EXPECT_EQ(bytes[14 * 26], 12);
    flow::PageRecord back;
    flow::decode_page(bytes.data(), back);
    EXPECT_EQ(back, page);
}

// --- KOVA.DAT at start-up ----------------------------------------------------

class PagesFile : public DataFileTest {
  protected:
    void SetUp() override
    {
        DataFileTest::SetUp();
        // The pages are a global, so a test could otherwise pass on what an earlier one had
        // loaded.
        flow::pages = {};
    }
    // Keeps the order of the start-up. The stale file has to be removed first, so that
    // ensure_pages finds none and creates a new one; the other way round the old pages would be
    // loaded.
    void start_up()
    {
        flow::remove_stale_pages();
        flow::ensure_pages();
    }
};

TEST_F(PagesFile, FirstRunWritesTheBuiltinPagesAndReadsThemBack)
{
    // Makes the cursor visible beforehand, so the last check proves that the start-up hid it.
    screen::block_cursor();
    start_up();

    EXPECT_EQ(read_file("KOVA.DAT"), expected_first_run_file());
    for (int p = 1; p <= 5; ++p) EXPECT_EQ(flow::pages[p], flow::builtin_pages[p]) << p;
    // The only name left is the finished file, so nothing temporary stays behind.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"KOVA.DAT"}));

    const std::string message = "Creating new KOVA.DAT...";
    EXPECT_EQ(row_text(24, 1, 27), message + " OK");
    EXPECT_EQ(test_support::attr_at(1, 24), 0x0F);
    // The message has 24 characters and a blank follows, so the O of OK stands in column 26.
    EXPECT_EQ(test_support::attr_at(static_cast<int>(message.size()) + 2, 24), 0x0E);
    EXPECT_EQ(platform::scripted::clock_ms(), 1000u);
    EXPECT_TRUE(platform::cursor_hidden(screen::frame()));
}

TEST_F(PagesFile, EarlierReleasesFileIsReplacedWhateverTheTimeOfDay)
{
    std::string stale = expected_first_run_file();
    // Changes the first label behind its length byte, with a text of the same 21 characters. If
    // the old file were used, page 1 would differ from the built-in one.
    stale.replace(1, 21, "    OLD MENU ENTRY   ");
    // The first minute of the day, one in the middle and the last: only the date may decide.
    for (const auto& [hour, minute] : {std::pair{0, 0}, {9, 41}, {23, 59}}) {
        SCOPED_TRACE(hour);
        write_file("KOVA.DAT", stale);
        set_local_mtime("KOVA.DAT", 1994, 5, 7, hour, minute);
        // A fresh console for each round, since the checks expect an empty row 24 and a clock that
        // starts from 0.
        test_support::start_scripted_console();

        // The two steps are called apart here, so that the missing file can be seen before the
        // second step creates it again.
        flow::remove_stale_pages();
        EXPECT_FALSE(test_support::file_exists("KOVA.DAT"));
        const std::string message = "Deleting old KOVA.DAT file detected...";
        EXPECT_EQ(row_text(24, 1, 41), message + " OK");
        EXPECT_EQ(test_support::attr_at(static_cast<int>(message.size()) + 2, 24), 0x0E);
        EXPECT_EQ(platform::scripted::clock_ms(), 1000u);

        flow::ensure_pages();
        EXPECT_EQ(read_file("KOVA.DAT"), expected_first_run_file());
        EXPECT_EQ(flow::pages[1], flow::builtin_pages[1]);
        // The creation message takes the row of the longer deletion message. Its 27 characters
        // plus 53 blanks fill the 80 columns, so no rest of the older text may show.
        EXPECT_EQ(row_text(24), "Creating new KOVA.DAT... OK" + std::string(53, ' '));
    }
}

TEST_F(PagesFile, FileOfAnyOtherDateIsUsedAsStored)
{
    auto changed = flow::builtin_pages;
    changed[3].labels[0].assign(" Sysop's Own     ");
    changed[3].descriptions[0].assign(" Changed by the sysop.");
    changed[1].item_count = 2;
    changed[5].origin_x = 7;
    const std::string stored = encoded_pages(changed);
    // The first three dates differ from 7 May 1994 in one part each, the day, the month or the
    // year, so a comparison that skipped a part would be caught.
    const int dates[][3] = {{1994, 5, 8}, {1994, 6, 7}, {1995, 5, 7}, {2026, 12, 22}};
    for (const auto& d : dates) {
        SCOPED_TRACE(d[0] * 10000 + d[1] * 100 + d[2]);
        write_file("KOVA.DAT", stored);
        set_local_mtime("KOVA.DAT", d[0], d[1], d[2], 12, 0);
        // Emptied for each date, or the pages from the round before would satisfy the checks.
        flow::pages = {};

        start_up();

        for (int p = 1; p <= 5; ++p) EXPECT_EQ(flow::pages[p], changed[p]) << p;
        EXPECT_EQ(read_file("KOVA.DAT"), stored);
        // A blank message row shows that nothing was deleted or created.
        EXPECT_EQ(row_text(24), std::string(80, ' '));
    }
}

TEST_F(PagesFile, LongerFileIsReadForItsFirstFiveRecords)
{
    auto changed = flow::builtin_pages;
    changed[2].labels[13].assign(" Last Row        ");
    // A sixth record of filler follows the five real ones; the extra bytes must be neither read as
    // a page nor treated as an error.
    write_file("KOVA.DAT", encoded_pages(changed) + std::string(1611, '\x55'));
    start_up();
    EXPECT_EQ(flow::pages[2], changed[2]);
}

TEST_F(PagesFile, FieldsThatCannotBeShownFallBackToTheBuiltinPage)
{
    // The labels are 17 characters on the strings pages, 21 on the main menu.
    struct Case {
        const char* name;
        int page;
        std::int16_t item_count, origin_x, origin_y;
        // Whether the built-in page is expected in place of the stored one.
        bool replaced;
    };
    // The limits in numbers: on a strings page the values stand 18 columns right of the origin, so
    // 62 gives column 80 and 63 is too far. Its 14 item numbers reach row 11 + 13 = 24 whatever
    // the count says. A menu label of 21 characters from column 60 ends on 80, and three rows from
    // 23 end on 25. The last case keeps both menu limits but would fill the very last cell. Row
    // 32767 would wrap if the rows were added in 16 bits.
    const Case cases[] = {
        {"no rows", 4, 0, 5, 4, true},
        {"sixteen rows", 4, 16, 5, 4, true},
        {"negative count", 4, -1, 5, 4, true},
        {"fifteen rows", 4, 15, 5, 4, false},
        {"column 0", 4, 14, 0, 4, true},
        {"column 81", 4, 14, 81, 4, true},
        {"values on column 80", 4, 14, 62, 4, false},
        {"values past column 80", 4, 14, 63, 4, true},
        {"row 0", 4, 14, 5, 0, true},
        {"item numbers down to row 24", 4, 14, 5, 11, false},
        {"item numbers down to row 25", 4, 14, 5, 12, true},
        {"one row, but still 14 item numbers", 4, 1, 5, 12, true},
        {"huge row", 4, 1, 5, 32767, true},
        {"main menu labels end on column 80", 1, 3, 60, 15, false},
        {"main menu labels past column 80", 1, 3, 61, 15, true},
        {"main menu label on row 25", 1, 3, 30, 23, false},
        {"main menu label below row 25", 1, 3, 30, 24, true},
        {"main menu label in the last cell of row 25", 1, 3, 60, 23, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = flow::builtin_pages;
        // Marks the pages so that a stored one can be told from a built-in one. The marks keep the
        // widths of 17 and 21 characters, because the column limits depend on them.
        for (int p = 2; p <= 5; ++p) stored[p].labels[0].assign(" Stored          ");
        stored[1].labels[0].assign(" Stored              ");
        stored[c.page].item_count = c.item_count;
        stored[c.page].origin_x = c.origin_x;
        stored[c.page].origin_y = c.origin_y;
        write_file("KOVA.DAT", encoded_pages(stored));

        start_up();

        EXPECT_EQ(flow::pages[c.page], c.replaced ? flow::builtin_pages[c.page] : stored[c.page]);
        for (int p = 1; p <= 5; ++p) {
            // One bad page must not cost the others: they are still taken from the file.
            if (p == c.page) continue;
            EXPECT_EQ(flow::pages[p], stored[p]) << "page " << p << " as stored";
        }
    }
}

TEST_F(PagesFile, TextLengthsAboveCapacityAreLimited)
{
    std::string stored = expected_first_run_file();
    // A length byte can claim more than the slot holds. 200 must come down to the label's 25
    // characters and 255 to the description's 80, or reading the text would run on into the next
    // slot.
    stored[1611 + 0] = static_cast<char>(200);         // page 2, label 1
    stored[1611 + 390 + 81] = static_cast<char>(255);  // page 2, description 2
    write_file("KOVA.DAT", stored);
    start_up();
    EXPECT_EQ(flow::pages[2].labels[0].length, 25);
    EXPECT_EQ(flow::pages[2].descriptions[1].length, 80);
    EXPECT_EQ(flow::pages[2].item_count, 14) << "the page itself is used";
}

TEST_F(PagesFile, Failures)
{
    struct Case {
        const char* name;
        std::string bytes;  // "" for no file
        bool stale;
        bool read_only;
        // 0 means that no failure is injected.
        int fail_at;  // remove_stale_pages then ensure_pages, operations from 1
        int fail_error;
        // Codes 1 and 7 come with an empty stdout line and are fatal errors. The others are
        // runtime errors, whose line repeats the code in three digits, so 5 appears as 005.
        int exit_code;
        const char* stdout_line;
    };
    // Cutting this gives the short files: 8054 bytes lack one byte of the fifth record, and four
    // whole records lack all of it. Both stop with 100.
    const std::string whole = expected_first_run_file();
    // Without a file: 1 stale search, 2 search, 3 create, 4-8 writes, 9 close, 10 open, 11-15
    // reads, 16 close. With a stale file: 1 search, 2 open, 3 close, 4 erase.
    const Case cases[] = {
        {"read-only", whole, false, true, 0, 0, 1, ""},
        {"read-only and stale", whole, true, true, 0, 0, 1, ""},
        {"short", whole.substr(0, 8054), false, false, 0, 0, 100,
         "Runtime error 100 at reading KOVA.DAT.\r\n"},
        {"four records", whole.substr(0, 4 * 1611), false, false, 0, 0, 100,
         "Runtime error 100 at reading KOVA.DAT.\r\n"},
        {"create fails", "", false, false, 3, dos::error_access_denied, 7, ""},
        {"write fails", "", false, false, 6, dos::error_disk_write, 101,
         "Runtime error 101 at writing KOVA.DAT.\r\n"},
        {"close of the new file", "", false, false, 9, dos::error_device_write, 160,
         "Runtime error 160 at closing KOVA.DAT.\r\n"},
        {"open after creating", "", false, false, 10, dos::error_too_many_open_files, 1, ""},
        {"stale file's erase", whole, true, false, 4, dos::error_access_denied, 5,
         "Runtime error 005 at deleting KOVA.DAT.\r\n"},
        {"stale file's close", whole, true, false, 3, dos::error_device_write, 160,
         "Runtime error 160 at closing KOVA.DAT.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case before may have left the file read-only, which can prevent its removal on some
        // platforms.
        test_support::make_writable("KOVA.DAT");
        std::filesystem::remove("KOVA.DAT");
        if (!c.bytes.empty()) {
            write_file("KOVA.DAT", c.bytes);
            if (c.stale) set_local_mtime("KOVA.DAT", 1994, 5, 7, 10, 0);
            if (c.read_only) test_support::make_read_only("KOVA.DAT");
        }
        // Armed only after the files are prepared, so that operation 1 is the first one of the
        // start-up.
        dos::clear_failures();
        if (c.fail_at > 0) dos::fail_operation(c.fail_at, c.fail_error);

        const screen::ProgramEnd end = ending_of([this] { start_up(); });

        EXPECT_EQ(end.exit_code, c.exit_code);
        EXPECT_EQ(stdout_line(end), c.stdout_line);
        // Up to operation 9 the new file is not finished, and even a failed close must leave no
        // trace of it. From 10 on the file is complete and stays, so that case is left out.
        if (c.bytes.empty() && c.fail_at < 10) {
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{}) << "a failed creation leaves nothing";
        }
    }
}

}  // namespace
