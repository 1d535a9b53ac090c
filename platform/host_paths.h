// Host paths as the user gives them on a command line, outside the DOS
// rules: the directory of -C, and what a named file turns out to be.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::host {

// Makes the directory current; false, with the system's reason ("No such
// file or directory"), when it cannot.
bool change_directory(std::string_view path, std::string& reason);

enum class EntryKind : std::uint8_t { unknown, directory, regular_file, other };
// What the path names once its links are followed; unknown when the
// system cannot tell (nothing there, or no right to look).
EntryKind entry_kind(std::string_view path);
// Whether the path's last name is a symbolic link (or, on Windows, another
// name surrogate such as a junction).
bool is_link(std::string_view path);

}  // namespace platform::host
