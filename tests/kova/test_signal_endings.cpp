// kova itself on a pseudo-terminal of the test's own, told by a signal to
// end in the middle of an edit: whatever the signal, the terminal gets its
// modes back, autowrap and a visible cursor, bracketed paste off and the
// keyboard protocol's flags as they were, and the edit is in the rescue file
// whenever the program could write it. The terminal answers the keyboard
// queries as one that speaks the keyboard protocol does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flow/pages_file.h"
#include "flow/rescue.h"
#include "kova/command_line.h"
#include "kova/kova_program.h"
#include "kova/text_commands.h"
#include "platform/backend.h"
#include "platform/dos_files.h"
#include "platform/pending_input.h"
#include "platform/terminal_backend.h"
#include "tests/support/board.h"
#include "tests/support/pages_file_bytes.h"
#include "tests/support/test_support.h"

namespace {

using test_support::file_exists;
using test_support::read_file;

const std::string kova_binary = std::string(KOVA_BINARY_DIR) + "/kova";
constexpr long keys_escape_wait_ms = platform::keys::escape_wait_ms;

bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// KOVA.DAT as kova writes it on a first run, so that no start-up message waits a second.
void write_pages_file() { test_support::write_file("KOVA.DAT", test_support::encoded_pages()); }

// The strings after the keys of an edit: Z appended to item 1.
std::string edited_strings()
{
    flow::StringRecord r = test_support::board_strings();
    r.anonymous_note.chars[r.anonymous_note.length++] = 'Z';
    return test_support::encoded_strings(r);
}

const std::string keys_of_an_edit = "\r\rZ\r";  // strings screen, item 1, Z, keep

// How long a wait gives kova: it answers in milliseconds, this is room for a
// machine under heavy load (the sanitizers' build among them).
constexpr auto patience = std::chrono::seconds(60);

// One run of kova in the current directory on a pseudo-terminal.
class KovaOnATerminal {
  public:
    // The file size limit: the soft one, and the hard one above it.
    explicit KovaOnATerminal(rlim_t soft_size_limit = RLIM_INFINITY, rlim_t hard_size_limit = RLIM_INFINITY)
    {
        start({soft_size_limit, hard_size_limit}, nullptr);
    }
    // kova run by run_here in a copy of the test's own process, for what only
    // a run from inside can bring about (a crash at a step of its own).
    explicit KovaOnATerminal(void (*run_here)()) { start({RLIM_INFINITY, RLIM_INFINITY}, run_here); }

    ~KovaOnATerminal()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void type(const std::string& bytes)
    {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Until kova waits for a key with every byte typed read and drawn.
    bool wait_until_idle()
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        int quiet_checks = 0;
        while (quiet_checks < 5 && std::chrono::steady_clock::now() < deadline) {
            const bool drew = drain(10);
            quiet_checks = !drew && waiting_for_keys() ? quiet_checks + 1 : 0;
        }
        return quiet_checks >= 5;
    }

