// The bytes sent to the terminal: only changed cells, short cursor moves,
// attributes where they change, code page 437 glyphs, cursor shapes, the
// last cell, a terminal too small, and the picture written to a file.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/terminal_output.h"

using namespace platform;
using namespace platform::output;

namespace {

// Checks the encoder that takes a terminal from what it shows to a new Frame, comparing the exact
// bytes. A typical test makes a blank frame, has known_view describe a terminal that already shows
// it, changes a copy with put or set_cursor, and passes view and copy to update. Encoding also
// brings the view up to date, so the order of updates within a test matters and repeating one
// sends nothing. The encoders append to one shared buffer, whose length must be set to 0 before a
// separate run.
constexpr std::uint8_t hidden = 0;

// With both shape lines at 0 the cursor is hidden, which keeps cursor sequences out of tests that
// compare cells only. The rest stays at Frame's defaults: blanks, and the cursor at 1,1, so an X
// put there needs no move.
Frame blank_frame()
{
    Frame f;
    f.shape_start = hidden;
    f.shape_end = hidden;
    return f;
}

// x and y count from 1, while cells is one run of rows: 10,5 is cell 4 * 80 + 9 = 329. Nothing is
// clipped, so text too long for its row runs on into the next, and the caller must stay within the
// 25 rows.
void put(Frame& f, int x, int y, std::string_view text, std::uint8_t attr)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        f.cells[(y - 1) * screen_columns + (x - 1) + static_cast<int>(i)] = {
            static_cast<std::uint8_t>(text[i]), attr};
}

// The pairs used here are 0,0 for hidden, 13,14 for an underline and 0,14 for a block. Position
// and shape are stored as given; fitting them to a smaller terminal is left to the encoder.
void set_cursor(Frame& f, int x, int y, std::uint8_t start, std::uint8_t end)
{
    f.cursor_x = static_cast<std::uint8_t>(x);
    f.cursor_y = static_cast<std::uint8_t>(y);
    f.shape_start = start;
    f.shape_end = end;
}

// A terminal that shows `shown`, with the attribute and cursor it was left in.
TerminalView known_view(const Frame& shown, int attr = 0x07, int columns = 80, int rows = 25)
{
    TerminalView v;
    v.shown = shown;
    v.cells_known = true;
    v.needs_clear = false;
    v.columns = columns;
    v.rows = rows;
    // -1 stands for an unknown attribute, after which the first cell has to state both of its
    // colours.
    v.attr = attr;
    v.cursor_x = shown.cursor_x;
    // A 24-row terminal has no row 25, so a cursor the frame has there stands on row 24.
    v.cursor_y = shown.cursor_y < rows ? shown.cursor_y : rows;
    v.look = cursor_hidden(shown) ? CursorLook::hidden : CursorLook::visible;
    // The shape is recorded only for a visible cursor. After a hidden one it is still unset, and
    // the tests that show the cursor expect a shape sequence even for an underline.
    if (!cursor_hidden(shown)) v.shape = cursor_block(shown) ? CursorShape::block : CursorShape::underline;
    return v;
}

OutputBuffer buffer;

// Returns only what this step sends. The view comes back describing next, so a following call
// encodes just the difference from there.
std::string update(TerminalView& v, const Frame& next)
{
    buffer.length = 0;
    encode_update(v, next, buffer);
    return std::string(buffer.bytes.data(), static_cast<std::size_t>(buffer.length));
}

TEST(TerminalOutput, SendsExactlyTheChangedCells)
{
    const Frame before = blank_frame();
    TerminalView v = known_view(before);
    Frame next = before;
    put(next, 10, 5, "AB", 0x1E);
    put(next, 20, 5, "C", 0x07);
    // 0x1E is bright yellow on blue, 93;44. After AB the cursor is in column 12, and 20 - 12 gives
    // the move of 8 to the C.
    EXPECT_EQ(update(v, next), "\x1b[5;10H\x1b[93;44mAB\x1b[8C\x1b[37;40mC");
    EXPECT_EQ(update(v, next), "") << "nothing changed, nothing sent";
}

