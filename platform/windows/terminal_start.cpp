// The terminal backend on a Windows console. The console keeps a text screen
// of its own, cells of a character and an attribute byte whose bits are the
// PC's, so a frame goes out as cells through the console's cell calls: every
// console shows them alike, Wine's too (whose console garbles a full screen
// drawn with cursor sequences). Keys come as the console's input records:
// with virtual-terminal input on, the records carry a terminal's own byte
// sequences; a console that gives key codes instead (Wine does) has them
// turned into the xterm sequences here, so that one key decoder reads both.
// A file or a pipe gets the same small ANSI picture as on Unix.
#include "platform/terminal_backend.h"

#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/key_queue.h"
#include "platform/pending_input.h"
#include "platform/terminal_output.h"
#include "platform/terminal_session.h"
#include "platform/terminal_system.h"
#include "platform/windows/console_keys.h"

namespace platform::terminal {
namespace {

// --- State ----------------------------------------------------------------------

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

Backend state;
// The colour depth set by hand (colours_by_hand) is for the picture of a
// file or a pipe: the console shows its own sixteen colours.

// Written by the console's control handler, which runs on a thread of its own.
volatile LONG breaks_seen = 0;
volatile LONG hang_up_seen = 0;
// Wakes a wait when a control event came.
HANDLE wake_event = nullptr;
// Set once the terminal is given back: a closing console waits for it, so
// that the rescue file is written before the system ends the process.
HANDLE finished_event = nullptr;

// Set while the console is ours: a crash gives it back.
volatile LONG crash_restore_armed = 0;

// --- Console events ----------------------------------------------------------------

// How long a closing console, a logoff or a shutdown waits for the run to
// end; the system itself gives a few seconds more before it ends the process.
constexpr DWORD hang_up_grace_ms = 4000;

// Ctrl-C and Ctrl-Break from outside (GenerateConsoleCtrlEvent, or a console
// that still handles them) are the PC's Ctrl-Break; closing the window,
// logging off and shutting down are the hang-up.
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedIncrement(&breaks_seen);
        ++platform::breaks_raised;
        SetEvent(wake_event);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        InterlockedExchange(&hang_up_seen, 1);
        SetEvent(wake_event);
        WaitForSingleObject(finished_event, hang_up_grace_ms);
        return TRUE;
    default:
        return FALSE;
    }
}

void give_console_modes_back()
{
    if (state.saved.title_taken) SetConsoleTitleW(state.saved.title);
    state.saved.title_taken = false;
    if (state.saved.input_taken) SetConsoleMode(state.input, state.saved.input_mode);
    if (state.saved.output_taken) {
        SetConsoleMode(state.output, state.saved.output_mode);
        SetConsoleOutputCP(state.saved.output_code_page);
        SetConsoleCP(state.saved.input_code_page);
        SetConsoleCursorInfo(state.output, &state.saved.cursor);
    }
}

// A crash: give the console back with calls that need no heap, remove the
// new file of an unfinished save, then let the system's handling go on.
LONG WINAPI on_crash(EXCEPTION_POINTERS*)
{
    if (InterlockedExchange(&crash_restore_armed, 0) != 0) give_console_modes_back();
    dos::remove_unfinished_rewrites();
    return EXCEPTION_CONTINUE_SEARCH;
}

// --- Time, output and the console modes --------------------------------------------------

// The picture for a file or a pipe goes out as its bytes.
void flush()
{
    const char* bytes = out_buffer.bytes.data();
    int length = out_buffer.length;
    out_buffer.length = 0;
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(state.output, bytes, static_cast<DWORD>(length), &written, nullptr) || written == 0) {
            output_failed = true;
            return;
        }
        bytes += written;
        length -= static_cast<int>(written);
    }
}

void query_size()
{
    Screen& s = state.screen;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(state.output, &info)) {
        s.left = info.srWindow.Left;
        s.top = info.srWindow.Top;
        s.columns = info.srWindow.Right - info.srWindow.Left + 1;
        s.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    } else {
        s.left = s.top = 0;
        s.columns = output::smallest_columns;
        s.rows = output::smallest_rows;
    }
}

// --- Cells on the console --------------------------------------------------------

// Bit 7 is blink on the PC and a bright background on the console, which has
// no blink: it is left out, so that a blinking cell keeps its own background.
constexpr WORD console_attribute(std::uint8_t attr) { return static_cast<WORD>(attr & 0x7F); }

