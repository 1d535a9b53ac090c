#include "kova/text_commands.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "flow/config_file.h"
#include "flow/file_steps.h"
#include "flow/pages_file.h"
#include "flow/schemes_file.h"
#include "flow/strings_backup.h"
#include "flow/strings_check.h"
#include "flow/strings_file.h"
#include "flow/strings_text.h"
#include "platform/backend.h"
#include "platform/command_options.h"
#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "platform/host_paths.h"
#include "platform/record_files.h"
#include "platform/scripted_backend.h"
#include "screen/console.h"

namespace kova {

namespace dos = platform::dos;
namespace options = platform::options;

namespace {

// A data file named on the command line (a host path) or found through
// KOVA.CFG (a DOS path). shown: the path as messages name it, a relative
// host path with the directories of -C before it.
struct DataFile {
    std::string path;
    bool host = false;
    std::string shown;
};

// A relative path of the command line as found after -C: below the
// directories given, as git -C and make -C find it ("-" stays itself).
std::string as_resolved(const CommandLine& line, std::string_view path)
{
    if (path.empty() || path == "-" || path[0] == '/') return std::string(path);
    std::string start;
    for (const std::string_view directory : line.directories) {
        if (!directory.empty() && directory[0] == '/') {
            start = directory;
        } else if (!directory.empty()) {
            start += (start.empty() || start.back() == '/' ? "" : "/") + std::string(directory);
        }
    }
    if (start.empty()) return std::string(path);
    return start + (start.back() == '/' ? "" : "/") + std::string(path);
}

// A name as a terminal may show it: a path from KOVA.CFG, or a name on disk,
// may hold any byte, escape and NUL too; every byte shows as a glyph.
using platform::visible_text;

int report(const std::string& name, const std::string& reason, int code)
{
    std::fputs(("kova: " + visible_text(name) + ": " + reason + "\n").c_str(), stderr);
    return code;
}

struct ErrorReason {
    int error;
    const char* reason;
};

constexpr ErrorReason error_reasons[] = {
    {dos::error_file_not_found, "file not found"},
    {dos::error_path_not_found, "path not found"},
    {dos::error_too_many_open_files, "too many open files"},
    {dos::error_access_denied, "access denied"},
    {dos::error_disk_write, "disk full"},
    {dos::error_write_protected, "read-only file system"},
    {dos::error_device_write, "device error writing"},
    {dos::error_device_read, "device error reading"},
};

std::string reason_of(int error)
{
    for (const ErrorReason& e : error_reasons)
        if (e.error == error) return e.reason;
    return "error " + std::to_string(error);
}

// What a refused open comes to: the file layer refuses anything but a
// regular file as it refuses a file it may not open, and the message tells
// which it was.
std::string reason_for(const DataFile& data, int error, bool links_refused = false)
{
    const std::string host = !data.host && error == dos::error_access_denied
                                 ? std::string(dos::host_path_of(data.path).view())
                                 : data.path;
    if (error == dos::error_access_denied && !host.empty()) {
        if (links_refused && platform::host::is_link(host))
            return "is a link, which kova does not write through";
        const platform::host::EntryKind kind = platform::host::entry_kind(host);
        if (kind == platform::host::EntryKind::directory) return "is a directory";
        if (kind == platform::host::EntryKind::other) return "not a regular file";
    }
    return reason_of(error);
}

int open_reading(dos::RecordFile& file, const DataFile& data, std::uint16_t record_size)
{
    return data.host ? dos::open_host_for_reading(file, data.path, record_size)
                     : dos::open_for_reading(file, data.path, record_size);
}

const std::string& shown_name(const DataFile& data) { return data.shown.empty() ? data.path : data.shown; }

// A file that could not be opened; for a DOS path that was not found, a
// second line says where it was looked for on this machine: the directory
// for a path not found, the file itself for a file not found.
int report_open_failure(const DataFile& data, int error)
{
    const int code = report(shown_name(data), reason_for(data, error), options::exit_no_input);
    if (data.host || (error != dos::error_path_not_found && error != dos::error_file_not_found)) return code;
    std::string_view looked_for = data.path;
    if (error == dos::error_path_not_found) {
        const std::size_t last = looked_for.find_last_of('\\');
        if (last != std::string_view::npos) looked_for = looked_for.substr(0, last);
    }
    std::array<char, 4096> hint{};
    const std::size_t length = flow::where_looked_for(looked_for, hint.data(), hint.size());
    if (length > 0) std::fputs(("kova: " + std::string(hint.data(), length) + "\n").c_str(), stderr);
    return code;
}

// Reads one record; 0, or the exit code after the line on standard error.
int read_one_record(const DataFile& data, std::uint8_t* bytes, std::uint16_t size, std::string_view kind)
{
    dos::RecordFile file;
    if (const int error = open_reading(file, data, size); error != dos::no_error)
        return report_open_failure(data, error);
    const int error = dos::read_record(file, bytes);
    dos::close_file(file);
    if (error == dos::error_read_past_end)
        return report(shown_name(data),
                      "shorter than " + std::to_string(size) + " bytes, no " + std::string(kind),
                      options::exit_bad_data);
    if (error != dos::no_error) return report(shown_name(data), reason_of(error), options::exit_no_input);
    return 0;
}

// The data directory of the board from KOVA.CFG here, which is not made when missing.
int read_config()
{
    if (!dos::find_entry("KOVA.CFG", dos::mask_ordinary_files).found)
        return report("KOVA.CFG", "not found here; name the STRING.DAT, or give kova's directory with -C",
                      options::exit_no_input);
    std::array<std::uint8_t, flow::config_record_size> bytes{};
    if (const int code =
            read_one_record({"KOVA.CFG", false, {}}, bytes.data(), flow::config_record_size, "KOVA.CFG"))
        return code;
    flow::decode_config(bytes.data(), flow::config);
    return 0;
}

// The file of the data directory, or beside the STRING.DAT named.
int locate(const CommandLine& line, std::string_view name, DataFile& data)
{
    if (line.file_named) {
        const std::string strings_path(line.file);
        const std::size_t slash = strings_path.rfind('/');
        data.host = true;
        data.path =
            name == "STRING.DAT"
                ? strings_path
                : strings_path.substr(0, slash == std::string::npos ? 0 : slash + 1) + std::string(name);
        data.shown = as_resolved(line, data.path);
        return 0;
    }
    if (const int code = read_config()) return code;
    data.host = false;
    data.path = std::string(flow::data_file_path(name).view());
    return 0;
}

int load_string_bytes(const CommandLine& line, DataFile& data, StringBytes& bytes)
{
    if (const int code = locate(line, "STRING.DAT", data)) return code;
    return read_one_record(data, bytes.data(), flow::string_record_size, "STRING.DAT");
}

// The whole text file, or standard input for "-"; shown is its name in messages.
int read_text(std::string_view path, std::string_view shown, std::string& text)
{
    constexpr std::size_t text_limit = 1 << 20;
    const bool from_input = path == "-";
    const std::string name = from_input ? "(standard input)" : std::string(shown);
    std::FILE* in = from_input ? stdin : std::fopen(std::string(path).c_str(), "rb");
    if (in == nullptr) return report(name, std::strerror(errno), options::exit_no_input);
    std::array<char, 65536> chunk{};
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0 && text.size() <= text_limit)
        text.append(chunk.data(), n);
    const bool failed = std::ferror(in) != 0;
    const int read_error = errno;
    if (!from_input) std::fclose(in);
    if (failed) return report(name, std::strerror(read_error), options::exit_no_input);
    if (text.size() > text_limit)
        return report(name, "longer than 1 MiB, no text of STRING.DAT", options::exit_bad_data);
    return 0;
}

// STRING.BAK beside the STRING.DAT, in the same form of path.
DataFile backup_of(const DataFile& data)
{
    if (data.host)
        return {flow::backup_path_beside(data.path), true, flow::backup_path_beside(shown_name(data))};
    return {std::string(flow::data_file_path(flow::backup_file_name).view()), false, {}};
}

int keep_backup(const DataFile& data)
{
    const DataFile backup = backup_of(data);
    const flow::BackupResult kept = flow::copy_to_backup(data.path, backup.path, data.host);
    if (kept.error == dos::no_error) return 0;
    if (kept.reading)
        return report(shown_name(data),
                      "cannot be read for " + std::string(flow::backup_file_name) + ": " +
                          reason_for(data, kept.error) + "; it is unchanged",
                      options::exit_no_input);
    return report(shown_name(backup),
                  "cannot be written: " + reason_for(backup, kept.error, true) + "; " +
                      visible_text(shown_name(data)) + " is unchanged",
                  options::exit_cannot_create);
}

// Whether STRING.DAT still holds the bytes read: a file that cannot be
// opened holds nobody's edits, as for the editor's save.
bool still_as_read(const DataFile& data, const StringBytes& read)
{
    dos::RecordFile file;
    if (open_reading(file, data, flow::string_record_size) != dos::no_error) return true;
    StringBytes now{};
    const int error = dos::read_record(file, now.data());
    static_cast<void>(dos::close_file(file));
    return error == dos::no_error && now == read;
}

int write_output(const std::string& text) { return options::write_out_or_report("kova", text); }

// The schemes of SCHEME.DAT, and the one asked for.
int load_scheme(const CommandLine& line, flow::SchemeRecord& scheme)
{
    DataFile data;
    if (const int code = locate(line, "SCHEME.DAT", data)) return code;
    dos::RecordFile file;
    if (const int error = open_reading(file, data, flow::scheme_record_size); error != dos::no_error)
        return report_open_failure(data, error);
    int count = 0;
    std::array<std::uint8_t, flow::scheme_record_size> bytes{};
    int error = dos::no_error;
    while ((error = dos::read_record(file, bytes.data())) == dos::no_error)
        if (++count == line.scheme) flow::decode_scheme(bytes.data(), scheme);
    dos::close_file(file);
    if (error != dos::error_read_past_end)
        return report(shown_name(data), reason_of(error), options::exit_no_input);
    if (count == 0) return report(shown_name(data), "holds no scheme", options::exit_bad_data);
    if (line.scheme > count) {
        const std::string problem = "--scheme=" + std::to_string(line.scheme) + ": " +
                                    visible_text(shown_name(data)) + " has " + std::to_string(count) +
                                    (count == 1 ? " scheme" : " schemes");
        options::report_problem("kova", problem, kova_usage_line);
        return options::exit_usage;
    }
    return 0;
}

}  // namespace

