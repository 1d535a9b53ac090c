// kova's command line, run as the built program: what each command line
// writes, its exit code and the files it touches, on a small board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "flow/pages_file.h"
#include "tests/support/board.h"
#include "tests/support/pages_file_bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using test_support::kova_binary;
using test_support::ProgramRun;
using test_support::read_file;
using test_support::run_command;
using test_support::run_program;
using test_support::snapshot;
using test_support::touched;
using test_support::write_file;

// The board of the tests in DATA, named by KOVA.CFG; the same board as a DOS
// emulator keeps it (emu/c is drive C:, kova's own directory emu/kova with a
// KOVA.CFG naming C:\BRASMOOR\DATA); a text that sets item 1 and one that
// names an item that does not exist.
void make_boards()
{
    test_support::make_board();
    std::filesystem::create_directories("emu/c/BRASMOOR/DATA");
    std::filesystem::create_directories("emu/kova");
    std::filesystem::copy_file("DATA/STRING.DAT", "emu/c/BRASMOOR/DATA/STRING.DAT");
    std::filesystem::copy_file("DATA/SCHEME.DAT", "emu/c/BRASMOOR/DATA/SCHEME.DAT");
    std::string cfg(41, '\0');
    cfg[0] = 16;
    cfg.replace(1, 16, "C:\\BRASMOOR\\DATA");
    write_file("emu/kova/KOVA.CFG", cfg);
    // Kova directories whose KOVA.CFG names a drive that is none here, and
    // a directory of the emulator's drive that holds no STRING.DAT.
    std::filesystem::create_directories("emu/other");
    // clang-format off
    write_file("emu/other/KOVA.CFG", std::string("\x06" "D:\\BBS") + std::string(34, '\0'));
    std::filesystem::create_directories("emu/bare");
    write_file("emu/bare/KOVA.CFG", std::string("\x0b" "C:\\BRASMOOR") + std::string(29, '\0'));
    // clang-format on
    // A KOVA.CFG whose data directory holds an escape sequence and a NUL.
    std::filesystem::create_directories("odd");
    std::string odd_cfg(41, '\0');
    odd_cfg[0] = 9;
    odd_cfg.replace(1, 8, "\x1b[2J\x1b]0;");
    write_file("odd/KOVA.CFG", odd_cfg);
    write_file("set1.txt", "# Anonymous Note\n1 \"|14Nobody\"\n");
    write_file("bad.txt", "1 \"fine\"\n99 \"x\"\n5 \"ab\"\n");
    // A board whose SCHEME.DAT holds no scheme; a KOVA.CFG cut short.
    std::filesystem::create_directories("noschemes");
    std::filesystem::copy_file("DATA/STRING.DAT", "noschemes/STRING.DAT");
    write_file("noschemes/SCHEME.DAT", "");
    std::filesystem::create_directories("shortcfg");
    write_file("shortcfg/KOVA.CFG", std::string(cfg, 0, 40));
    // No write permission bit: read-only, also for root.
    std::filesystem::copy_file("DATA/STRING.DAT", "readonly.dat");
    std::filesystem::permissions("readonly.dat",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    write_file("escape.txt", "1 \"\\\x1b[31m\"\n");
    // A board whose STRING.DAT is a FIFO, and a kova directory whose KOVA.CFG
    // is a link to a device; both named through KOVA.CFG, not on the command line.
    std::filesystem::create_directories("special/DATA");
    // clang-format off
    write_file("special/KOVA.CFG", std::string("\x04" "DATA") + std::string(36, '\0'));
    // clang-format on
    test_support::make_special("special/DATA/STRING.DAT", test_support::SpecialFile::fifo);
    std::filesystem::create_directories("devcfg");
    std::filesystem::create_symlink("/dev/null", "devcfg/KOVA.CFG");
}

// The synopsis that kova --help begins with: its "Usage:" and "  or:" lines,
// with the lines that carry one of them on (indented past "  or:").
std::string help_synopsis()
{
    test_support::ScratchDir dir;
    const std::string help = run_program(kova_binary(), {"--help"}, {}).out;
    std::size_t end = 0;
    while (end < help.size() && (help.compare(end, 6, "Usage:") == 0 || help.compare(end, 5, "  or:") == 0 ||
                                 help.compare(end, 7, "       ") == 0)) {
        const std::size_t line_end = help.find('\n', end);
        if (line_end == std::string::npos) break;
        end = line_end + 1;
    }
    return help.substr(0, end);
}

TEST(CommandLine, EachCommandLineWritesExitsAndTouchesAsDocumented)
{
    const std::string version = "kova " KOVA_VERSION "\nCopyright the kova authors\nLicense MIT";
    // The usage under an error: the synopsis of --help (as the test below
    // checks), then the pointer to --help.
    const std::string usage = help_synopsis() + "Try 'kova --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int exit_code;
        std::string out_start;    // what standard output begins with
        std::string err;          // standard error, all of it
        std::string touched;      // files changed or made, by name
        std::string output = "";  // standard output: a file, or the device named, or "closed"
    };
    // clang-format off
    const Case cases[] = {
        // Help and version, in every spelling, touch nothing.
        {{"--help"}, {}, 0, "Usage: kova [-C DIR]", "", ""},
        {{"-h"}, {}, 0, "Usage: kova [-C DIR]", "", ""},
        {{"--he"}, {}, 0, "Usage: kova [-C DIR]", "", ""},
        {{"-Vh"}, {}, 0, "Usage: kova [-C DIR]", "", ""},
        {{"--version"}, {}, 0, version, "", ""},
        {{"-V"}, {}, 0, version, "", ""},
        {{"-C", "nowhere", "--version"}, {}, 0, version, "", ""},
        // A bad command line: one line naming it, the usage line, 64.
        {{"--bogus"}, {}, 64, "", "kova: unrecognized option '--bogus'\n" + usage, ""},
        {{"-x"}, {}, 64, "", "kova: invalid option -- 'x'\n" + usage, ""},
        {{"stray"}, {}, 64, "", "kova: unexpected argument 'stray'\n" + usage, ""},
        {{"--", "--help"}, {}, 64, "", "kova: unexpected argument '--help'\n" + usage, ""},
        {{"--d=x"}, {}, 64, "", "kova: option '--d' is ambiguous; possibilities: '--directory' '--drive' '--diff'\n" + usage, ""},
        {{"--help=x"}, {}, 64, "", "kova: option '--help' doesn't allow an argument\n" + usage, ""},
        {{"-C"}, {}, 64, "", "kova: option requires an argument -- 'C'\n" + usage, ""},
        {{"--directory"}, {}, 64, "", "kova: option '--directory' requires an argument\n" + usage, ""},
        {{"--drive=C"}, {}, 64, "",
         "kova: invalid drive mapping 'C': give a drive letter, a colon and a directory, as C:/srv/dos/c\n" + usage, ""},
        {{"--export"}, {"KOVA_DRIVES=C:/tmp;bad"}, 64, "",
         "kova: KOVA_DRIVES: invalid drive mapping 'bad': give a drive letter, a colon and a directory, as "
         "C:/srv/dos/c\n" + usage, ""},
        {{"--scheme=2"}, {}, 64, "", "kova: --scheme goes with --preview\n" + usage, ""},
        {{"--preview", "--scheme=0"}, {}, 64, "", "kova: invalid scheme number '0': give 1 for the first scheme\n" + usage, ""},
        {{"--export", "--import=set1.txt"}, {}, 64, "",
         "kova: --import cannot be combined with another of --export, --import, --preview, --diff, --get, --set, "
         "--check\n" + usage, ""},
        {{"--export", "a", "b"}, {}, 64, "", "kova: unexpected argument 'b'\n" + usage, ""},
        // The colour depth: a bad --colors is a bad command line; KOVA_COLORS
        // is read by the editor, where --colors does not stand in for it.
        {{"--colors=32"}, {}, 64, "", "kova: invalid colour depth '32': give 16, 256 or 24bit\n" + usage, ""},
        {{"--colors=\x1b[2J", "--export"}, {}, 64, "",
         "kova: invalid colour depth '\u2190[2J': give 16, 256 or 24bit\n" + usage, ""},
        {{}, {"KOVA_COLORS=truecolor", "TERM=xterm"}, 64, "",
         "kova: KOVA_COLORS: invalid colour depth 'truecolor': give 16, 256 or 24bit\n" + usage, ""},
        {{"--colors=256"}, {"KOVA_COLORS=truecolor", "TERM=xterm"}, 64, "",
         "kova: needs a terminal on standard input and output\n", ""},
        {{"--colors=24bit", "--export"}, {"KOVA_COLORS=bad"}, 0, "# Anonymous Note\n", "", ""},
        // Places that do not exist.
        {{"-C", "nowhere"}, {}, 66, "", "kova: cannot change to 'nowhere': No such file or directory\n", ""},
        {{"--drive=D:nowhere", "--export"}, {}, 66, "", "kova: drive D: (--drive): 'nowhere' is no directory\n", ""},
        // What was given, and names from the environment, show as glyphs, never as commands.
        {{"-C", "\x1b[2J\x1b]0;x\x07/nowhere"}, {}, 66, "",
         "kova: cannot change to '\u2190[2J\u2190]0;x\u2022/nowhere': No such file or directory\n", ""},
        {{"--drive=D:\x1b[2J", "--export"}, {}, 66, "", "kova: drive D: (--drive): '\u2190[2J' is no directory\n", ""},
        {{"--export"}, {"KOVA_DRIVES=E:\x1b[2J\xc2\x9b" "2J\xff"}, 66, "",
         "kova: drive E: (KOVA_DRIVES): '\u2190[2J\u252C\u00A2" "2J ' is no directory\n", ""},
        {{"--drive=\x1b[2J"}, {}, 64, "",
         "kova: invalid drive mapping '\u2190[2J': give a drive letter, a colon and a directory, as C:/srv/dos/c\n" +
             usage,
         ""},
        {{"--export"}, {"KOVA_DRIVES=\x1b[2J"}, 64, "",
         "kova: KOVA_DRIVES: invalid drive mapping '\u2190[2J': give a drive letter, a colon and a directory, as "
         "C:/srv/dos/c\n" + usage,
         ""},
        {{"\x1b[2J", "--\x1b[2J"}, {}, 64, "", "kova: unrecognized option '--\u2190[2J'\n" + usage, ""},
        {{"\x1b[2J"}, {}, 64, "", "kova: unexpected argument '\u2190[2J'\n" + usage, ""},
        {{"-\x1b"}, {}, 64, "", "kova: invalid option -- '\u2190'\n" + usage, ""},
        // The editor needs a terminal, and one that can show it.
        {{}, {"TERM=xterm"}, 64, "", "kova: needs a terminal on standard input and output\n", ""},
        {{"-C", "DATA"}, {"TERM=dumb"}, 64, "",
         "kova: needs an xterm-compatible terminal; TERM=dumb cannot show the screen\n", ""},
        // The text tools, on the board of KOVA.CFG or a file named.
        {{"--export"}, {}, 0, "# Anonymous Note\n1 \"|15Anonymous ^3caller\"\n", "", ""},
        {{"--export", "DATA/STRING.DAT"}, {}, 0, "# Anonymous Note\n1 \"|15Anonymous ^3caller\"\n", "", ""},
        {{"-C", "DATA", "--export", "STRING.DAT"}, {}, 0, "# Anonymous Note\n", "", ""},
        {{"--export", "missing.dat"}, {}, 66, "", "kova: missing.dat: file not found\n", ""},
        {{"--export", "nowhere/x.dat"}, {}, 66, "", "kova: nowhere/x.dat: path not found\n", ""},
        {{"--export", "set1.txt/x.dat"}, {}, 66, "", "kova: set1.txt/x.dat: path not found\n", ""},
        // What is not a regular file is named so, found through KOVA.CFG or named here.
        {{"-C", "special", "--export"}, {}, 66, "", "kova: DATA\\STRING.DAT: not a regular file\n", ""},
        {{"-C", "special", "--preview"}, {}, 66, "", "kova: DATA\\STRING.DAT: not a regular file\n", ""},
        {{"-C", "special", "--import=../set1.txt"}, {}, 66, "", "kova: DATA\\STRING.DAT: not a regular file\n", ""},
        {{"--export", "special/DATA/STRING.DAT"}, {}, 66, "", "kova: special/DATA/STRING.DAT: not a regular file\n", ""},
        {{"-C", "devcfg", "--export"}, {}, 66, "", "kova: KOVA.CFG: not a regular file\n", ""},
        {{"--export", "devcfg/KOVA.CFG"}, {}, 66, "", "kova: devcfg/KOVA.CFG: not a regular file\n", ""},
        {{"--export", "DATA"}, {}, 66, "", "kova: DATA: is a directory\n", ""},
        {{"--export", "set1.txt"}, {}, 65, "", "kova: set1.txt: shorter than 4166 bytes, no STRING.DAT\n", ""},
        {{"-C", "emu", "--export"}, {}, 66, "",
         "kova: KOVA.CFG: not found here; name the STRING.DAT, or give kova's directory with -C\n", ""},
        {{"--preview"}, {}, 0, "Scheme 1: Scheme 1\n 1 Anonymous Note   \x1b[0;97;40mAnonymous \x1b[0;35;44mcaller\x1b[0m\n", "", ""},
        {{"--preview", "--scheme", "3", "DATA/STRING.DAT"}, {}, 0, "Scheme 3: Scheme 3\n", "", ""},
        {{"--preview", "--scheme=4"}, {}, 64, "", "kova: --scheme=4: DATA\\SCHEME.DAT has 3 schemes\n" + usage, ""},
        {{"--preview", "noschemes/STRING.DAT"}, {}, 65, "", "kova: noschemes/SCHEME.DAT: holds no scheme\n", ""},
        {{"-C", "shortcfg", "--export"}, {}, 65, "", "kova: KOVA.CFG: shorter than 41 bytes, no KOVA.CFG\n", ""},
        {{"--import=set1.txt"}, {}, 0, "", "", "DATA/STRING.DAT "},
        {{"--import", "set1.txt", "emu/c/BRASMOOR/DATA/STRING.DAT"}, {}, 0, "", "", "emu/c/BRASMOOR/DATA/STRING.DAT "},
        {{"--import=bad.txt"}, {}, 65, "", "bad.txt:2: no item 99: the items are 1 to 56\nbad.txt:3: item 5 is one character, not 2\n", ""},
        {{"--import=none.txt"}, {}, 66, "", "kova: none.txt: No such file or directory\n", ""},
        // A faulty value with control bytes: shown as their glyphs.
        {{"--import=escape.txt"}, {}, 65, "",
         "escape.txt:1: bad escape '\\\u2190': write \\\\, \\\" or \\x and two hex digits\n", ""},
        {{"--import=-"}, {}, 0, "", "", ""},  // an empty text sets nothing
        {{"--import=set1.txt", "readonly.dat"}, {}, 73, "",
         "kova: readonly.dat: cannot be rewritten: access denied; it is unchanged\n", ""},
        // Standard output that cannot take the text.
        {{"--export"}, {}, 74, "", "kova: standard output: No space left on device\n", "", "/dev/full"},
        {{"--preview"}, {}, 74, "", "kova: standard output: No space left on device\n", "", "/dev/full"},
        {{"--export"}, {}, 74, "", "kova: standard output: Bad file descriptor\n", "", "closed"},
        // What KOVA.CFG names is shown glyph by glyph, never sent as a command.
        {{"-C", "odd", "--export"}, {}, 66, "", "kova: \u2190[2J\u2190]0; \\STRING.DAT: path not found\n", ""},
        // A board kept for a DOS emulator, through drive C:.
        // Where a DOS path that is not found was looked for, and how to put a drive elsewhere.
        {{"-C", "emu/kova", "--export"}, {}, 66, "",
         "kova: C:\\BRASMOOR\\DATA\\STRING.DAT: path not found\n"
         "kova: C:\\BRASMOOR\\DATA is /BRASMOOR/DATA here; --drive=C:DIR or KOVA_DRIVES=C:DIR puts drive C: in DIR\n",
         ""},
        {{"-C", "emu/kova", "--preview"}, {"KOVA_DRIVES=C:../bare"}, 66, "",
         "kova: C:\\BRASMOOR\\DATA\\STRING.DAT: path not found\n"
         "kova: C:\\BRASMOOR\\DATA is {dir}/emu/bare/BRASMOOR/DATA here; --drive=C:DIR or KOVA_DRIVES=C:DIR puts "
         "drive C: in DIR\n",
         ""},
        {{"-C", "emu/bare", "--drive=C:../c", "--export"}, {}, 66, "",
         "kova: C:\\BRASMOOR\\STRING.DAT: file not found\n"
         "kova: C:\\BRASMOOR\\STRING.DAT is {dir}/emu/c/BRASMOOR/STRING.DAT here; --drive=C:DIR or KOVA_DRIVES=C:DIR "
         "puts drive C: in DIR\n",
         ""},
        {{"-C", "emu/other", "--export"}, {}, 66, "",
         "kova: D:\\BBS\\STRING.DAT: path not found\n"
         "kova: D:\\BBS is on drive D:, which is none here; --drive=D:DIR or KOVA_DRIVES=D:DIR puts drive D: in DIR\n",
         ""},
        // After -C, a relative FILE or TEXT is found in that directory, and named so.
        {{"-C", "DATA", "--export", "missing.dat"}, {}, 66, "", "kova: DATA/missing.dat: file not found\n", ""},
        {{"-C", "emu", "-C", "kova", "--import=none.txt"}, {}, 66, "", "kova: emu/kova/none.txt: No such file or directory\n", ""},
        {{"-C", "DATA", "--import=../bad.txt", "STRING.DAT"}, {}, 65, "",
         "DATA/../bad.txt:2: no item 99: the items are 1 to 56\nDATA/../bad.txt:3: item 5 is one character, not 2\n", ""},
        {{"-C", "emu/kova", "--drive=c:../c", "--export"}, {}, 0, "# Anonymous Note\n", "", ""},
        {{"-C", "emu/kova", "--export"}, {"KOVA_DRIVES=C:../c;D:/"}, 0, "# Anonymous Note\n", "", ""},
        // An option for a letter wins: the variable's directory for it is not looked at.
        {{"-C", "emu/kova", "--drive=C:../c", "--export"}, {"KOVA_DRIVES=C:/nonexistent"}, 0, "# Anonymous Note\n", "",
         ""},
        {{"-C", "emu/kova", "--drive=C:../c", "--export"}, {"KOVA_DRIVES=c:/;D:/nonexistent"}, 66, "",
         "kova: drive D: (KOVA_DRIVES): '/nonexistent' is no directory\n", ""},
        {{"-C", "emu/kova", "--drive=C:../c", "--import=../../set1.txt"}, {}, 0, "", "",
         "emu/c/BRASMOOR/DATA/STRING.DAT "},
    };
    // clang-format on
    for (const Case& c : cases) {
        test_support::ScratchDir dir;
        make_boards();
        const auto before = snapshot();
        const ProgramRun run = run_program(kova_binary(), c.args, c.env, "/dev/null", c.output);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(run.exit_code, c.exit_code) << shown << "\n" << run.err;
        EXPECT_EQ(run.out.substr(0, c.out_start.size()), c.out_start) << shown;
        if (c.out_start.empty()) {
            EXPECT_EQ(run.out, "") << shown;
        }
        std::string err = c.err;
        if (const std::size_t at = err.find("{dir}"); at != std::string::npos) err.replace(at, 5, dir.path());
        EXPECT_EQ(run.err, err) << shown;
        EXPECT_EQ(touched(before, snapshot()), c.touched) << shown;
    }
}

