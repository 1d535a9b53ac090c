// The terminal backend on a pseudo-terminal: the modes it takes and gives
// back, the bytes it sends, keys and type-ahead, the signals, a crash and
// a stop from outside; and its output to a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/key_queue.h"
#include "platform/pending_input.h"
#include "platform/terminal_backend.h"
#include "platform/terminal_output.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

const std::string screen_setup_bytes = "\x1b[0m\x1b[?7l\x1b[H\x1b[2J";
// A program that reads keys also turns bracketed paste on and puts the
// cursor keys and the keypad in application mode, and gives them back at
// the end; it asks its queries with its first frame.
const std::string keyboard_on = "\x1b[?2004h\x1b[?1h\x1b=";
const std::string keyboard_off = "\x1b[?2004l\x1b[?1l\x1b>";
const std::string setup_bytes = screen_setup_bytes + keyboard_on;
const std::string keyboard_queries = "\x1b[?u\x1bP$q q\x1b\\\x1b[?12$p\x1b[?1036$p\x1b[c";

// What an ending sends after its cursor move: the modes that were set, then
// the screen's, with the cursor as the terminal told it (its own default
// where it told nothing).
std::string given_back(bool popped = false, bool meta = false, const std::string& cursor = "\x1b[0 q")
{
    return std::string(popped ? "\x1b[<u" : "") + (meta ? "\x1b[?1036l" : "") + keyboard_off + "\x1b[0m" +
           cursor + "\x1b[?25h\x1b[?7h";
}
const std::string restore_bytes = given_back();

bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Everything available on fd: waits up to first_ms for the first byte, then
// reads until the output pauses.
std::string read_all(int fd, int first_ms = 300)
{
    std::string s;
    int wait = first_ms;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) break;
        char bytes[4096];
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0) break;
        s.append(bytes, static_cast<std::size_t>(n));
        wait = 30;
    }
    return s;
}

Frame hello_frame()
{
    Frame f;
    f.cells[0] = {'H', 0x07};
    f.cells[1] = {'i', 0x07};
    f.cursor_x = 3;
    f.cursor_y = 1;
    return f;
}

// Bytes sent to the terminal's reader that nobody took, whole lines or not
// (a terminal in canonical mode, as the shell's is, counts whole lines only).
int unread_bytes(int fd)
{
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return -1;
    termios by_byte = saved;
    by_byte.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    tcsetattr(fd, TCSANOW, &by_byte);
    int unread = -1;
    ioctl(fd, FIONREAD, &unread);
    tcsetattr(fd, TCSANOW, &saved);
    return unread;
}

