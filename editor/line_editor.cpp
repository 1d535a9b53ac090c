/*
 * Edits one line of text in place in three fields: a string with a coloured preview, a path and a
 * search text. Each public edit function sets up the shared edit_state through begin_edit, then
 * loops until edit_done is set: draw the field, place the cursor mark, read a key, hand it to
 * act_on. That looks the key up in the field's own table of key steps and types a printable key
 * the table does not list. The steps change the caller's buffer directly and read position and
 * length from edit_state, so they work only after begin_edit.
 */
#include "editor/line_editor.h"

#include <algorithm>

#include "editor/help_box.h"
#include "flow/endings.h"
#include "flow/scheme_state.h"
#include "flow/schemes_file.h"
#include "screen/colour_text.h"
#include "screen/furniture.h"

namespace editor {

// One state serves all three fields. begin_edit resets position, length, mode and edit_done but
// leaves last_key, entry_text and cut_text as they were.
EditState edit_state;

namespace {

using screen::EditText;
using screen::KeyCode;

constexpr std::uint8_t string_field_x = 1;
constexpr std::uint8_t string_field_row = 20;
constexpr std::uint8_t path_field_x = 19;
constexpr std::uint8_t path_field_row = 14;
constexpr std::uint8_t search_field_x = 7;
constexpr std::uint8_t search_field_row = 25;
constexpr std::uint8_t string_fill = 176;  // "░"
constexpr std::uint8_t path_fill = 249;    // "∙"
constexpr std::uint8_t escape_character = 27;

EditState& st = edit_state;

// The cursor is kept as a screen column, and this turns it into a 0-based place in the text: in
// the search field, which starts at column 7, cursor_x 10 is offset 3.
int offset() { return st.cursor_x - st.field_x; }
void set_offset(int n) { st.cursor_x = static_cast<std::uint8_t>(st.field_x + n); }
void set_length(EditText text, int n)
{
    *text.length = static_cast<std::uint8_t>(n);
    // The length is held twice and both must change together: the key steps read text_length,
    // while copy_from and the caller read the text's own.
    st.text_length = static_cast<std::uint8_t>(n);
}

screen::Text as_text(EditText text)
{
    screen::Text t;
    t.chars = text.chars;
    t.length = *text.length;
    return t;
}

// Takes the length and the places up to it; the places behind stay as they are.
void copy_into(EditText to, const screen::CountedString<255>& from)
{
    // The limit here is the buffer's room, not the field's capacity. The saved texts still fit the
    // field, as they were taken from it after begin_edit had cut it.
    const std::uint8_t n = std::min(from.length, to.room);
    std::copy_n(from.chars.begin(), n, to.chars);
    set_length(to, n);
}

void copy_from(screen::CountedString<255>& to, EditText from)
{
    to.length = *from.length;
    std::copy_n(from.chars, *from.length, to.chars.begin());
}

// A text longer than its field (only a damaged file hands one over) is cut
// to the field, so that every step keeps offset <= length <= capacity.
std::uint8_t begin_edit(EditText text, std::uint8_t capacity, std::uint8_t x, std::uint8_t row)
{
    // Callers must go on with the returned capacity: 40 asked of a buffer with room for 30 gives
    // 30. The lower bound of 1 keeps the place before the cursor valid when type_code replaces the
    // last character of a full text.
    capacity = std::clamp<std::uint8_t>(capacity, 1, text.room);
    if (*text.length > capacity) *text.length = capacity;
    st.field_x = x;
    st.field_row = row;
    st.edit_done = false;
    st.insert_mode = true;
    st.text_length = *text.length;
    set_offset(st.text_length);
    return capacity;
}

void show_mode_shape()
{
    if (st.insert_mode)
        screen::underline_cursor();
    else
        screen::block_cursor();
}

// On a full text with the cursor after its end, the mark stays on the
// field's last cell instead of standing behind the field.
void place_cursor_mark(std::uint8_t capacity)
{
    // A full path of 40 characters from column 19 puts cursor_x at 59, and the mark goes to 58.
    // Only the mark moves; cursor_x keeps the true offset for the next key.
    const int x = offset() == capacity ? st.cursor_x - 1 : st.cursor_x;
    screen::goto_xy(x, st.field_row);
    show_mode_shape();
}

void draw_raw_text(EditText text, std::uint8_t capacity, std::uint8_t fill)
{
    screen::goto_xy(st.field_x, st.field_row);
    for (int i = 0; i < st.text_length; ++i) screen::write_glyph(text.chars[i]);
    // The fill runs to the capacity, so it also covers characters that a longer text left on the
    // screen.
    for (int i = st.text_length; i < capacity; ++i) screen::write_char(fill);
}

// --- Key steps ----------------------------------------------------------

using KeyStep = void (*)(EditText, std::uint8_t capacity);

void move_to_start(EditText, std::uint8_t) { set_offset(0); }
void move_to_end(EditText, std::uint8_t) { set_offset(st.text_length); }

void move_left(EditText, std::uint8_t)
{
    if (offset() > 0) set_offset(offset() - 1);
}

void move_right(EditText, std::uint8_t)
{
    if (offset() < st.text_length) set_offset(offset() + 1);
}

// Removes place `at` (0-based) by moving the rest forward; the last place
// keeps its old byte, as every deletion leaves the places behind the end.
void remove_place(EditText text, int at)
{
    // Removing place 1 of "abcd" leaves the bytes "acdd" with length 3.
    std::copy(text.chars + at + 1, text.chars + st.text_length, text.chars + at);
    set_length(text, st.text_length - 1);
}

void delete_before(EditText text, std::uint8_t)
{
    // At the start there is no place before the cursor, and remove_place would be given -1.
    if (offset() == 0) return;
    remove_place(text, offset() - 1);
    set_offset(offset() - 1);
}

void delete_under(EditText text, std::uint8_t)
{
    if (offset() < st.text_length) remove_place(text, offset());
}

void toggle_insert_with_mark(EditText, std::uint8_t)
{
    st.insert_mode = !st.insert_mode;
    if (st.insert_mode)
        screen::show_insert_indicator();
    else
        screen::hide_insert_indicator();
}

void toggle_insert(EditText, std::uint8_t) { st.insert_mode = !st.insert_mode; }

void move_by_five(EditText, std::uint8_t)
{
    // All five or nothing: in a text of 12 characters it moves from offset 7 to 12, but from 8 it
    // stays.
    if (offset() + 5 <= st.text_length) set_offset(offset() + 5);
}

// Only the loop condition looks at the flag, so the rest of the current pass still runs.
void finish(EditText, std::uint8_t) { st.edit_done = true; }

void cancel(EditText text, std::uint8_t)
{
    st.edit_done = true;
    copy_into(text, st.entry_text);
}

// The run ends from inside the key loop; ask_data_directory catches the ProgramEnd on its way out
// to add its line.
void leave_program(EditText, std::uint8_t) { flow::exit_screen(); }

void cut_all(EditText text, std::uint8_t)
{
    // The copy comes first because set_length clears the length that copy_from reads. cut_text
    // holds one cut, so each replaces the one before.
    copy_from(st.cut_text, text);
    set_length(text, 0);
    set_offset(0);
}

void restore_cut(EditText text, std::uint8_t)
{
    // Replaces the whole text rather than inserting at the cursor.
    copy_into(text, st.cut_text);
    set_offset(st.text_length);
}

void restore_entry(EditText text, std::uint8_t)
{
    copy_into(text, st.entry_text);
    set_offset(st.text_length);
}

void advance_scheme(EditText, std::uint8_t)
{
    flow::next_scheme();
    screen::hide_cursor();
    // Only the status line is written here; the preview and the scheme reference take the new
    // colours when the loop draws its next pass.
    screen::show_status_line(screen::StatusKind::new_scheme, flow::current_scheme.description);
    show_mode_shape();
}

// act_on types by itself only codes 32 to 254, so Alt-E needs this table entry to reach
// type_character, which turns it into character 27.
void type_key(EditText text, std::uint8_t capacity) { type_character(text, capacity); }

void help_on_string_editor(EditText, std::uint8_t) { show_help(HelpTopic::string_editor); }
void help_on_path(EditText, std::uint8_t) { show_help(HelpTopic::data_directory); }
void help_on_search(EditText, std::uint8_t) { show_help(HelpTopic::search_line); }

struct EditKey {
    KeyCode key;
    KeyStep act;
};

constexpr EditKey string_editor_keys[] = {
    {screen::key_home, move_to_start},
    {screen::key_end, move_to_end},
    {screen::key_left, move_left},
    {screen::key_right, move_right},
    {screen::key_backspace, delete_before},
    {screen::key_del, delete_under},
    {screen::key_ins, toggle_insert_with_mark},
    {screen::key_tab, move_by_five},
    {screen::key_enter, finish},
    {screen::key_esc, cancel},
    {screen::key_alt_d, cut_all},
    {screen::key_alt_u, restore_cut},
    {screen::key_alt_r, restore_entry},
    {screen::key_alt_n, advance_scheme},
    {screen::key_alt_e, type_key},
    {screen::key_f1, help_on_string_editor},
};

// No key here brings back an earlier text, so edit_path_field need not fill entry_text.
constexpr EditKey path_editor_keys[] = {
    {screen::key_home, move_to_start},      {screen::key_end, move_to_end},
    {screen::key_left, move_left},          {screen::key_right, move_right},
    {screen::key_backspace, delete_before}, {screen::key_del, delete_under},
    {screen::key_ins, toggle_insert},       {screen::key_enter, finish},
    {screen::key_esc, leave_program},       {screen::key_alt_d, cut_all},
    {screen::key_f1, help_on_path},
};

// Esc closes the line: the caller reads it from last_key.
constexpr EditKey search_editor_keys[] = {
    {screen::key_home, move_to_start},
    {screen::key_end, move_to_end},
    {screen::key_left, move_left},
    {screen::key_right, move_right},
    {screen::key_backspace, delete_before},
    {screen::key_del, delete_under},
    {screen::key_ins, toggle_insert},
    {screen::key_enter, finish},
    {screen::key_esc, finish},
    {screen::key_alt_d, cut_all},
    {screen::key_f1, help_on_search},
};

// 255 cannot be typed, and control codes act only where a table lists them.
constexpr bool printable(KeyCode key) { return key >= 32 && key <= 254; }

// A paste types its characters as the keys would, up to the field's
// capacity: once the field is full with the cursor at its end, the rest is left out.
void type_paste(EditText text, std::uint8_t capacity, const platform::PastedText& paste)
{
    for (int i = 0; i < paste.length; ++i) {
        // Pasting five characters at the end of 38 in a field of 40 keeps the first two. Without
        // this stop, overwrite mode would let each later one replace the last character.
        if (st.text_length >= capacity && offset() >= st.text_length) return;
        // last_key holds key_paste here, so the character is passed on directly instead of through
        // type_character.
        type_code(text, capacity, paste.chars[i]);
    }
}

template <std::size_t N>
void act_on(const EditKey (&keys)[N], EditText text, std::uint8_t capacity, const platform::PastedText& paste)
{
    if (st.last_key == screen::key_paste) {
        type_paste(text, capacity, paste);
        return;
    }
    // The table comes before the printable test, and a key that passes neither changes nothing.
    for (const EditKey& k : keys) {
        if (k.key == st.last_key) {
            k.act(text, capacity);
            return;
        }
    }
    if (printable(st.last_key)) type_character(text, capacity);
}

// The editor of a field that shows only its raw text, in the field's colours.
template <std::size_t N>
void edit_plain_field(const EditKey (&keys)[N], EditText text, std::uint8_t capacity, std::uint8_t background,
                      std::uint8_t fill)
{
    while (!st.edit_done) {
        screen::hide_cursor();
        screen::set_colors(15, background);
        draw_raw_text(text, capacity, fill);
        place_cursor_mark(capacity);
        platform::PastedText paste;
        // last_key must be set before act_on, since both the table search and type_character read
        // it.
        st.last_key = screen::read_edit_key(paste);
        act_on(keys, text, capacity, paste);
    }
}

}  // namespace

void edit_string_field(EditText text, std::uint8_t capacity)
{
    capacity = begin_edit(text, capacity, string_field_x, string_field_row);
    screen::show_insert_indicator();
    // Taken after begin_edit, so that the saved copy already fits the field.
    copy_from(st.entry_text, text);
    // Until something is cut, Alt-U therefore brings back the text as it was at the start.
    copy_from(st.cut_text, text);
    while (!st.edit_done) {
        screen::hide_cursor();
        // The caret colours are asked for anew on every pass, which is how a scheme change reaches
        // the screen.
        screen::show_scheme_reference(flow::caret_colours());
        screen::set_colors(15, 0);
        screen::write_preview(st.field_x, st.field_row - 1, as_text(text), flow::caret_colours());
        screen::set_colors(15, 1);
        draw_raw_text(text, capacity, string_fill);
        place_cursor_mark(capacity);
        platform::PastedText paste;
        st.last_key = screen::read_edit_key(paste);
        act_on(string_editor_keys, text, capacity, paste);
        // The new-scheme line names the scheme until the next key; after
        // the help the screen is as it was.
        if (st.last_key != screen::key_alt_n && st.last_key != screen::key_f1) {
            screen::hide_cursor();
            screen::show_status_line(screen::StatusKind::editing);
            show_mode_shape();
        }
    }
}

void edit_path_field(EditText text, std::uint8_t capacity)
{
    capacity = begin_edit(text, capacity, path_field_x, path_field_row);
    edit_plain_field(path_editor_keys, text, capacity, 7, path_fill);
}

bool edit_search_field(EditText text, std::uint8_t capacity)
{
    capacity = begin_edit(text, capacity, search_field_x, search_field_row);
    edit_plain_field(search_editor_keys, text, capacity, 1, string_fill);
    // Enter and Esc both run finish, so only the last key tells them apart. After Esc the buffer
    // still holds what was typed.
    return st.last_key == screen::key_enter;
}

void type_character(EditText text, std::uint8_t capacity)
{
    type_code(text, capacity,
              st.last_key == screen::key_alt_e ? escape_character : static_cast<std::uint8_t>(st.last_key));
}

void type_code(EditText text, std::uint8_t capacity, std::uint8_t ch)
{
    const int at = offset();
    if (st.insert_mode) {
        // In insert mode a full text takes no more, wherever the cursor stands.
        if (st.text_length >= capacity) return;
        // Copies from the back because the ranges overlap: typing "c" at offset 2 of "abd" first
        // moves "d" to place 3, giving "abcd". The check above keeps the extra place inside the
        // buffer.
        std::copy_backward(text.chars + at, text.chars + st.text_length, text.chars + st.text_length + 1);
        text.chars[at] = ch;
        set_length(text, st.text_length + 1);
        set_offset(at + 1);
    } else if (at < st.text_length) {
        text.chars[at] = ch;
        set_offset(at + 1);
    } else if (st.text_length < capacity) {
        // Overwriting at the end has nothing to replace, so the text grows by one as in insert
        // mode.
        text.chars[at] = ch;
        set_length(text, st.text_length + 1);
        set_offset(at + 1);
    } else {
        // A full text with the cursor after its end: the last character is replaced.
        text.chars[at - 1] = ch;
    }
}

}  // namespace editor