// As GNU tools give them: the usage under an error is the synopsis that
// --help begins with, then the pointer to --help; --help ends with where
// the documentation is.
TEST(CommandLine, TheUsageUnderAnErrorIsTheSynopsisOfHelp)
{
    test_support::ScratchDir dir;
    const ProgramRun help = run_program(kova_binary(), {"--help"}, {});
    const ProgramRun error = run_program(kova_binary(), {"--bogus"}, {});
    const std::string try_line = "Try 'kova --help' for more information.\n";
    ASSERT_EQ(error.exit_code, 64);
    ASSERT_TRUE(error.err.ends_with(try_line)) << error.err;
    const std::size_t synopsis_start = error.err.find('\n') + 1;
    const std::string synopsis =
        error.err.substr(synopsis_start, error.err.size() - synopsis_start - try_line.size());
    EXPECT_TRUE(synopsis.starts_with("Usage: kova ")) << synopsis;
    EXPECT_TRUE(help.out.starts_with(synopsis)) << help.out;
    EXPECT_FALSE(help.out.substr(synopsis.size()).starts_with("  or:")) << "the synopsis is whole";
    EXPECT_TRUE(help.out.ends_with("\nFull documentation: man kova\n")) << help.out;
}

// Under a file size limit (ulimit -f) a write that passes it fails as on a
// full disk: each output of both programs ends with its own code and
// message (none where standard error is past the limit too), never by the
// limit's signal, and nothing is left in the board. A limit of 1,024 bytes
// is less than STRING.DAT, its text and kova's help.
TEST(CommandLine, OutputsPastTheFileSizeLimitEndWithTheirCodes)
{
    struct Case {
        std::string program;
        std::vector<std::string> args;
        const char* limit;  // in the shell's blocks of 512 or 1,024 bytes
        int exit_code;
        std::string err;
    };
    // clang-format off
    const Case cases[] = {
        {"kova", {"--export"}, "2", 74, "kova: standard output: File too large\n"},
        {"kova", {"--preview"}, "2", 74, "kova: standard output: File too large\n"},
        {"kova", {"--import=set1.txt"}, "2", 73,
         "kova: DATA\\STRING.DAT: cannot be rewritten: disk full; it is unchanged\n"},
        {"kova", {"--help"}, "2", 74, "kova: standard output: File too large\n"},
        {"kova", {"--version"}, "0", 74, ""},
        {"kova", {"--bogus"}, "0", 64, ""},
        {"kova", {}, "0", 64, ""},  // no terminal
        {"advert", {"--help"}, "0", 74, ""},
        {"advert", {"--version"}, "0", 74, ""},
        {"advert", {"--bogus"}, "0", 74, ""},  // any argument: the advert, which the limit refuses
        {"advert", {}, "0", 74, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        test_support::ScratchDir dir;
        make_boards();
        const auto before = snapshot();
        // The shell sets the limit and becomes the program.
        std::vector<std::string> command = {"/bin/sh", "-c",
                                            std::string("ulimit -f ") + c.limit + " && exec \"$@\"", "sh"};
        for (const std::string& word :
             test_support::program_command(std::string(KOVA_BINARY_DIR) + "/" + c.program))
            command.push_back(word);
        command.insert(command.end(), c.args.begin(), c.args.end());
        const ProgramRun run = run_command(command, {"TERM=xterm"});
        std::string shown = c.program;
        for (const std::string& a : c.args) shown += " " + a;
        EXPECT_EQ(run.exit_code, c.exit_code) << shown;
        EXPECT_EQ(run.err, c.err) << shown;
        EXPECT_EQ(touched(before, snapshot()), "") << shown;
    }
}

// A board's batch file or door set-up may pass advert anything: it writes
// its line whatever the arguments, but for --help or --version alone. Its
// picture for a file starts with the name in dark grey on black.
TEST(CommandLine, AdvertWritesItsLineWhateverItsArgumentsButHelpOrVersionAlone)
{
    const std::string advert_line = "!tHE!vORRINDALE!";
    const std::string in_16 = "\x1b[90;40m!tHE!vORRINDALE!";
    const std::string in_256 = "\x1b[38;5;240;48;5;16m!tHE!vORRINDALE!";
    const std::string bad_depth =
        "invalid colour depth 'bright': give 16, 256 or 24bit; the advert is written as "
        "the terminal takes it\n";
    struct Case {
        std::vector<std::string> args;
        std::string out_part;  // found in standard output
        std::vector<std::string> env = {};
        std::string err = "";
    };
    const Case cases[] = {
        {{"--help"}, "Usage: advert [--colors=DEPTH] [ARGUMENT]...\n"},
        {{"-h"}, "Usage: advert [--colors=DEPTH] [ARGUMENT]...\n"},
        {{"--version"}, "advert " KOVA_VERSION "\nCopyright the kova authors\n"},
        {{"-V"}, "advert " KOVA_VERSION "\n"},
        {{"--help"}, "Usage: advert", {"KOVA_COLORS=bright"}},
        {{}, in_16},
        {{"3"}, in_16},
        {{"--bogus"}, in_16},
        {{"-x", "--", "C:\\DOOR.SYS"}, in_16},
        {{"--help", "3"}, in_16},
        {{"3", "--version"}, in_16},
        {{"--he"}, in_16},
        // A file is no terminal: TERM and COLORTERM do not count, a depth set by hand does.
        {{}, in_16, {"TERM=xterm-256color", "COLORTERM=truecolor"}},
        {{"--colors=256"}, in_256},
        {{"3", "--colors=256", "--help"}, in_256},
        {{}, "\x1b[38;2;85;85;85;48;2;0;0;0m!tHE!vORRINDALE!", {"KOVA_COLORS=24bit"}},
        {{"--colors=16"}, in_16, {"KOVA_COLORS=24bit"}},
        {{"--colors", "256"}, in_256, {"KOVA_COLORS=bright"}},
        {{}, in_16, {"KOVA_COLORS="}},  // set but empty: not set
        // A depth that names none is said, and the advert still written.
        {{"--colors=bright"}, in_16, {}, "advert: " + bad_depth},
        {{"--colors=bright", "--help"}, in_16, {}, "advert: " + bad_depth},
        {{}, in_16, {"KOVA_COLORS=bright"}, "advert: KOVA_COLORS: " + bad_depth},
    };
    for (const Case& c : cases) {
        test_support::ScratchDir dir;
        std::vector<std::string> env = c.env;
        if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("TERM="); }))
            env.emplace_back("TERM=xterm");
        const ProgramRun run = run_program(std::string(KOVA_BINARY_DIR) + "/advert", c.args, env);
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(run.exit_code, 0) << shown << run.err;
        EXPECT_NE(run.out.find(c.out_part), std::string::npos) << shown << run.out;
        // The line and the help never come together.
        EXPECT_EQ(run.out.find(advert_line) != std::string::npos,
                  c.out_part.find(advert_line) != std::string::npos)
            << shown;
        EXPECT_EQ(run.err, c.err) << shown;
        EXPECT_TRUE(snapshot().empty());
    }
}

