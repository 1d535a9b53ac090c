// Colour-coded text: pipe codes, caret codes, the step limit and the blank fill.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/scripted_backend.h"
#include "screen/colour_text.h"
#include "screen/console.h"
#include "tests/support/test_support.h"

using namespace screen;
using test_support::attr_at;
using test_support::row_text;

namespace {

// Runs sample texts through write_preview, write_piped, visible_length and shown_characters and
// compares the cells, colours and cursor they leave on a scripted console. SetUp covers the screen
// with a marker character, so a cell that was blanked can be told from one that was never written.
// write_preview takes caret colours from the fixture's array and fills its row with blanks;
// write_piped takes no array and fills nothing. The current text attribute belongs to the console
// and carries over between calls, so the order of calls in a test decides some of the expected
// colours.
constexpr std::uint8_t marker = '#';
constexpr std::uint8_t yellow_on_blue = 0x1E;

class ColourText : public ::testing::Test {
  protected:
    void SetUp() override
    {
        test_support::start_scripted_console();
        // Every caret colour tells its number apart; ^3 is yellow on blue.
        for (int n = 1; n <= 10; ++n) carets[n - 1] = static_cast<std::uint8_t>(0x40 + n);
        // The digit after the caret is the array index, so ^3 reads carets[3]. The loop gave that
        // entry 0x44, so this line has to come after it.
        carets[3] = yellow_on_blue;
        for (int i = 0; i < 2000; ++i) put_cell(i, marker, 0x5A);
        set_colors(7, 0);
    }

    std::array<std::uint8_t, 10> carets{};
};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

struct TextCase {
    std::string_view text;
    std::string_view preview_shown;  // what write_preview writes from column 1 before its blanks
    // Blanks after the shown characters. From column 1 the two add up to 80 in each sample, as in
    // 3 + 77 for |24X.
    int blanks;
    int visible;
    std::string_view piped_shown;
};

// In ||12 write_preview drops the first pipe and obeys |12, while write_piped writes that pipe and
// then obeys the code. A code cut short by the end of the text, as in ab|c or x^, is written as it
// stands by both.
const TextCase example_texts[] = {
    {"", "", 80, 0, ""},         {"|15Hi", "Hi", 78, 2, "Hi"},
    {"|ab", "ab", 78, 0, "|ab"}, {"ab|c", "ab|c", 76, 2, "ab|c"},
    {"x^", "x^", 78, 1, "x^"},   {"^3x", "x", 79, 1, "^3x"},
    {"^xy", "y", 79, 1, "^xy"},  {"||12", "", 80, 0, "|"},
    {"|0A", "", 80, 0, ""},      {"|24X", "24X", 77, 1, "|24X"},
};

TEST_F(ColourText, ExampleTextsThroughAllThreeOperations)
{
    for (const TextCase& c : example_texts) {
        SCOPED_TRACE(std::string(c.text));
        // Brings back the markers and grey on black, which the text before has overwritten.
        SetUp();
        write_preview(1, 5, c.text, carets);
        const int shown = static_cast<int>(c.preview_shown.size());
        EXPECT_EQ(row_text(5, 1, shown), c.preview_shown);
        EXPECT_EQ(row_text(5, shown + 1, c.blanks), repeat(' ', c.blanks));
        EXPECT_EQ(row_text(5, shown + c.blanks + 1), repeat('#', 80 - shown - c.blanks));
        EXPECT_EQ(row_text(6), repeat('#', 80)) << "nothing beyond the row";

        EXPECT_EQ(visible_length(c.text), c.visible);
        // What a search reads of a value: the characters write_preview writes.
        std::uint8_t chars[255];
        const std::uint8_t count = shown_characters(c.text, chars);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(chars), count), c.preview_shown);

        goto_xy(1, 10);
        write_piped(c.text);
        const int piped = static_cast<int>(c.piped_shown.size());
        EXPECT_EQ(row_text(10, 1, piped), c.piped_shown);
        EXPECT_EQ(where_x(), piped + 1);
        EXPECT_EQ(cell_at(piped + 1, 10).ch, marker);
    }
}

