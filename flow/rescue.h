// The rescue file: when the terminal goes away or the program is told to
// stop with unsaved edits, the strings in memory go to STRING.RESCUE beside
// STRING.DAT, never over STRING.DAT itself.
#pragma once

#include "screen/console.h"

namespace flow {

constexpr const char* rescue_file_name = "STRING.RESCUE";

// Writes the strings by the safe rewrite; a failure is told in the
// standard-output line of the ending, which keeps its exit code.
void write_rescue_file(screen::ProgramEnd& end);

}  // namespace flow
