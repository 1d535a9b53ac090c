// What the terminal encoder's own files share: the glyphs, the attribute
// change of the per-cell loop, cursor moves and short texts. Included by
// terminal_output.cpp, terminal_setup.cpp and terminal_picture.cpp only.
#pragma once

#include <array>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/start_up_layout.h"
#include "platform/terminal_output.h"

namespace platform::output {

inline constexpr char clear_sequence[] = "\x1b[0m\x1b[H\x1b[2J";

// --- Glyphs -----------------------------------------------------------------

struct Glyph {
    char bytes[3]{};
    std::uint8_t length = 0;
};

// Start-up layout: made at compile time (no start-up code writes the table).
constexpr std::array<Glyph, 256> make_glyphs()
{
    std::array<Glyph, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[code].length =
            static_cast<std::uint8_t>(glyph_utf8(static_cast<std::uint8_t>(code), table[code].bytes));
    return table;
}
inline constexpr std::array<Glyph, 256> glyphs = make_glyphs();

// 0, 32 and 255 all show as a blank: only the background of such a cell
// shows, as on the PC, where a blank with the blink bit shows just as one
// without. A blank therefore goes out with blink off whatever its bit says:
// a terminal that shows blink as a bright background (as many do) would
// paint it where the PC shows black.
constexpr bool blank_glyph(std::uint8_t ch) { return ch == 32 || ch == 0 || ch == 255; }
constexpr int background(int attr) { return (attr >> 4) & 7; }
constexpr int blink_bit = 0x80;

// A cell that shows something: a glyph, or a blank on a coloured background.
constexpr bool visible(Cell c) { return !blank_glyph(c.ch) || background(c.attr) != 0; }

// A glyph a cell: its three bytes stored at once and the length moved on
// by as many as it has, where the buffer has room for three. Start-up
// layout: the per-cell loop's common step (KOVA_INLINE_IN_LOOP).
KOVA_INLINE_IN_LOOP void append_glyph(OutputBuffer& out, std::uint8_t ch)
{
    const Glyph& g = glyphs[ch];
    if (out.length > output_capacity - 3) {
        append(out, g.bytes, g.length);
        return;
    }
    char* at = out.bytes.data() + out.length;
    at[0] = g.bytes[0];
    at[1] = g.bytes[1];
    at[2] = g.bytes[2];
    out.length += g.length;
}

// A short text put together without allocation.
struct Small {
    char bytes[48];
    int length = 0;
};

inline void add(Small& s, const char* text)
{
    while (*text != 0) s.bytes[s.length++] = *text++;
}

inline void add_number(Small& s, int n)
{
    char digits[8];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) s.bytes[s.length++] = digits[--count];
}

// True when a cell written in the attribute in force shows as it should: a
// glyph in its own attribute, a blank on its background without blink.
constexpr bool shows_alike(int attr_in_force, Cell cell)
{
    if (attr_in_force < 0) return false;
    if (!blank_glyph(cell.ch)) return attr_in_force == cell.attr;
    return (attr_in_force & (blink_bit | 0x70)) == (cell.attr & 0x70);
}

// Sends only the parts of the attribute that change. A blank needs only its
// background and blink off: its foreground cannot be seen, so it stays.
// Start-up layout: the per-cell loop's rare step (KOVA_OUT_OF_LINE).
KOVA_OUT_OF_LINE void change_attribute(TerminalView& view, int attr, bool blank, OutputBuffer& out);

// Most cells need no change at all: that is settled here, in the caller's loop.
inline void set_attribute(TerminalView& view, Cell cell, OutputBuffer& out)
{
    if (view.attr == cell.attr && cell.attr < blink_bit) return;
    if (shows_alike(view.attr, cell)) return;
    change_attribute(view, cell.attr, blank_glyph(cell.ch), out);
}

// ESC [ y ; x H, with what is 1 left out.
Small absolute_move(int x, int y);
// The shortest bytes that take the cursor from where the view has it to x, y.
Small cursor_move(const TerminalView& view, int x, int y);

inline void move_cursor(TerminalView& view, int x, int y, OutputBuffer& out)
{
    if (view.cursor_x == x && view.cursor_y == y) return;
    const Small s = cursor_move(view, x, y);
    append(out, s.bytes, s.length);
    view.cursor_x = x;
    view.cursor_y = y;
}

inline int rows_on_terminal(const TerminalView& view)
{
    return view.rows < screen_rows ? view.rows : screen_rows;
}

}  // namespace platform::output
