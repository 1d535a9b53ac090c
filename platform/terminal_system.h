// The calls each system makes for the terminal backend: platform/posix/ and
// platform/windows/ each define all of these. The shared half
// (terminal_session.h) calls them in the same order on both.
#pragma once

#include <cstdint>

#include "platform/backend.h"

namespace platform::terminal::system {

// The system's monotonic clock, in microseconds.
std::int64_t clock_us();
// The number of Ctrl-Breaks the system's handler has counted since the process began.
int breaks_seen();
// The work that the system's handlers only flagged: breaks queued, a stop,
// a resize, a suspend or a continue.
void take_flagged_events();
// What only a wait for keys or a delay needs, made ready before the first one.
void prepare_waits();
// Reads and decodes what the terminal has sent, waiting at most timeout_ms
// (-1: until something happens) when nothing is there. Returns the
// milliseconds that an unfinished sequence still waits for its rest, or -1.
int gather_input(int timeout_ms);
// Takes and decodes what has come already, without waiting; returns as gather_input.
int take_input_waiting();
// Drops what the terminal has sent and the program has not read.
void drop_typed_input();
// Without the keyboard: sleeps at most timeout_ms, or until a signal or an event comes.
void wait_for_wake(int timeout_ms);
// Brings the terminal up to the frame.
void show_frame(const Frame& frame);
void ring_bell();
// Writes out what waits in out_buffer.
void write_output();
// The terminal as it was before the start, the cursor placed as `end` says.
void give_terminal_back(CursorEnd end);
// The output's own settings back, once the last byte is written.
void finish_output();
// The handlers step aside at the end of a run.
void release();
// Puts in place what catches a crash besides the signal handlers, if anything.
void register_crash_handler();

}  // namespace platform::terminal::system
