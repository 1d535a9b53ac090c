// advert: one line advertising the board. Takes no arguments, reads no keys.
#include "advert/advert.h"
#include "platform/backend.h"
#include "platform/terminal_backend.h"

int main()
{
    platform::terminal::start(false);
    platform::select_backend(platform::BackendKind::terminal);
    const int code = advert::write_advert();
    // The cursor stays after the line, as the program leaves it.
    platform::restore_terminal(platform::CursorEnd::at_cursor);
    return code;
}
