// Arbitrary changes to the screen model, shown through the terminal output
// encoder and fed to an independent terminal emulator (libvterm). After every
// update the emulator must show each cell's glyph in the cell's colours (in
// each colour depth), the blink bit of a glyph and no blink on a blank, the
// cursor where the model has it (and its shape), or hidden when the model
// hides it; a second update of the same frame sends nothing.
// Between updates the terminal is resized, stopped and continued; a program
// that reads keys also sends its keyboard's modes (bracketed paste, the
// keyboard protocol's flag) and queries, which must leave the picture alone.
#include <cstdint>
#include <cstring>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/terminal_output.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/terminal_emulator.h"

namespace {

using platform::Cell;
using platform::Frame;
namespace output = platform::output;

void feed(emulator::Emulator& e, const output::OutputBuffer& out)
{
    FUZZ_CHECK(out.length < output::output_capacity);  // nothing was cut off
    const auto taken = e.feed(out.bytes.data(), static_cast<std::size_t>(out.length));
    FUZZ_CHECK(taken == static_cast<std::size_t>(out.length));
}

// Exact in the sixteen colours and in 24-bit; the 256-colour palette's
// nearest colour is within 10 of each channel.
bool colour_is(emulator::ShownColour c, int pc, output::ColourMode mode)
{
    if (!c.known) return false;
    const int allowed = mode == output::ColourMode::palette_256 ? 10 : 0;
    return emulator::channel_distance(c.rgb, emulator::vga[pc]) <= allowed;
}

constexpr bool blank(std::uint8_t ch) { return ch == 0 || ch == 32 || ch == 255; }

// A terminal one row short shows row 25 in its last row while that row
// shows anything: a glyph, or a blank on a background that is not black.
bool last_row_stands_in(const Frame& f, int rows)
{
    if (rows != platform::screen_rows - 1) return false;
    for (int x = 1; x <= platform::screen_columns; ++x) {
        const Cell c = f.cells[(platform::screen_rows - 1) * platform::screen_columns + (x - 1)];
        if (!blank(c.ch) || ((c.attr >> 4) & 7) != 0) return true;
    }
    return false;
}

void check_cell(const emulator::Emulator& e, output::ColourMode mode, const Frame& f, int x, int y,
                int from_y)
{
    const Cell cell = f.cells[(from_y - 1) * platform::screen_columns + (x - 1)];
    const emulator::ShownCell shown = emulator::cell_at(e, x, y);
    FUZZ_CHECK(colour_is(shown.bg, (cell.attr >> 4) & 7, mode));
    FUZZ_CHECK(!shown.reverse && !shown.underline && !shown.bold);
    FUZZ_CHECK(!shown.wide_or_combined);
    if (blank(cell.ch)) {
        // Only the background of a blank can be seen, and it never blinks: a
        // terminal that shows blink as a bright background would paint it.
        FUZZ_CHECK(shown.ch == U' ' || shown.ch == 0);
        FUZZ_CHECK(!shown.blink);
        return;
    }
    FUZZ_CHECK(shown.ch == platform::cp437_glyphs[cell.ch]);
    FUZZ_CHECK(colour_is(shown.fg, cell.attr & 0x0F, mode));
    FUZZ_CHECK(shown.blink == ((cell.attr & 0x80) != 0));
}

void check_shown(const emulator::Emulator& e, const output::TerminalView& view, const Frame& f)
{
    if (!output::terminal_fits(e.columns, e.rows) && !view.clip_when_small) {
        // The notice, as far as the row holds it, and no cursor.
        const int length = static_cast<int>(std::strlen(output::small_terminal_notice));
        for (int x = 1; x <= length && x <= e.columns; ++x) {
            VTermScreenCell shown;
            vterm_screen_get_cell(e.screen, VTermPos{0, x - 1}, &shown);
            FUZZ_CHECK(shown.chars[0] == static_cast<std::uint32_t>(output::small_terminal_notice[x - 1]));
        }
        FUZZ_CHECK(!e.cursor_visible);
        return;
    }
    const int rows = e.rows < platform::screen_rows ? e.rows : platform::screen_rows;
    const int columns = e.columns < platform::screen_columns ? e.columns : platform::screen_columns;
    const bool stand_in = last_row_stands_in(f, rows);
    for (int y = 1; y <= rows; ++y)
        for (int x = 1; x <= columns; ++x)
            check_cell(e, view.colours, f, x, y, stand_in && y == rows ? platform::screen_rows : y);

    FUZZ_CHECK(e.cursor_visible == !platform::cursor_hidden(f));
    if (platform::cursor_hidden(f)) return;
    VTermPos at;
    vterm_state_get_cursorpos(e.state, &at);
    // A row or column the terminal lacks: the cursor stands on its last one.
    FUZZ_CHECK(at.row == (f.cursor_y < rows ? f.cursor_y : rows) - 1);
    FUZZ_CHECK(at.col == (f.cursor_x < e.columns ? f.cursor_x : e.columns) - 1);
    // A program that leaves the cursor's shape alone (advert) sends none.
    if (view.modes.cursor_shape)
        FUZZ_CHECK(e.cursor_shape == (platform::cursor_block(f) ? VTERM_PROP_CURSORSHAPE_BLOCK
                                                                : VTERM_PROP_CURSORSHAPE_UNDERLINE));
}

output::OutputBuffer out;

void update(emulator::Emulator& e, output::TerminalView& view, const Frame& f)
{
    out.length = 0;
    output::encode_update(view, f, out);
    feed(e, out);
    check_shown(e, view, f);
    // Nothing differs any more: nothing to send.
    out.length = 0;
    output::encode_update(view, f, out);
    FUZZ_CHECK(out.length == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in{data, size};
    const std::uint8_t setup = in.byte();

    emulator::Emulator e(24 + setup % 3, 80 + (setup >> 2) % 3 * 10);
    output::TerminalView view;
    view.colours = setup & 0x20   ? output::ColourMode::truecolor
                   : setup & 0x10 ? output::ColourMode::palette_256
                                  : output::ColourMode::indexed;
    view.clip_when_small = (setup & 0x40) != 0;
    view.columns = e.columns;
    view.rows = e.rows;
    out.length = 0;
    const bool reads_keys = (setup & 0x80) != 0;
    view.modes.keyboard = reads_keys;
    view.modes.cursor_shape = reads_keys;
    output::encode_setup(view, out);
    feed(e, out);

    Frame f;  // the model as the program starts it: blanks in 07h, cursor at 1,1
    out.length = 0;
    if (reads_keys) output::encode_keyboard_queries(view, out);  // with the first frame
    output::encode_update(view, f, out);
    feed(e, out);
    check_shown(e, view, f);
    int operations = 0;
    while (in.left() > 0 && ++operations < 64) {
        switch (in.byte() % 8) {
        case 0: {  // a run of cells
            const int start = in.word() % platform::screen_cells;
            const int count = 1 + in.byte();
            const Cell c{in.byte(), in.byte()};
            for (int i = start; i < start + count && i < platform::screen_cells; ++i) f.cells[i] = c;
            break;
        }
        case 1: {  // cells one by one
            const int start = in.word() % platform::screen_cells;
            const int count = in.byte() % 16;
            for (int i = start; i < start + count && i < platform::screen_cells; ++i)
                f.cells[i] = {in.byte(), in.byte()};
            break;
        }
        case 2:
            f.cursor_x = static_cast<std::uint8_t>(1 + in.byte() % platform::screen_columns);
            f.cursor_y = static_cast<std::uint8_t>(1 + in.byte() % platform::screen_rows);
            break;
        case 3:
            f.shape_start = in.byte() % 16;
            f.shape_end = in.byte() % 16;
            break;
        case 4:
            update(e, view, f);
            break;
        case 5: {  // the window changes size; the backend then paints afresh
            const std::uint8_t s = in.byte();
            const int rows = 20 + s % 8;
            const int columns = 70 + (s >> 3) % 4 * 10;
            e.resize(rows, columns);
            view.rows = rows;
            view.columns = columns;
            output::forget_shown(view);
            update(e, view, f);
            break;
        }
        case 6:  // stopped and continued: the terminal given back, then taken again
            out.length = 0;
            output::encode_restore(view, f, out);
            output::encode_setup(view, out);
            feed(e, out);
            update(e, view, f);
            break;
        case 7: {  // the terminal's answers: the modes they call for are set
            if (!reads_keys) break;
            const std::uint8_t answers = in.byte();
            view.modes.protocol_flags_wanted = view.modes.protocol_flags_wanted || (answers & 1) != 0;
            view.modes.meta_escape_wanted = view.modes.meta_escape_wanted || (answers & 2) != 0;
            view.modes.cursor_style = answers >> 5;
            view.modes.cursor_blinks = (answers >> 2) % 3 - 1;
            out.length = 0;
            output::encode_answered_modes(view, out);
            feed(e, out);
            update(e, view, f);
            break;
        }
        }
    }
    update(e, view, f);

    // Given back at the end: a visible cursor where the model's stands.
    out.length = 0;
    output::encode_restore(view, f, out);
    feed(e, out);
    FUZZ_CHECK(e.cursor_visible);
    if (output::terminal_fits(e.columns, e.rows)) {
        VTermPos at;
        vterm_state_get_cursorpos(e.state, &at);
        FUZZ_CHECK(at.row == (f.cursor_y < e.rows ? f.cursor_y : e.rows) - 1);
        FUZZ_CHECK(at.col == f.cursor_x - 1);
    }
    return 0;
}