TEST(TerminalOutput, CellsThatLookTheSameAreNotSent)
{
    const Frame before = blank_frame();
    TerminalView v = known_view(before);
    Frame next = before;
    put(next, 1, 1, "\xFF", 0x07);                     // 255 shows as a blank
    put(next, 2, 1, std::string_view("\0", 1), 0x0E);  // so does 0, and a blank's colour cannot be seen
    put(next, 3, 1, " ", 0x87);                        // nor its blink
    EXPECT_EQ(update(v, next), "");
    put(next, 4, 1, " ", 0x17);  // its background can
    // The three blanks go out in the attribute in force, 0x07, although cells 2 and 3 hold 0x0E
    // and 0x87, because they look the same. They take 3 bytes and a move to column 4 takes 4.
    EXPECT_EQ(update(v, next), "   \x1b[44m ") << "three blanks written over cost less than a move";
}

TEST(TerminalOutput, ABlankNeverBlinksNotEvenAfterABlinkingCell)
{
    // The blanks after a blinking "9" carry its blink bit, as a blank fill does.
    Frame next = blank_frame();
    put(next, 1, 1, "9  x", 0x8E);
    put(next, 4, 1, "x", 0x0E);
    TerminalView v = known_view(blank_frame());
    // After the 9 blink is in force, so blanks written now would carry it. Columns 2 and 3 already
    // look right and can be passed over; blink goes off just before the x.
    EXPECT_EQ(update(v, next), "\x1b[5;93m9\x1b[4G\x1b[25mx")
        << "the gap is moved over, not written in blink";

    // With no cell known nothing can be passed over, so the blanks have to be written and blink
    // goes off before them. The 76 blanks after the x need no new colour, since theirs cannot be
    // seen.
    TerminalView repaint = known_view(blank_frame(), -1);
    repaint.cells_known = false;
    const std::string first_row = "\x1b[5;93;40m9\x1b[25m  x" + std::string(76, ' ') + "\r\n";
    EXPECT_EQ(update(repaint, next).substr(0, first_row.size()), first_row);
}

TEST(TerminalOutput, ChoosesShortCursorMoves)
{
    struct MoveCase {
        const char* what;
        int from_x, from_y;
        const char* text;
        int x, y;
        const char* bytes;
    };
    // The shortest form wins: two backspaces are 2 bytes against 4 for a column move, and CR with
    // two LFs is 3 against 4 for a move to row 6. From column 1 to 9 both the column form and the
    // relative form take 4 bytes, and the column form is used.
    const MoveCase cases[] = {
        {"adjacent: just go on", 10, 5, "A", 10, 5, "A"},
        {"far: absolute", 1, 1, "A", 30, 12, "\x1b[12;30HA"},
        {"home", 40, 12, "A", 1, 1, "\x1b[HA"},
        {"start of the next row", 20, 4, "A", 1, 5, "\r\nA"},
        {"start of a row two down", 20, 4, "A", 1, 6, "\r\n\nA"},
        {"same row, right", 1, 5, "A", 9, 5, "\x1b[9GA"},
        {"same row, a little left", 9, 5, "A", 7, 5, "\b\bA"},
        {"same row, far left", 60, 5, "A", 10, 5, "\x1b[10GA"},
        {"same column, down", 10, 5, "A", 10, 9, "\x1b[4BA"},
        {"same column, up one", 10, 5, "A", 10, 4, "\x1b[AA"},
    };
    for (const MoveCase& c : cases) {
        Frame before = blank_frame();
        // Set before known_view copies it, so this is where the terminal's cursor starts. As the
        // frame's cursor is hidden, no move back follows the A.
        before.cursor_x = static_cast<std::uint8_t>(c.from_x);
        before.cursor_y = static_cast<std::uint8_t>(c.from_y);
        TerminalView v = known_view(before);
        Frame next = before;
        put(next, c.x, c.y, c.text, 0x07);
        EXPECT_EQ(update(v, next), c.bytes) << c.what;
    }
}

