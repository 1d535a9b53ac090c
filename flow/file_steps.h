// What every data file of kova shares: texts and numbers in their record
// bytes, the row-24 progress line of the start-up, the end of the run after a
// failed file operation, and the names of the files in the data directory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/dos_paths.h"
#include "platform/record_files.h"
#include "screen/counted_string.h"

namespace flow {

// --- Record bytes ------------------------------------------------------------

// A CountedString(N) takes N + 1 bytes: the length, then every place, the
// places behind the length included, so that a file is written back as read.
template <std::size_t N>
void put_text(const screen::CountedString<N>& text, std::uint8_t* bytes)
{
    bytes[0] = text.length;
    std::copy(text.chars.begin(), text.chars.end(), bytes + 1);
}

// A length byte above the capacity is limited to the capacity: the length
// then still tells how many of the text's own places are meant, and no
// reader of the text (preview, editor, status line) is led past them.
template <std::size_t N>
void take_text(const std::uint8_t* bytes, screen::CountedString<N>& text)
{
    text.length = std::min<std::uint8_t>(bytes[0], static_cast<std::uint8_t>(N));
    std::copy(bytes + 1, bytes + 1 + N, text.chars.begin());
}

inline void put_int16(std::int16_t value, std::uint8_t* bytes)
{
    const auto u = static_cast<std::uint16_t>(value);
    bytes[0] = static_cast<std::uint8_t>(u & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(u >> 8);
}

inline std::int16_t take_int16(const std::uint8_t* bytes)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// --- Start-up progress line ----------------------------------------------------

// Row 24 cleared, then the message in white on black, the cursor left behind it.
void show_progress(screen::Text message);
// " OK" in yellow behind the message, then a pause of one second.
void finish_progress();

// --- Files -------------------------------------------------------------------

// Ends through io_error_stop when error is not 0. The file is dropped first,
// so that a rewrite leaves no new file behind whoever catches the ending.
void check(platform::dos::RecordFile& file, int error, std::string_view place);

// The directory followed by "\" and name, joined as they stand.
platform::dos::PathText path_under(std::string_view directory, std::string_view name);
// A file of the data directory: data_directory of config, "\" and name (a
// name of kova's own, 12 characters at most). Short, to take little room in
// the frames of the file steps.
using DataFilePath = screen::CountedString<40 + 1 + 12>;
DataFilePath data_file_path(std::string_view name);

// For a DOS path that was not found ("C:\BRASMOOR\DATA", or one with a
// backslash): where it was looked for on this machine and how a drive is
// put elsewhere, as one line without its end, every byte a visible glyph:
// "C:\BRASMOOR\DATA is /BRASMOOR/DATA here; --drive=C:DIR or KOVA_DRIVES=C:DIR
// puts drive C: in DIR". Written into out (at most room bytes); returns its
// length, 0 for a path of this machine's own form.
std::size_t where_looked_for(std::string_view dos_path, char* out, std::size_t room);

}  // namespace flow
