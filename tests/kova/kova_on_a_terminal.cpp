/*
 * Runs kova as a child process on a pseudo-terminal, so that a test can send it keys, collect what
 * it writes and check the state it leaves the terminal in. The child gets the slave end as its
 * standard streams, while the test keeps both ends open: the master to type and read, the slave to
 * inspect modes and flags. The wait loops that read gather bytes into one growing output string,
 * and the expect functions search it for escape sequences. The terminal modes are saved before the
 * fork, as the later comparison depends on them.
 */
#include "tests/kova/kova_on_a_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "flow/strings_file.h"
#include "tests/support/board.h"
#include "tests/support/pages_file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace kova_test {

namespace {

// Compared field by field; the line speeds are left out.
bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// How long a wait gives kova: it answers in milliseconds, this is room for a
// machine under heavy load (the sanitizers' build among them).
constexpr auto patience = std::chrono::seconds(60);

}  // namespace

void write_pages_file() { test_support::write_file("KOVA.DAT", test_support::encoded_pages()); }

std::string edited_strings()
{
    flow::StringRecord r = test_support::board_strings();
    // Writes at the old length and then counts it, so the note ends up one character longer; chars
    // needs a spare place for it.
    r.anonymous_note.chars[r.anonymous_note.length++] = 'Z';
    return test_support::encoded_strings(r);
}

KovaOnATerminal::KovaOnATerminal(rlim_t soft_size_limit, rlim_t hard_size_limit)
{
    start({soft_size_limit, hard_size_limit}, nullptr);
}

KovaOnATerminal::KovaOnATerminal(void (*run_here)()) { start({RLIM_INFINITY, RLIM_INFINITY}, run_here); }

KovaOnATerminal::~KovaOnATerminal()
{
    // After a successful wait the process id may belong to another process, so only an unreaped
    // child is killed. The test for a positive id matters too: kill with -1, a failed fork's
    // result, would signal every process it may.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void KovaOnATerminal::type(const std::string& bytes)
{
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool KovaOnATerminal::wait_until_idle()
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int quiet_checks = 0;
    // Five quiet checks in a row are needed, each with up to 10 ms without output; any output or a
    // busy child starts the count again at zero.
    while (quiet_checks < 5 && std::chrono::steady_clock::now() < deadline) {
        const bool drew = drain(10);
        quiet_checks = !drew && waiting_for_keys() ? quiet_checks + 1 : 0;
    }
    return quiet_checks >= 5;
}

bool KovaOnATerminal::wait_for_end()
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        // Reading goes on while waiting, because a child blocked on a full terminal buffer would
        // never reach its exit.
        drain(10);
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            ended_ = true;
            // Collects what the child wrote just before it ended.
            drain(50);
            return true;
        }
    }
    return false;
}

// Leaves the output in the terminal, so a child that must write more than the buffer holds stays
// alive and this returns false after five seconds.
bool KovaOnATerminal::wait_for_end_unread()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            ended_ = true;
            return true;
        }
        usleep(10000);
    }
    return false;
}

bool KovaOnATerminal::blocked_writing() const
{
    // The first word of this file is the number of the system call a blocked process is in, and
    // other text while it runs, so it is compared as text.
    std::ifstream syscall_file("/proc/" + std::to_string(pid_) + "/syscall");
    std::string number;
    syscall_file >> number;
    return number == std::to_string(SYS_write);
}

// Status flags belong to the open file description, which fork and dup2 share, so a change the
// child makes through its standard streams shows here.
int KovaOnATerminal::file_flags() const { return fcntl(slave_, F_GETFL); }

bool KovaOnATerminal::modes_as_before() const
{
    termios after{};
    return tcgetattr(slave_, &after) == 0 && same_modes(before_, after);
}

