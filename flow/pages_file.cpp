/*
 * Keeps the five menu pages in memory and in KOVA.DAT, converting between PageRecord and fixed
 * 1611-byte records. The built-in pages, put together from the tables here, are both the contents
 * of a new file and the replacement for a stored page that would not fit the screen.
 * remove_stale_pages has to run before ensure_pages, which writes the file if it is missing and
 * then loads it into pages. stored_pages reads the same file into a copy of its own and leaves
 * pages alone.
 */
#include "flow/pages_file.h"

#include <array>
#include <string_view>

#include "flow/endings.h"
#include "flow/file_steps.h"
#include "flow/strings_file.h"
#include "platform/dos_dates.h"
#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/record_files.h"
#include "screen/console.h"

namespace flow {

namespace dos = platform::dos;

// --- Record layout ---------------------------------------------------------

namespace {

using Label = screen::CountedString<25>;
using Description = screen::CountedString<80>;

constexpr std::size_t label_bytes = 1 + Label::capacity;
constexpr std::size_t description_bytes = 1 + Description::capacity;
// Offsets add up as 15 labels of 26 bytes = 390, then 15 descriptions of 81 bytes = 1215, so the
// three 16-bit numbers stand at 1605, 1607 and 1609 and the record ends at 1611. The asserts below
// stop the build if a capacity or the slot count changes, since files already written would then
// be misread.
constexpr std::size_t descriptions_offset = page_slots * label_bytes;
constexpr std::size_t item_count_offset = descriptions_offset + page_slots * description_bytes;
constexpr std::size_t origin_x_offset = item_count_offset + 2;
constexpr std::size_t origin_y_offset = origin_x_offset + 2;
static_assert(descriptions_offset == 390 && item_count_offset == 1605);
static_assert(origin_y_offset + 2 == page_record_size);

constexpr std::string_view pages_name = "KOVA.DAT";

// A KOVA.DAT written on this date is the earlier release's and is replaced.
constexpr std::uint16_t stale_pages_date = ((1994 - 1980) << 9) | (5 << 5) | 7;
// DOS packs a date as years since 1980 from bit 9, the month from bit 5 and the day in the low
// five bits: 14 * 512 + 5 * 32 + 7 = 7335 = 0x1CA7.
static_assert(stale_pages_date == 0x1CA7);

}  // namespace

// Labels and descriptions form two separate runs, not pairs: slot 1 has its label at byte 26 and
// its description at 390 + 81 = 471. All 15 slots are written whatever item_count says, so bytes
// must have room for page_record_size bytes.
void encode_page(const PageRecord& record, std::uint8_t* bytes)
{
    for (std::size_t j = 0; j < page_slots; ++j) {
        put_text(record.labels[j], bytes + j * label_bytes);
        put_text(record.descriptions[j], bytes + descriptions_offset + j * description_bytes);
    }
    put_int16(record.item_count, bytes + item_count_offset);
    put_int16(record.origin_x, bytes + origin_x_offset);
    put_int16(record.origin_y, bytes + origin_y_offset);
}

// The mirror of encode_page, using the same offsets. item_count and the origins are taken as they
// stand, negative or huge values included, so a decoded page must pass replace_unfit_pages before
// anything draws it or indexes by its item_count.
void decode_page(const std::uint8_t* bytes, PageRecord& record)
{
    for (std::size_t j = 0; j < page_slots; ++j) {
        take_text(bytes + j * label_bytes, record.labels[j]);
        take_text(bytes + descriptions_offset + j * description_bytes, record.descriptions[j]);
    }
    record.item_count = take_int16(bytes + item_count_offset);
    record.origin_x = take_int16(bytes + origin_x_offset);
    record.origin_y = take_int16(bytes + origin_y_offset);
}

// --- The built-in pages ----------------------------------------------------

namespace {

struct Row {
    std::string_view label;
    std::string_view description;
};

constexpr std::array<std::string_view, 3> main_menu_labels = {
    "    EDiT STRiNGS     ",
    "    SAVE STRiNGS     ",
    "    EXiT TO DOS      ",
};

// Row r of strings page p is item (p - 2) * 14 + r of STRING.DAT.
constexpr std::array<Row, 56> strings_rows = {{
    {" Anonymous Note  ", " Displayed when a message was by an anonymous person."},
    {" Login prompt 1  ", " Information displayed before logging on (1/2)."},
    {" Login prompt 2  ", " Information displayed before logging on (2/2)."},
    {" Login prompt 3  ", " Login prompt."},
    {" Echo Character  ", " Character displayed when user types in password."},
    {" Password        ", " Prompt for user password."},
    {" Last 4 Digits   ", " Prompt for last 4 digits of phone number."},
    {" Chat Begin      ", " Chat initialization string."},
    {" Chat End        ", " Chat exit string."},
    {" Sysop Working   ", " Displayed when sysop edits user with ALT-E."},
    {" Pause prompt    ", " Prompt displayed when screen is paused."},
    {" Enter Message 1 ", " Message information displayed with the line editor (1/2)."},
    {" Enter Message 2 ", " Message information displayed with the line editor (2/2)."},
    {" NewScan Begin   ", " Displayed when scanning each message area."},
    {" NewScan End     ", " Displayed after scanning each message area."},
    {" Message Scan    ", " Prompt displayed when scanning messages."},
    {" Auto-Message 1  ", " Shows the author of the auto-message."},
    {" Auto-Message 2  ", " Auto-message border character."},
    {" Shell to DOS 1  ", " Shown to user when the sysop drops to DOS."},
    {" Shell to DOS 2  ", " Shown to user when the sysop returns from DOS."},
    {" Page Sysop 1    ", " Displayed just before sounding the page bell."},
    {" Page Sysop 2    ", " String shown each time the page bell is heard."},
    {" Shuttle Logon   ", " Shuttle logon prompt."},
    {" Name Not Found  ", " Displayed if a users name is not found at login."},
    {" Bulletins Menu  ", " Bulletin menu prompt."},
    {" Protocol Menu   ", " Protocol selection prompt."},
    {" List Files      ", " Displayed before listing files."},
    {" NewScan Files   ", " Shown before scanning for new files."},
    {" Search for File ", " Displays before searching for a file."},
    {" Search Files    ", " Displays before doing a file search."},
    {" Search String   ", " Search string prompt in file menu."},
    {" Download        ", " Information shown before downloading."},
    {" Upload          ", " Information shown before uploading."},
    {" View Archive    ", " Prompts for filename before viewing archive."},
    {" Bad File Points ", " Shown when user doesn't have enough file points."},
    {" Bad UL/DL Ratio ", " Shown when user has a bad file UL/DL ratio."},
    {" Pause Info      ", " Information for pausing or changing file directories."},
    {" All Files       ", " States that enter alone defaults to all files."},
    {" File Mask       ", " Prompt for file mask when listing files."},
    {" Add to Queue    ", " Displayed when adding file to batch queue."},
    {" Batch Flagging  ", " Prompt for file to add to batch queue."},
    {" Begin Reading   ", " Prompt for starting message to read."},
    {" Begin Scanning  ", " Prompt for starting message to scan."},
    {" Defaults        ", " Prompt showing to hit enter for defualts."},
    {" NewScan All     ", " Displays at begining of new file scan."},
    {" NewScan Done    ", " Displays at the end of new file scan."},
    {" Chat Reason     ", " Prompt for reason to page the sysop."},
    {" Quote Line 1    ", " Message quote line (1/2)."},
    {" Quote Line 2    ", " Message quote line (2/2)."},
    {" User Question 1 ", " Question for user during newuser login (1/3)."},
    {" User Question 2 ", " Question for user during newuser login (2/3)."},
    {" User Question 3 ", " Question for user during newuser login (3/3)."},
    {" User String 1   ", " Question for user shown in user database (1/3)."},
    {" User String 2   ", " Question for user shown in user database (2/3)."},
    {" User String 3   ", " Question for user shown in user database (3/3)."},
    {" Continue        ", " Prompt for continue or nonstop."},
}};

// Four strings pages of 14 rows make 56; a row added or dropped would shift the pairing with
// STRING.DAT for those after it.
static_assert(strings_rows.size() == (page_count - 1) * items_per_page);

constexpr bool every_label_fills(std::size_t width, auto const& labels)
{
    for (const auto& label : labels)
        if (label.size() != width) return false;
    return true;
}
// Labels of equal width give the main menu an even right edge: from column 30, 21 characters end
// at column 50.
static_assert(every_label_fills(21, main_menu_labels));

// The array is indexed by page number, so element 0 stays an empty record with item_count 0. Main
// menu descriptions are left empty, as is the fifteenth slot of each strings page, which has only
// 14 rows.
constexpr std::array<PageRecord, page_count + 1> make_builtin_pages()
{
    std::array<PageRecord, page_count + 1> made{};
    PageRecord& main_menu = made[1];
    main_menu.item_count = static_cast<std::int16_t>(main_menu_labels.size());
    main_menu.origin_x = 30;
    main_menu.origin_y = 15;
    for (std::size_t j = 0; j < main_menu_labels.size(); ++j) main_menu.labels[j].assign(main_menu_labels[j]);

    for (int p = 2; p <= page_count; ++p) {
        PageRecord& page = made[static_cast<std::size_t>(p)];
        page.item_count = items_per_page;
        page.origin_x = 5;
        page.origin_y = 4;
        for (int r = 0; r < items_per_page; ++r) {
            // item_number counts rows from 1 and items from 1, hence the + 1 and - 1: page 3 with
            // r = 0 is item (3 - 2) * 14 + 1 = 15, found at strings_rows[14], " NewScan End     ".
            const Row& row = strings_rows[static_cast<std::size_t>(item_number(p, r + 1) - 1)];
            page.labels[static_cast<std::size_t>(r)].assign(row.label);
            page.descriptions[static_cast<std::size_t>(r)].assign(row.description);
        }
    }
    return made;
}

}  // namespace

const std::array<PageRecord, page_count + 1> builtin_pages = make_builtin_pages();
// Holds empty records with item_count 0 until ensure_pages or write_builtin_pages fills it.
std::array<PageRecord, page_count + 1> pages;

// --- KOVA.DAT --------------------------------------------------------------

namespace {

// The selector writes labels 1..item_count from (origin_x, origin_y) down and
// indexes the page's texts by row; a strings page also has its 14 item
// numbers from column 1 and its 14 values from origin_x + value_column_offset
// on the rows from origin_y, whatever item_count says. A page on which any of
// them would run past column 80 or row 25, or would write the last cell of
// row 25 or a line break on it (both scroll the screen), cannot be shown as
// stored: it is replaced by the built-in page of its number, and the rest of
// the file is still used as stored. (Lengths above a text's capacity are
// limited when the record is decoded.)
bool page_fits_screen(const PageRecord& page, int number)
{
    constexpr int columns = 80;
    constexpr int rows = 25;
    // Must come before the loop, which uses item_count as its bound when indexing the 15 labels.
    if (page.item_count < 1 || page.item_count > page_slots) return false;
    if (page.origin_x < 1 || page.origin_x > columns || page.origin_y < 1 || page.origin_y > rows)
        return false;
    for (int r = 0; r < page.item_count; ++r) {
        const int row = page.origin_y + r;
        // A 17-character label from column 5 ends at 5 + 17 - 1 = 21. An empty label gives the
        // column before origin_x, which passes the width test.
        const int last_column = page.origin_x + page.labels[static_cast<std::size_t>(r)].length - 1;
        // Column 80 is allowed down to row 24 and refused on row 25 only.
        if (row > rows || last_column > columns || (row == rows && last_column == columns)) return false;
    }
    // The main menu has neither item numbers nor values, so the label tests suffice for it. For a
    // strings page the limits become origin_y 11, as 11 + 14 - 1 = 24, and origin_x 62, as 62 + 18
    // = 80; one more in either is refused. Only the starting column of the values is tested here,
    // not their length.
    if (number == 1) return true;
    // Each item number ends with a line break: the last one stands on row 24 at most.
    return page.origin_y + items_per_page - 1 < rows && page.origin_x + value_column_offset <= columns;
}

// Changes only the array in memory; the unfit record stays in KOVA.DAT and is replaced again at
// the next load.
void replace_unfit_pages(std::array<PageRecord, page_count + 1>& page_set)
{
    for (int p = 1; p <= page_count; ++p) {
        PageRecord& page = page_set[static_cast<std::size_t>(p)];
        if (!page_fits_screen(page, p)) page = builtin_pages[static_cast<std::size_t>(p)];
    }
}

// Expects a file just created and positioned at its start. Records are written in page order with
// no seek, so page p becomes record p - 1, and element 0 is not stored. The file is closed on
// return.
void write_builtin_pages(dos::RecordFile& file)
{
    pages = builtin_pages;
    std::array<std::uint8_t, page_record_size> bytes{};
    for (int p = 1; p <= page_count; ++p) {
        encode_page(pages[static_cast<std::size_t>(p)], bytes.data());
        check(file, dos::write_record(file, bytes.data()), "writing KOVA.DAT");
    }
    check(file, dos::close_file(file), "closing KOVA.DAT");
}

}  // namespace

void remove_stale_pages()
{
    // Mask 63: the earlier release's file is found whatever its attributes.
    const dos::FoundEntry entry = dos::find_entry(pages_name, dos::mask_any_entry);
    // With no file, or one of another date, nothing is drawn and there is no pause.
    if (!entry.found || !dos::written_on(entry, stale_pages_date)) return;

    screen::hide_cursor();
    show_progress("Deleting old KOVA.DAT file detected...");
    dos::RecordFile file;
    // Opening comes first as a test that the file can be reached; it is closed again before the
    // erase.
    if (dos::open_existing(file, pages_name, page_record_size) != dos::no_error) fatal_error(1);
    check(file, dos::close_file(file), "closing KOVA.DAT");
    // The file is closed by now, so there is nothing for check to drop and the error goes straight
    // to io_error_stop.
    if (const int error = dos::erase_file(pages_name); error != dos::no_error)
        io_error_stop(error, "deleting KOVA.DAT");
    finish_progress();
}

// A new file takes the same way as an old one: it is written, closed, then opened again and read
// back below, so pages always comes from what the disk holds.
void ensure_pages()
{
    if (!dos::find_entry(pages_name, dos::mask_ordinary_files).found) {
        screen::hide_cursor();
        show_progress("Creating new KOVA.DAT...");
        dos::RecordFile file;
        if (dos::create_rewrite(file, pages_name, page_record_size) != dos::no_error) fatal_error(7);
        finish_progress();
        write_builtin_pages(file);
    }

    dos::RecordFile file;
    if (dos::open_existing(file, pages_name, page_record_size) != dos::no_error) fatal_error(1);
    std::array<std::uint8_t, page_record_size> bytes{};
    for (int p = 1; p <= page_count; ++p) {
        // Five records are read in order. A file cut short ends the run here through check, while
        // records after the fifth are not looked at.
        check(file, dos::read_record(file, bytes.data()), "reading KOVA.DAT");
        decode_page(bytes.data(), pages[static_cast<std::size_t>(p)]);
    }
    check(file, dos::close_file(file), "closing KOVA.DAT");
    // Runs after the last record is decoded, so each page is judged with its final contents.
    replace_unfit_pages(pages);
}

// Unlike ensure_pages it does not pass errors to check, which would end the run: a failed open or
// read yields the built-in pages instead.
std::array<PageRecord, page_count + 1> stored_pages()
{
    std::array<PageRecord, page_count + 1> stored = builtin_pages;
    dos::RecordFile file;
    if (dos::open_for_reading(file, pages_name, page_record_size) != dos::no_error) return stored;
    std::array<std::uint8_t, page_record_size> bytes{};
    for (int p = 1; p <= page_count; ++p) {
        if (dos::read_record(file, bytes.data()) != dos::no_error) {
            dos::close_file(file);
            // Returns the whole built-in set, not stored: if page 3 cannot be read, pages 1 and 2
            // already come from the file, and the caller would get a mixture.
            return builtin_pages;
        }
        decode_page(bytes.data(), stored[static_cast<std::size_t>(p)]);
    }
    // The result is ignored, as the pages have all been read by this point.
    dos::close_file(file);
    replace_unfit_pages(stored);
    return stored;
}

}  // namespace flow
