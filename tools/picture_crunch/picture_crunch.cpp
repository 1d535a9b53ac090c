/*
 * Turns a picture drawn as text into a compact byte stream for the screen decoder, and prints such
 * streams as C++ source. parse_drawing first collects the key letters and the glyph and colour
 * rows, then joins each glyph with the attribute of the letter in the same place to fill a
 * Drawing. crunch walks that Drawing row by row, emitting colour codes when the attribute changes
 * and runs for equal cells. The attribute carries over from row to row, so the bytes only make
 * sense when read from the start. pictures_source takes the finished streams in the order of
 * program_pictures.
 */
#include "tools/picture_crunch/picture_crunch.h"

#include <cstdio>

#include "platform/cp437.h"

namespace picture_crunch {
namespace {

// --- Reading the drawing ---------------------------------------------------

struct KeyEntry {
    // Kept apart from attr because 0 is a colour like the others: "key . 0 0" is black on black.
    bool defined = false;
    std::uint8_t attr = 0;
};

// The lines are views into the text, which has to outlive them. A newline at the very end adds no
// empty line, but empty lines in between are kept, as they stand for rows. Files with CR LF ends
// read the same.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

bool parse_number(std::string_view s, int low, int high, int& out)
{
    // Three digits at most keep v below 1000, so it cannot overflow. The output is written only
    // when the number is in range.
    if (s.empty() || s.size() > 3) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return false;
    out = v;
    return true;
}

// One UTF-8 character from the front of s; false on a broken sequence.
bool next_char(std::string_view& s, char32_t& out)
{
    // Needs a non-empty s. The first byte tells the length: ▓ is E2 96 93, where E2 >> 4 is 14, so
    // three bytes, and their bits join to U+2593. On failure s stays as it was.
    const auto b0 = static_cast<unsigned char>(s[0]);
    int count = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (count == 0 || static_cast<int>(s.size()) < count) return false;
    char32_t c = count == 1 ? b0 : count == 2 ? (b0 & 0x1F) : count == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int i = 1; i < count; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b >> 6) != 2) return false;
        c = (c << 6) | (b & 0x3F);
    }
    s.remove_prefix(static_cast<std::size_t>(count));
    out = c;
    return true;
}

std::string at_line(std::size_t index, const std::string& what)
{
    return "line " + std::to_string(index + 1) + ": " + what;
}

bool parse_key(std::string_view line, std::array<KeyEntry, 128>& key, std::string& error)
{
    const auto w = words(line);
    int fg = 0;
    int bg = 0;
    // The word count is tested first, as the later tests index into w. A letter must be a visible
    // ASCII character, which also keeps it inside the 128 entries of key.
    if (w.size() < 4 || w[1].size() != 1 || w[1][0] <= ' ' || static_cast<unsigned char>(w[1][0]) >= 127 ||
        !parse_number(w[2], 0, 15, fg) || !parse_number(w[3], 0, 7, bg)) {
        error = "a key line is: key <letter> <foreground 0..15> <background 0..7> [blink] [words]";
        return false;
    }
    KeyEntry& entry = key[static_cast<unsigned char>(w[1][0])];
    if (entry.defined) {
        error = std::string("key letter ") + w[1][0] + " defined twice";
        return false;
    }
    entry.defined = true;
    // "key r 4 7" gives 0x74 and "key w 15 1 blink" gives 0x9F. Blink counts only as the fifth
    // word; other words after the numbers are ignored and can serve as notes.
    entry.attr = static_cast<std::uint8_t>(fg | (bg << 4) | (w.size() >= 5 && w[4] == "blink" ? 0x80 : 0));
    return true;
}

// --- Crunching ------------------------------------------------------------

constexpr std::uint8_t new_row_code = 24;
// The codes share one byte range with the characters: 0 to 15 set the foreground, 16 to 23 the
// background, 24 to 27 are the codes here, and bytes from 32 up are characters themselves.
constexpr std::uint8_t blank_run_code = 25;
constexpr std::uint8_t character_run_code = 26;
constexpr std::uint8_t blink_code = 27;
// The count is stored less one in a single byte, so 255 stands for 256 cells.
constexpr int longest_run = 256;

