#include "screen/console.h"

#include <cstring>

#include "platform/start_up_layout.h"

namespace screen {
namespace {

// Start-up layout: on its own page (the cells take just under one: one fresh
// page at start-up, not two).
KOVA_ON_ITS_OWN_PAGE platform::Frame model;
std::uint8_t attribute = 0x07;
bool break_check_on = true;
bool scan_pending = false;
std::uint8_t pending_scan = 0;
bool acting_on_break = false;
// platform::breaks_raised when take_break() last had no break to give.
unsigned breaks_looked_at = 0;
// Where read_edit_key wants a paste's text; elsewhere a paste is dropped whole.
platform::PastedText* paste_wanted = nullptr;

int cursor_index() { return (model.cursor_y - 1) * platform::screen_columns + (model.cursor_x - 1); }

void scroll_up()
{
    auto& cells = model.cells;
    std::memmove(&cells[0], &cells[platform::screen_columns],
                 sizeof(platform::Cell) * (platform::screen_cells - platform::screen_columns));
    for (int i = platform::screen_cells - platform::screen_columns; i < platform::screen_cells; ++i)
        cells[i] = {32, attribute};
}

void line_feed()
{
    if (model.cursor_y == platform::screen_rows)
        scroll_up();
    else
        ++model.cursor_y;
}

// A cell as one two-byte store: the address sanitizer then checks it once
// instead of once a byte, on the path of every character written.
void set_cell(int index, platform::Cell cell) { std::memcpy(&model.cells[index], &cell, sizeof cell); }

void store_char(std::uint8_t ch)
{
    set_cell(cursor_index(), {ch, attribute});
    if (model.cursor_x < platform::screen_columns) {
        ++model.cursor_x;
    } else {
        model.cursor_x = 1;
        line_feed();
    }
}

// The character moves the cursor or lands in a cell; no break check.
void put_char(std::uint8_t ch)
{
    switch (ch) {
    case 7:
        platform::present(model);
        platform::beep();
        return;
    case 8:
        if (model.cursor_x > 1) --model.cursor_x;
        return;
    case 10:
        line_feed();
        return;
    case 13:
        model.cursor_x = 1;
        return;
    default:
        store_char(ch);
    }
}

// A Ctrl-Break with break_check on ends the run at the end of the next write
// or read: waiting keys are dropped and "^C" stands on the screen.
// Start-up layout: out of line and cold, off the path of every character
// (its text and its ending would cost each check a stack frame; under the
// address sanitizer, one with guard zones to set up and clear).
[[gnu::cold]] KOVA_OUT_OF_LINE void take_waiting_break(unsigned raised)
{
    if (!platform::take_break()) {
        breaks_looked_at = raised;
        return;
    }
    if (!break_check_on || acting_on_break) return;
    acting_on_break = true;
    platform::discard_keystrokes();
    scan_pending = false;
    for (std::uint8_t ch : {'^', 'C', '\r', '\n'}) put_char(ch);
    end_program(255);
}

// After every write and read: a break can only be waiting when the count
// of breaks moved since take_break() last had none.
void check_break()
{
    const unsigned raised = platform::breaks_raised;
    if (raised != breaks_looked_at) take_waiting_break(raised);
}

}  // namespace

const platform::Frame& frame() { return model; }
std::uint8_t text_attribute() { return attribute; }
bool break_check() { return break_check_on; }
void set_break_check(bool on) { break_check_on = on; }
void put_back_frame(const platform::Frame& saved) { model = saved; }

void start_console()
{
    model = platform::initial_frame();
    attribute = model.cells[cursor_index()].attr & 0x7F;
    break_check_on = true;
    scan_pending = false;
    acting_on_break = false;
}

void show_screen() { platform::present(model); }

void set_text_color(std::uint8_t c)
{
    attribute = static_cast<std::uint8_t>((attribute & 0x70) | (c & 0x0F));
}

void set_text_background(std::uint8_t c)
{
    attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((c & 7) << 4));
}

void set_colors(std::uint8_t fg, std::uint8_t bg)
{
    set_text_color(fg);
    set_text_background(bg);
}

void set_text_attribute(std::uint8_t a) { attribute = a; }

void goto_xy(int x, int y)
{
    if (x < 1 || x > platform::screen_columns || y < 1 || y > platform::screen_rows) return;
    model.cursor_x = static_cast<std::uint8_t>(x);
    model.cursor_y = static_cast<std::uint8_t>(y);
}