// The whole window in blanks of the terminal's grey on black.
void clear_window()
{
    const Screen& s = state.screen;
    DWORD done = 0;
    for (int y = 0; y < s.rows; ++y) {
        const COORD start{static_cast<SHORT>(s.left), static_cast<SHORT>(s.top + y)};
        FillConsoleOutputCharacterW(state.output, L' ', static_cast<DWORD>(s.columns), start, &done);
        FillConsoleOutputAttribute(state.output, 0x07, static_cast<DWORD>(s.columns), start, &done);
    }
}

void write_row(const Frame& frame, int y)
{
    const Screen& s = state.screen;
    CHAR_INFO cells[screen_columns];
    for (int x = 0; x < screen_columns; ++x) {
        const Cell& c = frame.cells[static_cast<std::size_t>(y * screen_columns + x)];
        cells[x].Char.UnicodeChar = static_cast<wchar_t>(cp437_glyphs[c.ch]);
        cells[x].Attributes = console_attribute(c.attr);
    }
    SMALL_RECT place{static_cast<SHORT>(s.left), static_cast<SHORT>(s.top + y),
                     static_cast<SHORT>(s.left + screen_columns - 1), static_cast<SHORT>(s.top + y)};
    if (!WriteConsoleOutputW(state.output, cells, COORD{screen_columns, 1}, COORD{0, 0}, &place))
        output_failed = true;
}

bool row_differs(const Frame& a, const Frame& b, int y)
{
    for (int x = 0; x < screen_columns; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * screen_columns + x);
        if (a.cells[i] != b.cells[i]) return true;
    }
    return false;
}

// The cursor mark where the frame has it, in its shape: the console fills a
// share of the cell from the bottom, all of it for the block.
void place_cursor(const Frame& frame, int rows_shown)
{
    const Screen& s = state.screen;
    const int y = frame.cursor_y <= rows_shown ? frame.cursor_y : rows_shown;
    SetConsoleCursorPosition(state.output, COORD{static_cast<SHORT>(s.left + frame.cursor_x - 1),
                                                 static_cast<SHORT>(s.top + y - 1)});
    CONSOLE_CURSOR_INFO look{};
    look.bVisible = cursor_hidden(frame) ? FALSE : TRUE;
    look.dwSize = cursor_block(frame) ? 100 : 25;
    SetConsoleCursorInfo(state.output, &look);
}

void show_notice()
{
    Screen& s = state.screen;
    clear_window();
    int length = static_cast<int>(std::strlen(output::small_terminal_notice));
    if (length > s.columns) length = s.columns;
    DWORD done = 0;
    WriteConsoleOutputCharacterA(state.output, output::small_terminal_notice, static_cast<DWORD>(length),
                                 COORD{static_cast<SHORT>(s.left), static_cast<SHORT>(s.top)}, &done);
    CONSOLE_CURSOR_INFO hidden{25, FALSE};
    SetConsoleCursorInfo(state.output, &hidden);
    s.notice_shown = true;
    s.cells_known = false;
}

// Writes the rows that differ from what the window shows, then the cursor.
void show_frame(const Frame& frame)
{
    Screen& s = state.screen;
    const bool fits = s.columns >= output::smallest_columns && s.rows >= output::smallest_rows;
    if (!fits && !s.clip_when_small) {
        if (!s.notice_shown) show_notice();
        return;
    }
    if (s.notice_shown || !s.cells_known) clear_window();
    s.notice_shown = false;
    const int rows_shown = s.rows < screen_rows ? s.rows : screen_rows;
    const Frame& shown = output::frame_for_rows(frame, rows_shown);
    for (int y = 0; y < rows_shown; ++y)
        if (!s.cells_known || row_differs(s.shown, shown, y)) write_row(shown, y);
    s.shown = shown;
    s.cells_known = true;
    place_cursor(frame, rows_shown);
}

// The output side: the console's own processing of what is written (the
// bell), and characters in UTF-16, whatever its code page.
void take_output()
{
    DWORD mode = 0;
    if (!GetConsoleMode(state.output, &mode)) return;
    state.saved.output_mode = mode;
    state.saved.output_code_page = GetConsoleOutputCP();
    state.saved.input_code_page = GetConsoleCP();
    GetConsoleCursorInfo(state.output, &state.saved.cursor);
    state.saved.output_taken = true;
    SetConsoleMode(state.output, mode | ENABLE_PROCESSED_OUTPUT);
    SetConsoleOutputCP(CP_UTF8);
}