    // Waits for the end of the run; false when it did not end in time.
    bool wait_for_end()
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            drain(10);
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                ended_ = true;
                drain(50);
                return true;
            }
        }
        return false;
    }

    // Waits for the end of the run reading nothing of what kova sends.
    bool wait_for_end_unread()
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

    // Asleep in a write to the terminal; false also when the system does not tell.
    bool blocked_writing() const
    {
        std::ifstream syscall_file("/proc/" + std::to_string(pid_) + "/syscall");
        std::string number;
        syscall_file >> number;
        return number == std::to_string(SYS_write);
    }

    // The terminal's file flags, which kova shares with the test.
    int file_flags() const { return fcntl(slave_, F_GETFL); }

    int status() const { return status_; }
    void wait_briefly() { drain(1); }
    const std::string& output() const { return output_; }
    bool modes_as_before() const
    {
        termios after{};
        return tcgetattr(slave_, &after) == 0 && same_modes(before_, after);
    }

  private:
    void start(rlimit size_limit, void (*run_here)())
    {
        winsize size{25, 80, 0, 0};
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        tcgetattr(slave_, &before_);
        for (std::string& word : command_) argv_.push_back(word.data());
        argv_.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) run_child(size_limit, run_here);
    }

    [[noreturn]] void run_child(rlimit size_limit, void (*run_here)())
    {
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
        for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        setrlimit(RLIMIT_FSIZE, &size_limit);
        setenv("TERM", "xterm-256color", 1);
        unsetenv("COLORTERM");
        if (run_here != nullptr) run_here();
        execv(argv_[0], argv_.data());
        _exit(127);
    }

    // Reads what kova sent, waiting at most wait_ms for the first byte; true when there was any.
    bool drain(int wait_ms)
    {
        bool any = false;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, any ? 0 : wait_ms) <= 0 || !(p.revents & POLLIN)) return any;
            char bytes[4096];
            const ssize_t n = read(master_, bytes, sizeof bytes);
            if (n <= 0) return any;
            output_.append(bytes, static_cast<std::size_t>(n));
            any = true;
            answer_keyboard_queries();
        }
    }

    // As a terminal that speaks the keyboard protocol and knows none of the
    // other queries: the flags (none pushed yet), then the primary device
    // attributes.
    void answer_keyboard_queries()
    {
        if (answered_ || output_.find("\x1b[?1036$p\x1b[c") == std::string::npos) return;
        answered_ = true;
        const std::string answers = "\x1b[?0u\x1b[?62;22c";
        if (write(master_, answers.data(), answers.size()) != static_cast<ssize_t>(answers.size()))
            answered_ = false;
    }

    // Asleep in poll with nothing typed left unread.
    bool waiting_for_keys() const
    {
        int unread = 0;
        if (ioctl(slave_, FIONREAD, &unread) != 0 || unread != 0) return false;
        const std::string proc = "/proc/" + std::to_string(pid_);
        std::ifstream stat_file(proc + "/stat");
        std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
        const std::size_t after_name = stat.rfind(')');
        if (after_name == std::string::npos || after_name + 2 >= stat.size() || stat[after_name + 2] != 'S')
            return false;
        std::ifstream wchan_file(proc + "/wchan");
        std::string wchan;
        wchan_file >> wchan;
        // Some kernels keep wchan to themselves; sleeping and quiet then has to do.
        return wchan.empty() || wchan == "0" || wchan.find("poll") != std::string::npos;
    }

    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    pid_t pid_ = -1;
    // kova's command line, made before the fork: the child only executes it.
    std::vector<std::string> command_ = test_support::program_command(kova_binary);
    std::vector<char*> argv_;
    bool ended_ = false;
    bool answered_ = false;
    int status_ = 0;
    std::string output_;
};

// Whether kova had pushed the keyboard protocol's flag by the end: it does
// once the terminal has answered, and a run that ends at start ends first.
// A run that ends at start has set no title either.
enum class Flag : std::uint8_t { pushed, never_pushed };

std::size_t count_of(const std::string& out, const std::string& sequence)
{
    std::size_t n = 0;
    for (std::size_t at = out.find(sequence); at != std::string::npos; at = out.find(sequence, at + 1)) ++n;
    return n;
}

constexpr const char* title_push = "\x1b[22;0t";
constexpr const char* title_pop = "\x1b[23;0t";
constexpr const char* title_text = "\x1b]2;";

