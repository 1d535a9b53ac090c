#include "flow/endings.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/backend.h"
#include "screen/colour_text.h"
#include "screen/console.h"

namespace flow {

bool changes_pending = false;

namespace {

// The messages of fatal errors 1..7; the number is also the exit code.
constexpr std::array<const char*, 8> fatal_messages = {
    "",
    "Could not load KOVA.DAT!",
    "Could not load STRING.DAT!",
    "Could not rewrite STRING.DAT!",
    "Could not load SCHEME.DAT!",
    "Could not load KOVA.CFG!",
    "Could not create KOVA.CFG!",
    "Could not create KOVA.DAT!",
};

}  // namespace

void fatal_error(int n)
{
    // Written where the cursor stands; the cursor shape is left as it is.
    screen::write_piped("|00|12Fatal Error!  |15");
    screen::write_line(fatal_messages[std::clamp(n, 1, 7)]);
    screen::write_line("Please notify the author of this problem.");
    screen::end_program(n);
}

void exit_screen()
{
    screen::set_colors(15, 0);
    screen::clear_screen();
    // The title in columns 17-43, then a credit of 19 visible characters (44-62).
    screen::goto_xy(17, 15);
    screen::write_piped(
        "|09B|01ras|09M|01oor |09S|01tring |09E|01ditor |152.0 "
        "|09C|01oded by |15KOVA TEAM|09.");
    // 26 visible characters, columns 27-52.
    screen::goto_xy(27, 16);
    screen::write_piped("|08(|07c|08) |071994 |01Kova Team |08Systems");
    screen::goto_xy(1, 25);
    screen::underline_cursor();
    screen::ProgramEnd end;
    end.cursor_stays = true;
    throw end;
}

void io_error_stop(int code, std::string_view place)
{
    screen::ProgramEnd end;
    end.exit_code = code;
    const int written =
        std::snprintf(end.stdout_line.data(), end.stdout_line.size(), "Runtime error %03d at %.*s.\r\n", code,
                      static_cast<int>(place.size()), place.data());
    end.stdout_length =
        static_cast<std::uint16_t>(std::clamp<int>(written, 0, static_cast<int>(end.stdout_line.size()) - 1));
    throw end;
}

void end_as_signal_asks()
{
    screen::ProgramEnd end;
    end.exit_code = platform::stop_exit_code();
    end.terminal_lost = true;
    throw end;
}

}  // namespace flow
