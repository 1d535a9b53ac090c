// From DOS paths to the system's, for the Windows layer: what its other
// files share of the path steps.
#pragma once

#include <string_view>

#include "platform/windows/path_text.h"

namespace platform::dos {

// A name that names a file to read or write: not a directory, not a device,
// not the root. Sets the error and returns false otherwise.
bool resolve_file(std::string_view path, WidePath& host, int& error);

}  // namespace platform::dos
