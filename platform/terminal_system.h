// The calls each system makes for the terminal backend: platform/posix/ and
// platform/windows/ each define all of these.
#pragma once

namespace platform::terminal::system {

// The number of Ctrl-Breaks the system's handler has counted since the process began.
int breaks_seen();
// Puts in place what catches a crash besides the signal handlers, if anything.
void register_crash_handler();

}  // namespace platform::terminal::system
