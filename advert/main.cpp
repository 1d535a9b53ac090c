// advert: one line advertising the board. Reads no keys; without arguments
// it writes its line, and it knows only --help and --version besides.
#include <array>
#include <cstdio>
#include <string>

#include "advert/advert.h"
#include "platform/backend.h"
#include "platform/command_options.h"
#include "platform/terminal_backend.h"

namespace {

namespace options = platform::options;

enum OptionId : int { help, version };

constexpr std::array<options::Option, 2> advert_options = {{
    {'h', "help", options::Takes::nothing, help},
    {'V', "version", options::Takes::nothing, version},
}};

constexpr std::string_view usage_line = "Usage: advert [-h] [-V]  ('advert --help' tells more)";

constexpr std::string_view help_text =
    "Usage: advert [-h] [-V]\n"
    "Clears the screen and writes one line advertising the board: its name, then\n"
    "its dial-up number. Writes to standard output whatever that is; to a file it\n"
    "makes a small ANSI picture.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "  -V, --version  show the version and end\n"
    "\n"
    "Exit status: 0 done; 255 Ctrl-C came while it wrote; 64 a bad command line;\n"
    "74 standard output could not take the advert.\n";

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
    for (options::Item item = options::next_item(scan, advert_options); item.found != options::Found::end;
         item = options::next_item(scan, advert_options)) {
        if (item.found == options::Found::problem || item.found == options::Found::operand) {
            const std::string problem = item.found == options::Found::problem
                                            ? item.problem
                                            : "unexpected argument '" + std::string(item.value) + "'";
            options::report_problem("advert", problem, usage_line);
            return options::exit_usage;
        }
        (item.id == help ? wants_help : wants_version) = true;
    }
    if (wants_help) return options::write_out_or_report("advert", help_text);
    if (wants_version) return options::write_out_or_report("advert", "advert " KOVA_VERSION "\n");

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
