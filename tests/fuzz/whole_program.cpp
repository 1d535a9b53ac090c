// The whole of kova, in-process on the scripted console, in a scratch
// directory holding data files made from the input (each missing, cut short,
// changed, or something else than a regular file: a FIFO, a link to a file,
// a link to nothing), with keys from the input and, now and then, a failure
// injected into one file operation.
//
// The run ends when its keys are used up (as a hang-up or a stop signal
// would end it), or by itself before; a shorter input is the run cut at an
// earlier key. After the run:
// - the line editor, when it was editing, keeps 0 <= cursor - field <=
//   length <= capacity, and the length is the edited item's own;
// - the menu state lies in its ranges once a menu has been shown;
// - the cursor stands on the screen;
// - the files are whole: STRING.DAT is its old bytes or a 4166-byte record,
//   KOVA.CFG and KOVA.DAT their old bytes or the program's own (through a
//   link: the file it points to), a FIFO or a link to nothing as it was, SCHEME.DAT
//   untouched, a rescue file (beside STRING.DAT or in kova's directory)
//   exactly when edits were pending at an ending other than the exit screen,
//   holding them, and no other file left anywhere.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "editor/line_editor.h"
#include "editor/menu_state.h"
#include "flow/config_file.h"
#include "flow/endings.h"
#include "flow/pages_file.h"
#include "flow/rescue.h"
#include "flow/scheme_state.h"
#include "flow/strings_file.h"
#include "kova/kova_program.h"
#include "platform/dos_faults.h"
#include "platform/scripted_backend.h"
#include "tests/fuzz/file_fixture.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/pages_file_bytes.h"

namespace {

using flow::string_record_size;
using platform::Keystroke;

// Long enough to visit every page, edit, save and leave many times over.
constexpr std::size_t most_keys = 2000;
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

std::string config_file(std::string_view directory)
{
    std::string r(flow::config_record_size, '\0');
    put_text(r, 0, 40, directory);
    return r;
}

// What stands where a data file should be, when it is there at all.
enum class Kind : std::uint8_t {
    regular,
    fifo,      // no writer: a read from it would wait for good
    link,      // to a regular file of these bytes in LINKED
    dangling,  // a link to nothing
};

// One data file at the start of a case; "missing" leaves it out.
struct DataFile {
    bool present;
    Kind kind;
    std::string bytes;
};

struct Files {
    DataFile strings, schemes, pages, config;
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
    static const std::string pages = test_support::encoded_pages();
    const std::uint8_t present = in.byte();
    Files f{{(present & 1) == 0 || (present & 0x10), Kind::regular, strings},
            {(present & 2) == 0 || (present & 0x20), Kind::regular, schemes},
            {(present & 4) == 0, Kind::regular, pages},
            {(present & 8) == 0 || (present & 0x40), Kind::regular,
             config_file(data_directory_text(in, absolute_data))}};
    const std::uint8_t changed = in.byte();
    if (changed & 1) overlay(f.strings.bytes, in);
    if (changed & 2) overlay(f.schemes.bytes, in);
    if (changed & 4) overlay(f.pages.bytes, in);
    if (changed & 8) overlay(f.config.bytes, in);
    // Two bits a file choose its kind.
    if (changed & 0x10) {
        const std::uint8_t kinds = in.byte();
        DataFile* all[] = {&f.strings, &f.schemes, &f.pages, &f.config};
        for (int i = 0; i < 4; ++i) all[i]->kind = static_cast<Kind>((kinds >> (2 * i)) & 3);
    }
    return f;
}

// --- Files, quickly ----------------------------------------------------------
// Every case writes, reads and removes the same few files; plain system
// calls, paths made once, and one listing of each directory a case keep
// that a small part of a case.

// The paths of a case, made once for the scratch directory.
struct CasePaths {
    std::string top, data, linked;
    std::string strings, schemes, pages, config, rescue_in_data, rescue_here;
};

const CasePaths& case_paths(const fuzz::Workspace& w)
{
    static const CasePaths paths{w.here(""),
                                 w.here("DATA"),
                                 w.here("LINKED"),
                                 w.data("STRING.DAT"),
                                 w.data("SCHEME.DAT"),
                                 w.here("KOVA.DAT"),
                                 w.here("KOVA.CFG"),
                                 w.data(flow::rescue_file_name),
                                 w.here(flow::rescue_file_name)};
    return paths;
}

void put_file(const std::string& path, std::string_view bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// A regular file's bytes (never called on a FIFO: that would wait), and
// its permission bits when asked.
std::string get_file(const std::string& path, mode_t* permissions = nullptr)
{
    std::string bytes;
    if (permissions != nullptr) *permissions = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t n = read(fd, bytes.data(), bytes.size());
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (permissions != nullptr) *permissions = st.st_mode & 07777;
    }
    close(fd);
    return bytes;
}

// The permission bits put_file gives a new file.
mode_t new_file_permissions()
{
    static const mode_t bits = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0644 & ~mask);
    }();
    return bits;
}