int export_strings(const CommandLine& line)
{
    DataFile data;
    StringBytes bytes{};
    if (const int code = load_string_bytes(line, data, bytes)) return code;
    flow::StringRecord record;
    flow::decode_strings(bytes.data(), record);
    return write_output(flow::strings_as_text(record, flow::stored_pages()));
}

int rewrite_strings(const CommandLine& line, const StringBytes& read, const StringBytes& bytes)
{
    DataFile data;
    if (const int code = locate(line, "STRING.DAT", data)) return code;
    // A signal that ends the command from here on leaves no new file behind.
    dos::remove_rewrites_at_deadly_signals();
    if (line.backup)
        if (const int code = keep_backup(data)) return code;
    dos::RecordFile file;
    int error = data.host ? dos::create_host_rewrite(file, data.path, flow::string_record_size)
                          : dos::create_rewrite(file, data.path, flow::string_record_size);
    if (error == dos::no_error) error = dos::write_record(file, bytes.data());
    // Another writer that saved since the file was read keeps its bytes:
    // the new file takes the old one's place only while that still holds
    // what these edits were made on.
    const bool overtaken = error == dos::no_error && !still_as_read(data, read);
    if (error == dos::no_error && !overtaken) error = dos::close_file(file);
    // A failed rewrite leaves the old file as it was and no new one.
    if (error != dos::no_error || overtaken) dos::abandon(file);
    if (overtaken)
        return report(shown_name(data),
                      "changed by another writer since kova read it; it is unchanged, run the command again",
                      options::exit_cannot_create);
    if (error != dos::no_error)
        return report(shown_name(data),
                      "cannot be rewritten: " + reason_for(data, error) + "; it is unchanged",
                      options::exit_cannot_create);
    return 0;
}

