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
std::string strings_as_text(const StringRecord& record, const std::array<PageRecord, page_count + 1>& page_set);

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

// The 56 values rendered as the strings screen renders them, in the colours
// of the scheme, as ANSI text: number, label and value, one item a line.
std::string strings_preview(const StringRecord& record, const std::array<PageRecord, page_count + 1>& page_set,
                            const SchemeRecord& scheme);

}  // namespace flow
