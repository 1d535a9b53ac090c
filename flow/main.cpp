// kova: the editor of the board's prompt strings. Takes no arguments.
#include <unistd.h>

#include <cstdio>

#include "flow/kova_program.h"
#include "platform/backend.h"
#include "platform/terminal_backend.h"

namespace {
// Without a terminal on standard input and output there is nothing to edit on.
constexpr int exit_no_terminal = 64;
}

int main()
{
    if (!platform::terminal::start(true)) {
        std::fputs("kova: needs a terminal on standard input and output\n", stderr);
        return exit_no_terminal;
    }
    platform::select_backend(platform::BackendKind::terminal);
    const screen::ProgramEnd end = flow::run_kova();
    platform::restore_terminal(end.cursor_stays ? platform::CursorEnd::at_cursor
                                                : platform::CursorEnd::below_picture);
    if (end.stdout_length > 0) {
        // The runtime-error line goes out as it is, after the terminal is given back.
        [[maybe_unused]] const ssize_t ignored = write(STDOUT_FILENO, end.stdout_line.data(), end.stdout_length);
    }
    return end.exit_code;
}
