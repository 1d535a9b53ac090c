// The terminal backend on Windows. Without a console: a file or a pipe gets
// the last frame as a small ANSI picture, and kova's start refuses what is
// not a console. On a console (the suite run in a terminal, as
// tests/e2e_windows/console_tests.sh runs it under Wine): the cells, the
// cursor, the keys and resizes from input records and the console given back.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal_backend.h"
#include "tests/support/test_support.h"

namespace {

TEST(TerminalBackendWindows, AFileGetsTheLastFrameAsAPictureAndIsNoKeyboard)
{
    test_support::ScratchDir scratch;
    std::FILE* out = std::fopen("picture", "wb");
    ASSERT_NE(out, nullptr);
    const int fd = _fileno(out);
    EXPECT_FALSE(platform::terminal::start_on(fd, fd, true));
    ASSERT_TRUE(platform::terminal::start_on(fd, fd, false));
    platform::Frame frame;
    const std::string text = "HELLO";
    for (std::size_t i = 0; i < text.size(); ++i) frame.cells[i] = {static_cast<std::uint8_t>(text[i]), 0x0E};
    frame.cells[80] = {0xC4, 0x07};  // a box-drawing line in UTF-8
    platform::terminal::present(frame);
    platform::Keystroke key;
    EXPECT_FALSE(platform::terminal::wait_keystroke(key));
    platform::terminal::restore_terminal();
    std::fclose(out);
    const std::string picture = test_support::read_file("picture");
    EXPECT_NE(picture.find("HELLO"), std::string::npos) << picture;
    EXPECT_NE(picture.find("\xe2\x94\x80"), std::string::npos) << picture;
    EXPECT_EQ(picture.rfind("\x1b[", 0), 0u) << picture;
}

// --- On a console ------------------------------------------------------------

// The processor time this thread has used.
long thread_cpu_ms()
{
    FILETIME created{}, ended{}, kernel{}, user{};
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<long>((ticks(kernel) + ticks(user)) / 10000);
}

struct ConsoleState {
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    UINT input_code_page = 0;
    UINT output_code_page = 0;
    CONSOLE_CURSOR_INFO cursor{};
    bool operator==(const ConsoleState& o) const
    {
        return input_mode == o.input_mode && output_mode == o.output_mode &&
               input_code_page == o.input_code_page && output_code_page == o.output_code_page &&
               cursor.dwSize == o.cursor.dwSize && cursor.bVisible == o.cursor.bVisible;
    }
};

class WindowsConsole : public ::testing::Test {
  protected:
    void SetUp() override
    {
        in = GetStdHandle(STD_INPUT_HANDLE);
        out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        if (!GetConsoleMode(in, &mode) || !GetConsoleMode(out, &mode))
            GTEST_SKIP() << "no console: these run in a terminal (tests/e2e_windows/console_tests.sh)";
        before = state();
        FlushConsoleInputBuffer(in);
    }
    void TearDown() override { platform::terminal::restore_terminal(); }

    ConsoleState state() const
    {
        ConsoleState s;
        GetConsoleMode(in, &s.input_mode);
        GetConsoleMode(out, &s.output_mode);
        s.input_code_page = GetConsoleCP();
        s.output_code_page = GetConsoleOutputCP();
        GetConsoleCursorInfo(out, &s.cursor);
        return s;
    }
    CONSOLE_SCREEN_BUFFER_INFO window() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(out, &info);
        return info;
    }
    CHAR_INFO cell_at(int x, int y) const  // 1-based, in the window
    {
        const CONSOLE_SCREEN_BUFFER_INFO w = window();
        CHAR_INFO cell{};
        SMALL_RECT place{
            static_cast<SHORT>(w.srWindow.Left + x - 1), static_cast<SHORT>(w.srWindow.Top + y - 1),
            static_cast<SHORT>(w.srWindow.Left + x - 1), static_cast<SHORT>(w.srWindow.Top + y - 1)};
        ReadConsoleOutputW(out, &cell, COORD{1, 1}, COORD{0, 0}, &place);
        return cell;
    }
    void send(WORD code, wchar_t ch, DWORD modifiers = 0)
    {
        INPUT_RECORD r[2]{};
        for (int i = 0; i < 2; ++i) {
            r[i].EventType = KEY_EVENT;
            r[i].Event.KeyEvent.bKeyDown = i == 0;
            r[i].Event.KeyEvent.wRepeatCount = 1;
            r[i].Event.KeyEvent.wVirtualKeyCode = code;
            r[i].Event.KeyEvent.uChar.UnicodeChar = ch;
            r[i].Event.KeyEvent.dwControlKeyState = modifiers;
        }
        DWORD written = 0;
        WriteConsoleInputW(in, r, 2, &written);
    }

