// The figures that only a real terminal shows, each timed on a
// pseudo-terminal from the outside: start-up to the first frame and to the
// end, paired in every round with vim, nano, /bin/true and a static C
// program that writes kova's own bytes; a flood of keys; a paste into the
// line editor; the latency of single keys against the terminal's own echo;
// Esc on a terminal that speaks the keyboard protocol and on one that does
// not, and a bracketed paste into the line editor.
//
//   kova_pty_benchmarks [--kova=PATH] [--writer=PATH] [--rounds=N] [--figures=FILE]
//                       [--only=start-up,flood,paste,latency,keyboard]
//
// FILE gets one tab-separated row per figure (figure, value, goal, met),
// appended. vim and nano are looked up on PATH; a peer that is missing
// leaves its figures "not run".
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/bench/bench_board.h"
#include "tests/bench/pty/pty_session.h"

namespace {

using bench::pty::Nanoseconds;
using bench::pty::Output;
using bench::pty::Program;

const std::string key_down = "\x1b[B";
const std::string key_up = "\x1b[A";
const std::string key_enter = "\r";
// clang-format off
const std::string key_alt_d = "\x1b" "d";
// clang-format on
const std::string key_home = "\x1b[H";
const std::string down_down_enter = key_down + key_down + key_enter;
// What every terminal answers to the queries that come with kova's first
// frame: its device attributes (a terminal that does not speak the keyboard
// protocol says nothing of that). Without it kova waits at its end for the
// answer that has not come, as it must on a real terminal.
const std::string device_attributes = "\x1b[?62;22c";

constexpr int settle_ms = 30;      // a frame is whole once the output has paused this long
constexpr int key_settle_ms = 15;  // the same for the frame of a single key
constexpr int latency_keys = 200;
constexpr int flood_keys = 2000;
constexpr int paste_characters = 4000;
constexpr int repeats = 5;  // floods and pastes

struct Options {
    std::string kova = KOVA_PROGRAM;
    std::string writer = KOVA_FRAME_WRITER;
    int rounds = 200;
    std::string figures;
    std::string only;  // the groups to run, comma-separated; empty: all