// A data file that the last case's checks read as a regular file at its own
// path, with its bytes and permission bits. A case that wants the same bytes
// there keeps the file instead of removing it and writing it anew: nothing a
// case can see differs but the file's time, which only the test of an old
// KOVA.DAT's date reads, and a kept file is of today as a new one is.
struct LeftFile {
    bool known = false;
    mode_t permissions = 0;
    std::string bytes;
};

struct LeftFiles {
    LeftFile strings, schemes, pages, config;
};

LeftFiles& left_files()
{
    static LeftFiles left;
    return left;
}

bool keeps(const LeftFile& left, const DataFile& wanted)
{
    return left.known && wanted.present && wanted.kind == Kind::regular &&
           left.permissions == new_file_permissions() && left.bytes == wanted.bytes;
}

// What a directory of the case holds: each name with its type as lstat
// gives it (S_IFREG, S_IFIFO, S_IFLNK, S_IFDIR, ...).
struct Listing {
    std::string directory;
    std::vector<std::pair<std::string, mode_t>> entries;

    // 0 when the name is not there.
    mode_t type_of(std::string_view name) const
    {
        for (const auto& [entry, type] : entries)
            if (entry == name) return type;
        return 0;
    }
};

mode_t type_from_dirent(const Listing& listing, const dirent& e)
{
    switch (e.d_type) {
    case DT_REG:
        return S_IFREG;
    case DT_DIR:
        return S_IFDIR;
    case DT_FIFO:
        return S_IFIFO;
    case DT_LNK:
        return S_IFLNK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    case DT_SOCK:
        return S_IFSOCK;
    default: {
        // A file system that does not say: ask.
        struct stat st {};
        const std::string path = listing.directory + "/" + e.d_name;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : S_IFREG;
    }
    }
}

// Lists again into the same entries, so that a warm listing allocates nothing.
void list(Listing& listing)
{
    listing.entries.clear();
    DIR* dir = opendir(listing.directory.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        listing.entries.emplace_back(name, type_from_dirent(listing, *e));
    }
    closedir(dir);
}

// The three directories of the case as the last checks found them.
struct CaseListings {
    Listing top, data, linked;
};

CaseListings& listings(const fuzz::Workspace& w)
{
    static CaseListings all{{case_paths(w).top, {}}, {case_paths(w).data, {}}, {case_paths(w).linked, {}}};
    return all;
}

// Removes what the last case's checks found, which they made sure were
// only the case's own names, but for the files of `kept`. Anything else (the
// first case, a directory gone, a name that will not go) is cleared the
// thorough way, kept files too: then it returns false.
bool clear_case(const fuzz::Workspace& w,
                const std::array<std::pair<const Listing*, std::string_view>, 4>& kept)
{
    CaseListings& found = listings(w);
    bool whole = chdir(case_paths(w).top.c_str()) == 0 && found.top.type_of("DATA") == S_IFDIR &&
                 found.top.type_of("LINKED") == S_IFDIR;
    for (Listing* listing : {&found.top, &found.data, &found.linked}) {
        for (const auto& [name, type] : listing->entries) {
            if (type == S_IFDIR) continue;
            const auto is_kept = [&, &name = name](const auto& k) {
                return k.first == listing && k.second == name;
            };
            if (std::any_of(kept.begin(), kept.end(), is_kept)) continue;
            const std::string path = listing->directory + "/" + name;
            if (unlink(path.c_str()) != 0 && errno != ENOENT) whole = false;
        }
        listing->entries.clear();
    }
    if (!whole) {
        w.clear();
        std::error_code ignored;
        std::filesystem::create_directory(case_paths(w).linked, ignored);
    }
    return whole;
}