    HANDLE in = nullptr;
    HANDLE out = nullptr;
    ConsoleState before;
};

TEST_F(WindowsConsole, TakesTheConsoleAndGivesItAllBack)
{
    ASSERT_TRUE(platform::terminal::start(true));
    const ConsoleState taken = state();
    // Raw input: no line editing, no echo, Ctrl-C as a character; resize events.
    EXPECT_EQ(taken.input_mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT), 0u);
    EXPECT_NE(taken.input_mode & ENABLE_WINDOW_INPUT, 0u);
    EXPECT_EQ(taken.output_code_page, static_cast<UINT>(CP_UTF8));
    platform::terminal::restore_terminal(platform::CursorEnd::at_cursor);
    EXPECT_TRUE(state() == before);
}

TEST_F(WindowsConsole, AFrameShowsAsCellsWithThePcAttributesAndTheCursorInItsShape)
{
    ASSERT_TRUE(platform::terminal::start(true));
    platform::Frame frame;
    frame.cells[0] = {'K', 0x1E};             // yellow on blue
    frame.cells[1] = {0xC4, 0x4F};            // a box line, white on red
    frame.cells[79] = {0xDB, 0x0A};           // the last column
    frame.cells[24 * 80 + 3] = {0x01, 0x9C};  // the blink bit is left out
    frame.cursor_x = 10;
    frame.cursor_y = 5;
    frame.shape_start = 0;  // the block
    frame.shape_end = 14;
    platform::terminal::present(frame);
    struct Expected {
        int x, y;
        wchar_t ch;
        WORD attr;
    };
    const Expected cells[] = {
        {1, 1, L'K', 0x1E}, {2, 1, L'\u2500', 0x4F},  {80, 1, L'\u2588', 0x0A},
        {3, 1, L' ', 0x07}, {4, 25, L'\u263A', 0x1C},
    };
    const int rows = window().srWindow.Bottom - window().srWindow.Top + 1;
    for (const Expected& e : cells) {
        if (e.y > rows) continue;  // a console of 24 rows shows no row 25
        const CHAR_INFO c = cell_at(e.x, e.y);
        EXPECT_EQ(c.Char.UnicodeChar, e.ch) << e.x << "," << e.y;
        EXPECT_EQ(c.Attributes & 0xFF, e.attr) << e.x << "," << e.y;
    }
    const CONSOLE_SCREEN_BUFFER_INFO w = window();
    EXPECT_EQ(w.dwCursorPosition.X - w.srWindow.Left, 9);
    EXPECT_EQ(w.dwCursorPosition.Y - w.srWindow.Top, 4);
    CONSOLE_CURSOR_INFO look{};
    GetConsoleCursorInfo(out, &look);
    EXPECT_TRUE(look.bVisible);
    EXPECT_EQ(look.dwSize, 100u);
    frame.shape_start = frame.shape_end = 0;  // hidden
    platform::terminal::present(frame);
    GetConsoleCursorInfo(out, &look);
    EXPECT_FALSE(look.bVisible);
    platform::terminal::restore_terminal(platform::CursorEnd::below_picture);
    // Under all that the picture shows: row 25 holds a cell, so the last row.
    EXPECT_EQ(window().dwCursorPosition.X - window().srWindow.Left, 0);
    EXPECT_TRUE(state() == before);
}