void change_attribute(std::vector<std::uint8_t>& out, std::uint8_t& current, std::uint8_t wanted)
{
    // Each part is sent only if it differs. From 0x74 to 0x9F that is 15, 17 and 27. Blink has one
    // code for both directions, so it acts as a switch and current must match the decoder's state
    // exactly.
    if ((current & 0x0F) != (wanted & 0x0F)) out.push_back(static_cast<std::uint8_t>(wanted & 0x0F));
    if ((current & 0x70) != (wanted & 0x70))
        out.push_back(static_cast<std::uint8_t>(16 + ((wanted >> 4) & 7)));
    if ((current & 0x80) != (wanted & 0x80)) out.push_back(blink_code);
    current = wanted;
}

// The shortest form of count equal cells: a blank run pays from three
// blanks on, a character run from four characters; codes below 32 can only
// be placed by a run.
void put_cells(std::vector<std::uint8_t>& out, std::uint8_t ch, int count)
{
    while (count > 0) {
        // Long runs are cut into pieces and each piece chooses its form anew: 300 times 'A'
        // becomes 26, 255, 65 and then 26, 43, 65 for the other 44.
        const int n = count < longest_run ? count : longest_run;
        if (ch == ' ' && n >= 3) {
            out.push_back(blank_run_code);
            out.push_back(static_cast<std::uint8_t>(n - 1));
        } else if (ch < 32 || n >= 4) {
            out.push_back(character_run_code);
            out.push_back(static_cast<std::uint8_t>(n - 1));
            out.push_back(ch);
        } else {
            for (int i = 0; i < n; ++i) out.push_back(ch);
        }
        count -= n;
    }
}

}  // namespace

