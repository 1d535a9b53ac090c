// The dialog that asks for the board's data directory when KOVA.CFG names
// one that does not exist.
#pragma once

#include "screen/counted_string.h"

namespace editor {

// Returns only with a path that can be made current and holds STRING.DAT and
// SCHEME.DAT, stored into path without trailing backslashes; Esc ends the program.
void ask_data_directory(screen::CountedString<40>& path);
void report_path_error(screen::Text message);

}  // namespace editor
