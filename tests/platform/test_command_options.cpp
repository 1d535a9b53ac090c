// The option scanner, read as getopt_long reads a command line: bundles,
// joined and separate values, shortened long names, "--", operands
// anywhere, and each problem in getopt_long's words; and the colour depth
// set by hand, by option over variable.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_options.h"

using namespace platform::options;
using platform::output::ColourMode;

namespace {

// clang-format off
constexpr Option options[] = {
    {'h', "help", Takes::nothing, 1},   {'C', "directory", Takes::value, 2}, {'V', "version", Takes::nothing, 3},
    {0, "colors", Takes::value, 4},     {0, "color-test", Takes::nothing, 5},
};
// clang-format on

bool takes_value(int id)
{
    // The ids are looked up in the same table that the scan is given, so the expected texts follow
    // the table: id 2 ("directory") gives true, id 1 ("help") gives false.
    for (const Option& o : options)
        if (o.id == id) return o.takes == Takes::value;
    // An id that the table does not hold counts as one without a value, so items_of shows it as a
    // bare number.
    return false;
}

// Every item of the command line, as "1" (an option), "2=DIR" (an option
// and its value), "operand X" or "problem TEXT".
std::vector<std::string> items_of(const std::vector<std::string>& arguments)
{
    // "prog" stands in argv[0], where a program finds its own name. The scan must pass over it:
    // with no further arguments the expected list is empty.
    std::vector<std::string> storage = {"prog"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers are taken once storage holds all its strings, because a later insertion could
    // move them and leave argv dangling. Short strings live inside the string object itself, so
    // they would move too.
    for (std::string& s : storage) argv.push_back(s.data());
    Scan scan;
    scan.argc = static_cast<int>(argv.size());
    scan.argv = argv.data();
    std::vector<std::string> items;
    // The bound turns a scan that stops advancing into a failed test instead of a hang. The call
    // that reports the end counts as well, so a command line may give at most 19 items.
    for (int guard = 0; guard < 20; ++guard) {
        const Item item = next_item(scan, options);
        switch (item.found) {
        case Found::end:
            return items;
        case Found::operand:
            items.push_back("operand " + std::string(item.value));
            break;
        case Found::problem:
            items.push_back("problem " + item.problem);
            break;
        case Found::option:
            // The "=" is added for an option with a value even when the value is empty, so
            // "--directory=" reads "2=" and stays distinct from an option that takes none. The
            // value is copied into the text before storage goes away.
            items.push_back(std::to_string(item.id) +
                            (takes_value(item.id) ? "=" + std::string(item.value) : std::string()));
            break;
        }
    }
    ADD_FAILURE() << "the scan never ended";
    return items;
}

TEST(CommandOptions, EachCommandLineGivesItsItemsInOrder)
{
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> items;
    };
    // clang-format off
    const Case cases[] = {
        {{}, {}},
        {{"-hV"}, {"1", "3"}},
        {{"-CDIR"}, {"2=DIR"}},
        {{"-C", "DIR"}, {"2=DIR"}},
        {{"-hCD"}, {"1", "2=D"}},
        {{"-C", "-h"}, {"2=-h"}},
        {{"-C"}, {"problem option requires an argument -- 'C'"}},
        {{"-hC"}, {"1", "problem option requires an argument -- 'C'"}},
        {{"-x"}, {"problem invalid option -- 'x'"}},
        {{"-xh"}, {"problem invalid option -- 'x'", "1"}},
        {{"--directory=D"}, {"2=D"}},
        {{"--directory="}, {"2="}},
        {{"--directory", "D"}, {"2=D"}},
        {{"--dir", "D"}, {"2=D"}},
        {{"--directory"}, {"problem option '--directory' requires an argument"}},
        {{"--color"}, {"problem option '--color' is ambiguous; possibilities: '--colors' '--color-test'"}},
        {{"--colors=16"}, {"4=16"}},
        {{"--color-test"}, {"5"}},
        {{"--help=x"}, {"problem option '--help' doesn't allow an argument"}},
        {{"--nope"}, {"problem unrecognized option '--nope'"}},
        {{"--", "-h"}, {"operand -h"}},
        {{"--", "--", "x"}, {"operand --", "operand x"}},
        {{"-"}, {"operand -"}},
        {{"a", "-h", "b"}, {"operand a", "1", "operand b"}},
        {{"--nope", "-V"}, {"problem unrecognized option '--nope'", "3"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The joined line serves the failure message; the scan gets the arguments one by one.
        std::string line;
        for (const std::string& a : c.arguments) line += " " + a;
        EXPECT_EQ(items_of(c.arguments), c.items) << "prog" << line;
    }
}

TEST(CommandOptions, TheColourDepthComesFromTheOptionElseTheVariable)
{
    struct Case {
        // No option at all and an option with empty text are different cases: without one the
        // variable decides, while "" is reported as a problem even though the variable holds a
        // usable "256". An empty variable, in contrast, counts as unset and gives no problem.
        std::optional<std::string_view> option;
        const char* variable;
        bool chosen;
        ColourMode mode;
        std::string problem;
    };
    // clang-format off
    const Case cases[] = {
        {std::nullopt, nullptr, false, ColourMode::indexed, ""},
        {std::nullopt, "", false, ColourMode::indexed, ""},
        {std::nullopt, "256", true, ColourMode::palette_256, ""},
        {std::nullopt, "24bit", true, ColourMode::truecolor, ""},
        {"16", "24bit", true, ColourMode::indexed, ""},
        {"24bit", "bad", true, ColourMode::truecolor, ""},
        {"", "256", false, ColourMode::indexed, "invalid colour depth '': give 16, 256 or 24bit"},
        {"truecolor", nullptr, false, ColourMode::indexed, "invalid colour depth 'truecolor': give 16, 256 or 24bit"},
        {std::nullopt, "256color", false, ColourMode::indexed,
         "KOVA_COLORS: invalid colour depth '256color': give 16, 256 or 24bit"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ColourChoice choice = colours_by_hand(c.option, c.variable);
        // A null variable cannot be made into a string, so a text in brackets takes its place,
        // which also tells it from an empty one in the message.
        const std::string given = std::string(c.option ? *c.option : "(no option)") + ", " +
                                  (c.variable ? c.variable : "(no variable)");
        EXPECT_EQ(choice.chosen, c.chosen) << given;
        // The mode is compared where a depth was chosen; in the other rows the table's "indexed"
        // is a filler.
        if (c.chosen) {
            EXPECT_EQ(choice.mode, c.mode) << given;
        }
        EXPECT_EQ(choice.problem, c.problem) << given;
    }
}

}  // namespace