int import_strings(const CommandLine& line)
{
    std::string text;
    const std::string text_name = as_resolved(line, line.text);
    if (const int code = read_text(line.text, text_name, text)) return code;
    DataFile data;
    StringBytes bytes{};
    if (const int code = load_string_bytes(line, data, bytes)) return code;

    const StringBytes read = bytes;
    std::vector<flow::TextProblem> problems;
    bool changed = false;
    if (!flow::apply_text(text, bytes.data(), problems, changed)) {
        const std::string name = line.text == "-" ? "(standard input)" : visible_text(text_name);
        std::string lines;
        for (const flow::TextProblem& p : problems)
            lines += name + ":" + std::to_string(p.line) + ": " + visible_text(p.what) + "\n";
        std::fputs(lines.c_str(), stderr);
        return options::exit_bad_data;
    }
    // Nothing to set: the file is left alone, its date too.
    if (!changed) return 0;
    return rewrite_strings(line, read, bytes);
}

int preview_strings(const CommandLine& line)
{
    DataFile data;
    StringBytes bytes{};
    if (const int code = load_string_bytes(line, data, bytes)) return code;
    flow::SchemeRecord scheme;
    if (const int code = load_scheme(line, scheme)) return code;
    flow::StringRecord record;
    flow::decode_strings(bytes.data(), record);

    // The values are drawn on a console that shows nothing, then read back.
    platform::select_backend(platform::BackendKind::scripted);
    platform::scripted::reset();
    screen::start_console();
    std::string text = "Scheme " + std::to_string(line.scheme) + ": ";
    for (const std::uint8_t c : scheme.description.view()) {
        char glyph[4];
        text.append(glyph, static_cast<std::size_t>(platform::glyph_utf8(c, glyph)));
    }
    return write_output(text + "\n" + flow::strings_preview(record, flow::stored_pages(), scheme));
}

