#include "platform/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/dos_files.h"
#include "platform/key_decoder.h"
#include "platform/key_queue.h"
#include "platform/pending_input.h"
#include "platform/terminal_output.h"
#include "platform/terminal_session.h"
#include "platform/terminal_system.h"

namespace platform::terminal {
namespace {

// --- State ----------------------------------------------------------------------

// What the POSIX backend keeps of a run besides the session.
struct Backend {
    int input_fd = -1;
    int output_fd = -1;
    termios saved{};
    bool termios_taken = false;
    output::TerminalView view;
    // The keyboard queries went out with the first frame, at that time.
    bool queries_sent = false;
    std::int64_t queries_sent_ms = 0;
    // A run that ends before it first waited (for a key or a delay) and
    // before anything went out, as a fatal error in the start-up does, has
    // its last frame held back: what it wrote goes out at the end where the
    // shell's cursor stands, and nothing is cleared, as a console at start
    // leaves the screen as it was.
    bool frame_held = false;
    // The window's title, title_text: the terminal shows it as it stands
    // while title_current.
    int title_length = 0;
    bool title_current = false;
};

Backend state;
// Apart from the state, which every start writes whole: a program that sets
// no title never touches it.
char title_text[title_capacity];

// Indexed by signal number. A handler of ours stays in place when the
// terminal is given back (see handlers_active); the action that was there
// before is put back then only where it was not the system's default (an
// ignored SIGHUP under nohup, another handler), and kept only for those.
// SIGXFSZ stays ignored too: past the end nothing writes a file.
// The kept actions are packed at the front of `actions` in the order they
// came. Start-up layout: small start-up data together, large apart (the
// usual one or two, SIGPIPE and SIGXFSZ ignored by the parent, share one
// page with the slot numbers).
struct PutBack {
    int count = 0;
    unsigned char slot_of[NSIG] = {};  // 0: nothing to put back; else the slot in `actions`, plus 1
    struct sigaction actions[NSIG] {};
};
PutBack put_back;
static_assert(NSIG < 256, "a slot number must fit slot_of");

// Once the run is to end, a terminal that takes no output (a frozen
// connection, a window that nobody reads) must not hold the ending up: the
// output side is then written without blocking, and after a second without
// progress the rest of the output is dropped.
constexpr int stalled_output_limit_ms = 1000;
bool output_unblocked = false;
int output_flags = 0;
bool output_stalled = false;

// Written only by the signal handlers (and cleared by the main line).
volatile sig_atomic_t breaks_seen = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t stop_asked = 0;
volatile sig_atomic_t hang_up_seen = 0;
// The number of the first signal that asked the program to end; 0: none.
volatile sig_atomic_t ending_signal = 0;
// Wakes a poll when a signal came; handlers write one byte.
int wake_pipe[2] = {-1, -1};
// Counts the bytes the handlers wrote; the main line reads the pipe empty
// only when this moved since it last did, and asks nothing otherwise.
volatile sig_atomic_t wakes_sent = 0;
sig_atomic_t wakes_drained = 0;

// What a crash handler sends and sets; kept up to date with each frame, in
// two slots, so that a handler never reads one half written.
volatile sig_atomic_t crash_restore_armed = 0;
output::OutputBuffer crash_slots[2];
volatile sig_atomic_t crash_slot = 0;
// 1 from a start until its set-up goes out (with the first frame, or
// whatever is sent first): a crash meanwhile has nothing to undo on the
// terminal, only its modes to give back.
volatile sig_atomic_t setup_unsent = 0;

// --- Signals ---------------------------------------------------------------------

// The handlers stay in place from the first start to the end of the process;
// while the terminal is not ours (before a start, after it is given back)
// they do what the signal did before the program took it. 1 while it is ours.
volatile sig_atomic_t handlers_active = 0;

void wake()
{
    const int saved_errno = errno;
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
        wakes_sent = wakes_sent + 1;
    }
    errno = saved_errno;
}

// The action the system takes for the signal when nobody catches it: the
// process ends (or stops) at the handler's return.
void take_default_action(int signal_number)
{
    const int saved_errno = errno;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal_number, &standard, nullptr);
    // Blocked while its handler runs, it comes as soon as the handler
    // returns; a fault's, never blocked, comes at once.
    raise(signal_number);
    errno = saved_errno;
}

void on_break(int signal_number)
{
    if (!handlers_active) return take_default_action(signal_number);
    breaks_seen = breaks_seen + 1;
    ++platform::breaks_raised;
    wake();
}

void on_hang_up(int signal_number)
{
    if (!handlers_active) return take_default_action(signal_number);
    hang_up_seen = 1;
    wake();
}

