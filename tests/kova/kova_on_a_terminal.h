// What the tests of kova's endings on a real terminal share: kova itself on
// a pseudo-terminal of the test's own, the board it edits, and what the
// terminal must hold after the run. The terminal answers the keyboard
// queries as one that speaks the keyboard protocol does. POSIX only.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kova_test {

// KOVA.DAT as kova writes it on a first run, so that no start-up message waits a second.
void write_pages_file();

// The strings after the keys of an edit: Z appended to item 1.
std::string edited_strings();

inline const std::string keys_of_an_edit = "\r\rZ\r";  // strings screen, item 1, Z, keep

// One run of kova in the current directory on a pseudo-terminal.
class KovaOnATerminal {
  public:
    // The file size limit: the soft one, and the hard one above it.
    explicit KovaOnATerminal(rlim_t soft_size_limit = RLIM_INFINITY, rlim_t hard_size_limit = RLIM_INFINITY);
    // kova run by run_here in a copy of the test's own process, for what only
    // a run from inside can bring about (a crash at a step of its own).
    explicit KovaOnATerminal(void (*run_here)());
    ~KovaOnATerminal();

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void type(const std::string& bytes);
    // Until kova waits for a key with every byte typed read and drawn.
    bool wait_until_idle();
    // Waits for the end of the run; false when it did not end in time.
    bool wait_for_end();
    // Waits for the end of the run reading nothing of what kova sends.
    bool wait_for_end_unread();
    // Asleep in a write to the terminal; false also when the system does not tell.
    bool blocked_writing() const;
    // The terminal's file flags, which kova shares with the test.
    int file_flags() const;

    int status() const { return status_; }
    void wait_briefly() { drain(1); }
    const std::string& output() const { return output_; }
    bool modes_as_before() const;

  private:
    void start(rlimit size_limit, void (*run_here)());
    [[noreturn]] void run_child(rlimit size_limit, void (*run_here)());
    // Reads what kova sent, waiting at most wait_ms for the first byte; true when there was any.
    bool drain(int wait_ms);
    // As a terminal that speaks the keyboard protocol and knows none of the
    // other queries: the flags (none pushed yet), then the primary device
    // attributes.
    void answer_keyboard_queries();
    // Asleep in poll with nothing typed left unread.
    bool waiting_for_keys() const;

    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    pid_t pid_ = -1;
    // kova's command line, made before the fork: the child only executes it.
    std::vector<std::string> command_;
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

std::size_t count_of(const std::string& out, const std::string& sequence);

constexpr const char* title_push = "\x1b[22;0t";
constexpr const char* title_pop = "\x1b[23;0t";
constexpr const char* title_text = "\x1b]2;";

// The terminal's own modes, autowrap and a visible cursor are back at the
// end; the flag popped once for each push.
void expect_terminal_given_back(const KovaOnATerminal& run, const std::string& what,
                                Flag flag = Flag::pushed);

// A run that ends before its first frame has sent the terminal nothing to
// undo: no clear, no mode, no query; only what it wrote, as lines from where
// the shell's cursor stood. Its modes are back.
void expect_terminal_untouched(const KovaOnATerminal& run, const std::string& what, const std::string& lines);

}  // namespace kova_test
