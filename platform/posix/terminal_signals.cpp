// The signals of the POSIX terminal backend: which are handled and how,
// their handlers, the rescue in a crash, the pipe that wakes a wait, and
// the work that the handlers only flag.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/crash_rescue.h"
#include "platform/posix/terminal_state.h"
#include "platform/record_files.h"
#include "platform/terminal_backend.h"
#include "platform/terminal_session.h"
#include "platform/terminal_system.h"

namespace platform::terminal {

volatile sig_atomic_t breaks_seen = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t stop_asked = 0;
volatile sig_atomic_t hang_up_seen = 0;
volatile sig_atomic_t ending_signal = 0;
int wake_pipe[2] = {-1, -1};

namespace {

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

// Counts the bytes the handlers wrote; the main line reads the pipe empty
// only when this moved since it last did, and asks nothing otherwise.
volatile sig_atomic_t wakes_sent = 0;
sig_atomic_t wakes_drained = 0;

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

void empty_wake_pipe()
{
    // A signal that comes while the pipe is read counts again.
    wakes_drained = wakes_sent;
    char drain[64];
    while (read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
}

}  // namespace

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

// --- The calls the shared half makes ------------------------------------------------

int system::breaks_seen() { return terminal::breaks_seen; }

void system::take_flagged_events() { handle_signals(); }

void system::prepare_waits() { ready_for_waits(); }

void system::release() { remove_handlers(); }

// The crash signals are among the handled signals.
void system::register_crash_handler() {}

}  // namespace platform::terminal
