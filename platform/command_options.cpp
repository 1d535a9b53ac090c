/*
 * Turns argv into a stream of items and holds the output helpers around it. The caller keeps one
 * Scan and calls next_item until it returns Found::end; each argument is sorted into operand, long
 * option or bundle of short ones, and Scan moves past whatever was used, a value in the following
 * argument included. Problems come back as items with their text ready, and scanning can go on
 * after them. The remaining functions need no Scan: they choose the colour depth, report problems,
 * build the version text and write standard output so that a failed write is noticed.
 */
#include "platform/command_options.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

namespace platform::options {

namespace {

Item problem(std::string text)
{
    Item item;
    item.found = Found::problem;
    item.problem = std::move(text);
    return item;
}

Item option_with(const Option& option, std::string_view value)
{
    Item item;
    item.found = Found::option;
    item.id = option.id;
    // A view, not a copy: a value from the command line points into argv, which must outlive the
    // item.
    item.value = value;
    return item;
}

// An exact name wins; else the one option whose name starts so.
const Option* find_long(std::span<const Option> options, std::string_view name, std::string& trouble)
{
    const Option* start_match = nullptr;
    int start_matches = 0;
    std::string candidates;
    for (const Option& option : options) {
        if (option.long_name.empty()) continue;
        // Returning here lets an exact name win even after longer names were counted: "--color" is
        // not ambiguous beside "--colors".
        if (option.long_name == name) return &option;
        // An empty name, as in "--=x", starts every long name, so it is ambiguous once two options
        // have one.
        if (option.long_name.substr(0, name.size()) == name) {
            start_match = &option;
            ++start_matches;
            candidates += " '--" + std::string(option.long_name) + "'";
        }
    }
    if (start_matches == 1) return start_match;
    if (start_matches > 1)
        trouble = "option '--" + std::string(name) + "' is ambiguous; possibilities:" + candidates;
    else
        trouble = "unrecognized option '--" + std::string(name) + "'";
    return nullptr;
}

Item long_option(Scan& scan, std::string_view argument, std::span<const Option> options)
{
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    // Without "=", equals is npos and substr takes the whole body as the name.
    const std::string_view name = body.substr(0, equals);
    std::string trouble;
    const Option* option = find_long(options, name, trouble);
    if (option == nullptr) return problem(trouble);
    const std::string shown = "--" + std::string(option->long_name);
    if (option->takes == Takes::nothing) {
        if (equals != std::string_view::npos)
            return problem("option '" + shown + "' doesn't allow an argument");
        return option_with(*option, {});
    }
    // "--directory=" gives an empty value here; the next argument is not taken in its place.
    if (equals != std::string_view::npos) return option_with(*option, body.substr(equals + 1));
    if (scan.next >= scan.argc) return problem("option '" + shown + "' requires an argument");
    // next_item has already stepped past the option itself, so next is the value, taken even if it
    // starts with "-".
    return option_with(*option, scan.argv[scan.next++]);
}

Item short_option(Scan& scan, std::span<const Option> options)
{
    const std::string_view argument = scan.argv[scan.next];
    const char letter = argument[scan.bundle_place];
    const std::string_view rest = argument.substr(scan.bundle_place + 1);
    // Moves on to the next letter of the bundle, or the next argument.
    auto step = [&scan, &argument] {
        // For "-hV" (size 3) the place goes from 1 to 2 and stays in the argument; after "V" it
        // reaches 3 and the scan moves on.
        if (++scan.bundle_place >= argument.size()) {
            scan.bundle_place = 0;
            ++scan.next;
        }
    };
    for (const Option& option : options) {
        if (option.short_name == 0 || option.short_name != letter) continue;
        if (option.takes == Takes::nothing) {
            step();
            return option_with(option, {});
        }
        // An option with a value ends the bundle: in "-CDIR" the rest "DIR" is the value, not more
        // letters.
        scan.bundle_place = 0;
        ++scan.next;
        if (!rest.empty()) return option_with(option, rest);
        if (scan.next >= scan.argc)
            return problem(std::string("option requires an argument -- '") + letter + "'");
        return option_with(option, scan.argv[scan.next++]);
    }
    // The unknown letter is passed over too; otherwise the next call would report it again without
    // end.
    step();
    return problem(std::string("invalid option -- '") + letter + "'");
}

}  // namespace

Item next_item(Scan& scan, std::span<const Option> options)
{
    if (scan.bundle_place > 0) return short_option(scan, options);
    if (scan.next >= scan.argc) return {};
    const std::string_view argument = scan.argv[scan.next];
    // The size test covers "" and "-", and makes argument[1] below a valid read.
    const bool operand = scan.options_ended || argument.size() < 2 || argument[0] != '-';
    if (operand) {
        Item item;
        item.found = Found::operand;
        item.value = argument;
        ++scan.next;
        return item;
    }
    if (argument == "--") {
        scan.options_ended = true;
        ++scan.next;
        // Goes one level deep at most: with options_ended set, the next argument is an operand or
        // the end.
        return next_item(scan, options);
    }
    if (argument[1] == '-') {
        ++scan.next;
        return long_option(scan, argument, options);
    }
    scan.bundle_place = 1;
    return short_option(scan, options);
}

ColourChoice colours_by_hand(std::optional<std::string_view> option_value, const char* variable_value)
{
    ColourChoice choice;
    // An empty option value still counts as given and is checked, while an empty variable counts
    // as not set.
    const bool from_option = option_value.has_value();
    std::string_view value;
    if (from_option) {
        value = *option_value;
    } else if (variable_value != nullptr && *variable_value != 0) {
        value = variable_value;
    } else {
        return choice;
    }
    if (output::colour_mode_named(value, choice.mode)) {
        choice.chosen = true;
        return choice;
    }
    // report_problem shows what the value holds as glyphs.
    if (!from_option) choice.problem.append(colours_variable).append(": ");
    choice.problem.append("invalid colour depth '").append(value).append("': give 16, 256 or 24bit");
    return choice;
}

void report_problem(std::string_view program, std::string_view problem, std::string_view usage_line)
{
    std::string text;
    text.append(program).append(": ").append(visible_text(problem)).append("\n");
    text.append(usage_line).append("\n");
    std::fputs(text.c_str(), stderr);
}

bool write_out(std::string_view text)
{
    // fwrite may only fill the buffer, so a full disk can first show when fflush empties it.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return false;
    return std::fflush(stdout) == 0;
}

void writes_past_the_size_limit_fail()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int write_out_or_report(std::string_view program, std::string_view text)
{
    // Successful calls do not clear errno, so an old value could otherwise be given as the reason.
    errno = 0;
    if (write_out(text)) return 0;
    const char* reason = errno != 0 ? std::strerror(errno) : "could not be written";
    std::string line;
    line.append(program).append(": standard output: ").append(reason).append("\n");
    std::fputs(line.c_str(), stderr);
    return exit_io_error;
}

std::string version_text(std::string_view program)
{
    std::string text(program);
    // KOVA_VERSION must be a string literal, as it is joined with its neighbours at compile time.
    text.append(" " KOVA_VERSION
                "\n"
                "Copyright the kova authors\n"
                "License MIT: <https://opensource.org/licenses/MIT>\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n");
    return text;
}

}  // namespace platform::options