// The terminal's own modes, autowrap and a visible cursor are back at the
// end; the flag popped once for each push.
void expect_terminal_given_back(const KovaOnATerminal& run, const std::string& what, Flag flag = Flag::pushed)
{
    EXPECT_TRUE(run.modes_as_before()) << what;
    const std::string& out = run.output();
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

enum class Outcome : std::uint8_t {
    ends_with_rescue,  // the main line ends the run, the edits go to the rescue file
    carries_on,        // kova goes on as before
};

struct SignalCase {
    int number;
    Outcome outcome;
    int exit_code;  // for ends_with_rescue
};

std::string signal_name(int number)
{
    const char* abbreviation = sigabbrev_np(number);
    if (number == SIGRTMIN) return "RTMIN";
    if (number == SIGRTMAX) return "RTMAX";
    return abbreviation != nullptr ? abbreviation : std::to_string(number);
}

std::vector<SignalCase> signal_cases()
{
    // clang-format off
    std::vector<SignalCase> cases = {
        {SIGTERM, Outcome::ends_with_rescue, 143},   {SIGHUP, Outcome::ends_with_rescue, 129},
        {SIGPIPE, Outcome::ends_with_rescue, 129},   {SIGQUIT, Outcome::ends_with_rescue, 131},
        {SIGUSR1, Outcome::ends_with_rescue, 138},   {SIGUSR2, Outcome::ends_with_rescue, 140},
        {SIGALRM, Outcome::ends_with_rescue, 142},   {SIGVTALRM, Outcome::ends_with_rescue, 154},
        {SIGPROF, Outcome::ends_with_rescue, 155},   {SIGXCPU, Outcome::ends_with_rescue, 152},
        {SIGIO, Outcome::ends_with_rescue, 157},     {SIGPWR, Outcome::ends_with_rescue, 158},
        {SIGSTKFLT, Outcome::ends_with_rescue, 144}, {SIGTRAP, Outcome::ends_with_rescue, 133},
        {SIGSYS, Outcome::ends_with_rescue, 159},    {SIGRTMIN, Outcome::ends_with_rescue, 128 + SIGRTMIN},
        {SIGRTMAX, Outcome::ends_with_rescue, 128 + SIGRTMAX},
        // Sent by another process, the crash signals too ask the run to end.
        {SIGSEGV, Outcome::ends_with_rescue, 139},   {SIGABRT, Outcome::ends_with_rescue, 134},
        {SIGBUS, Outcome::ends_with_rescue, 135},    {SIGFPE, Outcome::ends_with_rescue, 136},
        {SIGILL, Outcome::ends_with_rescue, 132},
        {SIGXFSZ, Outcome::carries_on, 0},           {SIGINT, Outcome::carries_on, 0},
        {SIGWINCH, Outcome::carries_on, 0},          {SIGCONT, Outcome::carries_on, 0},
        {SIGCHLD, Outcome::carries_on, 0},           {SIGURG, Outcome::carries_on, 0},
    };
    // clang-format on
    return cases;
}

void PrintTo(const SignalCase& c, std::ostream* os) { *os << "SIG" << signal_name(c.number); }

class SignalEnding : public ::testing::TestWithParam<SignalCase> {
  protected:
    void SetUp() override
    {
        test_support::make_board();
        write_pages_file();
    }
    test_support::ScratchDir dir;
};

TEST_P(SignalEnding, GivesTheTerminalBackAndKeepsTheEdits)
{
    const SignalCase c = GetParam();
    const std::string name = signal_name(c.number);
    if (!test_support::signal_can_be_sent(c.number))
        GTEST_SKIP() << "this system keeps SIG" << name << " to itself";
    const std::string strings_before = read_file("DATA/STRING.DAT");
    const std::string rescue = std::string("DATA/") + flow::rescue_file_name;

    KovaOnATerminal run;
    ASSERT_TRUE(run.started());
    run.type(keys_of_an_edit);
    ASSERT_TRUE(run.wait_until_idle()) << "kova never waited for the next key";
    ASSERT_EQ(kill(run.pid(), c.number), 0);

    if (c.outcome == Outcome::carries_on) {
        ASSERT_TRUE(run.wait_until_idle()) << name;
        ASSERT_EQ(waitpid(run.pid(), nullptr, WNOHANG), 0) << name << " ended kova";
        // Still the same session: the edit is there to be rescued at the end.
        ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
    }
    ASSERT_TRUE(run.wait_for_end()) << name << " did not end kova";

    ASSERT_TRUE(WIFEXITED(run.status())) << name << " killed kova";
    EXPECT_EQ(WEXITSTATUS(run.status()), c.outcome == Outcome::carries_on ? 143 : c.exit_code) << name;
    EXPECT_EQ(read_file(rescue), edited_strings()) << name;
    const std::size_t told = run.output().rfind("Unsaved edits kept in");
    EXPECT_NE(told, std::string::npos) << name;
    EXPECT_GT(told, run.output().rfind("\x1b[?7h")) << "the line comes after the terminal is given back";
    expect_terminal_given_back(run, name);
    EXPECT_EQ(read_file("DATA/STRING.DAT"), strings_before) << name;
}

INSTANTIATE_TEST_SUITE_P(EverySignal, SignalEnding, ::testing::ValuesIn(signal_cases()),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                             return signal_name(param.param.number);
                         });

