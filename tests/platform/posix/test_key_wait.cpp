// The terminal backend's wait for keys on a pseudo-terminal: type-ahead,
// a delay, sequences cut by a read or a slow terminal, a paste, a lost
// terminal.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/key_queue.h"
#include "platform/pending_input.h"
#include "tests/platform/posix/terminal_pty_fixture.h"

using namespace platform;
using namespace terminal_pty_tests;

namespace {

class KeyWait : public TerminalOnPty {};

TEST_F(KeyWait, ReadsKeysAndKeepsTypeAhead)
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

TEST_F(KeyWait, ADelayWithKeysTypedAheadSleepsAndLeavesTheirSequencesWhole)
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
TEST_F(KeyWait, WaitingKeysHoldTheFrameBackUntilUsedUpOrForTheIntervalAtMost)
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

TEST_F(KeyWait, ASequenceCutByAReadIsOneKeyHoweverLongTheFramesTake)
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

TEST_F(KeyWait, ASequenceStaysWholeWhileARepaintWaitsForTheTerminal)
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

TEST_F(KeyWait, ALostTerminalEndsTheRun)
{
    start_keyboard();
    close(master);
    master = -1;
    Keystroke k;
    EXPECT_FALSE(terminal::wait_keystroke(k));
    EXPECT_EQ(terminal::stop_reason(), StopReason::hang_up);
}

TEST_F(KeyWait, WithTheProtocolEscComesAtOnce)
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

TEST_F(KeyWait, APasteComesAsOneKeystrokeWithItsText)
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

}  // namespace
