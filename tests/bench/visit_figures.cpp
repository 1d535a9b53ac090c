#include "tests/bench/visit_figures.h"

#include <array>
#include <stdexcept>

#include "flow/kova_program.h"
#include "platform/dos_files.h"
#include "platform/scripted_backend.h"
#include "platform/terminal_output.h"
#include "tests/bench/session.h"

namespace bench {
namespace {

// Room for far more frames than a visit shows (about one per key).
constexpr std::size_t frame_log_capacity = 1024;

std::size_t encode_all(const platform::Frame* frames, std::size_t count, platform::output::ColourMode colours,
                       std::size_t* first_frame, std::size_t* setup)
{
    static platform::output::OutputBuffer out;
    platform::output::TerminalView view;
    view.columns = platform::screen_columns;
    view.rows = platform::screen_rows;
    view.colours = colours;
    out.length = 0;
    platform::output::encode_setup(view, out);
    if (setup) *setup = static_cast<std::size_t>(out.length);
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        out.length = 0;
        platform::output::encode_update(view, frames[i], out);
        if (out.length >= platform::output::output_capacity) throw std::runtime_error("encoder buffer filled up");
        total += static_cast<std::size_t>(out.length);
        if (i == 0 && first_frame) *first_frame = static_cast<std::size_t>(out.length);
    }
    return total;
}

int keys_read_so_far() { return keys_read(); }

}  // namespace

OutputFigures measure_visit_output()
{
    static std::array<platform::Frame, frame_log_capacity> frames;
    prepare_run();
    queue_keys(visit_keys());
    const platform::Frame start = platform::scripted::initial_frame();
    platform::scripted::record_frames(frames.data(), frames.size());
    const screen::ProgramEnd end = run_program();
    if (end.exit_code != 0 || end.terminal_lost) throw std::runtime_error("the visit did not reach the exit screen");

    OutputFigures f;
    f.keys = keys_read();
    f.frames = platform::scripted::recorded_frames();
    if (f.frames > frames.size()) throw std::runtime_error("more frames than the log holds");
    platform::scripted::record_frames(nullptr, 0);

    f.encoder_bytes = encode_all(frames.data(), f.frames, platform::output::ColourMode::indexed,
                                 &f.encoder_first_frame, &f.setup_bytes);
    f.encoder_truecolor_bytes =
        encode_all(frames.data(), f.frames, platform::output::ColourMode::truecolor, nullptr, nullptr);

    Pen bound_pen;
    Pen repaint_pen;
    const platform::Frame* before = &start;
    for (std::size_t i = 0; i < f.frames; ++i) {
        const ByteCost c = changed_cells_cost(*before, frames[i], bound_pen);
        if (i == 0) f.changed_cells_first_frame = c;
        f.changed_cells += c;
        f.whole_repaint += full_repaint_cost(*before, frames[i], repaint_pen);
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
        flow::start_up();
        watch_allocations(keys_read_so_far);
        flow::main_loop();
    } catch (const screen::ProgramEnd& end) {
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
    if (whole.count > static_cast<std::uint64_t>(whole.sites_kept))
        figures.during_keys.count += whole.count - static_cast<std::uint64_t>(whole.sites_kept);
    return figures;
}

}  // namespace bench
