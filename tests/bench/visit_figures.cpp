/*
 * Plays the scripted visit in-process, once to price its frames in terminal bytes and once to log
 * its heap allocations. Each measurement calls prepare_run before queue_keys, since the
 * preparation resets the scripted backend and the key count that keys_read works from. The output
 * figures are reckoned from the logged frames after the program has ended; the allocation run
 * calls start_up and main_loop separately so that watching starts between them.
 */
#include "tests/bench/visit_figures.h"

#include <stdexcept>

#include "kova/kova_program.h"
#include "platform/record_files.h"
#include "platform/scripted_backend.h"
#include "tests/bench/frame_log.h"
#include "tests/bench/session.h"

namespace bench {
namespace {

int keys_read_so_far() { return keys_read(); }

}  // namespace

OutputFigures measure_visit_output()
{
    prepare_run();
    queue_keys(visit_keys());
    const platform::Frame start = platform::scripted::initial_frame();
    start_frame_log();
    const screen::ProgramEnd end = run_program();
    OutputFigures f;
    f.frames = stop_frame_log();
    f.keys = keys_read();
    if (end.exit_code != 0 || end.terminal_lost)
        throw std::runtime_error("the visit did not reach the exit screen");
    const platform::Frame* frames = logged_frames();

    const EncodedBytes indexed = encode_frames(frames, f.frames, platform::output::ColourMode::indexed);
    f.setup_bytes = indexed.setup;
    f.encoder_bytes = indexed.total;
    f.encoder_first_frame = indexed.first_frame;
    f.encoder_palette_256_bytes =
        encode_frames(frames, f.frames, platform::output::ColourMode::palette_256).total;
    f.encoder_truecolor_bytes =
        encode_frames(frames, f.frames, platform::output::ColourMode::truecolor).total;

    // Each reckoning keeps a pen of its own across the whole loop, so that none picks up what
    // another left in its pen.
    Pen bound_pen;
    Pen repaint_pen;
    Pen look_pen;
    const platform::Frame* before = &start;
    for (std::size_t i = 0; i < f.frames; ++i) {
        const ByteCost c = changed_cells_cost(*before, frames[i], bound_pen);
        if (i == 0) f.changed_cells_first_frame = c;
        f.changed_cells += c;
        f.whole_repaint += full_repaint_cost(*before, frames[i], repaint_pen);
        f.changed_look += changed_look_cost(*before, frames[i], look_pen);
        before = &frames[i];
    }
    return f;
}

AllocationFigures measure_visit_allocations()
{
    prepare_run();
    queue_keys(visit_keys());
    const int last_key = static_cast<int>(visit_keys().size());
    AllocationFigures figures;
    AllocationLog whole;
    try {
        kova::start_up();
        watch_allocations(keys_read_so_far);
        kova::main_loop();
    } catch (const screen::ProgramEnd& end) {
        // Watching stops before the clean-up below, which would otherwise count as part of the
        // ending.
        whole = stop_watching_allocations();
        figures.exit_code = end.exit_code;
        screen::show_screen();
        platform::dos::abandon_all();
    }
    // Split the kept sites at the last key; the counts follow the sites as
    // far as they were kept.
    for (int i = 0; i < whole.sites_kept; ++i) {
        const AllocationSite& s = whole.sites[i];
        AllocationLog& into = s.key >= last_key ? figures.ending : figures.during_keys;
        ++into.count;
        into.bytes += s.bytes;
        into.sites[into.sites_kept++] = s;
    }
    // Allocations without a kept site have no key to sort them by, so they count as made during
    // the keys: with 1000 counted and 900 kept, 100 are added here, and their bytes to neither
    // log.
    if (whole.count > static_cast<std::uint64_t>(whole.sites_kept))
        figures.during_keys.count += whole.count - static_cast<std::uint64_t>(whole.sites_kept);
    return figures;
}

}  // namespace bench
