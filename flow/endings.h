// The three ways kova ends (exit screen, fatal error, I/O error stop) and
// the one flag of the program's own that every screen may read.
#pragma once

#include <cstdint>
#include <string_view>

namespace flow {

// An item was chosen for editing since start-up or since the last save.
extern bool changes_pending;

// Reports fatal error n (1..7) at the cursor and ends with exit code n.
[[noreturn]] void fatal_error(int n);
// Draws the closing screen and ends with exit code 0.
[[noreturn]] void exit_screen();
// Ends after a failed file operation: "Runtime error NNN at PLACE." on
// standard output, exit code = code. PLACE names the operation and the file,
// for example "reading STRING.DAT".
[[noreturn]] void io_error_stop(int code, std::string_view place);
// Ends as a hang-up or stop signal that came meanwhile asks: as if the
// terminal had gone away while kova waited for a key.
[[noreturn]] void end_as_signal_asks();

}  // namespace flow