// Raw input: every key as it is, nothing echoed, no line editing, Ctrl-C as
// the character 3, and resize events among the records.
void take_input()
{
    DWORD mode = 0;
    if (!GetConsoleMode(state.input, &mode)) return;
    state.saved.input_mode = mode;
    state.saved.input_taken = true;
    SetConsoleCP(CP_UTF8);
    SetConsoleMode(state.input, ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
}

// The cursor placed as `end` says, then the console's own modes, code pages
// and cursor. A window too small for the picture shows as much of the final
// picture as fits instead of the notice.
void give_terminal_back(CursorEnd end)
{
    InterlockedExchange(&crash_restore_armed, 0);
    Screen& s = state.screen;
    if (s.notice_shown) {
        s.clip_when_small = true;
        show_frame(session.last_frame);
    }
    const int rows_shown = s.rows < screen_rows ? s.rows : screen_rows;
    if (end == CursorEnd::at_cursor) {
        place_cursor(session.last_frame, rows_shown);
    } else {
        output::TerminalView view;
        view.columns = s.columns;
        view.rows = s.rows;
        const int below = output::row_below_picture(view, session.last_frame);
        const int y = below <= s.rows ? below : s.rows;
        SetConsoleCursorPosition(state.output,
                                 COORD{static_cast<SHORT>(s.left), static_cast<SHORT>(s.top + y - 1)});
        // The picture reaches the window's last row: a line feed there moves
        // it up by one, so that the shell's next line comes under it.
        DWORD written = 0;
        if (below > s.rows) WriteConsoleW(state.output, L"\n", 1, &written, nullptr);
    }
    give_console_modes_back();
}

void repaint()
{
    query_size();
    state.screen.cells_known = false;
    state.screen.notice_shown = false;
    show_frame(session.last_frame);
}

// The work that the control handler and the resize records only flagged.
void handle_events()
{
    queue_breaks();
    if (session.stop == StopReason::none && hang_up_seen != 0) session.stop = StopReason::hang_up;
    if (session.mode == Mode::terminal && state.resized) {
        state.resized = false;
        repaint();
    }
}

// --- Keyboard ------------------------------------------------------------------------

// How many input records the console holds; none when it cannot tell.
DWORD records_waiting()
{
    DWORD waiting = 0;
    return GetNumberOfConsoleInputEvents(state.input, &waiting) ? waiting : 0;
}

// Takes the records that wait, as many as the pending bytes have room for.
void read_records()
{
    INPUT_RECORD records[32];
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(state.input, &waiting)) {
        if (session.stop == StopReason::none) session.stop = StopReason::hang_up;
        return;
    }
    const int room = keys::free_space(session.pending) / console_keys::record_bytes_max;
    DWORD wanted = waiting < 32 ? waiting : 32;
    if (static_cast<int>(wanted) > room) wanted = static_cast<DWORD>(room);
    if (wanted == 0) return;
    DWORD count = 0;
    if (!ReadConsoleInputW(state.input, records, wanted, &count)) {
        if (session.stop == StopReason::none) session.stop = StopReason::hang_up;
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            state.resized = true;
        } else if (r.EventType == KEY_EVENT) {
            const console_keys::RecordBytes bytes =
                console_keys::bytes_of_key(r.Event.KeyEvent, state.records);
            const int repeats = r.Event.KeyEvent.wRepeatCount > 0 ? r.Event.KeyEvent.wRepeatCount : 1;
            for (int n = 0; n < repeats && bytes.length > 0; ++n)
                keys::add_bytes(session.pending, bytes.bytes, bytes.length, now_ms());
        }
    }
}

// Waits at most timeout_ms (-1: until something happens) for input records or
// a console event, and decodes what came. Returns the milliseconds that an
// unfinished sequence still waits for its rest, or -1. Keys already queued
// do not cut the wait short (a delay waits with keys typed ahead); new ones do.
int gather_input(int timeout_ms)
{
    // With no room for more bytes, leave the records in the console and wait for events only.
    const bool room =
        keys::free_space(session.pending) >= console_keys::record_bytes_max && !keys::no_room(session.queue);
    if (timeout_ms != 0) {
        // What the console holds is taken first. Then the program waits, and
        // an unfinished sequence's wait counts from now, never from when its
        // first bytes came, nor while records are left in the console.
        if (room) read_records();
        if (room && records_waiting() == 0) keys::waiting_for_input(session.pending, now_ms());
        const int queued = session.queue.count;
        const int unfinished = keys::decode_pending(session.pending, session.queue, now_ms());
        if (session.queue.count > queued) return unfinished;
        if (unfinished >= 0 && (timeout_ms < 0 || unfinished < timeout_ms)) timeout_ms = unfinished;
    }
    HANDLE handles[2] = {wake_event, state.input};
    const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    const DWORD woke = WaitForMultipleObjects(room ? 2 : 1, handles, FALSE, wait);
    if (woke == WAIT_OBJECT_0) {
        ResetEvent(wake_event);
    } else if (woke == WAIT_OBJECT_0 + 1) {
        read_records();
    } else if (woke == WAIT_TIMEOUT) {
        waited_out(timeout_ms);
    } else if (woke == WAIT_FAILED) {
        if (session.stop == StopReason::none) session.stop = StopReason::hang_up;
    }
    return keys::decode_pending(session.pending, session.queue, now_ms());
}

