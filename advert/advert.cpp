#include "advert/advert.h"

#include "screen/console.h"

namespace advert {

int write_advert()
{
    try {
        // The background is the one under the cursor at start; break_check stays on.
        screen::start_console();
        screen::clear_screen();
        screen::set_text_color(8);
        screen::write_text(board_name);
        screen::set_text_color(7);
        screen::write_text(dial_up_number);
        screen::show_screen();
        return 0;
    } catch (const screen::ProgramEnd& end) {
        screen::show_screen();
        return end.exit_code;
    }
}

}  // namespace advert
