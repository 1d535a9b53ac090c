// The screen furniture: panels, the status line, the insert mark, the scheme
// reference line and the item numbers.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "screen/furniture.h"
#include "tests/support/test_support.h"

using namespace screen;
using test_support::attr_at;
using test_support::row_text;

namespace {

// Every cell starts out as this character in this attribute, a pair the expected texts and colours
// here do not use, so a cell that still holds it was not drawn on.
constexpr std::uint8_t marker = '#';
constexpr std::uint8_t marker_attr = 0x5A;

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

class Furniture : public ::testing::Test {
  protected:
    // googletest calls this before each test. Tests that loop over cases call it again themselves,
    // so that one case's drawing cannot pass for the next one's. The 2000 cells are 25 rows of 80,
    // and the colours are set last so that each case starts from the same ones.
    void SetUp() override
    {
        test_support::start_scripted_console();
        for (int i = 0; i < 2000; ++i) put_cell(i, marker, marker_attr);
        set_colors(7, 0);
    }
    // The attributes of cells from..to of a row, all equal to a?
    static void expect_attrs(int row, int from, int to, std::uint8_t a)
    {
        for (int x = from; x <= to; ++x) EXPECT_EQ(attr_at(x, row), a) << "column " << x << " of row " << row;
    }
};

TEST_F(Furniture, TopPanelIsThreeRowsAndEndsUnderThem)
{
    // The last argument counts the light rows only; an edge row above and one below come on top,
    // so 1 gives rows 1 to 3. The edges are half blocks, DC filling the lower half of a cell and
    // DF the upper.
    draw_panel(1, 1, 1);
    EXPECT_EQ(row_text(1), repeat('\xDC', 80));
    expect_attrs(1, 1, 80, 0x0F);
    EXPECT_EQ(row_text(2), repeat(' ', 80));
    expect_attrs(2, 1, 80, 0x7F);
    EXPECT_EQ(row_text(3), repeat('\xDF', 80));
    expect_attrs(3, 1, 80, 0x08);
    EXPECT_EQ(row_text(4), repeat('#', 80));
    // The cursor waits at the start of the row below the panel, still in the lower edge's
    // attribute, and that row itself stays undrawn.
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 4);
    EXPECT_EQ(text_attribute(), 0x08);
}

TEST_F(Furniture, BottomPanelEndsOnRow25WithoutScrolling)
{
    // Two light rows from row 21 make edges on 21 and 24 with light rows 22 and 23, which leaves
    // the cursor on row 25, the last one.
    draw_panel(1, 21, 2);
    // A scroll by one row would have carried the upper edge from row 21 up to here.
    EXPECT_EQ(row_text(20), repeat('#', 80));
    EXPECT_EQ(row_text(21), repeat('\xDC', 80));
    EXPECT_EQ(row_text(22), repeat(' ', 80));
    EXPECT_EQ(row_text(23), repeat(' ', 80));
    expect_attrs(23, 1, 80, 0x7F);
    EXPECT_EQ(row_text(24), repeat('\xDF', 80));
    EXPECT_EQ(row_text(25), repeat('#', 80));
    EXPECT_EQ(row_text(1), repeat('#', 80)) << "scrolled";
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 25);
}

TEST_F(Furniture, PanelWithoutLightRowsPutsTheEdgesTogether)
{
    // A count of zero and a negative one must draw the same: upper edge on row 5, lower edge on
    // row 6, nothing on row 7.
    for (const std::int16_t rows : {std::int16_t{0}, std::int16_t{-3}}) {
        SetUp();
        draw_panel(1, 5, rows);
        EXPECT_EQ(row_text(5), repeat('\xDC', 80));
        EXPECT_EQ(row_text(6), repeat('\xDF', 80));
        EXPECT_EQ(row_text(7), repeat('#', 80));
    }
}

