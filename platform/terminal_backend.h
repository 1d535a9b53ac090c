// The backend of the programs: the user's terminal, xterm-compatible.
// Only this part of the program knows there is a tty.
#pragma once

#include <optional>

#include "platform/backend.h"
#include "platform/terminal_output.h"

namespace platform::terminal {

// Takes the terminal: raw mode, signal handlers, clears it. False, with
// nothing changed, when standard input or output is not a terminal.
// Input: when read_keys is false (advert) the keyboard is left alone and
// only the output side is set up, whatever standard output is.
bool start(bool read_keys);
// The same on other descriptors (a pseudo-terminal in a test). With
// read_keys false, input_fd is not used. When output_fd is no terminal the
// last frame goes out once, as a small ANSI picture, when the run ends.
bool start_on(int input_fd, int output_fd, bool read_keys);

// The colour depth set by hand (--colors, KOVA_COLORS), before start: the
// terminal gets it instead of the depth that TERM and COLORTERM say, and a
// file or a pipe gets its picture in it instead of the sixteen colours.
// Nothing (the default) leaves the depth to them again.
void set_colour_mode(std::optional<output::ColourMode> by_hand);

Frame initial_frame();
void present(const Frame& frame);
void present_ending(const Frame& frame);
bool keystroke_waiting();
bool frame_overdue();
bool wait_keystroke(Keystroke& out);
StopReason stop_reason();
int stop_exit_code();
bool take_break();
void discard_keystrokes();
bool take_paste(PastedText& out);
void delay_ms(unsigned ms);
std::int64_t clock_ms();
void beep();
void set_title(std::string_view utf8);
int local_minutes();
void restore_terminal(CursorEnd end = CursorEnd::below_picture);
// True when some output since start could not be written (after
// restore_terminal this covers the last picture too).
bool output_lost();

// For tests: the backend's clock runs by hand from 0. It moves only by
// advance_clock_us and by each wait of the system that ran out (by its whole
// timeout), never by the time that really passed, so that a loaded machine
// can neither cut a wait short nor make one late. The waits still take
// their time.
void run_clock_by_hand(bool on);
void advance_clock_us(std::int64_t us);
std::int64_t clock_us();

// Writes bytes to standard output as they are, after the terminal is given
// back (the runtime-error line at the end of a run).
void write_standard_output(const char* bytes, int length);

}  // namespace platform::terminal
