// The console: an 80 x 25 screen of cells with a write cursor, the current
// attribute, the cursor shape and the keyboard with its KeyCodes. The rest
// of both programs touches the screen and the keyboard only through these.
#pragma once

#include <array>
#include <cstdint>

#include "platform/backend.h"
#include "screen/counted_string.h"

namespace screen {

using KeyCode = std::int16_t;

// Ordinary keys give their character code, extended keys minus their PC scan code.
constexpr KeyCode key_ctrl_c = 3;
constexpr KeyCode key_backspace = 8;
constexpr KeyCode key_tab = 9;
constexpr KeyCode key_enter = 13;
constexpr KeyCode key_ctrl_f = 6;
constexpr KeyCode key_esc = 27;
constexpr KeyCode key_space = 32;
constexpr KeyCode key_alt_e = -18;
constexpr KeyCode key_alt_r = -19;
constexpr KeyCode key_alt_u = -22;
constexpr KeyCode key_alt_d = -32;
constexpr KeyCode key_alt_n = -49;
constexpr KeyCode key_f1 = -59;
constexpr KeyCode key_f3 = -61;
constexpr KeyCode key_home = -71;
constexpr KeyCode key_up = -72;
constexpr KeyCode key_pgup = -73;
constexpr KeyCode key_left = -75;
constexpr KeyCode key_right = -77;
constexpr KeyCode key_end = -79;
constexpr KeyCode key_down = -80;
constexpr KeyCode key_pgdn = -81;
constexpr KeyCode key_ins = -82;
constexpr KeyCode key_del = -83;
constexpr KeyCode key_paste = -platform::paste_keystroke.scan;

// Thrown to end the process; caught at the program's entry (and by tests),
// which gives the terminal back and then writes stdout_line, if any.
struct ProgramEnd {
    int exit_code = 0;
    bool terminal_lost = false;  // hang-up or stop signal, not one of the program's own endings
    // The exit screen: the shell's prompt follows at the cursor it leaves.
    // Every other ending leaves the shell a fresh line below the picture.
    bool cursor_stays = false;
    // The report of an I/O error stop and the line about the rescue file,
    // whose path may be as long as the host allows, each byte shown as a glyph.
    std::array<char, 13312> stdout_line{};
    std::uint16_t stdout_length = 0;
};

// The model, for backends that show it and for tests that read it back.
const platform::Frame& frame();
std::uint8_t text_attribute();
bool break_check();
void set_break_check(bool on);

// Puts back a picture taken from frame(): every cell, the cursor and its shape.
void put_back_frame(const platform::Frame& saved);

// The screen, attribute and cursor as the platform starts them; break_check on.
void start_console();
// Shows the model: before a program ends, the endings call this.
void show_screen();

void set_text_color(std::uint8_t c);
void set_text_background(std::uint8_t c);
void set_colors(std::uint8_t fg, std::uint8_t bg);
void set_text_attribute(std::uint8_t a);
void goto_xy(int x, int y);
int where_x();
int where_y();
void clear_screen();
void clear_to_eol();
void write_char(std::uint8_t ch);
// Stores any code as its glyph and moves on, as write_char does for codes
// other than 7, 8, 10 and 13: string values are shown this way, so that a
// control code in a value cannot move the writing off its row.
void write_glyph(std::uint8_t ch);
// A run of count characters, each as write_char, write_glyph or
// write_char(' ') would write it, with the break check after each: the
// same screen, in one call instead of one a character.
void write_chars(const std::uint8_t* chars, int count);
void write_glyphs(const std::uint8_t* chars, int count);
void write_spaces(int count);
void write_text(Text s);
void write_line(Text s);
void write_number(std::int16_t n);
void put_cell(int index, std::uint8_t ch, std::uint8_t a);
platform::Cell cell_at(int x, int y);
void set_cursor_shape(std::uint8_t start, std::uint8_t end);
void delay_ms(unsigned n);
// Milliseconds on a clock that only goes forward: for keys that mean more
// when they come close together.
std::int64_t clock_ms();
bool key_pressed();
std::uint8_t read_char();
// A paste that comes while these wait is dropped whole: no pasted byte acts as a key.
KeyCode read_key_code();
// The same for the line editor, which takes pastes: key_paste, with the
// paste's text in paste.
KeyCode read_edit_key(platform::PastedText& paste);

// The three shapes in use.
inline void hide_cursor() { set_cursor_shape(0, 0); }
inline void underline_cursor() { set_cursor_shape(13, 14); }
inline void block_cursor() { set_cursor_shape(0, 14); }

// A ProgramEnd for an ending that writes nothing to standard output.
[[noreturn]] void end_program(int exit_code);

}  // namespace screen