void KovaOnATerminal::start(rlimit size_limit, void (*run_here)())
{
    winsize size{25, 80, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &before_);
    command_ = test_support::program_command(test_support::kova_binary());
    // These pointers lead into the strings of command_, which must stay unchanged until the exec.
    for (std::string& word : command_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) run_child(size_limit, run_here);
}

void KovaOnATerminal::run_child(rlimit size_limit, void (*run_here)())
{
    // Only a session leader without a controlling terminal can take one, so this comes before
    // TIOCSCTTY.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    close(master_);
    close(slave_);
    // What the test process ignores or blocks must not carry over.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The calls for SIGKILL and SIGSTOP fail and change nothing.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    setrlimit(RLIMIT_FSIZE, &size_limit);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("COLORTERM");
    // Runs in the child with terminal, signals and limits already set; if it returns, the exec
    // follows.
    if (run_here != nullptr) run_here();
    execv(argv_[0], argv_.data());
    // Reached only when the exec fails; _exit skips the exit handlers and stream buffers copied
    // from the test process.
    _exit(127);
}

bool KovaOnATerminal::drain(int wait_ms)
{
    bool any = false;
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        // Only the first poll waits; once something was read, the rest is taken without delay.
        // With wait_ms at 10, a silent child costs 10 ms and gives false.
        if (poll(&p, 1, any ? 0 : wait_ms) <= 0 || !(p.revents & POLLIN)) return any;
        char bytes[4096];
        const ssize_t n = read(master_, bytes, sizeof bytes);
        if (n <= 0) return any;
        output_.append(bytes, static_cast<std::size_t>(n));
        any = true;
        answer_keyboard_queries();
    }
}

void KovaOnATerminal::answer_keyboard_queries()
{
    // Searches all output so far, so a query split between two reads is still found.
    if (answered_ || output_.find("\x1b[?1036$p\x1b[c") == std::string::npos) return;
    answered_ = true;
    const std::string answers = "\x1b[?0u\x1b[?62;22c";
    // A failed or short write clears the mark, and the next bytes read lead to another try.
    if (write(master_, answers.data(), answers.size()) != static_cast<ssize_t>(answers.size()))
        answered_ = false;
}

