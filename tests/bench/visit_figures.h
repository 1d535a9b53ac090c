// What one scripted visit costs on the terminal and on the heap.
#pragma once

#include <cstddef>

#include "tests/bench/allocation_count.h"
#include "tests/bench/frame_cost.h"

namespace bench {

struct OutputFigures {
    int keys = 0;
    std::size_t frames = 0;
    std::size_t setup_bytes = 0;    // taking the terminal, before the first frame
    std::size_t encoder_bytes = 0;  // every frame through the terminal encoder, 16 colours
    std::size_t encoder_first_frame = 0;
    std::size_t encoder_palette_256_bytes = 0;
    std::size_t encoder_truecolor_bytes = 0;
    ByteCost changed_cells;  // the lower bound, frame by frame
    ByteCost changed_cells_first_frame;
    ByteCost changed_look;   // the tighter bound on what looks different
    ByteCost whole_repaint;  // every cell after every key
};

// Runs the visit on the scripted backend, keeping every presented frame, and
// feeds the frames to the terminal encoder and to the two reckonings. The
// current directory holds the board.
OutputFigures measure_visit_output();

struct AllocationFigures {
    AllocationLog during_keys;  // from the end of start-up to the last key read
    AllocationLog ending;       // after the last key: the exit screen and the end
    int exit_code = -1;
};

// Runs the visit with allocations watched from the end of start-up on.
AllocationFigures measure_visit_allocations();

}  // namespace bench
