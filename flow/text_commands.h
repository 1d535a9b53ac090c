// kova's commands that work without a terminal: --export, --import and
// --preview. Each returns the exit code; what goes wrong is one line on
// standard error naming the file and the reason, and nothing is written.
#pragma once

#include "flow/command_line.h"

namespace flow {

int export_strings(const CommandLine& line);
int import_strings(const CommandLine& line);
int preview_strings(const CommandLine& line);

}  // namespace flow
