// The crunched picture format: characters, colour codes and runs, decoded
// straight into the screen's cells.
#pragma once

#include <cstdint>

namespace screen {

// Decodes length bytes of source into the cells from index target on. Cells
// past 1999 are not drawn; the cursor and the current attribute stay.
void draw_crunched_image(const std::uint8_t* source, int target, std::uint16_t length);

}  // namespace screen