int where_x() { return model.cursor_x; }
int where_y() { return model.cursor_y; }

void clear_screen()
{
    model.cells.fill({32, attribute});
    model.cursor_x = 1;
    model.cursor_y = 1;
    check_break();
}

void clear_to_eol()
{
    const int row_start = (model.cursor_y - 1) * platform::screen_columns;
    for (int i = cursor_index(); i < row_start + platform::screen_columns; ++i)
        model.cells[i] = {32, attribute};
    check_break();
}

void write_char(std::uint8_t ch)
{
    put_char(ch);
    check_break();
}

void write_glyph(std::uint8_t ch)
{
    store_char(ch);
    check_break();
}

void write_chars(const std::uint8_t* chars, int count)
{
    for (int i = 0; i < count; ++i) {
        put_char(chars[i]);
        check_break();
    }
}

void write_glyphs(const std::uint8_t* chars, int count)
{
    for (int i = 0; i < count; ++i) {
        store_char(chars[i]);
        check_break();
    }
}

void write_spaces(int count)
{
    for (int i = 0; i < count; ++i) {
        store_char(' ');
        check_break();
    }
}

void write_text(Text s)
{
    for (int i = 0; i < s.length; ++i) put_char(s.chars[i]);
    check_break();
}

void write_line(Text s)
{
    for (int i = 0; i < s.length; ++i) put_char(s.chars[i]);
    put_char(13);
    put_char(10);
    check_break();
}

void write_number(std::int16_t n)
{
    std::uint8_t digits[6];
    int count = 0;
    int value = n;  // wide enough for -32768
    if (value < 0) {
        put_char('-');
        value = -value;
    }
    do {
        digits[count++] = static_cast<std::uint8_t>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) put_char(digits[--count]);
    check_break();
}

void put_cell(int index, std::uint8_t ch, std::uint8_t a)
{
    if (index < 0 || index >= platform::screen_cells) return;
    set_cell(index, {ch, a});
}

platform::Cell cell_at(int x, int y) { return model.cells[(y - 1) * platform::screen_columns + (x - 1)]; }

void set_cursor_shape(std::uint8_t start, std::uint8_t end)
{
    model.shape_start = start;
    model.shape_end = end;
}

void delay_ms(unsigned n)
{
    platform::present(model);
    platform::delay_ms(n);
    check_break();
}

std::int64_t clock_ms() { return platform::clock_ms(); }

bool key_pressed() { return scan_pending || platform::keystroke_waiting(); }

// A hang-up or a stop signal while waiting for a key. Start-up layout: out of
// line, off read_char's frame, which every frame drawn passes through (the
// ending's text takes more than three pages).
namespace {

[[noreturn]] KOVA_OUT_OF_LINE void end_as_terminal_lost()
{
    ProgramEnd end;
    end.exit_code = platform::stop_exit_code();
    end.terminal_lost = true;
    throw end;
}

}  // namespace

std::uint8_t read_char()
{
    std::uint8_t result;
    if (scan_pending) {
        scan_pending = false;
        result = pending_scan;
    } else {
        platform::present_before_key(model);
        platform::Keystroke key;
        for (;;) {
            if (!platform::wait_keystroke(key)) end_as_terminal_lost();
            if (key != platform::paste_keystroke) break;
            platform::PastedText dropped;
            platform::take_paste(paste_wanted ? *paste_wanted : dropped);
            if (paste_wanted) break;
        }
        if (key.ch != 0) {
            result = key.ch;
        } else if (key.scan == 0) {
            result = 3;  // what Ctrl-Break leaves in the queue
        } else {
            scan_pending = true;
            pending_scan = key.scan;
            result = 0;
        }
    }
    check_break();
    return result;
}

KeyCode read_key_code()
{
    const std::uint8_t c = read_char();
    if (c != 0) return c;
    return static_cast<KeyCode>(-read_char());
}

KeyCode read_edit_key(platform::PastedText& paste)
{
    paste.length = 0;
    paste_wanted = &paste;
    struct Unwant {
        ~Unwant() { paste_wanted = nullptr; }
    } unwant;
    return read_key_code();
}

void end_program(int exit_code)
{
    ProgramEnd end;
    end.exit_code = exit_code;
    throw end;
}

}  // namespace screen