// Where a link of the case points: a file of LINKED named after the link's.
std::string link_target(const fuzz::Workspace& w, std::string_view name, Kind kind)
{
    return w.here(std::string("LINKED/") + (kind == Kind::dangling ? "NOWHERE-" : "") + std::string(name));
}

void place(const fuzz::Workspace& w, const std::string& path, std::string_view name, const DataFile& f)
{
    if (!f.present) return;
    switch (f.kind) {
    case Kind::regular:
        put_file(path, f.bytes);
        break;
    case Kind::fifo:
        test_support::make_special(path, test_support::SpecialFile::fifo);
        break;
    case Kind::link:
        put_file(link_target(w, name, f.kind), f.bytes);
        FUZZ_CHECK(symlink(link_target(w, name, f.kind).c_str(), path.c_str()) == 0);
        break;
    case Kind::dangling:
        FUZZ_CHECK(symlink(link_target(w, name, f.kind).c_str(), path.c_str()) == 0);
        break;
    }
}

void write_files(const fuzz::Workspace& w, const Files& f)
{
    const CasePaths& paths = case_paths(w);
    const LeftFiles& left = left_files();
    const CaseListings& found = listings(w);
    const bool keep_strings = keeps(left.strings, f.strings);
    const bool keep_schemes = keeps(left.schemes, f.schemes);
    const bool keep_pages = keeps(left.pages, f.pages);
    const bool keep_config = keeps(left.config, f.config);
    const std::string_view none;
    const bool kept = clear_case(w, {{{&found.data, keep_strings ? "STRING.DAT" : none},
                                      {&found.data, keep_schemes ? "SCHEME.DAT" : none},
                                      {&found.top, keep_pages ? "KOVA.DAT" : none},
                                      {&found.top, keep_config ? "KOVA.CFG" : none}}});
    if (!kept || !keep_strings) place(w, paths.strings, "STRING.DAT", f.strings);
    if (!kept || !keep_schemes) place(w, paths.schemes, "SCHEME.DAT", f.schemes);
    if (!kept || !keep_pages) place(w, paths.pages, "KOVA.DAT", f.pages);
    if (!kept || !keep_config) place(w, paths.config, "KOVA.CFG", f.config);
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
    run.end = kova::run_kova();
    run.injected_failure_happened = fail_at > 0 && platform::dos::operations_done() >= fail_at;
    return run;
}

// --- The checks ------------------------------------------------------------

