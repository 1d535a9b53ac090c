#include "platform/terminal_output.h"

#include <cstring>

#include "platform/terminal_encoding.h"

namespace platform::output {
namespace {

// --- The cursor's look ----------------------------------------------------------

constexpr const char hide_cursor[] = "\x1b[?25l";
constexpr const char show_cursor[] = "\x1b[?25h";
constexpr const char underline_cursor[] = "\x1b[4 q";
constexpr const char block_cursor[] = "\x1b[2 q";

// --- Cells -----------------------------------------------------------------------

// Two cells that show alike: the same, or blanks on the same background.
constexpr bool same_look(Cell a, Cell b)
{
    if (a == b) return true;
    return blank_glyph(a.ch) && blank_glyph(b.ch) && background(a.attr) == background(b.attr);
}

// --- Colours ------------------------------------------------------------------

// PC colour numbers in ANSI order: PC 1 is blue, ANSI 1 is red.
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
    int r, g, b;
};
// The VGA text palette; brown is AA5500, not the AAAA00 a plain rule would give.
constexpr Rgb vga_palette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The 256-colour palette past the sixteen: a 6 x 6 x 6 cube of the levels
// 0, 95, 135, 175, 215 and 255 (16..231), then 24 greys from 8 to 238 in
// steps of 10 (232..255). Its first sixteen are the terminal's theme, so they
// are never chosen.
constexpr Rgb palette_256_colour(int index)
{
    if (index >= 232) {
        const int grey = 8 + 10 * (index - 232);
        return {grey, grey, grey};
    }
    constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    const int n = index - 16;
    return {levels[n / 36], levels[n / 6 % 6], levels[n % 6]};
}

constexpr int squared_distance(Rgb a, Rgb b)
{
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// For each PC colour the palette entry nearest to its VGA colour (light grey
// AAAAAA is grey 248, A8A8A8; brown AA5500 is 130, AF5F00).
constexpr std::array<std::uint8_t, 16> make_nearest_256()
{
    std::array<std::uint8_t, 16> nearest{};
    for (int pc = 0; pc < 16; ++pc) {
        int best = 16;
        for (int index = 17; index < 256; ++index)
            if (squared_distance(palette_256_colour(index), vga_palette[pc]) <
                squared_distance(palette_256_colour(best), vga_palette[pc]))
                best = index;
        nearest[pc] = static_cast<std::uint8_t>(best);
    }
    return nearest;
}
constexpr std::array<std::uint8_t, 16> nearest_256 = make_nearest_256();

void add_parameter(Small& s, int n)
{
    if (s.length > 2) add(s, ";");
    add_number(s, n);
}

void add_colour(Small& s, ColourMode mode, int colour, bool foreground)
{
    if (mode == ColourMode::palette_256) {
        add_parameter(s, foreground ? 38 : 48);
        add_parameter(s, 5);
        add_parameter(s, nearest_256[colour]);
    } else if (mode == ColourMode::truecolor) {
        const Rgb& c = vga_palette[colour];
        add_parameter(s, foreground ? 38 : 48);
        add_parameter(s, 2);
        add_parameter(s, c.r);
        add_parameter(s, c.g);
        add_parameter(s, c.b);
    } else if (foreground) {
        add_parameter(s, colour < 8 ? 30 + ansi_colour[colour] : 90 + ansi_colour[colour - 8]);
    } else {
        add_parameter(s, 40 + ansi_colour[colour]);
    }
}

// --- Cursor moves ----------------------------------------------------------------

// ESC [ n final, with n left out where it is 1.
void add_relative(Small& s, int n, const char* final)
{
    add(s, "\x1b[");
    if (n != 1) add_number(s, n);
    add(s, final);
}

void add_vertical(Small& s, int dy)
{
    if (dy > 0) add_relative(s, dy, "B");
    if (dy < 0) add_relative(s, -dy, "A");
}

void keep_shorter(Small& best, const Small& candidate)
{
    if (candidate.length < best.length) best = candidate;
}

// Going right over a few unchanged cells can cost less than a move: when
// each of them looks the same written in the attribute in force, write them
// again. Returns the bytes that costs, or -1 when it cannot be done.
int rewrite_cost(const TerminalView& view, const Frame& next, int row_start, int from_x, int to_x)
{
    constexpr int longest_gap = 4;
    if (view.attr < 0 || to_x - from_x > longest_gap) return -1;
    int cost = 0;
    for (int x = from_x; x < to_x; ++x) {
        const Cell cell = next.cells[row_start + x - 1];
        if (!shows_alike(view.attr, cell)) return -1;
        cost += glyphs[cell.ch].length;
    }
    return cost;
}

// --- Notice for a small terminal ------------------------------------------------

void show_notice(TerminalView& view, OutputBuffer& out)
{
    append(out, clear_sequence);
    append(out, hide_cursor);
    int length = static_cast<int>(std::strlen(small_terminal_notice));
    if (length > view.columns) length = view.columns > 0 ? view.columns : 0;
    append(out, small_terminal_notice, length);
    view.notice_shown = true;
    view.cells_known = false;
    view.needs_clear = false;
    view.attr = -1;
    view.cursor_x = 0;
    view.cursor_y = 0;
    view.look = CursorLook::hidden;
}

void place_cursor(TerminalView& view, const Frame& next, int rows_shown, OutputBuffer& out)
{
    if (cursor_hidden(next)) {
        if (view.look != CursorLook::hidden) append(out, hide_cursor);
        view.look = CursorLook::hidden;
        return;
    }
    const int x = next.cursor_x < view.columns ? next.cursor_x : view.columns;
    move_cursor(view, x, next.cursor_y < rows_shown ? next.cursor_y : rows_shown, out);
    const CursorShape shape = cursor_block(next) ? CursorShape::block : CursorShape::underline;
    if (view.shape != shape && view.modes.cursor_shape)
        append(out, shape == CursorShape::block ? block_cursor : underline_cursor);
    view.shape = shape;
    if (view.look != CursorLook::visible) append(out, show_cursor);
    view.look = CursorLook::visible;
}

}  // namespace

void change_attribute(TerminalView& view, int attr, bool blank, OutputBuffer& out)
{
    if (blank) attr = ((view.attr < 0 ? attr : view.attr) & 0x0F) | (attr & 0x70);
    Small s;
    add(s, "\x1b[");
    if (view.attr < 0) {
        if (attr & blink_bit) add_parameter(s, 5);
        add_colour(s, view.colours, attr & 0x0F, true);
        add_colour(s, view.colours, background(attr), false);
    } else {
        if ((view.attr ^ attr) & blink_bit) add_parameter(s, (attr & blink_bit) ? 5 : 25);
        if ((view.attr ^ attr) & 0x0F) add_colour(s, view.colours, attr & 0x0F, true);
        if ((view.attr ^ attr) & 0x70) add_colour(s, view.colours, background(attr), false);
    }
    view.attr = attr;
    add(s, "m");
    append(out, s.bytes, s.length);
}

Small absolute_move(int x, int y)
{
    Small s;
    add(s, "\x1b[");
    if (y != 1 || x != 1) add_number(s, y);
    if (x != 1) {
        add(s, ";");
        add_number(s, x);
    }
    add(s, "H");
    return s;
}

Small cursor_move(const TerminalView& view, int x, int y)
{
    Small best = absolute_move(x, y);
    if (view.cursor_y == 0) return best;

    const int dy = y - view.cursor_y;
    if (x == 1) {
        // A carriage return works wherever the cursor is in its row; line
        // feeds only go down, and never past the last row, so nothing scrolls.
        Small s;
        add(s, "\r");
        if (dy > 0 && dy <= 3) {
            for (int i = 0; i < dy; ++i) add(s, "\n");
        } else {
            add_vertical(s, dy);
        }
        keep_shorter(best, s);
    }
    {
        Small s;
        add_vertical(s, dy);
        add_relative(s, x, "G");
        keep_shorter(best, s);
    }
    if (view.cursor_x > 0) {
        const int dx = x - view.cursor_x;
        Small s;
        add_vertical(s, dy);
        if (dx > 0) add_relative(s, dx, "C");
        if (dx < 0 && dx >= -4) {
            for (int i = 0; i < -dx; ++i) add(s, "\b");
        } else if (dx < 0) {
            add_relative(s, -dx, "D");
        }
        keep_shorter(best, s);
    }
    return best;
}

void append(OutputBuffer& out, const char* bytes, int count)
{
    // The capacity holds a whole repaint; past it the picture is cut rather
    // than memory overrun.
    if (count > output_capacity - out.length) count = output_capacity - out.length;
    std::memcpy(out.bytes.data() + out.length, bytes, static_cast<std::size_t>(count));
    out.length += count;
}

void append(OutputBuffer& out, const char* text) { append(out, text, static_cast<int>(std::strlen(text))); }

ColourMode colour_mode_from(const char* term, const char* colorterm)
{
    const std::string_view says = colorterm != nullptr ? colorterm : "";
    if (says == "truecolor" || says == "24bit") return ColourMode::truecolor;
    const std::string_view name = term != nullptr ? term : "";
    if (name.ends_with("-direct")) return ColourMode::truecolor;
    if (name.find("256color") != std::string_view::npos) return ColourMode::palette_256;
    return ColourMode::indexed;
}

bool colour_mode_named(std::string_view name, ColourMode& mode)
{
    struct Named {
        std::string_view name;
        ColourMode mode;
    };
    constexpr Named names[] = {
        {"16", ColourMode::indexed}, {"256", ColourMode::palette_256}, {"24bit", ColourMode::truecolor}};
    for (const Named& n : names) {
        if (n.name != name) continue;
        mode = n.mode;
        return true;
    }
    return false;
}

bool terminal_fits(int columns, int rows) { return columns >= smallest_columns && rows >= smallest_rows; }

const Frame& frame_for_rows(const Frame& frame, int rows)
{
    if (rows != screen_rows - 1) return frame;
    // A cache of the last row 25 seen and whether it shows anything: most
    // frames leave it as it was, and one comparison settles them.
    static std::array<Cell, screen_columns> last_row_seen{};
    static bool last_row_shows = false;
    static Frame stand_in;
    const Cell* last_row = &frame.cells[(screen_rows - 1) * screen_columns];
    if (std::memcmp(last_row, last_row_seen.data(), sizeof last_row_seen) != 0) {
        std::memcpy(last_row_seen.data(), last_row, sizeof last_row_seen);
        last_row_shows = false;
        for (const Cell& c : last_row_seen) last_row_shows = last_row_shows || visible(c);
    }
    if (!last_row_shows) return frame;
    stand_in = frame;
    std::memcpy(&stand_in.cells[(screen_rows - 2) * screen_columns], last_row, sizeof last_row_seen);
    return stand_in;
}

void forget_shown(TerminalView& view)
{
    view.cells_known = false;
    view.needs_clear = true;
    view.notice_shown = false;
    view.cursor_x = 0;
    view.cursor_y = 0;
    view.look = CursorLook::unknown;
    view.shape = CursorShape::unknown;
}

void encode_update(TerminalView& view, const Frame& frame, OutputBuffer& out)
{
    if (!terminal_fits(view.columns, view.rows) && !view.clip_when_small) {
        if (!view.notice_shown) show_notice(view, out);
        return;
    }
    if (view.notice_shown) {
        view.notice_shown = false;
        view.needs_clear = true;
    }
    if (view.needs_clear) {
        append(out, clear_sequence);
        view.needs_clear = false;
        view.cells_known = false;
        view.attr = -1;
        view.cursor_x = 1;
        view.cursor_y = 1;
    }
    const int rows_shown = rows_on_terminal(view);
    const Frame& next = frame_for_rows(frame, rows_shown);
    const int columns_shown = view.columns < screen_columns ? view.columns : screen_columns;
    for (int y = 1; y <= rows_shown; ++y) {
        const int row_start = (y - 1) * screen_columns;
        // Most keys change a row or two: a row the terminal already shows as
        // it stands costs one comparison instead of one per cell.
        if (view.cells_known && std::memcmp(&view.shown.cells[row_start], &next.cells[row_start],
                                            sizeof(Cell) * screen_columns) == 0)
            continue;
        for (int x = 1; x <= columns_shown; ++x) {
            const int i = row_start + x - 1;
            const Cell cell = next.cells[i];
            if (view.cells_known && same_look(view.shown.cells[i], cell)) {
                // Kept as the frame has it, so that the row compares equal next time.
                view.shown.cells[i] = cell;
                continue;
            }
            // Painting on from the cell before, as most cells are, needs no move.
            if (view.cursor_x != x || view.cursor_y != y) {
                if (view.cursor_y == y && view.cursor_x > 0 && x > view.cursor_x) {
                    const int cost = rewrite_cost(view, next, row_start, view.cursor_x, x);
                    if (cost >= 0 && cost < cursor_move(view, x, y).length) {
                        for (int gap = view.cursor_x; gap < x; ++gap)
                            append_glyph(out, next.cells[row_start + gap - 1].ch);
                        view.cursor_x = x;
                    }
                }
                move_cursor(view, x, y, out);
            }
            set_attribute(view, cell, out);
            append_glyph(out, cell.ch);
            view.shown.cells[i] = cell;
            // With autowrap off the cursor stays on the last column; some
            // terminals differ there, so its place counts as unknown.
            view.cursor_x = x < view.columns ? x + 1 : 0;
        }
    }
    view.cells_known = true;
    place_cursor(view, next, rows_shown, out);
    view.shown.cursor_x = next.cursor_x;
    view.shown.cursor_y = next.cursor_y;
    view.shown.shape_start = next.shape_start;
    view.shown.shape_end = next.shape_end;
}

}  // namespace platform::output
