// The benchmarks of kova: timings per key and of start-up with Google
// Benchmark, then the figures of one scripted visit (bytes sent to the
// terminal, heap allocations) beside their goals.
//
//   kova_benchmarks [benchmark flags] [--figures=FILE]
//       runs the timings, prints the figures and writes them as
//       tab-separated rows (figure, value, goal, met) to FILE.
//   kova_benchmarks --drive KIND COUNT
//       one run that presses COUNT keys of KIND (menu_move, page_turn, alt_n,
//       typed_character); a driver to count instructions under callgrind.
//   kova_benchmarks --drive-encoded KIND COUNT
//       the same, and every frame it shows goes through the terminal encoder.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/bench/allocation_count.h"
#include "tests/bench/bench_board.h"
#include "tests/bench/frame_log.h"
#include "tests/bench/session.h"
#include "tests/bench/visit_figures.h"

namespace {

using bench::KeyKind;
using Clock = std::chrono::steady_clock;

// Many keys per run make the keys' time large beside the noise of the two runs that key_press
// subtracts. Results are divided by this number again.
constexpr int keys_per_timing = 2000;
// The figure table prints this goal as the literal text "<= 1.25", so both have to change
// together.
constexpr double output_goal_ratio = 1.25;

// The last timing of each kind, in nanoseconds per key.
double key_ns[4] = {0, 0, 0, 0};
// Zero in these results means the benchmark has not run, which timing() shows as "not run".
double start_up_us = 0;
double visit_us = 0;
double encode_ns_per_frame = 0;

// The time of one run. A run that ends otherwise than it should has not
// measured what it names, so it stops the benchmarks.
double seconds_of_run(bool ends_on_exit_screen)
{
    const auto t0 = Clock::now();
    const screen::ProgramEnd end = bench::run_program();
    const auto t1 = Clock::now();
    // A run with an ending queued must keep its terminal and exit with 0. A run without one must
    // end by losing the terminal when the script has no more keys. Either outcome in the wrong
    // place throws.
    if (end.terminal_lost == ends_on_exit_screen || (ends_on_exit_screen && end.exit_code != 0))
        throw std::runtime_error("a measured run did not end as its keys should make it");
    return std::chrono::duration<double>(t1 - t0).count();
}

// The time of the keys alone: a run with the keys less a run with only the
// keys that lead to them. An iteration is keys_per_timing keys; the counter
// gives the time of one.
void key_press(benchmark::State& state, KeyKind kind)
{
    double total = 0;
    for (auto _ : state) {
        // Both runs are prepared afresh and differ only in the number of keys queued, so start-up
        // and the ending cancel out in the subtraction.
        bench::prepare_run();
        bench::queue_kind(kind, 0);
        const double base = seconds_of_run(true);
        bench::prepare_run();
        bench::queue_kind(kind, keys_per_timing);
        const double full = seconds_of_run(true);
        // Noise can make the longer run come out faster; the time is then taken as 0, since a
        // negative one would make no sense.
        const double keys_time = full > base ? full - base : 0;
        state.SetIterationTime(keys_time);
        total += keys_time;
    }
    // Seconds over all iterations become nanoseconds per key: 0.004 s in one iteration of 2000
    // keys is 2000 ns.
    const double ns = total / static_cast<double>(state.iterations()) / keys_per_timing * 1e9;
    state.counters["ns_per_key"] = ns;
    // The library may call this function several times while it looks for an iteration count; each
    // call overwrites the value, so the last one reaches the table.
    key_ns[static_cast<int>(kind)] = ns;
}

void start_up_to_first_frame(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        bench::prepare_run();  // no keys: start-up, the main menu shown, then the script's end
        // No ending is queued here, so losing the terminal is the expected outcome.
        const double t = seconds_of_run(false);
        state.SetIterationTime(t);
        total += t;
    }
    start_up_us = total / static_cast<double>(state.iterations()) * 1e6;
}

void whole_visit(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this the next iteration would start from the files the last one changed. It lies
        // outside the time taken, as seconds_of_run reads the clock around the program alone.
        bench::write_board();  // the visit saved its edits
        bench::prepare_run();
        bench::queue_keys(bench::visit_keys());
        state.ResumeTiming();
        const double t = seconds_of_run(true);
        state.SetIterationTime(t);
        total += t;
    }
    visit_us = total / static_cast<double>(state.iterations()) * 1e6;
}

