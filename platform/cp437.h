// Code page 437: the PC's glyph for every byte, as Unicode, and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// The glyph shown for each code 0..255. 0 and 255 show as blanks.
extern const std::array<char32_t, 256> cp437_glyphs;

// Appends the UTF-8 form of the glyph of code to out; returns the bytes written (1..3).
int glyph_utf8(std::uint8_t code, char* out);

// The code that typing the character gives, or -1 when code page 437 has no
// glyph for it that can be typed (the glyphs of the control codes 1..31 cannot).
int cp437_from_unicode(char32_t c);

// Copies a host text (a path) into out as UTF-8 that shows every byte: a
// printable ASCII character or a well-formed UTF-8 character that shows a
// glyph stays as it is; every other byte (a control byte, a stray or broken
// sequence, an invisible or direction-changing character) becomes its code
// page 437 glyph. Nothing in it moves the cursor or reaches the terminal as
// a command. Stops where out would overflow; returns the bytes written.
std::size_t visible_utf8(std::string_view text, char* out, std::size_t capacity);

}  // namespace platform
