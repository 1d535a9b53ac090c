/*
 * Turns kova's arguments and the environment variables KOVA_BACKUP and KOVA_DRIVES into a
 * CommandLine, and makes the directory changes and drive mappings that an action then relies on.
 * read_command_line drives it: parse_command_line scans the arguments and hands each option to
 * take_option, which fills the CommandLine, and the rules between options are checked after the
 * scan. KOVA_BACKUP is read next, since its meaning depends on the action, then help and version
 * are answered, and settle_places comes last because it changes the state of the process. The
 * CommandLine holds views of the argument text, so that text must outlive it.
 */
#include "kova/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "flow/strings_file.h"
#include "platform/command_options.h"
#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/host_paths.h"

namespace kova {

namespace options = platform::options;

namespace {

enum OptionId : int {
    help,
    version,
    directory,
    drive,
    export_text,
    import_text,
    preview,
    scheme,
    backup,
    diff,
    get,
    set,
    check,
    colours,
    no_title
};

// The size is written out: a row too many does not compile, but a row too few leaves an empty
// option at the end, so change the 15 together with the rows. A 0 in the first column stands where
// an option has no short letter.
constexpr std::array<options::Option, 15> kova_options = {{
    {'h', "help", options::Takes::nothing, help},
    {'V', "version", options::Takes::nothing, version},
    {'C', "directory", options::Takes::value, directory},
    {0, "drive", options::Takes::value, drive},
    {0, "export", options::Takes::nothing, export_text},
    {0, "import", options::Takes::value, import_text},
    {0, "preview", options::Takes::nothing, preview},
    {0, "scheme", options::Takes::value, scheme},
    {0, "backup", options::Takes::nothing, backup},
    {0, "diff", options::Takes::value, diff},
    {0, "get", options::Takes::value, get},
    {0, "set", options::Takes::value, set},
    {0, "check", options::Takes::nothing, check},
    {0, "colors", options::Takes::value, colours},
    {0, "no-title", options::Takes::nothing, no_title},
}};

// Shared by the messages for --drive and KOVA_DRIVES, so that both describe the same form.
constexpr std::string_view drive_form = "a drive letter, a colon and a directory, as C:/srv/dos/c";

// The whole text must be the number: "12x" stops at the x and is refused, as are an empty text, a
// leading blank and a plus sign. "40000" converts and then fails the range, so number may already
// be overwritten when this returns false.
bool parse_scheme(std::string_view text, int& number)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc{} && stop == end && number >= 1 && number <= 32767;
}

// 1..56, the item numbers of STRING.DAT.
bool parse_item(std::string_view text, int& item)
{
    // Leading zeros pass, so "06" is item 6. As in parse_scheme, a number out of range may be left
    // in item on failure.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, item);
    return error == std::errc{} && stop == end && item >= 1 && item <= flow::item_total;
}

// The range is spelled out here while parse_item tests against flow::item_total, so the two have
// to change together.
std::string item_problem(std::string_view option, std::string_view text)
{
    return "invalid item number '" + std::string(text) + "' for --" + std::string(option) +
           ": the items are 1 to 56";
}

// N=VALUE; the value is read later, with STRING.DAT.
bool parse_setting(std::string_view text, CommandLine& line, std::string& problem)
{
    // The first equals sign splits the text, so the value may hold more of them: "6=a=b" sets item
    // 6 to "a=b". "6=" is accepted too and gives an empty value.
    const std::size_t equals = text.find('=');
    ItemSetting setting;
    if (equals == std::string_view::npos) {
        problem = "--set needs an item number, = and the value, as --set='6=Password: '";
        return false;
    }
    if (!parse_item(text.substr(0, equals), setting.item)) {
        problem = item_problem("set", text.substr(0, equals));
        return false;
    }
    // Compares the numbers as parsed, so "6=x" followed by "06=y" counts as giving item 6 twice.
    // Refusing it here means that no order among the settings has to decide which value wins.
    for (const ItemSetting& earlier : line.settings)
        if (earlier.item == setting.item) {
            problem = "--set gives item " + std::to_string(setting.item) + " twice";
            return false;
        }
    // Still a view of the argument text, with escapes and quotes untouched.
    setting.value = text.substr(equals + 1);
    line.settings.push_back(setting);
    return true;
}

// Sets the action once; a second, different one is a problem.
bool take_action(CommandLine& line, Action action, std::string_view name, std::string& problem)
{
    // Action::edit doubles as "none chosen yet", as no option asks for it. The same action again
    // passes, which is what lets --get=1 --get=5 and repeated --set work.
    if (line.action != Action::edit && line.action != action) {
        problem = "--" + std::string(name) +
                  " cannot be combined with another of --export, --import, --preview, --diff, --get, --set, "
                  "--check";
        return false;
    }
    line.action = action;
    return true;
}

// Records one scanned option in line; false, with the reason in problem, ends the parse. Each
// option is judged mostly on its own here, and what depends on the final action waits for the end
// of parse_command_line.
bool take_option(const options::Item& item, CommandLine& line, bool& wants_help, bool& wants_version,
                 std::string& problem)
{
    switch (item.id) {
    // Only noted, so the scan goes on and a bad option after --help is still reported.
    case help:
        wants_help = true;
        return true;
    case version:
        wants_version = true;
        return true;
    case directory:
        line.directories.push_back(item.value);
        return true;
    case drive: {
        DriveMapping mapping;
        if (!parse_drive(item.value, mapping)) {
            problem =
                "invalid drive mapping '" + std::string(item.value) + "': give " + std::string(drive_form);
            return false;
        }
        line.drives.push_back(mapping);
        return true;
    }
    case export_text:
        return take_action(line, Action::export_text, "export", problem);
    case import_text:
        // A second --import passes take_action as the same action, so the last TEXT given is the
        // one kept; --diff works the same way.
        line.text = item.value;
        return take_action(line, Action::import_text, "import", problem);
    case preview:
        return take_action(line, Action::preview, "preview", problem);
    case backup:
        line.backup = true;
        return true;
    case diff:
        line.compared = item.value;
        return take_action(line, Action::diff, "diff", problem);
    case get: {
        // Parsed into a local first, so a refused number never reaches line.items. Repeated
        // numbers are kept, in the order given.
        int number = 0;
        if (!parse_item(item.value, number)) {
            problem = item_problem("get", item.value);
            return false;
        }
        line.items.push_back(number);
        return take_action(line, Action::get, "get", problem);
    }
    case set:
        // The setting is read first, so a malformed --set is reported for what it is, even when it
        // also clashes with another action.
        return parse_setting(item.value, line, problem) && take_action(line, Action::set, "set", problem);
    case check:
        return take_action(line, Action::check, "check", problem);
    case scheme:
        if (!parse_scheme(item.value, line.scheme)) {
            problem = "invalid scheme number '" + std::string(item.value) + "': give 1 for the first scheme";
            return false;
        }
        line.scheme_named = true;
        return true;
    case colours: {
        // The problem text is copied whether or not the depth was accepted; the returned flag is
        // what decides. line.colours is set in both cases, but a refusal ends the parse.
        const options::ColourChoice choice = options::colours_by_hand(item.value, nullptr);
        problem = choice.problem;
        line.colours = item.value;
        return choice.chosen;
    }
    case no_title:
        line.no_title = true;
        return true;
    // Every OptionId has its case above. A new one without a case would land here and be accepted
    // with no effect.
    default:
        return true;
    }
}

// The actions that may write STRING.DAT.
bool writes_strings(Action action)
{
    // Decides both where --backup is allowed and where KOVA_BACKUP is looked at, so a new action
    // that writes belongs here.
    return action == Action::edit || action == Action::import_text || action == Action::set;
}

// KOVA_BACKUP=1 asks for STRING.BAK as --backup does; 0 or empty does not.
bool read_backup_variable(CommandLine& line, std::string& problem)
{
    const char* variable = std::getenv("KOVA_BACKUP");
    // Needs the final action, so it must run after parse_command_line. Under an action that does
    // not write, the variable is ignored whatever it holds, while --backup there is an error: a
    // setting kept in the environment does not stop an --export.
    if (variable == nullptr || !writes_strings(line.action)) return true;
    const std::string_view value = variable;
    // "0" and empty leave line.backup as it is, so they do not cancel a --backup on the command
    // line.
    if (value == "1") line.backup = true;
    if (value == "1" || value == "0" || value.empty()) return true;
    problem =
        "KOVA_BACKUP: give 1 to keep STRING.BAK at the first save, or 0, not '" + std::string(value) + "'";
    return false;
}

// A change of directory or a drive that cannot be made: the line and the code.
// The directory named shows as glyphs (it may hold any byte, escape too).
int place_failure(const std::string& text)
{
    // Unlike a usage error this prints no synopsis, since the command line itself was well formed.
    std::fputs(("kova: " + text + "\n").c_str(), stderr);
    return options::exit_no_input;
}

// Directories are changed before drives are mapped, so a relative directory in a mapping is looked
// for from where -C led. The first failure ends the run, and what was changed before it is not
// undone.
int settle_places(const CommandLine& line)
{
    // Taken in turn, so a relative directory starts from the one before it.
    for (const std::string_view directory : line.directories) {
        std::string reason;
        if (!platform::host::change_directory(directory, reason))
            return place_failure("cannot change to '" + platform::visible_text(directory) + "': " + reason);
    }

    // KOVA_DRIVES first; a letter that an option maps takes the option's
    // directory, and the variable's directory for it is not even looked at.
    std::vector<DriveMapping> drives;
    // The mappings parsed from KOVA_DRIVES are views into the string getenv returned, so the
    // environment must not be modified before the loop below has used them.
    std::string problem;
    const char* variable = std::getenv("KOVA_DRIVES");
    if (variable != nullptr && !parse_drive_list(variable, drives, problem)) {
        options::report_problem("kova", "KOVA_DRIVES: " + problem, kova_usage_line);
        return options::exit_usage;
    }
    // The letters compare directly because parse_drive has made both upper case.
    std::erase_if(drives, [&line](const DriveMapping& from_variable) {
        return std::any_of(line.drives.begin(), line.drives.end(),
                           [&](const DriveMapping& option) { return option.letter == from_variable.letter; });
    });
    // Counted after the removal and before the options are added, as it marks the border between
    // the two sources. With KOVA_DRIVES="C:/a;D:/b" and --drive=c:/x, only D:/b remains, the count
    // is 1, and C:/x follows at index 1, so a failure there is blamed on --drive.
    const std::size_t from_variable = drives.size();
    drives.insert(drives.end(), line.drives.begin(), line.drives.end());
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const DriveMapping& mapping = drives[i];
        const std::string origin = i < from_variable ? "KOVA_DRIVES" : "--drive";
        if (platform::dos::map_drive(mapping.letter, mapping.directory) != platform::dos::no_error)
            return place_failure("drive " + std::string(1, mapping.letter) + ": (" + origin + "): '" +
                                 platform::visible_text(mapping.directory) + "' is no directory");
    }
    // Negative, so it cannot be mistaken for one of the exit codes.
    return keep_going;
}

}  // namespace

