/*
 * Reports values that a strings page would show only in part, and bytes that are controls.
 * check_values goes through the items in order; for a text item it takes the column from the
 * item's page and lets walk_value step through the value, counting shown characters against the
 * room left in the row. control_bytes runs on character items too.
 */
#include "flow/strings_check.h"

#include <string_view>

#include "flow/strings_text.h"

namespace flow {

namespace {

constexpr std::uint8_t pipe = '|';
constexpr std::uint8_t caret = '^';

constexpr bool names_colour(int v) { return v >= 0 && v <= 23; }
constexpr bool is_control(std::uint8_t b) { return b < 32 || b == 127; }

// A value walked as the strings page writes it: every step, a code's too,
// counts toward the room of the row; the codes' characters are not shown.
struct Walk {
    int shown = 0;           // characters shown, the whole value
    int shown_in_room = 0;   // those within the room
    int cut_code_place = 0;  // where a code cut off by the end starts, 0 none
};

Walk walk_value(screen::Text text, int room)
{
    Walk walk;
    int steps = 0;
    int place = 1;
    while (place <= text.length) {
        const std::uint8_t c = text.at(place);
        const int left = text.length - place;
        int used = 1;
        bool shown = true;
        if (c == pipe && left >= 2) {
            // |07 gives 7 and is passed over whole; |99 names no colour, so only the pipe is
            // hidden and both nines are shown.
            const int v = 10 * (int{text.at(place + 1)} - 48) + (int{text.at(place + 2)} - 48);
            shown = false;
            if (names_colour(v)) used = 3;
        } else if (c == caret && left >= 1) {
            shown = false;
            used = 2;
        } else if ((c == pipe || c == caret) && walk.cut_code_place == 0) {
            // Too few characters follow, so the code is shown as plain text. The first such place
            // is kept: for || at the end, that of the first pipe.
            walk.cut_code_place = place;
        }
        if (shown) {
            ++walk.shown;
            // With room 3, |07abc spends step 0 on the code, so a and b fall within the room and c
            // does not: 3 shown, 2 in room.
            if (steps < room) ++walk.shown_in_room;
        }
        place += used;
        ++steps;
    }
    return walk;
}

std::string control_bytes(screen::Text text)
{
    std::string list;
    for (int place = 1; place <= text.length; ++place) {
        if (!is_control(text.at(place))) continue;
        list += (list.empty() ? "" : ", ") + std::to_string(text.at(place)) + " at " + std::to_string(place);
    }
    return list;
}

}  // namespace

std::vector<Finding> check_values(const StringRecord& record,
                                  const std::array<PageRecord, page_count + 1>& page_set)
{
    std::vector<Finding> findings;
    for (int item = 1; item <= item_total; ++item) {
        const screen::Text text = item_text(record, item);
        if (string_item(item).kind != ItemKind::character) {
            const PageRecord& page = page_set[static_cast<std::size_t>(2 + (item - 1) / items_per_page)];
            const int column = page.origin_x + value_column_offset;
            // Column 80 is the last, so a value starting at column 30 has room for 81 - 30 = 51
            // steps.
            const Walk walk = walk_value(text, 81 - column);
            if (walk.shown > walk.shown_in_room)
                findings.push_back(
                    {item, "shown text runs past column 80 of its row: " + std::to_string(walk.shown) +
                               " characters from column " + std::to_string(column) + ", the last " +
                               std::to_string(walk.shown - walk.shown_in_room) + " not shown"});
            if (walk.cut_code_place != 0) {
                // Places count from 1, hence the - 1 to reach the first byte of the cut code.
                const std::string_view rest(
                    reinterpret_cast<const char*>(text.chars) + walk.cut_code_place - 1,
                    static_cast<std::size_t>(text.length - walk.cut_code_place + 1));
                findings.push_back({item, "colour code cut off at the end: " + quoted_value(rest) +
                                              " is shown as it stands"});
            }
        }
        if (const std::string list = control_bytes(text); !list.empty())
            findings.push_back({item, "control bytes shown as glyphs (byte at place): " + list});
    }
    return findings;
}

}  // namespace flow
