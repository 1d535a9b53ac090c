// Arbitrary changes to the screen model, shown through the terminal output
// encoder and fed to an independent terminal emulator (libvterm). After every
// update the emulator must show each cell's glyph in the cell's colours, the
// blink bit, the cursor where the model has it (and its shape), or hidden
// when the model hides it; a second update of the same frame sends nothing.
// Between updates the terminal is resized, stopped and continued; a program
// that reads keys also sends its keyboard's modes (bracketed paste, the
// keyboard protocol's flag) and queries, which must leave the picture alone.
#include <vterm.h>

#include <cstdint>
#include <cstring>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/terminal_output.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using platform::Cell;
using platform::Frame;
namespace output = platform::output;

struct Rgb {
    std::uint8_t r, g, b;
};

// The PC's sixteen text colours as the VGA shows them.
constexpr Rgb vga[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// Where each PC colour stands among the terminal's sixteen: PC blue (1) is
// ANSI colour 4, PC red (4) is ANSI 1, and so on; bright ones 8 further.
constexpr int ansi_index[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

struct Emulator {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    int rows = 25;
    int columns = 80;
    bool cursor_visible = true;
    int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
};

int on_termprop(VTermProp prop, VTermValue* value, void* user)
{
    auto* e = static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) e->cursor_visible = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) e->cursor_shape = value->number;
    return 1;
}

const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, on_termprop,
                                        nullptr, nullptr, nullptr, nullptr};

void open_emulator(Emulator& e, int rows, int columns)
{
    e.rows = rows;
    e.columns = columns;
    e.vt = vterm_new(rows, columns);
    vterm_set_utf8(e.vt, 1);
    e.screen = vterm_obtain_screen(e.vt);
    e.state = vterm_obtain_state(e.vt);
    vterm_screen_set_callbacks(e.screen, &callbacks, &e);
    vterm_screen_reset(e.screen, 1);
    // The terminal's sixteen colours are told to be the VGA's, in ANSI order.
    for (int pc = 0; pc < 16; ++pc) {
        VTermColor c;
        vterm_color_rgb(&c, vga[pc].r, vga[pc].g, vga[pc].b);
        vterm_state_set_palette_color(e.state, ansi_index[pc], &c);
    }
}

void feed(Emulator& e, const output::OutputBuffer& out)
{
    FUZZ_CHECK(out.length < output::output_capacity);  // nothing was cut off
    const auto taken = vterm_input_write(e.vt, out.bytes.data(), static_cast<std::size_t>(out.length));
    FUZZ_CHECK(taken == static_cast<std::size_t>(out.length));
}

bool colour_is(const Emulator& e, VTermColor c, int pc)
{
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return false;
    vterm_state_convert_color_to_rgb(e.state, &c);
    return c.rgb.red == vga[pc].r && c.rgb.green == vga[pc].g && c.rgb.blue == vga[pc].b;
}

constexpr bool blank(std::uint8_t ch) { return ch == 0 || ch == 32 || ch == 255; }

void check_cell(const Emulator& e, const Frame& f, int x, int y)
{
    const Cell cell = f.cells[(y - 1) * platform::screen_columns + (x - 1)];
    VTermScreenCell shown;
    FUZZ_CHECK(vterm_screen_get_cell(e.screen, VTermPos{y - 1, x - 1}, &shown) == 1);
    FUZZ_CHECK(colour_is(e, shown.bg, (cell.attr >> 4) & 7));
    FUZZ_CHECK(!shown.attrs.reverse && !shown.attrs.underline && !shown.attrs.bold);
    FUZZ_CHECK(shown.width == 1);
    if (blank(cell.ch)) {
        // Only the background of a blank can be seen.
        FUZZ_CHECK(shown.chars[0] == U' ' || shown.chars[0] == 0);
        return;
    }
    FUZZ_CHECK(shown.chars[0] == platform::cp437_glyphs[cell.ch] && shown.chars[1] == 0);
    FUZZ_CHECK(colour_is(e, shown.fg, cell.attr & 0x0F));
    FUZZ_CHECK(shown.attrs.blink == ((cell.attr & 0x80) != 0));
}

void check_shown(const Emulator& e, const output::TerminalView& view, const Frame& f)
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
    for (int y = 1; y <= rows; ++y)
        for (int x = 1; x <= columns; ++x) check_cell(e, f, x, y);

    FUZZ_CHECK(e.cursor_visible == !platform::cursor_hidden(f));
    if (platform::cursor_hidden(f)) return;
    VTermPos at;
    vterm_state_get_cursorpos(e.state, &at);
    // A row or column the terminal lacks: the cursor stands on its last one.
    FUZZ_CHECK(at.row == (f.cursor_y < rows ? f.cursor_y : rows) - 1);
    FUZZ_CHECK(at.col == (f.cursor_x < e.columns ? f.cursor_x : e.columns) - 1);
    FUZZ_CHECK(e.cursor_shape ==
               (platform::cursor_block(f) ? VTERM_PROP_CURSORSHAPE_BLOCK : VTERM_PROP_CURSORSHAPE_UNDERLINE));
}

output::OutputBuffer out;

void update(Emulator& e, output::TerminalView& view, const Frame& f)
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

    Emulator e;
    open_emulator(e, 24 + setup % 3, 80 + (setup >> 2) % 3 * 10);
    output::TerminalView view;
    view.colours = setup & 0x20 ? output::ColourMode::truecolor : output::ColourMode::indexed;
    view.clip_when_small = (setup & 0x40) != 0;
    view.columns = e.columns;
    view.rows = e.rows;
    out.length = 0;
    const bool reads_keys = (setup & 0x80) != 0;
    bool pushed = false;
    output::encode_setup(view, out);
    if (reads_keys) output::encode_keyboard_setup(false, out);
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
            vterm_set_size(e.vt, rows, columns);
            e.rows = rows;
            e.columns = columns;
            view.rows = rows;
            view.columns = columns;
            output::forget_shown(view);
            update(e, view, f);
            break;
        }
        case 6:  // stopped and continued: the terminal given back, then taken again
            out.length = 0;
            if (reads_keys) output::encode_keyboard_restore(pushed, out);
            output::encode_restore(view, f, out);
            output::encode_setup(view, out);
            if (reads_keys) output::encode_keyboard_setup(pushed, out);
            feed(e, out);
            update(e, view, f);
            break;
        case 7:  // the terminal said it speaks the keyboard protocol: the flag is pushed once
            if (!reads_keys || pushed) break;
            pushed = true;
            out.length = 0;
            output::encode_push_flags(out);
            feed(e, out);
            update(e, view, f);
            break;
        }
    }
    update(e, view, f);

    // Given back at the end: a visible cursor where the model's stands.
    out.length = 0;
    if (reads_keys) output::encode_keyboard_restore(pushed, out);
    output::encode_restore(view, f, out);
    feed(e, out);
    FUZZ_CHECK(e.cursor_visible);
    if (output::terminal_fits(e.columns, e.rows)) {
        VTermPos at;
        vterm_state_get_cursorpos(e.state, &at);
        FUZZ_CHECK(at.row == (f.cursor_y < e.rows ? f.cursor_y : e.rows) - 1);
        FUZZ_CHECK(at.col == f.cursor_x - 1);
    }
    vterm_free(e.vt);
    return 0;
}
