// The terminal backend's signals on a pseudo-terminal: Ctrl-Break, the
// stops and endings from outside, a resize, a crash, a stop and a continue,
// and the pipe that wakes a wait.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pending_input.h"
#include "tests/platform/posix/terminal_pty_fixture.h"
#include "tests/support/test_support.h"

using namespace platform;
using namespace terminal_pty_tests;

namespace {

class TerminalSignals : public TerminalOnPty {};

// Starts a child on the pseudo-terminal that takes the answers given (a
// terminal speaking the protocol's unless told) and then does what `then`
// says.
template <typename Then>
pid_t child_with_the_protocol(int master, int slave, Then then,
                              const std::string& answers = flags_answer + attributes_answer)
{
    if (write(master, answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) return -1;
    const pid_t child = fork();
    if (child != 0) return child;
    setpgid(0, 0);
    if (!terminal::start_on(slave, slave, true)) _exit(2);
    terminal::present(hello_frame());
    while (terminal::keystroke_waiting()) {
    }
    then();
    _exit(0);
}

TEST_F(TerminalSignals, CtrlBreakIsCountedAndLeavesItsKeystroke)
{
    start_keyboard();
    EXPECT_FALSE(terminal::take_break());
    const unsigned raised = platform::breaks_raised;
    raise(SIGINT);
    // The console asks take_break only when the count moved.
    EXPECT_EQ(platform::breaks_raised, raised + 1);
    EXPECT_TRUE(terminal::take_break());
    EXPECT_FALSE(terminal::take_break()) << "once per break";
    EXPECT_EQ(next_key(), (Keystroke{0, 0}));
}

TEST_F(TerminalSignals, StopSignalsEndTheWaitAndTheDelay)
{
    struct StopCase {
        int signal_number;
        StopReason reason;
    };
    HandClock clock;
    for (const StopCase c :
         {StopCase{SIGTERM, StopReason::terminate}, StopCase{SIGHUP, StopReason::hang_up}}) {
        start_keyboard();
        raise(c.signal_number);
        Keystroke k;
        EXPECT_FALSE(terminal::wait_keystroke(k));
        EXPECT_EQ(terminal::stop_reason(), c.reason);
        clock.moved_ms();
        terminal::delay_ms(5000);
        EXPECT_EQ(clock.moved_ms(), 0) << "the delay waited";
        terminal::restore_terminal();
        sent(50);
    }
}

// The real-time signals' handlers come after the first frame: one that
// comes before it waits, blocked, and ends the run as soon as the frame is
// out. One that was blocked before the start stays blocked.
TEST_F(TerminalSignals, ARealTimeSignalBeforeTheFirstFrameEndsTheRunOnceItIsOut)
{
    // The last real-time signal that the system lets the process block.
    int kept = SIGRTMAX;
    while (kept > SIGRTMIN + 1 && !test_support::signal_can_be_sent(kept)) --kept;
    sigset_t blocked_by_caller;
    sigemptyset(&blocked_by_caller);
    sigaddset(&blocked_by_caller, kept);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked_by_caller, nullptr), 0);

    start_keyboard();
    raise(SIGRTMIN);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_TRUE(sigismember(&pending, SIGRTMIN)) << "held back until the first frame";
    EXPECT_EQ(terminal::stop_reason(), StopReason::none);

    terminal::present(hello_frame());
    EXPECT_EQ(terminal::stop_reason(), StopReason::terminate);
    EXPECT_EQ(terminal::stop_exit_code(), 128 + SIGRTMIN);
    Keystroke k;
    EXPECT_FALSE(terminal::wait_keystroke(k)) << "the run ends rather than waits";
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGRTMIN));
    EXPECT_TRUE(sigismember(&blocked, kept)) << "the caller's own block is kept";
    terminal::restore_terminal();
    sent(50);
    sigprocmask(SIG_UNBLOCK, &blocked_by_caller, nullptr);
}