void check_editor()
{
    const editor::EditState& e = editor::edit_state;
    if (e.edit_done || e.field_row == 0) return;
    int capacity = 40;  // the data directory's path on row 14
    if (e.field_row == 25) {
        capacity = 60;  // the search line
    } else if (e.field_row != 14) {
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

// Whether a value in memory differs from the one in STRING.DAT as it lies
// now (which is what kova read or last wrote when nothing failed): an item
// chosen and left as it was is no edit to keep. A file that is gone or cut
// short counts as differing.
bool values_differ_from(const std::string& file)
{
    if (file.size() < string_record_size) return true;
    flow::StringRecord on_disk;
    flow::decode_strings(reinterpret_cast<const std::uint8_t*>(file.data()), on_disk);
    for (int item = 1; item <= flow::item_total; ++item) {
        const screen::Text a = flow::item_text(flow::strings, item);
        const screen::Text b = flow::item_text(on_disk, item);
        if (!std::equal(a.chars, a.chars + a.length, b.chars, b.chars + b.length)) return true;
    }
    return false;
}

// A file kova may have written: its old bytes, or a whole new file the
// check accepts. A FIFO and a link to nothing are left as they were (and a
// FIFO is never read here either: that would wait for good); a link stays a
// link, and the file it points to is the one that may be new.
template <typename NewFile>
void check_file(const fuzz::Workspace& w, const Listing& listing, const std::string& path,
                std::string_view name, const DataFile& f, LeftFile& left, NewFile is_new_file)
{
    left.known = false;
    const mode_t type = listing.type_of(name);
    if (f.present && f.kind == Kind::fifo) {
        FUZZ_CHECK(type == S_IFIFO);
        return;
    }
    if (f.present && (f.kind == Kind::link || f.kind == Kind::dangling)) {
        FUZZ_CHECK(type == S_IFLNK);
        const std::string target = link_target(w, name, f.kind);
        if (f.kind == Kind::dangling) {
            FUZZ_CHECK(listings(w).linked.type_of(std::string("NOWHERE-") + std::string(name)) == 0);
            return;
        }
        const std::string now = get_file(target);
        FUZZ_CHECK(now == f.bytes || is_new_file(now));
        return;
    }
    if (type == 0) return;
    FUZZ_CHECK(type == S_IFREG);
    left.bytes = get_file(path, &left.permissions);
    FUZZ_CHECK((f.present && left.bytes == f.bytes) || is_new_file(left.bytes));
    left.known = true;
}

void check_files(const fuzz::Workspace& w, const Files& f, const Run& run)
{
    static const std::string pages = test_support::encoded_pages();
    const CasePaths& paths = case_paths(w);
    CaseListings& found = listings(w);
    list(found.top);
    list(found.data);
    list(found.linked);

    LeftFiles& left = left_files();
    check_file(w, found.data, paths.strings, "STRING.DAT", f.strings, left.strings,
               [](const std::string& now) { return now.size() == string_record_size; });
    check_file(w, found.top, paths.config, "KOVA.CFG", f.config, left.config,
               [](const std::string& now) { return now.size() == flow::config_record_size; });
    check_file(w, found.top, paths.pages, "KOVA.DAT", f.pages, left.pages,
               [](const std::string& now) { return now == pages; });
    // Only read, never written.
    check_file(w, found.data, paths.schemes, "SCHEME.DAT", f.schemes, left.schemes,
               [](const std::string&) { return false; });
    FUZZ_CHECK((found.data.type_of("SCHEME.DAT") != 0) == f.schemes.present);

    // Edits are pending only once STRING.DAT was loaded, from the one
    // directory here that holds it and SCHEME.DAT: DATA, in whatever form.
    // Every ending but the exit screen keeps pending edits in one rescue
    // file, beside STRING.DAT or, failing that, in kova's own directory,
    // when they differ from what STRING.DAT holds.
    const bool rescued_in_data = found.data.type_of(flow::rescue_file_name) != 0;
    const bool rescued_here = found.top.type_of(flow::rescue_file_name) != 0;
    FUZZ_CHECK(!(rescued_in_data && rescued_here));
    if (rescued_in_data || rescued_here) {
        const std::string& rescue = rescued_in_data ? paths.rescue_in_data : paths.rescue_here;
        FUZZ_CHECK(get_file(rescue) == encoded_strings());
    }
    const bool rescued = rescued_in_data || rescued_here;
    if (!flow::changes_pending) FUZZ_CHECK(!rescued);
    if (!run.injected_failure_happened && (run.end.terminal_lost || run.end.exit_code != 0))
        FUZZ_CHECK(rescued == (flow::changes_pending && values_differ_from(get_file(paths.strings))));

    for (const auto& [name, type] : found.top.entries) {
        const bool known = name == "DATA" || name == "KOVA.CFG" || name == "KOVA.DAT" || name == "LINKED" ||
                           name == flow::rescue_file_name;
        if (!known) std::fprintf(stderr, "left: %s\n", name.c_str());
        FUZZ_CHECK(known);
    }
    for (const auto& [name, type] : found.data.entries) {
        const bool known = name == "STRING.DAT" || name == "SCHEME.DAT" || name == flow::rescue_file_name;
        if (!known) std::fprintf(stderr, "left in DATA: %s\n", name.c_str());
        FUZZ_CHECK(known);
    }
    // Nothing new beside the files the links point to.
    for (const auto& [name, type] : found.linked.entries) {
        const bool known =
            name == "STRING.DAT" || name == "SCHEME.DAT" || name == "KOVA.DAT" || name == "KOVA.CFG";
        if (!known) std::fprintf(stderr, "left in LINKED: %s\n", name.c_str());
        FUZZ_CHECK(known);
    }
}

// The same directory: what a run's tests of directories must come back to.
bool same_directory(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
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

    write_files(workspace, files);
    const Run run = run_with_keys(keys, keys.size(), reason, fail_at, fail_error);
    const platform::Frame& f = screen::frame();
    FUZZ_CHECK(f.cursor_x >= 1 && f.cursor_x <= 80 && f.cursor_y >= 1 && f.cursor_y <= 25);
    check_editor();
    check_menu();
    check_files(workspace, files, run);
    // Every test of a directory changes back; only a failed change back ends elsewhere.
    if (!run.injected_failure_happened) FUZZ_CHECK(same_directory(".", case_paths(workspace).top));
    return 0;
}