// The encoder alone, on the frames of the visit: what the terminal backend
// adds to every key on top of the program's own work.
void encode_visit_frames(benchmark::State& state)
{
    // The visit is played once per call, before the timed loop. The iterations then encode the
    // same logged frames again and again, so no program work enters the time.
    bench::write_board();
    bench::prepare_run();
    bench::queue_keys(bench::visit_keys());
    bench::start_frame_log();
    bench::run_program();
    const std::size_t frames = bench::stop_frame_log();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bench::EncodedBytes bytes =
            bench::encode_frames(bench::logged_frames(), frames, platform::output::ColourMode::indexed);
        const auto t1 = Clock::now();
        // Nothing else uses the byte count, and without this the compiler could drop the encoding
        // being timed.
        benchmark::DoNotOptimize(bytes.total);
        const double t = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(t);
        total += t;
    }
    encode_ns_per_frame = total / static_cast<double>(state.iterations()) / static_cast<double>(frames) * 1e9;
    state.counters["ns_per_frame"] = encode_ns_per_frame;
}

// UseManualTime makes the library report the times handed to SetIterationTime. Under its own clock
// the preparation of each run and the shorter base run would count as well.
BENCHMARK_CAPTURE(key_press, menu_move, KeyKind::menu_move)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(key_press, page_turn, KeyKind::page_turn)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(key_press, alt_n, KeyKind::alt_n)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(key_press, typed_character, KeyKind::typed_character)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(encode_visit_frames)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(start_up_to_first_frame)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(whole_visit)->UseManualTime()->Unit(benchmark::kMicrosecond);

// --- The figure table -----------------------------------------------------

std::FILE* figures_file = nullptr;

// Prints an aligned row for the reader and, when a figures file is open, the same four values
// separated by tabs. Rows without a goal pass "-" for goal and met.
void figure(const char* name, const std::string& value, const char* goal, const char* met)
{
    std::printf("  %-56s %-12s %-10s %s\n", name, value.c_str(), goal, met);
    if (figures_file) std::fprintf(figures_file, "%s\t%s\t%s\t%s\n", name, value.c_str(), goal, met);
}

// The format must take exactly one double. Text beyond 63 characters is cut.
std::string number(double v, const char* format = "%.0f")
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A timing whose benchmark was filtered out of this run.
std::string timing(double v, const char* format = "%.0f") { return v > 0 ? number(v, format) : "not run"; }

void describe_site(const bench::AllocationSite& s)
{
    Dl_info info{};
    const char* where = "?";
    const char* symbol = "";
    long offset = 0;
    // dladdr returns 0 when the address lies in no loaded object; the line then shows "?" and
    // offset 0. The file or symbol name can also be null on success, hence the inner checks.
    if (dladdr(s.caller, &info) != 0) {
        where = info.dli_fname ? info.dli_fname : "?";
        symbol = info.dli_sname ? info.dli_sname : "";
        // Counted from where the object was loaded, so the offset stays the same between runs even
        // when the load address changes.
        offset = static_cast<char*>(s.caller) - static_cast<char*>(info.dli_fbase);
    }
    std::printf("      %zu bytes at key %d, called from %s+0x%lx %s\n", s.bytes, s.key, where, offset,
                symbol);
}

// The counter must see an allocation that surely happens, or its zero means nothing.
bool allocation_counter_works()
{
    // No key counter is given, as no program runs here.
    bench::watch_allocations(nullptr);
    // The volatile pointer keeps the compiler from removing the new and delete as a pair. The
    // delete comes after counting has stopped.
    int* volatile p = new int(7);
    const bench::AllocationLog seen = bench::stop_watching_allocations();
    delete p;
    return seen.count == 1;
}

