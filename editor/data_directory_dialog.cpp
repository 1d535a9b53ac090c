#include "editor/data_directory_dialog.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "editor/line_editor.h"
#include "flow/config_file.h"
#include "flow/endings.h"
#include "flow/file_steps.h"
#include "platform/dos_errors.h"
#include "platform/dos_paths.h"
#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/pictures.h"

namespace editor {

namespace {

namespace dos = platform::dos;

constexpr int message_x = 19;
constexpr int message_row = 15;
constexpr std::uint8_t path_capacity = 40;
constexpr unsigned message_ms = 1000;

bool entry_present(const screen::CountedString<40>& directory, std::string_view name)
{
    return dos::find_entry(flow::path_under(directory.view(), name).view(), dos::mask_any_entry).found;
}

// Esc ends the run on the exit screen; a line under it says where the path
// tried last (the one from KOVA.CFG until another is typed) was looked for,
// so that a sysop whose board lies under a DOS emulator learns of --drive.
void tell_where_looked_for(screen::ProgramEnd& end, const screen::CountedString<40>& tried)
{
    const std::size_t room = end.stdout_line.size() - end.stdout_length;
    if (room < 3) return;
    const std::size_t n =
        flow::where_looked_for(tried.view(), end.stdout_line.data() + end.stdout_length, room - 2);
    if (n == 0) return;
    end.stdout_length = static_cast<std::uint16_t>(end.stdout_length + n);
    end.stdout_line[end.stdout_length++] = '\r';
    end.stdout_line[end.stdout_length++] = '\n';
}

}  // namespace

void ask_data_directory(screen::CountedString<40>& path)
{
    screen::set_colors(15, 0);
    screen::clear_screen();
    screen::CountedString<40> work;
    screen::CountedString<40> tried = path;
    bool ok;
    do {
        screen::goto_xy(message_x, message_row);
        screen::clear_to_eol();
        ok = true;
        // Every attempt starts again from the path passed in.
        work = path;
        screen::draw_crunched_image(screen::dialog_image, 0, screen::dialog_image_length);
        try {
            edit_path_field(work, path_capacity);
        } catch (screen::ProgramEnd& end) {
            // The exit screen's, not a hang-up's.
            if (end.cursor_stays) tell_where_looked_for(end, tried);
            throw;
        }
        flow::strip_trailing_backslashes(work);
        tried = work;
        if (!flow::can_change_to(work)) {
            ok = false;
            report_path_error("Invalid Pathname!");
        } else if (!entry_present(work, "STRING.DAT")) {
            ok = false;
            report_path_error("STRING.DAT file not found!");
        } else if (!entry_present(work, "SCHEME.DAT")) {
            ok = false;
            report_path_error("SCHEME.DAT file not found!");
        }
    } while (!ok);
    path = work;
}

void report_path_error(screen::Text message)
{
    screen::goto_xy(message_x, message_row);
    screen::set_colors(12, 0);
    screen::hide_cursor();
    screen::write_line(message);
    screen::delay_ms(message_ms);
}

}  // namespace editor
