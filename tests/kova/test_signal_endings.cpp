// kova itself on a pseudo-terminal of the test's own, told by a signal to
// end in the middle of an edit: whatever the signal, the terminal gets its
// modes back, autowrap and a visible cursor, bracketed paste off and the
// keyboard protocol's flags as they were, and the edit is in the rescue file
// whenever the program could write it. A terminal that takes no more output,
// a long count at start-up and a file size limit end the run as cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "flow/rescue.h"
#include "tests/kova/kova_on_a_terminal.h"
#include "tests/support/board.h"
#include "tests/support/test_support.h"

namespace {

using kova_test::edited_strings;
using kova_test::expect_terminal_given_back;
using kova_test::expect_terminal_untouched;
using kova_test::keys_of_an_edit;
using kova_test::KovaOnATerminal;
using kova_test::write_pages_file;
using test_support::file_exists;
using test_support::read_file;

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

// --- A terminal that takes no more output, a long start, a file size limit ------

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
