// The half of the terminal backend that is the same on every system, over
// the calls of terminal_system.h.
#include "platform/terminal_session.h"

#include <cstdlib>
#include <exception>

#include "platform/terminal_backend.h"
#include "platform/terminal_system.h"

namespace platform::terminal {

Session session;
// From the start of a page: the first frame's bytes (about 5.7 KB) then
// take two fresh pages, not three.
alignas(4096) output::OutputBuffer out_buffer;
std::optional<output::ColourMode> colours_by_hand;
bool output_failed = false;

void begin_session(bool read_keys)
{
    session = Session{};
    session.read_keys = read_keys;
    session.breaks_taken = session.breaks_queued = system::breaks_seen();
    out_buffer.length = 0;
}

void queue_breaks()
{
    while (session.breaks_queued != system::breaks_seen()) {
        keys::push_key(session.queue, {0, 0});
        ++session.breaks_queued;
    }
}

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
    restore_terminal();
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

}  // namespace

void register_last_resorts()
{
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit(restore_at_exit);
    previous_terminate = std::set_terminate(terminate_with_terminal_back);
    system::register_crash_handler();
}

void set_colour_mode(std::optional<output::ColourMode> by_hand) { colours_by_hand = by_hand; }

Frame initial_frame() { return Frame{}; }

bool take_break()
{
    queue_breaks();
    if (session.breaks_taken == system::breaks_seen()) return false;
    ++session.breaks_taken;
    return true;
}

bool take_paste(PastedText& out) { return keys::pop_paste(session.queue, out); }

bool output_lost() { return output_failed; }

}  // namespace platform::terminal