TEST_F(WindowsConsole, InputRecordsArriveAsPcKeystrokes)
{
    ASSERT_TRUE(platform::terminal::start(true));
    send(VK_UP, 0);
    send('N', L'n', LEFT_ALT_PRESSED);
    send(VK_RETURN, L'\r');
    send(0, L'\u00e9');  // a character typed on another layout
    send(VK_ESCAPE, 0);
    std::vector<platform::Keystroke> got;
    platform::Keystroke k;
    while (got.size() < 5 && platform::terminal::wait_keystroke(k)) got.push_back(k);
    const std::vector<platform::Keystroke> expected = {{0, 72}, {0, 49}, {13, 28}, {0x82, 0}, {27, 1}};
    EXPECT_EQ(got, expected);
    // A key typed during a delay waits for the program; the delay sleeps meanwhile.
    send('A', L'a');
    const long cpu_before = thread_cpu_ms();
    platform::terminal::delay_ms(100);
    EXPECT_LT(thread_cpu_ms() - cpu_before, 50) << "the delay spun with a key waiting";
    EXPECT_TRUE(platform::terminal::keystroke_waiting());
    platform::terminal::discard_keystrokes();
    EXPECT_FALSE(platform::terminal::keystroke_waiting());
}

// So much typed ahead during a delay that the keyboard buffer fills up with
// an ESC read behind it: the rest of its sequence, still in the console, is
// read once there is room, however long the delay was.
TEST_F(WindowsConsole, ASequenceLeftInTheConsoleDuringADelayIsOneKey)
{
    ASSERT_TRUE(platform::terminal::start(true));
    std::vector<INPUT_RECORD> records;
    const auto add = [&](wchar_t ch, BOOL down) {
        INPUT_RECORD r{};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = down;
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.uChar.UnicodeChar = ch;
        records.push_back(r);
    };
    // A release first, which gives no key: the records are taken 32 at a
    // time, so the buffer's 256th key comes in the middle of a batch.
    add(L'x', FALSE);
    const int keys_before = 286;
    for (int i = 0; i < keys_before; ++i) add(L'x', TRUE);
    for (const wchar_t ch : {L'\x1b', L'[', L'A'}) add(ch, TRUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(in, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
    platform::terminal::delay_ms(100);
    platform::Keystroke k;
    for (int i = 0; i < keys_before; ++i) {
        ASSERT_TRUE(platform::terminal::wait_keystroke(k));
        ASSERT_EQ(k, (platform::Keystroke{'x', 0})) << "key " << i;
    }
    ASSERT_TRUE(platform::terminal::wait_keystroke(k));
    EXPECT_EQ(k, (platform::Keystroke{0, 72})) << "up, not Esc and two characters";
    EXPECT_FALSE(platform::terminal::keystroke_waiting());
}

// A resize comes as a record among the keys (Wine's console sends none of its
// own, so the test puts one there): the window is painted again whole.
TEST_F(WindowsConsole, AResizeRecordPaintsTheWindowAgain)
{
    ASSERT_TRUE(platform::terminal::start(true));
    platform::Frame frame;
    frame.cells[0] = {'K', 0x1E};
    platform::terminal::present(frame);
    ASSERT_EQ(cell_at(1, 1).Char.UnicodeChar, L'K');
    // Another program writes over the window; the next frame is the same.
    const CONSOLE_SCREEN_BUFFER_INFO w = window();
    CHAR_INFO other{};
    other.Char.UnicodeChar = L'x';
    other.Attributes = 0x07;
    SMALL_RECT place{w.srWindow.Left, w.srWindow.Top, w.srWindow.Left, w.srWindow.Top};
    ASSERT_TRUE(WriteConsoleOutputW(out, &other, COORD{1, 1}, COORD{0, 0}, &place));
    platform::terminal::present(frame);
    ASSERT_EQ(cell_at(1, 1).Char.UnicodeChar, L'x') << "only what changed is written";

    INPUT_RECORD resize{};
    resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
    resize.Event.WindowBufferSizeEvent.dwSize = w.dwSize;
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(in, &resize, 1, &written));
    EXPECT_FALSE(platform::terminal::keystroke_waiting()) << "a resize is no key";
    EXPECT_FALSE(platform::terminal::keystroke_waiting());
    EXPECT_EQ(cell_at(1, 1).Char.UnicodeChar, L'K');
    EXPECT_EQ(cell_at(1, 1).Attributes & 0xFF, 0x1E);
    platform::terminal::restore_terminal();
    EXPECT_TRUE(state() == before);
}

}  // namespace