// The labels of the comments are those of KOVA.DAT in kova's directory when
// it holds the pages whole, else the built-in ones.
TEST(CommandLine, ExportLabelsComeFromKovaDatWhenItIsWhole)
{
    test_support::ScratchDir dir;
    test_support::make_board();
    auto pages = flow::builtin_pages;
    pages[2].labels[0].assign("  Note for Anon ");
    const std::string bytes = test_support::encoded_pages(pages);
    struct Case {
        std::size_t kept;  // bytes of KOVA.DAT written
        std::string first_line;
    };
    const Case cases[] = {{bytes.size(), "# Note for Anon\n"}, {bytes.size() - 1, "# Anonymous Note\n"}};
    for (const Case& c : cases) {
        write_file("KOVA.DAT", bytes.substr(0, c.kept));
        const ProgramRun run = run_program(kova_binary(), {"--export"}, {});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, c.first_line.size()), c.first_line) << c.kept;
        EXPECT_EQ(read_file("KOVA.DAT"), bytes.substr(0, c.kept)) << "KOVA.DAT is only read";
    }
}

// An import that sets every item to the value it has already does not
// write the file at all (the same file stays, its date too); one that
// changes an item puts a new file in its place.
TEST(CommandLine, AnImportThatChangesNothingLeavesTheFileAlone)
{
    test_support::ScratchDir dir;
    make_boards();
    const ProgramRun text = run_program(kova_binary(), {"--export"}, {});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    write_file("same.txt", text.out);
    const auto identity = [] {
        struct stat st {};
        EXPECT_EQ(stat("DATA/STRING.DAT", &st), 0);
        return std::to_string(st.st_ino) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
    };
    const std::string before = identity();
    const ProgramRun same = run_program(kova_binary(), {"--import=same.txt"}, {});
    EXPECT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(identity(), before) << "the file was written";
    const ProgramRun changed = run_program(kova_binary(), {"--import=set1.txt"}, {});
    EXPECT_EQ(changed.exit_code, 0) << changed.err;
    EXPECT_NE(identity(), before) << "the file was not written";
}

