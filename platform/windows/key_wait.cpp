// The Windows terminal backend's wait for keys: the console's input
// records read as the terminal's bytes, decoded as they come; and the
// system's clocks.
#include <windows.h>

#include <chrono>

#include "platform/key_queue.h"
#include "platform/pending_input.h"
#include "platform/terminal_backend.h"
#include "platform/terminal_session.h"
#include "platform/terminal_system.h"
#include "platform/windows/console_keys.h"
#include "platform/windows/terminal_state.h"

namespace platform::terminal {

namespace {

// --- Keyboard ------------------------------------------------------------------------

// How many input records the console holds; none when it cannot tell.
DWORD records_waiting()
{
    DWORD waiting = 0;
    return GetNumberOfConsoleInputEvents(state.input, &waiting) ? waiting : 0;
}

// Takes the records that wait, as many as the pending bytes have room for.
void read_records()
{
    INPUT_RECORD records[32];
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(state.input, &waiting)) {
        if (session.stop == StopReason::none) session.stop = StopReason::hang_up;
        return;
    }
    const int room = keys::free_space(session.pending) / console_keys::record_bytes_max;
    DWORD wanted = waiting < 32 ? waiting : 32;
    if (static_cast<int>(wanted) > room) wanted = static_cast<DWORD>(room);
    if (wanted == 0) return;
    DWORD count = 0;
    if (!ReadConsoleInputW(state.input, records, wanted, &count)) {
        if (session.stop == StopReason::none) session.stop = StopReason::hang_up;
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            state.resized = true;
        } else if (r.EventType == KEY_EVENT) {
            const console_keys::RecordBytes bytes =
                console_keys::bytes_of_key(r.Event.KeyEvent, state.records);
            const int repeats = r.Event.KeyEvent.wRepeatCount > 0 ? r.Event.KeyEvent.wRepeatCount : 1;
            for (int n = 0; n < repeats && bytes.length > 0; ++n)
                keys::add_bytes(session.pending, bytes.bytes, bytes.length, now_ms());
        }
    }
}

// Waits at most timeout_ms (-1: until something happens) for input records or
// a console event, and decodes what came. Returns the milliseconds that an
// unfinished sequence still waits for its rest, or -1. Keys already queued
// do not cut the wait short (a delay waits with keys typed ahead); new ones do.
int gather_input(int timeout_ms)
{
    // With no room for more bytes, leave the records in the console and wait for events only.
    const bool room =
        keys::free_space(session.pending) >= console_keys::record_bytes_max && !keys::no_room(session.queue);
    if (timeout_ms != 0) {
        // What the console holds is taken first. Then the program waits, and
        // an unfinished sequence's wait counts from now, never from when its
        // first bytes came, nor while records are left in the console.
        if (room) read_records();
        if (room && records_waiting() == 0) keys::waiting_for_input(session.pending, now_ms());
        const int queued = session.queue.count;
        const int unfinished = keys::decode_pending(session.pending, session.queue, now_ms());
        if (session.queue.count > queued) return unfinished;
        if (unfinished >= 0 && (timeout_ms < 0 || unfinished < timeout_ms)) timeout_ms = unfinished;
    }
    HANDLE handles[2] = {wake_event, state.input};
    const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    const DWORD woke = WaitForMultipleObjects(room ? 2 : 1, handles, FALSE, wait);
    if (woke == WAIT_OBJECT_0) {
        ResetEvent(wake_event);
    } else if (woke == WAIT_OBJECT_0 + 1) {
        read_records();
    } else if (woke == WAIT_TIMEOUT) {
        waited_out(timeout_ms);
    } else if (woke == WAIT_FAILED) {
        if (session.stop == StopReason::none) session.stop = StopReason::hang_up;
    }
    return keys::decode_pending(session.pending, session.queue, now_ms());
}

}  // namespace

// --- The calls the shared half makes ------------------------------------------------

std::int64_t system::clock_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
int system::gather_input(int timeout_ms) { return terminal::gather_input(timeout_ms); }

int system::take_input_waiting()
{
    read_records();
    return keys::decode_pending(session.pending, session.queue, now_ms());
}

void system::drop_typed_input() { FlushConsoleInputBuffer(state.input); }

void system::wait_for_wake(int timeout_ms)
{
    const DWORD woke = WaitForSingleObject(wake_event, static_cast<DWORD>(timeout_ms));
    if (woke == WAIT_OBJECT_0) ResetEvent(wake_event);
    if (woke == WAIT_TIMEOUT) waited_out(timeout_ms);
}

int local_minutes()
{
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return local.wHour * 60 + local.wMinute;
}

}  // namespace platform::terminal