TEST_F(ColourText, ColoursOfTheExampleTexts)
{
    write_preview(1, 1, "|15Hi", carets);
    EXPECT_EQ(attr_at(1, 1), 0x0F);
    EXPECT_EQ(attr_at(80, 1), 0x0F) << "the blanks keep the last foreground";

    write_preview(1, 2, "^3x", carets);
    EXPECT_EQ(attr_at(1, 2), yellow_on_blue);
    EXPECT_EQ(attr_at(2, 2), 0x0E) << "blanks on black after a caret code";

    // The preview above left foreground 14. ^x names no colour, so the 0x07 expected below comes
    // from this call.
    set_text_color(7);
    write_preview(1, 3, "^xy", carets);
    EXPECT_EQ(attr_at(1, 3), 0x07);

    write_preview(1, 4, "||12", carets);
    EXPECT_EQ(attr_at(1, 4), 0x0C);

    write_preview(1, 5, "|0A", carets);
    // |0A changes the background alone, so the blanks show foreground 12, left by ||12 above.
    EXPECT_EQ(attr_at(1, 5), 0x0C) << "background 1 is dropped again before the fill";

    set_colors(7, 0);
    goto_xy(1, 6);
    write_piped("|0A");
    // The second digit counts by its distance from '0': 'A' lies 17 above, so 0A is 17, background
    // 1, and over foreground 7 that gives 0x17. write_piped keeps this background for the next
    // write.
    EXPECT_EQ(text_attribute(), 0x17);
    goto_xy(1, 7);
    write_piped("||12x");
    EXPECT_EQ(row_text(7, 1, 2), "|x");
    EXPECT_EQ(attr_at(1, 7), 0x17);
    EXPECT_EQ(attr_at(2, 7), 0x1C);
}

TEST_F(ColourText, PipedTextsKeepTheLastColourAndIgnoreCarets)
{
    set_colors(7, 0);
    goto_xy(3, 4);
    // |1: sets the background for a, |04 turns the attribute into 0x44, and b^1c is plain text.
    // The last |9 is one digit short of a code, so both characters are written, in columns 8 and
    // 9, and the cursor ends in column 10.
    write_piped("|1:a|04b^1c|9");
    EXPECT_EQ(row_text(4, 3, 6), "ab^1c|");
    EXPECT_EQ(row_text(4, 9, 1), "9");
    EXPECT_EQ(attr_at(3, 4), 0x47) << "|1: is background 4";
    EXPECT_EQ(attr_at(4, 4), 0x44);
    EXPECT_EQ(attr_at(5, 4), 0x44) << "carets are plain characters here";
    EXPECT_EQ(text_attribute(), 0x44);
    EXPECT_EQ(where_x(), 10);
}

TEST_F(ColourText, CaretCodesTakeForegroundBackgroundAndBlinkFromTheScheme)
{
    carets[0] = 0x9E;  // colour number 1: yellow on blue, blinking
    carets[9] = 0x4F;  // colour number 10: white on red
    write_preview(1, 1, "^0a^9b|20c", carets);
    EXPECT_EQ(row_text(1, 1, 3), "abc");
    EXPECT_EQ(attr_at(1, 1), 0x9E);
    EXPECT_EQ(attr_at(2, 1), 0x4F);
    EXPECT_EQ(attr_at(3, 1), 0x4F);
    EXPECT_EQ(text_attribute(), 0x0F) << "background black after, foreground stays";

    // The code follows the last letter, so it shows in the blanks: 0x9E without its background
    // bits 0x70 is 0x8E.
    write_preview(1, 2, "x^0", carets);
    EXPECT_EQ(text_attribute(), 0x8E) << "the blink bit stays, the background goes";
    EXPECT_EQ(attr_at(2, 2), 0x8E);
}

