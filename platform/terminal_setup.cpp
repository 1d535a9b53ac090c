#include <cstring>

#include "platform/terminal_encoding.h"
#include "platform/terminal_output.h"

namespace platform::output {
namespace {

// Asked with the first frame of a program that reads keys; the answers come
// while it runs, and the attributes answer comes last.
constexpr const char keyboard_queries[] =
    "\x1b[?u"          // the keyboard protocol's flags
    "\x1bP$q q\x1b\\"  // the cursor's style (DECRQSS)
    "\x1b[?12$p"       // its blink mode (DECRQM)
    "\x1b[?1036$p"     // meta sends escape (DECRQM)
    "\x1b[c";          // the primary device attributes, which every terminal answers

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

}  // namespace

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

}  // namespace platform::output