    bool runs(const char* group) const
    {
        if (only.empty()) return true;
        const std::string list = "," + only + ",";
        return list.find("," + std::string(group) + ",") != std::string::npos;
    }
};

std::FILE* figures_file = nullptr;

double ms(Nanoseconds t) { return static_cast<double>(t) / 1e6; }

std::string number(double v, const char* format = "%.3f")
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

void figure(const std::string& name, const std::string& value, const std::string& goal, const char* met)
{
    std::printf("  %-64s %-12s %-22s %s\n", name.c_str(), value.c_str(), goal.c_str(), met);
    if (figures_file)
        std::fprintf(figures_file, "%s\t%s\t%s\t%s\n", name.c_str(), value.c_str(), goal.c_str(), met);
}

const char* met(bool yes) { return yes ? "yes" : "NO"; }

Nanoseconds median(std::vector<Nanoseconds> v) { return bench::pty::spread_of(std::move(v)).median; }

std::string on_path(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

void expect_clean_end(const Program& p, const std::string& what)
{
    if (!p.ended || !WIFEXITED(p.status) || WEXITSTATUS(p.status) != 0)
        throw std::runtime_error(what + " did not end cleanly");
}

// --- Start-up ------------------------------------------------------------------

// One program of the start-up rounds: how it is started, the bytes of its
// first frame (0: it draws none worth timing) and the keys that end it.
struct Peer {
    std::string name;
    std::vector<std::string> argv;
    std::string ending_keys;
    std::size_t first_frame_bytes = 0;
    std::vector<Nanoseconds> to_first_frame;
    std::vector<Nanoseconds> to_end;
    bool present = true;
    std::vector<Nanoseconds> cpu;
};

// A first run that learns how many bytes the first frame has: everything
// before the output first pauses. It also keeps what came, and what came
// after the ending keys.
void calibrate(Peer& peer, std::string* first_text = nullptr, std::string* ending_text = nullptr)
{
    Program p = bench::pty::start(peer.argv);
    const Output first = bench::pty::read_until_quiet(p, p.started, 200, true);
    if (!peer.ending_keys.empty()) {
        peer.first_frame_bytes = first.bytes;
        if (first.bytes == 0) throw std::runtime_error(peer.name + " drew nothing");
        const Output ending = bench::pty::send_and_settle(p, peer.ending_keys, 200, true);
        if (ending_text) *ending_text = ending.text;
    }
    if (first_text) *first_text = first.text;
    bench::pty::wait_for_end(p);
    expect_clean_end(p, peer.name);
    bench::pty::finish(p);
}

void time_once(Peer& peer)
{
    Program p = bench::pty::start(peer.argv);
    if (peer.first_frame_bytes > 0) {
        const Output first = bench::pty::read_bytes(p, p.started, peer.first_frame_bytes);
        if (first.bytes < peer.first_frame_bytes) throw std::runtime_error(peer.name + ": first frame short");
        peer.to_first_frame.push_back(first.last);
        bench::pty::send(p, peer.ending_keys);
    }
    const Nanoseconds end = bench::pty::wait_for_end(p);
    expect_clean_end(p, peer.name);
    bench::pty::finish(p);
    peer.to_end.push_back(end);
    peer.cpu.push_back(p.cpu);
}

void start_up_figures(const Options& o)
{
    std::vector<Peer> peers;
    // The terminal's answer and the keys go in one write, as they would
    // come from a terminal and a sysop quick off the mark.
    const std::string answer_and_keys = device_attributes + down_down_enter;
    peers.push_back({"kova", {o.kova}, answer_and_keys, 0, {}, {}, true, {}});
    peers.push_back(
        {"C writer", {o.writer, "first_frame.bin", "exit_screen.bin"}, answer_and_keys, 0, {}, {}, true, {}});
    peers.push_back({"vim", {on_path("vim"), "-u", "NONE", "-N", "-c", "q"}, "", 0, {}, {}, true, {}});
    peers.push_back(
        {"nano", {on_path("nano"), "-I"}, "\x18", 0, {}, {}, true, {}});  // Ctrl-X: leave, nothing to save
    peers.push_back({"/bin/true", {"/bin/true"}, "", 0, {}, {}, true, {}});
    Peer& kova = peers[0];
    Peer& writer = peers[1];
    Peer& vim = peers[2];
    Peer& nano = peers[3];
    Peer& truth = peers[4];
    vim.present = !vim.argv[0].empty();
    nano.present = !nano.argv[0].empty();

    std::string first_frame;
    std::string exit_screen;
    calibrate(kova, &first_frame, &exit_screen);
    write_file("first_frame.bin", first_frame);
    write_file("exit_screen.bin", exit_screen);
    for (Peer& p : peers)
        if (&p != &kova && p.present) calibrate(p);
    if (writer.first_frame_bytes != kova.first_frame_bytes)
        throw std::runtime_error("the C writer's first frame is not kova's");

    // Every round runs each once, in an order that turns from round to
    // round, so that a slow moment of the machine falls on all alike.
    for (int round = 0; round < o.rounds; ++round)
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& p = peers[(i + static_cast<std::size_t>(round)) % peers.size()];
            if (p.present) time_once(p);
        }

    const auto m = [](const std::vector<Nanoseconds>& v) { return ms(median(v)); };
    std::printf("\nStart-up on a pty, medians of %d rounds (ms): ", o.rounds);
    for (const Peer& p : peers) {
        if (!p.present) continue;
        std::printf("%s", p.name.c_str());
        if (!p.to_first_frame.empty()) std::printf(" first frame %.3f,", m(p.to_first_frame));
        std::printf(" end %.3f, processor %.3f; ", m(p.to_end), m(p.cpu));
    }
    std::printf("\n  first frame %zu bytes; exit screen %zu bytes\n\n", first_frame.size(),
                exit_screen.size());

    // The differences are taken within each round, then their median: a
    // slow moment of the machine falls on both sides of a difference.
    const auto paired = [](const std::vector<Nanoseconds>& a, const std::vector<Nanoseconds>& b) {
        std::vector<Nanoseconds> d;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) d.push_back(a[i] - b[i]);
        return ms(median(d));
    };
    const double own_start = paired(kova.to_first_frame, writer.to_first_frame);
    figure("start-up, exec to first frame, kova (ms)", number(m(kova.to_first_frame)), "-", "-");
    figure("start-up, exec to first frame, static C writing the same (ms)", number(m(writer.to_first_frame)),
           "-", "-");
    figure("start-up, first frame: kova over the static C writer (ms)", number(own_start), "<= 0.300",
           met(own_start <= 0.3));
    figure("start-up, exec to exit (Down Down Enter at first frame), kova (ms)", number(m(kova.to_end)), "-",
           "-");
    figure("start-up, exec to exit, /bin/true (ms)", number(m(truth.to_end)), "-", "-");
    if (vim.present) {
        figure("start-up, exec to exit, vim -u NONE -N -c q (ms)", number(m(vim.to_end)), "-", "-");
        const double ratio = paired(kova.to_end, truth.to_end) / paired(vim.to_end, truth.to_end);
        figure("start-up, exec to exit over /bin/true: kova / vim", number(ratio), "<= 0.200",
               met(ratio <= 0.2));
    } else {
        figure("start-up, exec to exit over /bin/true: kova / vim", "not run", "<= 0.200", "-");
    }
    if (nano.present) {
        figure("start-up, exec to exit (Ctrl-X at first frame), nano (ms)", number(m(nano.to_end)), "-", "-");
    }
    // The ending's own work: from the keys at the first frame to the end,
    // less what the C writer needs for the same.
    std::vector<Nanoseconds> kova_ending;
    std::vector<Nanoseconds> writer_ending;
    for (std::size_t i = 0; i < kova.to_end.size(); ++i) {
        kova_ending.push_back(kova.to_end[i] - kova.to_first_frame[i]);
        writer_ending.push_back(writer.to_end[i] - writer.to_first_frame[i]);
    }
    const double own_ending = paired(kova_ending, writer_ending);
    figure("ending, first key to exit, kova over the static C writer (ms)", number(own_ending),
           "<= " + number(own_start) + " (start-up's)", met(own_ending <= own_start));
}

