/*
 * Gives tests a scratch directory to work in, helpers that write, read and inspect files there,
 * and a scripted console to type into and read back. A ScratchDir moves the whole process into a
 * new folder and back again when it is destroyed, so relative paths hold only while it lives. Keys
 * are queued in the scripted backend, and the screen helpers read the cells that the console
 * holds.
 */
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/scripted_backend.h"
#include "screen/screen_picture.h"

namespace test_support {

namespace {

// The system's folder for temporary files, or KOVA_TEST_TEMP: some tests
// name a file by an absolute path that must fit a 40-character field, and
// the temporary folder of a Windows user is too deep for that.
std::filesystem::path scratch_root()
{
    // A variable that is set but empty counts as not set.
    if (const char* root = std::getenv("KOVA_TEST_TEMP"); root != nullptr && root[0] != '\0') return root;
    return std::filesystem::temp_directory_path();
}

}  // namespace

ScratchDir::ScratchDir()
{
    // Taken before the move below, since the destructor returns here.
    previous_ = std::filesystem::current_path().string();
    // A name nobody else has taken: made new, never one that was there.
    std::random_device seed;
    // create_directory returns false for a directory that already exists, which leaves path_ empty
    // and leads to another random name. Other failures throw at once.
    for (int attempt = 0; path_.empty() && attempt < 100; ++attempt) {
        const auto name = "kova" + std::to_string(seed() % 1000000u);
        const std::filesystem::path candidate = scratch_root() / name;
        if (std::filesystem::create_directory(candidate)) path_ = candidate.string();
    }
    if (path_.empty()) throw std::runtime_error("no scratch directory could be made");
    // Replaces the permissions instead of adding to them: the owner gets everything, group and
    // others nothing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    // The process leaves the folder before removing it, because Windows does not remove a
    // directory that is some process's current one.
    std::filesystem::current_path(previous_, ignored);
    // Read-only entries left by a test must not stop the clean-up.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::file(std::string_view name) const
{
    // An absolute name replaces path_ altogether, as the path operator does.
    return (std::filesystem::path(path_) / std::filesystem::path(name)).make_preferred().string();
}

void write_file(const std::string& path, std::string_view bytes)
{
    // Binary, so that Windows does not turn line feeds into two bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // This also catches a path that could not be opened, as the stream has then failed already.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file; file_exists
    // tells the two apart.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool file_exists(const std::string& path)
{
    std::error_code ignored;
    // The link itself is looked at, not its target, so a dangling symbolic link counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string new_files_left(const std::string& directory)
{
    std::string names;
    std::error_code ignored;
    // Looks at this directory only, not below it. A directory that cannot be opened gives an empty
    // string, the same as one with nothing left over.
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".kova") != std::string::npos) names += name + " ";
    }
    return names;
}

#ifdef _WIN32
// Windows has no FIFO, device node or socket to make in a folder.
bool make_special(const std::string&, SpecialFile) { return false; }
#else
// False means the entry could not be made, for instance a device node without the privilege for
// it, so the caller has to check.
bool make_special(const std::string& path, SpecialFile kind)
{
    switch (kind) {
    case SpecialFile::fifo:
        return mkfifo(path.c_str(), 0666) == 0;
    case SpecialFile::device:  // the null device's numbers: reading it gives nothing
        return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case SpecialFile::socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address has a fixed size and the copy includes the closing zero, so a path exactly
        // as long as the field is already too long.
        if (path.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return false;
        const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Closing the descriptor does not remove the socket's entry, which stays in the folder for
        // the test.
        close(fd);
        return bound;
    }
    }
    return false;
}

#endif

const char* special_name(SpecialFile kind)
{
    switch (kind) {
    case SpecialFile::fifo:
        return "FIFO";
    case SpecialFile::device:
        return "device node";
    case SpecialFile::socket:
        return "socket";
    }
    return "?";
}

void make_read_only(const std::string& path)
{
    namespace fs = std::filesystem;
    // Throws if the path is missing, unlike make_writable.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

void make_writable(const std::string& path)
{
    // A file that is not there has nothing to give back.
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
}

std::vector<std::string> program_command(const std::string& program)
{
    std::vector<std::string> command;
#ifdef KOVA_PROGRAM_EMULATOR
    // The emulator's command line, its words separated by spaces.
    std::istringstream words(KOVA_PROGRAM_EMULATOR);
    // The emulator's words go before the program, and callers append the arguments after it. A
    // word cannot itself contain a space.
    for (std::string word; words >> word;) command.push_back(word);
#endif
    command.push_back(program);
    return command;
}

#ifndef _WIN32
bool signal_can_be_sent(int number)
{
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    sigset_t before;
    sigset_t during;
    // The system silently refuses to block some signals, SIGKILL among them. So the signal is
    // blocked, and the next call restores the old mask and reports the one in force between: a
    // signal missing from it gives false, and so does an invalid number.
    sigprocmask(SIG_BLOCK, &one, &before);
    sigprocmask(SIG_SETMASK, &before, &during);
    return sigismember(&during, number) == 1;
}
#endif

void start_scripted_console()
{
    platform::select_backend(platform::BackendKind::scripted);
    // The backend is emptied before the console starts, so that keys and counts of an earlier test
    // are gone by then.
    platform::scripted::reset();
    screen::start_console();
}

void press(screen::KeyCode key)
{
    // A positive code is sent as the character itself. Otherwise the character is 0 and the code
    // goes second with its sign dropped: -72 becomes {0, 72}.
    if (key > 0)
        platform::scripted::push_key({static_cast<std::uint8_t>(key), 0});
    else
        platform::scripted::push_key({0, static_cast<std::uint8_t>(-key)});
}

void press_keys(std::initializer_list<screen::KeyCode> keys)
{
    for (screen::KeyCode k : keys) press(k);
}

void type_text(std::string_view text) { platform::scripted::push_text(text); }

std::string row_text(int row, int from, int count)
{
    std::string out;
    // Stops at column 80, so asking for 5 cells from column 78 gives 3 characters.
    for (int x = from; x < from + count && x <= 80; ++x) out += static_cast<char>(screen::cell_at(x, row).ch);
    return out;
}

std::uint8_t attr_at(int x, int y) { return screen::cell_at(x, y).attr; }

std::string screen_picture() { return screen::ansi_picture(screen::frame()); }

}  // namespace test_support
