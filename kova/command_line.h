// kova's command line: its options, the action they ask for, and the places
// (-C, drive letters) that are settled before anything else is done. With
// no arguments kova runs the editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

enum class Action : std::uint8_t {
    edit,
    help,
    version,
    export_text,
    import_text,
    preview,
    diff,
    get,
    set,
    check
};

struct DriveMapping {
    char letter = 'C';
    std::string_view directory;
};

// One --set=N=VALUE: the value as given, read when STRING.DAT is.
struct ItemSetting {
    int item = 0;
    std::string_view value;
};

struct CommandLine {
    Action action = Action::edit;
    std::vector<std::string_view> directories;  // -C, in the order given
    std::vector<DriveMapping> drives;           // --drive, in the order given
    std::string_view text;                      // TEXT of --import
    std::string_view file;                      // FILE of --export, --import, --preview and the rest
    std::string_view compared;                  // FILE of --diff
    std::vector<int> items;                     // --get, in the order given
    std::vector<ItemSetting> settings;          // --set, in the order given
    bool backup = false;                        // --backup or KOVA_BACKUP=1
    bool file_named = false;
    int scheme = 1;  // --scheme, 1 the first
    bool scheme_named = false;
    std::optional<std::string_view> colours;  // --colors, a depth it names
    bool no_title = false;                    // --no-title: the terminal's title left alone
};

// Reads the arguments; false, with what is wrong in problem, when they are
// no command line of kova.
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& problem);
// "X:DIR", the letter either case.
bool parse_drive(std::string_view text, DriveMapping& drive);
// The KOVA_DRIVES form, "C:/srv/dos/c;D:/mnt/d"; appends to drives.
bool parse_drive_list(std::string_view list, std::vector<DriveMapping>& drives, std::string& problem);

std::string kova_help();
std::string kova_version();
// The synopsis and the pointer to --help, under an error of the command line.
extern const std::string kova_usage_line;

// What comes of the command line before an action: keep_going, or the exit
// code of a run that ends here (help, version, a bad command line, a
// directory that cannot be changed to, a drive that does not exist), with
// its output written.
constexpr int keep_going = -1;
int read_command_line(int argc, char** argv, CommandLine& line);

}  // namespace kova