TEST(TerminalOutput, WritesOverAShortUnchangedGapInsteadOfMoving)
{
    const Frame before = blank_frame();
    TerminalView v = known_view(before);
    Frame next = before;
    put(next, 10, 5, "A", 0x07);
    put(next, 12, 5, "C", 0x07);
    // The blank between A and C is 1 byte, against 3 for a move of one column.
    EXPECT_EQ(update(v, next), "\x1b[5;10HA C");
    // A gap in another attribute than the one in force is moved over.
    Frame base = blank_frame();
    put(base, 32, 5, "q", 0x1F);
    base.cursor_x = 31;
    base.cursor_y = 5;
    v = known_view(base);
    Frame third = base;
    put(third, 31, 5, "y", 0x07);
    put(third, 33, 5, "z", 0x07);
    // The q in column 32 is white on blue while 0x07 is in force. Writing it again would take two
    // changes of attribute, so the 3-byte move is cheaper.
    EXPECT_EQ(update(v, third), "y\x1b[Cz");
}

TEST(TerminalOutput, MapsPcColoursToTheTerminal)
{
    struct ColourCase {
        int from;
        std::uint8_t attr;
        ColourMode mode;
        const char* sgr;
    };
    // The low four bits are the foreground, the next three the background and the top bit blink:
    // 0xCE is blink, red behind bright yellow, hence 5;93;41. Only parts that differ from the
    // attribute in force are sent, so 0x07 to 0x17 gives 44 alone.
    const ColourCase cases[] = {
        {0x07, 0x01, ColourMode::indexed, "\x1b[34m"},  // PC blue is ANSI 4
        {0x07, 0x04, ColourMode::indexed, "\x1b[31m"},  // PC red is ANSI 1
        {0x07, 0x03, ColourMode::indexed, "\x1b[36m"},
        {0x07, 0x06, ColourMode::indexed, "\x1b[33m"},
        {0x07, 0x00, ColourMode::indexed, "\x1b[30m"},
        {0x07, 0x08, ColourMode::indexed, "\x1b[90m"},  // bright forms through 90..97
        {0x07, 0x09, ColourMode::indexed, "\x1b[94m"},
        {0x07, 0x0C, ColourMode::indexed, "\x1b[91m"},
        {0x07, 0x0E, ColourMode::indexed, "\x1b[93m"},
        {0x07, 0x0F, ColourMode::indexed, "\x1b[97m"},
        {0x07, 0x17, ColourMode::indexed, "\x1b[44m"},
        {0x07, 0x67, ColourMode::indexed, "\x1b[43m"},
        {0x07, 0x87, ColourMode::indexed, "\x1b[5m"},
        {0x07, 0xCE, ColourMode::indexed, "\x1b[5;93;41m"},
        {0x87, 0x07, ColourMode::indexed, "\x1b[25m"},
        {-1, 0x07, ColourMode::indexed, "\x1b[37;40m"},  // after SGR 0 both colours are said
        {-1, 0x9E, ColourMode::indexed, "\x1b[5;93;44m"},
        {0x07, 0x06, ColourMode::truecolor, "\x1b[38;2;170;85;0m"},  // brown, not dark yellow
        {0x07, 0x08, ColourMode::truecolor, "\x1b[38;2;85;85;85m"},
        {0x07, 0x1F, ColourMode::truecolor, "\x1b[38;2;255;255;255;48;2;0;0;170m"},
        {-1, 0x07, ColourMode::truecolor, "\x1b[38;2;170;170;170;48;2;0;0;0m"},
        {0x07, 0x06, ColourMode::palette_256, "\x1b[38;5;130m"},  // brown, AF5F00
        {0x07, 0x1F, ColourMode::palette_256, "\x1b[38;5;231;48;5;19m"},
        {0x07, 0x7F, ColourMode::palette_256, "\x1b[38;5;231;48;5;248m"},  // the status line's white on grey
        {0x07, 0xCE, ColourMode::palette_256, "\x1b[5;38;5;227;48;5;124m"},
        {-1, 0x07, ColourMode::palette_256, "\x1b[38;5;248;48;5;16m"},
    };
    for (const ColourCase& c : cases) {
        const Frame before = blank_frame();
        TerminalView v = known_view(before, c.from);
        // known_view leaves the colour mode at its default, so it is set on the view afterwards,
        // before anything is encoded.
        v.colours = c.mode;
        Frame next = before;
        put(next, 1, 1, "X", c.attr);
        EXPECT_EQ(update(v, next), std::string(c.sgr) + "X")
            << "attribute " << int(c.attr) << " from " << c.from;
    }
}