void on_resize(int)
{
    resized = 1;
    wake();
}
void on_continue(int)
{
    continued = 1;
    wake();
}

void on_stop_request(int signal_number)
{
    if (!handlers_active) return take_default_action(signal_number);
    stop_asked = 1;
    wake();
}

void on_ending(int signal_number)
{
    if (!handlers_active) return take_default_action(signal_number);
    if (ending_signal == 0) ending_signal = signal_number;
    wake();
}

void write_to_standard_output(const char* bytes, std::size_t length);

// 1 once a crash handler has begun the rescue. A fault in the rescue itself
// (the state it reads may be what went wrong) enters the handler again, as
// the fault signals are not held back while it runs: that second entry
// leaves the rescue and still gives the terminal back.
volatile sig_atomic_t crash_rescue_begun = 0;

// Only async-signal-safe calls: keep the unsaved work, give the terminal
// back and say what became of the work, then let the default action (a
// core, most often) run as if we had never been here.
void die_by_default(int signal_number)
{
    std::string_view rescue_line;
    if (!crash_rescue_begun) {
        crash_rescue_begun = 1;
        // A crash in the middle of a save must not leave the new file
        // behind; the old one is still whole.
        dos::remove_unfinished_rewrites();
        rescue_line = dos::write_crash_rescue();
    }
    if (crash_restore_armed) {
        crash_restore_armed = 0;
        const output::OutputBuffer& c = crash_slots[crash_slot];
        const char* bytes = c.bytes.data();
        std::size_t left = setup_unsent ? 0 : static_cast<std::size_t>(c.length);
        while (left > 0) {
            const ssize_t n = write(state.output_fd, bytes, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
        if (state.termios_taken) tcsetattr(state.input_fd, TCSANOW, &state.saved);
    }
    // On a line of its own, as at any other ending: the restore ends on a fresh line.
    write_to_standard_output(rescue_line.data(), rescue_line.size());
    take_default_action(signal_number);
}

void on_crash(int signal_number) { die_by_default(signal_number); }

// A fault of the program's own: raised by the system (a stray pointer, a
// breakpoint, a forbidden system call) or by the program itself (abort).
// Sent by another process (kill, sigqueue, tgkill), the same signal is a
// request to end. Codes of 0 and below mark a signal sent from a process;
// the system never lets one process send another a code above 0.
bool raised_by_a_fault(const siginfo_t* info)
{
    if (info == nullptr || info->si_code > 0) return true;
    const bool names_sender =
        info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL;
    return names_sender && info->si_pid == getpid();
}

// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS.
void on_fault(int signal_number, siginfo_t* info, void*)
{
    if (raised_by_a_fault(info)) {
        die_by_default(signal_number);
    } else {
        on_ending(signal_number);
    }
}

enum class SignalUse : std::uint8_t {
    any_output,     // also when writing a picture to a file
    terminal_only,  // whenever a tty is ours
    keys_only,      // only when the program also reads the keyboard
};

enum class SignalKind : std::uint8_t {
    ctrl_break,
    resize,
    continue_after_stop,
    stop_request,
    crash,          // the terminal back, then the default action
    ending,         // the run ends as for SIGTERM: the main line gives the terminal back
    lost_terminal,  // as a hang-up
    fault,          // a crash raised by a fault, an ending when another process sent it
    failed_write,   // ignored: the write that passed the file size limit fails with its error
};

struct HandledSignal {
    int number;
    SignalKind kind;
    SignalUse use;
};

// Every signal whose default action ends the process (but SIGKILL, which
// cannot be caught), and those the program answers in its own way: Ctrl-Break,
// a resize, a stop from outside and the continue after a stop. The real-time
// signals end the process too; they are handled as endings beside these.
constexpr HandledSignal handled_signals[] = {
    {SIGINT, SignalKind::ctrl_break, SignalUse::any_output},  // the PC's Ctrl-Break
    {SIGWINCH, SignalKind::resize, SignalUse::terminal_only},
    {SIGSEGV, SignalKind::fault, SignalUse::terminal_only},
    {SIGABRT, SignalKind::fault, SignalUse::terminal_only},
    {SIGBUS, SignalKind::fault, SignalUse::terminal_only},
    {SIGFPE, SignalKind::fault, SignalUse::terminal_only},
    {SIGILL, SignalKind::fault, SignalUse::terminal_only},
    {SIGTRAP, SignalKind::fault, SignalUse::terminal_only},
    {SIGSYS, SignalKind::fault, SignalUse::terminal_only},
    {SIGTERM, SignalKind::ending, SignalUse::terminal_only},
    {SIGQUIT, SignalKind::ending, SignalUse::terminal_only},
    {SIGUSR1, SignalKind::ending, SignalUse::terminal_only},
    {SIGUSR2, SignalKind::ending, SignalUse::terminal_only},
    {SIGALRM, SignalKind::ending, SignalUse::terminal_only},
    {SIGVTALRM, SignalKind::ending, SignalUse::terminal_only},
    {SIGPROF, SignalKind::ending, SignalUse::terminal_only},
    {SIGXCPU, SignalKind::ending, SignalUse::terminal_only},
    {SIGIO, SignalKind::ending, SignalUse::terminal_only},
#ifdef SIGPWR
    {SIGPWR, SignalKind::ending, SignalUse::terminal_only},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, SignalKind::ending, SignalUse::terminal_only},
#endif
    {SIGHUP, SignalKind::lost_terminal, SignalUse::terminal_only},
    // Writing to a terminal that is gone: the write fails, and the run ends
    // as for a hang-up.
    {SIGPIPE, SignalKind::lost_terminal, SignalUse::terminal_only},
    // Also for advert, whose picture may go to a file.
    {SIGXFSZ, SignalKind::failed_write, SignalUse::any_output},
    {SIGCONT, SignalKind::continue_after_stop, SignalUse::keys_only},
    {SIGTSTP, SignalKind::stop_request, SignalUse::keys_only},
};

bool is_default(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// One of ours from an earlier start (the tests start many times).
bool is_ours(const struct sigaction& action)
{
    if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction == on_fault;
    for (void (*handler)(int) :
         {on_break, on_resize, on_continue, on_stop_request, on_crash, on_ending, on_hang_up})
        if (action.sa_handler == handler) return true;
    return false;
}

bool signal_wanted(SignalUse use)
{
    if (use == SignalUse::any_output) return true;
    if (session.mode != Mode::terminal) return false;
    return use == SignalUse::terminal_only || session.read_keys;
}

void install(int number, SignalKind kind)
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal wakes a waiting poll at once.
    action.sa_flags = 0;
    // A program that reads no keys (advert) has no main line waiting to end
    // the run: whatever ends it gives the terminal back on the way out.
    if (!session.read_keys &&
        (kind == SignalKind::ending || kind == SignalKind::lost_terminal || kind == SignalKind::fault))
        kind = SignalKind::crash;
    switch (kind) {
    case SignalKind::ctrl_break:
        action.sa_handler = on_break;
        break;
    case SignalKind::resize:
        action.sa_handler = on_resize;
        break;
    case SignalKind::continue_after_stop:
        action.sa_handler = on_continue;
        break;
    case SignalKind::stop_request:
        action.sa_handler = on_stop_request;
        break;
    case SignalKind::crash:
        action.sa_handler = on_crash;
        break;
    case SignalKind::ending:
        action.sa_handler = on_ending;
        break;
    case SignalKind::lost_terminal:
        action.sa_handler = on_hang_up;
        break;
    case SignalKind::failed_write:
        action.sa_handler = SIG_IGN;
        break;
    case SignalKind::fault:
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO;
        break;
    }
    // A fault inside the crash handler must reach it again rather than end
    // the process at once with the terminal still raw. (Sent while it runs,
    // the same signal only asks the run to end, as any other does.)
    if (kind == SignalKind::fault) action.sa_flags |= SA_NODEFER;
    // What was there before, unless it was ours from an earlier start.
    struct sigaction previous {};
    if (sigaction(number, &action, &previous) != 0) return;
    if (is_ours(previous)) return;
    if (is_default(previous)) {
        put_back.slot_of[number] = 0;
        return;
    }
    if (put_back.slot_of[number] == 0)
        put_back.slot_of[number] = static_cast<unsigned char>(++put_back.count);
    put_back.actions[put_back.slot_of[number] - 1] = previous;
}

// Start-up layout: what only a wait needs waits for the first frame. The
// real-time signals' handlers (31 system calls on Linux) are put in place
// once the first frame is out. Until
// then those signals are blocked: one that comes meanwhile waits, and ends
// the run as soon as its handler is there. Those that were blocked already
// stay blocked.
sigset_t held_back;
bool late_handlers_due = false;

void install_real_time_handlers()
{
#ifdef SIGRTMIN
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) install(number, SignalKind::ending);
#endif
}

