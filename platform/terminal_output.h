// The bytes that bring an xterm-compatible terminal from what it shows to a
// new frame: only the cells that look different, the shortest cursor moves,
// attributes only where they change. Everything lands in one buffer, which
// the backend sends with one write.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/backend.h"

namespace platform::output {

// Enough for a whole repaint in the longest colour form, with room to spare.
constexpr int output_capacity = 160 * 1024;

struct OutputBuffer {
    // Start-up layout: small data together (a short output and its length share a page).
    int length = 0;
    std::array<char, output_capacity> bytes{};
};

void append(OutputBuffer& out, const char* bytes, int count);
void append(OutputBuffer& out, const char* text);

// The colour depth of the output. The sixteen colours are the terminal's own,
// which its theme may make anything; the other two give the VGA's colours
// whatever the theme.
enum class ColourMode : std::uint8_t {
    indexed,      // the sixteen ANSI colours, SGR 30..37, 90..97, 40..47
    palette_256,  // the 256-colour palette's nearest to the VGA's, SGR 38;5 and 48;5
    truecolor,    // the exact VGA palette through SGR 38;2 and 48;2
};

// The depth a terminal says it shows, as terminals are meant to be asked:
// COLORTERM=truecolor or 24bit, or a TERM of a direct-colour entry
// (xterm-direct), the exact palette; a TERM that names 256 colours
// (xterm-256color, screen-256color, ...) the 256-colour palette; anything
// else, no TERM too, the sixteen colours.
ColourMode colour_mode_from(const char* term, const char* colorterm);
// The depth a user names by hand: "16", "256" or "24bit". False for any other name.
bool colour_mode_named(std::string_view name, ColourMode& mode);

// The smallest terminal that shows the picture: row 25 is only ever blank
// or holds the cursor at the end, so 24 rows do.
constexpr int smallest_columns = screen_columns;
constexpr int smallest_rows = screen_rows - 1;

enum class CursorLook : std::uint8_t { unknown, hidden, visible };
enum class CursorShape : std::uint8_t { unknown, underline, block };

// The terminal's modes beyond its picture: which ones the program sets, which
// are in force now, and what the terminal told of its own, so that giving it
// back puts each as it was.
struct TerminalModes {
    // The program reads keys: bracketed paste, and the cursor keys and the
    // keypad in application mode.
    bool keyboard = false;
    // The program sets the cursor's shape. One that cannot ask the terminal
    // for its own (it reads no answers) leaves the shape alone, as it could
    // not give it back.
    bool cursor_shape = true;
    // Wanted once the terminal's answers say so: the keyboard protocol's
    // "disambiguate" flag, and "meta sends escape" where it is off.
    bool protocol_flags_wanted = false;
    bool meta_escape_wanted = false;
    // In force now.
    bool keyboard_set = false;
    bool flags_pushed = false;
    bool meta_sends_escape = false;
    // The cursor as the terminal told it, -1 where it did not: its style as
    // DECSCUSR numbers it, and whether it blinks (1) or not (0) by its blink
    // mode.
    int cursor_style = -1;
    int cursor_blinks = -1;
    // A program that sets the window's title keeps the user's on the
    // terminal's title stack from its first title on, and pops it at the end.
    bool title_wanted = false;
    bool title_pushed = false;
};

// What the terminal shows now, as far as our own output made it so.
struct TerminalView {
    Frame shown;
    bool cells_known = false;   // false: every cell is sent on the next update
    bool needs_clear = true;    // erase the whole terminal before painting
    bool notice_shown = false;  // the terminal is too small and shows the notice
    int columns = smallest_columns;
    int rows = smallest_rows;
    int cursor_x = 0;  // the terminal's cursor, 1-based; 0: not known
    int cursor_y = 0;
    int attr = -1;  // the attribute in force; -1: the terminal's default (after SGR 0)
    CursorLook look = CursorLook::unknown;
    CursorShape shape = CursorShape::unknown;
    ColourMode colours = ColourMode::indexed;
    TerminalModes modes;
    // A program that ends at once (advert) cannot wait for a larger window:
    // a small terminal then shows the part of the picture that fits.
    bool clip_when_small = false;
};

// The terminal holds the picture when it is at least this large.
bool terminal_fits(int columns, int rows);

// What a terminal with `rows` rows shows of the frame: the frame itself,
// or on a terminal one row short, while row 25 shows anything (the search
// line and its messages stand there), the frame with row 25 in place of
// row 24, which holds only the lower edge of the bottom panel. A copy is
// good until the next call.
const Frame& frame_for_rows(const Frame& frame, int rows);

// Appends the bytes that make the terminal show `next`, and records it as shown.
void encode_update(TerminalView& view, const Frame& next, OutputBuffer& out);
// Forgets what the terminal shows, so the next update clears it and paints
// every cell: after start, a resize or a continue after a stop.
void forget_shown(TerminalView& view);

// Taking the terminal over and giving it back: the sequences in one place
// each. The set-up clears the screen and sets every mode the view's modes
// call for; after a stop it is sent again, as whoever had the terminal
// meanwhile may have changed them.
void encode_setup(TerminalView& view, OutputBuffer& out);
// The modes that the terminal's answers called for since, and not yet in force.
void encode_answered_modes(TerminalView& view, OutputBuffer& out);
// The window's title (OSC 2): UTF-8 whose control bytes are glyphs already.
// The user's title is pushed first when it is not yet; a terminal without
// titles ignores both.
void encode_title(TerminalView& view, std::string_view utf8, OutputBuffer& out);
// Places the cursor as `end` says, then gives the terminal its own modes
// back, those of the keyboard too. A terminal too small for the picture shows the final picture as far
// as it fits instead of the notice.
void encode_restore(TerminalView& view, const Frame& last, OutputBuffer& out,
                    CursorEnd end = CursorEnd::at_cursor);
// The row under all that the frame shows on the terminal of the view: one
// past its last row that holds a visible cell. It may lie past the
// terminal's last row.
int row_below_picture(const TerminalView& view, const Frame& last);
// What a crash handler sends: the terminal's modes back and the cursor on a
// fresh line below the picture, in bytes that do not depend on where the
// terminal's cursor stands (a crash may come in the middle of a frame). A
// terminal too small for the picture gets what fits of it in place of the
// notice, as at every other ending.
void encode_crash_restore(const TerminalView& view, const Frame& last, OutputBuffer& out);

// Asks for the keyboard protocol's flags, the cursor's style and blink mode
// and the state of "meta sends escape", then for the primary device
// attributes, which every terminal answers, and answers in order: the
// attributes answer is the last one due. A flags answer that comes before it
// says that the terminal speaks the protocol. A terminal that knows none of
// the others may read one as another sequence (some take CSI u for "restore
// the cursor") or print part of it, so the cursor counts as unknown
// afterwards and the next move is absolute.
void encode_keyboard_queries(TerminalView& view, OutputBuffer& out);

// The frame as a small ANSI picture for a file or a pipe: clear screen, the
// rows up to the last one with anything on it, each up to its last cell that
// is not a blank on black, and the cursor where the frame has it.
void encode_picture(const Frame& frame, ColourMode colours, OutputBuffer& out);
// What a program wrote before it took the screen over: the rows from the
// first to the last one with anything on it, each up to its last cell that
// is not a blank on black, as lines from wherever the terminal's cursor
// stands, then the attributes reset and a line break. Nothing clears or
// moves the cursor; a frame with nothing on it sends nothing.
void encode_lines(const Frame& frame, ColourMode colours, OutputBuffer& out);

// The line shown while the terminal is too small.
constexpr const char* small_terminal_notice = "Please make this window at least 80 x 24 to see the program.";

}  // namespace platform::output
