#include "tests/support/terminal_emulator.h"

namespace emulator {

const Rgb vga[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

namespace {

// Where each PC colour stands among the terminal's sixteen: PC blue (1) is
// ANSI colour 4, PC red (4) is ANSI 1, and so on; bright ones 8 further.
constexpr int ansi_index[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

int on_termprop(VTermProp prop, VTermValue* value, void* user)
{
    auto* e = static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) e->cursor_visible = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) e->cursor_shape = value->number;
    return 1;
}

const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, on_termprop,
                                        nullptr, nullptr, nullptr, nullptr};

// The usual 256-colour palette past the sixteen, as xterm and most terminals
// have it: a cube of the levels 00 5F 87 AF D7 FF, then greys 08, 12, ... EE.
// libvterm keeps a cube of its own (00 33 66 ...), which no terminal of a
// user has, so the colours of an index of 16 or more are looked up here.
Rgb palette_256(int index)
{
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    constexpr std::uint8_t levels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
    const int n = index - 16;
    return {levels[n / 36], levels[n / 6 % 6], levels[n % 6]};
}

ShownColour shown_colour(const Emulator& e, VTermColor c)
{
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx >= 16) return {true, palette_256(c.indexed.idx)};
    vterm_state_convert_color_to_rgb(e.state, &c);
    return {true, {c.rgb.red, c.rgb.green, c.rgb.blue}};
}

}  // namespace

Emulator::Emulator(int rows_, int columns_) : rows(rows_), columns(columns_)
{
    vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    state = vterm_obtain_state(vt);
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_reset(screen, 1);
    for (int pc = 0; pc < 16; ++pc) {
        VTermColor c;
        vterm_color_rgb(&c, vga[pc].r, vga[pc].g, vga[pc].b);
        vterm_state_set_palette_color(state, ansi_index[pc], &c);
    }
}

Emulator::~Emulator() { vterm_free(vt); }

std::size_t Emulator::feed(const char* bytes, std::size_t count)
{
    return vterm_input_write(vt, bytes, count);
}

void Emulator::resize(int new_rows, int new_columns)
{
    vterm_set_size(vt, new_rows, new_columns);
    rows = new_rows;
    columns = new_columns;
}

ShownCell cell_at(const Emulator& e, int x, int y)
{
    VTermScreenCell cell;
    vterm_screen_get_cell(e.screen, VTermPos{y - 1, x - 1}, &cell);
    ShownCell shown;
    shown.ch = cell.chars[0];
    shown.wide_or_combined = cell.width != 1 || (cell.chars[0] != 0 && cell.chars[1] != 0);
    shown.fg = shown_colour(e, cell.fg);
    shown.bg = shown_colour(e, cell.bg);
    shown.blink = cell.attrs.blink != 0;
    shown.bold = cell.attrs.bold != 0;
    shown.underline = cell.attrs.underline != 0;
    shown.reverse = cell.attrs.reverse != 0;
    return shown;
}

int channel_distance(Rgb a, Rgb b)
{
    const auto apart = [](int p, int q) { return p > q ? p - q : q - p; };
    int most = apart(a.r, b.r);
    if (apart(a.g, b.g) > most) most = apart(a.g, b.g);
    if (apart(a.b, b.b) > most) most = apart(a.b, b.b);
    return most;
}

}  // namespace emulator