bool KovaOnATerminal::waiting_for_keys() const
{
    int unread = 0;
    // Typed bytes the child has not read yet mean it still has work to do.
    if (ioctl(slave_, FIONREAD, &unread) != 0 || unread != 0) return false;
    const std::string proc = "/proc/" + std::to_string(pid_);
    std::ifstream stat_file(proc + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or parentheses, so the last one counts: in
    // "12 (a) b) S" it is at 8 and the state letter at 10.
    const std::size_t after_name = stat.rfind(')');
    if (after_name == std::string::npos || after_name + 2 >= stat.size() || stat[after_name + 2] != 'S')
        return false;
    std::ifstream wchan_file(proc + "/wchan");
    std::string wchan;
    wchan_file >> wchan;
    // Some kernels keep wchan to themselves; sleeping and quiet then has to do.
    return wchan.empty() || wchan == "0" || wchan.find("poll") != std::string::npos;
}

std::size_t count_of(const std::string& out, const std::string& sequence)
{
    std::size_t n = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (std::size_t at = out.find(sequence); at != std::string::npos; at = out.find(sequence, at + 1)) ++n;
    return n;
}

void expect_terminal_given_back(const KovaOnATerminal& run, const std::string& what, Flag flag)
{
    EXPECT_TRUE(run.modes_as_before()) << what;
    const std::string& out = run.output();
    // The last sequence sent decides the final state, so the last positions are compared. Autowrap
    // and the cursor must be switched on at the end even if they were never switched off; paste
    // and keypad modes must have been both set and reset.
    const std::size_t wrap_off = out.rfind("\x1b[?7l");
    const std::size_t wrap_on = out.rfind("\x1b[?7h");
    EXPECT_TRUE(wrap_on != std::string::npos && (wrap_off == std::string::npos || wrap_on > wrap_off))
        << what << ": autowrap is left off";
    const std::size_t hidden = out.rfind("\x1b[?25l");
    const std::size_t shown = out.rfind("\x1b[?25h");
    EXPECT_TRUE(shown != std::string::npos && (hidden == std::string::npos || shown > hidden))
        << what << ": the cursor is left hidden";
    EXPECT_NE(out.rfind("\x1b[0 q"), std::string::npos) << what << ": the terminal's own cursor shape";
    const std::size_t paste_on = out.rfind("\x1b[?2004h");
    const std::size_t paste_off = out.rfind("\x1b[?2004l");
    EXPECT_TRUE(paste_on != std::string::npos && paste_off != std::string::npos && paste_off > paste_on)
        << what << ": bracketed paste is left on";
    const std::size_t keypad_on = out.rfind("\x1b[?1h\x1b=");
    const std::size_t keypad_off = out.rfind("\x1b[?1l\x1b>");
    EXPECT_TRUE(keypad_on != std::string::npos && keypad_off != std::string::npos && keypad_off > keypad_on)
        << what << ": the cursor keys and the keypad are left in application mode";
    const std::size_t pushed = out.rfind("\x1b[>1u");
    const std::size_t popped = out.rfind("\x1b[<u");
    if (flag == Flag::pushed) {
        // Ends the function on failure, so the later checks are skipped.
        ASSERT_NE(pushed, std::string::npos) << what << ": the keyboard protocol's flag was never pushed";
        EXPECT_TRUE(popped != std::string::npos && popped > pushed)
            << what << ": the keyboard protocol's flag is left pushed";
    }
    std::size_t pushes = 0, pops = 0;
    for (std::size_t at = out.find("\x1b[>1u"); at != std::string::npos; at = out.find("\x1b[>1u", at + 1))
        ++pushes;
    for (std::size_t at = out.find("\x1b[<u"); at != std::string::npos; at = out.find("\x1b[<u", at + 1))
        ++pops;
    EXPECT_EQ(pushes, pops) << what << ": every push popped once";
    if (flag == Flag::never_pushed) {
        EXPECT_EQ(pushes, 0u) << what << ": the flag pushed";
        EXPECT_EQ(pops, 0u) << what << ": popped what was never pushed";
    }
    // The user's title pushed before kova's first, and back at the end.
    EXPECT_EQ(count_of(out, title_push), count_of(out, title_pop))
        << what << ": every title push popped once";
    if (flag == Flag::pushed) {
        const std::size_t first_title = out.find(title_text);
        ASSERT_NE(first_title, std::string::npos) << what << ": no title";
        EXPECT_LT(out.find(title_push), first_title) << what << ": the user's title not pushed first";
        EXPECT_GT(out.rfind(title_pop), out.rfind(title_text)) << what << ": kova's title left in place";
    } else {
        EXPECT_EQ(count_of(out, title_text), 0u) << what << ": a title before the strings were read";
    }
}

void expect_terminal_untouched(const KovaOnATerminal& run, const std::string& what, const std::string& lines)
{
    EXPECT_TRUE(run.modes_as_before()) << what;
    const std::string& out = run.output();
    // The shorter prefixes cover whole families, such as every private mode; the message skips the
    // escape character to stay printable.
    for (const char* sent : {"\x1b[2J", "\x1b[H", "\x1b[?", "\x1b[>", "\x1b[c"})
        EXPECT_EQ(out.find(sent), std::string::npos) << what << ": sent " << sent + 1;
    std::string text;
    for (std::size_t at = 0; at < out.size(); ++at) {
        // The colours aside, the text alone.
        if (out[at] == '\x1b') {
            // Jumps to the closing m, which the loop then steps over: "\x1b[31mHi" leaves "Hi". A
            // sequence without an m drops the rest.
            at = out.find('m', at);
            if (at == std::string::npos) break;
            continue;
        }
        text += out[at];
    }
    EXPECT_EQ(text, lines) << what;
}

}  // namespace kova_test
