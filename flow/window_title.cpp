#include "flow/window_title.h"

#include <array>
#include <charconv>
#include <string_view>

#include "flow/config_file.h"
#include "flow/strings_file.h"
#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/dos_paths.h"

namespace flow {

bool title_wanted = true;

namespace {

constexpr std::string_view title_lead = "kova - ";

// Room kept behind the directory for what follows it.
constexpr std::size_t state_room = 32;

std::array<char, platform::title_capacity> title{};
// The length of "kova - " and the data directory, made at the start: the
// directory does not change while kova edits.
std::size_t lead_length = 0;
int saved_at = -1;  // minutes after midnight of the last save; -1: none yet

void append(std::size_t& length, std::string_view text)
{
    const std::size_t n = std::min(text.size(), title.size() - length);
    std::copy_n(text.data(), n, title.data() + length);
    length += n;
}

void append_number(std::size_t& length, int n, int digits)
{
    char text[12];
    const auto end = std::to_chars(text, text + sizeof text, n).ptr;
    for (int width = static_cast<int>(end - text); width < digits; ++width) append(length, "0");
    append(length, {text, static_cast<std::size_t>(end - text)});
}

// The directory as the host names it, every byte that would not show (a
// control byte above all) as its glyph, so that no path sends the terminal
// a sequence. The path as kova keeps it, in its glyphs, when the host
// cannot tell.
void make_lead()
{
    lead_length = 0;
    append(lead_length, title_lead);
    const platform::dos::PathText host = platform::dos::host_path_of(config.data_directory.view());
    const std::string_view path = host.length > 0 ? host.view() : config.data_directory.view();
    lead_length +=
        platform::visible_utf8(path, title.data() + lead_length, title.size() - lead_length - state_room);
}

}  // namespace

void start_title()
{
    if (!title_wanted) return;
    make_lead();
    saved_at = -1;
    // Just read: nothing differs from the file yet.
    platform::set_title({title.data(), lead_length});
}

void show_state_in_title(bool just_saved)
{
    if (!title_wanted) return;
    if (just_saved) saved_at = platform::local_minutes();
    std::size_t length = lead_length;
    const int unsaved = items_unsaved();
    if (unsaved > 0) {
        append(length, " - ");
        append_number(length, unsaved, 1);
        append(length, " unsaved");
    } else if (saved_at >= 0) {
        append(length, " - saved ");
        append_number(length, saved_at / 60, 2);
        append(length, ":");
        append_number(length, saved_at % 60, 2);
    }
    platform::set_title({title.data(), length});
}

}  // namespace flow
