// The POSIX terminal backend's wait for keys: the terminal's bytes read
// with a poll that a signal also wakes, decoded as they come; and the
// system's clocks.
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/key_queue.h"
#include "platform/pending_input.h"
#include "platform/posix/terminal_state.h"
#include "platform/terminal_backend.h"
#include "platform/terminal_session.h"
#include "platform/terminal_system.h"

namespace platform::terminal {

// Waits at most timeout_ms (-1: until something happens) for bytes or a
// signal; true when bytes came.
bool read_input(int timeout_ms)
{
    pollfd fds[2] = {{state.input_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    // With no room for more bytes, leave them in the terminal and wait for signals only.
    if (keys::free_space(session.pending) == 0 || keys::no_room(session.queue)) fds[0].fd = -1;
    const int ready = poll(fds, 2, timeout_ms);
    if (ready == 0) waited_out(timeout_ms);
    if (ready <= 0) return false;
    take_wake(fds[1]);
    if (fds[0].revents & POLLIN) {
        std::uint8_t bytes[sizeof(session.pending.bytes)];
        const ssize_t n = read(state.input_fd, bytes, static_cast<size_t>(keys::free_space(session.pending)));
        if (n > 0) {
            keys::add_bytes(session.pending, bytes, static_cast<int>(n), now_ms());
            return true;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            if (session.stop == StopReason::none) session.stop = StopReason::hang_up;
        }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        if (session.stop == StopReason::none) session.stop = StopReason::hang_up;
    }
    return false;
}

namespace {

// Decodes what came, and sets the modes that the answers among it call
// for. Returns the milliseconds that an unfinished sequence still waits for
// its rest, or -1.
int decode_input()
{
    const int unfinished = keys::decode_pending(session.pending, session.queue, now_ms());
    if (keyboard()) take_answers();
    return unfinished;
}

// Reads and decodes what the terminal has sent. What is there already is
// taken at once; with nothing left to read it waits at most timeout_ms (-1:
// until something happens) for bytes or a signal, and the wait of an
// unfinished sequence counts from then on, never from when its first bytes
// came. Keys already queued do not cut the wait short (a delay waits with
// keys typed ahead); new ones do. Returns what decode_input does.
int gather_input(int timeout_ms)
{
    if (read_input(0) || timeout_ms == 0) return decode_input();
    // With no room to read into, the terminal may still hold the rest of a
    // sequence: nothing is known to be left out yet.
    if (keys::free_space(session.pending) > 0 && !keys::no_room(session.queue))
        keys::waiting_for_input(session.pending, now_ms());
    const int queued = session.queue.count;
    const int unfinished = decode_input();
    if (session.queue.count > queued || session.stop != StopReason::none) return unfinished;
    int wait = timeout_ms;
    if (unfinished >= 0 && (wait < 0 || unfinished < wait)) wait = unfinished;
    read_input(wait);
    return decode_input();
}

}  // namespace

// --- The calls the shared half makes ------------------------------------------------

std::int64_t system::clock_us()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int system::gather_input(int timeout_ms) { return terminal::gather_input(timeout_ms); }

int system::take_input_waiting()
{
    read_input(0);
    return decode_input();
}

void system::drop_typed_input() { tcflush(state.input_fd, TCIFLUSH); }

void system::wait_for_wake(int timeout_ms)
{
    pollfd p{wake_pipe[0], POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready == 0) waited_out(timeout_ms);
    if (ready > 0) take_wake(p);
}

int local_minutes()
{
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return local.tm_hour * 60 + local.tm_min;
}

}  // namespace platform::terminal