// An environment variable set (or unset, for nullptr) while the object
// lives, then put back as it was.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        const char* was = std::getenv(name);
        if (was != nullptr) was_ = was;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        if (was_) {
            setenv(name_, was_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> was_;
};

// The backend's clock run by hand while the object lives: it moves only by
// the waits that ran out and by advance_clock_us, so that what a test says
// of the time waited holds on a machine however loaded.
class HandClock {
  public:
    HandClock() { terminal::run_clock_by_hand(true); }
    ~HandClock() { terminal::run_clock_by_hand(false); }
    HandClock(const HandClock&) = delete;
    HandClock& operator=(const HandClock&) = delete;

    // The milliseconds the clock moved since the last look.
    long moved_ms()
    {
        const std::int64_t now = terminal::clock_us();
        const long moved = static_cast<long>((now - looked_us_) / 1000);
        looked_us_ = now;
        return moved;
    }

  private:
    std::int64_t looked_us_ = 0;
};

// How long the end of a run waits for the answers to the keyboard queries,
// and at most for the rest of a paste or a string.
constexpr long late_answer_wait_ms = 100;
constexpr long unfinished_input_wait_ms = 1000;

class TerminalBackend : public ::testing::Test {
  protected:
    int master = -1;
    int slave = -1;
    termios before{};

    void SetUp() override
    {
        winsize size{25, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        // The bytes are those of the sixteen colours, whatever TERM the tests run under.
        terminal::set_colour_mode(output::ColourMode::indexed);
    }

    void TearDown() override
    {
        terminal::run_clock_by_hand(false);
        terminal::set_colour_mode(std::nullopt);
        terminal::restore_terminal();
        if (master >= 0) close(master);
        close(slave);
    }

    // The set-up bytes wait for the first output after a start and go out
    // in the same write, ahead of it.
    bool setup_due = false;

    void start_keyboard()
    {
        ASSERT_TRUE(terminal::start_on(slave, slave, true));
        EXPECT_EQ(read_all(master, 0), "") << "the set-up went out before the first frame";
        setup_due = true;
    }

    // What the terminal has been sent since the last look, the set-up ahead
    // of the first output after a start taken off.
    std::string sent(int first_ms = 300)
    {
        std::string s = read_all(master, first_ms);
        if (setup_due && !s.empty()) {
            EXPECT_EQ(s.rfind(setup_bytes, 0), 0u) << "the set-up first, in the same write";
            s.erase(0, std::min(s.size(), setup_bytes.size()));
            setup_due = false;
        }
        return s;
    }

    void type(std::string_view bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    Keystroke next_key()
    {
        Keystroke k{0xEE, 0xEE};
        EXPECT_TRUE(terminal::wait_keystroke(k));
        return k;
    }

    void resize(unsigned short columns, unsigned short rows)
    {
        winsize size{rows, columns, 0, 0};
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
        raise(SIGWINCH);
    }
};

TEST_F(TerminalBackend, TakesRawModeAndGivesTheModesBack)
{
    start_keyboard();
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & (IXON | ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_cc[VMIN], 1);

    terminal::present(hello_frame());
    const std::string paint = sent();
    EXPECT_EQ(paint.rfind(keyboard_queries + "\x1b[H\x1b[37;40mHi", 0), 0u)
        << "the queries, then the whole picture from an absolute move";
    EXPECT_NE(paint.find("\x1b[4 q\x1b[?25h"), std::string::npos) << "an underline cursor";

    terminal::restore_terminal();
    EXPECT_EQ(sent(), "\r\n" + restore_bytes) << "a fresh line under the picture";
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(same_modes(before, after));
    terminal::restore_terminal();
    EXPECT_EQ(sent(50), "") << "a second restore sends nothing";
}

TEST_F(TerminalBackend, RestorePutsTheCursorWhereTheModelLeftIt)
{
    start_keyboard();
    Frame f = hello_frame();
    f.shape_start = 0;
    f.shape_end = 0;
    terminal::present(f);
    sent();
    f.cursor_x = 1;
    f.cursor_y = 25;
    terminal::present(f);  // a hidden cursor does not move while the program runs
    EXPECT_EQ(sent(50), "");
    terminal::restore_terminal(CursorEnd::at_cursor);
    EXPECT_EQ(sent(), "\r" + restore_bytes) << "the repaint ended on row 25";
}

TEST_F(TerminalBackend, SendsOnlyWhatChanged)
{
    start_keyboard();
    Frame f = hello_frame();
    terminal::present(f);
    sent();
    terminal::present(f);
    EXPECT_EQ(sent(50), "");
    f.cells[1] = {'o', 0x07};
    terminal::present(f);
    EXPECT_EQ(sent(), "\bo");
    terminal::beep();
    EXPECT_EQ(sent(), "\a");
}

TEST_F(TerminalBackend, ReadsKeysAndKeepsTypeAhead)
{
    HandClock clock;
    start_keyboard();
    type("\x1b[Aab\x1bn\r\n");
    EXPECT_EQ(next_key(), (Keystroke{0, 72}));
    EXPECT_EQ(next_key(), (Keystroke{'a', 0}));
    EXPECT_EQ(next_key(), (Keystroke{'b', 0}));
    EXPECT_EQ(next_key(), (Keystroke{0, 49}));
    EXPECT_EQ(next_key(), (Keystroke{13, 28}));
    EXPECT_FALSE(terminal::keystroke_waiting());

    // Keys typed during a delay wait for the program afterwards.
    clock.moved_ms();
    type("xy");
    terminal::delay_ms(60);
    EXPECT_EQ(clock.moved_ms(), 60);
    EXPECT_TRUE(terminal::keystroke_waiting());
    EXPECT_EQ(next_key(), (Keystroke{'x', 0}));
    EXPECT_EQ(next_key(), (Keystroke{'y', 0}));

    type("\x1b");
    EXPECT_EQ(next_key(), (Keystroke{27, 1})) << "a lone Esc once no more bytes come";

    type("abc");
    EXPECT_TRUE(terminal::keystroke_waiting());
    terminal::discard_keystrokes();
    EXPECT_FALSE(terminal::keystroke_waiting());
}

TEST_F(TerminalBackend, ADelayWithKeysTypedAheadSleepsAndLeavesTheirSequencesWhole)
{
    // One key typed ahead: the delay still sleeps rather than spinning.
    start_keyboard();
    type("x");
    rusage before_delay{};
    getrusage(RUSAGE_SELF, &before_delay);
    terminal::delay_ms(300);
    rusage after_delay{};
    getrusage(RUSAGE_SELF, &after_delay);
    const auto cpu_us = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    EXPECT_LT(cpu_us(after_delay) - cpu_us(before_delay), 100000) << "the delay kept the processor busy";
    EXPECT_EQ(next_key(), (Keystroke{'x', 0}));

    // So much typed ahead that the keyboard buffer fills up with an ESC
    // read behind it: the rest of its sequence, still in the terminal, is
    // read once there is room, however long the delay was.
    const int buffer_keys = static_cast<int>(keys::KeyQueue{}.keys.size());
    type(std::string(static_cast<std::size_t>(buffer_keys), 'y') + "\x1b");
    terminal::delay_ms(60);
    type("[A");
    for (int i = 0; i < buffer_keys; ++i) ASSERT_EQ(next_key(), (Keystroke{'y', 0})) << "key " << i;
    EXPECT_EQ(next_key(), (Keystroke{0, 72}));
    EXPECT_FALSE(terminal::keystroke_waiting());
}

// Before a wait, the frame goes out only once the waiting keys are used up,
// or once they have held it back for the frame interval.
TEST_F(TerminalBackend, WaitingKeysHoldTheFrameBackUntilUsedUpOrForTheIntervalAtMost)
{
    HandClock clock;
    start_keyboard();
    select_backend(BackendKind::terminal);
    type("ab");
    while (!keystroke_waiting()) {
    }
    terminal::present(Frame{});
    const Frame f = hello_frame();
    present_before_key(f);
    const std::string held = sent(50);
    EXPECT_EQ(held.find("Hi"), std::string::npos) << "keys were waiting";
    EXPECT_EQ(next_key(), (Keystroke{'a', 0}));
    EXPECT_EQ(next_key(), (Keystroke{'b', 0}));
    present_before_key(f);
    EXPECT_NE((held + sent()).find("Hi"), std::string::npos) << "no key was waiting";

    Frame later = f;
    later.cells[2] = {'!', 0x07};
    type("c");
    while (!keystroke_waiting()) {
    }
    terminal::advance_clock_us(frame_interval_us);
    present_before_key(later);
    EXPECT_NE(sent().find('!'), std::string::npos) << "the interval had passed";
    select_backend(BackendKind::scripted);
}

TEST_F(TerminalBackend, ASequenceCutByAReadIsOneKeyHoweverLongTheFramesTake)
{
    // 1,200 bytes of Up: the first read ends inside a sequence, and the
    // program takes far longer than the escape wait over the keys before it.
    HandClock clock;
    start_keyboard();
    std::string ups;
    for (int i = 0; i < 400; ++i) ups += "\x1b[A";
    type(ups);
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(next_key(), (Keystroke{0, 72})) << "key " << i;
        if (i < 300) terminal::advance_clock_us(1000);  // a slow frame
    }
    EXPECT_FALSE(terminal::keystroke_waiting());
}

TEST_F(TerminalBackend, ASequenceStaysWholeWhileARepaintWaitsForTheTerminal)
{
    // An ESC waits for its rest; a resize comes, and the repaint waits for
    // a terminal that is slow to take output, longer than the escape wait.
    // The rest of the sequence came meanwhile: the key is Up, not Esc.
    start_keyboard();
    terminal::present(hello_frame());
    sent();
    type("\x1b");
    std::thread slow_terminal([this] {
        usleep(5000);
        tcflow(slave, TCOOFF);  // the terminal takes no output for a while
        winsize size{30, 100, 0, 0};
        ioctl(master, TIOCSWINSZ, &size);
        kill(getpid(), SIGWINCH);
        usleep(10000);
        type("[A");
        usleep(3 * keys::escape_wait_ms * 1000);
        tcflow(slave, TCOON);
    });
    EXPECT_EQ(next_key(), (Keystroke{0, 72}));
    slow_terminal.join();
    sent();
}

TEST_F(TerminalBackend, CtrlBreakIsCountedAndLeavesItsKeystroke)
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

TEST_F(TerminalBackend, StopSignalsEndTheWaitAndTheDelay)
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
TEST_F(TerminalBackend, ARealTimeSignalBeforeTheFirstFrameEndsTheRunOnceItIsOut)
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

TEST_F(TerminalBackend, ALostTerminalEndsTheRun)
{
    start_keyboard();
    close(master);
    master = -1;
    Keystroke k;
    EXPECT_FALSE(terminal::wait_keystroke(k));
    EXPECT_EQ(terminal::stop_reason(), StopReason::hang_up);
}

TEST_F(TerminalBackend, AResizeRepaintsAndASmallWindowGetsTheNotice)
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
TEST_F(TerminalBackend, ACrashGivesTheTerminalBack)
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
TEST_F(TerminalBackend, AfterTheTerminalIsGivenBackSignalsActAsBeforeTheStart)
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

TEST_F(TerminalBackend, AStopFromOutsideGivesTheTerminalBackUntilContinued)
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
TEST_F(TerminalBackend, AContinueBeforeTheFirstFrameSendsTheSetUpOnce)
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

// --- The keyboard protocol ---------------------------------------------------------

const std::string flags_answer = "\x1b[?0u";
const std::string attributes_answer = "\x1b[?62;22c";
const std::string push_flags = "\x1b[>1u";

// What a program that reads keys sends as it ends: the flag popped where it
// was pushed, then the rest given back.
void expect_ending(const std::string& sent, bool popped)
{
    if (!popped) {
        EXPECT_EQ(sent.find("\x1b[<u"), std::string::npos) << "popped what was never pushed";
    }
    const std::string back = given_back(popped);
    ASSERT_GE(sent.size(), back.size());
    EXPECT_EQ(sent.substr(sent.size() - back.size()), back);
}

TEST_F(TerminalBackend, PushesTheFlagOnlyWhenTheFlagsAnswerComesFirst)
{
    struct AnswerCase {
        const char* what;
        std::string answers;
        bool pushed;
    };
    const AnswerCase cases[] = {
        {"a terminal that speaks the protocol", flags_answer + attributes_answer, true},
        {"a terminal that does not", attributes_answer, false},
        {"a flags answer after the attributes", attributes_answer + flags_answer, false},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.what);
        start_keyboard();
        terminal::present(hello_frame());
        const std::string first = sent();
        EXPECT_EQ(first.rfind(keyboard_queries, 0), 0u) << "with the first frame";
        terminal::present(hello_frame());
        EXPECT_EQ(sent(50), "") << "asked once";
        type(c.answers + "k");
        EXPECT_EQ(next_key(), (Keystroke{'k', 0})) << "the answers type nothing";
        EXPECT_EQ(sent(50), c.pushed ? push_flags : "");
        terminal::restore_terminal();
        expect_ending(sent(), c.pushed);
    }
}

TEST_F(TerminalBackend, WithTheProtocolEscComesAtOnce)
{
    HandClock clock;
    start_keyboard();
    terminal::present(hello_frame());
    type(flags_answer + attributes_answer);
    EXPECT_FALSE(terminal::keystroke_waiting());
    sent(50);
    type("\x1b[27u\x1b[100;3u");
    clock.moved_ms();
    EXPECT_EQ(next_key(), (Keystroke{27, 1}));
    EXPECT_EQ(clock.moved_ms(), 0) << "no wait for the rest of a sequence";
    EXPECT_EQ(next_key(), (Keystroke{0, 32})) << "alt-d";
}

TEST_F(TerminalBackend, TheEndWaitsBrieflyForAnswersStillDue)
{
    // Answered: the end takes the answer and goes at once, and none of it
    // is left for the shell to read.
    HandClock clock;
    start_keyboard();
    terminal::present(hello_frame());
    sent();
    type(flags_answer + attributes_answer);
    clock.moved_ms();
    terminal::restore_terminal();
    EXPECT_LT(clock.moved_ms(), late_answer_wait_ms);
    EXPECT_EQ(unread_bytes(slave), 0) << "an answer left for the shell";
    expect_ending(sent(), false);

    // Answered while the end waits: taken, and the end goes on at once.
    start_keyboard();
    terminal::present(hello_frame());
    sent();
    std::thread late_terminal([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        type(flags_answer + attributes_answer);
    });
    clock.moved_ms();
    terminal::restore_terminal();
    late_terminal.join();
    EXPECT_LT(clock.moved_ms(), late_answer_wait_ms) << "the end waited on after the answers came";
    EXPECT_EQ(unread_bytes(slave), 0) << "a late answer left for the shell";
    sent();

    // Not answered: a short bound from the queries, then the terminal is
    // given back anyway.
    start_keyboard();
    clock.moved_ms();
    terminal::present(hello_frame());
    terminal::restore_terminal();
    EXPECT_EQ(clock.moved_ms(), late_answer_wait_ms);
    sent();

    // Not answered in a run longer than that bound: no answer can still
    // be due, and the end does not wait.
    start_keyboard();
    terminal::present(hello_frame());
    terminal::advance_clock_us(150000);
    clock.moved_ms();
    terminal::restore_terminal();
    EXPECT_EQ(clock.moved_ms(), 0);
    sent();

    // Never asked (no frame was shown): no wait.
    start_keyboard();
    clock.moved_ms();
    terminal::restore_terminal();
    EXPECT_EQ(clock.moved_ms(), 0);
}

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

TEST_F(TerminalBackend, TheFlagIsPoppedAcrossAStopAndACrash)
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

// --- The cursor and the Alt key as the terminal had them ----------------------------

// The answers of the terminals where it was tried: the cursor's style
// (DECRQSS), its blink mode and "meta sends escape" (DECRQM 12, 1036).
const std::string xterm_answers =
    "\x1bP1$r2 q\x1b\\\x1b[?12;2$y\x1b[?1036;2$y\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

TEST_F(TerminalBackend, GivesTheCursorAndTheAltKeyBackAsEachTerminalAnswered)
{
    struct TerminalCase {
        const char* what;
        std::string answers;
        std::string set_then;  // what kova sends once the answers came
        bool popped, meta;
        std::string cursor;  // what the end sends for the cursor's style and blink mode
    };
    const TerminalCase cases[] = {
        {"xterm", xterm_answers, "\x1b[?1036h", false, true, "\x1b[2 q\x1b[?12l"},
        {"mlterm", "\x1bP1$r2 q\x1b\\\x1b[?12;0$y\x1b[?1036;2$y\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
         "\x1b[?1036h", false, true, "\x1b[2 q"},
        {"kitty", "\x1b[?0u\x1bP1$r1 q\x1b\\\x1b[?12;0$y\x1b[?1036;0$y\x1b[?62;c", push_flags, true, false,
         "\x1b[1 q"},
        {"urxvt", "\x1b[?12;2$y\x1b[?1036;0$y\x1b[?1;2c", "", false, false, "\x1b[0 q\x1b[?12l"},
        {"st", "\x1b[?6c", "", false, false, "\x1b[0 q"},
        {"xterm with meta sends escape on", "\x1bP1$r2 q\x1b\\\x1b[?12;2$y\x1b[?1036;1$y\x1b[?64;1c", "",
         false, false, "\x1b[2 q\x1b[?12l"},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.what);
        start_keyboard();
        terminal::present(hello_frame());
        EXPECT_EQ(sent().rfind(keyboard_queries, 0), 0u) << "asked with the first frame";
        type(c.answers + "k");
        EXPECT_EQ(next_key(), (Keystroke{'k', 0})) << "the answers type nothing";
        EXPECT_EQ(sent(50), c.set_then);
        terminal::restore_terminal();
        const std::string ending = sent();
        const std::string back = given_back(c.popped, c.meta, c.cursor);
        ASSERT_GE(ending.size(), back.size()) << ending;
        EXPECT_EQ(ending.substr(ending.size() - back.size()), back);
    }
}

