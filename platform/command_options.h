// Command lines read the way getopt_long reads them: short options alone or
// bundled ("-hV"), with a value joined or next ("-CDIR", "-C DIR"); long
// options with the value after "=" or next ("--directory=DIR",
// "--directory DIR"), also shortened as long as the start is unique; "--"
// ends the options; operands may stand anywhere, "-" alone is one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/terminal_output.h"

namespace platform::options {

enum class Takes : std::uint8_t { nothing, value };

struct Option {
    char short_name;             // 0: none
    std::string_view long_name;  // empty: none
    Takes takes;
    int id;
};

enum class Found : std::uint8_t { option, operand, problem, end };

struct Item {
    Found found = Found::end;
    int id = 0;              // the option's id
    std::string_view value;  // the option's value, or the operand
    std::string problem;     // what is wrong, as getopt_long says it
};

struct Scan {
    int argc = 0;
    char** argv = nullptr;
    int next = 1;                  // the argument read next
    std::size_t bundle_place = 0;  // inside "-abc": the letter read next; 0 none
    bool options_ended = false;    // after "--"
};

// The next option, operand or problem of the command line; Found::end when
// it is all read.
Item next_item(Scan& scan, std::span<const Option> options);

// "PROGRAM: PROBLEM" and the usage line on standard error. The problem may
// quote what was given, any byte: it shows as glyphs (platform::visible_text).
void report_problem(std::string_view program, std::string_view problem, std::string_view usage_line);

// Writes the text to standard output; false when it could not be written
// (a closed pipe, a full disk).
bool write_out(std::string_view text);

// From here on a write past the file size limit (ulimit -f) fails with its
// error, as on a full disk, instead of ending the program by its signal.
void writes_past_the_size_limit_fail();

// Writes the text to standard output: 0, or exit_io_error after the line
// "PROGRAM: standard output: REASON" on standard error.
int write_out_or_report(std::string_view program, std::string_view text);

// The environment variable that sets the colour depth as --colors does.
constexpr const char* colours_variable = "KOVA_COLORS";

struct ColourChoice {
    bool chosen = false;  // false: the depth is left to what TERM and COLORTERM say
    output::ColourMode mode = output::ColourMode::indexed;
    std::string problem;  // not empty: the value names no depth, a usage error for report_problem
};

// The colour depth set by hand, as both programs take it: the value of
// --colors when one was given, else the value of KOVA_COLORS when it is set
// and not empty (a null variable_value: not set).
ColourChoice colours_by_hand(std::optional<std::string_view> option_value, const char* variable_value);

// What --version shows: the program and its version, the copyright, the
// licence and that there is no warranty, one a line.
std::string version_text(std::string_view program);

// Exit codes of the programs' command-line side, as sysexits.h numbers them.
constexpr int exit_usage = 64;          // a bad command line; also no terminal
constexpr int exit_bad_data = 65;       // a text or data file that is not as it must be
constexpr int exit_no_input = 66;       // a file or directory that cannot be read
constexpr int exit_cannot_create = 73;  // a file that cannot be written
constexpr int exit_io_error = 74;       // a failed write to standard output

}  // namespace platform::options
