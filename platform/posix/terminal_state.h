// The POSIX terminal backend's own state and the calls its three parts
// make of each other: the start and the giving back (terminal_start.cpp),
// the signals (terminal_signals.cpp) and the wait for keys (key_wait.cpp).
#pragma once

#include <poll.h>
#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "platform/backend.h"
#include "platform/terminal_output.h"

namespace platform::terminal {

// What the POSIX backend keeps of a run besides the session.
struct Backend {
    int input_fd = -1;
    int output_fd = -1;
    termios saved{};
    bool termios_taken = false;
    output::TerminalView view;
    // The keyboard queries went out with the first frame, at that time.
    bool queries_sent = false;
    std::int64_t queries_sent_ms = 0;
    // A run that ends before it first waited (for a key or a delay) and
    // before anything went out, as a fatal error in the start-up does, has
    // its last frame held back: what it wrote goes out at the end where the
    // shell's cursor stands, and nothing is cleared, as a console at start
    // leaves the screen as it was.
    bool frame_held = false;
    // The window's title, title_text: the terminal shows it as it stands
    // while title_current.
    int title_length = 0;
    bool title_current = false;
};

extern Backend state;

// Written only by the signal handlers (and cleared by the main line).
extern volatile sig_atomic_t breaks_seen;
extern volatile sig_atomic_t resized;
extern volatile sig_atomic_t continued;
extern volatile sig_atomic_t stop_asked;
extern volatile sig_atomic_t hang_up_seen;
// The number of the first signal that asked the program to end; 0: none.
extern volatile sig_atomic_t ending_signal;
// Wakes a poll when a signal came; handlers write one byte.
extern int wake_pipe[2];

// What a crash handler sends and sets; kept up to date with each frame, in
// two slots, so that a handler never reads one half written.
extern volatile sig_atomic_t crash_restore_armed;
extern output::OutputBuffer crash_slots[2];
extern volatile sig_atomic_t crash_slot;
// 1 from a start until its set-up goes out (with the first frame, or
// whatever is sent first): a crash meanwhile has nothing to undo on the
// terminal, only its modes to give back.
extern volatile sig_atomic_t setup_unsent;

// --- Start and restore (terminal_start.cpp) --------------------------------------

// Writes out what waits in out_buffer.
void flush();
void query_size();
// Brings the terminal up to the frame, the keyboard queries with the first.
void send_frame(const Frame& frame);
// Raw mode and the set-up again, and the frame painted whole.
void take_terminal();
void take_answers();
// An outside SIGTSTP: the terminal back, a stop, the terminal taken again.
void suspend();
void repaint();
void write_to_standard_output(const char* bytes, std::size_t length);

// --- Signals (terminal_signals.cpp) ----------------------------------------------

void install_handlers();
void remove_handlers();
// What only a wait needs, made ready after the first frame (or at a wait before any).
void ready_for_waits();
// Reads the wake pipe empty when a handler wrote to it since it was last read.
void drain_wake_pipe();
// A poll that found the wake pipe readable reads it empty.
void take_wake(const pollfd& wake);
void handle_signals();

// --- The key wait (key_wait.cpp) -------------------------------------------------

bool read_input(int timeout_ms);

}  // namespace platform::terminal
