// Arbitrary texts through the colour-code writers. The first bytes choose
// the column, the row, the colours and the scheme; the rest is the text.
// write_preview must change nothing outside columns x..80 of row y, leave
// nothing of what those columns held before, and leave the background black; visible_length never exceeds the
// length; write_piped of a text without control codes writes its cells in one run from the cursor.
#include "screen/colour_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using platform::screen_columns;
using platform::screen_rows;

int index_of(int x, int y) { return (y - 1) * screen_columns + (x - 1); }

bool same_rows(const platform::Frame& a, int a_first, const platform::Frame& b, int b_first, int count)
{
    return std::equal(a.cells.begin() + index_of(1, a_first), a.cells.begin() + index_of(1, a_first + count),
                      b.cells.begin() + index_of(1, b_first));
}

void start(std::uint8_t seed, std::uint8_t attribute)
{
    platform::Frame f;
    for (int i = 0; i < platform::screen_cells; ++i)
        f.cells[i] = {static_cast<std::uint8_t>(i + seed), static_cast<std::uint8_t>(i * 5 + seed)};
    platform::scripted::reset();
    platform::scripted::set_initial_frame(f);
    screen::start_console();
    screen::set_text_attribute(attribute);
}

// Writing the last cell of the screen scrolls it by the console's rule; a
// preview on row 25 that reaches column 80 moves rows 2..24 up by one.
void check_preview(int x, int y, screen::Text text, screen::CaretColours carets, std::uint8_t seed,
                   std::uint8_t attribute)
{
    start(seed, attribute);
    const platform::Frame before = screen::frame();
    screen::write_preview(x, y, text, carets);
    const platform::Frame& after = screen::frame();

    FUZZ_CHECK((screen::text_attribute() & 0x70) == 0);
    const bool scrolled = y == screen_rows && !same_rows(before, 1, after, 1, screen_rows - 1);
    if (scrolled) {
        FUZZ_CHECK(same_rows(before, 2, after, 1, screen_rows - 2));
        return;
    }
    for (int row = 1; row <= screen_rows; ++row)
        for (int col = 1; col <= screen_columns; ++col)
            if (row != y || col < x)
                FUZZ_CHECK(after.cells[index_of(col, row)] == before.cells[index_of(col, row)]);
}

// Columns x..80 of row y come out the same whatever they held before.
void check_preview_covers_its_columns(int x, int y, screen::Text text, screen::CaretColours carets,
                                      std::uint8_t seed, std::uint8_t attribute)
{
    // On row 25 a preview that reaches column 80 scrolls the screen.
    if (y == screen_rows) return;
    start(seed, attribute);
    screen::write_preview(x, y, text, carets);
    const platform::Frame first = screen::frame();
    start(static_cast<std::uint8_t>(seed + 1), attribute);
    screen::write_preview(x, y, text, carets);
    const platform::Frame& second = screen::frame();
    for (int col = x; col <= screen_columns; ++col)
        FUZZ_CHECK(first.cells[index_of(col, y)] == second.cells[index_of(col, y)]);
}

bool has_control_code(screen::Text text)
{
    for (int i = 1; i <= text.length; ++i)
        if (text.at(i) == 7 || text.at(i) == 8 || text.at(i) == 10 || text.at(i) == 13) return true;
    return false;
}

void check_piped(int x, int y, screen::Text text, std::uint8_t seed, std::uint8_t attribute)
{
    start(seed, attribute);
    screen::goto_xy(x, y);
    const int from = index_of(x, y);
    const platform::Frame before = screen::frame();
    screen::write_piped(text);
    const platform::Frame& after = screen::frame();
    // Texts that may move the cursor by themselves or scroll are only run.
    if (has_control_code(text) || from + text.length >= platform::screen_cells) return;

    const int to = index_of(after.cursor_x, after.cursor_y);
    FUZZ_CHECK(to >= from && to - from <= text.length);
    for (int i = 0; i < platform::screen_cells; ++i)
        if (i < from || i >= to) FUZZ_CHECK(after.cells[i] == before.cells[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in{data, size};
    const int x = 1 + in.byte() % screen_columns;
    const int y = 1 + in.byte() % screen_rows;
    const std::uint8_t seed = in.byte();
    const std::uint8_t attribute = in.byte();
    std::array<std::uint8_t, 10> carets{};
    for (std::uint8_t& c : carets) c = in.byte();
    const std::string_view rest = in.bytes(255);

    platform::select_backend(platform::BackendKind::scripted);
    const screen::Text text(rest);

    const std::uint8_t visible = screen::visible_length(text);
    FUZZ_CHECK(visible <= text.length);
    if (rest.find_first_of("|^") == std::string_view::npos) FUZZ_CHECK(visible == text.length);

    check_preview(x, y, text, carets, seed, attribute);
    check_preview_covers_its_columns(x, y, text, carets, seed, attribute);
    check_piped(x, y, text, seed, attribute);
    return 0;
}
