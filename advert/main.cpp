// advert: one line advertising the board. Takes no arguments, reads no keys.
#include "advert/advert.h"
#include "platform/backend.h"
#include "platform/terminal_backend.h"

#include <cstdio>

namespace {
// Standard output could not take the advert (a full disk, a closed descriptor).
constexpr int exit_write_failed = 74;
}

int main()
{
    platform::terminal::start(false);
    platform::select_backend(platform::BackendKind::terminal);
    const int code = advert::write_advert();
    // The cursor stays after the line, as the program leaves it.
    platform::restore_terminal(platform::CursorEnd::at_cursor);
    if (platform::terminal::output_lost()) {
        std::fputs("advert: could not write to standard output\n", stderr);
        return exit_write_failed;
    }
    return code;
}