// On a file system whose calls a signal can cut short (FUSE, NFS mounted
// with intr), every call of a save may fail once with EINTR: the save still
// succeeds, whole, with the old file's permission bits, and leaves no new
// file behind, also where the call cut short had been done.
TEST(CommandLine, ASaveGoesOnThroughCallsCutShortBySignals)
{
    const char* cases[] = {
        "fsync",  "close",       "rename", "rename-done",
        "create", "create-done", "fchmod", "fsync,close,rename-done,create-done,fchown,fchmod"};
    const std::string kova = std::string(KOVA_BINARY_DIR) + "/kova_interrupted_calls";
    {
        // The wrapped calls are reached at all: a flush that always fails
        // fails the save and keeps the old file.
        test_support::ScratchDir dir;
        make_boards();
        const std::string before = read_file("DATA/STRING.DAT");
        const ProgramRun failed =
            run_program(kova, {"--set=1=by set"}, {"KOVA_INTERRUPTED_CALLS=fsync-fails"});
        EXPECT_NE(failed.exit_code, 0);
        EXPECT_EQ(read_file("DATA/STRING.DAT"), before);
    }
    // Bits that the umask takes from a new file: only the given mode keeps them.
    const mode_t umask_before = umask(022);
    for (const char* calls : cases) {
        test_support::ScratchDir dir;
        make_boards();
        chmod("DATA/STRING.DAT", 0666);
        const std::vector<std::string> env = {std::string("KOVA_INTERRUPTED_CALLS=") + calls};
        const ProgramRun set = run_program(kova, {"--set=1=by set"}, env);
        EXPECT_EQ(set.exit_code, 0) << calls << ": " << set.err;
        EXPECT_EQ(run_program(kova_binary(), {"--get=1"}, {}).out, "\"by set\"\n") << calls;
        const ProgramRun imported = run_program(kova, {"--import=set1.txt"}, env);
        EXPECT_EQ(imported.exit_code, 0) << calls << ": " << imported.err;
        EXPECT_EQ(run_program(kova_binary(), {"--get=1"}, {}).out, "\"|14Nobody\"\n") << calls;
        struct stat st {};
        EXPECT_EQ(stat("DATA/STRING.DAT", &st), 0) << calls;
        EXPECT_EQ(st.st_mode & 07777, 0666u) << calls;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("DATA"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"SCHEME.DAT", "STRING.DAT"})) << calls;
    }
    umask(umask_before);
}

