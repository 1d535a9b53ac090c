// The terminal backend on a Windows console. The console keeps a text screen
// of its own, cells of a character and an attribute byte whose bits are the
// PC's, so a frame goes out as cells through the console's cell calls: every
// console shows them alike, Wine's too (whose console garbles a full screen
// drawn with cursor sequences). Keys come as the console's input records:
// with virtual-terminal input on, the records carry a terminal's own byte
// sequences; a console that gives key codes instead (Wine does) has them
// turned into the xterm sequences here, so that one key decoder reads both.
// A file or a pipe gets the same small ANSI picture as on Unix.
//
// This header holds what the backend's parts share: the start and the
// giving back with the cells on the console (terminal_start.cpp), the
// console's events and a crash (terminal_signals.cpp) and the wait for
// keys (key_wait.cpp).
#pragma once

#include <windows.h>

#include "platform/backend.h"
#include "platform/terminal_output.h"
#include "platform/windows/console_keys.h"

namespace platform::terminal {

// What the console had before we took it, given back at every ending.
struct SavedConsole {
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    UINT input_code_page = 0;
    UINT output_code_page = 0;
    CONSOLE_CURSOR_INFO cursor{};
    bool input_taken = false;
    bool output_taken = false;
    // The console's title, kept when the program first sets one of its own.
    wchar_t title[title_capacity + 1]{};
    bool title_taken = false;
};

// What the console window shows now, as far as our own output made it so.
struct Screen {
    Frame shown;
    bool cells_known = false;      // false: every row is written on the next update
    bool notice_shown = false;     // the window is too small and shows the notice
    bool clip_when_small = false;  // advert cannot wait for a larger window
    int left = 0;                  // the window's place in the console's buffer
    int top = 0;
    int columns = output::smallest_columns;
    int rows = output::smallest_rows;
};

// What the Windows backend keeps of a run besides the session.
struct Backend {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    SavedConsole saved;
    Screen screen;
    bool resized = false;
    console_keys::RecordState records;
};

extern Backend state;
// The colour depth set by hand (colours_by_hand) is for the picture of a
// file or a pipe: the console shows its own sixteen colours.

// Written by the console's control handler, which runs on a thread of its own.
extern volatile LONG breaks_seen;
extern volatile LONG hang_up_seen;
// Wakes a wait when a control event came.
extern HANDLE wake_event;
// Set once the terminal is given back: a closing console waits for it, so
// that the rescue file is written before the system ends the process.
extern HANDLE finished_event;

// Set while the console is ours: a crash gives it back.
extern volatile LONG crash_restore_armed;

// --- Start and restore (terminal_start.cpp) --------------------------------------

// The window's size again, and the last frame painted whole.
void repaint();

// --- Console events (terminal_signals.cpp) ---------------------------------------

// Ctrl-C and Ctrl-Break, and a closing console, a logoff or a shutdown.
BOOL WINAPI on_console_event(DWORD event);
// The console's own modes, code pages, cursor and title back.
void give_console_modes_back();

}  // namespace platform::terminal