TEST_F(Furniture, SelectionAndEditingLinesFillColumns2To74)
{
    const std::pair<StatusKind, std::string_view> lines[] = {
        {StatusKind::selection, "Selection Mode \xB3 Up/Dn, PgUp/PgDn, CR, ESC, Alt-N"},
        {StatusKind::editing, "Editing Mode \xB3 Left/Right, BS/DEL, Home/End, CR, ESC, ALT-[D, E, N, R, U]"},
    };
    for (const auto& [kind, words] : lines) {
        SetUp();
        show_status_line(kind);
        // The line is 73 cells wide whatever its words. The editing words are exactly 73
        // characters and get no blanks; the selection words are 49 and get 24.
        const std::string shown = std::string(words) + repeat(' ', 73 - static_cast<int>(words.size()));
        EXPECT_EQ(row_text(23, 2, 73), shown);
        EXPECT_EQ(cell_at(1, 23).ch, marker);
        EXPECT_EQ(cell_at(75, 23).ch, marker);
        // The index found counts from 0 and the line starts in column 2, hence the 2. For the
        // selection line the bar is at index 15, so column 17: columns 2 to 16 are 7F, 17 and 18
        // are 70, and 19 to 74 are 71.
        const int bar = static_cast<int>(words.find('\xB3')) + 2;
        expect_attrs(23, 2, bar - 1, 0x7F);
        expect_attrs(23, bar, bar + 1, 0x70);
        expect_attrs(23, bar + 2, 74, 0x71);
        EXPECT_EQ(text_attribute(), 0x01);
    }
}

TEST_F(Furniture, NewSchemeLineCountsTheDescriptionsCharacters)
{
    struct Case {
        std::string_view description;
        std::string_view shown_name;
        int blanks;
    };
    // The blanks are 62 less the length of the description as stored, not as shown. "|14Gold" is 7
    // characters and gets 55 blanks, though only 4 show, so its line ends in column 73 instead of
    // 76. The control character literals are split because the letter after each escape would
    // otherwise be read as another hex digit.
    const Case cases[] = {
        {"", "", 62},
        {"Sunset", "Sunset", 56},
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxyz0123", 32},
        {"|14Gold", "Gold", 55},  // the code takes effect but counts for the blanks
        // Bell, backspace, line feed and carriage return show as glyphs on the row.
        {"a\x07"
         "b\x08"
         "c\x0A"
         "d\x0D"
         "e",
         "a\x07"
         "b\x08"
         "c\x0A"
         "d\x0D"
         "e",
         53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.description));
        SetUp();
        // A scheme's name as its record holds it: at most 30 characters.
        show_status_line(StatusKind::new_scheme, counted<30>(c.description));
        const int name = static_cast<int>(c.shown_name.size());
        // The heading takes 13 cells, columns 2 to 14, so the name starts in column 15.
        EXPECT_EQ(row_text(23, 2, 13), "New Scheme \xB3 ");
        EXPECT_EQ(row_text(23, 15, name), c.shown_name);
        EXPECT_EQ(row_text(23, 15 + name, c.blanks), repeat(' ', c.blanks));
        EXPECT_EQ(cell_at(15 + name + c.blanks, 23).ch, marker);
        expect_attrs(23, 2, 12, 0x7F);
        expect_attrs(23, 13, 14, 0x70);
        // The code 14 changes only the foreground, giving 7E on the light background, and it stays
        // in force for the blanks behind the name.
        if (c.description.starts_with("|"))
            expect_attrs(23, 15, 14 + name + c.blanks, 0x7E);
        else
            expect_attrs(23, 15, 14 + name + c.blanks, 0x71);
        // A line feed acted upon could have moved the output to row 24, and a bell acted upon
        // would have been counted; both must be plain glyphs.
        EXPECT_EQ(row_text(24), repeat('#', 80));
        EXPECT_EQ(platform::scripted::bell_count(), 0);
    }
}

