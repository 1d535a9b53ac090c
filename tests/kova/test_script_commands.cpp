// kova's one-line commands for scripts, run as the built program: --get,
// --set, --check, --diff and --backup, what each writes, its exit code and
// the files it touches, on a small board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "flow/strings_file.h"
#include "kova/command_line.h"
#include "tests/support/board.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using test_support::kova_binary;
using test_support::ProgramRun;
using test_support::run_program;
using test_support::snapshot;
using test_support::touched;
using test_support::write_file;

// What follows every error of the command line: the synopsis of --help and
// the pointer to it (the command-line tests check its form).
std::string usage() { return kova::kova_usage_line + "\n"; }

std::string strings_with(void (*change)(flow::StringRecord&))
{
    flow::StringRecord record = test_support::board_strings();
    change(record);
    return test_support::encoded_strings(record);
}

// A STRING.DAT in `directory` and a KOVA.CFG there naming its DATA.
void make_board_in(const std::string& directory)
{
    std::filesystem::create_directories(directory);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    test_support::make_board();
    std::filesystem::current_path(before);
}

// The board of the tests in DATA, named by KOVA.CFG, and files to compare
// with it and to check: one that differs in items 1 and 5, one that holds
// the same values with other bytes behind their lengths, one with a fault
// of each kind, one too short; boards whose STRING.BAK is a link or a FIFO.
void make_files()
{
    test_support::make_board();
    write_file("other.dat", strings_with([](flow::StringRecord& r) {
                   r.anonymous_note.assign("|14Nobody");
                   r.echo_character = '#';
               }));
    write_file("same.dat", strings_with([](flow::StringRecord& r) { r.login_prompt_1.chars[70] ^= 1; }));
    write_file("faulty.dat", strings_with([](flow::StringRecord& r) {
                   r.anonymous_note.assign("Hi|1");
                   r.chat_begin.assign("\x1b[1mChat");
                   r.continue_prompt.assign(std::string(60, 'c'));
               }));
    write_file("short.dat", std::string(100, 'x'));
    std::filesystem::create_symlink("other.dat", "link.dat");
    test_support::make_special("fifo", test_support::SpecialFile::fifo);
    write_file("set1.txt", "1 \"|14Nobody\"\n");
    std::filesystem::copy_file("DATA/STRING.DAT", "readonly.dat");
    std::filesystem::permissions("readonly.dat", std::filesystem::perms::owner_read);
    write_file("elsewhere.dat", "left alone");
    make_board_in("linkbak");
    std::filesystem::create_symlink("../../elsewhere.dat", "linkbak/DATA/STRING.BAK");
    make_board_in("fifobak");
    test_support::make_special("fifobak/DATA/STRING.BAK", test_support::SpecialFile::fifo);
}

struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    std::string out;          // standard output, all of it
    std::string err;          // standard error, all of it
    std::string touched;      // files changed or made, by name
    std::string output = "";  // standard output: a file, or the device named
};

void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        test_support::ScratchDir dir;
        make_files();
        const auto before = snapshot();
        const ProgramRun run = run_program(kova_binary(), c.args, c.env, "/dev/null", c.output);
        std::string shown;
        for (const std::string& a : c.env) shown += a + " ";
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(run.exit_code, c.exit_code) << shown << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << shown;
        EXPECT_EQ(run.err, c.err) << shown;
        EXPECT_EQ(touched(before, snapshot()), c.touched) << shown;
    }
}

TEST(ScriptCommands, GetWritesEachValueAsText)
{
    // clang-format off
    run_cases({
        {{"--get=1"}, {}, 0, "\"|15Anonymous ^3caller\"\n", "", ""},
        {{"--get=4", "--get", "5", "--get=18"}, {}, 0, "\"|09Login:\\x20\"\n\"*\"\n\"\u2500\"\n", "", ""},
        {{"--get=1", "faulty.dat"}, {}, 0, "\"Hi|1\"\n", "", ""},
        {{"--get=57"}, {}, 64, "", "kova: invalid item number '57' for --get: the items are 1 to 56\n" + usage(), ""},
        {{"--get=1x"}, {}, 64, "", "kova: invalid item number '1x' for --get: the items are 1 to 56\n" + usage(), ""},
        {{"--get=1", "--set=1=x"}, {}, 64, "",
         "kova: --set cannot be combined with another of --export, --import, --preview, --diff, --get, --set, "
         "--check\n" + usage(),
         ""},
        {{"--get=1", "missing.dat"}, {}, 66, "", "kova: missing.dat: file not found\n", ""},
        {{"--get=1", "short.dat"}, {}, 65, "", "kova: short.dat: shorter than 4166 bytes, no STRING.DAT\n", ""},
        {{"--get=1"}, {}, 74, "", "kova: standard output: No space left on device\n", "", "/dev/full"},
    });
    // clang-format on
}