// --- A crash ----------------------------------------------------------------------

// Where the run in the test's process crashes (a step of the save), and
// its file size limit.
platform::dos::CrashStep crash_step = platform::dos::CrashStep::none;
rlimit crash_size_limit{RLIM_INFINITY, RLIM_INFINITY};
// The crash handler's rescue faults in its turn, as it may when what it
// reads is what went wrong: its encoder is one that stores to nowhere.
bool crash_in_the_rescue = false;

void encode_to_nowhere(std::uint8_t*)
{
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 0;
}

[[noreturn]] void run_kova_crashing_in_the_save()
{
    setrlimit(RLIMIT_FSIZE, &crash_size_limit);
    platform::dos::clear_failures();
    platform::dos::crash_at(crash_step);
    if (crash_in_the_rescue) {
        // Prepared first, it stands: the run's own preparation changes nothing.
        platform::dos::CrashRescue faulty;
        faulty.encode = encode_to_nowhere;
        faulty.record_size = flow::string_record_size;
        faulty.unsaved = [] { return true; };
        faulty.name = flow::rescue_file_name;
        platform::dos::prepare_crash_rescue(faulty);
    }
    if (!platform::terminal::start(true)) _exit(125);
    platform::select_backend(platform::BackendKind::terminal);
    const screen::ProgramEnd end = kova::run_kova();
    platform::restore_terminal();
    _exit(end.exit_code == 0 ? 126 : end.exit_code);
}

