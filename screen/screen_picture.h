// A picture of the 80 x 25 cells for a person to look at: UTF-8 glyphs with
// ANSI colours, one line per row.
#pragma once

#include <string>

#include "platform/backend.h"

namespace screen {

std::string ansi_picture(const platform::Frame& frame);
// Appends count cells as UTF-8 glyphs, each change of colour as one SGR.
void append_ansi_cells(std::string& out, const platform::Cell* cells, int count);

}  // namespace screen
