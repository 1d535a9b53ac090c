// The POSIX terminal backend's start and its end: the terminal taken (raw
// mode, the set-up, its size), the frames sent, and the terminal given back
// as it was, at the end of a run and across a stop.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/key_queue.h"
#include "platform/pending_input.h"
#include "platform/posix/terminal_state.h"
#include "platform/terminal_backend.h"
#include "platform/terminal_output.h"
#include "platform/terminal_session.h"
#include "platform/terminal_system.h"

namespace platform::terminal {

Backend state;
volatile sig_atomic_t crash_restore_armed = 0;
output::OutputBuffer crash_slots[2];
volatile sig_atomic_t crash_slot = 0;
volatile sig_atomic_t setup_unsent = 0;

namespace {

// Apart from the state, which every start writes whole: a program that sets
// no title never touches it.
char title_text[title_capacity];

// Once the run is to end, a terminal that takes no output (a frozen
// connection, a window that nobody reads) must not hold the ending up: the
// output side is then written without blocking, and after a second without
// progress the rest of the output is dropped.
constexpr int stalled_output_limit_ms = 1000;
bool output_unblocked = false;
int output_flags = 0;
bool output_stalled = false;

bool ending_asked() { return ending_signal != 0 || hang_up_seen != 0; }

void unblock_output()
{
    if (output_unblocked) return;
    output_flags = fcntl(state.output_fd, F_GETFL);
    output_unblocked = output_flags >= 0 && fcntl(state.output_fd, F_SETFL, output_flags | O_NONBLOCK) == 0;
}

// The descriptor is shared with the shell: it gets back its own flags.
void reblock_output()
{
    if (output_unblocked) fcntl(state.output_fd, F_SETFL, output_flags);
    output_unblocked = false;
}

void write_all(const char* bytes, int length)
{
    int stalled_ms = 0;
    while (length > 0 && !output_stalled) {
        // Also after a write that a signal cut short, or that it woke part-way.
        if (ending_asked()) unblock_output();
        const ssize_t n = write(state.output_fd, bytes, static_cast<size_t>(length));
        if (n > 0) {
            bytes += n;
            length -= static_cast<int>(n);
            stalled_ms = 0;
        } else if (n < 0 && errno == EAGAIN) {
            if (ending_asked() && stalled_ms >= stalled_output_limit_ms) {
                output_stalled = true;
                output_failed = true;
                return;
            }
            pollfd p{state.output_fd, POLLOUT, 0};
            poll(&p, 1, 100);
            stalled_ms += 100;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // The terminal is gone (the input side notices and ends the run),
            // or standard output cannot take the picture.
            output_failed = true;
            return;
        }
    }
}

}  // namespace

void flush()
{
    // From the first byte on, the terminal may have taken some of the set-up.
    setup_unsent = 0;
    write_all(out_buffer.bytes.data(), out_buffer.length);
    out_buffer.length = 0;
}

void query_size()
{
    winsize size{};
    if (ioctl(state.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        state.view.columns = size.ws_col;
        state.view.rows = size.ws_row;
    } else {
        // A tty that tells no size (a bare pseudo-terminal) gets the common one.
        state.view.columns = output::smallest_columns;
        state.view.rows = output::smallest_rows;
    }
}

namespace {

// Raw mode: every key as its bytes, nothing echoed, no signals from keys
// (Ctrl-C is the character 3), no flow control, no CR/LF translation either way.
void enter_raw_mode()
{
    if (!state.termios_taken) return;
    termios raw = state.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                          IXOFF | IXANY);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(state.input_fd, TCSANOW, &raw);
}

void leave_raw_mode()
{
    if (!state.termios_taken) return;
    // Output that a stalled terminal never took is not waited for.
    const int when = output_stalled ? TCSANOW : TCSADRAIN;
    while (tcsetattr(state.input_fd, when, &state.saved) < 0 && errno == EINTR) {
    }
}

// The bytes a crash handler sends for the frame the terminal shows now and
// the modes as they stand.
void prepare_crash_bytes(const Frame& frame)
{
    // The other slot while a handler may read one; the first slot before
    // that. Start-up layout: small start-up data together (the first slot
    // lies beside the flags the start writes anyway: one fresh page fewer).
    const int next = crash_restore_armed ? 1 - crash_slot : 0;
    crash_slots[next].length = 0;
    output::encode_crash_restore(state.view, frame, crash_slots[next]);
    crash_slot = next;
}

// A new title goes out with the frame.
void send_title()
{
    if (state.title_current || state.title_length == 0 || !keyboard()) return;
    output::encode_title(state.view, {title_text, static_cast<std::size_t>(state.title_length)}, out_buffer);
    state.title_current = true;
}

}  // namespace

// Brings the terminal up to the frame. The keyboard queries go out with the
// first frame, so that their answers come while the program runs.
void send_frame(const Frame& frame)
{
    if (keyboard() && !state.queries_sent) {
        output::encode_keyboard_queries(state.view, out_buffer);
        state.queries_sent = true;
        state.queries_sent_ms = now_ms();
    }
    send_title();
    output::encode_update(state.view, frame, out_buffer);
    flush();
    prepare_crash_bytes(frame);
    ready_for_waits();
}

namespace {

// The end of a run that never waited: the set-up never went out, so there
// is nothing to give back on the terminal but what the program wrote.
void end_before_first_frame()
{
    crash_restore_armed = 0;
    out_buffer.length = 0;
    output::encode_lines(session.last_frame, state.view.colours, out_buffer);
    flush();
    leave_raw_mode();
}

// DECRQM's state of the cursor's blink mode as the view keeps it: 1
// blinking, 0 steady, -1 not told.
int cursor_blinks(int mode_state)
{
    if (mode_state == keys::mode_set || mode_state == keys::mode_set_for_good) return 1;
    if (mode_state == keys::mode_reset || mode_state == keys::mode_reset_for_good) return 0;
    return -1;
}

// Takes what the terminal's answers told into the view's modes: whether the
// keyboard protocol's flag and "meta sends escape" are wanted, and the
// cursor to give back. False when nothing changed.
bool learn_answers()
{
    output::TerminalModes& m = state.view.modes;
    const keys::PendingInput& p = session.pending;
    const bool flags = p.speaks_keyboard_protocol;
    const bool meta = p.meta_escape_mode == keys::mode_reset;
    const int blinks = cursor_blinks(p.cursor_blink_mode);
    if (m.protocol_flags_wanted == flags && m.meta_escape_wanted == meta &&
        m.cursor_style == p.cursor_style && m.cursor_blinks == blinks)
        return false;
    m.protocol_flags_wanted = flags;
    m.meta_escape_wanted = meta;
    m.cursor_style = p.cursor_style;
    m.cursor_blinks = blinks;
    return true;
}

}  // namespace

// While the terminal is ours: sets the modes that new answers call for.
void take_answers()
{
    if (!learn_answers()) return;
    output::encode_answered_modes(state.view, out_buffer);
    if (out_buffer.length > 0) flush();
    prepare_crash_bytes(session.last_frame);
}

void take_terminal()
{
    // The start's set-up, if it has not gone out yet, is all that waits: it
    // is made again here, once.
    if (setup_unsent) out_buffer.length = 0;
    prepare_crash_bytes(session.last_frame);
    crash_restore_armed = 1;
    enter_raw_mode();
    output::encode_setup(state.view, out_buffer);
    send_frame(session.last_frame);
}

namespace {

// How long the end of a run waits for the answers to the keyboard queries
// that have not come yet, and at most for the rest of a paste or a string
// that the terminal is still sending, so that none of it reaches the shell
// (where a pasted line would run as a command).
constexpr int late_answer_wait_ms = 100;
constexpr int unfinished_input_wait_ms = 1000;

// What the terminal sends may still be under way: a paste, a string or a
// sequence whose rest has not come (the bytes left undecoded).
bool input_unfinished()
{
    const keys::PendingInput& p = session.pending;
    return p.pasting || p.passing_over != keys::PassingOver::nothing || p.length > 0;
}

void drop_late_input()
{
    if (!keyboard()) return;
    // The decoder waits for the rest of a string as for a paste's: pieces
    // that come apart still end it rather than reach the shell.
    session.pending.ending = true;
    const std::int64_t start = now_ms();
    for (;;) {
        const std::int64_t now = now_ms();
        // An answer is due only so long after the queries went out, however
        // long the run has been.
        const std::int64_t answer_left = state.queries_sent && !session.pending.attributes_answered
                                             ? late_answer_wait_ms - (now - state.queries_sent_ms)
                                             : 0;
        const std::int64_t rest_left = input_unfinished() ? unfinished_input_wait_ms - (now - start) : 0;
        const std::int64_t left = std::max(answer_left, rest_left);
        if (left <= 0 || session.stop == StopReason::hang_up) break;
        if (keys::free_space(session.pending) == 0 || keys::no_room(session.queue))
            keys::clear_keys(session.queue);
        drain_wake_pipe();
        if (!read_input(0)) {
            keys::waiting_for_input(session.pending, now_ms());
            int wait = keys::decode_pending(session.pending, session.queue, now_ms());
            if (wait < 0 || wait > left) wait = static_cast<int>(left);
            read_input(wait);
        }
        keys::decode_pending(session.pending, session.queue, now_ms());
    }
    session.pending.ending = false;
}

void give_terminal_back(CursorEnd end)
{
    crash_restore_armed = 0;
    drop_late_input();
    // Answers that came meanwhile tell how the cursor was.
    learn_answers();
    output::encode_restore(state.view, session.last_frame, out_buffer, end);
    // The user's title is back: ours goes out again if the terminal is taken again.
    state.title_current = false;
    flush();
    leave_raw_mode();
}

}  // namespace

// An outside SIGTSTP: give the terminal back, stop as the shell expects,
// and take the terminal again when continued.
void suspend()
{
    give_terminal_back(CursorEnd::below_picture);
    struct sigaction standard {};
    struct sigaction ours {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, &ours);
    raise(SIGTSTP);
    // Running again.
    sigaction(SIGTSTP, &ours, nullptr);
    continued = 0;
    query_size();
    take_terminal();
}

void repaint()
{
    query_size();
    output::forget_shown(state.view);
    send_frame(session.last_frame);
}

// Async-signal-safe: also for a crash handler.
void write_to_standard_output(const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// --- The calls the shared half makes ------------------------------------------------

void system::show_frame(const Frame& frame) { send_frame(frame); }

void system::ring_bell()
{
    // Everything written before it is out already: the console presents first.
    output::append(out_buffer, "\a");
    flush();
}

void system::write_output() { flush(); }

void system::give_terminal_back(CursorEnd end)
{
    if (state.frame_held) {
        end_before_first_frame();
    } else {
        terminal::give_terminal_back(end);
    }
}

void system::finish_output() { reblock_output(); }

bool start(bool read_keys) { return start_on(STDIN_FILENO, STDOUT_FILENO, read_keys); }

bool start_on(int input_fd, int output_fd, bool read_keys)
{
    if (session.mode != Mode::off) return true;
    // The modes of the input, read only where it is a terminal, tell that it is one.
    termios saved{};
    if (read_keys && tcgetattr(input_fd, &saved) != 0) return false;
    const bool output_is_terminal = isatty(output_fd) != 0;
    if (read_keys && !output_is_terminal) return false;

    state = Backend{};
    begin_session(read_keys);
    state.input_fd = input_fd;
    state.output_fd = output_fd;
    state.saved = saved;
    state.termios_taken = read_keys;
    session.shown_at_us = now_us();
    resized = 0;
    continued = 0;
    stop_asked = 0;
    hang_up_seen = 0;
    ending_signal = 0;
    // A closed standard output can take nothing, whatever gets its number
    // later; a terminal there is open.
    output_failed = !output_is_terminal && fcntl(output_fd, F_GETFD) < 0;
    output_unblocked = false;
    output_stalled = false;
    drain_wake_pipe();

    session.mode = output_is_terminal ? Mode::terminal : Mode::picture;
    // The handlers come first: a signal in the moment the terminal is taken
    // finds them in place and ends the run the sound way.
    install_handlers();
    register_last_resorts();
    if (session.mode == Mode::terminal) {
        state.view.colours =
            colours_by_hand.value_or(output::colour_mode_from(std::getenv("TERM"), std::getenv("COLORTERM")));
        state.view.clip_when_small = !read_keys;
        // A program that reads no keys reads no answers: it asks for no
        // cursor style, and so leaves the shape alone.
        state.view.modes.keyboard = read_keys;
        state.view.modes.cursor_shape = read_keys;
        query_size();
        // The set-up goes out with the first frame, in the same write: the
        // terminal (and whoever reads it) is woken once for both. The crash
        // bytes give back the modes it sets.
        output::encode_setup(state.view, out_buffer);
        prepare_crash_bytes(session.last_frame);
        setup_unsent = 1;
        crash_restore_armed = 1;
        enter_raw_mode();
    }
    return true;
}

void present_ending(const Frame& frame)
{
    if (keyboard() && !session.waited && setup_unsent) {
        session.last_frame = frame;
        state.frame_held = true;
        return;
    }
    terminal::present(frame);
}

void set_title(std::string_view utf8)
{
    const int length = utf8.size() < title_capacity ? static_cast<int>(utf8.size()) : title_capacity;
    if (length == state.title_length &&
        std::memcmp(title_text, utf8.data(), static_cast<std::size_t>(length)) == 0)
        return;
    std::memcpy(title_text, utf8.data(), static_cast<std::size_t>(length));
    state.title_length = length;
    state.title_current = false;
}

void write_standard_output(const char* bytes, int length)
{
    write_to_standard_output(bytes, static_cast<std::size_t>(std::max(length, 0)));
}

}  // namespace platform::terminal
