// kova itself on a pseudo-terminal of the test's own, ended by a fault of
// its own in the middle of a save, and a text command ended by one in its
// rewrite: the terminal given back, the old STRING.DAT whole, no new file
// left, and the edits in the rescue file whenever they could be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "flow/rescue.h"
#include "flow/strings_file.h"
#include "kova/command_line.h"
#include "kova/kova_program.h"
#include "kova/text_commands.h"
#include "platform/backend.h"
#include "platform/crash_rescue.h"
#include "platform/dos_faults.h"
#include "platform/terminal_backend.h"
#include "tests/kova/kova_on_a_terminal.h"
#include "tests/support/board.h"
#include "tests/support/test_support.h"

namespace {

using kova_test::edited_strings;
using kova_test::expect_terminal_given_back;
using kova_test::keys_of_an_edit;
using kova_test::KovaOnATerminal;
using kova_test::write_pages_file;
using test_support::file_exists;
using test_support::read_file;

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
// is written (as the owner and the permission bits are given to it), or
// after it is closed and before it is renamed over the old one: the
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
        {"putting the new file in place", CrashStep::putting_in_place, keys_of_an_edit, {no_limit, no_limit}, Rescue::kept},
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
// STRING.DAT (as the new file takes the old one's owner, or between its
// close and its rename), with --backup after STRING.BAK is made, or that a
// SIGTERM ends as the new file is made: the old STRING.DAT whole, no new
// file left, and the signal's own default action run.
TEST(CrashEnding, ATextCommandEndedInARewriteLeavesNoNewFile)
{
    using platform::dos::CrashStep;
    struct Case {
        CrashStep step;
        int signal;  // 0: a fault, SIGSEGV
        bool backup;
        const char* label;
    };
    const Case cases[] = {
        {CrashStep::giving_owner, 0, false, "--import"},
        {CrashStep::giving_owner, 0, true, "with --backup"},
        {CrashStep::putting_in_place, 0, false, "--import, before the rename"},
        {CrashStep::making_new_file, SIGTERM, false, "SIGTERM as the new file is made"},
    };
    for (const auto& [step, sent, backup, label] : cases) {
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
            if (sent != 0) {
                platform::dos::signal_at(step, sent);
            } else {
                platform::dos::crash_at(step);
            }
            _exit(kova::import_strings(line) == 0 ? 126 : 127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << label << " ended with " << status;
        EXPECT_EQ(WTERMSIG(status), sent != 0 ? sent : SIGSEGV) << label;
        EXPECT_EQ(read_file("DATA/STRING.DAT"), strings_before) << label;
        if (backup) {
            EXPECT_EQ(read_file("DATA/STRING.BAK"), strings_before) << label;
        }
        EXPECT_EQ(test_support::new_files_left("DATA"), "") << label;
    }
}

}  // namespace
