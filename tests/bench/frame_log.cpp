/*
 * Keeps the frames of a scripted run in a static array and measures what the encoder makes of
 * them. The order is start_frame_log, the run, stop_frame_log, then encode_frames on logged_frames
 * with the count returned. The next recorded run writes into the same array.
 */
#include "tests/bench/frame_log.h"

#include <array>
#include <stdexcept>

#include "platform/scripted_backend.h"

namespace bench {
namespace {

std::array<platform::Frame, frame_log_capacity> frames;
platform::output::OutputBuffer out;

}  // namespace

void start_frame_log() { platform::scripted::record_frames(frames.data(), frames.size()); }

std::size_t stop_frame_log()
{
    const std::size_t count = platform::scripted::recorded_frames();
    // Recording is switched off before the count is checked, so a throw does not leave it on.
    platform::scripted::record_frames(nullptr, 0);
    if (count > frames.size()) throw std::runtime_error("the run showed more frames than the log holds");
    return count;
}

const platform::Frame* logged_frames() { return frames.data(); }

EncodedBytes encode_frames(const platform::Frame* shown, std::size_t count,
                           platform::output::ColourMode colours)
{
    platform::output::TerminalView view;
    view.columns = platform::screen_columns;
    view.rows = platform::screen_rows;
    view.colours = colours;
    EncodedBytes bytes;
    out.length = 0;
    platform::output::encode_setup(view, out);
    bytes.setup = static_cast<std::size_t>(out.length);
    for (std::size_t i = 0; i < count; ++i) {
        // Emptied for each frame, so length is that update alone, while view carries the screen
        // state from frame to frame.
        out.length = 0;
        platform::output::encode_update(view, shown[i], out);
        // A full buffer may have lost bytes, so its length is no longer a measurement.
        if (out.length >= platform::output::output_capacity)
            throw std::runtime_error("the encoder's buffer filled up");
        bytes.total += static_cast<std::size_t>(out.length);
        if (i == 0) bytes.first_frame = static_cast<std::size_t>(out.length);
    }
    return bytes;
}

}  // namespace bench
