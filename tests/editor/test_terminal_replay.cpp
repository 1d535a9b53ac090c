// The encoder's bytes replayed in an independent terminal emulator: what a
// user sees of a real screen, cell by cell, in every colour depth, after the
// first frame and after the whole repaint of a resize.
#include <gtest/gtest.h>

#include <string>

#include "editor/line_editor.h"
#include "flow/scheme_state.h"
#include "platform/cp437.h"
#include "platform/terminal_output.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/terminal_emulator.h"

namespace {

using platform::Cell;
using platform::Frame;
namespace output = platform::output;

output::OutputBuffer out;

void send(emulator::Emulator& e, output::TerminalView& view, const Frame& frame)
{
    out.length = 0;
    output::encode_update(view, frame, out);
    ASSERT_EQ(e.feed(out.bytes.data(), static_cast<std::size_t>(out.length)),
              static_cast<std::size_t>(out.length));
}

constexpr bool blank(std::uint8_t ch) { return ch == 0 || ch == 32 || ch == 255; }

// Every cell as the PC shows it: its glyph, its background, the foreground
// and the blink of a glyph; a blank never blinks, so that a terminal that
// shows blink as a bright background paints no blank that the PC shows black.
// The 256-colour palette holds no exact VGA colour: the nearest is within 10
// of each channel. Returns the cells that differ, the first few named.
std::string cells_shown_otherwise(const emulator::Emulator& e, const Frame& frame)
{
    constexpr int nearest_colour_distance = 10;
    int wrong = 0;
    std::string named;
    for (int y = 1; y <= e.rows && y <= platform::screen_rows; ++y) {
        for (int x = 1; x <= platform::screen_columns; ++x) {
            const Cell cell = frame.cells[(y - 1) * platform::screen_columns + x - 1];
            const emulator::ShownCell shown = emulator::cell_at(e, x, y);
            const auto near = [&](emulator::ShownColour c, int pc) {
                return c.known &&
                       emulator::channel_distance(c.rgb, emulator::vga[pc]) <= nearest_colour_distance;
            };
            const char* what = nullptr;
            if (shown.blink != (!blank(cell.ch) && (cell.attr & 0x80) != 0))
                what = "blink";
            else if (!near(shown.bg, (cell.attr >> 4) & 7))
                what = "background";
            else if (shown.bold || shown.underline || shown.reverse)
                what = "rendition";
            else if (blank(cell.ch))
                continue;
            else if (shown.ch != platform::cp437_glyphs[cell.ch] || shown.wide_or_combined)
                what = "glyph";
            else if (!near(shown.fg, cell.attr & 0x0F))
                what = "foreground";
            else
                continue;
            if (++wrong <= 5)
                named += " " + std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return wrong == 0 ? "" : std::to_string(wrong) + " cells:" + named;
}

class TerminalReplay : public editor_test::EditorScreen {};

TEST_F(TerminalReplay, BlinkStaysInItsOwnCellsThroughTheRepaintOfAResize)
{
    // A scheme whose tenth colour blinks, yellow on black, as a board's alert
    // colour does: the reference line's "9" blinks, and so does the value.
    flow::current_scheme.colors[9] = 0x8E;
    screen::CountedString<80> text;
    text.assign("^9Alert|16 now");
    test_support::press(screen::key_end);
    ASSERT_TRUE(editor_test::run([&] { editor::edit_string_field(text, 80); }).out_of_keys());
    const Frame editor_frame = screen::frame();
    // The blank fill after the "9" keeps the blink bit in the model (a
    // background code leaves it), which the PC shows as black blanks.
    ASSERT_EQ(editor_frame.cells[17 * platform::screen_columns + 52].attr, 0x8E);
    ASSERT_EQ(editor_frame.cells[17 * platform::screen_columns + 52].ch, ' ');

    for (const output::ColourMode mode :
         {output::ColourMode::indexed, output::ColourMode::palette_256, output::ColourMode::truecolor}) {
        SCOPED_TRACE(static_cast<int>(mode));
        emulator::Emulator e(24, 80);
        output::TerminalView view;
        view.colours = mode;
        view.columns = 80;
        view.rows = 24;
        out.length = 0;
        output::encode_setup(view, out);
        e.feed(out.bytes.data(), static_cast<std::size_t>(out.length));
        // The blank screen of the start, then the editor's frame as a change of it.
        send(e, view, Frame{});
        send(e, view, editor_frame);
        EXPECT_EQ(cells_shown_otherwise(e, editor_frame), "") << "changed from the start's blank screen";
        // The window grows: the backend forgets what it showed and repaints.
        e.resize(30, 100);
        view.rows = 30;
        view.columns = 100;
        output::forget_shown(view);
        send(e, view, editor_frame);
        EXPECT_EQ(cells_shown_otherwise(e, editor_frame), "") << "repainted after a resize";
    }
}

}  // namespace
