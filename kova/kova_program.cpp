#include "kova/kova_program.h"

#include "editor/data_directory_dialog.h"
#include "editor/main_menu.h"
#include "editor/strings_screen.h"
#include "flow/config_file.h"
#include "flow/endings.h"
#include "flow/pages_file.h"
#include "flow/rescue.h"
#include "flow/schemes_file.h"
#include "flow/strings_file.h"
#include "flow/window_title.h"
#include "platform/backend.h"
#include "platform/lookup_cache.h"
#include "platform/record_files.h"
#include "platform/start_up_layout.h"
#include "screen/console.h"

namespace kova {

void start_up()
{
    screen::start_console();
    // Ctrl-Break and Ctrl-C arrive as the key 3 from here on, which no screen acts on.
    screen::set_break_check(false);
    screen::hide_cursor();
    flow::changes_pending = false;

    // The file steps ask the system once for what none of them changes.
    const platform::dos::LookupCache kept;
    flow::ensure_config();
    if (!flow::directory_exists(flow::config.data_directory)) {
        editor::ask_data_directory(flow::config.data_directory);
        flow::rewrite_config();
    }
    flow::remove_stale_pages();
    flow::ensure_pages();
    flow::load_strings();
    flow::open_schemes();
    flow::start_title();
    screen::hide_cursor();
}

void main_loop()
{
    for (;;) {
        editor::main_menu_screen();
        editor::strings_screen();
    }
}

namespace {

// Start-up layout: out of line, off run_kova's frame, which everything the
// run does passes through (the ending's text takes more than three pages).
KOVA_OUT_OF_LINE screen::ProgramEnd finish_run(const screen::ProgramEnd& end)
{
    screen::ProgramEnd result = end;
    flow::leave_edits_to_the_ending();
    // A lost terminal or a stop signal leaves the screen as it was, and
    // what is said about it stands on the bottom row.
    if (end.terminal_lost) screen::goto_xy(1, 25);
    // Every ending but the sysop's own way out (the exit screen, after the
    // save question) keeps the edits in memory in a rescue file: a failed
    // save, any other I/O error stop, a hang-up or a stop signal. Only edits
    // that exist: an item opened and left as it was leaves nothing to keep.
    if (flow::changes_pending && (end.terminal_lost || end.exit_code != 0) && flow::strings_unsaved()) {
        platform::dos::abandon_all();
        flow::write_rescue_file(result);
    }
    platform::present_ending(screen::frame());
    platform::dos::abandon_all();
    return result;
}

}  // namespace

screen::ProgramEnd run_kova()
{
    try {
        start_up();
        main_loop();
    } catch (const screen::ProgramEnd& end) {
        return finish_run(end);
    }
}

}  // namespace kova
