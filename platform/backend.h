// What the console model needs from the machine: a place to show its cells,
// a queue of PC keystrokes, a delay, the bell and the stop signals. Two
// backends stand behind these calls: the real terminal and a script for tests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace platform {

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;
constexpr int screen_cells = screen_columns * screen_rows;

struct Cell {
    std::uint8_t ch = 32;      // code page 437
    std::uint8_t attr = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
    bool operator==(const Cell&) const = default;
};

// The whole picture that a backend shows: the cells, where the write cursor
// stands (1-based) and the cursor shape as scan lines; (0, 0) is hidden.
struct Frame {
    std::array<Cell, screen_cells> cells{};
    std::uint8_t cursor_x = 1;
    std::uint8_t cursor_y = 1;
    std::uint8_t shape_start = 13;
    std::uint8_t shape_end = 14;
    bool operator==(const Frame&) const = default;
};

constexpr bool cursor_hidden(const Frame& f) { return f.shape_start == 0 && f.shape_end == 0; }
// Shapes that start in the upper half of the cell read as a block, the rest
// as an underline: (0, 14) is the block, (13, 14) the underline.
constexpr bool cursor_block(const Frame& f) { return f.shape_start < 7; }

// A PC keystroke: the character code and the scan code. An extended key has
// character 0; Ctrl-Break leaves (0, 0).
struct Keystroke {
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    bool operator==(const Keystroke&) const = default;
};

// A paste stands among the keystrokes as this one, which no key gives; its
// text is taken with take_paste once the keystroke has been read.
constexpr Keystroke paste_keystroke{0, 0xFF};

// What one paste typed: code page 437 codes as typing gives them, with line
// breaks and control characters left out. No field holds more than 255, so
// the rest of a longer paste is not kept.
struct PastedText {
    std::array<std::uint8_t, 255> chars{};
    std::uint8_t length = 0;
};

// Why the run has to end from outside: the terminal went away or the
// program was told to stop. The exit code follows the shell's convention,
// 128 plus the number of the signal: 129 for a hang-up, 143 for SIGTERM.
enum class StopReason : std::uint8_t { none, hang_up, terminate };
constexpr int stop_exit_code(StopReason r) { return r == StopReason::terminate ? 143 : 129; }

enum class BackendKind : std::uint8_t { scripted, terminal };
void select_backend(BackendKind kind);
BackendKind current_backend();

// The picture that the console model starts from: blanks in 07h with the
// cursor at 1,1 on the terminal; whatever a test set on the scripted backend.
Frame initial_frame();

// Bring what the user sees up to date with the frame; before every wait,
// every delay and at the end of the run.
void present(const Frame& frame);

// The last frame of a run, at its end. On the terminal, a run that ends
// before it waited for anything and before anything went out (a fatal error
// in the start-up) writes what it wrote where the shell's cursor stands at
// the terminal's restore, and clears nothing.
void present_ending(const Frame& frame);

// Before a wait for a key: presents the frame, unless keys are waiting
// already and less than frame_interval_us of work has passed since the
// screen was last up to date. A flood of keys is worked through and shown
// when it is used up, and a terminal that never stops sending still sees
// the screen move.
void present_before_key(const Frame& frame);
constexpr int frame_interval_us = 16000;

// True when a keystroke waits; never blocks.
bool keystroke_waiting();
// True when keys have kept the screen from being shown for
// frame_interval_us or more.
bool frame_overdue();

// Waits for the next keystroke. False when the run has to end instead
// (hang-up, stop signal, end of the script); stop_reason() then says why.
bool wait_keystroke(Keystroke& out);
StopReason stop_reason();
// The exit code for the stop that stop_reason() names: on the terminal 128
// plus the number of the signal that asked for it (SIGTERM 143, SIGUSR1 138).
int stop_exit_code();

// True once for every Ctrl-Break (SIGINT) that came since the last call.
// The backend also queues the (0, 0) keystroke that Ctrl-Break leaves.
bool take_break();
// Every Ctrl-Break adds one as it comes (from the signal handler, or the
// console's control thread), after the backend has counted it for
// take_break(): while it stands where it stood when take_break() last said
// false, there is no break to take, and the console, which asks after every
// character it writes, need not call.
extern std::atomic<unsigned> breaks_raised;
static_assert(std::atomic<unsigned>::is_always_lock_free, "raised from a signal handler");
// Counts the waits begun: for a keystroke, a delay, or the terminal taking
// a frame (a terminal may hold its output for minutes). Whatever was learnt
// of the file system before one may be out of date after it.
extern unsigned waits_begun;
// Drops every waiting keystroke.
void discard_keystrokes();
// The text of the paste whose paste_keystroke was read last; false when
// there is none.
bool take_paste(PastedText& out);

void delay_ms(unsigned ms);
// Milliseconds on a clock that only goes forward, from any start: the
// machine's monotonic clock, or the script's virtual one.
std::int64_t clock_ms();
// The local time of day, in minutes after midnight (0..1439); the script's
// clock counts from midnight.
int local_minutes();
void beep();

// The title of the terminal's window while the program has the terminal:
// UTF-8 that is sent as it stands, so every control byte in it must have
// been turned into its glyph already. It goes out with the next frame. The
// title the user had is kept from the first one on and comes back at every
// ending and across a stop; a program that never sets one leaves it alone.
// Longer texts are cut at title_capacity bytes.
constexpr int title_capacity = 1024;
void set_title(std::string_view utf8);

// Where the terminal's cursor is left when the program gives it back, so
// that the shell's next output lands in the right place.
enum class CursorEnd : std::uint8_t {
    at_cursor,      // where the frame's cursor stands: the exit screen, advert's line
    below_picture,  // column 1 of a fresh line under all that the program left
};

// Gives the user's terminal back as it was (modes, visible default cursor),
// with the cursor placed as `end` says. Safe to call twice.
void restore_terminal(CursorEnd end = CursorEnd::below_picture);

}  // namespace platform
