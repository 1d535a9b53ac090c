// STRING.DAT as text, for diffs, version control and bulk edits: one item a
// line, its number and its value in quotes, each under a comment with its
// label. Every byte stays visible and the way back is exact: printable ASCII
// as itself, "\" and a quote escaped, bytes whose glyph is invisible or
// easily mistaken (0, 27, blanks at the end, 255) as \xHH, every other byte
// as its code page 437 glyph in UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flow/pages_file.h"
#include "flow/scheme_state.h"
#include "flow/strings_file.h"
#include "screen/counted_string.h"

namespace flow {

// The quoted form of a value: "Press |15Enter\x20".
std::string quoted_value(screen::Text value);

// The label of an item on its strings page, without the blanks around it.
std::string item_label(const std::array<PageRecord, page_count + 1>& page_set, int item);

// The whole record as text, items 1..56 in order.
std::string strings_as_text(const StringRecord& record,
                            const std::array<PageRecord, page_count + 1>& page_set);

struct TextProblem {
    int line = 0;  // 1-based
    std::string what;
};

// Sets the items that the text gives in the record bytes (string_record_size
// of them); items whose value is already the one given keep their bytes as
// they stand, length byte included. With any problem nothing is changed, and
// every faulty line has its problem in problems. changed tells whether any
// byte was set.
bool apply_text(std::string_view text, std::uint8_t* record_bytes, std::vector<TextProblem>& problems,
                bool& changed);

// A value given on the command line for one item (--set): in quotes, as
// the text form writes it, or bare, with the same escapes and a quote
// written \". An empty problem when it reads and fits the item; bytes
// then holds it in code page 437.
std::string read_item_value(int item, std::string_view value, std::string& bytes);
// Sets the item in the record bytes as apply_text does; true when a byte changed.
bool set_item_value(std::uint8_t* record_bytes, int item, std::string_view bytes);

// How the record `to` differs from `from`, as a unified diff of their text
// forms (the labels of page_set), one hunk an item; empty when every value
// is the same. The names are shown as given.
std::string strings_difference(const StringRecord& from, std::string_view from_name, const StringRecord& to,
                               std::string_view to_name,
                               const std::array<PageRecord, page_count + 1>& page_set);

// The 56 values rendered as the strings screen renders them, in the colours
// of the scheme, as ANSI text: number, label and value, one item a line.
std::string strings_preview(const StringRecord& record,
                            const std::array<PageRecord, page_count + 1>& page_set,
                            const SchemeRecord& scheme);

}  // namespace flow
