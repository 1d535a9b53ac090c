// The two pictures: the committed tables are what the drawings crunch to,
// and they put the texts, colours, box and free places where the screens
// that write on them expect.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/pictures.h"
#include "tests/support/test_support.h"
#include "tools/picture_crunch/picture_crunch.h"

using namespace screen;
using test_support::attr_at;
using test_support::row_text;

namespace {

// Stands for a cell the picture did not write. A place the decoder skips keeps '#' in 0x5A, while
// a place painted with a blank loses it, so the tests can tell the two apart.
constexpr platform::Cell marker{'#', 0x5A};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// A file that cannot be opened comes back as an empty string rather than an error, so callers have
// to notice emptiness themselves. Binary mode keeps the line ends as they are on disk.
std::string read_source_file(const std::string& relative)
{
    std::ifstream in(std::string(KOVA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The check is non-fatal: after a parse error the test is marked failed but goes on with whatever
// the parser had filled in.
picture_crunch::Drawing parse_or_fail(std::string_view text)
{
    picture_crunch::Drawing drawing;
    std::string error;
    EXPECT_TRUE(picture_crunch::parse_drawing(text, drawing, error)) << error;
    return drawing;
}

void fill_with_markers()
{
    // 2000 is 80 columns times 25 rows. The fill has to come after the console is started and
    // before the picture is drawn.
    for (int i = 0; i < 2000; ++i) put_cell(i, marker.ch, marker.attr);
}

// Every cell the drawing reaches as drawn, every other one untouched.
void expect_screen_is_drawing(const picture_crunch::Drawing& drawing)
{
    for (int r = 0; r < platform::screen_rows; ++r) {
        for (int c = 0; c < platform::screen_columns; ++c) {
            // Rows and columns count from 0 here, while the failure message gives them from 1.
            // With a row_extent of 13, columns 1 to 13 must match the drawing and column 14
            // onwards must still hold the marker.
            const auto i = static_cast<std::size_t>(r * 80 + c);
            const bool drawn = r < drawing.rows && c < drawing.row_extent[static_cast<std::size_t>(r)];
            const platform::Cell want = drawn ? drawing.cells[i] : marker;
            if (frame().cells[i] == want) continue;
            ADD_FAILURE() << "column " << c + 1 << ", row " << r + 1;
            // Stops at the first wrong cell, since one slipped code can shift the rest of the
            // picture and would otherwise report up to 2000 failures.
            return;
        }
    }
}

class Pictures : public ::testing::Test {
  protected:
    void SetUp() override { test_support::start_scripted_console(); }
};

// --- The drawings and the cruncher --------------------------------------

TEST_F(Pictures, CommittedTablesAreWhatTheDrawingsCrunchTo)
{
    const std::pair<const std::uint8_t*, std::uint16_t> committed[] = {{title_image, title_image_length},
                                                                       {dialog_image, dialog_image_length}};
    // The two lists are paired by index, so a picture added to program_pictures stops the build
    // until its table is added here. The order must agree as well, which only the comparison below
    // can show.
    static_assert(std::size(committed) == std::size(picture_crunch::program_pictures));
    for (std::size_t p = 0; p < std::size(committed); ++p) {
        SCOPED_TRACE(picture_crunch::program_pictures[p].drawing);
        const std::string text = read_source_file(picture_crunch::program_pictures[p].drawing);
        // Ends the test here when the drawing was not found or is empty, so that the parser's
        // complaint does not hide the real cause.
        ASSERT_FALSE(text.empty());
        const auto bytes = picture_crunch::crunch(parse_or_fail(text));
        const std::vector<std::uint8_t> table(committed[p].first, committed[p].first + committed[p].second);
        EXPECT_EQ(table, bytes) << "run crunch_picture on the source tree";
    }
}

TEST_F(Pictures, CrunchedDrawingsDrawExactlyTheirCells)
{
    // Row 3 exercises most codes. Its five ▓ in 0x74 crunch to 4, 23, 26, 4, 178; the blinking x
    // in 0x9F to 15, 17, 27, 120; the way back to black to 0, 16, 27; and the four blanks to 25,
    // 3. The two empty rows before it cost one new-row code each.
    const std::string_view small =
        "# rows 1-2 untouched, a blinking cell, a long blank row, a short row\n"
        "key . 0 0\n"
        "key w 15 1 blink\n"
        "key r 4 7\n"
        "picture\n"
        "\n"
        "\n"
        "▓▓▓▓▓x    ab\n"
        "\n"
        "\n"
        "┌─\n"
        "colours\n"
        "\n"
        "\n"
        "rrrrrw.....rr\n"
        "................................................................................\n"
        "\n"
        "rw\n"
        "end\n";
    std::vector<std::string> drawings{std::string(small)};
    for (const auto& p : picture_crunch::program_pictures) drawings.push_back(read_source_file(p.drawing));
    for (const std::string& text : drawings) {
        // Called again by hand because gtest runs it once per test, not once per drawing. Without
        // it and the refill, cells of the previous drawing would be taken for this one's.
        SetUp();
        fill_with_markers();
        const picture_crunch::Drawing drawing = parse_or_fail(text);
        const auto bytes = picture_crunch::crunch(drawing);
        // The narrowing to 16 bits loses nothing: a cell costs at most three colour codes and
        // three run bytes, so 2000 cells and the row codes stay near 12000 bytes.
        draw_crunched_image(bytes.data(), 0, static_cast<std::uint16_t>(bytes.size()));
        expect_screen_is_drawing(drawing);
    }
}

TEST_F(Pictures, BrokenDrawingsAreRefused)
{
    // Each text breaks one rule, so that a refusal can be traced to it. The last one is
    // well-formed UTF-8 and gets through next_char; it is the lookup in code page 437 that turns
    // it down.
    const std::string_view broken[] = {
        "key . 0 0\npicture\na\ncolours\n.\n",                  // no end
        "key . 0 0\npicture\nab\ncolours\nx\nend\n",            // letter without a key
        "key . 0 0\npicture\nab\ncolours\n.\nend\n",            // glyphs past the colour row
        "key . 0 8\npicture\na\ncolours\n.\nend\n",             // background out of range
        "key . 0 0\nkey . 1 0\npicture\na\ncolours\n.\nend\n",  // a letter twice
        "key . 0 0\npicture\n\xE2\x82\xAC\ncolours\n.\nend\n",  // a glyph outside code page 437
    };
    for (std::string_view text : broken) {
        picture_crunch::Drawing drawing;
        std::string error;
        EXPECT_FALSE(picture_crunch::parse_drawing(text, drawing, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

// --- The title picture --------------------------------------------------

class TitlePicture : public Pictures {
  protected:
    void SetUp() override
    {
        // The base class starts the console first; the markers then go under the picture, which
        // lets the tests below see where it wrote nothing.
        Pictures::SetUp();
        fill_with_markers();
        draw_crunched_image(title_image, 0, title_image_length);
    }

    // Each word: first letter blue, the next two light blue, the rest white, on light grey.
    static void expect_lettering(int x, int y, std::string_view text)
    {
        EXPECT_EQ(row_text(y, x, static_cast<int>(text.size())), text);
        // Counts the letters since the last blank. In "BrasMoor" the B has in_word 0 and colour 1,
        // r and a have 1 and 2 and colour 9, and from s on it is 15, giving 0x71, 0x79 and 0x7F on
        // the grey background.
        int in_word = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::uint8_t a = attr_at(x + static_cast<int>(i), y);
            if (text[i] == ' ') {
                in_word = 0;
                // A blank shows no foreground, so just the background bits are compared.
                EXPECT_EQ(a & 0x70, 0x70);
                continue;
            }
            const std::uint8_t fg = in_word == 0 ? 1 : in_word < 3 ? 9 : 15;
            EXPECT_EQ(a, 0x70 | fg) << text << " at " << i;
            ++in_word;
        }
    }
};

TEST_F(TitlePicture, NameAndVersionOnTheUpperBar)
{
    expect_lettering(26, 11, "BrasMoor String Editor");
    EXPECT_EQ(row_text(11, 50, 4), "v2.0");
    for (int x = 50; x <= 53; ++x) EXPECT_EQ(attr_at(x, 11), 0x70);
}

TEST_F(TitlePicture, BarsAreLightGreyWithAWhiteUpperAndDarkGreyLowerEdge)
{
    // A bar is three rows high, starting at row 10 or 20. Its edges are half blocks, lower half
    // above and upper half below, which show their foreground towards the bar. The middle row
    // carries text in several colours, so only its background is checked.
    for (int top : {10, 20}) {
        SCOPED_TRACE(top);
        EXPECT_EQ(row_text(top, 1, 79), repeat('\xDC', 79));
        EXPECT_EQ(row_text(top + 2, 1, 79), repeat('\xDF', 79));
        for (int x = 1; x <= 79; ++x) {
            EXPECT_EQ(attr_at(x, top), 0x0F);
            EXPECT_EQ(attr_at(x, top + 1) & 0x70, 0x70);
            EXPECT_EQ(attr_at(x, top + 2), 0x08);
        }
    }
}

TEST_F(TitlePicture, CreditLineHasTheYearLeftAndTheGroupRight)
{
    const std::string row = row_text(21, 1, 79);
    const std::size_t year = row.find("1994");
    const std::size_t group = row.find("kova team");
    // The positions go into substr and column arithmetic below, so a missing text has to end the
    // test here.
    ASSERT_NE(year, std::string::npos);
    ASSERT_NE(group, std::string::npos);
    EXPECT_LT(year, 5u);
    // The find result counts from 0 and "kova team" has 9 letters, so group + 9 is the column of
    // its last letter counted from 1. It has to be column 75 or further right.
    EXPECT_GT(group + 9, 74u);
    expect_lettering(static_cast<int>(year) + 1, 21, "1994");
    expect_lettering(static_cast<int>(group) + 1, 21, "kova team");
    EXPECT_EQ(row.substr(year + 4, group - year - 4), repeat(' ', static_cast<int>(group - year - 4)));
}

TEST_F(TitlePicture, MenuBoxIsADarkGreySingleLineWithABlankInside)
{
    // The box is 25 columns wide, 28 to 52: a corner, 23 line characters and a corner. The inside
    // is therefore columns 29 to 51.
    const std::string top = "\xDA" + repeat('\xC4', 23) + "\xBF";
    const std::string bottom = "\xC0" + repeat('\xC4', 23) + "\xD9";
    EXPECT_EQ(row_text(14, 28, 25), top);
    EXPECT_EQ(row_text(18, 28, 25), bottom);
    for (int y = 15; y <= 17; ++y) {
        EXPECT_EQ(row_text(y, 28, 1), "\xB3");
        EXPECT_EQ(row_text(y, 52, 1), "\xB3");
        EXPECT_EQ(row_text(y, 29, 23), repeat(' ', 23)) << "row " << y;
        for (int x = 29; x <= 51; ++x) EXPECT_EQ(attr_at(x, y) & 0x70, 0) << "column " << x;
    }
    for (int y = 14; y <= 18; ++y)
        for (int x = 28; x <= 52; ++x)
            if (y == 14 || y == 18 || x == 28 || x == 52) {
                EXPECT_EQ(attr_at(x, y), 0x08);
            }
}

TEST_F(TitlePicture, EmblemsAreTwinShadesOfBlue)
{
    const std::set<std::uint8_t> shade_glyphs{' ', 176, 177, 178, 219, 220, 223, 221, 222};
    int shaded = 0;
    for (int y = 14; y <= 19; ++y) {
        // The twins stand 53 columns apart: columns 2 to 26 on the left match 55 to 79 on the
        // right. Characters are compared a row at a time here, attributes cell by cell below.
        EXPECT_EQ(row_text(y, 2, 25), row_text(y, 55, 25)) << "row " << y;
        for (int x = 2; x <= 26; ++x) {
            const platform::Cell cell = cell_at(x, y);
            EXPECT_TRUE(shade_glyphs.count(cell.ch)) << x << "," << y;
            EXPECT_EQ(cell.attr, cell_at(x + 53, y).attr);
            if (cell.ch == ' ') continue;
            ++shaded;
            // Blue and light blue, light blue also over a blue background.
            EXPECT_TRUE(cell.attr == 0x01 || cell.attr == 0x09 || cell.attr == 0x19) << x << "," << y;
        }
    }
    // An area of nothing but blanks would pass the checks above, so more than 60 of the 150 cells
    // must hold a block.
    EXPECT_GT(shaded, 60);
}

TEST_F(TitlePicture, LogoIsWhiteAndRedBlocksInColumns2To77)
{
    const std::set<std::uint8_t> logo_glyphs{' ', 219, 220, 223};
    bool white = false;
    bool red = false;
    for (int y = 1; y <= 8; ++y) {
        for (int x = 1; x <= 79; ++x) {
            const platform::Cell cell = cell_at(x, y);
            EXPECT_TRUE(logo_glyphs.count(cell.ch)) << x << "," << y;
            if (x == 1 || x >= 78) {
                EXPECT_EQ(cell.ch, ' ') << x << "," << y;
            }
            if (cell.ch == ' ') continue;
            const int fg = cell.attr & 0x0F;
            // The mask drops the blink bit. A half block shows its foreground in one half and its
            // background in the other, so red may come from either: 0x4F sets both white and red.
            const int bg = (cell.attr >> 4) & 7;
            EXPECT_TRUE(fg == 15 || fg == 4) << x << "," << y;
            EXPECT_TRUE(bg == 0 || bg == 4) << x << "," << y;
            white = white || fg == 15;
            red = red || fg == 4 || bg == 4;
        }
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(red);
    // The logo reaches both ends of its columns.
    bool at_column_2 = false;
    bool at_column_77 = false;
    for (int y = 1; y <= 8; ++y) {
        // Together with the blank columns 1, 78 and 79 above, this fixes the logo's width from
        // both sides; a narrower logo would otherwise go unnoticed.
        at_column_2 = at_column_2 || cell_at(2, y).ch != ' ';
        at_column_77 = at_column_77 || cell_at(77, y).ch != ' ';
    }
    EXPECT_TRUE(at_column_2);
    EXPECT_TRUE(at_column_77);
}

TEST_F(TitlePicture, BlankRowsAndTheUntouchedPlaces)
{
    EXPECT_EQ(row_text(9, 1, 79), repeat(' ', 79));
    EXPECT_EQ(row_text(13, 1, 79), repeat(' ', 79));
    // Columns 27 to 54 are the gap between the two emblems in their last row.
    EXPECT_EQ(row_text(19, 27, 28), repeat(' ', 28));
    for (int y = 23; y <= 25; ++y) EXPECT_EQ(row_text(y), repeat('#', 80)) << "row " << y;
    // The picture is 79 columns wide, so column 80 keeps character and colour of the marker beside
    // the rows that are drawn.
    for (int y = 1; y <= 22; ++y) EXPECT_EQ(cell_at(80, y), marker) << "row " << y;
}

// --- The dialog picture -------------------------------------------------

class DialogPicture : public Pictures {
  protected:
    void SetUp() override
    {
        Pictures::SetUp();
        fill_with_markers();
        draw_crunched_image(dialog_image, 0, dialog_image_length);
    }

    // White at both ends, then light grey, then dark grey towards the middle.
    static void expect_rule_colours(int y)
    {
        EXPECT_EQ(attr_at(19, y), 0x0F);
        EXPECT_EQ(attr_at(58, y), 0x0F);
        // Turns the three allowed colours into steps of the fade, 0 for white, 1 for light grey
        // and 2 for dark grey. Any other colour gives -1.
        const auto rank = [](int a) { return a == 15 ? 0 : a == 7 ? 1 : a == 8 ? 2 : -1; };
        int left = 0;
        int right = 0;
        // Walks ten columns inwards from each end, 19 to 28 and 58 to 49. A step may repeat the
        // previous shade or go darker, but not go back to a lighter one.
        for (int step = 0; step < 10; ++step) {
            const int l = attr_at(19 + step, y);
            const int r = attr_at(58 - step, y);
            // A failed ASSERT leaves just this helper; the test that called it runs on.
            ASSERT_NE(rank(l), -1) << "column " << 19 + step;
            ASSERT_NE(rank(r), -1) << "column " << 58 - step;
            EXPECT_GE(rank(l), left);
            EXPECT_GE(rank(r), right);
            left = rank(l);
            right = rank(r);
        }
        // Starting at white and never turning lighter is not enough, as a plain white line does
        // that too; the fade must have arrived at dark grey.
        EXPECT_EQ(left, 2);
        EXPECT_EQ(right, 2);
    }
};

TEST_F(DialogPicture, TitleRuleWithTheTitleBetweenGaps)
{
    // The widths add up to 40: 8 + 3 + 18 + 3 + 8. The title therefore begins at column 19 + 8 + 3
    // = 30, which the colour check below counts from.
    EXPECT_EQ(row_text(6, 19, 40), repeat('\xC4', 8) + " \xC4 Config Information \xC4 " + repeat('\xC4', 8));
    for (int i = 0; i < 18; ++i) {
        const char ch = "Config Information"[i];
        if (ch == ' ') continue;
        EXPECT_EQ(attr_at(30 + i, 6), ch >= 'A' && ch <= 'Z' ? 0x0B : 0x03) << ch;
    }
    expect_rule_colours(6);
}

TEST_F(DialogPicture, BoxBodyCarriesTheFourLinesOnBlue)
{
    const std::string_view lines[] = {"The path found in KOVA.CFG to your",
                                      "BrasMoor Data directory is bad or",
                                      "missing. Please enter a new path at", "the prompt below. ESC exits."};
    for (int y = 7; y <= 12; ++y) {
        SCOPED_TRACE(y);
        // The half blocks 221 and 222 in light blue on blue give the box its bright outer edges,
        // left half on the left side and right half on the right.
        EXPECT_EQ(cell_at(19, y), (platform::Cell{221, 0x19}));
        EXPECT_EQ(cell_at(58, y), (platform::Cell{222, 0x19}));
        for (int x = 20; x <= 57; ++x) EXPECT_EQ(attr_at(x, y) & 0x70, 0x10) << "column " << x;
        // The inside is columns 20 to 57. Text starts at offset 1, column 21, and replaces as many
        // blanks as it has characters, so the row stays 38 long. Rows 7 and 12 have no text; row 8
        // shows lines[0].
        std::string inside = repeat(' ', 38);
        if (y >= 8 && y <= 11) inside.replace(1, lines[y - 8].size(), lines[y - 8]);
        EXPECT_EQ(row_text(y, 20, 38), inside);
        if (y < 8 || y > 11) continue;
        for (std::size_t i = 0; i < lines[y - 8].size(); ++i)
            EXPECT_EQ(attr_at(21 + static_cast<int>(i), y), 0x1F);
    }
}

TEST_F(DialogPicture, BottomRuleAndTheUntouchedRows)
{
    EXPECT_EQ(row_text(13, 19, 40), repeat('\xC4', 40));
    expect_rule_colours(13);
    for (int y = 6; y <= 13; ++y) {
        // A row's extent runs from the left edge, so the 18 columns before the box belong to the
        // picture and are painted blank. To the right of the box nothing is drawn and the markers
        // remain.
        EXPECT_EQ(row_text(y, 1, 18), repeat(' ', 18)) << "row " << y;
        EXPECT_EQ(row_text(y, 59, 22), repeat('#', 22)) << "row " << y;
    }
    for (int y = 1; y <= 25; ++y) {
        if (y < 6 || y > 13) {
            EXPECT_EQ(row_text(y), repeat('#', 80)) << "row " << y;
        }
    }
}

}  // namespace
