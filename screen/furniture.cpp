#include "screen/furniture.h"

#include "screen/colour_text.h"
#include "screen/console.h"
#include "screen/counted_string.h"

namespace screen {
namespace {

constexpr std::uint8_t lower_half_block = 220;
constexpr std::uint8_t upper_half_block = 223;
constexpr int status_row = 23;

// The first words white on light grey, the separator black, the rest blue:
// the colours of the bottom panel's light rows. "\xB3" is the single bar.
constexpr std::string_view selection_status =
    "|15|23Selection Mode |00\xB3 |01Up/Dn, PgUp/PgDn, CR, ESC, Alt-N                        ";
constexpr std::string_view editing_status =
    "|15|23Editing Mode |00\xB3 |01Left/Right, BS/DEL, Home/End, CR, ESC, ALT-[D, E, N, R, U]";
constexpr std::string_view new_scheme_status = "|15|23New Scheme |00\xB3 |01";

// The blanks after a scheme's name bring the line to column 76.
constexpr int new_scheme_line_room = 62;

constexpr std::string_view scheme_reference =
    "|03Current Color Scheme Reference |11- ^00|16 ^11|16 ^22|16 ^33|16 ^44|16 ^55|16 ^66|16 ^77|16 ^88|16 "
    "^99|16";

void write_times(std::uint8_t ch, int count)
{
    for (int i = 0; i < count; ++i) write_char(ch);
}

void show_new_scheme_status(Text name)
{
    // Pipe codes inside a scheme's name take effect; its other bytes, 7, 8,
    // 10 and 13 among them, show as glyphs on the row. The lead text ends in
    // a whole code, so the name's codes read as in one text with it.
    const int name_length = name.length;
    write_piped(new_scheme_status);
    write_piped_glyphs(name);
    write_times(' ', new_scheme_line_room - name_length);
}

}  // namespace

void draw_panel(int x, int y, std::int16_t rows)
{
    goto_xy(x, y);
    set_text_color(15);
    write_times(lower_half_block, 80);
    set_text_background(7);
    for (int r = 0; r < rows; ++r) {
        clear_to_eol();
        write_char(10);
        write_char(13);
    }
    set_colors(8, 0);
    write_times(upper_half_block, 80);
}

void show_status_line(StatusKind kind, Text scheme_name)
{
    goto_xy(2, status_row);
    switch (kind) {
    case StatusKind::selection:
        write_piped(selection_status);
        break;
    case StatusKind::editing:
        write_piped(editing_status);
        break;
    case StatusKind::new_scheme:
        show_new_scheme_status(scheme_name);
        break;
    }
    set_text_background(0);
}

void show_insert_indicator()
{
    goto_xy(77, status_row);
    write_piped("|04|23iNS");
}

void hide_insert_indicator()
{
    goto_xy(77, status_row);
    write_piped("|23   ");
}

void show_scheme_reference(CaretColours carets) { write_preview(1, 18, scheme_reference, carets); }

void draw_item_numbers(int first_number, int count, int first_row)
{
    goto_xy(1, first_row);
    for (int r = 1; r <= count; ++r) {
        set_text_color(3);
        write_number(static_cast<std::int16_t>(first_number + r - 1));
        set_text_color(11);
        // By the row, not by the width of the number.
        write_line(r <= 9 ? ". " : ".");
    }
}

}  // namespace screen
