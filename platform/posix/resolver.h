// From DOS paths to host paths: what the files of the POSIX layer share of
// the resolver.
#pragma once

#include "platform/dos_paths.h"

namespace platform::dos {

// Puts the current directory into host: the one the cache holds, else the
// system's (false, errno set, when it cannot tell).
bool start_at_current_directory(PathText& host);

}  // namespace platform::dos
