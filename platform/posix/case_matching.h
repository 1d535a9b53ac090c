// Names matched without regard to ASCII case, as DOS matches them, in a
// directory of the host's, whose names have a case.
#pragma once

#include <array>
#include <string_view>

#include "platform/dos_paths.h"
#include "platform/posix/path_text.h"

namespace platform::dos {

// The directory's first entry, in byte order of names, that matches the
// name ignoring case, into best; false when none does. Only asked when the
// exact name is not there.
bool find_by_case(const PathText& directory, std::string_view name,
                  std::array<char, name_capacity + 1>& best);

}  // namespace platform::dos
