// The two full-screen pictures: the title behind the main menu and the box
// of the data-directory dialog, as crunched byte tables.
#pragma once

#include <cstdint>

namespace screen {

extern const std::uint8_t title_image[];
extern const std::uint16_t title_image_length;
extern const std::uint8_t dialog_image[];
extern const std::uint16_t dialog_image_length;

}  // namespace screen
