#include "platform/posix/case_matching.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform::dos {

namespace {

bool same_ignoring_case(const char* entry, std::string_view name)
{
    std::size_t i = 0;
    for (; i < name.size(); ++i)
        if (entry[i] == '\0' || ascii_lower(entry[i]) != ascii_lower(name[i])) return false;
    return entry[i] == '\0';
}

// Reads the names of a directory one by one. On Linux into a buffer of its
// own: the C library's directory reader takes its buffer from the heap, and
// a save, which may match names in another case here, allocates nothing.
struct DirectoryReader {
#ifdef __linux__
    int fd = -1;
    ssize_t filled = 0;
    ssize_t at = 0;
    alignas(dirent64) std::array<char, 8192> entries;
#else
    DIR* dir = nullptr;
#endif
};

bool open_directory(DirectoryReader& reader, const PathText& directory)
{
#ifdef __linux__
    reader.fd = open(c_str(directory), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    return reader.fd >= 0;
#else
    reader.dir = opendir(c_str(directory));
    return reader.dir != nullptr;
#endif
}

// The next name, or nullptr at the end (or when the system fails to read on).
const char* next_name(DirectoryReader& reader)
{
#ifdef __linux__
    if (reader.at >= reader.filled) {
        reader.filled = getdents64(reader.fd, reader.entries.data(), reader.entries.size());
        reader.at = 0;
        if (reader.filled <= 0) return nullptr;
    }
    const auto* entry = reinterpret_cast<const dirent64*>(reader.entries.data() + reader.at);
    reader.at += entry->d_reclen;
    return entry->d_name;
#else
    const dirent* entry = readdir(reader.dir);
    return entry != nullptr ? entry->d_name : nullptr;
#endif
}

void close_directory(DirectoryReader& reader)
{
#ifdef __linux__
    close(reader.fd);
#else
    closedir(reader.dir);
#endif
}

}  // namespace

bool find_by_case(const PathText& directory, std::string_view name, std::array<char, name_capacity + 1>& best)
{
    DirectoryReader reader;
    if (!open_directory(reader, directory)) return false;
    bool found = false;
    while (const char* entry = next_name(reader)) {
        if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) continue;
        if (!same_ignoring_case(entry, name)) continue;
        if (found && std::strcmp(entry, best.data()) >= 0) continue;
        const std::size_t length = std::min(std::strlen(entry), name_capacity);
        std::memcpy(best.data(), entry, length);
        best[length] = '\0';
        found = true;
    }
    close_directory(reader);
    return found;
}

}  // namespace platform::dos
