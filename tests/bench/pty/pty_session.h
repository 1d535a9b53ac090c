// Programs on a pseudo-terminal of their own, timed from the outside the way
// a user's terminal sees them: the bytes written to the terminal's master
// side, and the moments their answer comes back. The harness of the pty
// benchmarks; any figure of "keys in, frame out" can be built on it.
//
//   bench::pty::Program p = bench::pty::start({"/path/to/kova"});
//   const Output first = read_until_quiet(p, p.started, 30);   // exec to the first frame
//   const Output moved = send_and_settle(p, "\x1b[B", 30);      // one key to its frame
//   const Nanoseconds ran = wait_for_end(p);                    // exec to the end
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench::pty {

using Nanoseconds = std::int64_t;
Nanoseconds now_ns();  // CLOCK_MONOTONIC

struct Program {
    pid_t pid = -1;
    int master = -1;          // non-blocking
    int pidfd = -1;           // readable once the program has ended
    Nanoseconds started = 0;  // just before the spawn
    bool ended = false;
    Nanoseconds ended_at = 0;
    int status = 0;       // as waitpid gives it
    Nanoseconds cpu = 0;  // the processor time it used, user and system, once ended
};

// Starts argv (argv[0] a path) in the current directory, on a new
// pseudo-terminal of columns x rows that is its controlling terminal and its
// standard input, output and error. The environment is this process's with
// TERM=xterm-256color, COLORTERM removed, and `environment` ("NAME=value")
// added. The terminal starts in the modes a fresh one has (cooked, echo on).
// Throws std::runtime_error when it cannot.
Program start(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
              int columns = 80, int rows = 25);

struct Output {
    std::size_t bytes = 0;
    Nanoseconds first = -1;  // the first byte that came, from `since`; -1: none came
    Nanoseconds last = -1;   // the last byte that came, from `since`
    std::string text;        // what came, when asked to keep it
};

// Reads what the program writes until no byte has come for quiet_ms, or the
// program has ended and all it wrote is read. Times count from `since`
// (now_ns() time); the quiet wait at the end counts in neither.
Output read_until_quiet(Program& p, Nanoseconds since, int quiet_ms, bool keep_text = false);

// Reads until `bytes` bytes have come (a frame whose size is known), the
// program has ended, or timeout_ms has passed. No quiet wait: this is how a
// start-up is timed to its first frame and then answered at once.
Output read_bytes(Program& p, Nanoseconds since, std::size_t bytes, int timeout_ms = 5000,
                  bool keep_text = false);

// Writes bytes as one write, as a terminal sends a burst or a paste: what
// does not fit in the terminal's input buffer goes in as soon as there is
// room, while the output is read all the time, so that neither side stalls
// the other. Then reads until the output is quiet for quiet_ms. Times count
// from just before the write.
Output send_and_settle(Program& p, std::string_view bytes, int quiet_ms, bool keep_text = false);

// Writes bytes as send_and_settle does, but returns as soon as the last of
// them is written, without waiting for the answer.
void send(Program& p, std::string_view bytes);

// Waits for the program to end, reading and dropping what it writes
// meanwhile; the time from its start to its end (-1 when it did not end
// within timeout_ms: it is killed then).
Nanoseconds wait_for_end(Program& p, int timeout_ms = 5000);

// Kills the program when it still runs, reaps it and closes its terminal.
void finish(Program& p);

// A pseudo-terminal with no program on its other side, in raw mode with echo
// on: what is written to the master comes straight back as the echo of its
// line discipline. The floor under every "key in, frame out" figure.
class EchoTerminal {
  public:
    EchoTerminal();
    ~EchoTerminal();
    EchoTerminal(const EchoTerminal&) = delete;
    EchoTerminal& operator=(const EchoTerminal&) = delete;
    // Writes one byte, returns the time until its echo is read back.
    Nanoseconds echo_time(char byte);

  private:
    int master_ = -1;
    int slave_ = -1;
};

// The median and the 99th percentile (nearest rank) of the samples.
struct Spread {
    Nanoseconds median = 0;
    Nanoseconds p99 = 0;
};
Spread spread_of(std::vector<Nanoseconds> samples);

}  // namespace bench::pty
