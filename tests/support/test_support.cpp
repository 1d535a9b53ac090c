#include "tests/support/test_support.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/scripted_backend.h"
#include "screen/screen_picture.h"

namespace test_support {

ScratchDir::ScratchDir()
{
    previous_ = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "kova-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // Read-only entries left by a test must not stop the clean-up.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool make_special(const std::string& path, SpecialFile kind)
{
    switch (kind) {
        case SpecialFile::fifo: return mkfifo(path.c_str(), 0666) == 0;
        case SpecialFile::device:  // the null device's numbers: reading it gives nothing
            return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        case SpecialFile::socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (path.size() >= sizeof address.sun_path) return false;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0) return false;
            const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            return bound;
        }
    }
    return false;
}

const char* special_name(SpecialFile kind)
{
    switch (kind) {
        case SpecialFile::fifo: return "FIFO";
        case SpecialFile::device: return "device node";
        case SpecialFile::socket: return "socket";
    }
    return "?";
}

void make_read_only(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    chmod(path.c_str(), st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
}

void start_scripted_console()
{
    platform::select_backend(platform::BackendKind::scripted);
    platform::scripted::reset();
    screen::start_console();
}

void press(screen::KeyCode key)
{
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
    for (int x = from; x < from + count && x <= 80; ++x) out += static_cast<char>(screen::cell_at(x, row).ch);
    return out;
}

std::uint8_t attr_at(int x, int y) { return screen::cell_at(x, y).attr; }

std::string screen_picture() { return screen::ansi_picture(screen::frame()); }

}  // namespace test_support