TEST_F(TerminalSignals, AResizeRepaintsAndASmallWindowGetsTheNotice)
{
    start_keyboard();
    const Frame f = hello_frame();
    terminal::present(f);
    sent();
    resize(60, 20);
    terminal::present(f);
    EXPECT_EQ(sent(), "\x1b[0m\x1b[H\x1b[2J\x1b[?25l" + std::string(output::small_terminal_notice));
    resize(100, 30);
    terminal::present(f);
    const std::string again = sent();
    EXPECT_EQ(again.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[37;40mHi", 0), 0u);
    EXPECT_NE(again.find("\x1b[?25h"), std::string::npos);
}

// A crash, and a trap that the system raises (a breakpoint, not a signal sent
// by another process): the terminal back, then the signal's own default action.
// Before the first frame the set-up has not gone out: nothing is undone on
// the terminal (no move to its top row over a screen never cleared), only
// its modes come back.
TEST_F(TerminalSignals, ACrashGivesTheTerminalBack)
{
    struct Case {
        const char* label;
        void (*crash)();
        int signal_number;
        bool frame_shown = true;
    };
    const Case cases[] = {
        {"abort", [] { std::abort(); }, SIGABRT},
#if defined(__x86_64__) || defined(__i386__)
        {"a breakpoint", [] { asm volatile("int3"); }, SIGTRAP},
#endif
        {"abort before the first frame", [] { std::abort(); }, SIGABRT, false},
    };
    for (const Case& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (!terminal::start_on(slave, slave, true)) _exit(2);
            if (c.frame_shown) terminal::present(hello_frame());
            c.crash();
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.label << " ended with " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal_number) << c.label << ": the default action still runs";
        const std::string output = read_all(master);
        if (c.frame_shown) {
            EXPECT_EQ(output.rfind(setup_bytes, 0), 0u) << c.label;
            ASSERT_GE(output.size(), restore_bytes.size()) << c.label;
            EXPECT_EQ(output.substr(output.size() - restore_bytes.size()), restore_bytes) << c.label;
            EXPECT_NE(output.find(keyboard_off), std::string::npos) << c.label << ": bracketed paste off";
        } else {
            EXPECT_EQ(output, "") << c.label << ": the set-up never went out";
        }
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(same_modes(before, after)) << c.label;
    }
}

// Once the terminal is given back, a signal does what it did before the
// start: the default action (the end, or a stop), or nothing for one that
// came in ignored (as SIGHUP under nohup).
TEST_F(TerminalSignals, AfterTheTerminalIsGivenBackSignalsActAsBeforeTheStart)
{
    struct Case {
        int signal_number;
        bool ignored_before;
        bool stops;
    };
    const Case cases[] = {
        {SIGTERM, false, false}, {SIGINT, false, false}, {SIGHUP, false, false},
        {SIGHUP, true, false},   {SIGTSTP, false, true},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::string(strsignal(c.signal_number)) + (c.ignored_before ? ", ignored before" : "");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setpgid(0, 0);
            if (c.ignored_before) signal(c.signal_number, SIG_IGN);
            if (!terminal::start_on(slave, slave, true)) _exit(2);
            terminal::present(hello_frame());
            terminal::restore_terminal();
            raise(c.signal_number);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child) << label;
        if (c.stops) {
            EXPECT_TRUE(WIFSTOPPED(status)) << label << " ended with " << status;
            kill(child, SIGCONT);
            ASSERT_EQ(waitpid(child, &status, 0), child) << label;
            EXPECT_TRUE(WIFEXITED(status)) << label << " ended with " << status;
        } else if (c.ignored_before) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label << " ended with " << status;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << label << " ended with " << status;
            EXPECT_EQ(WTERMSIG(status), c.signal_number) << label;
        }
        sent(50);
    }
}

TEST_F(TerminalSignals, AStopFromOutsideGivesTheTerminalBackUntilContinued)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A group of its own, so that the stop is not discarded as for an orphaned group.
        setpgid(0, 0);
        if (!terminal::start_on(slave, slave, true)) _exit(2);
        terminal::present(hello_frame());
        raise(SIGTSTP);
        terminal::present(hello_frame());  // stops in here, and paints again once continued
        termios during{};
        tcgetattr(slave, &during);
        const bool raw = (during.c_lflag & ICANON) == 0;
        terminal::restore_terminal();
        _exit(raw ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::string before_stop = sent();
    ASSERT_GE(before_stop.size(), restore_bytes.size());
    EXPECT_EQ(before_stop.substr(before_stop.size() - restore_bytes.size()), restore_bytes);
    EXPECT_NE(before_stop.find(keyboard_off), std::string::npos) << "bracketed paste off while stopped";
    termios stopped{};
    ASSERT_EQ(tcgetattr(slave, &stopped), 0);
    EXPECT_TRUE(same_modes(before, stopped)) << "the shell gets its modes while we are stopped";

    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "raw mode again after the continue";
    const std::string after_continue = sent();
    EXPECT_EQ(after_continue.rfind(setup_bytes + "\x1b[37;40mHi", 0), 0u) << "taken again and painted whole";
}

// A stop from outside (SIGSTOP) and the continue before the first frame:
// the terminal is taken again, and the set-up still goes out once.
TEST_F(TerminalSignals, AContinueBeforeTheFirstFrameSendsTheSetUpOnce)
{
    start_keyboard();
    raise(SIGCONT);
    terminal::present(hello_frame());
    const std::string output = read_all(master);
    EXPECT_EQ(output.rfind(setup_bytes + keyboard_queries, 0), 0u) << "the set-up first";
    EXPECT_EQ(output.find(screen_setup_bytes, 1), std::string::npos) << "no second set-up";
    EXPECT_NE(output.find("\x1b[37;40mHi"), std::string::npos) << "then the frame";
    setup_due = false;
}