void print_figures()
{
    // Checked before anything is measured, since the table reports zero allocations as a goal met.
    if (!allocation_counter_works())
        throw std::runtime_error("the allocation counter does not see allocations");
    const bench::OutputFigures out = bench::measure_visit_output();
    // A visit saves its edits, so the board is written anew before the next measurement; otherwise
    // the runs would not start from the same files.
    bench::write_board();
    const bench::AllocationFigures heap = bench::measure_visit_allocations();
    bench::write_board();
    // Needs the upper-case names that the write_board just before has put back. The write_board
    // after the measurement restores them again.
    bench::lower_case_board_names();
    const bench::AllocationFigures heap_lower = bench::measure_visit_allocations();
    bench::write_board();

    const double bound = static_cast<double>(out.changed_cells.cells_bytes());
    const double bound_with_cursor = static_cast<double>(out.changed_cells.total());
    // Both ratios divide the same encoder bytes, but this one leaves the cursor mark out of the
    // divisor and so is never the smaller. With 1300 bytes sent, a cell bound of 1000 and 100 for
    // the cursor, it is 1.3 and misses the goal, while the other is 1.18 and meets it.
    const double ratio = static_cast<double>(out.encoder_bytes) / bound;
    const double ratio_with_cursor = static_cast<double>(out.encoder_bytes) / bound_with_cursor;

    std::printf("\nOne visit: %d keys, %zu frames presented, terminal of 80 x 25, 16 colours.\n", out.keys,
                out.frames);
    std::printf(
        "  changed-cells bound: %zu cells, glyphs %zu + moves %zu + colours %zu = %zu bytes;"
        " the cursor mark needs %zu more\n",
        out.changed_cells.cells, out.changed_cells.glyphs, out.changed_cells.moves, out.changed_cells.colours,
        out.changed_cells.cells_bytes(), out.changed_cells.cursor);
    std::printf("  changed-look bound: %zu cells, glyphs %zu + moves %zu + colours %zu + cursor %zu bytes\n",
                out.changed_look.cells, out.changed_look.glyphs, out.changed_look.moves,
                out.changed_look.colours, out.changed_look.cursor);
    std::printf(
        "  first frame (the title picture over the cleared screen): encoder %zu, bound %zu bytes;"
        " taking the terminal %zu bytes more\n",
        out.encoder_first_frame, out.changed_cells_first_frame.total(), out.setup_bytes);
    std::printf("  whole repaint: %zu cells, glyphs %zu + moves %zu + colours %zu + cursor %zu\n",
                out.whole_repaint.cells, out.whole_repaint.glyphs, out.whole_repaint.moves,
                out.whole_repaint.colours, out.whole_repaint.cursor);
    // Prints nothing for an empty log. The log has room for kept_sites places, so the count on the
    // heading line can be larger than the number of lines below it.
    const auto describe = [](const char* what, const bench::AllocationLog& log) {
        if (log.count == 0) return;
        std::printf("  %s: %llu\n", what, static_cast<unsigned long long>(log.count));
        for (int i = 0; i < log.sites_kept; ++i) describe_site(log.sites[i]);
    };
    describe("allocations during the keys", heap.during_keys);
    describe("allocations after the last key (the ending)", heap.ending);
    describe("allocations during the keys, data files in lower case", heap_lower.during_keys);

    // The column widths match those in figure(), so the heading stays above its values.
    std::printf("\n  %-56s %-12s %-10s %s\n", "figure", "value", "goal", "met");
    figure("terminal bytes, encoder, one visit", number(static_cast<double>(out.encoder_bytes)), "-", "-");
    figure("terminal bytes, changed-cells bound", number(bound), "-", "-");
    figure("terminal bytes, whole repaint after every key",
           number(static_cast<double>(out.whole_repaint.total())), "-", "-");
    // A missed goal shows as "NO" in the table and does not change the exit code, which main gives
    // as 0 after the figures.
    figure("encoder / changed-cells bound", number(ratio, "%.3f"), "<= 1.25",
           ratio <= output_goal_ratio ? "yes" : "NO");
    figure("encoder / (bound + cursor mark)", number(ratio_with_cursor, "%.3f"), "<= 1.25",
           ratio_with_cursor <= output_goal_ratio ? "yes" : "NO");
    figure("terminal bytes, changed-look bound", number(static_cast<double>(out.changed_look.total())), "-",
           "-");
    figure("encoder / changed-look bound, cursor mark included",
           number(static_cast<double>(out.encoder_bytes) / static_cast<double>(out.changed_look.total()),
                  "%.3f"),
           "-", "-");
    figure("whole repaint / changed-cells bound",
           number(static_cast<double>(out.whole_repaint.total()) / bound, "%.1f"), "-", "-");
    figure("terminal bytes, encoder, 256 colours", number(static_cast<double>(out.encoder_palette_256_bytes)),
           "-", "-");
    figure("terminal bytes, encoder, truecolor", number(static_cast<double>(out.encoder_truecolor_bytes)),
           "-", "-");
    figure("heap allocations after start-up, during the keys",
           number(static_cast<double>(heap.during_keys.count)), "0",
           heap.during_keys.count == 0 ? "yes" : "NO");
    figure("heap allocations during the keys, data files in lower case",
           number(static_cast<double>(heap_lower.during_keys.count)), "0",
           heap_lower.during_keys.count == 0 ? "yes" : "NO");
    figure("heap allocations after the last key (ending)", number(static_cast<double>(heap.ending.count)),
           "-", "-");
    // These rows read what the benchmarks stored earlier in the same process, so the benchmarks
    // have to run before the table is printed.
    for (KeyKind kind : bench::key_kinds) {
        const std::string name = std::string("time per key, ") + bench::key_kind_name(kind) + " (ns)";
        figure(name.c_str(), timing(key_ns[static_cast<int>(kind)]), "-", "-");
    }
    figure("terminal encoder time per frame, visit frames (ns)", timing(encode_ns_per_frame), "-", "-");
    figure("start-up to the first full frame (us)", timing(start_up_us, "%.1f"), "-", "-");
    figure("one whole visit (us)", timing(visit_us, "%.1f"), "-", "-");
}

