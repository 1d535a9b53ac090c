// What the in-process tests share: a scratch directory to run in, keys for
// the scripted backend, and the screen read back as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "screen/console.h"

namespace test_support {

// Makes a fresh empty directory and makes it current; the destructor goes
// back to the directory from before and removes the scratch one with all in it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    // Host path of a file in it, with the system's own separators.
    std::string file(std::string_view name) const;

  private:
    std::string previous_;
    std::string path_;
};

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Takes every write permission bit away, the read-only attribute on DOS.
void make_read_only(const std::string& path);
// Gives the owner's write permission back (clears the read-only attribute).
void make_writable(const std::string& path);

// The names of the new files of rewrites in the directory (".STRING.DAT.kova-k3x9q2"),
// each followed by a blank; empty when none is left.
std::string new_files_left(const std::string& directory);

// Host paths start with a drive letter (Windows) rather than at "/".
#ifdef _WIN32
constexpr bool host_has_drives = true;
#else
constexpr bool host_has_drives = false;
#endif

// What may stand where a data file should be, other than a regular file.
// make_special returns false when the system does not let us make it here
// (a device node needs root).
enum class SpecialFile { fifo, device, socket };
bool make_special(const std::string& path, SpecialFile kind);
const char* special_name(SpecialFile kind);

// The command line that runs a program of this build: the program alone, or
// in a build for another machine the emulator that runs its programs
// (qemu-user) before it. The first entry is the file to execute.
std::vector<std::string> program_command(const std::string& program);

#ifndef _WIN32
// Whether the process can block (and so be sent) the signal: qemu-user keeps
// the highest real-time signal for itself and refuses it to the programs it runs.
bool signal_can_be_sent(int number);
#endif

// The scripted backend selected and emptied, and the console started on it.
void start_scripted_console();
// Queues a KeyCode as the PC keyboard would deliver it.
void press(screen::KeyCode key);
void press_keys(std::initializer_list<screen::KeyCode> keys);
void type_text(std::string_view text);

// The characters of a row from column `from` for `count` cells, as bytes.
std::string row_text(int row, int from = 1, int count = 80);
std::uint8_t attr_at(int x, int y);
// The whole model as 25 lines of UTF-8 with ANSI colours, for failure messages.
std::string screen_picture();

}  // namespace test_support
