// advert: one line advertising the board. Reads no keys; without arguments
// it writes its line, and it knows only --help and --version besides.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "advert/advert.h"
#include "platform/backend.h"
#include "platform/command_options.h"
#include "platform/terminal_backend.h"

namespace {

namespace options = platform::options;

enum OptionId : int { help, version, colours };

constexpr std::array<options::Option, 3> advert_options = {{
    {'h', "help", options::Takes::nothing, help},
    {'V', "version", options::Takes::nothing, version},
    {0, "colors", options::Takes::value, colours},
}};

constexpr std::string_view usage_line =
    "Usage: advert [-h] [-V] [--colors=DEPTH]  ('advert --help' tells more)";

constexpr std::string_view help_text =
    "Usage: advert [-h] [-V] [--colors=DEPTH]\n"
    "Clears the screen and writes one line advertising the board: its name, then\n"
    "its dial-up number. Writes to standard output whatever that is; to a file it\n"
    "makes a small ANSI picture.\n"
    "\n"
    "      --colors=DEPTH  the colour depth: 16, 256 or 24bit\n"
    "  -h, --help          show this help and end\n"
    "  -V, --version       show the version and end\n"
    "\n"
    "On a terminal the colours are 24-bit where COLORTERM is truecolor or 24bit,\n"
    "the nearest of the 256-colour palette where TERM names 256 colours\n"
    "(xterm-256color), else the terminal's sixteen; a picture for a file is in\n"
    "the sixteen. KOVA_COLORS=DEPTH sets the depth of both as --colors does;\n"
    "--colors wins.\n"
    "\n"
    "Exit status: 0 done; 255 Ctrl-C came while it wrote; 64 a bad command line;\n"
    "74 standard output could not take the advert.\n";

int usage_problem(std::string_view problem)
{
    options::report_problem("advert", problem, usage_line);
    return options::exit_usage;
}

}  // namespace

int main(int argc, char** argv)
{
    // The help, an error line or the advert itself may go to a file past the size limit.
    options::writes_past_the_size_limit_fail();
    options::Scan scan;
    scan.argc = argc;
    scan.argv = argv;
    bool wants_help = false;
    bool wants_version = false;
    std::optional<std::string_view> colours_value;
    for (options::Item item = options::next_item(scan, advert_options); item.found != options::Found::end;
         item = options::next_item(scan, advert_options)) {
        if (item.found == options::Found::problem || item.found == options::Found::operand) {
            return usage_problem(item.found == options::Found::problem
                                     ? item.problem
                                     : "unexpected argument '" + std::string(item.value) + "'");
        }
        if (item.id == colours) {
            const std::string problem = options::colours_by_hand(item.value, nullptr).problem;
            if (!problem.empty()) return usage_problem(problem);
            colours_value = item.value;
            continue;
        }
        (item.id == help ? wants_help : wants_version) = true;
    }
    if (wants_help) return options::write_out_or_report("advert", help_text);
    if (wants_version) return options::write_out_or_report("advert", "advert " KOVA_VERSION "\n");
    const options::ColourChoice colours =
        options::colours_by_hand(colours_value, std::getenv(options::colours_variable));
    if (!colours.problem.empty()) return usage_problem(colours.problem);
    if (colours.chosen) platform::terminal::set_colour_mode(colours.mode);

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
