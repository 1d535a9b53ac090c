// The Windows terminal backend's console events: Ctrl-Break from outside,
// a closing console, a logoff or a shutdown, and the console given back in
// a crash.
#include <windows.h>

#include "platform/record_files.h"
#include "platform/terminal_backend.h"
#include "platform/terminal_session.h"
#include "platform/terminal_system.h"
#include "platform/windows/terminal_state.h"

namespace platform::terminal {

volatile LONG breaks_seen = 0;
volatile LONG hang_up_seen = 0;
HANDLE wake_event = nullptr;
HANDLE finished_event = nullptr;

namespace {

// How long a closing console, a logoff or a shutdown waits for the run to
// end; the system itself gives a few seconds more before it ends the process.
constexpr DWORD hang_up_grace_ms = 4000;

}  // namespace

// Ctrl-C and Ctrl-Break from outside (GenerateConsoleCtrlEvent, or a console
// that still handles them) are the PC's Ctrl-Break; closing the window,
// logging off and shutting down are the hang-up.
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedIncrement(&breaks_seen);
        ++platform::breaks_raised;
        SetEvent(wake_event);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        InterlockedExchange(&hang_up_seen, 1);
        SetEvent(wake_event);
        WaitForSingleObject(finished_event, hang_up_grace_ms);
        return TRUE;
    default:
        return FALSE;
    }
}

void give_console_modes_back()
{
    if (state.saved.title_taken) SetConsoleTitleW(state.saved.title);
    state.saved.title_taken = false;
    if (state.saved.input_taken) SetConsoleMode(state.input, state.saved.input_mode);
    if (state.saved.output_taken) {
        SetConsoleMode(state.output, state.saved.output_mode);
        SetConsoleOutputCP(state.saved.output_code_page);
        SetConsoleCP(state.saved.input_code_page);
        SetConsoleCursorInfo(state.output, &state.saved.cursor);
    }
}

namespace {

// A crash: give the console back with calls that need no heap, remove the
// new file of an unfinished save, then let the system's handling go on.
LONG WINAPI on_crash(EXCEPTION_POINTERS*)
{
    if (InterlockedExchange(&crash_restore_armed, 0) != 0) give_console_modes_back();
    dos::remove_unfinished_rewrites();
    return EXCEPTION_CONTINUE_SEARCH;
}

// The work that the control handler and the resize records only flagged.
void handle_events()
{
    queue_breaks();
    if (session.stop == StopReason::none && hang_up_seen != 0) session.stop = StopReason::hang_up;
    if (session.mode == Mode::terminal && state.resized) {
        state.resized = false;
        repaint();
    }
}

}  // namespace

// --- The calls the shared half makes ------------------------------------------------

int system::breaks_seen() { return terminal::breaks_seen; }

void system::take_flagged_events() { handle_events(); }

void system::prepare_waits() {}

void system::release()
{
    SetConsoleCtrlHandler(on_console_event, FALSE);
    SetEvent(finished_event);
}

void system::register_crash_handler() { SetUnhandledExceptionFilter(on_crash); }

}  // namespace platform::terminal