// Help and version that cannot be written (a full disk, a closed standard
// output) end with exit code 74 and a line that says so and why, as the
// text commands do.
TEST(CommandLine, HelpAndVersionThatCannotBeWrittenSayWhy)
{
    struct Case {
        std::string program;
        std::vector<std::string> args;
    };
    // clang-format off
    const Case cases[] = {
        {"kova", {"--help"}}, {"kova", {"--version"}}, {"advert", {"--help"}}, {"advert", {"--version"}},
    };
    // clang-format on
    struct Output {
        std::string target;
        std::string reason;
    };
    const Output outputs[] = {{"/dev/full", "No space left on device"}, {"closed", "Bad file descriptor"}};
    for (const Case& c : cases) {
        for (const Output& o : outputs) {
            test_support::ScratchDir dir;
            make_boards();
            const auto before = snapshot();
            const ProgramRun run = run_program(std::string(KOVA_BINARY_DIR) + "/" + c.program, c.args, {},
                                               "/dev/null", o.target);
            const std::string shown = c.program + " " + c.args[0] + " > " + o.target;
            EXPECT_EQ(run.exit_code, 74) << shown;
            EXPECT_EQ(run.err, c.program + ": standard output: " + o.reason + "\n") << shown;
            EXPECT_EQ(touched(before, snapshot()), "") << shown;
        }
    }
}

// The demo board written to text and read back onto an empty file gives
// the demo board's STRING.DAT byte for byte.
TEST(CommandLine, TheDemoBoardComesBackFromItsTextByteForByte)
{
    test_support::ScratchDir dir;
    std::filesystem::create_directories("demo");
    ASSERT_EQ(run_program(std::string(KOVA_BINARY_DIR) + "/make_demo_board", {"demo"}, {}).exit_code, 0);
    const ProgramRun text = run_program(kova_binary(), {"--export", "demo/STRING.DAT"}, {});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    write_file("demo.txt", text.out);
    write_file("blank.dat", std::string(4166, '\0'));
    const ProgramRun back = run_program(kova_binary(), {"--import", "-", "blank.dat"}, {}, "demo.txt");
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(read_file("blank.dat"), read_file("demo/STRING.DAT"));
}

}  // namespace
