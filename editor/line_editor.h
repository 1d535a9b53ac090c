// The one-line editor: a text edited in place on its row, in two variants.
#pragma once

#include <cstdint>

#include "screen/console.h"
#include "screen/counted_string.h"

namespace editor {

struct EditState {
    std::uint8_t field_x = 1;
    std::uint8_t field_row = 20;
    std::uint8_t cursor_x = 1;
    std::uint8_t text_length = 0;
    screen::KeyCode last_key = 0;
    bool insert_mode = true;
    bool edit_done = false;
    screen::CountedString<255> entry_text;
    screen::CountedString<255> cut_text;
};

extern EditState edit_state;

// Edits an item of the strings on rows 18-20; Enter keeps, Esc restores.
void edit_string_field(screen::EditText text, std::uint8_t capacity);
// Pre: the console started; text.room >= 1 (capacity is held to 1..text.room).

// Edits the data-directory path on row 14; Esc ends the program.
void edit_path_field(screen::EditText text, std::uint8_t capacity);
// Pre: the console started; text.room >= 1.

// Edits a search text on row 25 from column 7; true after Enter, false after Esc.
bool edit_search_field(screen::EditText text, std::uint8_t capacity);
// Pre: the console started; text.room >= 1.

// Types the last key's character where the cursor stands, as insert or
// overwrite mode says; type_code the same for any code.
void type_character(screen::EditText text, std::uint8_t capacity);
void type_code(screen::EditText text, std::uint8_t capacity, std::uint8_t ch);
// Pre: an edit of this text is under way (one of the edits above began it and
// has not ended), so 1 <= capacity <= text.room and the cursor's offset <= the
// text's length <= capacity; for type_character, the last key is printable or Alt-E.

}  // namespace editor
