// Every frame that a scripted run presents, kept in order, and the bytes the
// terminal encoder makes of them: what the real terminal would have been sent.
#pragma once

#include <cstddef>

#include "platform/backend.h"
#include "platform/terminal_output.h"

namespace bench {

// Room for the longest run measured: about one frame per key.
constexpr std::size_t frame_log_capacity = 4096;

// Starts keeping the frames of the run to come (after prepare_run).
void start_frame_log();
// Stops keeping them; the count kept. Throws when the run showed more than
// the log holds.
std::size_t stop_frame_log();
const platform::Frame* logged_frames();

struct EncodedBytes {
    std::size_t setup = 0;        // taking the terminal over
    std::size_t first_frame = 0;  // the first update: a whole paint after the clear
    std::size_t total = 0;        // every update, the first one included
};

// Feeds the frames, in order, to the encoder of an 80 x 25 terminal just
// taken over, as the terminal backend does on every present.
EncodedBytes encode_frames(const platform::Frame* frames, std::size_t count,
                           platform::output::ColourMode colours);

}  // namespace bench
