// The console model: write rules, scrolling, attributes, keys and breaks.
#include <gtest/gtest.h>

#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/support/test_support.h"

using namespace screen;
using test_support::press;
using test_support::row_text;

namespace {

// Drives the console through its calls and checks the resulting cells, cursor, attribute and keys,
// with a scripted backend in place of a real terminal. The fixture starts both afresh for each
// test, so queued keys, the clock and the counters carry over just between the steps of one test.
// Writes change a frame in memory, which is presented when a read finds no key waiting. A break
// that is acted on, or a read after the scripted keys have run out, comes back as a ProgramEnd
// exception thrown from that write or read.
class Console : public ::testing::Test {
  protected:
    void SetUp() override { test_support::start_scripted_console(); }
};

TEST_F(Console, StartsAsBlanksInLightGreyWithBreakCheckOn)
{
    EXPECT_EQ(text_attribute(), 0x07);
    EXPECT_TRUE(break_check());
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
    EXPECT_EQ(cell_at(80, 25).ch, 32);
}

TEST_F(Console, TakesTheAttributeUnderTheCursorWithoutBlink)
{
    platform::Frame start;
    start.cursor_x = 10;
    start.cursor_y = 3;
    start.cells[2 * 80 + 9].attr = 0x9E;
    platform::scripted::set_initial_frame(start);
    // The fixture has already started the console on a blank frame, so it is started again to pick
    // up this one. The cell at index 2 * 80 + 9 is column 10 of row 3, right under the cursor, and
    // 0x9E without blink bit 7 is 0x1E.
    start_console();
    EXPECT_EQ(text_attribute(), 0x1E);
}

struct CursorCase {
    const char* what;
    int x, y;
    std::string_view text;
    int end_x, end_y;
    // Whether the screen moved up a row. The end position can't tell: a line feed on row 25 leaves
    // the cursor where it was.
    bool scrolled;
};

TEST_F(Console, WriteRulesMoveTheCursorAndScroll)
{
    const std::string eighty(80, 'a');
    // The cursor wraps as soon as column 80 is written, not at the next character: 80 letters on
    // row 24 already end at column 1 of row 25, and a single x in the last cell scrolls.
    const CursorCase cases[] = {
        {"80 characters from column 1 go to the next row", 1, 24, eighty, 1, 25, false},
        {"the last cell of row 25 scrolls", 80, 25, "x", 1, 25, true},
        {"line feed keeps the column", 5, 3, "\n", 5, 4, false},
        {"line feed on row 25 scrolls", 5, 25, "\n", 5, 25, true},
        {"carriage return goes to column 1", 40, 7, "\r", 1, 7, false},
        {"backspace moves left", 40, 7, "\b", 39, 7, false},
        {"backspace stays in column 1", 1, 7, "\b", 1, 7, false},
        {"the bell neither moves nor writes", 40, 7, "\a", 40, 7, false},
        {"escape is a glyph", 40, 7, "\x1b", 41, 7, false},
    };
    for (const CursorCase& c : cases) {
        test_support::start_scripted_console();
        // This has to follow the restart, which blanks the screen. put_cell leaves the cursor
        // alone, so it does not disturb the case.
        put_cell(0, 'T', 0x07);  // marks row 1: gone after a scroll
        goto_xy(c.x, c.y);
        write_text(c.text);
        EXPECT_EQ(where_x(), c.end_x) << c.what;
        EXPECT_EQ(where_y(), c.end_y) << c.what;
        EXPECT_EQ(cell_at(1, 1).ch == 'T', !c.scrolled) << c.what;
    }
}

TEST_F(Console, ScrollingBlanksTheNewRowInTheCurrentAttribute)
{
    put_cell(80, 'R', 0x07);  // column 1 of row 2
    set_text_attribute(0x4E);
    goto_xy(80, 25);
    write_char('x');
    EXPECT_EQ(cell_at(1, 1).ch, 'R');
    // The x was written on row 25 and went up with its row, as the R went from row 2 to row 1.
    EXPECT_EQ(cell_at(80, 24).ch, 'x');
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(cell_at(x, 25).attr, 0x4E);
}

TEST_F(Console, BellSoundsWithoutTouchingCells)
{
    goto_xy(3, 3);
    write_text("a\ab");
    EXPECT_EQ(row_text(3, 3, 3), "ab ");
    EXPECT_EQ(platform::scripted::bell_count(), 1);
}

TEST_F(Console, GotoOutOfRangeLeavesTheCursor)
{
    goto_xy(10, 10);
    // One step outside each edge. A bad column or row rejects the whole move, so the valid half of
    // the pair is not applied either.
    for (auto [x, y] : {std::pair{81, 1}, {0, 5}, {1, 26}, {1, 0}}) {
        goto_xy(x, y);
        EXPECT_EQ(where_x(), 10);
        EXPECT_EQ(where_y(), 10);
    }
}

TEST_F(Console, AttributeOperations)
{
    struct Case {
        const char* what;
        std::uint8_t before;
        void (*op)();
        std::uint8_t after;
    };
    // The attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink
    // in bit 7. Background 9 is cut to three bits, 9 & 7 = 1, so 0x07 becomes 0x17; background 4
    // on 0x87 gives 0x80 + 0x40 + 0x07 = 0xC7.
    const Case cases[] = {
        {"colour keeps background, clears blink", 0x9E, [] { set_text_color(14); }, 0x1E},
        {"background uses three bits", 0x07, [] { set_text_background(9); }, 0x17},
        {"background keeps blink", 0x87, [] { set_text_background(4); }, 0xC7},
        {"set_colors", 0xFF, [] { set_colors(12, 0); }, 0x0C},
    };
    for (const Case& c : cases) {
        set_text_attribute(c.before);
        c.op();
        EXPECT_EQ(text_attribute(), c.after) << c.what;
    }
}

TEST_F(Console, ClearsUseTheCurrentAttribute)
{
    set_colors(15, 1);
    clear_screen();
    EXPECT_EQ(cell_at(80, 25).attr, 0x1F);
    EXPECT_EQ(where_x(), 1);
    goto_xy(70, 4);
    set_colors(0, 7);
    // Index 3 * 80 + 68 is column 69 of row 4, just left of the cursor, so a clear that began one
    // cell early would wipe it.
    put_cell(3 * 80 + 68, 'k', 0x1F);
    clear_to_eol();
    EXPECT_EQ(cell_at(69, 4).ch, 'k');
    EXPECT_EQ(cell_at(70, 4).attr, 0x70);
    EXPECT_EQ(cell_at(80, 4).attr, 0x70);
    EXPECT_EQ(cell_at(1, 5).attr, 0x1F);
    EXPECT_EQ(where_x(), 70);
}

TEST_F(Console, WriteNumber)
{
    // -32768 is the edge case: its positive counterpart does not fit in 16 bits, so it can't be
    // negated as a std::int16_t.
    const std::pair<std::int16_t, std::string_view> cases[] = {
        {0, "0"}, {7, "7"}, {56, "56"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"}};
    for (auto [n, text] : cases) {
        goto_xy(1, 1);
        clear_to_eol();
        write_number(n);
        EXPECT_EQ(row_text(1, 1, static_cast<int>(text.size()) + 1), std::string(text) + " ");
    }
}

TEST_F(Console, PutCellTouchesNeitherCursorNorAttribute)
{
    goto_xy(5, 5);
    set_text_attribute(0x1F);
    put_cell(1999, 'z', 0x4E);
    EXPECT_EQ(cell_at(80, 25).ch, 'z');
    EXPECT_EQ(cell_at(80, 25).attr, 0x4E);
    EXPECT_EQ(where_x(), 5);
    EXPECT_EQ(text_attribute(), 0x1F);
}

TEST_F(Console, KeyCodesOfOrdinaryAndExtendedKeys)
{
    const std::pair<platform::Keystroke, KeyCode> cases[] = {
        {{0, 32}, key_alt_d}, {{32, 57}, key_space}, {{0, 71}, key_home},  {{13, 28}, key_enter},
        {{0, 49}, key_alt_n}, {{255, 0}, 255},       {{0, 0}, key_ctrl_c},  // what Ctrl-Break leaves
    };
    // The strokes are queued first and read back in the same order, so one that gave two codes or
    // none would shift the results after it.
    for (auto [stroke, code] : cases) platform::scripted::push_key(stroke);
    for (auto [stroke, code] : cases) EXPECT_EQ(read_key_code(), code);
}

TEST_F(Console, ReadCharGivesTheScanCodeAfterTheZero)
{
    press(key_up);
    EXPECT_TRUE(key_pressed());
    EXPECT_EQ(read_char(), 0);
    // An extended key takes two reads. After the 0 its scan code is still pending, so key_pressed
    // has to stay true although no further key was typed.
    EXPECT_TRUE(key_pressed());
    EXPECT_EQ(read_char(), 72);
    EXPECT_FALSE(key_pressed());
}

TEST_F(Console, ReadKeyCodeNeverReturnsZero)
{
    // Scan 255 stands for a paste, which read_key_code drops.
    for (int scan = 0; scan < 255; ++scan) platform::scripted::push_key({0, static_cast<std::uint8_t>(scan)});
    for (int scan = 0; scan < 255; ++scan) ASSERT_NE(read_key_code(), 0) << scan;
}

TEST_F(Console, ReadingPresentsTheScreenFirstUnlessTheKeyIsWaiting)
{
    using platform::scripted::last_presented;
    using platform::scripted::present_count;
    // Typed one at a time: the screen is shown before every wait.
    platform::scripted::set_keys_one_at_a_time(true);
    write_text("typed");
    press('k');
    read_key_code();
    EXPECT_EQ(last_presented().cells[0].ch, 't');
    // The count runs on through the test, so the same 1 after the two queued keys below means that
    // neither of those reads presented anything.
    EXPECT_EQ(present_count(), 1);

    // Queued: waiting keys are read at once, the screen is shown when none is left.
    platform::scripted::set_keys_one_at_a_time(false);
    goto_xy(1, 1);
    write_text("queued");
    press('k');
    press(key_down);
    EXPECT_EQ(read_key_code(), 'k');
    EXPECT_EQ(read_key_code(), key_down);
    EXPECT_EQ(present_count(), 1);
    // The queue is empty now, so the read presents the screen before it finds that no key will
    // come and throws.
    EXPECT_THROW(read_key_code(), ProgramEnd);
    EXPECT_EQ(present_count(), 2);
    EXPECT_EQ(last_presented().cells[0].ch, 'q');
}

TEST_F(Console, AnEmptyScriptIsALostTerminal)
{
    try {
        read_key_code();
        FAIL() << "read returned";
    } catch (const ProgramEnd& end) {
        EXPECT_TRUE(end.terminal_lost);
        EXPECT_EQ(end.exit_code, 129);
    }
}

TEST_F(Console, BreakWithBreakCheckOffIsTheKeyThree)
{
    set_break_check(false);
    platform::scripted::push_break();
    press('a');
    // With the break check on, this write would throw. Here the break stays in the queue ahead of
    // the a and is read as a key.
    write_text("still running");
    EXPECT_EQ(read_key_code(), key_ctrl_c);
    EXPECT_EQ(read_key_code(), 'a');
}

TEST_F(Console, BreakWithBreakCheckOnEndsWithCaretC)
{
    press('a');
    platform::scripted::push_break();
    goto_xy(1, 3);
    try {
        write_text("x");
        FAIL() << "the break was not acted on";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exit_code, 255);
        EXPECT_FALSE(end.terminal_lost);
    }
    // The x is on the screen before the break is acted on; then ^C is written and the cursor goes
    // to the next row.
    EXPECT_EQ(row_text(3, 1, 4), "x^C ");
    EXPECT_EQ(where_y(), 4);
    // The a typed before the break is dropped as well, so no old key is left over.
    EXPECT_EQ(platform::scripted::keys_left(), 0u);
}

// write_chars, write_glyphs and write_spaces leave the screen as the same
// characters written one by one, through the wrap at column 80 and the
// scroll below row 25, and act on a waiting break after the first one.
TEST_F(Console, RunsWriteAsTheirCharactersOneByOne)
{
    // 98 characters, enough to wrap and scroll from column 70 of row 24. As spaces, 11 finish row
    // 24, 80 fill row 25 and cause the scroll, and 7 go on the new row.
    const std::string text = "ab\r\n\acd\b" + std::string(90, 'e');
    const auto* chars = reinterpret_cast<const std::uint8_t*>(text.data());
    const int count = static_cast<int>(text.size());
    struct RunCase {
        const char* what;
        void (*run)(const std::uint8_t*, int);
        void (*one)(std::uint8_t);
    };
    const RunCase cases[] = {
        {"write_chars", write_chars, write_char},
        {"write_glyphs", write_glyphs, write_glyph},
        {"write_spaces", [](const std::uint8_t*, int n) { write_spaces(n); },
         [](std::uint8_t) { write_char(' '); }},
    };
    for (const RunCase& c : cases) {
        const auto start = [] {
            test_support::start_scripted_console();
            put_cell(0, 'T', 0x07);
            set_text_attribute(0x1E);
            goto_xy(70, 24);
        };
        start();
        for (int i = 0; i < count; ++i) c.one(chars[i]);
        // A copy, because the next start resets the console's own frame.
        const platform::Frame one_by_one = frame();
        start();
        c.run(chars, count);
        EXPECT_TRUE(frame() == one_by_one) << c.what;
        EXPECT_EQ(cell_at(1, 1).ch, ' ') << c.what << ": scrolled";

        start();
        platform::scripted::push_break();
        goto_xy(1, 3);
        EXPECT_THROW(c.run(reinterpret_cast<const std::uint8_t*>("xyz"), 3), ProgramEnd) << c.what;
        // Column 1 is left out, since it holds x or a blank depending on the function. The ^C in
        // column 2 shows that the run stopped after one character.
        EXPECT_EQ(row_text(3, 2, 3), "^C ") << c.what;
    }
}

TEST_F(Console, DelayAdvancesTheClock)
{
    delay_ms(1000);
    EXPECT_EQ(platform::scripted::clock_ms(), 1000u);
}

}  // namespace