bool is_console(HANDLE h)
{
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

bool start(bool read_keys) { return start_on(0, 1, read_keys); }

// The descriptors are the C runtime's, each standing for a system handle.
bool start_on(int input_fd, int output_fd, bool read_keys)
{
    if (session.mode != Mode::off) return true;
    const auto input = reinterpret_cast<HANDLE>(_get_osfhandle(input_fd));
    const auto output = reinterpret_cast<HANDLE>(_get_osfhandle(output_fd));
    if (read_keys && (!is_console(input) || !is_console(output))) return false;

    state = Backend{};
    begin_session(read_keys);
    output_failed = false;
    state.input = input;
    state.output = output;
    InterlockedExchange(&hang_up_seen, 0);
    if (wake_event == nullptr) wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (finished_event == nullptr) finished_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(wake_event);
    ResetEvent(finished_event);

    if (is_console(output)) {
        session.mode = Mode::terminal;
        state.screen.clip_when_small = !read_keys;
        take_output();
        if (read_keys) take_input();
        query_size();
        show_frame(session.last_frame);
        InterlockedExchange(&crash_restore_armed, 1);
    } else {
        session.mode = Mode::picture;
    }
    SetConsoleCtrlHandler(on_console_event, TRUE);
    register_last_resorts();
    return true;
}

// The title the program set, in UTF-16, and whether the console shows it.
wchar_t title_wanted[title_capacity + 1]{};
bool title_current = true;

// A new title goes with the frame; the console's own is kept before the first.
void show_title()
{
    if (title_current || !keyboard()) return;
    if (!state.saved.title_taken) {
        state.saved.title[0] = 0;
        GetConsoleTitleW(state.saved.title, title_capacity + 1);
        state.saved.title_taken = true;
    }
    SetConsoleTitleW(title_wanted);
    title_current = true;
}

// The console shows the last frame as any other.
void present_ending(const Frame& frame) { terminal::present(frame); }

int local_minutes()
{
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return local.wHour * 60 + local.wMinute;
}

void set_title(std::string_view utf8)
{
    const int length = utf8.size() < title_capacity ? static_cast<int>(utf8.size()) : title_capacity;
    const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, title_wanted, title_capacity);
    title_wanted[wide > 0 ? wide : 0] = 0;
    title_current = false;
}

// --- The calls the shared half makes ------------------------------------------------

std::int64_t system::clock_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int system::breaks_seen() { return terminal::breaks_seen; }

void system::take_flagged_events() { handle_events(); }

void system::prepare_waits() {}

int system::gather_input(int timeout_ms) { return terminal::gather_input(timeout_ms); }

int system::take_input_waiting()
{
    read_records();
    return keys::decode_pending(session.pending, session.queue, now_ms());
}

void system::drop_typed_input() { FlushConsoleInputBuffer(state.input); }

void system::wait_for_wake(int timeout_ms)
{
    const DWORD woke = WaitForSingleObject(wake_event, static_cast<DWORD>(timeout_ms));
    if (woke == WAIT_OBJECT_0) ResetEvent(wake_event);
    if (woke == WAIT_TIMEOUT) waited_out(timeout_ms);
}

void system::show_frame(const Frame& frame)
{
    show_title();
    terminal::show_frame(frame);
}

void system::ring_bell()
{
    DWORD written = 0;
    WriteConsoleW(state.output, L"\a", 1, &written, nullptr);
}

void system::write_output() { flush(); }

void system::give_terminal_back(CursorEnd end) { terminal::give_terminal_back(end); }

void system::finish_output() {}

void system::release()
{
    SetConsoleCtrlHandler(on_console_event, FALSE);
    SetEvent(finished_event);
}

void system::register_crash_handler() { SetUnhandledExceptionFilter(on_crash); }

void write_standard_output(const char* bytes, int length)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(out, bytes, static_cast<DWORD>(length), &written, nullptr) || written == 0) return;
        bytes += written;
        length -= static_cast<int>(written);
    }
}

}  // namespace platform::terminal
