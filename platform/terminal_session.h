// What the terminal backends of both systems keep of a run, and the parts
// of the backend that are the same on both: each system's folder holds its
// own calls (terminal_system.h), this layer holds what is done with them.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/backend.h"
#include "platform/key_queue.h"
#include "platform/pending_input.h"
#include "platform/terminal_output.h"
#include "platform/terminal_system.h"

namespace platform::terminal {

enum class Mode : std::uint8_t {
    off,
    terminal,  // a tty or a console: raw input when keys are read, updates as the frames come
    picture,   // a file or a pipe: the last frame once, at the end
};

// A run, from its start to restore_terminal; every start writes it whole.
struct Session {
    Mode mode = Mode::off;
    bool read_keys = false;
    // A key or a delay has been waited for since the start.
    bool waited = false;
    Frame last_frame;
    keys::PendingInput pending;
    keys::KeyQueue queue;
    StopReason stop = StopReason::none;
    int stop_signal = 0;  // the signal behind StopReason::terminate (none on Windows)
    int breaks_taken = 0;
    int breaks_queued = 0;
    // When the screen was last up to date: the last present, or the end of
    // the last wait that found no key waiting. Work on waiting keys counts
    // from here.
    std::int64_t shown_at_us = 0;
};

extern Session session;
// The bytes on their way to the terminal, or the picture for a file or a pipe.
extern output::OutputBuffer out_buffer;
// The colour depth set by hand, if any; it outlasts a run.
extern std::optional<output::ColourMode> colours_by_hand;
// Some output could not be written (a full disk, a closed descriptor, a lost terminal).
extern bool output_failed;

inline bool keyboard() { return session.mode == Mode::terminal && session.read_keys; }

// The backend's clock: the system's, or for tests one run by hand.
extern bool clock_by_hand;
extern std::int64_t hand_clock_us;
inline std::int64_t now_us() { return clock_by_hand ? hand_clock_us : system::clock_us(); }
inline std::int64_t now_ms() { return now_us() / 1000; }
// A system wait of timeout_ms ran out: a clock run by hand moves by all of it.
void waited_out(int timeout_ms);

// A start's first step: the session anew, reading keys or not, the breaks
// seen so far counted as taken, nothing waiting to go out.
void begin_session(bool read_keys);
// Ctrl-Break leaves the keystroke (0, 0): one for each break the handler counted.
void queue_breaks();
// The shorter of two waits in milliseconds, where -1 waits without end.
int shorter_wait(int a, int b);
// Once a process: the terminal is given back at exit and when the runtime
// terminates, and the system's crash handler is in place where it has one.
void register_last_resorts();

}  // namespace platform::terminal
