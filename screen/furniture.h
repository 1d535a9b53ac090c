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
// The 14 item numbers of strings page `page` (2..5), from column 1 of
// first_row down.
void draw_item_numbers(int page, int first_row);

}  // namespace screen
