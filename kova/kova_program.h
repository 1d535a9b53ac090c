// The spine of kova: the start-up in its order and the main loop.
#pragma once

#include "screen/console.h"

namespace kova {

// Runs kova on the selected backend from start-up to its end and returns how
// it ended: the exit code and the line for standard output, if any. A
// hang-up or stop signal with changes pending writes the rescue file first.
screen::ProgramEnd run_kova();

// The two halves of run_kova, for the benchmarks that measure them apart.
// Every ending of the run, in either, is a screen::ProgramEnd thrown.
void start_up();
[[noreturn]] void main_loop();

}  // namespace kova
