// What bringing a terminal from one frame to the next has to cost at the
// least, and what repainting the whole screen costs, in bytes, for the
// 16-colour mapping (foreground 30..37 and 90..97, background 40..47, blink 5).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/backend.h"

namespace bench {

// The attribute the terminal draws with (none before the first SGR) and the
// cursor shape it was last given (none before the first DECSCUSR).
struct Pen {
    bool known = false;
    std::uint8_t attr = 0;
    bool shape_known = false;
    bool block = false;
};

struct ByteCost {
    std::size_t glyphs = 0;   // UTF-8 of every cell sent
    std::size_t moves = 0;    // CUP sequences
    std::size_t colours = 0;  // SGR sequences
    std::size_t cursor = 0;   // the cursor mark: its place, DECTCEM and DECSCUSR
    std::size_t cells = 0;    // how many cells were sent
    std::size_t cells_bytes() const { return glyphs + moves + colours; }
    std::size_t total() const { return cells_bytes() + cursor; }
    ByteCost& operator+=(const ByteCost& o);
};

// Shortest CUP to 1-based column x, row y: parameters equal to 1 left out.
std::size_t cup_length(int x, int y);
// Shortest SGR that changes the pen to attr: only the parameters that differ.
std::size_t sgr_length(Pen pen, std::uint8_t attr);

// Only the changed cells: each changed cell's glyph, one CUP per run of
// changed cells on a row, one SGR wherever the attribute of the next changed
// cell differs from the pen. The cursor part counts what any encoder must
// send for the cursor mark: DECTCEM when it appears or goes, DECSCUSR when
// it is visible in a shape the terminal was not given last, and a CUP to it
// when it is visible and the terminal's cursor does not already stand there.
ByteCost changed_cells_cost(const platform::Frame& before, const platform::Frame& after, Pen& pen);

// The same counted on what the eye can tell apart: a blank (codes 0, 32 and
// 255 all show as one) looks the same whatever its foreground and blink, so
// a blank that keeps its background is no change, and a blank needs only its
// background set and blink off. A tighter bound than the one above.
ByteCost changed_look_cost(const platform::Frame& before, const platform::Frame& after, Pen& pen);

// Every cell of every row, one CUP at the start of each row, SGR where the
// attribute changes; the cursor part as above.
ByteCost full_repaint_cost(const platform::Frame& before, const platform::Frame& after, Pen& pen);

}  // namespace bench
