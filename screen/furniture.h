// The fixed pieces of the editor screens: panels, the status line of row 23,
// the insert mark, the colour-scheme reference line and the item numbers.
#pragma once

#include <cstdint>

namespace screen {

enum class StatusKind : std::uint8_t { selection = 1, editing = 2, new_scheme = 3 };

void draw_panel(int x, int y, std::int16_t rows);
void show_status_line(StatusKind kind);
void show_insert_indicator();
void hide_insert_indicator();
void show_scheme_reference();
void draw_item_numbers();

}  // namespace screen