// The synopsis, at the head of --help and under every error of the command line.
constexpr std::string_view kova_synopsis =
    "Usage: kova [-C DIR] [--drive=X:DIR]... [--colors=DEPTH] [--backup]\n"
    "            [--no-title]\n"
    "  or:  kova [-C DIR] [--drive=X:DIR]... --export [FILE]\n"
    "  or:  kova [-C DIR] [--drive=X:DIR]... --import=TEXT [--backup] [FILE]\n"
    "  or:  kova [-C DIR] [--drive=X:DIR]... --preview [--scheme=N] [FILE]\n"
    "  or:  kova [-C DIR] [--drive=X:DIR]... --diff=OTHER [FILE]\n"
    "  or:  kova [-C DIR] [--drive=X:DIR]... --get=N... [FILE]\n"
    "  or:  kova [-C DIR] [--drive=X:DIR]... --set=N=VALUE... [--backup] [FILE]\n"
    "  or:  kova [-C DIR] [--drive=X:DIR]... --check [FILE]\n"
    "  or:  kova --help | --version";

// Built during start-up, so the initialiser of a global in another source file must not rely on
// it.
const std::string kova_usage_line = std::string(kova_synopsis) + "\nTry 'kova --help' for more information.";

// Three characters at least, so "D:" without a directory is refused. A lower-case letter is moved
// up by 32, as 'd' (100) to 'D' (68). The directory is not looked at here, and drive is untouched
// on failure.
bool parse_drive(std::string_view text, DriveMapping& drive)
{
    if (text.size() < 3 || text[1] != ':') return false;
    const char letter = text[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
    drive.letter = static_cast<char>(letter >= 'a' ? letter - 32 : letter);
    drive.directory = text.substr(2);
    return true;
}

bool parse_drive_list(std::string_view list, std::vector<DriveMapping>& drives, std::string& problem)
{
    // Each pass cuts one entry off the front, and list is shortened before the empty entry is
    // skipped, or the loop would never end. "C:/a;;D:/b;" gives C and D. A semicolon cannot be
    // part of a directory here. Mappings read before a faulty entry stay in drives.
    while (!list.empty()) {
        const std::size_t end = list.find(';');
        const std::string_view entry = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        if (entry.empty()) continue;
        DriveMapping mapping;
        if (!parse_drive(entry, mapping)) {
            problem = "invalid drive mapping '" + std::string(entry) + "': give " + std::string(drive_form);
            return false;
        }
        drives.push_back(mapping);
    }
    return true;
}

bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& problem)
{
    // Starts from the defaults, so nothing from an earlier parse remains, even when this one
    // fails.
    line = CommandLine{};
    options::Scan scan;
    scan.argc = argc;
    scan.argv = argv;
    bool wants_help = false;
    bool wants_version = false;
    std::vector<std::string_view> operands;
    for (;;) {
        const options::Item item = options::next_item(scan, kova_options);
        if (item.found == options::Found::end) break;
        if (item.found == options::Found::problem) {
            problem = item.problem;
            return false;
        }
        if (item.found == options::Found::operand) {
            operands.push_back(item.value);
            continue;
        }
        if (!take_option(item, line, wants_help, wants_version, problem)) return false;
    }
    // Help wins over version, and either replaces any other action. The checks below are skipped,
    // so --help with stray operands still shows the help.
    if (wants_help || wants_version) {
        line.action = wants_help ? Action::help : Action::version;
        return true;
    }
    // operands[allowed] is the first one too many: the first operand for the editor, which takes
    // none, and the second for the other actions.
    const bool takes_file = line.action != Action::edit;
    const std::size_t allowed = takes_file ? 1 : 0;
    if (operands.size() > allowed) {
        problem = "unexpected argument '" + std::string(operands[allowed]) + "'";
        return false;
    }
    if (!operands.empty()) {
        line.file = operands[0];
        line.file_named = true;
    }
    // Checked after the scan so that the order of the options does not matter: --scheme=2
    // --preview is as good as --preview --scheme=2.
    if (line.scheme_named && line.action != Action::preview) {
        problem = "--scheme goes with --preview";
        return false;
    }
    if (line.backup && !writes_strings(line.action)) {
        problem = "--backup goes with the editor, --import and --set";
        return false;
    }
    return true;
}