// --- Floods, pastes, single keys ----------------------------------------------

// kova on the first strings page, its frame shown.
Program kova_on_strings_page(const Options& o)
{
    Program p = bench::pty::start({o.kova});
    bench::pty::read_until_quiet(p, p.started, settle_ms);
    bench::pty::send_and_settle(p, key_enter, settle_ms);
    return p;
}

void flood_figures(const Options& o)
{
    Program p = kova_on_strings_page(o);
    bench::pty::send_and_settle(p, key_down, settle_ms);
    const Output one = bench::pty::send_and_settle(p, key_down, settle_ms);  // a move from row 2 to 3
    bench::pty::send_and_settle(p, key_up + key_up, settle_ms);
    // Down and Up by turns, between a first and a last key of the same
    // direction: the highlight ends two rows away, so that the last frame
    // has something to show. The next flood goes back the other way.
    std::string floods[2];
    for (int direction = 0; direction < 2; ++direction) {
        const std::string& there = direction == 0 ? key_down : key_up;
        const std::string& back = direction == 0 ? key_up : key_down;
        floods[direction] = there;
        for (int i = 0; i < (flood_keys - 2) / 2; ++i) floods[direction] += back + there;
        floods[direction] += there;
    }
    std::vector<Nanoseconds> times;
    std::size_t most_bytes = 0;
    for (int r = 0; r < repeats; ++r) {
        const Output out = bench::pty::send_and_settle(p, floods[r % 2], settle_ms);
        if (out.bytes == 0) throw std::runtime_error("the flood showed nothing");
        times.push_back(out.last);
        most_bytes = std::max(most_bytes, out.bytes);
    }
    bench::pty::finish(p);
    figure("flood, 2,000 Down/Up in one write: terminal bytes (most of 5)", number(most_bytes, "%.0f"),
           "<= " + number(3.0 * one.bytes, "%.0f") + " (3 frames)", met(most_bytes <= 3 * one.bytes));
    figure("flood, 2,000 Down/Up: time to settle, median of 5 (ms)", number(ms(median(times))), "-", "-");
}

