/*
 * Turns screen cells into UTF-8 text with ANSI colours, writing a colour sequence where the
 * attribute changes and resetting the colours at the end of each row.
 */
#include "screen/screen_picture.h"

#include "platform/cp437.h"

namespace screen {
namespace {
// PC colour number to ANSI colour number.
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

void append_ansi_cells(std::string& out, const platform::Cell* cells, int count)
{
    // -1 equals no attribute byte, so the first cell of a call sets its colours, as each row needs
    // after the reset before it.
    int last_attr = -1;
    for (int i = 0; i < count; ++i) {
        const platform::Cell cell = cells[i];
        if (cell.attr != last_attr) {
            const int fg = cell.attr & 0x0F;
            const int bg = (cell.attr >> 4) & 7;
            // The leading 0 ends a blink from the cell before. Attribute 0x1F gives 0;97;44.
            out += "\x1b[0;";
            out += std::to_string((fg >= 8 ? 90 : 30) + ansi_of_pc[fg & 7]);
            out += ";" + std::to_string(40 + ansi_of_pc[bg]);
            if (cell.attr & 0x80) out += ";5";
            out += "m";
            last_attr = cell.attr;
        }
        char glyph[4];
        out.append(glyph, static_cast<std::size_t>(platform::glyph_utf8(cell.ch, glyph)));
    }
}

std::string ansi_picture(const platform::Frame& frame)
{
    std::string out;
    for (int row = 0; row < platform::screen_rows; ++row) {
        append_ansi_cells(out, frame.cells.data() + row * platform::screen_columns, platform::screen_columns);
        out += "\x1b[0m\n";
    }
    return out;
}

}  // namespace screen
