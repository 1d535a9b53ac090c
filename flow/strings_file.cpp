#include "flow/strings_file.h"

#include <algorithm>

#include "flow/endings.h"
#include "flow/file_steps.h"
#include "flow/strings_backup.h"
#include "platform/dos_errors.h"
#include "platform/record_files.h"

namespace flow {

namespace dos = platform::dos;

StringRecord strings;

namespace {
// STRING.DAT's record as kova read it or last wrote it.
std::array<std::uint8_t, string_record_size> strings_on_disk{};
// The run's first save has kept STRING.BAK.
bool backup_kept = false;

// A STRING.BAK that cannot be made stops the save before STRING.DAT is
// touched: the edits then go to the rescue file as after any failed save.
void keep_backup(const DataFilePath& strings_path)
{
    const BackupResult kept =
        copy_to_backup(strings_path.view(), data_file_path(backup_file_name).view(), false);
    if (kept.error == dos::error_interrupted) end_as_signal_asks();
    if (kept.error != dos::no_error)
        io_error_stop(kept.error, kept.reading ? "reading STRING.DAT for STRING.BAK" : "writing STRING.BAK");
    backup_kept = true;
}

// Whether the item's value in memory differs from the one in the bytes
// that kova read or last wrote. By the values: what lies behind a length
// carries no meaning, and a length byte past its field reads as the whole
// field either way. Read from the bytes where they lie, so that a crash
// handler may ask too.
bool item_unsaved(int item)
{
    const StringItem& entry = string_item(item);
    const std::uint8_t* kept = strings_on_disk.data() + entry.offset;
    std::size_t kept_length = 1;
    if (entry.kind != ItemKind::character) {
        kept_length = std::min(kept[0], entry.capacity);
        ++kept;
    }
    const screen::Text held = item_text(strings, item);
    return !std::equal(held.chars, held.chars + held.length, kept, kept + kept_length);
}
}  // namespace

namespace {

constexpr StringItem long_item(std::uint16_t offset, LongText StringRecord::*field)
{
    return {offset, ItemKind::long_text, LongText::capacity, field, nullptr, nullptr};
}
constexpr StringItem short_item(std::uint16_t offset, ShortText StringRecord::*field)
{
    return {offset, ItemKind::short_text, ShortText::capacity, nullptr, field, nullptr};
}
constexpr StringItem character_item(std::uint16_t offset, std::uint8_t StringRecord::*field)
{
    return {offset, ItemKind::character, 1, nullptr, nullptr, field};
}

constexpr std::uint16_t size_on_disk(const StringItem& item)
{
    return item.kind == ItemKind::character ? 1 : static_cast<std::uint16_t>(item.capacity + 1);
}

}  // namespace

// The board's layout: items back to back in the order of their numbers.
constexpr std::array<StringItem, item_total> string_items = {{
    long_item(0, &StringRecord::anonymous_note),          // 1
    long_item(81, &StringRecord::login_prompt_1),         // 2
    long_item(162, &StringRecord::login_prompt_2),        // 3
    long_item(243, &StringRecord::login_prompt_3),        // 4
    character_item(324, &StringRecord::echo_character),   // 5
    long_item(325, &StringRecord::password_prompt),       // 6
    long_item(406, &StringRecord::last_4_digits),         // 7
    long_item(487, &StringRecord::chat_begin),            // 8
    long_item(568, &StringRecord::chat_end),              // 9
    long_item(649, &StringRecord::sysop_working),         // 10
    long_item(730, &StringRecord::pause_prompt),          // 11
    long_item(811, &StringRecord::enter_message_1),       // 12
    long_item(892, &StringRecord::enter_message_2),       // 13
    long_item(973, &StringRecord::newscan_begin),         // 14
    long_item(1054, &StringRecord::newscan_end),          // 15
    long_item(1135, &StringRecord::message_scan),         // 16
    long_item(1216, &StringRecord::auto_message_1),       // 17
    character_item(1297, &StringRecord::auto_message_2),  // 18
    long_item(1298, &StringRecord::shell_to_dos_1),       // 19
    long_item(1379, &StringRecord::shell_to_dos_2),       // 20
    long_item(1460, &StringRecord::page_sysop_1),         // 21
    long_item(1541, &StringRecord::page_sysop_2),         // 22
    long_item(1622, &StringRecord::shuttle_logon),        // 23
    long_item(1703, &StringRecord::name_not_found),       // 24
    long_item(1784, &StringRecord::bulletins_menu),       // 25
    long_item(1865, &StringRecord::protocol_menu),        // 26
    long_item(1946, &StringRecord::list_files),           // 27
    long_item(2027, &StringRecord::newscan_files),        // 28
    long_item(2108, &StringRecord::search_for_file),      // 29
    long_item(2189, &StringRecord::search_files),         // 30
    long_item(2270, &StringRecord::search_string),        // 31
    long_item(2351, &StringRecord::download),             // 32
    long_item(2432, &StringRecord::upload),               // 33
    long_item(2513, &StringRecord::view_archive),         // 34
    long_item(2594, &StringRecord::bad_file_points),      // 35
    long_item(2675, &StringRecord::bad_ul_dl_ratio),      // 36
    long_item(2756, &StringRecord::pause_info),           // 37
    long_item(2837, &StringRecord::all_files),            // 38
    long_item(2918, &StringRecord::file_mask),            // 39
    long_item(2999, &StringRecord::add_to_queue),         // 40
    long_item(3080, &StringRecord::batch_flagging),       // 41
    long_item(3161, &StringRecord::begin_reading),        // 42
    long_item(3242, &StringRecord::begin_scanning),       // 43
    long_item(3323, &StringRecord::defaults),             // 44
    long_item(3404, &StringRecord::newscan_all),          // 45
    long_item(3485, &StringRecord::newscan_done),         // 46
    long_item(3566, &StringRecord::chat_reason),          // 47
    long_item(3647, &StringRecord::quote_line_1),         // 48
    long_item(3728, &StringRecord::quote_line_2),         // 49
    long_item(3809, &StringRecord::user_question_1),      // 50
    long_item(3890, &StringRecord::user_question_2),      // 51
    long_item(3971, &StringRecord::user_question_3),      // 52
    short_item(4052, &StringRecord::user_string_1),       // 53
    short_item(4063, &StringRecord::user_string_2),       // 54
    short_item(4074, &StringRecord::user_string_3),       // 55
    long_item(4085, &StringRecord::continue_prompt),      // 56
}};

const std::array<StringItem, item_total> item_table = string_items;

namespace {

// Every item starts where the one before it ends, and the last one ends the record.
constexpr bool items_back_to_back()
{
    std::uint16_t next = 0;
    for (const StringItem& item : string_items) {
        if (item.offset != next) return false;
        next = static_cast<std::uint16_t>(next + size_on_disk(item));
    }
    return next == string_record_size;
}
static_assert(items_back_to_back());

// The edit text handed out for an item that has none, so a wrong item
// number can never reach outside the record.
screen::CountedString<1> no_text;
std::uint8_t no_character = 0;

}  // namespace

const StringItem& string_item(int item)
// item is 1..56; others are taken as the nearest of them.
{
    return item_table[static_cast<std::size_t>(std::clamp(item, 1, item_total) - 1)];
}

screen::Text item_text(const StringRecord& record, int item)
{
    const StringItem& entry = string_item(item);
    switch (entry.kind) {
    case ItemKind::long_text:
        return record.*entry.long_text;
    case ItemKind::short_text:
        return record.*entry.short_text;
    case ItemKind::character:
        break;
    }
    // A character item reads as a text of its one byte.
    screen::Text one;
    one.chars = &(record.*entry.character);
    one.length = 1;
    return one;
}

screen::EditText item_edit_text(StringRecord& record, int item)
// item is a text item; the two character items are edited through a work text.
{
    const StringItem& entry = string_item(item);
    switch (entry.kind) {
    case ItemKind::long_text:
        return record.*entry.long_text;
    case ItemKind::short_text:
        return record.*entry.short_text;
    case ItemKind::character:
        break;
    }
    return no_text;
}

std::uint8_t& item_character(StringRecord& record, int item)
// item is a character item (5 or 18).
{
    const StringItem& entry = string_item(item);
    return entry.kind == ItemKind::character ? record.*entry.character : no_character;
}

void encode_strings(const StringRecord& record, std::uint8_t* bytes)
{
    for (const StringItem& item : item_table) {
        std::uint8_t* at = bytes + item.offset;
        switch (item.kind) {
        case ItemKind::long_text:
            put_text(record.*item.long_text, at);
            break;
        case ItemKind::short_text:
            put_text(record.*item.short_text, at);
            break;
        case ItemKind::character:
            *at = record.*item.character;
            break;
        }
    }
}

void decode_strings(const std::uint8_t* bytes, StringRecord& record)
{
    for (const StringItem& item : item_table) {
        const std::uint8_t* at = bytes + item.offset;
        switch (item.kind) {
        case ItemKind::long_text:
            take_text(at, record.*item.long_text);
            break;
        case ItemKind::short_text:
            take_text(at, record.*item.short_text);
            break;
        case ItemKind::character:
            record.*item.character = *at;
            break;
        }
    }
}

void load_strings()
{
    const DataFilePath path = data_file_path("STRING.DAT");
    dos::RecordFile file;
    if (dos::open_existing(file, path.view(), string_record_size) != dos::no_error) fatal_error(2);
    // Only the first record is the board's; anything behind it is not read.
    // Start-up layout: read into static storage where it is kept, not
    // through a record on the stack. A failed read or close ends the run
    // before anything compares with it.
    check(file, dos::read_record(file, strings_on_disk.data()), "reading STRING.DAT");
    check(file, dos::close_file(file), "closing STRING.DAT");
    decode_strings(strings_on_disk.data(), strings);
    backup_kept = false;
}

void save_strings()
{
    // The new file is written beside the old one and takes its place only
    // when whole, so a failure anywhere leaves STRING.DAT as it was.
    const DataFilePath path = data_file_path("STRING.DAT");
    if (keep_strings_backup && !backup_kept) keep_backup(path);
    dos::RecordFile file;
    if (dos::create_rewrite(file, path.view(), string_record_size) != dos::no_error) fatal_error(3);
    std::array<std::uint8_t, string_record_size> bytes{};
    encode_strings(strings, bytes.data());
    check(file, dos::write_record(file, bytes.data()), "writing STRING.DAT");
    check(file, dos::close_file(file), "closing STRING.DAT");
    strings_on_disk = bytes;
}

int items_unsaved()
{
    int count = 0;
    for (int item = 1; item <= item_total; ++item) count += item_unsaved(item) ? 1 : 0;
    return count;
}

bool strings_file_changed()
{
    const DataFilePath path = data_file_path("STRING.DAT");
    dos::RecordFile file;
    // A file that is gone holds nobody's edits; one that cannot be opened
    // (read-only, say) is left for the save to report.
    if (dos::open_existing(file, path.view(), string_record_size) != dos::no_error) return false;
    std::array<std::uint8_t, string_record_size> bytes{};
    const int read = dos::read_record(file, bytes.data());
    // Only read: a failed close loses nothing.
    static_cast<void>(dos::close_file(file));
    if (read == dos::error_interrupted) end_as_signal_asks();
    return read != dos::no_error || bytes != strings_on_disk;
}

bool strings_unsaved()
{
    for (int item = 1; item <= item_total; ++item)
        if (item_unsaved(item)) return true;
    return false;
}

}  // namespace flow
