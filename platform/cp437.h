// Code page 437: the PC's glyph for every byte, as Unicode, and back.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The glyph shown for each code 0..255. 0 and 255 show as blanks.
extern const std::array<char32_t, 256> cp437_glyphs;

// Appends the UTF-8 form of the glyph of code to out; returns the bytes written (1..3).
int glyph_utf8(std::uint8_t code, char* out);

// The code that typing the character gives, or -1 when code page 437 has no
// glyph for it that can be typed (the glyphs of the control codes 1..31 cannot).
int cp437_from_unicode(char32_t c);

}  // namespace platform
