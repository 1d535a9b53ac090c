/*
 * Counts the bytes of terminal updates without building the sequences. The two changed-cell costs
 * share one walk over the frames, which differs in what it accepts as unchanged; the full repaint
 * sends all cells. Each of them carries the caller's Pen from cell to cell and then into the
 * cursor's cost, and leaves it as the terminal would stand. Frames therefore have to be costed in
 * the order shown, with the same Pen handed on.
 */
#include "tests/bench/frame_cost.h"

#include <array>

#include "platform/cp437.h"

namespace bench {
namespace {

// Enough for values up to 999; the callers pass columns and rows of the screen.
std::size_t digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// ESC [ and the final byte, the parameters with a ';' between each two.
std::size_t csi_length(std::size_t parameter_digits, std::size_t parameters)
{
    // The 3 stands for ESC, [ and the final byte. ESC [ 12;40 H has four digits in two parameters:
    // 3 + 4 + 1 = 8.
    return 3 + parameter_digits + (parameters > 0 ? parameters - 1 : 0);
}

std::size_t glyph_length(std::uint8_t code)
{
    std::array<char, 4> utf8{};
    return static_cast<std::size_t>(platform::glyph_utf8(code, utf8.data()));
}

constexpr std::size_t dectcem_length = 6;   // ESC [ ? 2 5 h or l
constexpr std::size_t decscusr_length = 5;  // ESC [ n SP q

bool cursor_visible(const platform::Frame& f) { return !platform::cursor_hidden(f); }

// Where the terminal's cursor stands after the cells were sent: behind the
// last cell written, or where the frame before left the mark.
struct Head {
    int x = 1;
    int y = 1;
};

// Adds what the cursor mark costs once the cells are out, and records the shape in the pen. Head
// is where the last cell left the terminal's cursor.
std::size_t cursor_cost(const platform::Frame& before, const platform::Frame& after, Head head,
                        bool cells_sent, Pen& pen)
{
    std::size_t bytes = 0;
    if (cursor_visible(before) != cursor_visible(after)) bytes += dectcem_length;
    // A hidden cursor needs neither shape nor place, so the pen keeps the last shape given for
    // when the mark returns.
    if (!cursor_visible(after)) return bytes;
    const bool block = platform::cursor_block(after);
    if (!pen.shape_known || pen.block != block) bytes += decscusr_length;
    pen.shape_known = true;
    pen.block = block;
    if (!cells_sent) head = {before.cursor_x, before.cursor_y};
    // After a cell in the last column head.x is 81, which matches no column of the screen, so a
    // CUP is counted.
    if (head.x != after.cursor_x || head.y != after.cursor_y)
        bytes += cup_length(after.cursor_x, after.cursor_y);
    return bytes;
}

constexpr bool blank(std::uint8_t ch) { return ch == 0 || ch == 32 || ch == 255; }
// The mask leaves out bit 7, so two blanks that differ in blink alone compare as the same
// background.
constexpr std::uint8_t background(std::uint8_t attr) { return attr & 0x70; }

bool same_look(const platform::Cell& a, const platform::Cell& b)
{
    return a == b || (blank(a.ch) && blank(b.ch) && background(a.attr) == background(b.attr));
}

// A blank needs the pen's background and blink off (a blinking blank is
// painted by a terminal that shows blink as a bright background); its
// foreground can stay as it is.
void send_blank(ByteCost& cost, const platform::Cell& cell, Pen& pen)
{
    // With pen 0x1E and a blank of 0x07 this gives 0x0E: the foreground stays and only the
    // background is sent, 5 bytes. An unknown pen has no foreground to keep, so the cell's own is
    // taken.
    const auto wanted =
        static_cast<std::uint8_t>(((pen.known ? pen.attr : cell.attr) & 0x0F) | background(cell.attr));
    if (!pen.known || pen.attr != wanted) {
        cost.colours += sgr_length(pen, wanted);
        pen.known = true;
        pen.attr = wanted;
    }
    cost.glyphs += glyph_length(cell.ch);
    ++cost.cells;
}

// The pen takes over the attribute sent, so following cells of the same attribute cost their
// glyphs alone.
void send_cell(ByteCost& cost, const platform::Cell& cell, Pen& pen)
{
    if (!pen.known || pen.attr != cell.attr) {
        cost.colours += sgr_length(pen, cell.attr);
        pen.known = true;
        pen.attr = cell.attr;
    }
    cost.glyphs += glyph_length(cell.ch);
    ++cost.cells;
}

}  // namespace

ByteCost& ByteCost::operator+=(const ByteCost& o)
{
    glyphs += o.glyphs;
    moves += o.moves;
    colours += o.colours;
    cursor += o.cursor;
    cells += o.cells;
    return *this;
}

// Column 1 of row 12 costs 5 bytes, column 40 of row 1 costs 6 because its ';' must stay, and
// column 40 of row 12 costs 8.
std::size_t cup_length(int x, int y)
{
    if (x == 1 && y == 1) return csi_length(0, 0);
    if (x == 1) return csi_length(digits(y), 1);
    if (y == 1) return csi_length(digits(x), 1) + 1;  // ESC [ ; x H
    return csi_length(digits(y) + digits(x), 2);
}

// From 0x07 to 0x1F both colours change: 3 + 4 + 1 = 8 bytes. Turning blink on alone costs 4,
// turning it off 5. An unknown pen needs both colours, and blink only when it is on. Equal
// attributes would still give 3, so callers compare first.
std::size_t sgr_length(Pen pen, std::uint8_t attr)
{
    const bool fg = !pen.known || (pen.attr & 0x0F) != (attr & 0x0F);
    const bool bg = !pen.known || (pen.attr & 0x70) != (attr & 0x70);
    const bool blink_on = (attr & 0x80) != 0;
    const bool blink = pen.known ? (pen.attr & 0x80) != (attr & 0x80) : blink_on;
    // Every colour parameter has two digits (30..37, 90..97, 40..47); blink is 5 or 25.
    const std::size_t parameters = std::size_t{fg} + std::size_t{bg} + std::size_t{blink};
    const std::size_t parameter_digits =
        2 * (std::size_t{fg} + std::size_t{bg}) + (blink ? (blink_on ? 1 : 2) : 0);
    return csi_length(parameter_digits, parameters);
}

enum class Likeness { exact, look };

ByteCost changed_cost(const platform::Frame& before, const platform::Frame& after, Pen& pen,
                      Likeness likeness)
{
    ByteCost cost;
    Head head;
    bool sent = false;
    for (int y = 1; y <= platform::screen_rows; ++y) {
        // Starts anew on each row, so a run that reaches the last column does not carry over, and
        // the next row pays for its own CUP.
        bool in_run = false;
        for (int x = 1; x <= platform::screen_columns; ++x) {
            const int i = (y - 1) * platform::screen_columns + (x - 1);
            const platform::Cell& cell = after.cells[i];
            // An unchanged cell ends the run. Changes in columns 5, 6 and 9 make two runs and two
            // CUPs.
            if (likeness == Likeness::exact ? before.cells[i] == cell : same_look(before.cells[i], cell)) {
                in_run = false;
                continue;
            }
            if (!in_run) cost.moves += cup_length(x, y);
            in_run = true;
            if (likeness == Likeness::look && blank(cell.ch))
                send_blank(cost, cell, pen);
            else
                send_cell(cost, cell, pen);
            head = {x + 1, y};
            sent = true;
        }
    }
    // Comes after the loops because the cost of placing the mark depends on where the last cell
    // left the cursor.
    cost.cursor = cursor_cost(before, after, head, sent, pen);
    return cost;
}

ByteCost changed_cells_cost(const platform::Frame& before, const platform::Frame& after, Pen& pen)
{
    return changed_cost(before, after, pen, Likeness::exact);
}

ByteCost changed_look_cost(const platform::Frame& before, const platform::Frame& after, Pen& pen)
{
    return changed_cost(before, after, pen, Likeness::look);
}

ByteCost full_repaint_cost(const platform::Frame& before, const platform::Frame& after, Pen& pen)
{
    ByteCost cost;
    for (int y = 1; y <= platform::screen_rows; ++y) {
        // Over 25 rows the moves come to 115 bytes: 3 for row 1, 4 each for rows 2 to 9 and 5 each
        // for rows 10 to 25.
        cost.moves += cup_length(1, y);
        for (int x = 1; x <= platform::screen_columns; ++x)
            send_cell(cost, after.cells[(y - 1) * platform::screen_columns + (x - 1)], pen);
    }
    cost.cursor =
        cursor_cost(before, after, {platform::screen_columns + 1, platform::screen_rows}, true, pen);
    return cost;
}

}  // namespace bench
