// kova itself on a pseudo-terminal of the test's own that speaks the
// keyboard protocol: Esc without the wait, the flag pushed and popped on
// every way out and around a stop, the window title and the options that
// leave it alone, and a run that ends at start sending nothing to undo.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pending_input.h"
#include "tests/kova/kova_on_a_terminal.h"
#include "tests/support/board.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using kova_test::count_of;
using kova_test::expect_terminal_given_back;
using kova_test::expect_terminal_untouched;
using kova_test::keys_of_an_edit;
using kova_test::KovaOnATerminal;
using kova_test::title_pop;
using kova_test::title_push;
using kova_test::title_text;
using kova_test::write_pages_file;

constexpr long keys_escape_wait_ms = platform::keys::escape_wait_ms;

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

// --- The title --------------------------------------------------------------------

void run_kova_without_title_option()
{
    // Through the emulator too, in a build for another machine.
    std::vector<std::string> command = test_support::program_command(test_support::kova_binary());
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

}  // namespace
