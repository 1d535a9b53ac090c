/*
 * Forwards the console's calls to the terminal or the scripted backend, whichever select_backend
 * chose last. The choice is one variable read anew at every call, so a switch takes effect with
 * the next call and carries no state across. Presenting, waiting for a key and delaying also
 * advance waits_begun before they are forwarded.
 */
#include "platform/backend.h"

#include "platform/scripted_backend.h"
#include "platform/terminal_backend.h"

namespace platform {
namespace {
BackendKind backend = BackendKind::scripted;
}

std::atomic<unsigned> breaks_raised{0};
unsigned waits_begun = 0;

void select_backend(BackendKind kind) { backend = kind; }
BackendKind current_backend() { return backend; }

// Both branches are compiled, so both namespaces must declare the function, with results that
// convert to one type.
#define KOVA_DISPATCH(call) (backend == BackendKind::terminal ? terminal::call : scripted::call)

Frame initial_frame() { return KOVA_DISPATCH(initial_frame()); }
void present(const Frame& frame)
{
    ++waits_begun;
    KOVA_DISPATCH(present(frame));
}
void present_ending(const Frame& frame)
{
    ++waits_begun;
    if (backend == BackendKind::terminal) {
        terminal::present_ending(frame);
    } else {
        scripted::present(frame);
    }
}
bool keystroke_waiting() { return KOVA_DISPATCH(keystroke_waiting()); }
bool frame_overdue() { return KOVA_DISPATCH(frame_overdue()); }

void present_before_key(const Frame& frame)
{
    // A skipped frame leaves waits_begun alone; a shown one is counted once, inside present().
    if (keystroke_waiting() && !frame_overdue()) return;
    present(frame);
}
bool wait_keystroke(Keystroke& out)
{
    ++waits_begun;
    return KOVA_DISPATCH(wait_keystroke(out));
}
StopReason stop_reason() { return KOVA_DISPATCH(stop_reason()); }
int stop_exit_code()
{
    // A script has only a reason, so the one-argument overload maps it: terminate gives 143,
    // anything else 129, none included.
    return backend == BackendKind::terminal ? terminal::stop_exit_code()
                                            : stop_exit_code(scripted::stop_reason());
}
bool take_break() { return KOVA_DISPATCH(take_break()); }
void discard_keystrokes() { KOVA_DISPATCH(discard_keystrokes()); }
bool take_paste(PastedText& out) { return KOVA_DISPATCH(take_paste(out)); }
void delay_ms(unsigned ms)
{
    ++waits_begun;
    KOVA_DISPATCH(delay_ms(ms));
}
std::int64_t clock_ms()
{
    return backend == BackendKind::terminal ? terminal::clock_ms()
                                            : static_cast<std::int64_t>(scripted::clock_ms());
}
int local_minutes() { return KOVA_DISPATCH(local_minutes()); }
void beep() { KOVA_DISPATCH(beep()); }
void set_title(std::string_view utf8) { KOVA_DISPATCH(set_title(utf8)); }

void restore_terminal(CursorEnd end)
{
    // Under the scripted backend this does nothing.
    if (backend == BackendKind::terminal) terminal::restore_terminal(end);
}

}  // namespace platform
