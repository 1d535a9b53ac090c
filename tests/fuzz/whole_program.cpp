// The whole of kova, in-process on the scripted console, in a scratch
// directory holding data files made from the input, with keys from the
// input and, now and then, a failure injected into one file operation.
//
// The run is repeated on every prefix of the keys: each run ends when its
// keys are used up (as a hang-up or a stop signal would end it) and its state
// then is the state after that key. After each run:
// - the line editor, when it was editing, keeps 0 <= cursor - field <=
//   length <= capacity, and the length is the edited item's own;
// - the menu state lies in its ranges once a menu has been shown;
// - the cursor stands on the screen;
// - the files are whole: STRING.DAT is its old bytes or a 4166-byte record,
//   KOVA.CFG and KOVA.DAT their old bytes or the program's own, SCHEME.DAT
//   untouched, a rescue file (beside STRING.DAT or in kova's directory)
//   exactly when edits were pending at an ending other than the exit screen,
//   holding them, and no other file left anywhere.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/line_editor.h"
#include "editor/menu_state.h"
#include "flow/config_file.h"
#include "flow/endings.h"
#include "flow/kova_program.h"
#include "flow/pages_file.h"
#include "flow/rescue.h"
#include "flow/scheme_state.h"
#include "flow/strings_file.h"
#include "platform/dos_files.h"
#include "platform/scripted_backend.h"
#include "tests/fuzz/file_fixture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using flow::string_record_size;
using platform::Keystroke;

constexpr std::size_t most_keys = 40;
constexpr int injected_errors[] = {5, 100, 101, 150, 160, 161};

// --- The data files -------------------------------------------------------

void put_text(std::string& record, int offset, int capacity, std::string_view text)
{
    const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity));
    record[static_cast<std::size_t>(offset)] = static_cast<char>(n);
    record.replace(static_cast<std::size_t>(offset) + 1, n, text.substr(0, n));
}

// A board's STRING.DAT: every item with a value, colour codes in some.
std::string board_strings()
{
    std::string r(string_record_size, '\0');
    for (int item = 1; item <= flow::item_total; ++item) {
        const flow::StringItem& entry = flow::string_item(item);
        if (entry.kind == flow::ItemKind::character) {
            r[entry.offset] = item == 5 ? '*' : '\xCD';
            continue;
        }
        const std::string value = "|1" + std::to_string(item % 6) + "Item " + std::to_string(item) + " ^" +
                                  std::to_string(item % 10) + "value|07.";
        put_text(r, entry.offset, entry.capacity, value);
    }
    return r;
}

std::string board_schemes()
{
    std::string file;
    for (int k = 0; k < 3; ++k) {
        std::string r(flow::scheme_record_size, '\0');
        put_text(r, 0, 30, "Scheme " + std::to_string(k + 1));
        for (int n = 0; n < 200; ++n) r[31 + static_cast<std::size_t>(n)] = static_cast<char>(0x10 * k + n);
        file += r;
    }
    return file;
}

std::string builtin_pages_file()
{
    std::string file(flow::page_count * flow::page_record_size, '\0');
    for (int p = 1; p <= flow::page_count; ++p)
        flow::encode_page(flow::builtin_pages[p],
                          reinterpret_cast<std::uint8_t*>(file.data()) + (p - 1) * flow::page_record_size);
    return file;
}

std::string config_file(std::string_view directory)
{
    std::string r(flow::config_record_size, '\0');
    put_text(r, 0, 40, directory);
    return r;
}

// What each file is at the start of a case; "missing" leaves it out.
struct Files {
    bool strings_present, schemes_present, pages_present, config_present;
    std::string strings, schemes, pages, config;
};

// The input changes a file in place: `count` bytes at `offset`, and maybe its length.
void overlay(std::string& file, fuzz::Input& in)
{
    const std::uint8_t how = in.byte();
    const std::size_t offset = in.word() % (file.size() + 1);
    const std::string_view bytes = in.bytes(in.byte() % 64);
    file.replace(offset, std::min(bytes.size(), file.size() - offset), bytes);
    if (how & 0x80) file.resize(in.word() % (file.size() + 64));
}

// Paths that stay inside the scratch directory: the data directory in its
// forms, directories that are not there, a file, nothing; and names typed
// from the input without separators, drive letters or dots.
std::string data_directory_text(fuzz::Input& in, const std::string& absolute)
{
    switch (in.byte() % 8) {
    case 0:
        return "DATA";
    case 1:
        return "data\\\\";
    case 2:
        return absolute;
    case 3:
        return "NOPE";
    case 4:
        return "";
    case 5:
        return "KOVA.CFG";
    case 6:
        return absolute + "\\";
    default: {
        std::string name(in.bytes(in.byte() % 41));
        for (char& c : name)
            if (c == '\\' || c == '/' || c == ':' || c == '.') c = 'X';
        return name;
    }
    }
}

