#include "editor/main_menu.h"

#include "editor/help_box.h"
#include "editor/menu_selector.h"
#include "flow/endings.h"
#include "flow/schemes_file.h"
#include "flow/strings_file.h"
#include "flow/window_title.h"
#include "screen/colour_text.h"
#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/pictures.h"

namespace editor {

namespace {

constexpr std::string_view menu_box_blanks = "                      ";  // 22: the inside of the box
static_assert(menu_box_blanks.size() == 22);
constexpr std::string_view save_question = "|15Save Changes |09Y|01/|09n |15? ";
// When STRING.DAT no longer holds what kova read or last wrote: someone else
// wrote it meanwhile. No is the answer of Enter here, so that nobody's edits
// are written over by a key pressed out of habit.
constexpr std::string_view changed_notice = "|12STRING.DAT changed!";
constexpr std::string_view overwrite_question = "|15Overwrite It |09y|01/|09N |15? ";
static_assert(changed_notice.size() - 3 <= menu_box_blanks.size());

std::uint8_t upper_case(std::uint8_t ch)
{
    return ch >= 'a' && ch <= 'z' ? static_cast<std::uint8_t>(ch - 32) : ch;
}

// Wipes the inside of the menu box and puts a question on its middle row.
void show_question(std::string_view question)
{
    screen::set_colors(15, 0);
    for (int row = 15; row <= 17; ++row) {
        screen::goto_xy(30, row);
        screen::write_text(menu_box_blanks);
    }
    screen::goto_xy(30, 16);
    screen::write_piped(question);
    screen::underline_cursor();
}

constexpr std::uint8_t f1_scan = -screen::key_f1;

// One key of a question as a character. Of the extended keys only those
// whose scan codes are the codes of "N" (78) and "Y" (89) answer, like those
// letters; any other, Alt-2 (121, "y") or Alt-F7 (110, "n") among them,
// reads as 0 and is passed over. F1 shows the help on the question first.
std::uint8_t read_answer_key(HelpTopic help)
{
    const std::uint8_t ch = screen::read_char();
    if (ch != 0) return upper_case(ch);
    const std::uint8_t scan = screen::read_char();
    if (scan == f1_scan) show_help(help);
    return scan == 'N' || scan == 'Y' ? scan : 0;
}

// Enter, "N" or "Y"; every other key is ignored.
std::uint8_t read_answer(HelpTopic help)
{
    std::uint8_t ch;
    do {
        ch = read_answer_key(help);
    } while (ch != screen::key_enter && ch != 'N' && ch != 'Y');
    return ch;
}

// True when STRING.DAT may be written: it still holds what kova read or
// last wrote, or the sysop says to write over what another writer put
// there. The menu is drawn again on its next visit of the selector.
bool may_write_strings()
{
    if (!flow::strings_file_changed()) return true;
    show_question(overwrite_question);
    screen::goto_xy(30, 15);
    screen::write_piped(changed_notice);
    screen::goto_xy(49, 16);
    const bool overwrite = read_answer(HelpTopic::overwrite_question) == 'Y';
    if (overwrite) screen::write_char('Y');
    screen::hide_cursor();
    drawn_page = 0;
    highlighted_item = 0;
    return overwrite;
}

// What an entry does; true when the main loop is to go on to the strings screen.
bool edit_strings() { return true; }

bool save_now()
{
    if (!may_write_strings()) return false;  // the edits stay pending
    flow::save_strings();
    flow::changes_pending = false;
    flow::show_state_in_title(true);
    return false;
}

bool leave_program()
{
    if (flow::changes_pending && !ask_save_changes()) return false;
    flow::close_schemes();
    flow::exit_screen();
}

// Indexed by the row that run_menu returns; rows a longer page might add do nothing.
constexpr bool (*main_menu_entries[])() = {edit_strings, save_now, leave_program};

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

bool ask_save_changes()
{
    show_question(save_question);
    if (read_answer(HelpTopic::save_question) == 'N') return true;
    screen::write_char('Y');
    if (!may_write_strings()) return false;
    flow::save_strings();
    flow::changes_pending = false;
    flow::show_state_in_title(true);
    return true;
}

}  // namespace editor
