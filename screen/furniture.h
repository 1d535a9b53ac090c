// The fixed pieces of the editor screens: panels, the status line of row 23,
// the insert mark, the colour-scheme reference line and the item numbers.
#pragma once

#include <cstdint>

#include "screen/colour_text.h"
#include "screen/counted_string.h"

namespace screen {

enum class StatusKind : std::uint8_t { selection = 1, editing = 2, new_scheme = 3 };

void draw_panel(int x, int y, std::int16_t rows);
// The new_scheme line shows scheme_name (a scheme's, at most 30 characters)
// after its lead text and fills the line to column 76; the others show no name.
void show_status_line(StatusKind kind, Text scheme_name = {});
void show_insert_indicator();
void hide_insert_indicator();
// The digits 0..9, each in the attribute its caret code takes.
void show_scheme_reference(CaretColours carets);
// The item numbers first_number, first_number + 1, ... on `count` rows,
// from column 1 of first_row down.
void draw_item_numbers(int first_number, int count, int first_row);

}  // namespace screen
