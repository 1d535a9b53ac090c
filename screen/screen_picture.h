// A picture of the 80 x 25 cells for a person to look at: UTF-8 glyphs with
// ANSI colours, one line per row.
#pragma once

#include <string>

#include "platform/backend.h"

namespace screen {

std::string ansi_picture(const platform::Frame& frame);

}  // namespace screen