TEST(TerminalOutput, ShowsCodePage437GlyphsAndNeverAControlByte)
{
    const Frame before = blank_frame();
    TerminalView v = known_view(before);
    Frame next = before;
    const std::uint8_t codes[] = {1, 27, 127, 196, 0, 255, 7, 13, 201};
    // The codes are one byte each, so sizeof is their number. The fifth and sixth, 0 and 255, are
    // the two spaces in the expected text.
    for (int i = 0; i < static_cast<int>(sizeof codes); ++i) next.cells[i] = {codes[i], 0x07};
    EXPECT_EQ(update(v, next), "\u263A\u2190\u2302\u2500  \u2022\u266A\u2554");

    Frame all = blank_frame();
    for (int code = 0; code < 256; ++code) all.cells[code] = {static_cast<std::uint8_t>(code), 0x07};
    // A view with nothing known forces a whole repaint, so all 256 codes are really sent. They
    // fill rows 1 to 3 and 16 cells of row 4.
    TerminalView fresh;
    fresh.columns = 80;
    fresh.rows = 25;
    const std::string bytes = update(fresh, all);
    // Outside the escape sequences only text and the CR LF of a row change may appear.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Skips to the final byte of the sequence, the first one from 0x40 to 0x7E. The "[" lies
        // in that range too but only opens the sequence, so it has to be excepted or the scan
        // would stop there.
        if (bytes[i] == '\x1b') {
            ++i;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E && bytes[i] != '[')) ++i;
            continue;
        }
        // Where char is signed, the bytes of a UTF-8 glyph are negative and would fail the
        // comparison with 0x20.
        const auto b = static_cast<unsigned char>(bytes[i]);
        EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n') << "control byte " << int(b) << " at " << i;
        EXPECT_NE(b, 0x7F);
    }
}

TEST(TerminalOutput, CursorShapeAndVisibility)
{
    struct CursorCase {
        const char* what;
        int from_x, from_y;
        std::uint8_t from_start, from_end;
        int x, y;
        std::uint8_t start, end;
        const char* bytes;
    };
    // When the cursor appears, the move and the shape come before the sequence that shows it, so
    // it is not seen in the old place or form. A hidden cursor's new position costs nothing until
    // it is shown.
    const CursorCase cases[] = {
        {"shown as an underline", 1, 1, 0, 0, 5, 5, 13, 14, "\x1b[5;5H\x1b[4 q\x1b[?25h"},
        {"shown as a block", 1, 1, 0, 0, 5, 5, 0, 14, "\x1b[5;5H\x1b[2 q\x1b[?25h"},
        {"underline to block", 5, 5, 13, 14, 5, 5, 0, 14, "\x1b[2 q"},
        {"hidden", 5, 5, 13, 14, 5, 5, 0, 0, "\x1b[?25l"},
        {"moves with the write cursor", 5, 5, 13, 14, 6, 5, 13, 14, "\x1b[C"},
        {"a hidden cursor is not moved", 5, 5, 0, 0, 70, 20, 0, 0, ""},
    };
    for (const CursorCase& c : cases) {
        Frame before = blank_frame();
        set_cursor(before, c.from_x, c.from_y, c.from_start, c.from_end);
        TerminalView v = known_view(before);
        Frame next = before;
        set_cursor(next, c.x, c.y, c.start, c.end);
        EXPECT_EQ(update(v, next), c.bytes) << c.what;
    }
}