TEST(ScriptCommands, SetWritesAllOrNothingAndOnlyWhatChanges)
{
    const std::string too_long(300, 'x');
    // clang-format off
    run_cases({
        {{"--set=1=|14Nobody"}, {}, 0, "", "", "DATA/STRING.DAT "},
        {{"--set=1=\"|14Nobody\"", "--set=5=#", "other.dat"}, {}, 0, "", "", ""},  // the values it holds
        {{"--set=1=|15Anonymous ^3caller"}, {}, 0, "", "", ""},
        {{"--set=2=x", "--set=2=y"}, {}, 64, "", "kova: --set gives item 2 twice\n" + usage(), ""},
        {{"--set=0=x"}, {}, 64, "", "kova: invalid item number '0' for --set: the items are 1 to 56\n" + usage(), ""},
        {{"--set=1"}, {}, 64, "",
         "kova: --set needs an item number, = and the value, as --set='6=Password: '\n" + usage(), ""},
        {{"--set=5=ab"}, {}, 65, "", "kova: --set=5: item 5 is one character, not 2\n", ""},
        // Every faulty value is told, and none is set.
        {{"--set=1=ok", "--set=53=12345678901", "--set=4=a\"b"}, {}, 65, "",
         "kova: --set=53: item 53 holds at most 10 characters, not 11\n"
         "kova: --set=4: a quote inside the value: write it as \\\", or give the whole value in quotes\n",
         ""},
        // Any bytes: control bytes and broken UTF-8 are named, never sent.
        {{"--set=1=\x1b[2J\x1b]0;x\x07"}, {}, 65, "", "kova: --set=1: character U+001B has no code page 437 glyph\n",
         ""},
        {{"--set=1=\xff\xfe"}, {}, 65, "", "kova: --set=1: invalid UTF-8\n", ""},
        {{"--set=1=" + too_long}, {}, 65, "", "kova: --set=1: item 1 holds at most 80 characters, not 300\n", ""},
        {{"--set=1=x", "readonly.dat"}, {}, 73, "",
         "kova: readonly.dat: cannot be rewritten: access denied; it is unchanged\n", ""},
        {{"--set=1=x", "missing.dat"}, {}, 66, "", "kova: missing.dat: file not found\n", ""},
    });
    // clang-format on
}

TEST(ScriptCommands, BackupKeepsTheFileOnDiskBesideIt)
{
    // clang-format off
    run_cases({
        {{"--set=1=x", "--backup"}, {}, 0, "", "", "DATA/STRING.BAK DATA/STRING.DAT "},
        {{"--set=1=x"}, {"KOVA_BACKUP=1"}, 0, "", "", "DATA/STRING.BAK DATA/STRING.DAT "},
        {{"--set=1=x"}, {"KOVA_BACKUP=0"}, 0, "", "", "DATA/STRING.DAT "},
        {{"--import=set1.txt", "--backup"}, {}, 0, "", "", "DATA/STRING.BAK DATA/STRING.DAT "},
        {{"--set=1=x", "--backup", "same.dat"}, {}, 0, "", "", "same.bak same.dat "},
        // Nothing to write, no backup either.
        {{"--set=5=*", "--backup"}, {}, 0, "", "", ""},
        // Never through a link, never onto a FIFO; STRING.DAT is then not written.
        {{"--set=1=x", "--backup", "linkbak/DATA/STRING.DAT"}, {}, 73, "",
         "kova: linkbak/DATA/STRING.BAK: cannot be written: is a link, which kova does not write through; "
         "linkbak/DATA/STRING.DAT is unchanged\n",
         ""},
        {{"-C", "fifobak", "--set=1=x", "--backup"}, {}, 73, "",
         "kova: DATA\\STRING.BAK: cannot be written: not a regular file; DATA\\STRING.DAT is unchanged\n", ""},
        {{"--set=1=x"}, {"KOVA_BACKUP=yes"}, 64, "",
         "kova: KOVA_BACKUP: give 1 to keep STRING.BAK at the first save, or 0, not 'yes'\n" + usage(), ""},
        // Where nothing is written the variable means nothing; the option is a mistake.
        {{"--get=1"}, {"KOVA_BACKUP=yes"}, 0, "\"|15Anonymous ^3caller\"\n", "", ""},
        {{"--export", "--backup"}, {}, 64, "", "kova: --backup goes with the editor, --import and --set\n" + usage(), ""},
    });
    // clang-format on
    // What is kept is what was there.
    test_support::ScratchDir dir;
    make_files();
    const std::string before = test_support::read_file("DATA/STRING.DAT");
    ASSERT_EQ(run_program(kova_binary(), {"--set=1=x", "--backup"}, {}).exit_code, 0);
    EXPECT_EQ(test_support::read_file("DATA/STRING.BAK"), before);
    ASSERT_EQ(run_program(kova_binary(), {"--set=1=y", "--backup"}, {}).exit_code, 0);
    EXPECT_NE(test_support::read_file("DATA/STRING.BAK"), before) << "each run keeps what it replaces";
    EXPECT_EQ(test_support::read_file("elsewhere.dat"), "left alone");
}