void paste_figures(const Options& o)
{
    Program p = kova_on_strings_page(o);
    bench::pty::send_and_settle(p, key_enter, settle_ms);  // edit item 1
    // The line fills long before the paste ends and the rest changes
    // nothing; Home behind it moves the cursor, so that the time to settle
    // is the time until the last key is worked through.
    std::string paste;
    for (int i = 0; i < paste_characters; ++i) paste += static_cast<char>('a' + i % 26);
    paste += key_home;
    std::vector<Nanoseconds> times;
    std::size_t most_bytes = 0;
    for (int r = 0; r < repeats; ++r) {
        bench::pty::send_and_settle(p, key_alt_d, settle_ms);
        const Output out = bench::pty::send_and_settle(p, paste, settle_ms);
        times.push_back(out.last);
        most_bytes = std::max(most_bytes, out.bytes);
    }
    bench::pty::finish(p);
    figure("paste, 4,000 characters and Home into the line editor: terminal bytes (most of 5)",
           number(most_bytes, "%.0f"), "-", "-");
    figure("paste, 4,000 characters: time to settle, median of 5 (ms)", number(ms(median(times))), "-", "-");
}

void latency_figure(const std::string& what, const std::vector<Nanoseconds>& samples,
                    const bench::pty::Spread& echo)
{
    const bench::pty::Spread s = bench::pty::spread_of(samples);
    figure("key latency, " + what + ", median (ms)", number(ms(s.median)),
           "<= echo + 1 (" + number(ms(echo.median) + 1, "%.2f") + ")",
           met(ms(s.median) <= ms(echo.median) + 1));
    figure("key latency, " + what + ", 99th percentile (ms)", number(ms(s.p99)), "<= 16.7 (a 60 Hz frame)",
           met(ms(s.p99) <= 16.7));
}

void latency_figures(const Options& o)
{
    std::vector<Nanoseconds> echo_samples;
    {
        bench::pty::EchoTerminal echo;
        for (int i = 0; i < latency_keys; ++i) echo_samples.push_back(echo.echo_time('x'));
    }
    const bench::pty::Spread echo = bench::pty::spread_of(echo_samples);

    Program p = kova_on_strings_page(o);
    std::vector<Nanoseconds> moves;
    for (int i = 0; i < latency_keys; ++i)
        moves.push_back(bench::pty::send_and_settle(p, i % 2 == 0 ? key_down : key_up, key_settle_ms).last);
    bench::pty::send_and_settle(p, key_enter, settle_ms);  // edit item 1
    std::vector<Nanoseconds> typed;
    for (int i = 0; i < latency_keys; ++i) {
        if (i % 50 == 0) bench::pty::send_and_settle(p, key_alt_d, key_settle_ms);  // room for more
        typed.push_back(
            bench::pty::send_and_settle(p, std::string(1, static_cast<char>('a' + i % 26)), key_settle_ms)
                .last);
    }
    bench::pty::finish(p);

    figure("key latency, the pty's raw echo, median (ms)", number(ms(echo.median)), "-", "-");
    figure("key latency, the pty's raw echo, 99th percentile (ms)", number(ms(echo.p99)), "-", "-");
    latency_figure("menu move", moves, echo);
    latency_figure("typed character", typed, echo);
}

// --- The keyboard protocol and bracketed paste ---------------------------------

const std::string protocol_esc = "\x1b[27u";
const std::string paste_start = "\x1b[200~";
const std::string paste_end = "\x1b[201~";
constexpr int escape_samples = 50;
constexpr int lone_esc_settle_ms = 60;  // longer than the 25 ms wait for the rest of a sequence

// kova editing item 1; on a terminal that answers the keyboard queries as
// one that speaks the protocol does, when asked.
Program kova_in_line_editor(const Options& o, bool speaks_protocol)
{
    Program p = bench::pty::start({o.kova});
    bench::pty::read_until_quiet(p, p.started, settle_ms);
    if (speaks_protocol) {
        const Output pushed = bench::pty::send_and_settle(p, "\x1b[?0u\x1b[?62;22c", settle_ms, true);
        if (pushed.text.find("\x1b[>1u") == std::string::npos)
            throw std::runtime_error("kova did not push the keyboard protocol's flag");
    }
    bench::pty::send_and_settle(p, key_enter, settle_ms);  // the strings screen
    bench::pty::send_and_settle(p, key_enter, settle_ms);  // item 1 in the line editor
    return p;
}