TEST(TerminalOutput, TheLastCellIsWrittenWithAutowrapOff)
{
    buffer.length = 0;
    TerminalView v;
    encode_setup(v, buffer);
    EXPECT_NE(std::string(buffer.bytes.data(), buffer.length).find("\x1b[?7l"), std::string::npos);

    Frame before = blank_frame();
    set_cursor(before, 1, 25, 13, 14);
    v = known_view(before);
    Frame next = before;
    put(next, 80, 25, "Z", 0x07);
    // Nothing after the cell may scroll: the cursor comes back with CR, no LF.
    EXPECT_EQ(update(v, next), "\x1b[80GZ\r");
    // Past the last column the cursor's place is not trusted.
    Frame third = next;
    put(third, 80, 24, "Y", 0x07);
    put(third, 80, 25, "W", 0x07);
    // W is straight below Y, but after a write in column 80 the cursor's column is uncertain, so
    // both row and column are given again. The CR at the end brings it back to 1,25.
    EXPECT_EQ(update(v, third), "\x1b[24;80HY\x1b[25;80HW\r");
}

TEST(TerminalOutput, A24RowTerminalShowsRows1To24)
{
    Frame before = blank_frame();
    set_cursor(before, 1, 1, 13, 14);
    TerminalView v = known_view(before, 0x07, 80, 24);
    Frame next = before;
    put(next, 1, 25, " ", 0x07);  // a blank row 25 is not drawn
    set_cursor(next, 1, 25, 13, 14);
    // Row 25 of the frame becomes row 24 of the terminal, and column 1 can be left out of the
    // move.
    EXPECT_EQ(update(v, next), "\x1b[24H") << "the cursor goes to the last row";
    put(next, 5, 24, "Q", 0x07);
    // The Q goes to column 5 of the row the cursor is already on. The CR then returns it to column
    // 1, where the frame's 1,25 is shown.
    EXPECT_EQ(update(v, next), "\x1b[5GQ\r");
}

// Row 25 holds the search line and its messages: while it shows anything,
// a terminal of 24 rows shows it in place of row 24, the panel's lower edge.
TEST(TerminalOutput, A24RowTerminalShowsRow25InPlaceOfRow24WhileItShowsAnything)
{
    Frame before = blank_frame();
    put(before, 1, 24, "____", 0x08);
    set_cursor(before, 1, 1, 13, 14);
    TerminalView v = known_view(before, 0x08, 80, 24);
    Frame next = before;
    put(next, 1, 25, "Find", 0x0F);
    set_cursor(next, 5, 25, 13, 14);
    // The four letters cover the four underscores, and they end in column 5, where the frame has
    // its cursor, so no move follows.
    EXPECT_EQ(update(v, next), "\x1b[24H\x1b[97mFind");
    put(next, 1, 25, "    ", 0x00);
    // Blanking row 25 uncovers row 24, whose cells in the frame did not change at all. The encoder
    // therefore has to compare with what the terminal shows, not with the previous frame.
    EXPECT_EQ(update(v, next), "\r\x1b[90m____");
    EXPECT_EQ(update(v, next), "");
}

