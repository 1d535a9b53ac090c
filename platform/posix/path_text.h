// Host paths in a PathText, for the POSIX file layer: a host path lives in
// a PathText with a NUL behind its length, so that it goes to the system as
// it stands. Inline, so that the steps of every lookup stay inlined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/dos_paths.h"

namespace platform::dos {

inline constexpr std::size_t path_capacity = PathText{}.chars.size() - 1;
inline constexpr std::size_t name_capacity = 255;

inline bool set_path(PathText& path, std::string_view text)
{
    if (text.size() > path_capacity) return false;
    std::memcpy(path.chars.data(), text.data(), text.size());
    path.length = static_cast<std::uint16_t>(text.size());
    path.chars[path.length] = '\0';
    return true;
}

inline bool append(PathText& path, std::string_view text)
{
    if (path.length + text.size() > path_capacity) return false;
    std::memcpy(path.chars.data() + path.length, text.data(), text.size());
    path.length = static_cast<std::uint16_t>(path.length + text.size());
    path.chars[path.length] = '\0';
    return true;
}

// Adds one name below the directory that the path names.
inline bool append_name(PathText& path, std::string_view name)
{
    if (path.length > 1 || path.chars[0] != '/')
        if (!append(path, "/")) return false;
    return append(path, name);
}

inline void truncate_path(PathText& path, std::size_t length)
{
    path.length = static_cast<std::uint16_t>(length);
    path.chars[length] = '\0';
}

// Where the last name of a path begins (just behind its "/").
inline std::size_t last_name_start(const PathText& path)
{
    std::size_t i = path.length;
    while (i > 0 && path.chars[i - 1] != '/') --i;
    return i;
}

inline void drop_last_name(PathText& path)
{
    const std::size_t start = last_name_start(path);
    truncate_path(path, start > 1 ? start - 1 : 1);
}

inline const char* c_str(const PathText& path) { return path.chars.data(); }

inline constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace platform::dos