void hold_back_real_time_signals()
{
#ifdef SIGRTMIN
    sigset_t real_time;
    sigemptyset(&real_time);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&real_time, number);
    sigset_t blocked_before;
    if (sigprocmask(SIG_BLOCK, &real_time, &blocked_before) != 0) {
        // Nothing held back: they get their handlers at once.
        install_real_time_handlers();
        return;
    }
    sigemptyset(&held_back);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        if (!sigismember(&blocked_before, number)) sigaddset(&held_back, number);
    late_handlers_due = true;
#endif
}

void let_held_back_signals_through()
{
    if (!late_handlers_due) return;
    late_handlers_due = false;
    sigprocmask(SIG_UNBLOCK, &held_back, nullptr);
}

void install_handlers()
{
    for (const HandledSignal& s : handled_signals)
        if (signal_wanted(s.use)) install(s.number, s.kind);
    if (signal_wanted(SignalUse::terminal_only)) hold_back_real_time_signals();
    handlers_active = 1;
}

// Our handlers step aside (they act as the system would); only actions
// other than the default are put back.
void remove_handlers()
{
    handlers_active = 0;
    // Never put in place: such a signal now does what it did before the start.
    let_held_back_signals_through();
    for (int number = 1; number < NSIG; ++number) {
        const int slot = put_back.slot_of[number];
        if (slot == 0) continue;
        sigaction(number, &put_back.actions[slot - 1], nullptr);
        put_back.slot_of[number] = 0;
    }
    put_back.count = 0;
}