TEST_F(TerminalSignals, TheFlagIsPoppedAcrossAStopAndACrash)
{
    pid_t child = child_with_the_protocol(master, slave, [] {
        raise(SIGTSTP);
        terminal::present(hello_frame());
        terminal::restore_terminal();
    });
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::string before_stop = sent();
    EXPECT_NE(before_stop.find(push_flags), std::string::npos);
    expect_ending(before_stop, true);
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string after = sent();
    EXPECT_EQ(after.rfind(setup_bytes + push_flags, 0), 0u) << "pushed again after the continue";
    expect_ending(after.substr(after.find(push_flags) + push_flags.size()), true);

    child = child_with_the_protocol(master, slave, [] {
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        std::abort();
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string crash = sent();
    expect_ending(crash, true);
    termios after_crash{};
    ASSERT_EQ(tcgetattr(slave, &after_crash), 0);
    EXPECT_TRUE(same_modes(before, after_crash));
}

// Across a stop from outside, and at a crash, with xterm's answers.
TEST_F(TerminalSignals, TheCursorAndTheAltKeyComeBackAcrossAStopAndACrash)
{
    const std::string back = given_back(false, true, "\x1b[2 q\x1b[?12l");
    const auto ends_with_back = [&back](const std::string& s) {
        return s.size() >= back.size() && s.compare(s.size() - back.size(), back.size(), back) == 0;
    };
    pid_t child = child_with_the_protocol(
        master, slave,
        [] {
            raise(SIGTSTP);
            terminal::present(hello_frame());
            terminal::restore_terminal();
        },
        xterm_answers);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::string before_stop = sent();
    EXPECT_NE(before_stop.find("\x1b[?1036h"), std::string::npos) << "meta sends escape set once answered";
    EXPECT_TRUE(ends_with_back(before_stop)) << "given back for the stop";
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string after = sent();
    EXPECT_EQ(after.rfind(setup_bytes + "\x1b[?1036h", 0), 0u) << "set again after the continue";
    EXPECT_TRUE(ends_with_back(after)) << "and given back at the end";
    EXPECT_EQ(after.find(keyboard_queries), std::string::npos) << "asked once";

    child = child_with_the_protocol(
        master, slave,
        [] {
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            std::abort();
        },
        xterm_answers);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(ends_with_back(sent())) << "given back by the crash";
}

// A child that shares the wake pipe (forked once the first frame is out)
// may leave a byte in it that the program's own handlers never wrote. The
// waits that follow still take their time, a delay's and the end's for the
// rest of a paste, rather than return at once and spin: on the hand clock a
// spin never ends, and the run is stopped after far longer than its waits.
TEST_F(TerminalSignals, AWakeLeftByAForkedChildCutsNoWaitShort)
{
    const pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        HandClock clock;
        if (!terminal::start_on(slave, slave, true)) _exit(2);
        terminal::present(hello_frame());
        const pid_t sharer = fork();
        if (sharer == 0) {
            raise(SIGWINCH);
            _exit(0);
        }
        if (sharer < 0 || waitpid(sharer, nullptr, 0) != sharer) _exit(2);
        // The delay reads the start of a paste as type-ahead; the end waits
        // for the rest of it, its wait counting from the delay's first wait.
        const std::string unfinished_paste = attributes_answer + "\x1b[200~one";
        if (write(master, unfinished_paste.data(), unfinished_paste.size()) < 0) _exit(2);
        pollfd typed{slave, POLLIN, 0};
        if (poll(&typed, 1, 5000) != 1) _exit(2);
        clock.moved_ms();
        terminal::delay_ms(100);
        if (clock.moved_ms() != 100) _exit(3);
        terminal::restore_terminal();
        _exit(clock.moved_ms() == keys::paste_wait_ms - 100 ? 0 : 4);
    }
    int status = 0;
    pid_t ended = 0;
    for (int waited_ms = 0; waited_ms < 10000 && ended == 0; waited_ms += 10) {
        ended = waitpid(run, &status, WNOHANG);
        if (ended == 0) usleep(10000);
    }
    if (ended == 0) {
        kill(run, SIGKILL);
        waitpid(run, &status, 0);
        FAIL() << "the run spins: its waits return at once";
    }
    ASSERT_EQ(ended, run);
    ASSERT_TRUE(WIFEXITED(status)) << "ended with " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: no start or no typing, 3: the delay cut short, 4: the end's wait not the paste's rest";
    sent();
}

}  // namespace
