/*
 * Turns the items into editable UTF-8 text and back, and renders them as a difference or a
 * coloured preview. Writing goes through quoted_value, which escapes what a glyph cannot carry;
 * reading goes through read_value, which undoes it, and fits_item, which checks the size. Both
 * readers return their problem as a string, empty on success. apply_text checks the whole text
 * before set_item changes a byte, while read_item_value and set_item_value do the same for one
 * value in two calls, in that order. Changes go into the caller's record bytes, not into the
 * strings in memory.
 */
#include "flow/strings_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/cp437.h"
#include "screen/colour_text.h"
#include "screen/console.h"
#include "screen/screen_picture.h"

namespace flow {

namespace {

// --- Values as text ----------------------------------------------------------

// Bytes whose glyph shows nothing or looks like another character.
constexpr bool shown_as_number(std::uint8_t b) { return b == 0 || b == 27 || b == 255; }

// Two digits are written whatever the value, since read_value takes exactly two: 27 becomes \x1B.
void append_hex(std::string& out, std::uint8_t b)
{
    constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 15];
}

std::string trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string glyphs_of(screen::Text text)
{
    std::string out;
    for (int place = 1; place <= text.length; ++place) {
        char glyph[4];
        out.append(glyph, static_cast<std::size_t>(platform::glyph_utf8(text.at(place), glyph)));
    }
    return out;
}

// --- Reading the text ---------------------------------------------------------

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The code page 437 byte of a character of the text, or -1 when it has none.
// The glyphs of 1..31 count here: in a file they are only characters.
struct GlyphByte {
    char32_t glyph;
    std::uint8_t code;
};

// The glyphs of 1..254 (0 and 255 are blanks, written as numbers), sorted
// for a binary search.
std::array<GlyphByte, 254> sorted_glyphs()
{
    std::array<GlyphByte, 254> table{};
    for (int code = 1; code < 255; ++code)
        table[static_cast<std::size_t>(code - 1)] = {platform::cp437_glyphs[static_cast<std::size_t>(code)],
                                                     static_cast<std::uint8_t>(code)};
    // byte_of_glyph searches by the same order; another order here would make its lookups miss.
    std::sort(table.begin(), table.end(),
              [](const GlyphByte& a, const GlyphByte& b) { return a.glyph < b.glyph; });
    return table;
}

int byte_of_glyph(char32_t c)
{
    if (c >= 32 && c < 127) return static_cast<int>(c);
    if (c == U'\u00A0') return 255;  // the blank that 255 is on a screen
    static const std::array<GlyphByte, 254> table = sorted_glyphs();
    const auto found =
        std::lower_bound(table.begin(), table.end(), c,
                         [](const GlyphByte& entry, char32_t glyph) { return entry.glyph < glyph; });
    // lower_bound gives the first glyph not below c, which may be a different one, so it is
    // compared again.
    return found != table.end() && found->glyph == c ? found->code : -1;
}

// One character of UTF-8 from text[at]; false when the bytes are none.
bool next_utf8(std::string_view text, std::size_t& at, char32_t& c)
{
    // The caller makes sure that at lies inside the text; at moves only when a whole character was
    // read.
    const auto b0 = static_cast<std::uint8_t>(text[at]);
    int extra = 0;
    char32_t least = 0;
    if (b0 < 0x80) {
        c = b0;
        ++at;
        return true;
    }
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
        least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
        least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
        least = 0x10000;
    } else {
        return false;
    }
    if (at + static_cast<std::size_t>(extra) >= text.size()) return false;
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<std::uint8_t>(text[at + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 41 = 233,
        // U+00E9.
        c = (c << 6) | (b & 0x3F);
    }
    // least refuses overlong forms: C0 80 would give 0, below 0x80. Surrogates and values past the
    // end of Unicode are refused too.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    at += static_cast<std::size_t>(extra) + 1;
    return true;
}

// The value of a hex digit in either case, or -1, which read_value tests for before it uses the
// number.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string code_point_name(char32_t c)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

// The value between the quotes, from just behind the opening one; at is
// left behind the closing one. An empty problem when it reads. bare: the
// value has no quotes and runs to the end of the text.
std::string read_value(std::string_view line, std::size_t& at, std::string& value, bool bare = false)
{
    // Every pass takes one character or one escape and adds one byte to value, or returns; after a
    // problem value holds what was read so far.
    while (at < line.size()) {
        const char c = line[at];
        if (c == '"' && bare)
            return "a quote inside the value: write it as \\\", or give the whole value in quotes";
        if (c == '"') {
            ++at;
            return {};
        }
        if (c == '\\') {
            if (at + 1 >= line.size())
                return bare ? "a \\ at the end of the value" : "a \\ at the end of the line";
            const char kind = line[at + 1];
            if (kind == '\\' || kind == '"') {
                value += kind;
                at += 2;
                continue;
            }
            // \x1B adds 1 * 16 + 11 = 27. A byte written so is not looked up as a glyph, so 0, 27
            // and 255 can be given too.
            if (kind == 'x' && at + 3 < line.size() && hex_digit(line[at + 2]) >= 0 &&
                hex_digit(line[at + 3]) >= 0) {
                value += static_cast<char>(hex_digit(line[at + 2]) * 16 + hex_digit(line[at + 3]));
                at += 4;
                continue;
            }
            // The message shows the whole character behind the backslash, however many bytes it
            // has; if that is not UTF-8, just its first byte.
            std::size_t end = at + 1;
            char32_t ignored = 0;
            if (!next_utf8(line, end, ignored)) end = at + 2;
            return "bad escape '" + std::string(line.substr(at, end - at)) +
                   "': write \\\\, \\\" or \\x and two hex digits";
        }
        const std::size_t start = at;
        char32_t code = 0;
        if (!next_utf8(line, at, code)) return "invalid UTF-8";
        const int b = byte_of_glyph(code);
        if (b < 0) {
            // Control characters are named by number only.
            const std::string shown =
                code >= 0xA0 ? " '" + std::string(line.substr(start, at - start)) + "'" : "";
            return "character " + code_point_name(code) + shown + " has no code page 437 glyph";
        }
        value += static_cast<char>(b);
    }
    return bare ? "" : "no closing quote";
}

// Whether the value fits the item: one character, or at most its capacity.
std::string fits_item(int item, const std::string& value)
{
    // Sizes are counted in code page 437 bytes, after escapes are read, so é or \x1B counts as
    // one. An empty value fits a text item but not a character item.
    const StringItem& entry = string_item(item);
    if (entry.kind == ItemKind::character) {
        if (value.size() != 1)
            return "item " + std::to_string(item) + " is one character, not " + std::to_string(value.size());
    } else if (value.size() > entry.capacity) {
        return "item " + std::to_string(item) + " holds at most " + std::to_string(entry.capacity) +
               " characters, not " + std::to_string(value.size());
    }
    return {};
}

// item stays 0 until a line has passed every check, and apply_text skips a line that leaves it so.
struct ItemLine {
    int item = 0;
    std::string value;  // code page 437 bytes
};

// An item line, or a problem; comments and blank lines give item 0.
std::string read_line(std::string_view line, ItemLine& out)
{
    // Lines are split at the line feed, so a CR LF ending leaves its CR here.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t at = 0;
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size() || line[at] == '#') return {};