Files make_files(fuzz::Input& in, const std::string& absolute_data)
{
    static const std::string strings = board_strings();
    static const std::string schemes = board_schemes();
    static const std::string pages = builtin_pages_file();
    const std::uint8_t present = in.byte();
    Files f{(present & 1) == 0 || (present & 0x10),
            (present & 2) == 0 || (present & 0x20),
            (present & 4) == 0,
            (present & 8) == 0 || (present & 0x40),
            strings,
            schemes,
            pages,
            config_file(data_directory_text(in, absolute_data))};
    const std::uint8_t changed = in.byte();
    if (changed & 1) overlay(f.strings, in);
    if (changed & 2) overlay(f.schemes, in);
    if (changed & 4) overlay(f.pages, in);
    if (changed & 8) overlay(f.config, in);
    return f;
}

void write_files(const fuzz::Workspace& w, const Files& f)
{
    w.clear();
    if (f.strings_present) test_support::write_file(w.data("STRING.DAT"), f.strings);
    if (f.schemes_present) test_support::write_file(w.data("SCHEME.DAT"), f.schemes);
    if (f.pages_present) test_support::write_file(w.here("KOVA.DAT"), f.pages);
    if (f.config_present) test_support::write_file(w.here("KOVA.CFG"), f.config);
}

// --- The keys ------------------------------------------------------------------

Keystroke ordinary(std::uint8_t ch) { return {ch, 0}; }
Keystroke extended(std::uint8_t scan) { return {0, scan}; }

// The keys the screens act on, and some they do not.
const Keystroke useful_keys[] = {
    ordinary(13),  ordinary(27),  extended(72), extended(80),  extended(73),  extended(81),  extended(75),
    extended(77),  extended(71),  extended(79), extended(82),  extended(83),  ordinary(8),   ordinary(9),
    extended(18),  extended(19),  extended(22), extended(32),  extended(49),  ordinary('Y'), ordinary('N'),
    ordinary('y'), ordinary('n'), ordinary(3),  ordinary('|'), ordinary('^'), ordinary('1'), ordinary('5'),
    ordinary(' '), ordinary('x'), extended(59), ordinary(255),
};

std::vector<Keystroke> make_keys(fuzz::Input& in)
{
    std::vector<Keystroke> keys;
    while (in.left() > 0 && keys.size() < most_keys) {
        const std::uint8_t b = in.byte();
        if (b < 0xC0)
            keys.push_back(useful_keys[b % std::size(useful_keys)]);
        else if (b < 0xF0)
            keys.push_back(ordinary(in.byte()));
        else
            keys.push_back(extended(in.byte()));
    }
    return keys;
}

// --- One run ---------------------------------------------------------------

struct Run {
    screen::ProgramEnd end;
    bool injected_failure_happened = false;
};

Run run_with_keys(const std::vector<Keystroke>& keys, std::size_t count, platform::StopReason reason,
                  int fail_at, int fail_error)
{
    platform::select_backend(platform::BackendKind::scripted);
    platform::scripted::reset();
    for (std::size_t i = 0; i < count; ++i) platform::scripted::push_key(keys[i]);
    platform::scripted::set_end_reason(reason);
    // Marks that tell afterwards whether a menu or an edit was reached.
    editor::menu_kind = static_cast<editor::MenuKind>(0);
    editor::edit_state.edit_done = true;
    editor::edit_state.field_row = 0;
    flow::changes_pending = false;
    platform::dos::clear_failures();
    if (fail_at > 0) platform::dos::fail_operation(fail_at, fail_error);
    Run run;
    run.end = flow::run_kova();
    run.injected_failure_happened = fail_at > 0 && platform::dos::operations_done() >= fail_at;
    return run;
}

// --- The checks ------------------------------------------------------------

void check_editor()
{
    const editor::EditState& e = editor::edit_state;
    if (e.edit_done || e.field_row == 0) return;
    int capacity = 40;
    if (e.field_row != 14) {
        FUZZ_CHECK(e.field_row == 20);
        const int item = (editor::current_page - 2) * 14 + editor::selected_item;
        FUZZ_CHECK(item >= 1 && item <= flow::item_total);
        const flow::StringItem& entry = flow::string_item(item);
        capacity = entry.capacity;
        if (entry.kind != flow::ItemKind::character)
            FUZZ_CHECK(flow::item_text(flow::strings, item).length == e.text_length);
    }
    FUZZ_CHECK(e.cursor_x >= e.field_x);
    FUZZ_CHECK(e.cursor_x - e.field_x <= e.text_length);
    FUZZ_CHECK(e.text_length <= capacity);
}

void check_menu()
{
    using editor::MenuKind;
    if (static_cast<int>(editor::menu_kind) == 0) return;  // no menu was shown
    FUZZ_CHECK(editor::menu_kind == MenuKind::main_menu || editor::menu_kind == MenuKind::strings_pages);
    if (editor::menu_kind == MenuKind::main_menu)
        FUZZ_CHECK(editor::current_page == 1);
    else
        FUZZ_CHECK(editor::current_page >= 2 && editor::current_page <= 5);
    const int rows = flow::pages[static_cast<std::size_t>(editor::current_page)].item_count;
    FUZZ_CHECK(editor::selected_item >= 1 && editor::selected_item <= rows);
    FUZZ_CHECK(editor::highlighted_item >= 0 && editor::highlighted_item <= rows);
    FUZZ_CHECK(editor::drawn_page >= 0 && editor::drawn_page <= 5);
}

