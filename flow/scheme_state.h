// The colour scheme whose colours caret codes take, and where it came from.
#pragma once

#include <array>
#include <cstdint>

#include "platform/record_files.h"
#include "screen/colour_text.h"
#include "screen/counted_string.h"

namespace flow {

constexpr std::uint16_t scheme_record_size = 231;

struct SchemeRecord {
    screen::CountedString<30> description;
    std::array<std::uint8_t, 200> colors{};  // colour number n is colors[n - 1]
};

extern SchemeRecord current_scheme;
extern std::int16_t scheme_index;
extern std::int16_t last_scheme_index;
extern platform::dos::RecordFile scheme_file;

// Colour number n (1..200) of the current scheme.
inline std::uint8_t scheme_color(int n) { return current_scheme.colors[n - 1]; }
// The attributes that caret codes take in the current scheme.
inline screen::CaretColours caret_colours() { return screen::CaretColours(current_scheme.colors.data(), 10); }

}  // namespace flow
