// The rescue file: when a run ends with unsaved edits in any way but the
// sysop's own way out (a hang-up, a stop signal, a failed save, any other
// I/O error stop), the strings in memory go to a new file beside STRING.DAT,
// or in kova's own directory when the data directory cannot take it. It is
// always a new file, never STRING.DAT, never through a link and never over
// an earlier rescue file: STRING.RESCUE, else the first free name of
// STRING.RESCUE.1, STRING.RESCUE.2 and so on.
#pragma once

#include "screen/console.h"

namespace flow {

constexpr const char* rescue_file_name = "STRING.RESCUE";
constexpr int last_rescue_number = 999;

// From the first edit on, a crash (a fault of the program's own) keeps the
// strings in a rescue file too, written by the crash handler; once per run,
// and nothing is asked of the system after the first call.
void keep_edits_through_a_crash();
// The run's ending sees to the edits from here on.
void leave_edits_to_the_ending();

// Writes the rescue file and adds a line of its own to the standard-output
// text of the ending, naming the file written (every byte of its host path
// shown as a glyph) or saying that none could be written. The exit code
// stays the ending's.
void write_rescue_file(screen::ProgramEnd& end);

}  // namespace flow
