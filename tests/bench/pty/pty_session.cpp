/*
 * Runs a program on a pseudo-terminal of its own and times from the outside what it writes and
 * when it ends. start spawns it and fills a Program with its descriptors and start time; reading
 * and sending then go through exchange, which watches terminal and process together and reaps the
 * program at its end. finish kills a program still running and closes the descriptors, so it comes
 * last. A separate echo terminal gives the bare round trip of one byte, and spread_of condenses
 * samples.
 */
#include "tests/bench/pty/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace bench::pty {
namespace {

// Reads errno, so it must come before any call that could change it.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool starts_with(const char* entry, std::string_view name)
{
    // The '=' must follow at once, so TERM does not match TERMINFO=...
    return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

// Blocks in wait4 until the program exits, and does nothing the second time. The end is stamped as
// soon as wait4 returns, which also hands over the processor time.
void reap(Program& p)
{
    if (p.ended || p.pid < 0) return;
    int status = 0;
    rusage usage{};
    while (wait4(p.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    p.ended_at = now_ns();
    p.ended = true;
    p.status = status;
    const auto ns = [](const timeval& t) {
        return static_cast<Nanoseconds>(t.tv_sec) * 1000000000 + t.tv_usec * 1000;
    };
    p.cpu = ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Reads every byte that is there now; false once the terminal has no
// program on its other side any more.
bool drain(Program& p, Output& out, Nanoseconds since, bool keep_text)
{
    char bytes[65536];
    for (;;) {
        const ssize_t n = read(p.master, bytes, sizeof bytes);
        if (n > 0) {
            const Nanoseconds t = now_ns() - since;
            // A negative first means that nothing has been read yet.
            if (out.first < 0) out.first = t;
            out.last = t;
            out.bytes += static_cast<std::size_t>(n);
            if (keep_text) out.text.append(bytes, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The master is non-blocking: EAGAIN means empty for now, with the program's side still
        // open.
        if (n < 0 && errno == EAGAIN) return true;
        return false;  // EIO: every descriptor of the program's side is closed
    }
}

// The loop under every read: output read as it comes, `pending` written as
// the terminal takes it, until all is written and no byte has come for
// quiet_ms, or `wanted` bytes (when not 0) have come, or the program has
// ended and its output is read.
Output exchange(Program& p, std::string_view pending, Nanoseconds since, int quiet_ms, bool keep_text,
                std::size_t wanted = 0)
{
    Output out;
    bool open = true;
    const Nanoseconds quiet = static_cast<Nanoseconds>(quiet_ms) * 1000000;
    Nanoseconds last_activity = now_ns();
    while (open) {
        // Writing takes turns with reading, since a program stuck on a full output would stop
        // taking its input.
        if (!pending.empty()) {
            const ssize_t n = write(p.master, pending.data(), pending.size());
            if (n > 0) {
                pending.remove_prefix(static_cast<std::size_t>(n));
                last_activity = now_ns();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                fail("writing to the terminal");
            }
        }
        if (wanted > 0 && out.bytes >= wanted) break;
        const Nanoseconds now = now_ns();
        if (pending.empty() && now - last_activity >= quiet) break;
        pollfd fds[2] = {{p.master, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
                         {p.ended ? -1 : p.pidfd, POLLIN, 0}};
        const Nanoseconds left = pending.empty() ? quiet - (now - last_activity) : quiet;
        // Rounded up to whole milliseconds: 400,000 ns left gives 1, where rounding down would
        // give 0 and spin until the pause is over.
        const int timeout = static_cast<int>((left + 999999) / 1000000);
        if (poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        if (fds[1].revents & POLLIN) reap(p);
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const std::size_t before = out.bytes;
            open = drain(p, out, since, keep_text);
            if (out.bytes != before) last_activity = now_ns();
        }
        // If POLLIN was set, another round reads on. Otherwise the last bytes may have come after
        // poll looked at the terminal, hence one more drain.
        if (p.ended && !(fds[0].revents & POLLIN)) {
            // Ended: what it wrote is all in the terminal already.
            drain(p, out, since, keep_text);
            break;
        }
    }
    if (!open) reap(p);
    return out;
}

}  // namespace

Nanoseconds now_ns()
{
    // The monotonic clock does not jump when the system time is set.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<Nanoseconds>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Program start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int columns,
              int rows)
{
    Program p;
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master < 0) fail("posix_openpt");
    if (grantpt(p.master) != 0 || unlockpt(p.master) != 0) fail("unlockpt");
    char slave_name[128];
    if (ptsname_r(p.master, slave_name, sizeof slave_name) != 0) fail("ptsname");
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    // Set before the program starts, so that its first frame already finds this size.
    if (ioctl(p.master, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
    fcntl(p.master, F_SETFL, fcntl(p.master, F_GETFL) | O_NONBLOCK);

    std::vector<std::string> env_text;
    // The caller's own terminal settings are left out, so that they do not change what the program
    // draws.
    for (char** e = environ; *e != nullptr; ++e)
        if (!starts_with(*e, "TERM") && !starts_with(*e, "COLORTERM")) env_text.emplace_back(*e);
    env_text.emplace_back("TERM=xterm-256color");
    for (const std::string& e : environment) env_text.push_back(e);
    std::vector<char*> envp;
    // The pointers point into the strings, so they are taken only once env_text has stopped
    // growing.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_text(argv);
    std::vector<char*> args;
    for (std::string& a : arg_text) args.push_back(a.data());
    args.push_back(nullptr);

    // A session of its own, whose first terminal opened becomes its controlling one.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, slave_name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    // Taken before the spawn, so times from here include creating the process and its exec.
    p.started = now_ns();
    const int error = posix_spawn(&p.pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        // posix_spawn returns its error instead of setting errno, where fail looks for it.
        errno = error;
        close(p.master);
        fail("starting " + argv[0]);
    }
    // Until it is reaped the pid cannot be reused, so this refers to the right process even if it
    // has already ended.
    p.pidfd = static_cast<int>(syscall(SYS_pidfd_open, p.pid, 0));
    if (p.pidfd < 0) fail("pidfd_open");
    return p;
}

Output read_until_quiet(Program& p, Nanoseconds since, int quiet_ms, bool keep_text)
{
    return exchange(p, {}, since, quiet_ms, keep_text);
}

// timeout_ms limits each silence, not the whole wait. The result can hold fewer bytes than asked
// for, or more, as drain takes all that is there.
Output read_bytes(Program& p, Nanoseconds since, std::size_t bytes, int timeout_ms, bool keep_text)
{
    return exchange(p, {}, since, timeout_ms, keep_text, bytes);
}

// The clock starts before the first write, so last is the time from the keys to the final output,
// without the pause that proves it final.
Output send_and_settle(Program& p, std::string_view bytes, int quiet_ms, bool keep_text)
{
    return exchange(p, bytes, now_ns(), quiet_ms, keep_text);
}

void send(Program& p, std::string_view bytes) { exchange(p, bytes, now_ns(), 0, false); }

// Keeps reading while it waits, so that a full terminal cannot hold up the ending; that output is
// dropped. The time counts from the start of the program, not from this call. On a timeout the
// program is killed and the result is -1.
Nanoseconds wait_for_end(Program& p, int timeout_ms)
{
    const Nanoseconds deadline = now_ns() + static_cast<Nanoseconds>(timeout_ms) * 1000000;
    while (!p.ended && now_ns() < deadline) exchange(p, {}, p.started, 20, false);
    if (!p.ended) {
        finish(p);
        return -1;
    }
    return p.ended_at - p.started;
}

// Can be called again, as the descriptors become -1. The status and processor time stay readable
// afterwards.
void finish(Program& p)
{
    if (p.pid > 0 && !p.ended) {
        kill(p.pid, SIGKILL);
        reap(p);
    }
    if (p.master >= 0) close(p.master);
    if (p.pidfd >= 0) close(p.pidfd);
    p.master = p.pidfd = -1;
}

EchoTerminal::EchoTerminal()
{
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) fail("openpty");
    // Echo on, but no line to wait for: the other side reads every byte as it comes.
    termios modes{};
    tcgetattr(slave_, &modes);
    cfmakeraw(&modes);
    // cfmakeraw turned echo off with the rest; the terminal itself now answers each byte, with no
    // program involved.
    modes.c_lflag |= ECHO;
    tcsetattr(slave_, TCSANOW, &modes);
}

EchoTerminal::~EchoTerminal()
{
    close(master_);
    close(slave_);
}

Nanoseconds EchoTerminal::echo_time(char byte)
{
    const Nanoseconds t0 = now_ns();
    if (write(master_, &byte, 1) != 1) fail("writing to the echo terminal");
    char back;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1 || read(master_, &back, 1) != 1) fail("reading the echo");
    const Nanoseconds t1 = now_ns();
    // The byte is read on the other side too, so that the input never fills.
    char line[4096];
    pollfd s{slave_, POLLIN, 0};
    while (poll(&s, 1, 0) == 1 && read(slave_, line, sizeof line) > 0) {
    }
    return t1 - t0;
}

// An even count takes the upper middle: of 200 samples the 101st. The 99th percentile is then rank
// (19800 + 99) / 100 = 198; with 5 samples it is the largest. No samples give a default Spread.
Spread spread_of(std::vector<Nanoseconds> samples)
{
    Spread s;
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    s.median = samples[samples.size() / 2];
    const std::size_t rank = (samples.size() * 99 + 99) / 100;  // nearest rank, 1-based
    s.p99 = samples[std::min(rank, samples.size()) - 1];
    return s;
}

}  // namespace bench::pty
