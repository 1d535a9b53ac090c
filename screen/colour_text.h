// Texts with inline colour codes: "|" and two characters set the foreground
// (0..15) or the background (16..23); "^" and a digit take the whole
// attribute from the colour scheme's first ten colours, passed in.
#pragma once

#include <cstdint>
#include <span>

#include "screen/counted_string.h"

namespace screen {

// The attributes that the caret codes ^0..^9 take, in that order: the first
// ten colours of the scheme in use.
using CaretColours = std::span<const std::uint8_t, 10>;

// Writes at the cursor, obeying pipe codes only; the program's own texts.
void write_piped(Text text);
// The same, but every character goes in as its glyph, bells, line feeds and
// the rest: for texts from the data files, which must stay on their row.
void write_piped_glyphs(Text text);
// Writes the rendered text from column x of row y, never past column 80,
// then blanks from where the writing stopped to column 80. The caller sets
// the foreground; the background is black before and after.
void write_preview(int x, int y, Text text, CaretColours carets);
// The characters that write_preview shows of a text when no column stops
// it, in order: the text with its codes left out. Returns their count.
std::uint8_t shown_characters(Text text, std::uint8_t (&shown)[255]);
// The characters of the text that lie outside codes.
std::uint8_t visible_length(Text text);

}  // namespace screen
