// What the POSIX terminal backend's tests on a pseudo-terminal share: the
// bytes the backend sends as it starts and ends, the keyboard's answers,
// reading what the terminal was sent, a clock run by hand, and a fixture
// that opens a pseudo-terminal for each test.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/terminal_backend.h"
#include "platform/terminal_output.h"

namespace terminal_pty_tests {

using namespace platform;

inline const std::string screen_setup_bytes = "\x1b[0m\x1b[?7l\x1b[H\x1b[2J";
// A program that reads keys also turns bracketed paste on and puts the
// cursor keys and the keypad in application mode, and gives them back at
// the end; it asks its queries with its first frame.
inline const std::string keyboard_on = "\x1b[?2004h\x1b[?1h\x1b=";
inline const std::string keyboard_off = "\x1b[?2004l\x1b[?1l\x1b>";
inline const std::string setup_bytes = screen_setup_bytes + keyboard_on;
inline const std::string keyboard_queries = "\x1b[?u\x1bP$q q\x1b\\\x1b[?12$p\x1b[?1036$p\x1b[c";

// What an ending sends after its cursor move: the modes that were set, then
// the screen's, with the cursor as the terminal told it (its own default
// where it told nothing).
inline std::string given_back(bool popped = false, bool meta = false, const std::string& cursor = "\x1b[0 q")
{
    return std::string(popped ? "\x1b[<u" : "") + (meta ? "\x1b[?1036l" : "") + keyboard_off + "\x1b[0m" +
           cursor + "\x1b[?25h\x1b[?7h";
}
inline const std::string restore_bytes = given_back();

inline bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Everything available on fd: waits up to first_ms for the first byte, then
// reads until the output pauses.
inline std::string read_all(int fd, int first_ms = 300)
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

inline Frame hello_frame()
{
    Frame f;
    f.cells[0] = {'H', 0x07};
    f.cells[1] = {'i', 0x07};
    f.cursor_x = 3;
    f.cursor_y = 1;
    return f;
}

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

class TerminalOnPty : public ::testing::Test {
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

// --- The keyboard's answers -----------------------------------------------------------

inline const std::string flags_answer = "\x1b[?0u";
inline const std::string attributes_answer = "\x1b[?62;22c";
inline const std::string push_flags = "\x1b[>1u";

// What a program that reads keys sends as it ends: the flag popped where it
// was pushed, then the rest given back.
inline void expect_ending(const std::string& sent, bool popped)
{
    if (!popped) {
        EXPECT_EQ(sent.find("\x1b[<u"), std::string::npos) << "popped what was never pushed";
    }
    const std::string back = given_back(popped);
    ASSERT_GE(sent.size(), back.size());
    EXPECT_EQ(sent.substr(sent.size() - back.size()), back);
}

// The answers of the terminals where it was tried: the cursor's style
// (DECRQSS), its blink mode and "meta sends escape" (DECRQM 12, 1036).
inline const std::string xterm_answers =
    "\x1bP1$r2 q\x1b\\\x1b[?12;2$y\x1b[?1036;2$y\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

}  // namespace terminal_pty_tests
