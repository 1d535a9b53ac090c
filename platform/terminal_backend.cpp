// The half of the terminal backend that is the same on every system, over
// the calls of terminal_system.h.
#include "platform/terminal_backend.h"

#include <cstdlib>
#include <exception>

#include "platform/start_up_layout.h"
#include "platform/terminal_session.h"
#include "platform/terminal_system.h"

namespace platform::terminal {

// State of the current run, replaced whole by begin_session. Its mode gates the calls below: while
// it is off, present, delay_ms and restore_terminal return at once.
Session session;
// Start-up layout: on its own page (the first frame's bytes, about 5.7 KB,
// take two fresh pages, not three).
KOVA_ON_ITS_OWN_PAGE output::OutputBuffer out_buffer;
// Kept outside the session, so a depth chosen before the start outlives begin_session.
std::optional<output::ColourMode> colours_by_hand;
bool output_failed = false;
bool clock_by_hand = false;
std::int64_t hand_clock_us = 0;

// A poll (0) or a wait without limit (negative) adds nothing; a timeout of 25 moves the hand clock
// by 25000.
void waited_out(int timeout_ms)
{
    if (clock_by_hand && timeout_ms > 0) hand_clock_us += static_cast<std::int64_t>(timeout_ms) * 1000;
}

void run_clock_by_hand(bool on)
{
    clock_by_hand = on;
    hand_clock_us = 0;
}

void advance_clock_us(std::int64_t us) { hand_clock_us += us; }

std::int64_t clock_us() { return now_us(); }

void begin_session(bool read_keys)
{
    // Both break counts start at the number already seen, so a break from before this session is
    // neither queued nor taken.
    session = Session{};
    session.read_keys = read_keys;
    session.breaks_taken = session.breaks_queued = system::breaks_seen();
    out_buffer.length = 0;
}

// Pushes one {0, 0} key for each break not yet queued: with 3 seen and 1 queued, two go in.
void queue_breaks()
{
    while (session.breaks_queued != system::breaks_seen()) {
        keys::push_key(session.queue, {0, 0});
        ++session.breaks_queued;
    }
}

// Negative means no limit: -1 and 20 give 20, and two negatives stay negative.
int shorter_wait(int a, int b)
{
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

namespace {

void restore_at_exit() { restore_terminal(); }

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void terminate_with_terminal_back()
{
    // Comes first because the previous handler normally does not return.
    restore_terminal();
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

}  // namespace

void register_last_resorts()
{
    // A second registration would store our own handler as previous_terminate, which would then
    // call itself without end.
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit(restore_at_exit);
    previous_terminate = std::set_terminate(terminate_with_terminal_back);
    system::register_crash_handler();
}

void set_colour_mode(std::optional<output::ColourMode> by_hand) { colours_by_hand = by_hand; }

Frame initial_frame() { return Frame{}; }

// Takes one break a call. Taking and queueing are counted apart, so the break's key stays in the
// queue.
bool take_break()
{
    queue_breaks();
    if (session.breaks_taken == system::breaks_seen()) return false;
    ++session.breaks_taken;
    return true;
}

bool take_paste(PastedText& out) { return keys::pop_paste(session.queue, out); }

bool output_lost() { return output_failed; }

void present(const Frame& frame)
{
    if (session.mode == Mode::off) return;
    // Stored before the picture check: in that mode nothing is shown until restore_terminal
    // encodes this frame.
    session.last_frame = frame;
    if (session.mode == Mode::picture) return;
    system::take_flagged_events();
    system::show_frame(frame);
    session.shown_at_us = now_us();
}

bool keystroke_waiting()
{
    if (!keyboard()) return false;
    system::take_flagged_events();
    if (session.queue.count == 0) system::gather_input(0);
    return session.queue.count > 0;
}

bool frame_overdue() { return now_us() - session.shown_at_us >= frame_interval_us; }

bool wait_keystroke(Keystroke& out)
{
    if (!keyboard()) {
        // Without a keyboard no key can ever come, so the wait ends as a hang-up unless a stop
        // reason already stands.
        if (session.stop == StopReason::none) session.stop = StopReason::hang_up;
        return false;
    }
    session.waited = true;
    system::prepare_waits();
    bool waited = false;
    for (;;) {
        system::take_flagged_events();
        // Checked before the queue, so a stop wins over keys still waiting.
        if (session.stop != StopReason::none) return false;
        if (keys::pop_key(session.queue, out)) {
            // After a real wait the frame interval counts from the key; otherwise a long idle time
            // would make the next frame overdue at once.
            if (waited) session.shown_at_us = now_us();
            return true;
        }
        // What came meanwhile first: a repaint since the wait began may
        // have waited on the terminal for longer than the escape wait.
        const int unfinished = system::take_input_waiting();
        if (session.queue.count == 0) {
            system::gather_input(unfinished);
            waited = true;
        }
    }
}

StopReason stop_reason()
{
    system::take_flagged_events();
    return session.stop;
}

int stop_exit_code()
{
    // stop_reason() runs first and brings session.stop up to date for both returns. Signal 15
    // gives 143.
    if (stop_reason() == StopReason::terminate && session.stop_signal != 0) return 128 + session.stop_signal;
    return platform::stop_exit_code(session.stop);
}

void discard_keystrokes()
{
    if (keyboard()) {
        // Input that has already arrived is read in first, so that the clearing below covers it
        // too.
        system::gather_input(0);
        system::drop_typed_input();
    }
    keys::clear_keys(session.queue);
    keys::clear_pending(session.pending);
}

// Returns early when a stop reason appears, and takes flagged events at least once even for 0 ms.
void delay_ms(unsigned ms)
{
    if (session.mode == Mode::off) return;
    session.waited = true;
    system::prepare_waits();
    // Counted in microseconds, so that the delay is never a fraction short.
    const std::int64_t deadline = now_us() + static_cast<std::int64_t>(ms) * 1000;
    int unfinished = -1;
    for (;;) {
        system::take_flagged_events();
        if (session.stop != StopReason::none) return;
        const std::int64_t remaining = deadline - now_us();
        if (remaining <= 0) return;
        // Rounded up to whole milliseconds: 1 microsecond left waits 1 ms, where rounding down
        // would give 0 and spin until the deadline.
        const int wait = shorter_wait(static_cast<int>((remaining + 999) / 1000), unfinished);
        if (keyboard()) {
            // Keys typed meanwhile are read and stay queued, as type-ahead.
            unfinished = system::gather_input(wait);
        } else {
            system::wait_for_wake(wait);
        }
    }
}

std::int64_t clock_ms() { return now_ms(); }

void beep()
{
    if (session.mode != Mode::terminal) return;
    system::ring_bell();
}

void restore_terminal(CursorEnd end)
{
    // Makes a repeated call harmless, such as the one at exit after a normal ending.
    if (session.mode == Mode::off) return;
    if (session.mode == Mode::picture) {
        output::encode_picture(session.last_frame, colours_by_hand.value_or(output::ColourMode::indexed),
                               out_buffer);
        system::write_output();
    } else {
        system::give_terminal_back(end);
    }
    system::finish_output();
    session.mode = Mode::off;
    system::release();
}

}  // namespace platform::terminal