// --- Time, output and the tty modes --------------------------------------------------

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

void ready_for_waits();

// A new title goes out with the frame.
void send_title()
{
    if (state.title_current || state.title_length == 0 || !keyboard()) return;
    output::encode_title(state.view, {title_text, static_cast<std::size_t>(state.title_length)}, out_buffer);
    state.title_current = true;
}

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

// How long the end of a run waits for the answers to the keyboard queries
// that have not come yet, and at most for the rest of a paste or a string
// that the terminal is still sending, so that none of it reaches the shell
// (where a pasted line would run as a command).
constexpr int late_answer_wait_ms = 100;
constexpr int unfinished_input_wait_ms = 1000;

bool read_input(int timeout_ms);

// Made once and kept to the end of the process (a later start finds it
// ready), not blocking and closed across exec.
void open_wake_pipe()
{
#ifdef __linux__
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0) return;
#else
    if (pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        return;
    }
#endif
    wake_pipe[0] = wake_pipe[1] = -1;
}

// Start-up layout: what only a wait needs waits for the first frame. Made
// ready after the first frame (or at a wait before any): the wake pipe, and
// the real-time signals' handlers. Before the flags are first checked for a
// wait, so that a signal that comes after the check still wakes the wait.
void ready_for_waits()
{
    if (wake_pipe[0] < 0) open_wake_pipe();
    if (late_handlers_due) {
        install_real_time_handlers();
        let_held_back_signals_through();
    }
}

void empty_wake_pipe()
{
    // A signal that comes while the pipe is read counts again.
    wakes_drained = wakes_sent;
    char drain[64];
    while (read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
}

void drain_wake_pipe()
{
    if (wake_pipe[0] < 0 || wakes_drained == wakes_sent) return;
    empty_wake_pipe();
}

// A wait that the pipe woke reads it empty, whatever the counts say: a child
// that shares the pipe after a fork writes bytes that they do not count, and
// one left there would end every later wait at once.
void take_wake(const pollfd& wake)
{
    if (wake.revents & POLLIN) empty_wake_pipe();
}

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

// The work the signal handlers only flagged.
void handle_signals()
{
    drain_wake_pipe();
    queue_breaks();
    if (session.stop == StopReason::none && ending_signal != 0) {
        session.stop = StopReason::terminate;
        session.stop_signal = ending_signal;
    }
    if (session.stop == StopReason::none && hang_up_seen) session.stop = StopReason::hang_up;
    if (session.mode != Mode::terminal) return;
    if (stop_asked) {
        stop_asked = 0;
        suspend();
    }
    if (continued) {
        // Stopped from outside (SIGSTOP): whoever had the terminal meanwhile
        // may have changed its modes, what it shows and its title.
        continued = 0;
        state.title_current = false;
        query_size();
        take_terminal();
    }
    if (resized) {
        resized = 0;
        repaint();
    }
}

// --- Keyboard ------------------------------------------------------------------------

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

}  // namespace

// --- The calls the shared half makes ------------------------------------------------

std::int64_t system::clock_us()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int system::breaks_seen() { return terminal::breaks_seen; }

void system::take_flagged_events() { handle_signals(); }

void system::prepare_waits() { ready_for_waits(); }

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

void system::release() { remove_handlers(); }

// The crash signals are among the handled signals.
void system::register_crash_handler() {}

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

int local_minutes()
{
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return local.tm_hour * 60 + local.tm_min;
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
