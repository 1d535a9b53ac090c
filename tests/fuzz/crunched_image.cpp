// Arbitrary bytes as a crunched picture drawn at cell 0. Each cell must end
// up as an independent reading of the format says, the cursor and the
// current attribute must stay, and nothing past the given length may be read
// (the picture lies in a heap block of exactly that length).
#include "screen/crunched_image.h"

#include <cstdint>
#include <memory>

#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using platform::Cell;
using platform::screen_cells;

// A screen that tells every cell apart, so a cell drawn by mistake shows.
platform::Frame patterned_frame(std::uint8_t seed)
{
    platform::Frame f;
    for (int i = 0; i < screen_cells; ++i)
        f.cells[i] = {static_cast<std::uint8_t>(i * 7 + seed), static_cast<std::uint8_t>(i / 3 + seed)};
    f.cursor_x = static_cast<std::uint8_t>(1 + seed % 80);
    f.cursor_y = static_cast<std::uint8_t>(1 + seed % 25);
    f.shape_start = seed & 1 ? 0 : 13;
    f.shape_end = 14;
    return f;
}

// What the cells hold after the picture, read from the format's table; a
// run whose parameters lie past the end leaves up to 256 cells from `cut_at`
// free (drawn in part, in full or not at all).
struct Expected {
    std::array<Cell, screen_cells> cells;
    int cut_at = -1;
    std::uint8_t cut_attribute = 0;
};

Expected expected_cells(const platform::Frame& before, const std::uint8_t* p, int length)
{
    Expected e;
    e.cells = before.cells;
    std::uint8_t attribute = 0;
    long row_start = 0;
    long cell = 0;
    auto store = [&](std::uint8_t ch) {
        if (cell < screen_cells) e.cells[static_cast<std::size_t>(cell)] = {ch, attribute};
        ++cell;
    };
    for (int i = 0; i < length; ++i) {
        const std::uint8_t b = p[i];
        if (b >= 32)
            store(b);
        else if (b < 16)
            attribute = static_cast<std::uint8_t>((attribute & 0xF0) | b);
        else if (b < 24)
            attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((b - 16) << 4));
        else if (b == 24)
            cell = row_start += 80;
        else if (b == 27)
            attribute ^= 0x80;
        else if (b == 25 || b == 26) {
            const int parameters = b == 25 ? 1 : 2;
            if (i + parameters >= length) {
                e.cut_at = static_cast<int>(cell);
                e.cut_attribute = attribute;
                break;
            }
            const std::uint8_t ch = b == 25 ? ' ' : p[i + 2];
            for (int k = 0; k <= p[i + 1]; ++k) store(ch);
            i += parameters;
        }
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFF) return 0;
    const std::uint8_t seed = size > 0 ? data[0] : 0;
    platform::select_backend(platform::BackendKind::scripted);
    platform::scripted::reset();
    platform::scripted::set_initial_frame(patterned_frame(seed));
    screen::start_console();
    screen::set_text_attribute(static_cast<std::uint8_t>(seed ^ 0x5A));

    const platform::Frame before = screen::frame();
    const std::uint8_t attribute_before = screen::text_attribute();

    const auto length = static_cast<std::uint16_t>(size);
    std::unique_ptr<std::uint8_t[]> picture(new std::uint8_t[size == 0 ? 1 : size]);
    for (std::size_t i = 0; i < size; ++i) picture[i] = data[i];
    screen::draw_crunched_image(picture.get(), 0, length);

    const platform::Frame& after = screen::frame();
    FUZZ_CHECK(after.cursor_x == before.cursor_x && after.cursor_y == before.cursor_y);
    FUZZ_CHECK(after.shape_start == before.shape_start && after.shape_end == before.shape_end);
    FUZZ_CHECK(screen::text_attribute() == attribute_before);

    const Expected e = expected_cells(before, picture.get(), length);
    for (int i = 0; i < screen_cells; ++i) {
        const bool free =
            e.cut_at >= 0 && i >= e.cut_at && i < e.cut_at + 256 && after.cells[i].attr == e.cut_attribute;
        FUZZ_CHECK(after.cells[i] == e.cells[i] || free);
    }
    return 0;
}
