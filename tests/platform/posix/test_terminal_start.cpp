// The terminal backend's start and its end on a pseudo-terminal: the modes
// it takes and gives back, the bytes it sends, what the end waits for and
// leaves to the shell; and its output to a file or a pipe.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/posix/terminal_pty_fixture.h"

using namespace platform;
using namespace terminal_pty_tests;

namespace {

class TerminalStart : public TerminalOnPty {};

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

// How long the end of a run waits for the answers to the keyboard queries,
// and at most for the rest of a paste or a string.
constexpr long late_answer_wait_ms = 100;
constexpr long unfinished_input_wait_ms = 1000;

TEST_F(TerminalStart, TakesRawModeAndGivesTheModesBack)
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

TEST_F(TerminalStart, RestorePutsTheCursorWhereTheModelLeftIt)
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

TEST_F(TerminalStart, SendsOnlyWhatChanged)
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

TEST_F(TerminalStart, PushesTheFlagOnlyWhenTheFlagsAnswerComesFirst)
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

TEST_F(TerminalStart, TheEndWaitsBrieflyForAnswersStillDue)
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

TEST_F(TerminalStart, GivesTheCursorAndTheAltKeyBackAsEachTerminalAnswered)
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

TEST_F(TerminalStart, TheEndTakesTheRestOfAPasteOrAStringFromTheShell)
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

TEST_F(TerminalStart, WithoutKeysOnlyTheOutputIsTaken)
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

TEST_F(TerminalStart, TheColourDepthIsWhatTheTerminalSaysUnlessSetByHand)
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