// A fault in the middle of a save, after the new file is made and before it
// is written (as the owner and the permission bits are given to it): the
// terminal back, the old STRING.DAT whole, no new file left, and the edits
// in the rescue file, which a line of its own names, before the signal's own
// default action runs. The rescue file grows past a soft file size limit,
// never past a hard one. A rescue that faults too still gives the terminal back.
TEST(CrashEnding, AFaultInTheSaveLeavesNoNewFileAndKeepsTheEdits)
{
    using platform::dos::CrashStep;
    enum class Rescue : std::uint8_t { kept, lost, none };
    struct Case {
        const char* label;
        CrashStep step;
        std::string keys;  // on the strings screen, before the save
        rlimit size_limit;
        Rescue rescue;
        bool rescue_faults = false;
    };
    constexpr rlim_t no_limit = RLIM_INFINITY;
    // clang-format off
    const Case cases[] = {
        {"giving the owner, with an edit", CrashStep::giving_owner, keys_of_an_edit, {no_limit, no_limit}, Rescue::kept},
        {"giving the mode, with an edit", CrashStep::giving_mode, keys_of_an_edit, {no_limit, no_limit}, Rescue::kept},
        {"giving the owner, nothing edited", CrashStep::giving_owner, "", {no_limit, no_limit}, Rescue::none},
        {"an item opened and left as it was", CrashStep::giving_owner, "\r\rZ\x1b", {no_limit, no_limit}, Rescue::none},
        {"a soft file size limit", CrashStep::giving_owner, keys_of_an_edit, {4096, no_limit}, Rescue::kept},
        {"a hard file size limit", CrashStep::giving_owner, keys_of_an_edit, {4096, 4096}, Rescue::lost},
        {"a fault in the rescue too", CrashStep::giving_owner, keys_of_an_edit, {no_limit, no_limit}, Rescue::none, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        test_support::ScratchDir dir;
        test_support::make_board();
        write_pages_file();
        const std::string strings_before = read_file("DATA/STRING.DAT");
        const std::string rescue = std::string("DATA/") + flow::rescue_file_name;
        crash_step = c.step;
        crash_size_limit = c.size_limit;
        crash_in_the_rescue = c.rescue_faults;
        KovaOnATerminal run(run_kova_crashing_in_the_save);
        ASSERT_TRUE(run.started());
        if (!c.keys.empty()) {
            run.type(c.keys);
            ASSERT_TRUE(run.wait_until_idle()) << c.label;
            run.type("\x1b");  // back to the main menu
        }
        ASSERT_TRUE(run.wait_until_idle()) << c.label;
        run.type("\x1b[B\r");  // Down to "SAVE STRiNGS", Enter
        ASSERT_TRUE(run.wait_for_end()) << c.label;
        ASSERT_TRUE(WIFSIGNALED(run.status())) << c.label << " ended with " << run.status();
        EXPECT_EQ(WTERMSIG(run.status()), SIGSEGV) << c.label << ": the default action still runs";

        EXPECT_EQ(read_file("DATA/STRING.DAT"), strings_before) << c.label;
        EXPECT_EQ(test_support::new_files_left("DATA"), "") << c.label;
        const std::string& out = run.output();
        const std::size_t told = out.find("Unsaved edits ");
        if (c.rescue == Rescue::kept) {
            EXPECT_EQ(read_file(rescue), edited_strings()) << c.label;
            const std::string path = dir.path() + "/" + rescue;
            EXPECT_EQ(out.find("Unsaved edits kept in " + path + ".\r"), told) << c.label;
        } else {
            EXPECT_FALSE(file_exists(rescue)) << c.label;
            EXPECT_FALSE(file_exists(flow::rescue_file_name)) << c.label;
        }
        if (c.rescue == Rescue::lost) {
            EXPECT_EQ(out.find("Unsaved edits lost: no rescue file could be written (error 101).\r"), told)
                << c.label;
        }
        if (c.rescue == Rescue::none) {
            EXPECT_EQ(told, std::string::npos) << c.label;
        } else {
            ASSERT_NE(told, std::string::npos) << c.label;
            EXPECT_GT(told, out.rfind("\x1b[?7h"))
                << c.label << ": the line comes after the terminal is given back";
        }
        expect_terminal_given_back(run, c.label);
    }
}

// A text command that a fault ends in the middle of its rewrite of
// STRING.DAT (as the new file takes the old one's owner), with --backup
// after STRING.BAK is made: the old STRING.DAT whole, no new file left, and
// the signal's own default action run.
TEST(CrashEnding, ATextCommandEndedInARewriteLeavesNoNewFile)
{
    for (const bool backup : {false, true}) {
        test_support::ScratchDir dir;
        test_support::make_board();
        test_support::write_file("set1.txt", "1 \"|14Nobody\"\n");
        const std::string strings_before = read_file("DATA/STRING.DAT");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
            char program[] = "kova", text[] = "--import=set1.txt", keep[] = "--backup";
            char* args[] = {program, text, backup ? keep : nullptr, nullptr};
            kova::CommandLine line;
            if (kova::read_command_line(backup ? 3 : 2, args, line) != kova::keep_going) _exit(125);
            platform::dos::clear_failures();
            platform::dos::crash_at(platform::dos::CrashStep::giving_owner);
            _exit(kova::import_strings(line) == 0 ? 126 : 127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const char* label = backup ? "with --backup" : "--import";
        ASSERT_TRUE(WIFSIGNALED(status)) << label << " ended with " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV) << label;
        EXPECT_EQ(read_file("DATA/STRING.DAT"), strings_before) << label;
        if (backup) {
            EXPECT_EQ(read_file("DATA/STRING.BAK"), strings_before) << label;
        }
        EXPECT_EQ(test_support::new_files_left("DATA"), "") << label;
    }
}

// --- A terminal that speaks the keyboard protocol ---------------------------------

class KeyboardProtocol : public ::testing::Test {
  protected:
    void SetUp() override
    {
        test_support::make_board();
        write_pages_file();
    }
    // The milliseconds from typing the bytes to the first byte of kova's answer.
    static long first_answer_ms(KovaOnATerminal& run, const std::string& bytes)
    {
        const std::size_t before = run.output().size();
        const auto start = std::chrono::steady_clock::now();
        run.type(bytes);
        while (run.output().size() == before &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
            run.wait_briefly();
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
    }
    test_support::ScratchDir dir;
};

TEST_F(KeyboardProtocol, EscLeavesTheLineEditorAtOnceAndEveryEndingPopsTheFlag)
{
    KovaOnATerminal run;
    ASSERT_TRUE(run.started());
    run.type("\r\r");  // the strings screen, then item 1 in the line editor
    ASSERT_TRUE(run.wait_until_idle());
    EXPECT_NE(run.output().find("\x1b[>1u"), std::string::npos) << "the flag pushed once the answers came";

    // The protocol's Esc is whole at once; a lone ESC waits for more first.
    long fastest = 1000;
    for (int i = 0; i < 3 && fastest >= keys_escape_wait_ms; ++i) {
        fastest = std::min(fastest, first_answer_ms(run, "\x1b[27u"));
        ASSERT_TRUE(run.wait_until_idle());
        run.type("\r");
        ASSERT_TRUE(run.wait_until_idle());
    }
    EXPECT_LT(fastest, keys_escape_wait_ms) << "the line editor was left only after a wait";
    EXPECT_GE(first_answer_ms(run, "\x1b"), keys_escape_wait_ms) << "a lone ESC was taken before its wait";
    ASSERT_TRUE(run.wait_until_idle());

    // Stopped from outside: popped while stopped, pushed again once running
    // (kova is a group of its own here, so the stop itself does not hold).
    const std::size_t before_stop = run.output().size();
    ASSERT_EQ(kill(run.pid(), SIGTSTP), 0);
    ASSERT_TRUE(run.wait_until_idle());
    const std::string around_stop = run.output().substr(before_stop);
    const std::size_t popped = around_stop.find("\x1b[<u");
    EXPECT_NE(popped, std::string::npos) << "popped for the stop";
    EXPECT_NE(around_stop.find("\x1b[>1u", popped), std::string::npos) << "pushed again after it";
    const std::size_t title_back = around_stop.find(title_pop);
    ASSERT_NE(title_back, std::string::npos) << "the user's title back for the stop";
    const std::size_t title_again = around_stop.find(title_push, title_back);
    ASSERT_NE(title_again, std::string::npos) << "the user's title kept again after it";
    EXPECT_NE(around_stop.find(title_text, title_again), std::string::npos) << "kova's title again after it";

    // The exit screen: Esc to the main menu, "EXiT TO DOS", and no save.
    run.type("\x1b[27u\x1b[B\x1b[B\rn");
    ASSERT_TRUE(run.wait_for_end());
    ASSERT_TRUE(WIFEXITED(run.status()));
    EXPECT_EQ(WEXITSTATUS(run.status()), 0);
    expect_terminal_given_back(run, "the exit screen");
}

// A run that ends before its first frame has sent the terminal nothing to
// undo: no clear, no mode, no query; only what it wrote, as lines from where
// the shell's cursor stood. Its modes are back.
void expect_terminal_untouched(const KovaOnATerminal& run, const std::string& what, const std::string& lines)
{
    EXPECT_TRUE(run.modes_as_before()) << what;
    const std::string& out = run.output();
    for (const char* sent : {"\x1b[2J", "\x1b[H", "\x1b[?", "\x1b[>", "\x1b[c"})
        EXPECT_EQ(out.find(sent), std::string::npos) << what << ": sent " << sent + 1;
    std::string text;
    for (std::size_t at = 0; at < out.size(); ++at) {
        // The colours aside, the text alone.
        if (out[at] == '\x1b') {
            at = out.find('m', at);
            if (at == std::string::npos) break;
            continue;
        }
        text += out[at];
    }
    EXPECT_EQ(text, lines) << what;
}

// --- The title --------------------------------------------------------------------

void run_kova_without_title_option()
{
    // Through the emulator too, in a build for another machine.
    std::vector<std::string> command = test_support::program_command(kova_binary);
    command.push_back("--no-title");
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}
void run_kova_with_no_title_variable() { setenv("KOVA_NO_TITLE", "1", 1); }
void run_kova_with_empty_no_title_variable() { setenv("KOVA_NO_TITLE", "", 1); }

// The title goes out with the frames and tells the edits; --no-title and
// KOVA_NO_TITLE leave the terminal's own alone, with nothing sent for it.
TEST_F(KeyboardProtocol, TheTitleTellsTheEditsUnlessLeftAlone)
{
    struct Case {
        const char* label;
        void (*run_here)();
        bool titled;
    };
    const Case cases[] = {
        {"a title", nullptr, true},
        {"--no-title", run_kova_without_title_option, false},
        {"KOVA_NO_TITLE=1", run_kova_with_no_title_variable, false},
        {"KOVA_NO_TITLE empty", run_kova_with_empty_no_title_variable, true},
    };
    const std::string titled = std::string(title_text) + "kova - " + dir.path() + "/DATA";
    for (const Case& c : cases) {
        KovaOnATerminal run = c.run_here ? KovaOnATerminal(c.run_here) : KovaOnATerminal();
        ASSERT_TRUE(run.started()) << c.label;
        ASSERT_TRUE(run.wait_until_idle()) << c.label;
        run.type(keys_of_an_edit);
        ASSERT_TRUE(run.wait_until_idle()) << c.label;
        run.type("\x1b[27u\x1b[B\r");  // back to the main menu, "SAVE STRiNGS"
        ASSERT_TRUE(run.wait_until_idle()) << c.label;
        run.type("\x1b[B\r");  // "EXiT TO DOS"
        ASSERT_TRUE(run.wait_for_end()) << c.label;
        const std::string& out = run.output();
        if (c.titled) {
            const std::size_t first = out.find(titled + "\x1b\\");
            EXPECT_NE(first, std::string::npos) << c.label;
            const std::size_t unsaved = out.find(titled + " - 1 unsaved\x1b\\", first);
            EXPECT_NE(unsaved, std::string::npos) << c.label;
            EXPECT_NE(out.find(titled + " - saved ", unsaved), std::string::npos) << c.label;
            expect_terminal_given_back(run, c.label);
        } else {
            EXPECT_EQ(count_of(out, title_push) + count_of(out, title_pop) + count_of(out, title_text), 0u)
                << c.label;
        }
    }
}

TEST_F(KeyboardProtocol, AFatalErrorAtStartLeavesNoAnswerAndNoFlag)
{
    std::remove("DATA/STRING.DAT");
    KovaOnATerminal run;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for_end());
    ASSERT_TRUE(WIFEXITED(run.status()));
    EXPECT_EQ(WEXITSTATUS(run.status()), 2);
    expect_terminal_untouched(run, "a fatal error at start",
                              "Fatal Error!  Could not load STRING.DAT!\r\n"
                              "Please notify the author of this problem.\r\n");
}

// A terminal that takes no more output (a frozen connection, a window that
// nobody reads) while kova waits to write to it: the signal still ends the
// run at once, with the edits in the rescue file and the modes given back.
void end_on_a_stalled_terminal(int signal_number, int exit_code)
{
    test_support::ScratchDir dir;
    test_support::make_board();
    write_pages_file();
    KovaOnATerminal run;
    ASSERT_TRUE(run.started());
    run.type(keys_of_an_edit);
    ASSERT_TRUE(run.wait_until_idle());
    const int flags_before = run.file_flags();
    // Page turns, each drawn on its own, that nobody reads, until the terminal is full.
    for (int i = 0; i < 1000 && !run.blocked_writing(); ++i) {
        run.type(i % 2 == 0 ? "\x1b[6~" : "\x1b[5~");
        usleep(2000);
    }
    usleep(100000);
    if (!run.blocked_writing()) GTEST_SKIP() << "the system does not tell that kova waits in a write";

    ASSERT_EQ(kill(run.pid(), signal_number), 0);
    ASSERT_TRUE(run.wait_for_end_unread()) << "kova waited on the terminal instead of ending";
    ASSERT_TRUE(WIFEXITED(run.status()));
    EXPECT_EQ(WEXITSTATUS(run.status()), exit_code);
    EXPECT_EQ(read_file(std::string("DATA/") + flow::rescue_file_name), edited_strings());
    EXPECT_TRUE(run.modes_as_before());
    EXPECT_EQ(run.file_flags(), flags_before) << "the shell's terminal is left without blocking";
}

TEST(SignalEndingOnAStalledTerminal, EndsAndKeepsTheEdits)
{
    end_on_a_stalled_terminal(SIGTERM, 143);
    end_on_a_stalled_terminal(SIGHUP, 129);
}

// Start-up counts the schemes of SCHEME.DAT record by record: one of 2 GiB
// (a damaged file, say) takes long, and a stop signal ends the count at once.
TEST(SignalEndingAtStartUp, EndsTheCountOfAHugeSchemeFile)
{
    test_support::ScratchDir dir;
    test_support::make_board();
    write_pages_file();
    std::filesystem::resize_file("DATA/SCHEME.DAT", std::uintmax_t{231} * 9'300'000);
    KovaOnATerminal run;
    ASSERT_TRUE(run.started());
    usleep(300000);
    ASSERT_EQ(waitpid(run.pid(), nullptr, WNOHANG), 0) << "kova counted 2 GiB in 0.3 seconds";
    ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
    ASSERT_TRUE(run.wait_for_end()) << "SIGTERM did not end the count";
    ASSERT_TRUE(WIFEXITED(run.status()));
    EXPECT_EQ(WEXITSTATUS(run.status()), 143);
    expect_terminal_untouched(run, "a stop while counting the schemes", "");
}

// STRING.DAT is 4166 bytes: a limit of 4096 cuts its write short. The save
// fails as on a full disk, the run ends, and the edits go to the rescue file
// wherever the hard limit lets it grow: past a soft limit, but never past a
// hard one.
TEST(SignalEndingBeyondTheFileSizeLimit, ASaveFailsAsOnAFullDiskAndTheRescueTakesWhatTheHardLimitAllows)
{
    struct Case {
        const char* label;
        rlim_t soft;
        rlim_t hard;
        bool edited;
        const char* rescue_line;  // nullptr: none
    };
    const Case cases[] = {
        {"no edit", 4096, 4096, false, nullptr},
        {"an edit, a hard limit", 4096, 4096, true,
         "Unsaved edits lost: no rescue file could be written (error 101)."},
        {"an edit, a soft limit", 4096, RLIM_INFINITY, true, "Unsaved edits kept in "},
    };
    for (const Case& c : cases) {
        test_support::ScratchDir dir;
        test_support::make_board();
        write_pages_file();
        const std::string strings_before = read_file("DATA/STRING.DAT");
        KovaOnATerminal run(c.soft, c.hard);
        ASSERT_TRUE(run.started());
        if (c.edited) {
            run.type(keys_of_an_edit);
            ASSERT_TRUE(run.wait_until_idle());
            run.type("\x1b");  // back to the main menu
            ASSERT_TRUE(run.wait_until_idle());
        }
        ASSERT_TRUE(run.wait_until_idle());
        run.type("\x1b[B\r");  // Down to "SAVE STRiNGS", Enter
        ASSERT_TRUE(run.wait_for_end()) << c.label << ": the save neither failed nor ended kova";
        ASSERT_TRUE(WIFEXITED(run.status())) << c.label << ": SIGXFSZ killed kova";
        EXPECT_EQ(WEXITSTATUS(run.status()), 101) << c.label;
        const std::size_t report = run.output().find("Runtime error 101 at writing STRING.DAT.");
        EXPECT_NE(report, std::string::npos) << c.label;
        const std::string rescue = std::string("DATA/") + flow::rescue_file_name;
        if (c.rescue_line == nullptr) {
            EXPECT_EQ(run.output().find("Unsaved edits"), std::string::npos) << c.label;
        } else {
            EXPECT_NE(run.output().find(c.rescue_line, report), std::string::npos) << c.label;
        }
        if (c.hard == RLIM_INFINITY) {
            EXPECT_EQ(read_file(rescue), edited_strings()) << c.label;
        } else {
            EXPECT_FALSE(file_exists(rescue)) << c.label;
            EXPECT_FALSE(file_exists(flow::rescue_file_name)) << c.label;
        }
        EXPECT_EQ(read_file("DATA/STRING.DAT"), strings_before) << c.label;
        EXPECT_EQ(test_support::new_files_left("DATA"), "") << c.label;
        expect_terminal_given_back(run, c.label);
    }
}

}  // namespace
