// An independent terminal emulator (libvterm) to replay what the output
// encoder sends and read back what a user would see in each cell. Its
// sixteen colours are the VGA's in ANSI order, as a terminal set up for a
// board shows them; the colours 16..255 are the usual 256-colour palette
// (xterm's).
#pragma once

#include <vterm.h>

#include <cstddef>
#include <cstdint>

namespace emulator {

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The PC's sixteen text colours as the VGA shows them.
extern const Rgb vga[16];

struct Emulator {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    int rows = 25;
    int columns = 80;
    bool cursor_visible = true;
    int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;

    Emulator(int rows, int columns);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Returns how many of the bytes the emulator took.
    std::size_t feed(const char* bytes, std::size_t count);
    void resize(int new_rows, int new_columns);
};

// What one cell shows; a colour the terminal was never given (its default)
// reads as known = false.
struct ShownColour {
    bool known = false;
    Rgb rgb{};
};

struct ShownCell {
    std::uint32_t ch = 0;  // 0 or a blank: nothing written there
    bool wide_or_combined = false;
    ShownColour fg, bg;
    bool blink = false;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
};

// Column x, row y, 1-based.
ShownCell cell_at(const Emulator& e, int x, int y);

// The largest difference of a channel between two colours.
int channel_distance(Rgb a, Rgb b);

}  // namespace emulator
