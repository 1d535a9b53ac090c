#include "screen/crunched_image.h"

#include "platform/backend.h"
#include "screen/console.h"

namespace screen {
namespace {

// The codes below 32; every byte from 32 up is a character.
constexpr std::uint8_t last_foreground_code = 15;
constexpr std::uint8_t last_background_code = 23;
constexpr std::uint8_t new_row_code = 24;
constexpr std::uint8_t blank_run_code = 25;
constexpr std::uint8_t character_run_code = 26;
constexpr std::uint8_t blink_code = 27;

struct Decoder {
    std::uint8_t attribute = 0;
    int row_start = 0;
    int cell = 0;
};

// Cells past the screen are passed over, so long runs and new-row codes
// below row 25 draw nothing and never scroll.
void store(Decoder& d, std::uint8_t ch)
{
    if (d.cell >= 0 && d.cell < platform::screen_cells) put_cell(d.cell, ch, d.attribute);
    ++d.cell;
}

void store_run(Decoder& d, std::uint8_t n, std::uint8_t ch)
{
    for (int i = 0; i <= n; ++i) store(d, ch);
}

}  // namespace

void draw_crunched_image(const std::uint8_t* source, int target, std::uint16_t length)
{
    Decoder d;
    d.row_start = target;
    d.cell = target;
    int i = 0;
    while (i < length) {
        const std::uint8_t b = source[i++];
        if (b >= 32) {
            store(d, b);
        } else if (b <= last_foreground_code) {
            d.attribute = static_cast<std::uint8_t>((d.attribute & 0xF0) | b);
        } else if (b <= last_background_code) {
            d.attribute = static_cast<std::uint8_t>((d.attribute & 0x8F) | ((b - 16) << 4));
        } else if (b == new_row_code) {
            // Under the row start, not under the last cell: a row that ran
            // past column 80 is overwritten by the next one.
            d.row_start += platform::screen_columns;
            d.cell = d.row_start;
        } else if (b == blank_run_code) {
            // A run whose parameters the length cuts off is not drawn at all.
            if (length - i < 1) return;
            store_run(d, source[i], ' ');
            i += 1;
        } else if (b == character_run_code) {
            if (length - i < 2) return;
            store_run(d, source[i], source[i + 1]);
            i += 2;
        } else if (b == blink_code) {
            d.attribute ^= 0x80;
        }
        // 28 to 31 mean nothing and are passed over.
    }
}

}  // namespace screen
