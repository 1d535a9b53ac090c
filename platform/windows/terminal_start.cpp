// The Windows terminal backend's start and its end: the console taken,
// the frames written to it as cells, and the console given back as it was.
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/key_queue.h"
#include "platform/pending_input.h"
#include "platform/terminal_backend.h"
#include "platform/terminal_output.h"
#include "platform/terminal_session.h"
#include "platform/terminal_system.h"
#include "platform/windows/terminal_state.h"

namespace platform::terminal {

Backend state;
volatile LONG crash_restore_armed = 0;

namespace {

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

}  // namespace

void repaint()
{
    query_size();
    state.screen.cells_known = false;
    state.screen.notice_shown = false;
    show_frame(session.last_frame);
}

namespace {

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

void set_title(std::string_view utf8)
{
    const int length = utf8.size() < title_capacity ? static_cast<int>(utf8.size()) : title_capacity;
    const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, title_wanted, title_capacity);
    title_wanted[wide > 0 ? wide : 0] = 0;
    title_current = false;
}

// --- The calls the shared half makes ------------------------------------------------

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