// From column 23 there are 80 - 23 + 1 = 58 columns, and that is also the limit of steps, where a
// character is one step and a whole code is one step. The blanks run to column 80 however many
// steps the codes used.
TEST_F(ColourText, ClipsAndFillsByColumn)
{
    // An empty text at column 23 blanks columns 23 to 80 only.
    write_preview(23, 4, "", carets);
    EXPECT_EQ(row_text(4, 1, 22), repeat('#', 22));
    EXPECT_EQ(row_text(4, 23, 58), repeat(' ', 58));

    const std::string eighty = repeat('a', 40) + repeat('b', 40);
    write_preview(1, 5, std::string_view(eighty), carets);
    EXPECT_EQ(row_text(5), eighty);
    EXPECT_EQ(row_text(6), repeat('#', 80)) << "no blanks on the next row";
    // The character in column 80 moves the cursor on at once, so one blank more would land on row
    // 6.
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 6);

    write_preview(23, 7, std::string_view(eighty), carets);
    EXPECT_EQ(row_text(7, 23, 58), eighty.substr(0, 58));
    EXPECT_EQ(row_text(8), repeat('#', 80));

    // A code uses up a step: 57 letters, and column 80 is blanked all the
    // same, so nothing of what the row held before stays.
    const std::string coded = "|15" + repeat('z', 77);
    write_preview(23, 9, std::string_view(coded), carets);
    EXPECT_EQ(row_text(9, 23, 57), repeat('z', 57));
    EXPECT_EQ(cell_at(80, 9).ch, ' ');
    EXPECT_EQ(row_text(10), repeat('#', 80));
    const std::string four_codes = "|15|14|13|12" + repeat('y', 68);
    write_preview(23, 13, std::string_view(four_codes), carets);
    // Four codes take 4 of the 58 steps, which leaves 54 letters for columns 23 to 76 and blanks
    // for 77 to 80.
    EXPECT_EQ(row_text(13, 23, 58), repeat('y', 54) + "    ");
    EXPECT_EQ(row_text(14), repeat('#', 80));

    // Codes at the end do not shorten the fill below what fits.
    write_preview(75, 11, "abc^1^2", carets);
    // Six columns are left. The letters and the two codes make five steps, yet three blanks are
    // written, since codes take up no cell.
    EXPECT_EQ(row_text(11, 75, 6), "abc   ");
    EXPECT_EQ(row_text(12), repeat('#', 80));
}

TEST_F(ColourText, ControlCodesInAValueShowAsGlyphsOnItsOwnRow)
{
    // A value from the file may hold any byte: a carriage return or line feed
    // must not carry the writing onto the labels or the next row.
    write_preview(23, 4, "a\rb\nc\a\bd", carets);
    EXPECT_EQ(row_text(4, 23, 9), "a\rb\nc\a\bd ");
    EXPECT_EQ(row_text(4, 1, 22), repeat('#', 22));
    EXPECT_EQ(row_text(5), repeat('#', 80));
    EXPECT_EQ(platform::scripted::bell_count(), 0);
    // Filling column 80 of row 4 wraps the cursor to row 5; the line feed inside the text moves
    // nothing.
    EXPECT_EQ(where_y(), 5);
}

TEST_F(ColourText, VisibleLengthOfPlainTextsIsTheirLength)
{
    CountedString<255> text;
    // The counter is an int: a std::uint8_t can't exceed 255, so the loop would not end.
    for (int n = 0; n <= 255; ++n) {
        text.length = static_cast<std::uint8_t>(n);
        for (int i = 0; i < n; ++i)
            text.chars[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('a' + i % 26);
        EXPECT_EQ(visible_length(text), n);
    }
}

TEST_F(ColourText, VisibleLengthHidesWhatFollowsEveryLead)
{
    // A pipe hides the next two characters and a caret the next one, but a lead among them starts
    // the count again. In ^^ab the second caret hides a, so only b counts; in |abc^de the hidden
    // ones are ab and d, which leaves c and e.
    const std::pair<std::string_view, int> cases[] = {
        {"|", 0},    {"^", 0},    {"a|b", 1},     {"^^ab", 1},
        {"|^ab", 1}, {"||||", 0}, {"|abc^de", 2}, {"\x7C\x31\x35\xB3", 1},
    };
    for (const auto& [text, visible] : cases) EXPECT_EQ(visible_length(text), visible) << text;
}

}  // namespace
