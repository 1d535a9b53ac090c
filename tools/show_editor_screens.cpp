// Writes pictures of the editor screens as the program draws them, in ANSI
// colours, for a person to look at:
//   show_editor_screens [directory]
// makes main_menu.ans, strings_page.ans, line_editor.ans, help_box.ans and
// dialog.ans there (the current directory when none is named). View them
// with `cat`.
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>

#include "editor/data_directory_dialog.h"
#include "editor/main_menu.h"
#include "editor/strings_screen.h"
#include "flow/config_file.h"
#include "flow/endings.h"
#include "flow/pages_file.h"
#include "flow/scheme_state.h"
#include "flow/strings_file.h"
#include "platform/backend.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"
#include "screen/screen_picture.h"

namespace {

using screen::KeyCode;

// Values in colour, as a board would have them.
void fill_sample_board()
{
    // These records are shared globals and main fills them only once, so a change one screen makes
    // to them would carry over into the pictures after it.
    flow::pages = flow::builtin_pages;
    flow::strings = flow::StringRecord{};
    flow::strings.anonymous_note.assign("|08[|15Anonymous|08]");
    flow::strings.login_prompt_1.assign("^1Enter your handle|08: |15");
    flow::strings.login_prompt_2.assign("|09Password for |11%s|09?");
    flow::strings.login_prompt_3.assign("|12Welcome back|14!");
    flow::strings.echo_character = '*';
    flow::strings.password_prompt.assign("^3Password^0: ");
    flow::strings.last_4_digits.assign("|10Last four digits of your phone number|02:");
    flow::strings.chat_begin.assign("|17|15 Chatting with the SysOp |16");
    flow::strings.chat_end.assign("|13Back to the board.");
    flow::strings.sysop_working.assign("^5The SysOp is working on the system, please wait...");
    flow::strings.pause_prompt.assign("|08[|07Paused|08] |15Press any key|08...");
    flow::strings.enter_message_1.assign("|11Enter your message now|03, |11/S to save");
    flow::strings.enter_message_2.assign("|03/A aborts, /Q quotes");
    flow::strings.newscan_begin.assign(
        "|14A very long value that runs past the right edge of the screen and is cut off at column 80");

    flow::current_scheme = flow::SchemeRecord{};
    flow::current_scheme.description.assign("Sample Scheme");
    // Attribute bytes with the foreground in the low four bits, the background in the next three
    // and blink on top: 0x1E is 14 on 1, and 0x8F is 15 on 0, blinking.
    const std::uint8_t colours[10] = {0x07, 0x0B, 0x1E, 0x0E, 0x4F, 0x0D, 0x0A, 0x0C, 0x09, 0x8F};
    for (int n = 0; n < 10; ++n) flow::current_scheme.colors[static_cast<std::size_t>(n)] = colours[n];
    flow::config.data_directory.assign("C:\\BBS\\DATA");
    flow::changes_pending = false;
}

// Runs a screen on the scripted console until its keys are used up.
template <class Screen>
void run_until_keys_end(std::initializer_list<KeyCode> keys, Screen screen_run)
{
    // The keys are queued only after the reset and the console start, so each screen begins afresh
    // with just its own keys.
    platform::scripted::reset();
    screen::start_console();
    screen::set_break_check(false);
    // A positive code travels in the first byte as a character. Any other is negated into the
    // second byte with the first left 0, so -80 would become {0, 80}.
    for (KeyCode k : keys)
        platform::scripted::push_key(k > 0 ? platform::Keystroke{static_cast<std::uint8_t>(k), 0}
                                           : platform::Keystroke{0, static_cast<std::uint8_t>(-k)});
    // ProgramEnd is an expected way out here, and the frame is left for write_picture to read.
    // Other exceptions pass through.
    try {
        screen_run();
    } catch (const screen::ProgramEnd&) {
    }
}

bool write_picture(const std::string& directory, const char* name)
{
    const std::string path = directory + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // What the screen showed while it waited for the key that never came:
    // the help box puts the screen beneath back once the run has ended.
    out << screen::ansi_picture(platform::scripted::last_presented());
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        return false;
    }
    std::cout << path << "\n";
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string directory = argc >= 2 ? argv[1] : ".";
    platform::select_backend(platform::BackendKind::scripted);
    fill_sample_board();
    bool ok = true;

    run_until_keys_end({}, [] { editor::main_menu_screen(); });
    ok = write_picture(directory, "main_menu.ans") && ok;

    run_until_keys_end({screen::key_down, screen::key_down}, [] { editor::strings_screen(); });
    ok = write_picture(directory, "strings_page.ans") && ok;

    run_until_keys_end(
        {screen::key_down, screen::key_enter, screen::key_left, screen::key_left, screen::key_left},
        [] { editor::strings_screen(); });
    ok = write_picture(directory, "line_editor.ans") && ok;

    run_until_keys_end({screen::key_down, screen::key_down, screen::key_f1},
                       [] { editor::strings_screen(); });
    ok = write_picture(directory, "help_box.ans") && ok;

    run_until_keys_end({}, [] { editor::ask_data_directory(flow::config.data_directory); });
    ok = write_picture(directory, "dialog.ans") && ok;

    return ok ? 0 : 1;
}