    const std::size_t digits_start = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if (at == digits_start) return "expected an item number, then its value in quotes";
    const std::string_view digits = line.substr(digits_start, at - digits_start);
    int item = 0;
    // A number too large for an int comes back as an error and is reported like 0 or 57, as no
    // item.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), item);
    if (error != std::errc{} || end != digits.data() + digits.size() || item < 1 || item > item_total)
        return "no item " + std::string(digits) + ": the items are 1 to 56";

    const std::size_t blanks_start = at;
    while (at < line.size() && is_blank(line[at])) ++at;
    // A blank between number and quote is required: 7"x" is refused.
    if (at == line.size() || line[at] != '"' || at == blanks_start)
        return "expected the value of item " + std::to_string(item) + " in quotes after its number";
    ++at;
    std::string value;
    if (std::string problem = read_value(line, at, value); !problem.empty()) return problem;
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at != line.size()) return "text after the closing quote";

    if (std::string problem = fits_item(item, value); !problem.empty()) return problem;
    out.item = item;
    out.value = std::move(value);
    return {};
}

// Sets one item in the record bytes; true when a byte changed. Places
// behind a new length keep what they held.
bool set_item(std::uint8_t* record_bytes, const StringRecord& current, const ItemLine& wanted)
{
    // The comparison uses the decoded text, so a length byte above the capacity counts as the
    // capacity, and an equal value leaves the bytes untouched.
    const screen::Text now = item_text(current, wanted.item);
    if (std::string_view(reinterpret_cast<const char*>(now.chars), now.length) == wanted.value) return false;
    const StringItem& entry = string_item(wanted.item);
    std::uint8_t* at = record_bytes + entry.offset;
    if (entry.kind == ItemKind::character) {
        at[0] = static_cast<std::uint8_t>(wanted.value[0]);
    } else {
        // The value must have passed fits_item for this item: a longer one would run into the next
        // item.
        at[0] = static_cast<std::uint8_t>(wanted.value.size());
        std::copy(wanted.value.begin(), wanted.value.end(), at + 1);
    }
    return true;
}

}  // namespace