int diff_strings(const CommandLine& line)
{
    DataFile board;
    StringBytes board_bytes{};
    if (const int code = load_string_bytes(line, board, board_bytes)) return code;
    const DataFile other{std::string(line.compared), true, as_resolved(line, line.compared)};
    StringBytes other_bytes{};
    if (const int code = read_one_record(other, other_bytes.data(), flow::string_record_size, "STRING.DAT"))
        return code;
    flow::StringRecord from;
    flow::StringRecord to;
    flow::decode_strings(board_bytes.data(), from);
    flow::decode_strings(other_bytes.data(), to);
    const std::string text = flow::strings_difference(from, visible_text(board.path), to,
                                                      visible_text(other.path), flow::stored_pages());
    if (text.empty()) return 0;
    const int code = write_output(text);
    return code != 0 ? code : 1;
}

int get_strings(const CommandLine& line)
{
    DataFile data;
    StringBytes bytes{};
    if (const int code = load_string_bytes(line, data, bytes)) return code;
    flow::StringRecord record;
    flow::decode_strings(bytes.data(), record);
    std::string text;
    for (const int item : line.items) text += flow::quoted_value(flow::item_text(record, item)) + "\n";
    return write_output(text);
}

int set_strings(const CommandLine& line)
{
    // The values first: a faulty one is reported without STRING.DAT being read.
    std::vector<std::string> values(line.settings.size());
    std::string problems;
    for (std::size_t i = 0; i < line.settings.size(); ++i) {
        const ItemSetting& setting = line.settings[i];
        if (const std::string problem = flow::read_item_value(setting.item, setting.value, values[i]);
            !problem.empty())
            problems += "kova: --set=" + std::to_string(setting.item) + ": " + visible_text(problem) + "\n";
    }
    if (!problems.empty()) {
        std::fputs(problems.c_str(), stderr);
        return options::exit_bad_data;
    }
    DataFile data;
    StringBytes bytes{};
    if (const int code = load_string_bytes(line, data, bytes)) return code;
    const StringBytes read = bytes;
    bool changed = false;
    for (std::size_t i = 0; i < line.settings.size(); ++i)
        if (flow::set_item_value(bytes.data(), line.settings[i].item, values[i])) changed = true;
    // Nothing to set: the file is left alone, its date too.
    if (!changed) return 0;
    return rewrite_strings(line, read, bytes);
}

int check_strings(const CommandLine& line)
{
    DataFile data;
    StringBytes bytes{};
    if (const int code = load_string_bytes(line, data, bytes)) return code;
    flow::StringRecord record;
    flow::decode_strings(bytes.data(), record);
    const std::vector<flow::Finding> findings = flow::check_values(record, flow::stored_pages());
    std::string text;
    const std::string name = visible_text(shown_name(data));
    for (const flow::Finding& f : findings)
        text += name + ":" + std::to_string(f.item) + ": " + f.what + "\n";
    if (findings.empty()) return 0;
    const int code = write_output(text);
    return code != 0 ? code : 1;
}

}  // namespace kova
