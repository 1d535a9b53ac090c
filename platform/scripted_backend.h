// The backend for tests: keystrokes come from a script, delays advance a
// virtual clock, and every frame that would be shown is kept for reading.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/backend.h"

namespace platform::scripted {

// Empties the script, sets the clock to 0, the counters to 0 and the
// initial frame to blanks in 07h with the cursor at 1,1.
void reset();
void set_initial_frame(const Frame& frame);

void push_key(Keystroke key);
// Each byte as an ordinary key (character code, scan 0).
void push_text(std::string_view text);
// A paste of these code page 437 codes (as the decoder leaves them: no line
// breaks, no control codes), at this point among the keys.
void push_paste(std::string_view cp437_text);
// Time passing before the next key pushed: the clock moves on by ms when
// the program takes that key.
void push_pause(unsigned ms);
// A Ctrl-Break press happening now, as SIGINT brings it.
void push_break();
// What ends the run once the script is used up (hang-up unless told).
void set_end_reason(StopReason reason);
// How the keys of the script arrive: all queued at once, as a paste or a
// flood (the default, and what reset() sets), or one at a time, each only
// once the program waits for it, as a person types: nothing is waiting
// then while the program works.
void set_keys_one_at_a_time(bool on);

std::uint64_t clock_ms();
int bell_count();
int present_count();
std::size_t keys_left();
const Frame& last_presented();
// The title the program set last ("" when none), and the one that went out
// with the last frame presented.
std::string_view title_set();
std::string_view title_presented();
// What was shown when the last delay began: a message that stays on the
// screen only for the length of a delay is read back here.
const Frame& frame_at_last_delay();
// For measuring what a run shows: from now on every presented frame is also
// copied into log[0..capacity), in order; recorded_frames() counts the
// presents since, kept or not. A null log stops it; reset() stops it too.
void record_frames(Frame* log, std::size_t capacity);
std::size_t recorded_frames();

// The backend calls behind platform/backend.h.
Frame initial_frame();
void present(const Frame& frame);
bool keystroke_waiting();
bool frame_overdue();
bool wait_keystroke(Keystroke& out);
StopReason stop_reason();
bool take_break();
void discard_keystrokes();
bool take_paste(PastedText& out);
void delay_ms(unsigned ms);
void beep();
void set_title(std::string_view utf8);
int local_minutes();

}  // namespace platform::scripted
