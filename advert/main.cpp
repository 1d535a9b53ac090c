// advert: one line advertising the board. Reads no keys; it writes its line
// whatever its arguments are, but for --help or --version alone.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "advert/advert.h"
#include "platform/backend.h"
#include "platform/command_options.h"
#include "platform/terminal_backend.h"

namespace {

namespace options = platform::options;

constexpr std::string_view help_text =
    "Usage: advert [--colors=DEPTH] [ARGUMENT]...\n"
    "  or:  advert --help | --version\n"
    "Clears the screen and writes one line advertising the board: its name, then\n"
    "its dial-up number. Writes to standard output whatever that is; to a file it\n"
    "makes a small ANSI picture. Any other arguments are ignored, as a board's\n"
    "batch file or door set-up may pass some (a node number, say).\n"
    "\n"
    "      --colors=DEPTH  the colour depth: 16, 256 or 24bit\n"
    "  -h, --help          alone: show this help and end\n"
    "  -V, --version       alone: show the version and end\n"
    "\n"
    "On a terminal the colours are 24-bit where COLORTERM is truecolor or 24bit,\n"
    "the nearest of the 256-colour palette where TERM names 256 colours\n"
    "(xterm-256color), else the terminal's sixteen; a picture for a file is in\n"
    "the sixteen. KOVA_COLORS=DEPTH sets the depth of both as --colors does;\n"
    "--colors wins. A depth that is none of these is said on standard error,\n"
    "and the advert is written all the same.\n"
    "\n"
    "Exit status: 0 done; 255 Ctrl-C came while it wrote; 74 standard output\n"
    "could not take the advert.\n"
    "\n"
    "Full documentation: man advert\n";

// The value of the last --colors (as "--colors=DEPTH" or "--colors DEPTH");
// every other argument is passed over.
std::optional<std::string_view> colours_given(int argc, char** argv)
{
    constexpr std::string_view joined = "--colors=";
    std::optional<std::string_view> value;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") break;
        if (argument.starts_with(joined)) value = argument.substr(joined.size());
        if (argument == "--colors" && i + 1 < argc) value = argv[++i];
    }
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    // The help, the version or the advert itself may go to a file past the size limit.
    options::writes_past_the_size_limit_fail();
    // Only alone do these do what they say: whatever else the board passes
    // still gets its line.
    if (argc == 2) {
        const std::string_view only = argv[1];
        if (only == "--help" || only == "-h") return options::write_out_or_report("advert", help_text);
        if (only == "--version" || only == "-V")
            return options::write_out_or_report("advert", options::version_text("advert"));
    }
    const options::ColourChoice colours =
        options::colours_by_hand(colours_given(argc, argv), std::getenv(options::colours_variable));
    if (!colours.problem.empty()) {
        // A depth that names none keeps the advert: the terminal's own depth is used.
        std::fputs(
            ("advert: " + colours.problem + "; the advert is written as the terminal takes it\n").c_str(),
            stderr);
    } else if (colours.chosen) {
        platform::terminal::set_colour_mode(colours.mode);
    }

    platform::terminal::start(false);
    platform::select_backend(platform::BackendKind::terminal);
    const int code = advert::write_advert();
    // The cursor stays after the line, as the program leaves it.
    platform::restore_terminal(platform::CursorEnd::at_cursor);
    if (platform::terminal::output_lost()) {
        std::fputs("advert: could not write to standard output\n", stderr);
        return options::exit_io_error;
    }
    return code;
}
