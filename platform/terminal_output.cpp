#include "platform/terminal_output.h"

#include <cstring>

#include "platform/cp437.h"

namespace platform::output {
namespace {

// --- Taking the terminal and giving it back ----------------------------------

// Asked with the first frame of a program that reads keys; the answers come
// while it runs, and the attributes answer comes last.
constexpr const char keyboard_queries[] =
    "\x1b[?u"          // the keyboard protocol's flags
    "\x1bP$q q\x1b\\"  // the cursor's style (DECRQSS)
    "\x1b[?12$p"       // its blink mode (DECRQM)
    "\x1b[?1036$p"     // meta sends escape (DECRQM)
    "\x1b[c";          // the primary device attributes, which every terminal answers

constexpr const char clear_sequence[] = "\x1b[0m\x1b[H\x1b[2J";
constexpr const char hide_cursor[] = "\x1b[?25l";
constexpr const char show_cursor[] = "\x1b[?25h";
constexpr const char underline_cursor[] = "\x1b[4 q";
constexpr const char block_cursor[] = "\x1b[2 q";

// --- Glyphs -----------------------------------------------------------------

struct Glyph {
    char bytes[3]{};
    std::uint8_t length = 0;
};

// Made at compile time: a table built at start is a page written before the first frame.
constexpr std::array<Glyph, 256> make_glyphs()
{
    std::array<Glyph, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[code].length =
            static_cast<std::uint8_t>(glyph_utf8(static_cast<std::uint8_t>(code), table[code].bytes));
    return table;
}
constexpr std::array<Glyph, 256> glyphs = make_glyphs();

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

constexpr bool same_look(Cell a, Cell b)
{
    if (a == b) return true;
    return blank_glyph(a.ch) && blank_glyph(b.ch) && background(a.attr) == background(b.attr);
}

// A glyph a cell: its three bytes stored at once and the length moved on
// by as many as it has, where the buffer has room for three.
[[gnu::always_inline]] inline void append_glyph(OutputBuffer& out, std::uint8_t ch)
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

// A short text put together without allocation.
struct Small {
    char bytes[48];
    int length = 0;
};

void add(Small& s, const char* text)
{
    while (*text != 0) s.bytes[s.length++] = *text++;
}

void add_number(Small& s, int n)
{
    char digits[8];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) s.bytes[s.length++] = digits[--count];
}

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
[[gnu::noinline]] void change_attribute(TerminalView& view, int attr, bool blank, OutputBuffer& out)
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

// Most cells need no change at all: that is settled here, in the caller's loop.
inline void set_attribute(TerminalView& view, Cell cell, OutputBuffer& out)
{
    if (view.attr == cell.attr && cell.attr < blink_bit) return;
    if (shows_alike(view.attr, cell)) return;
    change_attribute(view, cell.attr, blank_glyph(cell.ch), out);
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

// ESC [ y ; x H, with what is 1 left out.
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

// The shortest bytes that take the cursor from where the view has it to x, y.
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

void move_cursor(TerminalView& view, int x, int y, OutputBuffer& out)
{
    if (view.cursor_x == x && view.cursor_y == y) return;
    const Small s = cursor_move(view, x, y);
    append(out, s.bytes, s.length);
    view.cursor_x = x;
    view.cursor_y = y;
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

// --- The terminal's modes ---------------------------------------------------------

// What the program sets when it takes the terminal (and again after a stop):
// the screen's set-up, then the modes below.
constexpr const char setup_sequence[] =
    "\x1b[0m"         // start from the terminal's own attributes
    "\x1b[?7l"        // autowrap off: writing the last cell of the last row must not scroll
    "\x1b[H\x1b[2J";  // an empty screen, cursor home; no alternate screen, what we leave stays

// Every mode the program sets beyond the screen's, in the order sent. Taken
// again (`again`, after a stop) the terminal may have lost those that can be
// set twice; a push of the protocol's flags is never made twice.
void set_modes(TerminalModes& m, bool again, OutputBuffer& out)
{
    if (m.keyboard && (again || !m.keyboard_set)) {
        append(out, "\x1b[?2004h");    // bracketed paste: a paste comes marked, and never acts as keys
        append(out, "\x1b[?1h\x1b=");  // cursor keys and keypad in application mode (st's Delete and
                                       // Insert then send ESC [ 3 ~ and ESC [ 2 ~)
        m.keyboard_set = true;
    }
    if (m.protocol_flags_wanted && !m.flags_pushed) {
        append(out, "\x1b[>1u");  // the keyboard protocol's "disambiguate": Esc and Alt keys at once
        m.flags_pushed = true;
    }
    if (m.meta_escape_wanted && (again || !m.meta_sends_escape)) {
        append(out, "\x1b[?1036h");  // Alt sends ESC and the key, not the key with its eighth bit
        m.meta_sends_escape = true;
    }
    if (m.title_wanted && !m.title_pushed) {
        append(out, "\x1b[22;0t");  // XTWINOPS: the user's title onto the terminal's stack
        m.title_pushed = true;
    }
}

// Sent on every way out: normal end, a stop, a signal, a lost terminal, a
// crash; each mode given back as the terminal had it.
void give_modes_back(const TerminalModes& m, OutputBuffer& out)
{
    if (m.title_pushed) append(out, "\x1b[23;0t");  // the user's title back from the stack
    if (m.flags_pushed) append(out, "\x1b[<u");     // the keyboard protocol's flags popped
    if (m.meta_sends_escape) append(out, "\x1b[?1036l");
    if (m.keyboard_set)
        append(out, "\x1b[?2004l\x1b[?1l\x1b>");  // no paste marks; normal cursor keys and keypad
    append(out, "\x1b[0m");                       // the terminal's own attributes
    if (m.cursor_shape) {
        // The cursor's style as the terminal told it; where it did not, its
        // own default (0), which some terminals show blinking.
        Small style;
        add(style, "\x1b[");
        add_number(style, m.cursor_style >= 0 ? m.cursor_style : 0);
        add(style, " q");
        append(out, style.bytes, style.length);
        if (m.cursor_blinks == 1) append(out, "\x1b[?12h");
        if (m.cursor_blinks == 0) append(out, "\x1b[?12l");
    }
    append(out, "\x1b[?25h");  // a visible cursor
    append(out, "\x1b[?7h");   // autowrap on again
}

void forget_modes_set(TerminalModes& m)
{
    m.keyboard_set = false;
    m.flags_pushed = false;
    m.meta_sends_escape = false;
    m.title_pushed = false;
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

int rows_on_terminal(const TerminalView& view) { return view.rows < screen_rows ? view.rows : screen_rows; }

}  // namespace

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

void encode_setup(TerminalView& view, OutputBuffer& out)
{
    append(out, setup_sequence);
    set_modes(view.modes, true, out);
    forget_shown(view);
    view.needs_clear = false;
    view.attr = -1;
    view.cursor_x = 1;
    view.cursor_y = 1;
}

int row_below_picture(const TerminalView& view, const Frame& last)
{
    // A row of cells as a frame starts, spaces in grey on black, shows
    // nothing: such a row costs one comparison.
    static constexpr std::array<Cell, screen_columns> untouched_row{};
    int row = rows_on_terminal(view);
    for (; row >= 1; --row) {
        const int row_start = (row - 1) * screen_columns;
        if (std::memcmp(&last.cells[row_start], untouched_row.data(), sizeof untouched_row) == 0) continue;
        bool shown = false;
        for (int x = 0; x < screen_columns && !shown; ++x) shown = visible(last.cells[row_start + x]);
        if (shown) break;
    }
    return row + 1;
}

void encode_restore(TerminalView& view, const Frame& last, OutputBuffer& out, CursorEnd end)
{
    if (view.notice_shown) {
        // The notice would stay behind the program: what fits of the picture instead.
        const bool clip = view.clip_when_small;
        view.clip_when_small = true;
        encode_update(view, last, out);
        view.clip_when_small = clip;
    }
    int rows = rows_on_terminal(view);
    if (rows < 1) rows = 1;
    if (end == CursorEnd::at_cursor) {
        const int y = last.cursor_y < rows ? last.cursor_y : rows;
        const int x = last.cursor_x < view.columns || view.columns < 1 ? last.cursor_x : view.columns;
        move_cursor(view, x, y, out);
        give_modes_back(view.modes, out);
    } else {
        const int below = row_below_picture(view, last);
        const int last_row = view.rows > 0 ? view.rows : 1;
        move_cursor(view, 1, below <= last_row ? below : last_row, out);
        give_modes_back(view.modes, out);
        // The picture reaches the terminal's last row: one line feed there
        // scrolls it up by one, in the terminal's own colours.
        if (below > last_row) append(out, "\r\n");
    }
    forget_modes_set(view.modes);
    view.attr = -1;
    view.look = CursorLook::unknown;
    view.shape = CursorShape::unknown;
}

void encode_crash_restore(const TerminalView& view, const Frame& last, OutputBuffer& out)
{
    if (view.notice_shown) {
        // While the notice is up nothing else is sent, so the terminal shows
        // just that: the picture goes over it from a cleared screen.
        TerminalView from = view;
        encode_restore(from, last, out, CursorEnd::below_picture);
        return;
    }
    // Nothing is known of the cursor: the move is absolute.
    const int below = row_below_picture(view, last);
    const int last_row = view.rows > 0 ? view.rows : 1;
    const Small move = absolute_move(1, below <= last_row ? below : last_row);
    append(out, move.bytes, move.length);
    give_modes_back(view.modes, out);
    if (below > last_row) append(out, "\r\n");
}

void encode_answered_modes(TerminalView& view, OutputBuffer& out) { set_modes(view.modes, false, out); }

void encode_title(TerminalView& view, std::string_view utf8, OutputBuffer& out)
{
    view.modes.title_wanted = true;
    set_modes(view.modes, false, out);
    append(out, "\x1b]2;");  // OSC 2: the title, up to the string's end
    append(out, utf8.data(), static_cast<int>(utf8.size()));
    append(out, "\x1b\\");
}

void encode_keyboard_queries(TerminalView& view, OutputBuffer& out)
{
    append(out, keyboard_queries);
    view.cursor_x = 0;
    view.cursor_y = 0;
}

namespace {

int last_visible_in_row(const Frame& frame, int y)
{
    int last = 0;
    for (int x = 1; x <= screen_columns; ++x)
        if (visible(frame.cells[(y - 1) * screen_columns + x - 1])) last = x;
    return last;
}

// Rows first..last as lines of text from wherever the terminal's cursor
// stands, each up to its last visible cell; returns the column after the
// last row's text.
int append_rows(const Frame& frame, int first, int last_row, TerminalView& view, OutputBuffer& out)
{
    int end_x = 1;
    for (int y = first; y <= last_row; ++y) {
        const int last = last_visible_in_row(frame, y);
        for (int x = 1; x <= last; ++x) {
            const Cell c = frame.cells[(y - 1) * screen_columns + x - 1];
            set_attribute(view, c, out);
            append_glyph(out, c.ch);
        }
        end_x = last + 1;
        if (y < last_row) {
            // A coloured background would otherwise run into the next row when it scrolls in.
            if (view.attr >= 0 && background(view.attr) != 0) {
                append(out, "\x1b[0m");
                view.attr = -1;
            }
            append(out, "\r\n");
        }
    }
    return end_x;
}

}  // namespace

void encode_picture(const Frame& frame, ColourMode colours, OutputBuffer& out)
{
    TerminalView view;
    view.colours = colours;
    append(out, clear_sequence);
    int last_row = 0;
    for (int y = 1; y <= screen_rows; ++y)
        if (last_visible_in_row(frame, y) > 0) last_row = y;
    const int end_x = append_rows(frame, 1, last_row, view, out);
    const int end_y = last_row > 0 ? last_row : 1;
    if (frame.cursor_x != end_x || frame.cursor_y != end_y) {
        view.cursor_x = 0;
        view.cursor_y = 0;
        move_cursor(view, frame.cursor_x, frame.cursor_y, out);
    }
    append(out, "\x1b[0m");
}

void encode_lines(const Frame& frame, ColourMode colours, OutputBuffer& out)
{
    TerminalView view;
    view.colours = colours;
    int first_row = 0;
    int last_row = 0;
    for (int y = 1; y <= screen_rows; ++y) {
        if (last_visible_in_row(frame, y) == 0) continue;
        if (first_row == 0) first_row = y;
        last_row = y;
    }
    if (last_row == 0) return;
    append_rows(frame, first_row, last_row, view, out);
    append(out, "\x1b[0m\r\n");
}

}  // namespace platform::output