TEST_F(Furniture, InsertMarkShowsAndHidesOnThePanel)
{
    show_insert_indicator();
    // Five cells are read for a mark of three, so that its neighbours in columns 76 and 80 are
    // seen to stay as they were.
    EXPECT_EQ(row_text(23, 76, 5), "#iNS#");
    expect_attrs(23, 77, 79, 0x74);
    EXPECT_EQ(text_attribute(), 0x74);

    // Hiding takes its foreground from the current attribute and its background from the panel: 0E
    // becomes 7E. A foreground other than the mark's own 4 makes that visible.
    set_text_attribute(0x0E);
    hide_insert_indicator();
    EXPECT_EQ(row_text(23, 76, 5), "#   #");
    expect_attrs(23, 77, 79, 0x7E);  // the foreground is kept
    EXPECT_EQ(text_attribute(), 0x7E);
}

TEST_F(Furniture, SchemeReferenceShowsEachDigitInItsColour)
{
    // Ten different values, 41 to 4A, so that a digit drawn with another digit's colour is
    // noticed.
    std::array<std::uint8_t, 10> carets{};
    for (int n = 1; n <= 10; ++n)
        carets[static_cast<std::size_t>(n - 1)] = static_cast<std::uint8_t>(0x40 + n);
    // 30 is 1E: background 1, foreground 14. The entry at index 3 belongs to the digit 3, which is
    // colour number 4.
    carets[3] = 30;  // colour number 4: yellow on blue
    show_scheme_reference(carets);
    EXPECT_EQ(row_text(18), "Current Color Scheme Reference - 0 1 2 3 4 5 6 7 8 9" + repeat(' ', 28));
    expect_attrs(18, 1, 31, 0x03);
    expect_attrs(18, 32, 33, 0x0B);
    for (int d = 0; d <= 9; ++d) {
        // The words before the digits fill 33 columns and each digit has a blank behind it, so
        // digit 0 is in column 34 and digit 9 in column 52.
        const int x = 34 + 2 * d;
        EXPECT_EQ(attr_at(x, 18), d == 3 ? 30 : 0x40 + d + 1) << "digit " << d;
        EXPECT_EQ(attr_at(x + 1, 18) & 0x70, 0) << "the blank after digit " << d << " is on black";
    }
    // The blank keeps the foreground of the digit before it and drops the background: after digit
    // 2 (43) it is 03, after digit 3 (1E) it is 0E.
    EXPECT_EQ(attr_at(39, 18), 0x03);
    EXPECT_EQ(attr_at(41, 18), 0x0E);
    EXPECT_EQ(row_text(19), repeat('#', 80));
}

TEST_F(Furniture, ItemNumbersOfAPageGoByRow)
{
    // The first items of strings pages 2, 3 and 5.
    for (const int first : {1, 15, 43}) {
        SCOPED_TRACE(first);
        SetUp();
        draw_item_numbers(first, 14, 4);
        EXPECT_EQ(row_text(3), repeat('#', 80));
        for (int r = 1; r <= 14; ++r) {
            const std::string number = std::to_string(first + r - 1);
            // The blank after the point depends on the row within the page, not on how many digits
            // the number has. From 43 on, row 9 shows "51. " and row 10 shows "52.".
            const std::string shown = number + (r <= 9 ? ". " : ".");
            const int row = 3 + r;
            // One cell more than the text is read, to see that nothing is written behind it.
            EXPECT_EQ(row_text(row, 1, static_cast<int>(shown.size()) + 1), shown + "#") << "row " << row;
            expect_attrs(row, 1, static_cast<int>(number.size()), 0x03);
            expect_attrs(row, static_cast<int>(number.size()) + 1, static_cast<int>(shown.size()), 0x0B);
        }
        EXPECT_EQ(row_text(18), repeat('#', 80));
        EXPECT_EQ(where_x(), 1);
        // Fourteen items from row 4 end on row 17, and the cursor goes to the row below.
        EXPECT_EQ(where_y(), 18);
    }
}

TEST_F(Furniture, ItemNumbersStartAtThePagesOriginRow)
{
    draw_item_numbers(29, 14, 6);
    EXPECT_EQ(row_text(5), repeat('#', 80));
    EXPECT_EQ(row_text(6, 1, 5), "29. #");
    // Item 42 is the fourteenth, on row 6 + 13 = 19, and so has no blank after its point.
    EXPECT_EQ(row_text(19, 1, 4), "42.#");
}

}  // namespace
