// Host paths for the Windows file layer: full paths in UTF-16, and the
// names between them and code page 437.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform/cp437.h"
#include "platform/dos_paths.h"

namespace platform::dos {

// A full path in UTF-16 with a NUL behind its length. Paths longer than the
// old limit of 260 characters get the "\\?\" prefix, which lifts it.

struct WidePath {
    std::array<wchar_t, 1600> chars{};
    std::size_t length = 0;
    const wchar_t* c_str() const { return chars.data(); }
};

inline constexpr std::size_t wide_capacity = WidePath{}.chars.size() - 1;

inline bool append(WidePath& path, const wchar_t* text, std::size_t count)
{
    if (path.length + count > wide_capacity) return false;
    std::memcpy(path.chars.data() + path.length, text, count * sizeof(wchar_t));
    path.length += count;
    path.chars[path.length] = 0;
    return true;
}

inline bool append(WidePath& path, const wchar_t* text) { return append(path, text, std::wcslen(text)); }

// Where the last name of a path begins (just behind its "\").
inline std::size_t last_name_start(const WidePath& path)
{
    std::size_t i = path.length;
    while (i > 0 && path.chars[i - 1] != L'\\') --i;
    return i;
}

// The system's own path for a text in the given code page, made full.
inline bool full_path(const WidePath& typed, WidePath& host)
{
    WidePath full;
    const DWORD n =
        GetFullPathNameW(typed.c_str(), static_cast<DWORD>(wide_capacity + 1), full.chars.data(), nullptr);
    if (n == 0 || n > wide_capacity) return false;
    full.length = n;
    host = WidePath{};
    constexpr std::size_t short_path_limit = MAX_PATH - 12;  // room for the new file's marks
    if (full.length < short_path_limit || std::wcsncmp(full.c_str(), L"\\\\?\\", 4) == 0) {
        host = full;
        return true;
    }
    if (std::wcsncmp(full.c_str(), L"\\\\", 2) == 0)
        return append(host, L"\\\\?\\UNC\\") && append(host, full.c_str() + 2, full.length - 2);
    return append(host, L"\\\\?\\") && append(host, full.c_str(), full.length);
}

// Code page 437 to UTF-16; false for control codes, which no name holds.
inline bool widen_dos(std::string_view text, WidePath& out)
{
    for (const char byte : text) {
        const auto code = static_cast<std::uint8_t>(byte);
        if (code < 32) return false;
        const auto c = static_cast<wchar_t>(code < 128 ? code : cp437_glyphs[code]);
        if (!append(out, &c, 1)) return false;
    }
    return true;
}

// A host path as a user typed it (the command line): the system's code page.
inline bool widen_host(std::string_view text, WidePath& out)
{
    if (text.empty() || text.size() > wide_capacity || text.find('\0') != std::string_view::npos)
        return false;
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.chars.data(),
                                      static_cast<int>(wide_capacity));
    if (n <= 0) return false;
    out.length = static_cast<std::size_t>(n);
    out.chars[out.length] = 0;
    return true;
}

// Back to code page 437 for a path that the program shows or keeps as
// text; a character that code page 437 lacks becomes "?".
inline PathText narrow(const wchar_t* p)
{
    PathText result;
    if (std::wcsncmp(p, L"\\\\?\\", 4) == 0) p += 4;
    for (; *p != 0 && std::size_t{result.length} + 1 < result.chars.size(); ++p) {
        const int code = *p < 128 ? static_cast<int>(*p) : cp437_from_unicode(*p);
        result.chars[result.length++] = static_cast<char>(code < 0 ? '?' : code);
    }
    return result;
}

}  // namespace platform::dos
