// The crunched picture decoder: codes, runs, rows, the screen's end and the
// length that limits what is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/pictures.h"
#include "tests/support/test_support.h"

using namespace screen;

namespace {

// Decodes short byte sequences onto a screen filled with a marker cell and compares all 2000
// cells, so a cell written by mistake shows up as well as one that is missing. Each case lists
// just the cells it expects to change. Further tests check that the decoder stops at the given
// length, even in the middle of a run, and that drawing the two built-in pictures leaves the
// cursor, its shape and the text attribute alone.
constexpr platform::Cell marker{'#', 0x5A};

struct Placed {
    int index;
    std::uint8_t ch;
    std::uint8_t attr;
};

struct DecodeCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int target;
    std::vector<Placed> expected;  // every other cell keeps the marker
    // Can be shorter than bytes, to cut a run in the middle. 0 is a real length, so the default
    // has to be negative.
    int length = -1;               // -1: all the bytes
};

// The count here is the number of cells, one more than the count byte in the data: {25, 2} draws
// three blanks.
std::vector<Placed> run(int from, int count, std::uint8_t ch, std::uint8_t attr)
{
    std::vector<Placed> cells;
    for (int i = 0; i < count; ++i) cells.push_back({from + i, ch, attr});
    return cells;
}

std::vector<std::uint8_t> new_rows_then(int rows, std::uint8_t ch)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rows), 24);
    bytes.push_back(ch);
    return bytes;
}

// The left list is taken by value, so the result is a new list. Its order matters, because a later
// entry for the same cell replaces an earlier one.
std::vector<Placed> operator+(std::vector<Placed> a, const std::vector<Placed>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CrunchedImage : public ::testing::Test {
  protected:
    void SetUp() override
    {
        test_support::start_scripted_console();
        for (int i = 0; i < 2000; ++i) put_cell(i, marker.ch, marker.attr);
    }
};

TEST_F(CrunchedImage, DecodesCodesRunsAndRows)
{
    // Bytes 0 to 15 set the foreground, 16 to 23 the background, 24 starts a row, 25 and 26 are
    // runs and 27 flips blink. In {4, 23, 27, 'x', 27, 'y'} foreground 4 on background 7 is 0x74;
    // the flip makes it 0xF4 = 244 for x, and the second brings back 116 for y. A new row is
    // counted from the row's start, not from the last cell: from target 5 the rows begin at 85,
    // 165 and 245.
    const DecodeCase cases[] = {
        {"length 0 draws nothing", {'A', 'B'}, 0, {}, 0},
        {"characters before any code are black on black", {'A', 'z'}, 0, {{0, 'A', 0}, {1, 'z', 0}}},
        {"foreground, background, blank run", {15, 16, 25, 2}, 0, run(0, 3, ' ', 0x0F)},
        {"character run in the current attribute", {26, 4, 223}, 0, run(0, 5, 223, 0)},
        {"a run places a code byte as a character", {26, 0, 24}, 0, {{0, 24, 0}}},
        {"a run of 256", {9, 26, 255, 176}, 0, run(0, 256, 176, 0x09)},
        {"blink inverts bit 7", {4, 23, 27, 'x', 27, 'y'}, 0, {{0, 'x', 244}, {1, 'y', 116}}},
        {"foreground keeps background and blink", {20, 27, 9, 'a'}, 0, {{0, 'a', 0xC9}}},
        {"background keeps foreground and blink", {12, 27, 17, 'a'}, 0, {{0, 'a', 0x9C}}},
        {"28 to 31 are skipped", {28, 'a', 29, 30, 31, 'b'}, 0, {{0, 'a', 0}, {1, 'b', 0}}},
        {"new row goes under the row start",
         {'a', 'b', 24, 'c', 24, 24, 'd'},
         5,
         {{5, 'a', 0}, {6, 'b', 0}, {85, 'c', 0}, {245, 'd', 0}}},
        {"a row that ran over is overwritten by the next",
         {26, 84, 'x', 24, 7, 'y'},
         0,
         run(0, 80, 'x', 0) + std::vector<Placed>{{80, 'y', 7}} + run(81, 4, 'x', 0)},
        {"nothing past cell 1999", {26, 9, 'q', 'r'}, 1995, run(1995, 5, 'q', 0)},
        {"new rows below row 25 draw nothing", new_rows_then(40, 'a'), 0, {}},
        {"a blank run cut by the length is not drawn", {15, 'a', 25, 7}, 0, {{0, 'a', 0x0F}}, 3},
        {"a character run cut after its count is not drawn", {'a', 26, 3, 'z'}, 0, {{0, 'a', 0}}, 3},
        {"a character run cut after its code is not drawn", {'a', 26, 3, 'z'}, 0, {{0, 'a', 0}}, 2},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Taken right after SetUp, so it holds the marker in each cell that the case does not
        // list.
        platform::Frame expected = frame();
        for (const Placed& p : c.expected) expected.cells[static_cast<std::size_t>(p.index)] = {p.ch, p.attr};
        const auto length = static_cast<std::uint16_t>(c.length < 0 ? c.bytes.size() : c.length);
        draw_crunched_image(c.bytes.data(), c.target, length);
        for (int i = 0; i < 2000; ++i) {
            const platform::Cell got = frame().cells[static_cast<std::size_t>(i)];
            const platform::Cell want = expected.cells[static_cast<std::size_t>(i)];
            if (got == want) continue;
            ADD_FAILURE() << "cell " << i << ": char " << int{got.ch} << " attr " << int{got.attr}
                          << ", expected char " << int{want.ch} << " attr " << int{want.attr};
            // The first wrong cell is enough; one shifted run would otherwise report hundreds.
            break;
        }
    }
}

TEST_F(CrunchedImage, NeverReadsPastTheLength)
{
    // The run's parameters lie past the length, at the end of a heap block,
    // where a sanitizer build would catch a read.
    for (const auto& bytes : {std::vector<std::uint8_t>{'a', 25}, {'a', 26}, {'a', 26, 1}}) {
        SetUp();
        // A vector may own spare memory past its size, which would hide a read beyond the end, so
        // the bytes move to a block of exactly their length.
        const auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        draw_crunched_image(exact.get(), 0, static_cast<std::uint16_t>(bytes.size()));
        // The a before the cut run is still drawn, and the run itself leaves no cell behind.
        EXPECT_EQ(test_support::row_text(1, 1, 3), "a##");
    }
}

TEST_F(CrunchedImage, LeavesTheCursorItsShapeAndTheAttribute)
{
    goto_xy(10, 12);
    // The position, attribute and shape are set to values other than those of a fresh start, so a
    // decoder that reset them would be noticed.
    set_text_attribute(0x3C);
    set_cursor_shape(0, 14);
    const platform::Frame before = frame();
    for (const auto& [image, length] :
         {std::pair<const std::uint8_t*, std::uint16_t>{title_image, title_image_length},
          {dialog_image, dialog_image_length}}) {
        draw_crunched_image(image, 0, length);
        EXPECT_EQ(where_x(), 10);
        EXPECT_EQ(where_y(), 12);
        EXPECT_EQ(frame().shape_start, before.shape_start);
        EXPECT_EQ(frame().shape_end, before.shape_end);
        EXPECT_EQ(text_attribute(), 0x3C);
    }
}

}  // namespace
