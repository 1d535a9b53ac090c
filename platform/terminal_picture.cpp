#include <cstring>

#include "platform/terminal_encoding.h"
#include "platform/terminal_output.h"

namespace platform::output {

namespace {

int last_visible_in_row(const Frame& frame, int y)
{
    int last = 0;
    for (int x = 1; x <= screen_columns; ++x)
        if (visible(frame.cells[(y - 1) * screen_columns + x - 1])) last = x;
    return last;
}

// Rows first..last as lines of text from wherever the terminal's cursor
// stands, each up to its last visible cell; returns the column after the
// last row's text.
int append_rows(const Frame& frame, int first, int last_row, TerminalView& view, OutputBuffer& out)
{
    int end_x = 1;
    for (int y = first; y <= last_row; ++y) {
        const int last = last_visible_in_row(frame, y);
        for (int x = 1; x <= last; ++x) {
            const Cell c = frame.cells[(y - 1) * screen_columns + x - 1];
            set_attribute(view, c, out);
            append_glyph(out, c.ch);
        }
        end_x = last + 1;
        if (y < last_row) {
            // A coloured background would otherwise run into the next row when it scrolls in.
            if (view.attr >= 0 && background(view.attr) != 0) {
                append(out, "\x1b[0m");
                view.attr = -1;
            }
            append(out, "\r\n");
        }
    }
    return end_x;
}

}  // namespace

void encode_picture(const Frame& frame, ColourMode colours, OutputBuffer& out)
{
    TerminalView view;
    view.colours = colours;
    append(out, clear_sequence);
    int last_row = 0;
    for (int y = 1; y <= screen_rows; ++y)
        if (last_visible_in_row(frame, y) > 0) last_row = y;
    const int end_x = append_rows(frame, 1, last_row, view, out);
    const int end_y = last_row > 0 ? last_row : 1;
    if (frame.cursor_x != end_x || frame.cursor_y != end_y) {
        view.cursor_x = 0;
        view.cursor_y = 0;
        move_cursor(view, frame.cursor_x, frame.cursor_y, out);
    }
    append(out, "\x1b[0m");
}

void encode_lines(const Frame& frame, ColourMode colours, OutputBuffer& out)
{
    TerminalView view;
    view.colours = colours;
    int first_row = 0;
    int last_row = 0;
    for (int y = 1; y <= screen_rows; ++y) {
        if (last_visible_in_row(frame, y) == 0) continue;
        if (first_row == 0) first_row = y;
        last_row = y;
    }
    if (last_row == 0) return;
    append_rows(frame, first_row, last_row, view, out);
    append(out, "\x1b[0m\r\n");
}

}  // namespace platform::output