// Returns 0 when the program ended normally, 1 when it ended with an error or lost its terminal,
// and 2 for an unknown kind.
int drive(const char* kind_name, const char* count_text, bool encoded)
{
    KeyKind kind;
    // Tested before the scratch directory is made, so a mistyped kind leaves nothing to remove.
    if (!bench::key_kind_from_name(kind_name, kind)) {
        std::fprintf(stderr, "unknown kind of key: %s\n", kind_name);
        return 2;
    }
    const std::string dir = bench::enter_board_directory();
    bench::prepare_run();
    // atoi gives 0 for text that is not a number, and the run then presses only the keys that lead
    // to this kind and end the visit.
    bench::queue_kind(kind, std::atoi(count_text));
    // Has to stand between prepare_run and run_program. The log holds 4096 frames and
    // stop_frame_log throws beyond that, which limits COUNT in this mode.
    if (encoded) bench::start_frame_log();
    const screen::ProgramEnd end = bench::run_program();
    if (encoded) {
        const std::size_t frames = bench::stop_frame_log();
        // The byte counts are dropped; the call is here for the work it does.
        bench::encode_frames(bench::logged_frames(), frames, platform::output::ColourMode::indexed);
    }
    bench::leave_board_directory(dir);
    return end.exit_code == 0 && !end.terminal_lost ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // The drive modes return before the benchmark library is set up, so an instruction count
    // contains none of its work.
    if (argc == 4 && std::strcmp(argv[1], "--drive") == 0) return drive(argv[2], argv[3], false);
    if (argc == 4 && std::strcmp(argv[1], "--drive-encoded") == 0) return drive(argv[2], argv[3], true);

    const char* figures_path = nullptr;
    // Closes the gaps that --figures= leaves in argv, because the library would report it as
    // unrecognised below. With the program name, --figures=F and one library flag, argc goes from
    // 3 to 2 and the flag moves to place 1. If the option is repeated, the last one counts.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--figures=", 10) == 0)
            figures_path = argv[i] + 10;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    // Leaves before the scratch directory exists, so there is nothing to clean up.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    // The benchmarks open the board by relative names, so its directory has to be current before
    // they run.
    const std::string dir = bench::enter_board_directory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (figures_path) figures_file = std::fopen(figures_path, "w");
    // The timed visits have saved their edits; the figures start from a fresh board.
    bench::write_board();
    print_figures();
    if (figures_file) std::fclose(figures_file);
    bench::leave_board_directory(dir);
    return 0;
}