// Esc in the line editor, from its bytes to the frame of the strings page.
std::vector<Nanoseconds> escape_times(const Options& o, bool speaks_protocol)
{
    Program p = kova_in_line_editor(o, speaks_protocol);
    std::vector<Nanoseconds> times;
    for (int i = 0; i < escape_samples; ++i) {
        const Output out = speaks_protocol ? bench::pty::send_and_settle(p, protocol_esc, key_settle_ms)
                                           : bench::pty::send_and_settle(p, "\x1b", lone_esc_settle_ms);
        if (out.bytes == 0) throw std::runtime_error("Esc showed nothing");
        times.push_back(out.last);
        bench::pty::send_and_settle(p, key_enter, settle_ms);  // back into the line editor
    }
    bench::pty::finish(p);
    return times;
}

void keyboard_figures(const Options& o)
{
    const bench::pty::Spread with = bench::pty::spread_of(escape_times(o, true));
    const bench::pty::Spread without = bench::pty::spread_of(escape_times(o, false));
    figure("Esc leaving the line editor, keyboard protocol, median (ms)", number(ms(with.median)),
           "< 25 (no wait)", met(ms(with.median) < 25));
    figure("Esc leaving the line editor, keyboard protocol, 99th percentile (ms)", number(ms(with.p99)),
           "<= 16.7 (a 60 Hz frame)", met(ms(with.p99) <= 16.7));
    figure("Esc leaving the line editor, legacy terminal, median (ms)", number(ms(without.median)),
           ">= 25 (the escape wait)", met(ms(without.median) >= 25));
    figure("Esc leaving the line editor, legacy terminal, 99th percentile (ms)", number(ms(without.p99)), "-",
           "-");

    Program p = kova_in_line_editor(o, true);
    std::string paste = paste_start;
    for (int i = 0; i < paste_characters; ++i) paste += static_cast<char>('a' + i % 26);
    paste += paste_end;
    std::vector<Nanoseconds> times;
    std::size_t most_bytes = 0;
    for (int r = 0; r < repeats; ++r) {
        bench::pty::send_and_settle(p, key_alt_d, settle_ms);
        const Output out = bench::pty::send_and_settle(p, paste, settle_ms);
        if (out.bytes == 0) throw std::runtime_error("the bracketed paste showed nothing");
        times.push_back(out.last);
        most_bytes = std::max(most_bytes, out.bytes);
    }
    bench::pty::finish(p);
    figure("bracketed paste, 4,000 characters into the line editor: bytes to frame, median of 5 (ms)",
           number(ms(median(times))), "<= 16.7 (a 60 Hz frame)", met(ms(median(times)) <= 16.7));
    figure("bracketed paste, 4,000 characters: terminal bytes (most of 5)", number(most_bytes, "%.0f"), "-",
           "-");
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](const char* name) -> const char* {
            const std::size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? argv[i] + n : nullptr;
        };
        if (const char* v = value("--kova=")) {
            o.kova = v;
        } else if (const char* w = value("--writer=")) {
            o.writer = w;
        } else if (const char* r = value("--rounds=")) {
            o.rounds = std::max(1, std::atoi(r));
        } else if (const char* f = value("--figures=")) {
            o.figures = f;
        } else if (const char* g = value("--only=")) {
            o.only = g;
        } else {
            throw std::runtime_error("unknown argument: " + a);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const Options o = parse(argc, argv);
        if (!o.figures.empty()) figures_file = std::fopen(o.figures.c_str(), "a");
        const std::string dir = bench::enter_board_directory();
        std::printf("  %-64s %-12s %-22s %s\n", "figure", "value", "goal", "met");
        if (o.runs("start-up")) start_up_figures(o);
        if (o.runs("flood")) flood_figures(o);
        if (o.runs("paste")) paste_figures(o);
        if (o.runs("latency")) latency_figures(o);
        if (o.runs("keyboard")) keyboard_figures(o);
        bench::leave_board_directory(dir);
        if (figures_file) std::fclose(figures_file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kova_pty_benchmarks: %s\n", e.what());
        return 1;
    }
    return 0;
}
