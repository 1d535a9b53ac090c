// kova: the editor of the board's prompt strings. Without arguments it runs
// the editor; its options are in kova/command_line.h.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "flow/strings_backup.h"
#include "flow/window_title.h"
#include "kova/command_line.h"
#include "kova/kova_program.h"
#include "kova/text_commands.h"
#include "platform/backend.h"
#include "platform/command_options.h"
#include "platform/terminal_backend.h"

namespace {

// Without a terminal that can show the screen there is nothing to edit on.
constexpr int exit_no_terminal = platform::options::exit_usage;

// --no-title, or KOVA_NO_TITLE set to anything but an empty text, leaves
// the terminal's title as it is.
bool title_left_alone(const kova::CommandLine& line)
{
    const char* variable = std::getenv("KOVA_NO_TITLE");
    return line.no_title || (variable != nullptr && *variable != '\0');
}

int run_editor(const kova::CommandLine& line)
{
    namespace options = platform::options;
    const options::ColourChoice colours =
        options::colours_by_hand(line.colours, std::getenv(options::colours_variable));
    if (!colours.problem.empty()) {
        options::report_problem("kova", colours.problem, kova::kova_usage_line);
        return options::exit_usage;
    }
    if (colours.chosen) platform::terminal::set_colour_mode(colours.mode);
    flow::title_wanted = !title_left_alone(line);
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string_view(term) == "dumb") {
        std::fputs("kova: needs an xterm-compatible terminal; TERM=dumb cannot show the screen\n", stderr);
        return exit_no_terminal;
    }
    if (!platform::terminal::start(true)) {
        std::fputs("kova: needs a terminal on standard input and output\n", stderr);
        return exit_no_terminal;
    }
    platform::select_backend(platform::BackendKind::terminal);
    // Start-up layout: in static storage, not in this frame under the whole
    // run (the ending's text takes more than three pages).
    static const screen::ProgramEnd end = kova::run_kova();
    platform::restore_terminal(end.cursor_stays ? platform::CursorEnd::at_cursor
                                                : platform::CursorEnd::below_picture);
    // A terminal that took nothing more (gone, or stalled while the run ended)
    // would only hold the exit up.
    if (end.stdout_length > 0 && !platform::terminal::output_lost()) {
        // The runtime-error line goes out as it is, after the terminal is given back.
        platform::terminal::write_standard_output(end.stdout_line.data(), end.stdout_length);
    }
    return end.exit_code;
}

}  // namespace

int main(int argc, char** argv)
{
    // Every output (the help, an error line, a text command's file or
    // standard output, the rescue file) may lie past the file size limit.
    platform::options::writes_past_the_size_limit_fail();
    kova::CommandLine line;
    if (const int code = kova::read_command_line(argc, argv, line); code != kova::keep_going) return code;
    flow::keep_strings_backup = line.backup;
    switch (line.action) {
    case kova::Action::export_text:
        return kova::export_strings(line);
    case kova::Action::import_text:
        return kova::import_strings(line);
    case kova::Action::preview:
        return kova::preview_strings(line);
    case kova::Action::diff:
        return kova::diff_strings(line);
    case kova::Action::get:
        return kova::get_strings(line);
    case kova::Action::set:
        return kova::set_strings(line);
    case kova::Action::check:
        return kova::check_strings(line);
    default:
        return run_editor(line);
    }
}