TEST(TerminalOutput, ASmallTerminalShowsANoticeUntilItIsLargeEnough)
{
    Frame next = blank_frame();
    put(next, 1, 1, "Hello", 0x07);
    // One column short of 80 is enough for the notice; the 30 rows do not make up for it.
    TerminalView v = known_view(blank_frame(), 0x07, 79, 30);
    EXPECT_EQ(update(v, next), std::string("\x1b[0m\x1b[H\x1b[2J\x1b[?25l") + small_terminal_notice);
    EXPECT_EQ(update(v, next), "") << "the notice stands";
    // In 20 columns only the notice's first 20 characters are sent. Without forget_shown the
    // standing notice would be taken as still on the screen.
    v.columns = 20;
    forget_shown(v);  // a resize
    EXPECT_EQ(update(v, next),
              std::string("\x1b[0m\x1b[H\x1b[2J\x1b[?25l") + std::string(small_terminal_notice, 20));
    v.columns = 80;
    v.rows = 24;
    forget_shown(v);
    const std::string whole = update(v, next);
    EXPECT_EQ(whole.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[37;40mHello", 0), 0u) << "the whole picture again";
    // 24 rows of 80 one-byte cells and 23 line changes of 2 bytes make 1966 bytes, besides the
    // opening sequences and the one that hides the cursor. There is no line change after row 24,
    // which would scroll.
    EXPECT_EQ(whole.size(), std::string("\x1b[0m\x1b[H\x1b[2J\x1b[37;40m").size() + 80 * 24 + 23 * 2 +
                                std::string("\x1b[?25l").size());
}

TEST(TerminalOutput, AProgramThatEndsAtOnceShowsWhatFitsOfItsPicture)
{
    Frame next = blank_frame();
    put(next, 1, 1, "Hello", 0x07);
    put(next, 4, 2, "xy", 0x07);
    set_cursor(next, 6, 1, 13, 14);
    TerminalView v;
    v.columns = 4;
    v.rows = 2;
    v.clip_when_small = true;
    // In 4 columns and 2 rows Hello loses its o and xy its y. The cursor at 6,1 is outside and is
    // held to column 4. clip_when_small puts this in place of the notice.
    EXPECT_EQ(update(v, next), "\x1b[0m\x1b[H\x1b[2J\x1b[37;40mHell\r\n   x\x1b[1;4H\x1b[4 q\x1b[?25h");
}

TEST(TerminalOutput, AWholeRepaintAfterStart)
{
    buffer.length = 0;
    TerminalView v;
    v.columns = 80;
    v.rows = 25;
    encode_setup(v, buffer);
    Frame f = blank_frame();
    // Appends to the setup's bytes, as the length is not set back between the two. That is why the
    // expected text has SGR 0 once only, before the autowrap sequence.
    encode_update(v, f, buffer);
    std::string expected = "\x1b[0m\x1b[?7l\x1b[H\x1b[2J\x1b[37;40m";
    for (int row = 1; row <= 25; ++row) {
        expected += std::string(80, ' ');
        if (row < 25) expected += "\r\n";
    }
    expected += "\x1b[?25l";
    EXPECT_EQ(std::string(buffer.bytes.data(), buffer.length), expected);
}

TEST(TerminalOutput, RestorePutsTheCursorWhereTheModelHasIt)
{
    Frame shown = blank_frame();
    set_cursor(shown, 5, 3, 0, 0);
    TerminalView v = known_view(shown);
    Frame last = shown;
    set_cursor(last, 31, 1, 0, 0);
    buffer.length = 0;
    encode_restore(v, last, buffer);
    // Gives back what the program took: plain attributes, the terminal's own cursor shape, a
    // visible cursor and autowrap on, which encode_setup had turned off.
    const std::string give_back = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h";
    // Unlike an update, the restore moves the cursor though the frame has it hidden, because
    // give_back makes it visible at that place.
    EXPECT_EQ(std::string(buffer.bytes.data(), buffer.length), "\x1b[1;31H" + give_back);

    TerminalView short_one = known_view(shown, 0x07, 80, 24);
    set_cursor(last, 1, 25, 13, 14);
    buffer.length = 0;
    encode_restore(short_one, last, buffer);
    EXPECT_EQ(std::string(buffer.bytes.data(), buffer.length), "\x1b[24H" + give_back);
}

std::string restore(TerminalView& v, const Frame& last, CursorEnd end)
{
    buffer.length = 0;
    encode_restore(v, last, buffer, end);
    return std::string(buffer.bytes.data(), static_cast<std::size_t>(buffer.length));
}

// Takes the view as const, so it can run before a normal restore on the same view. Its moves are
// absolute, \x1b[H where restore sends a CR, and so do not depend on where the cursor was last
// thought to be.
std::string crash_bytes(const TerminalView& v, const Frame& last)
{
    buffer.length = 0;
    encode_crash_restore(v, last, buffer);
    return std::string(buffer.bytes.data(), static_cast<std::size_t>(buffer.length));
}

TEST(TerminalOutput, EveryOtherEndingLeavesAFreshLineBelowThePicture)
{
    const std::string give_back = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h";
    struct Case {
        const char* what;
        int rows;          // of the terminal
        int last_row;      // of the picture's last visible cell; 0: none
        std::string sent;  // from a cursor at 31,1
        std::string crash;
    };
    // The cursor goes to the row after the last one that shows something: row 3 gives row 4. With
    // 24 of 24 rows filled there is none, so a CR LF scrolls, sent after give_back so that the new
    // line is plain. When row 25 is not shown, "top" on row 1 is the last content, and row 2
    // follows.
    const Case cases[] = {
        {"a report that ends on row 3", 25, 3, "\x1b[4H" + give_back, "\x1b[4H" + give_back},
        {"a picture down to row 24 of 25", 25, 24, "\x1b[25H" + give_back, "\x1b[25H" + give_back},
        {"down to row 24 of a 24-row terminal: it scrolls up one", 24, 24, "\x1b[24H" + give_back + "\r\n",
         "\x1b[24H" + give_back + "\r\n"},
        {"row 25 is not shown on a 24-row terminal", 24, 25, "\r\n" + give_back, "\x1b[2H" + give_back},
        {"a taller terminal has the row below row 25", 30, 25, "\x1b[26H" + give_back,
         "\x1b[26H" + give_back},
        {"nothing on the screen", 25, 0, "\r" + give_back, "\x1b[H" + give_back},
    };
    for (const Case& c : cases) {
        Frame shown = blank_frame();
        set_cursor(shown, 31, 1, 0, 0);
        if (c.last_row > 0) {
            put(shown, 1, 1, "top", 0x07);
            put(shown, 70, c.last_row, "   ", 0x70);  // blanks on grey show too
        }
        TerminalView v = known_view(shown, 0x07, 80, c.rows);
        // The crash comes first because it leaves the view unchanged; restore takes it by plain
        // reference.
        EXPECT_EQ(crash_bytes(v, shown), c.crash) << c.what;
        EXPECT_EQ(restore(v, shown, CursorEnd::below_picture), c.sent) << c.what;
    }
}

TEST(TerminalOutput, AProgramEndingInASmallWindowLeavesItsPictureNotTheNotice)
{
    const std::string give_back = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h";
    Frame last = blank_frame();
    put(last, 1, 1, "Hello", 0x07);
    put(last, 1, 2, "world", 0x07);
    TerminalView v = known_view(blank_frame(), 0x07, 4, 3);
    // The bytes are dropped. The call is here for the state it leaves, a view whose screen holds
    // the notice and not the picture.
    update(v, last);
    ASSERT_TRUE(v.notice_shown);
    // Each row is cut to 4 columns, and the blank third row is the fresh line below the picture.
    // The CR puts the cursor at its start before the settings are given back.
    const std::string painted = "\x1b[0m\x1b[H\x1b[2J\x1b[37;40mHell\r\nworl\r\n    \r" + give_back;
    EXPECT_EQ(crash_bytes(v, last), painted) << "a crash too";
    EXPECT_EQ(restore(v, last, CursorEnd::below_picture), painted);

    // Stopped from outside and continued, still small: the notice again.
    buffer.length = 0;
    encode_setup(v, buffer);
    EXPECT_EQ(update(v, last), "\x1b[0m\x1b[H\x1b[2J\x1b[?25lPlea");
    EXPECT_TRUE(v.notice_shown);
}

TEST(TerminalOutput, APictureForAFile)
{
    Frame f = blank_frame();
    put(f, 1, 1, "AB", 0x08);
    put(f, 3, 1, " C", 0x07);
    set_cursor(f, 5, 1, 13, 14);
    buffer.length = 0;
    encode_picture(f, ColourMode::indexed, buffer);
    // The blank in column 3 is sent in the grey of AB, since its own colour cannot be seen, and
    // only the C needs a change. The cursor already stands in column 5, so no move is sent.
    EXPECT_EQ(std::string(buffer.bytes.data(), buffer.length),
              "\x1b[0m\x1b[H\x1b[2J\x1b[90;40mAB \x1b[37mC\x1b[0m");

    Frame g = blank_frame();
    put(g, 2, 3, "x", 0x17);
    set_cursor(g, 1, 1, 13, 14);
    buffer.length = 0;
    encode_picture(g, ColourMode::indexed, buffer);
    // Empty rows are only line changes, and nothing follows the last visible cell: no trailing
    // blanks and no rows 4 to 25. The cursor then goes home to 1,1.
    EXPECT_EQ(std::string(buffer.bytes.data(), buffer.length),
              "\x1b[0m\x1b[H\x1b[2J\r\n\r\n\x1b[37;40m \x1b[44mx\x1b[H\x1b[0m");
}

TEST(TerminalOutput, ColourDepthFromTermAndColorterm)
{
    struct DepthCase {
        const char* term;
        const char* colorterm;
        ColourMode mode;
    };
    // A known COLORTERM decides whatever TERM says, even with TERM unset. Any other value leaves
    // it to TERM, and the match is exact: TRUECOLOR in capitals gives no more than "screen" does
    // alone.
    const DepthCase cases[] = {
        {"xterm-256color", "truecolor", ColourMode::truecolor},
        {"xterm-kitty", "truecolor", ColourMode::truecolor},
        {"xterm", "24bit", ColourMode::truecolor},
        {nullptr, "truecolor", ColourMode::truecolor},
        {"xterm-direct", nullptr, ColourMode::truecolor},
        {"xterm-256color", nullptr, ColourMode::palette_256},  // a default xterm
        {"xterm-256color", "", ColourMode::palette_256},
        {"xterm-256color", "yes", ColourMode::palette_256},  // says nothing of the depth
        {"rxvt-unicode-256color", nullptr, ColourMode::palette_256},
        {"screen-256color", nullptr, ColourMode::palette_256},
        {"tmux-256color", nullptr, ColourMode::palette_256},
        {"st-256color", nullptr, ColourMode::palette_256},
        {"xterm", nullptr, ColourMode::indexed},
        {"rxvt-88color", nullptr, ColourMode::indexed},  // another palette: only the sixteen are sure
        {"linux", nullptr, ColourMode::indexed},
        {"screen", "TRUECOLOR", ColourMode::indexed},
        {nullptr, nullptr, ColourMode::indexed},
    };
    for (const DepthCase& c : cases)
        EXPECT_EQ(colour_mode_from(c.term, c.colorterm), c.mode)
            << "TERM=" << (c.term ? c.term : "(unset)")
            << " COLORTERM=" << (c.colorterm ? c.colorterm : "(unset)");

    ColourMode named = ColourMode::indexed;
    EXPECT_TRUE(colour_mode_named("256", named));
    EXPECT_EQ(named, ColourMode::palette_256);
    EXPECT_TRUE(colour_mode_named("24bit", named));
    EXPECT_EQ(named, ColourMode::truecolor);
    EXPECT_TRUE(colour_mode_named("16", named));
    EXPECT_EQ(named, ColourMode::indexed);
    // These names are a separate set from COLORTERM's values: "truecolor" is good there and
    // refused here, and so are other spellings, capitals and a leading space.
    for (const char* bad : {"", "8", "256color", "truecolor", "24BIT", " 16"})
        EXPECT_FALSE(colour_mode_named(bad, named)) << bad;
}

TEST(TerminalOutput, The256ColourPaletteGivesTheNearestOfEachPcColour)
{
    // The palette's cube levels are 0, 95, 135, 175, 215, 255 and its greys
    // 8, 18, ..., 238: VGA AA is 175, 55 is 95; the greys AAAAAA and 555555
    // are nearer to the grey ramp's A8A8A8 (248) and 585858 (240).
    constexpr int nearest[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
    // A cube entry's number is 16 + 36 * red + 6 * green + blue, with levels from 0 to 5. Brown,
    // AA5500, is nearest to levels 3, 1 and 0, so 16 + 108 + 6 = 130.
    for (int pc = 0; pc < 16; ++pc) {
        const Frame before = blank_frame();
        // The attribute in force must differ from the tested one in the foreground alone, or the
        // expected single colour would not be sent. Black on black, 0x00, serves for all but
        // colour 0, which starts from 0x01.
        TerminalView v = known_view(before, pc == 0 ? 0x01 : 0x00);
        v.colours = ColourMode::palette_256;
        Frame next = before;
        put(next, 1, 1, "X", static_cast<std::uint8_t>(pc));
        EXPECT_EQ(update(v, next), "\x1b[38;5;" + std::to_string(nearest[pc]) + "mX") << "PC colour " << pc;
    }
}

}  // namespace
