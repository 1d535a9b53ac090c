/*
 * Draws the start-up progress line, turns failed file operations into the end of the run, and
 * joins directories with file names. check returns only on no_error, so its callers go from one
 * file step to the next without testing results.
 */
#include "flow/file_steps.h"

#include "flow/config_file.h"
#include "flow/endings.h"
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
    dos::abandon(file);
    // An interrupted operation ends as the signal asks, not as a numbered runtime error.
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
    // substr holds the name to the places left: behind a directory of 40 characters, 53 - 41 = 12.
    for (const char c : name.substr(0, path.capacity - path.length)) path.chars[path.length++] = static_cast<std::uint8_t>(c);
    return path;
}

}  // namespace flow