std::string quoted_value(screen::Text value)
{
    // The place of the last character that is not a blank, 0 when there is none. Blanks behind it
    // are written as numbers: Hi and two blanks give "Hi\x20\x20".
    int blanks_from = value.length;
    while (blanks_from > 0 && value.at(blanks_from) == ' ') --blanks_from;
    std::string out = "\"";
    for (int place = 1; place <= value.length; ++place) {
        const std::uint8_t b = value.at(place);
        if (b == '\\' || b == '"') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (shown_as_number(b) || (b == ' ' && place > blanks_from)) {
            append_hex(out, b);
        } else {
            char glyph[4];
            out.append(glyph, static_cast<std::size_t>(platform::glyph_utf8(b, glyph)));
        }
    }
    return out + "\"";
}

std::string item_label(const std::array<PageRecord, page_count + 1>& page_set, int item)
{
    // Item 15 gives page 3, row 1; item 56 gives page 2 + 55 / 14 = 5, row 14.
    const int page = 2 + (item - 1) / items_per_page;
    const int row = (item - 1) % items_per_page + 1;
    const PageRecord& stored = page_set[static_cast<std::size_t>(page)];
    // A page with fewer rows has no label for the item: the built-in one serves.
    const PageRecord& source =
        row <= stored.item_count ? stored : builtin_pages[static_cast<std::size_t>(page)];
    return trimmed(glyphs_of(source.labels[static_cast<std::size_t>(row - 1)]));
}

std::string strings_as_text(const StringRecord& record,
                            const std::array<PageRecord, page_count + 1>& page_set)
{
    std::string out;
    for (int item = 1; item <= item_total; ++item) {
        // Exactly two lines per item: strings_difference computes its line numbers from this.
        out += "# " + item_label(page_set, item) + "\n";
        out += std::to_string(item) + " " + quoted_value(item_text(record, item)) + "\n";
    }
    return out;
}

bool apply_text(std::string_view text, std::uint8_t* record_bytes, std::vector<TextProblem>& problems,
                bool& changed)
{
    changed = false;
    // problems may hold entries from before, so success is judged by growth, not by emptiness.
    const std::size_t problems_before = problems.size();
    // A byte order mark that some editors put first is no part of the text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    std::array<int, item_total + 1> given_on{};  // the line that gave the item, 0 none
    std::vector<ItemLine> wanted;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        ItemLine item_line;
        std::string problem = read_line(line, item_line);
        if (problem.empty() && item_line.item != 0) {
            // Only a line that read well is noted, so a broken line for an item does not make a
            // later good one a duplicate.
            int& first = given_on[static_cast<std::size_t>(item_line.item)];
            if (first != 0)
                problem = "item " + std::to_string(item_line.item) + " is given twice (first on line " +
                          std::to_string(first) + ")";
            else
                first = number;
        }
        if (!problem.empty()) {
            problems.push_back({number, std::move(problem)});
            continue;
        }
        if (item_line.item != 0) wanted.push_back(std::move(item_line));
    }
    // One bad line anywhere keeps the record bytes as they were.
    if (problems.size() != problems_before) return false;

    // Decoded once for all changes: an item occurs at most once in wanted, so none is compared
    // with a value already replaced.
    StringRecord current;
    decode_strings(record_bytes, current);
    for (const ItemLine& w : wanted)
        if (set_item(record_bytes, current, w)) changed = true;
    return true;
}

