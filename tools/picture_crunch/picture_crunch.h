// Drawings of full-screen pictures and their crunched byte tables. A drawing
// is a text file a person can edit: a colour key, the rows of characters as
// they look, and under them the rows of key letters that colour each cell.
//
//   # a comment (only before "picture")
//   key W 15 0      key letter, foreground 0..15, background 0..7, optional "blink"
//   picture
//   ...rows of glyphs in UTF-8, one line per screen row...
//   colours
//   ...rows of key letters, one per cell...
//   end
//
// A row is drawn from column 1 as far as its colour line reaches; an empty
// colour line leaves that row as the screen held it, and so do the rows
// after the last one. A glyph line shorter than its colour line is padded
// with blanks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace picture_crunch {

struct Drawing {
    std::array<platform::Cell, platform::screen_cells> cells{};
    std::array<int, platform::screen_rows> row_extent{};  // cells drawn from column 1; 0 = row untouched
    int rows = 0;
};

// False with a message naming the line when the text is no drawing.
bool parse_drawing(std::string_view text, Drawing& out, std::string& error);

// The crunched bytes that draw the drawing from cell 0.
std::vector<std::uint8_t> crunch(const Drawing& drawing);

// The pictures of the program, in the order the generated source holds them.
struct PictureFile {
    const char* drawing;     // relative to the source tree
    const char* table_name;  // the byte table; its length is table_name + "_length"
};
constexpr PictureFile program_pictures[] = {
    {"pictures/title.txt", "title_image"},
    {"pictures/dialog.txt", "dialog_image"},
};

// The C++ source of screen/pictures.cpp for the given tables, in order.
std::string pictures_source(const std::vector<std::vector<std::uint8_t>>& tables);

}  // namespace picture_crunch