// The text of unmapped_drives is spliced into the middle of the --drive entry and has to finish
// the sentence that "without it" begins. A new option needs its place here and in kova_synopsis as
// well as in OptionId, kova_options and take_option.
std::string kova_help()
{
    return std::string(kova_synopsis) + "\n" +
           std::string(
               "Edits the prompt strings of a BrasMoor board (STRING.DAT) full-screen, or\n"
               "turns them into text and back. Without options it starts the editor.\n"
               "\n"
               "  -C, --directory=DIR  start in DIR: KOVA.CFG and KOVA.DAT are looked for and\n"
               "                       made there, and relative paths start there\n"
               "      --drive=X:DIR    DOS drive X: is the host directory DIR (again for more\n"
               "                       drives); without it ") +
           platform::dos::unmapped_drives + "\n" +
           std::string(
               "      --export         write the 56 items of STRING.DAT to standard output as\n"
               "                       text, one a line\n"
               "      --import=TEXT    set the items that the text file TEXT gives (- for\n"
               "                       standard input) in STRING.DAT; all or nothing\n"
               "      --preview        write the 56 values in their colours to standard output\n"
               "      --scheme=N       with --preview: the colours of scheme N of SCHEME.DAT\n"
               "                       (1, the first, when not given)\n"
               "      --colors=DEPTH   the editor's colour depth: 16, 256 or 24bit\n"
               "      --backup         at the first save, keep the STRING.DAT on disk as\n"
               "                       STRING.BAK beside it (also KOVA_BACKUP=1)\n"
               "      --diff=OTHER     how OTHER (a STRING.DAT, STRING.BAK or rescue file)\n"
               "                       differs from STRING.DAT, as a diff of their text\n"
               "      --get=N          write the value of item N as text (again for more)\n"
               "      --set=N=VALUE    set item N to VALUE, written as in the text, with or\n"
               "                       without its quotes (again for more); all or nothing\n"
               "      --check          list values that the strings pages cut off, colour\n"
               "                       codes cut off at the end, and control bytes\n"
               "      --no-title       leave the terminal's title alone (so does KOVA_NO_TITLE\n"
               "                       set to anything)\n"
               "  -h, --help           show this help and end\n"
               "  -V, --version        show the version and end\n"
               "\n"
               "FILE is a STRING.DAT; without it, the board's, in the data directory that\n"
               "KOVA.CFG names. KOVA_DRIVES=\"C:/srv/dos/c;D:/mnt/d\" maps drives as --drive\n"
               "does; --drive wins for its letter.\n"
               "\n"
               "The editor shows the board's own colours in 24 bits where COLORTERM is\n"
               "truecolor or 24bit, in the nearest of the 256-colour palette where TERM names\n"
               "256 colours (xterm-256color), else in the terminal's sixteen, which its theme\n"
               "may change. KOVA_COLORS=DEPTH sets the depth as --colors does; --colors wins.\n"
               "\n"
               "Exit status: 0 done; 1 --diff found a difference or --check a fault; 64 a\n"
               "bad command line or no terminal; 65 a bad text or data file; 66 a file or\n"
               "directory that cannot be read; 73 STRING.DAT cannot be written; 74 standard\n"
               "output cannot be written. The editor's own codes are in kova(1).\n"
               "\n"
               "Full documentation: man kova\n");
}

std::string kova_version() { return options::version_text("kova"); }

int read_command_line(int argc, char** argv, CommandLine& line)
{
    std::string problem;
    // The || keeps the variable from being read after a failed parse, so problem holds the first
    // fault found.
    if (!parse_command_line(argc, argv, line, problem) || !read_backup_variable(line, problem)) {
        options::report_problem("kova", problem, kova_usage_line);
        return options::exit_usage;
    }
    // Answered before settle_places, so --help and --version work even with a directory that does
    // not exist or a faulty KOVA_DRIVES.
    if (line.action == Action::help || line.action == Action::version) {
        const std::string text = line.action == Action::help ? kova_help() : kova_version();
        return options::write_out_or_report("kova", text);
    }
    return settle_places(line);
}

}  // namespace kova
