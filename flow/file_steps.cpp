/*
 * Gives the data-file code its common steps: a progress line on row 24, one way to end the run on
 * a file error, path building, and a sentence telling where a DOS path was sought on the host.
 * show_progress leaves the cursor behind its message, so finish_progress must follow with no other
 * screen output between them.
 */
#include "flow/file_steps.h"

#include <array>
#include <cstdio>

#include "flow/config_file.h"
#include "flow/endings.h"
#include "platform/cp437.h"
#include "screen/console.h"

namespace flow {

namespace dos = platform::dos;

void show_progress(screen::Text message)
{
    screen::goto_xy(1, 24);
    screen::set_colors(15, 0);
    screen::clear_to_eol();
    screen::write_text(message);
}

void finish_progress()
{
    screen::set_text_color(14);
    screen::write_text(" OK");
    screen::delay_ms(1000);
}

void check(dos::RecordFile& file, int error, std::string_view place)
{
    if (error == dos::no_error) return;
    // Dropped before either ending below, so both find the file already given up.
    dos::abandon(file);
    if (error == dos::error_interrupted) end_as_signal_asks();
    io_error_stop(error, place);
}

dos::PathText path_under(std::string_view directory, std::string_view name)
{
    // A CountedString(40), a backslash and a file name always fit.
    dos::PathText path;
    for (const char c : directory) path.chars[path.length++] = c;
    path.chars[path.length++] = '\\';
    for (const char c : name) path.chars[path.length++] = c;
    return path;
}

DataFilePath data_file_path(std::string_view name)
{
    DataFilePath path;
    path.assign(config.data_directory.view());
    path.chars[path.length++] = '\\';
    // The cut keeps a long name inside the path: after a 40-character directory and the backslash,
    // 41 of the 53 places are taken and 12 are left.
    for (const char c : name.substr(0, path.capacity - path.length))
        path.chars[path.length++] = static_cast<std::uint8_t>(c);
    return path;
}

std::size_t where_looked_for(std::string_view dos_path, char* out, std::size_t room)
{
    const bool names_drive = dos_path.size() >= 2 && dos_path[1] == ':';
    if (room == 0 || (!names_drive && dos_path.find('\\') == std::string_view::npos)) return 0;
    const dos::PathText host = dos::host_place_of(dos_path);
    // Where drives are the system's own, a path may name its place already.
    if (host.view() == dos_path) return 0;
    // A path with a backslash but no drive is reported under C.
    char letter = names_drive ? dos_path[0] : 'C';
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);

    std::size_t length = 0;
    const auto add = [&](std::string_view text) {
        // One byte of out stays unused; the return on room 0 above keeps room - 1 from wrapping
        // round to a huge size.
        const std::size_t n = std::min(text.size(), room - 1 - length);
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out + length);
        length += n;
    };
    length += platform::visible_utf8(dos_path, out, room - 1);
    if (host.length > 0) {
        add(" is ");
        length += platform::visible_utf8(host.view(), out + length, room - 1 - length);
        add(" here");
    } else {
        add(" is on drive ");
        add(std::string_view(&letter, 1));
        add(":, which is none here");
    }
    std::array<char, 80> mapping{};
    const int n =
        std::snprintf(mapping.data(), mapping.size(),
                      "; --drive=%c:DIR or KOVA_DRIVES=%c:DIR puts drive %c: in DIR", letter, letter, letter);
    add(std::string_view(mapping.data(), static_cast<std::size_t>(std::max(n, 0))));
    return length;
}

}  // namespace flow