// Across a stop from outside, and at a crash, with xterm's answers.
TEST_F(TerminalBackend, TheCursorAndTheAltKeyComeBackAcrossAStopAndACrash)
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

TEST_F(TerminalBackend, APasteComesAsOneKeystrokeWithItsText)
{
    start_keyboard();
    type("a\x1b[200~one\r\ntwo\x1b[201~b");
    EXPECT_EQ(next_key(), (Keystroke{'a', 0}));
    EXPECT_EQ(next_key(), paste_keystroke);
    PastedText text;
    ASSERT_TRUE(terminal::take_paste(text));
    EXPECT_EQ(std::string(text.chars.begin(), text.chars.begin() + text.length), "onetwo");
    EXPECT_EQ(next_key(), (Keystroke{'b', 0}));
    EXPECT_FALSE(terminal::take_paste(text));
}

TEST_F(TerminalBackend, TheEndTakesTheRestOfAPasteOrAStringFromTheShell)
{
    // The program has read the start; the rest is still in the terminal as
    // the run ends, or still coming in pieces 50 ms apart: none of it may
    // reach the shell, where a pasted line runs.
    struct Case {
        const char* what;
        std::string read_first;
        std::vector<std::string> left_in_terminal;
    };
    const Case cases[] = {
        {"a paste", "\x1b[200~one\r\n", {"echo two\r\nthree\x1b[201~"}},
        {"a paste whose end never comes", "\x1b[200~one\r\n", {"echo two\r\n"}},
        {"a title report", "\x1b]l", {"echo title\r\n\x1b\\"}},
        {"a title report in pieces", "\x1b]l", {"echo one\r\n", "echo two\r\n", "\x1b\\"}},
        {"a paste in pieces", "\x1b[200~one", {"\r\necho two", "\r\n", "\x1b[201~"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandClock clock;
        start_keyboard();
        terminal::present(hello_frame());
        type(attributes_answer + c.read_first);
        EXPECT_FALSE(terminal::keystroke_waiting());
        type(c.left_in_terminal.front());
        std::thread slow_terminal([this, &c] {
            for (std::size_t i = 1; i < c.left_in_terminal.size(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                type(c.left_in_terminal[i]);
            }
        });
        clock.moved_ms();
        terminal::restore_terminal();
        slow_terminal.join();
        EXPECT_LE(clock.moved_ms(), unfinished_input_wait_ms) << "the end waits a second at most";
        pollfd left{slave, POLLIN, 0};
        EXPECT_EQ(poll(&left, 1, 0), 0) << "bytes left for the shell";
        tcflush(slave, TCIFLUSH);
        sent();
    }
}

// A child that shares the wake pipe (forked once the first frame is out)
// may leave a byte in it that the program's own handlers never wrote. The
// waits that follow still take their time, a delay's and the end's for the
// rest of a paste, rather than return at once and spin: on the hand clock a
// spin never ends, and the run is stopped after far longer than its waits.
TEST_F(TerminalBackend, AWakeLeftByAForkedChildCutsNoWaitShort)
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

TEST_F(TerminalBackend, WithoutKeysOnlyTheOutputIsTaken)
{
    ASSERT_TRUE(terminal::start_on(-1, slave, false));
    EXPECT_EQ(read_all(master, 0), "") << "the set-up went out before the first frame";
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_TRUE(same_modes(before, during)) << "no raw mode";
    EXPECT_FALSE(terminal::keystroke_waiting());
    terminal::present(hello_frame());
    const std::string paint = sent();
    EXPECT_EQ(paint.rfind(screen_setup_bytes + "\x1b[37;40mHi", 0), 0u) << "no keyboard modes, no queries";
    // It cannot ask for the cursor's style, so it could not give it back:
    // the shape is left as the terminal has it.
    EXPECT_EQ(paint.find(" q"), std::string::npos) << "a cursor shape sent";
    terminal::restore_terminal(CursorEnd::at_cursor);
    EXPECT_EQ(sent(), "\x1b[0m\x1b[?25h\x1b[?7h");
}

TEST_F(TerminalBackend, TheColourDepthIsWhatTheTerminalSaysUnlessSetByHand)
{
    struct DepthCase {
        std::optional<output::ColourMode> by_hand;
        const char* term;
        const char* colorterm;
        std::string first_cells;
    };
    const DepthCase cases[] = {
        {std::nullopt, "xterm-256color", nullptr, "\x1b[38;5;248;48;5;16mHi"},
        {std::nullopt, "xterm-256color", "truecolor", "\x1b[38;2;170;170;170;48;2;0;0;0mHi"},
        {std::nullopt, "xterm", nullptr, "\x1b[37;40mHi"},
        {output::ColourMode::indexed, "xterm-256color", "truecolor", "\x1b[37;40mHi"},
        {output::ColourMode::palette_256, "xterm", nullptr, "\x1b[38;5;248;48;5;16mHi"},
    };
    for (const DepthCase& c : cases) {
        const ScopedVariable term("TERM", c.term);
        const ScopedVariable colorterm("COLORTERM", c.colorterm);
        terminal::set_colour_mode(c.by_hand);
        ASSERT_TRUE(terminal::start_on(-1, slave, false));
        terminal::present(hello_frame());
        EXPECT_EQ(sent().rfind(screen_setup_bytes + c.first_cells, 0), 0u)
            << "TERM=" << c.term << " COLORTERM=" << (c.colorterm ? c.colorterm : "(unset)");
        terminal::restore_terminal(CursorEnd::at_cursor);
        sent();
    }
}

TEST(TerminalBackendWithoutTty, RefusesKeysWithoutATerminalAndChangesNothing)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(terminal::start_on(fds[0], fds[1], true));
    close(fds[1]);
    EXPECT_EQ(read_all(fds[0], 50), "");
    close(fds[0]);
}

TEST(TerminalBackendWithoutTty, WritesThePictureOnceAtTheEnd)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_TRUE(terminal::start_on(-1, fds[1], false));
    Frame f = hello_frame();
    terminal::present(f);
    f.cells[2] = {'!', 0x08};
    terminal::present(f);
    terminal::beep();
    EXPECT_EQ(read_all(fds[0], 50), "") << "no terminal codes while it runs";
    raise(SIGINT);
    EXPECT_TRUE(terminal::take_break()) << "Ctrl-Break counts for a program writing to a file too";
    terminal::restore_terminal();
    close(fds[1]);
    EXPECT_EQ(read_all(fds[0]), "\x1b[0m\x1b[H\x1b[2J\x1b[37;40mHi\x1b[90m!\x1b[1;3H\x1b[0m");
    close(fds[0]);
}

TEST(TerminalBackendWithoutTty, ThePictureIsInTheSixteenColoursUnlessADepthIsSetByHand)
{
    // A file is no terminal: what the terminal says does not count.
    const ScopedVariable colorterm("COLORTERM", "truecolor");
    for (const auto& [by_hand, first_cells] :
         {std::pair<std::optional<output::ColourMode>, std::string>{std::nullopt, "\x1b[37;40mHi"},
          {output::ColourMode::palette_256, "\x1b[38;5;248;48;5;16mHi"}}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        terminal::set_colour_mode(by_hand);
        ASSERT_TRUE(terminal::start_on(-1, fds[1], false));
        terminal::present(hello_frame());
        terminal::restore_terminal();
        close(fds[1]);
        EXPECT_EQ(read_all(fds[0]), "\x1b[0m\x1b[H\x1b[2J" + first_cells + "\x1b[0m");
        close(fds[0]);
    }
    terminal::set_colour_mode(std::nullopt);
}

}  // namespace
