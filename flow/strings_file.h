// STRING.DAT: one record of 4166 bytes holding the board's 56 prompt items.
#pragma once

#include <array>
#include <cstdint>

#include "screen/counted_string.h"

namespace flow {

constexpr std::uint16_t string_record_size = 4166;
constexpr int item_total = 56;
// The strings pages 2..5 show 14 items each: row r of page p is item
// (p - 2) * 14 + r.
constexpr int items_per_page = 14;
constexpr int item_number(int page, int row) { return (page - 2) * items_per_page + row; }

using LongText = screen::CountedString<80>;
using ShortText = screen::CountedString<10>;

struct StringRecord {
    LongText anonymous_note, login_prompt_1, login_prompt_2, login_prompt_3;
    std::uint8_t echo_character = 0;
    LongText password_prompt, last_4_digits, chat_begin, chat_end, sysop_working, pause_prompt,
        enter_message_1, enter_message_2, newscan_begin, newscan_end, message_scan, auto_message_1;
    std::uint8_t auto_message_2 = 0;
    LongText shell_to_dos_1, shell_to_dos_2, page_sysop_1, page_sysop_2, shuttle_logon, name_not_found,
        bulletins_menu, protocol_menu, list_files, newscan_files, search_for_file, search_files,
        search_string, download, upload, view_archive, bad_file_points, bad_ul_dl_ratio, pause_info,
        all_files, file_mask, add_to_queue, batch_flagging, begin_reading, begin_scanning, defaults,
        newscan_all, newscan_done, chat_reason, quote_line_1, quote_line_2, user_question_1, user_question_2,
        user_question_3;
    ShortText user_string_1, user_string_2, user_string_3;
    LongText continue_prompt;
    bool operator==(const StringRecord&) const = default;
};

enum class ItemKind : std::uint8_t { long_text, short_text, character };

// One row of the item table: where item n lies in the record and in the file.
struct StringItem {
    std::uint16_t offset;
    ItemKind kind;
    std::uint8_t capacity;  // 80, 10 or 1
    LongText StringRecord::*long_text;
    ShortText StringRecord::*short_text;
    std::uint8_t StringRecord::*character;
};

// Indexed by item number - 1.
extern const std::array<StringItem, item_total> item_table;

extern StringRecord strings;

const StringItem& string_item(int item);
// The text of a text item, to show or to edit in place.
screen::Text item_text(const StringRecord& record, int item);
screen::EditText item_edit_text(StringRecord& record, int item);
// The byte of a character item (5 or 18).
std::uint8_t& item_character(StringRecord& record, int item);

// Field by field, little-endian, the bytes behind each length as they stand.
// decode limits a length byte above the capacity to the capacity.
void encode_strings(const StringRecord& record, std::uint8_t* bytes);
void decode_strings(const std::uint8_t* bytes, StringRecord& record);

void load_strings();
void save_strings();
// True when STRING.DAT on disk no longer holds the bytes that kova read or
// last wrote: another writer changed it. A file that is gone or cannot be
// opened (read-only, say) is no change: the save then makes it or reports.
bool strings_file_changed();
// True when a value in memory differs from the one in the bytes that kova
// read from STRING.DAT or last wrote to it: edits that only memory holds.
// Allocates nothing and takes no lock: a crash handler may call it.
bool strings_unsaved();
// How many items hold such a value.
int items_unsaved();

}  // namespace flow
