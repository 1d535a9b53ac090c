#include "editor/main_menu.h"

#include "editor/menu_selector.h"
#include "flow/endings.h"
#include "flow/schemes_file.h"
#include "flow/strings_file.h"
#include "screen/colour_text.h"
#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/pictures.h"

namespace editor {

namespace {

constexpr std::string_view menu_box_blanks = "                      ";  // 22: the inside of the box
static_assert(menu_box_blanks.size() == 22);
constexpr std::string_view save_question = "|15Save Changes |09Y|01/|09n |15? ";

// What an entry does; true when the main loop is to go on to the strings screen.
bool edit_strings() { return true; }

bool save_now()
{
    flow::save_strings();
    flow::changes_pending = false;
    return false;
}

[[noreturn]] bool leave_program()
{
    if (flow::changes_pending) ask_save_changes();
    flow::close_schemes();
    flow::exit_screen();
}

// Indexed by the row that run_menu returns; rows a longer page might add do nothing.
constexpr bool (*main_menu_entries[])() = {edit_strings, save_now, leave_program};

std::uint8_t upper_case(std::uint8_t ch) { return ch >= 'a' && ch <= 'z' ? static_cast<std::uint8_t>(ch - 32) : ch; }

// One key of the save question as a character. Of the extended keys only
// those whose scan codes are the codes of "N" (78) and "Y" (89) answer, like
// those letters; any other, Alt-2 (121, "y") or Alt-F7 (110, "n") among
// them, reads as 0 and is passed over.
std::uint8_t read_answer()
{
    const std::uint8_t ch = screen::read_char();
    if (ch != 0) return upper_case(ch);
    const std::uint8_t scan = screen::read_char();
    return scan == 'N' || scan == 'Y' ? scan : 0;
}

}  // namespace

void main_menu_screen()
{
    start_menu(MenuKind::main_menu, 1);
    screen::set_colors(15, 0);
    screen::clear_screen();
    screen::hide_cursor();
    screen::draw_crunched_image(screen::title_image, 0, screen::title_image_length);
    for (;;) {
        menu_choice = run_menu();
        const auto row = static_cast<std::size_t>(menu_choice);
        if (row >= 1 && row <= std::size(main_menu_entries) && main_menu_entries[row - 1]()) return;
    }
}

void ask_save_changes()
{
    screen::set_colors(15, 0);
    for (int row = 15; row <= 17; ++row) {
        screen::goto_xy(30, row);
        screen::write_text(menu_box_blanks);
    }
    screen::goto_xy(30, 16);
    screen::write_piped(save_question);
    screen::underline_cursor();
    std::uint8_t ch;
    do {
        ch = read_answer();
    } while (ch != screen::key_enter && ch != 'N' && ch != 'Y');
    if (ch == 'N') return;
    screen::write_char('Y');
    flow::save_strings();
}

}  // namespace editor