TEST(ScriptCommands, CheckListsEachFaultAndExitsOneWhenThereIsOne)
{
    // clang-format off
    run_cases({
        {{"--check"}, {}, 0, "", "", ""},
        {{"--check", "faulty.dat"}, {}, 1,
         "faulty.dat:1: colour code cut off at the end: \"|1\" is shown as it stands\n"
         "faulty.dat:8: control bytes shown as glyphs (byte at place): 27 at 1\n"
         "faulty.dat:56: shown text runs past column 80 of its row: 60 characters from column 23, the last 2 not "
         "shown\n",
         "", ""},
        {{"--check", "short.dat"}, {}, 65, "", "kova: short.dat: shorter than 4166 bytes, no STRING.DAT\n", ""},
        {{"--check", "fifo"}, {}, 66, "", "kova: fifo: not a regular file\n", ""},
        {{"--check", "faulty.dat"}, {}, 74, "", "kova: standard output: No space left on device\n", "", "/dev/full"},
    });
    // clang-format on
}

TEST(ScriptCommands, DiffShowsHowTheOtherFileDiffersAsDiffWould)
{
    const std::string other_diff =
        "@@ -1,2 +1,2 @@\n"
        " # Anonymous Note\n"
        "-1 \"|15Anonymous ^3caller\"\n"
        "+1 \"|14Nobody\"\n"
        "@@ -9,2 +9,2 @@\n"
        " # Echo Character\n"
        "-5 \"*\"\n"
        "+5 \"#\"\n";
    // clang-format off
    run_cases({
        {{"--diff=other.dat"}, {}, 1, "--- DATA\\STRING.DAT\n+++ other.dat\n" + other_diff, "", ""},
        {{"--diff", "link.dat"}, {}, 1, "--- DATA\\STRING.DAT\n+++ link.dat\n" + other_diff, "", ""},
        {{"--diff", "same.dat"}, {}, 0, "", "", ""},
        {{"--diff=DATA/STRING.DAT"}, {}, 0, "", "", ""},
        {{"--diff=other.dat", "other.dat"}, {}, 0, "", "", ""},
        {{"--diff=DATA/STRING.BAK"}, {}, 66, "", "kova: DATA/STRING.BAK: file not found\n", ""},
        {{"--diff=fifo"}, {}, 66, "", "kova: fifo: not a regular file\n", ""},
        {{"--diff=short.dat"}, {}, 65, "", "kova: short.dat: shorter than 4166 bytes, no STRING.DAT\n", ""},
        {{"--diff"}, {}, 64, "", "kova: option '--diff' requires an argument\n" + usage(), ""},
        {{"--diff=other.dat"}, {}, 74, "", "kova: standard output: No space left on device\n", "", "/dev/full"},
    });
    // clang-format on
}

// A file of any bytes compares as the record it starts with: every byte of
// the difference is visible, none reaches the terminal as a command.
TEST(ScriptCommands, DiffOfAnyBytesShowsThemAsText)
{
    test_support::ScratchDir dir;
    make_files();
    std::string noise(10000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 256);
    write_file("noise.bin", noise);
    const auto before = snapshot();
    const ProgramRun run = run_program(kova_binary(), {"--diff", "noise.bin"}, {});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2 + 4 * flow::item_total);
    for (const char c : run.out)
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 32 && c != 127))
            << "control byte " << int{c};
    EXPECT_EQ(touched(before, snapshot()), "");
}

}  // namespace