bool parse_drawing(std::string_view text, Drawing& out, std::string& error)
{
    // Clears what an earlier call left. After a failure out may be partly filled, so it is of use
    // only when the result is true.
    out = Drawing{};
    std::array<KeyEntry, 128> key{};
    const auto lines = split_lines(text);
    std::vector<std::string_view> glyph_rows;
    std::vector<std::string_view> colour_rows;
    enum class Section { head, picture, colours, done } section = Section::head;
    std::size_t i = 0;
    for (; i < lines.size() && section != Section::done; ++i) {
        const std::string_view line = lines[i];
        if (section == Section::head) {
            const std::string_view bare = trim_right(line);
            // Comments exist only in the head; further down a line starting with '#' is a row of
            // the picture.
            if (bare.empty() || bare[0] == '#') continue;
            if (bare == "picture") {
                section = Section::picture;
            } else if (bare.substr(0, 4) == "key " || bare.substr(0, 4) == "key\t") {
                if (!parse_key(bare, key, error)) {
                    error = at_line(i, error);
                    return false;
                }
            } else {
                error = at_line(i, "expected a key line or \"picture\"");
                return false;
            }
        } else if (trim_right(line) == "colours" && section == Section::picture) {
            // The section words count only in their turn: "end" among the glyph rows is a glyph
            // row, and lines after the closing "end" are not read.
            section = Section::colours;
        } else if (trim_right(line) == "end" && section == Section::colours) {
            section = Section::done;
        } else {
            (section == Section::picture ? glyph_rows : colour_rows).push_back(line);
        }
    }
    if (section != Section::done) {
        error = "the drawing needs \"picture\", \"colours\" and \"end\" lines";
        return false;
    }
    // Fewer glyph rows than colour rows is allowed, and the missing ones become blanks. The limit
    // of 25 rows keeps the indexes below inside the Drawing.
    if (colour_rows.size() > platform::screen_rows || glyph_rows.size() > colour_rows.size()) {
        error = "more glyph rows than colour rows, or more than 25 rows";
        return false;
    }

    out.rows = static_cast<int>(colour_rows.size());
    for (int r = 0; r < out.rows; ++r) {
        // The extent ends at the last colour letter. A blank between letters is refused below,
        // since a blank cannot be a key letter; cells in black need a letter too.
        const std::string_view colours = trim_right(colour_rows[static_cast<std::size_t>(r)]);
        if (colours.size() > platform::screen_columns) {
            error = "colour row " + std::to_string(r + 1) + " is longer than 80 cells";
            return false;
        }
        out.row_extent[static_cast<std::size_t>(r)] = static_cast<int>(colours.size());
        std::string_view glyphs = r < static_cast<int>(glyph_rows.size())
                                      ? trim_right(glyph_rows[static_cast<std::size_t>(r)])
                                      : std::string_view{};
        for (int c = 0; c < static_cast<int>(colours.size()); ++c) {
            const auto letter = static_cast<unsigned char>(colours[static_cast<std::size_t>(c)]);
            // The range is tested before the lookup, as key has 128 entries and a UTF-8 byte can
            // be larger.
            if (letter >= 128 || !key[letter].defined) {
                error = "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                        ": colour letter without a key";
                return false;
            }
            // Stays a blank when the glyph row is shorter than its colour row, so trailing
            // coloured blanks need no glyphs.
            int code = ' ';
            if (!glyphs.empty()) {
                char32_t glyph = 0;
                if (!next_char(glyphs, glyph) || (code = platform::cp437_from_unicode(glyph)) < 0) {
                    error = "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                            ": not a code page 437 glyph";
                    return false;
                }
            }
            out.cells[static_cast<std::size_t>(r * platform::screen_columns + c)] = {
                static_cast<std::uint8_t>(code), key[letter].attr};
        }
        // Glyphs left over have no colour, so the row is refused rather than cut.
        if (!glyphs.empty()) {
            error = "glyph row " + std::to_string(r + 1) + " is longer than its colour row";
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> crunch(const Drawing& drawing)
{
    std::vector<std::uint8_t> out;
    std::uint8_t attr = 0;  // the decoder starts in black on black
    // Empty rows at the bottom are dropped and cost no bytes. Empty rows above a drawn one still
    // need their new-row code, or what follows would move up.
    int last_row = drawing.rows - 1;
    while (last_row >= 0 && drawing.row_extent[static_cast<std::size_t>(last_row)] == 0) --last_row;
    for (int r = 0; r <= last_row; ++r) {
        if (r > 0) out.push_back(new_row_code);
        const int extent = drawing.row_extent[static_cast<std::size_t>(r)];
        int c = 0;
        while (c < extent) {
            const platform::Cell cell =
                drawing.cells[static_cast<std::size_t>(r * platform::screen_columns + c)];
            // A run needs equal character and attribute and stops at the end of the row's extent,
            // so it never crosses into the next row.
            int same = 1;
            while (c + same < extent &&
                   drawing.cells[static_cast<std::size_t>(r * platform::screen_columns + c + same)] == cell)
                ++same;
            // The colour goes out before the cells it applies to.
            change_attribute(out, attr, cell.attr);
            put_cells(out, cell.ch, same);
            c += same;
        }
    }
    return out;
}

std::string pictures_source(const std::vector<std::vector<std::uint8_t>>& tables)
{
    std::string out =
        "// Generated by tools/crunch_picture from the drawings in pictures/; change\n"
        "// a drawing and run the tool again rather than editing these bytes.\n"
        "#include \"screen/pictures.h\"\n\nnamespace screen {\n";
    // Stops at the shorter of the two lists, so a table without an entry in program_pictures is
    // left out.
    for (std::size_t t = 0; t < tables.size() && t < std::size(program_pictures); ++t) {
        const std::string name = program_pictures[t].table_name;
        out += "\n// From " + std::string(program_pictures[t].drawing) + ".\nconst std::uint8_t " + name +
               "[] = {";
        const auto& bytes = tables[t];
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The longest entry is "255," with its end mark, five bytes.
            char number[8];
            std::snprintf(number, sizeof number, "%u,", static_cast<unsigned>(bytes[i]));
            out += (i % 20 == 0) ? "\n    " : " ";
            out += number;
        }
        // The length is emitted as a 16-bit number, so the generated file checks for itself that
        // the table fits.
        out += "\n};\nstatic_assert(sizeof(" + name + ") <= 65535);\nconst std::uint16_t " + name +
               "_length = sizeof(" + name + ");\n";
    }
    out += "\n}  // namespace screen\n";
    return out;
}

}  // namespace picture_crunch
