// Reaching an item of the strings pages by its number or by a text it holds.
// Each lands on the page and row that the arrow and page keys would reach.
#pragma once

#include "screen/console.h"

namespace editor {

// Every visit of the strings pages starts with no number under way and no
// text to find again, as it starts on page 2, row 1.
void start_finding();

// A digit: the item of that number, or, when it comes right after the
// digit that began a number and within a second of it, the item of the two
// (10 to 56; a pair past 56 begins a new number with the second digit).
void jump_by_digit(screen::KeyCode digit, bool right_after_a_digit);

// The search line on row 25: a text typed there, then Enter finds the next
// item, from the one after the current item and round, whose label or
// shown value holds it, ignoring case. Enter on an empty line finds the
// last text again; Esc finds nothing.
void open_search_line();
// The last text again; with none yet, the search line.
void find_next();

// A message of the search stands on row 25 until the next key; then
// clear_search_message puts the row back as it was.
extern bool search_message_shown;
void clear_search_message();

}  // namespace editor