std::string encoded_strings()
{
    std::string bytes(string_record_size, '\0');
    flow::encode_strings(flow::strings, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

void check_file(const std::string& path, bool was_present, const std::string& before, std::size_t new_size)
{
    if (!test_support::file_exists(path)) return;
    const std::string now = test_support::read_file(path);
    FUZZ_CHECK((was_present && now == before) || now.size() == new_size);
}

void check_files(const fuzz::Workspace& w, const Files& f, const Run& run)
{
    static const std::string pages = builtin_pages_file();
    check_file(w.data("STRING.DAT"), f.strings_present, f.strings, string_record_size);
    check_file(w.here("KOVA.CFG"), f.config_present, f.config, flow::config_record_size);
    if (test_support::file_exists(w.here("KOVA.DAT"))) {
        const std::string now = test_support::read_file(w.here("KOVA.DAT"));
        FUZZ_CHECK((f.pages_present && now == f.pages) || now == pages);
    }
    FUZZ_CHECK(test_support::file_exists(w.data("SCHEME.DAT")) == f.schemes_present);
    if (f.schemes_present) FUZZ_CHECK(test_support::read_file(w.data("SCHEME.DAT")) == f.schemes);

    // Edits are pending only once STRING.DAT was loaded, from the one
    // directory here that holds it and SCHEME.DAT: DATA, in whatever form.
    // Every ending but the exit screen keeps pending edits in one rescue
    // file, beside STRING.DAT or, failing that, in kova's own directory.
    const bool rescued_in_data = test_support::file_exists(w.data(flow::rescue_file_name));
    const bool rescued_here = test_support::file_exists(w.here(flow::rescue_file_name));
    FUZZ_CHECK(!(rescued_in_data && rescued_here));
    if (rescued_in_data) FUZZ_CHECK(test_support::read_file(w.data(flow::rescue_file_name)) == encoded_strings());
    if (rescued_here) FUZZ_CHECK(test_support::read_file(w.here(flow::rescue_file_name)) == encoded_strings());
    const bool rescued = rescued_in_data || rescued_here;
    if (!flow::changes_pending) FUZZ_CHECK(!rescued);
    if (!run.injected_failure_happened && (run.end.terminal_lost || run.end.exit_code != 0))
        FUZZ_CHECK(rescued == flow::changes_pending);

    for (const std::string& name : w.names_in("")) {
        const bool known = name == "DATA" || name == "KOVA.CFG" || name == "KOVA.DAT" || name == flow::rescue_file_name;
        if (!known) std::fprintf(stderr, "left: %s\n", name.c_str());
        FUZZ_CHECK(known);
    }
    for (const std::string& name : w.names_in("DATA")) {
        if (name != "STRING.DAT" && name != "SCHEME.DAT" && name != flow::rescue_file_name)
            std::fprintf(stderr, "left in DATA: %s\n", name.c_str());
        FUZZ_CHECK(name == "STRING.DAT" || name == "SCHEME.DAT" || name == flow::rescue_file_name);
    }
}

std::string absolute_dos_path(const std::string& host)
{
    std::string dos = "C:" + host;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Workspace workspace;
    static const std::string absolute_data = absolute_dos_path(workspace.here("DATA"));
    fuzz::Input in{data, size};
    const std::uint8_t run_flags = in.byte();
    const platform::StopReason reason =
        run_flags & 1 ? platform::StopReason::terminate : platform::StopReason::hang_up;
    const int fail_at = (run_flags >> 1) % 64 < 48 ? 0 : (run_flags >> 1) % 16 + 1;
    const int fail_error = injected_errors[(run_flags >> 5) % std::size(injected_errors)];
    const Files files = make_files(in, absolute_data);
    const std::vector<Keystroke> keys = make_keys(in);

    for (std::size_t count = 0; count <= keys.size(); ++count) {
        write_files(workspace, files);
        const Run run = run_with_keys(keys, count, reason, fail_at, fail_error);
        const platform::Frame& f = screen::frame();
        FUZZ_CHECK(f.cursor_x >= 1 && f.cursor_x <= 80 && f.cursor_y >= 1 && f.cursor_y <= 25);
        check_editor();
        check_menu();
        check_files(workspace, files, run);
        // Every test of a directory changes back; only a failed change back ends elsewhere.
        if (!run.injected_failure_happened)
            FUZZ_CHECK(std::filesystem::equivalent(std::filesystem::current_path(), workspace.here("")));
        // The program ended by itself before the keys ran out: longer runs end the same way.
        if (!run.end.terminal_lost) break;
    }
    return 0;
}