std::string read_item_value(int item, std::string_view value, std::string& bytes)
{
    bytes.clear();
    std::size_t at = 0;
    std::string problem;
    // A leading quote picks the quoted form, which must close; otherwise the value runs bare to
    // its end, and an empty value gives no bytes.
    if (!value.empty() && value[0] == '"') {
        at = 1;
        problem = read_value(value, at, bytes);
        if (problem.empty() && at != value.size()) problem = "text after the closing quote";
    } else {
        problem = read_value(value, at, bytes, true);
    }
    return problem.empty() ? fits_item(item, bytes) : problem;
}

// bytes must already fit the item, as read_item_value checks; the return tells whether the record
// changed.
bool set_item_value(std::uint8_t* record_bytes, int item, std::string_view bytes)
{
    StringRecord current;
    decode_strings(record_bytes, current);
    return set_item(record_bytes, current, {item, std::string(bytes)});
}

std::string strings_difference(const StringRecord& from, std::string_view from_name, const StringRecord& to,
                               std::string_view to_name,
                               const std::array<PageRecord, page_count + 1>& page_set)
{
    std::string out;
    for (int item = 1; item <= item_total; ++item) {
        // The quoted forms are compared, so bytes behind a value's length make no difference.
        const std::string before = quoted_value(item_text(from, item));
        const std::string after = quoted_value(item_text(to, item));
        if (before == after) continue;
        // Item n's comment is line 2n - 1 of the text form, its value line 2n.
        const std::string lines = std::to_string(2 * item - 1) + ",2";
        // Item 5 gives -9,2 +9,2. Each side has the label line and one value line, hence the 2;
        // the starts are equal because a changed value replaces one line by one.
        out += "@@ -" + lines + " +" + lines + " @@\n";
        out += " # " + item_label(page_set, item) + "\n";
        out += "-" + std::to_string(item) + " " + before + "\n";
        out += "+" + std::to_string(item) + " " + after + "\n";
    }
    // No headers without a difference, so the result is empty when the values agree.
    if (out.empty()) return out;
    return "--- " + std::string(from_name) + "\n+++ " + std::string(to_name) + "\n" + out;
}

std::string strings_preview(const StringRecord& record,
                            const std::array<PageRecord, page_count + 1>& page_set,
                            const SchemeRecord& scheme)
// The console is started on a backend that shows nothing.
{
    current_scheme = scheme;
    std::string out;
    for (int item = 1; item <= item_total; ++item) {
        char head[8];
        std::snprintf(head, sizeof head, "%2d ", item);
        std::string label = item_label(page_set, item);
        label.resize(std::max<std::size_t>(label.size(), 16), ' ');
        out += head + label + " ";
        // The value row as the strings screen draws it: white on black first.
        screen::set_colors(15, 0);
        // Each item is drawn on the same row 1, and its cells are copied out before the next one
        // is drawn there.
        screen::write_preview(1, 1, item_text(record, item), caret_colours());
        std::array<platform::Cell, platform::screen_columns> row{};
        for (int x = 1; x <= platform::screen_columns; ++x)
            row[static_cast<std::size_t>(x - 1)] = screen::cell_at(x, 1);
        // Blanks on black at the end show nothing.
        std::size_t shown = row.size();
        // A blank on another background is visible and stops the cut: attribute 0x0F goes, 0x1F
        // stays.
        while (shown > 0 &&
               (row[shown - 1].ch == ' ' || row[shown - 1].ch == 0 || row[shown - 1].ch == 255) &&
               (row[shown - 1].attr & 0xF0) == 0)
            --shown;
        screen::append_ansi_cells(out, row.data(), static_cast<int>(shown));
        // The reset keeps an item's last colours out of the next label.
        out += "\x1b[0m\n";
    }
    return out;
}

}  // namespace flow
