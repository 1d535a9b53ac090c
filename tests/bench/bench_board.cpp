/*
 * Writes a complete board with the program's own record encoders, and makes and removes the
 * scratch directory that holds it. File names are relative, so enter_board_directory has to make
 * the new directory current before anything is written. write_board can then be called again
 * between runs to undo what a run saved. leave_board_directory comes last and returns to the
 * directory remembered at entry.
 */
#include "tests/bench/bench_board.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "flow/pages_file.h"
#include "flow/scheme_state.h"
#include "flow/schemes_file.h"
#include "flow/strings_file.h"
#include "tests/support/pages_file_bytes.h"

namespace bench {
namespace {

// A single slot, set on entry and read on leaving, so boards cannot be nested: a second entry
// would overwrite the first path.
std::string previous_directory;

// Throws when opening, writing or closing fails. The close counts too, because buffered bytes may
// reach the disk only then.
void write_bytes(const char* name, const std::uint8_t* bytes, std::size_t size, bool append)
{
    std::FILE* f = std::fopen(name, append ? "ab" : "wb");
    if (f == nullptr || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0)
        throw std::runtime_error(std::string("cannot write ") + name);
}

// Prompts of the kind a board carries: pipe colours, caret colours of the
// scheme, and plain text, of lengths from a few characters to nearly 80, so
// that the rendered rows are as busy as on a real board.
constexpr std::array<std::string_view, 12> sample_prompts = {
    "|09Enter your handle or |15NEW|09: ",
    "^1Password^0: ",
    "|12** |14Sysop is working on the board, back soon |12**",
    "^3Chat started ^5- ^4type ^2/Q ^4to quit",
    "|08[|07Pause|08] |15Press any key to continue...",
    "|11Scanning for new messages in |15all areas|11...",
    "^6Your auto message has been saved!",
    "|10Upload|02: |15enter the file name and a short description of it, please",
    "|13File |15%F |13was not found on this board.",
    "Plain text without any colour codes at all, for a change.",
    "|01|17Blue on blue ^9 and ^8 back |16|15to black",
    "|14Quote |15line |07> ",
};

constexpr std::array<std::string_view, 3> sample_short = {"|15Name?", "^2Phone", "City"};

flow::StringRecord sample_strings()
{
    flow::StringRecord r;
    int next_short = 0;
    for (int item = 1; item <= flow::item_total; ++item) {
        const flow::StringItem& entry = flow::string_item(item);
        if (entry.kind == flow::ItemKind::character) continue;
        screen::EditText text = flow::item_edit_text(r, item);
        // Short items take the next of three samples by their own counter. The others pick by item
        // number modulo 12, so item 1 gets the second prompt and item 12 the first. Values longer
        // than the item's capacity are cut.
        const std::string_view value = entry.kind == flow::ItemKind::short_text
                                           ? sample_short[next_short++ % sample_short.size()]
                                           : sample_prompts[item % sample_prompts.size()];
        *text.length = static_cast<std::uint8_t>(std::min<std::size_t>(value.size(), entry.capacity));
        for (std::size_t i = 0; i < *text.length; ++i) text.chars[i] = static_cast<std::uint8_t>(value[i]);
    }
    r.echo_character = '*';
    r.auto_message_2 = 196;
    return r;
}

// Four schemes of 200 colours each, every colour a different foreground on
// one background per scheme, so that Alt-N changes every caret-coded cell.
void write_schemes()
{
    constexpr std::array<std::string_view, 4> names = {"Ocean", "Ember", "Forest", "Night"};
    std::array<std::uint8_t, flow::scheme_record_size> bytes{};
    for (std::size_t k = 0; k < names.size(); ++k) {
        flow::SchemeRecord s;
        s.description.assign(names[k]);
        // The background is k and the foreground runs through 1..15, starting again after 15
        // colours. Colour 1 is 0x02 in the first scheme, 0x17 in the second and 0x2C in the third.
        for (int n = 1; n <= 200; ++n)
            s.colors[n - 1] = static_cast<std::uint8_t>((k << 4) | (((k * 5 + n) % 15) + 1));
        flow::encode_scheme(s, bytes.data());
        // The first scheme starts the file afresh and the others are appended, so writing the
        // board again does not make the file grow.
        write_bytes("DATA/SCHEME.DAT", bytes.data(), bytes.size(), k > 0);
    }
}

void write_pages()
{
    const std::string bytes = test_support::encoded_pages();
    write_bytes("KOVA.DAT", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false);
}

}  // namespace

void write_board()
{
    std::error_code ignored;
    // Clears the directory that lower_case_board_names leaves, which would otherwise stand beside
    // the new DATA.
    std::filesystem::remove_all("data", ignored);
    // The result is not looked at: when DATA already exists its files are simply overwritten, and
    // a directory that could not be made shows up as a failed write.
    mkdir("DATA", 0755);
    std::array<std::uint8_t, flow::string_record_size> strings_bytes{};
    flow::encode_strings(sample_strings(), strings_bytes.data());
    write_bytes("DATA/STRING.DAT", strings_bytes.data(), strings_bytes.size(), false);
    write_schemes();
    std::array<std::uint8_t, 41> config{};
    // A length byte of 4, then the four letters; the remaining 36 bytes stay zero.
    config[0] = 4;
    for (int i = 0; i < 4; ++i) config[1 + i] = static_cast<std::uint8_t>("DATA"[i]);
    write_bytes("KOVA.CFG", config.data(), config.size(), false);
    write_pages();
}

// Needs the upper-case names that write_board makes; a missing one throws. The files are renamed
// before the directory because their paths still go through DATA.
void lower_case_board_names()
{
    std::filesystem::rename("DATA/STRING.DAT", "DATA/string.dat");
    std::filesystem::rename("DATA/SCHEME.DAT", "DATA/scheme.dat");
    std::filesystem::rename("DATA", "data");
}

std::string enter_board_directory()
{
    previous_directory = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "kova-bench-XXXXXX").string();
    // mkdtemp replaces the six X's inside pattern itself, so pattern is the finished path from
    // here on.
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0)
        throw std::runtime_error("cannot make the board directory");
    write_board();
    return pattern;
}

void leave_board_directory(const std::string& path)
{
    // The board is removed only once the process has left it. If the old directory cannot be
    // entered, the files stay.
    if (chdir(previous_directory.c_str()) != 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace bench
