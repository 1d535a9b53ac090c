// DOS paths over the host's file system: drive C: is "/" (or a mapped
// host directory), "\" and "/" both separate names, names match without
// regard to ASCII case; the current directory and the search for an entry.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/dos_errors.h"

namespace platform::dos {

// A path in DOS form or a host path, held without allocation: room for the
// longest host path the system takes (4096 bytes on Linux) and "C:" before it.
// Only the first length bytes and the NUL behind them are ever written or
// read: a path on the stack or copied costs what its length does, not its
// room (a path made by hand gets its NUL when copied). Start-up layout:
// small data together (the length beside the path's first bytes: a short
// path touches one page).
struct PathText {
    std::uint16_t length = 0;
    std::array<char, 4104> chars;

    constexpr PathText()
    {
        // Start-up layout: made at compile time (a path of static storage).
        if (std::is_constant_evaluated()) chars = {};
        chars[0] = '\0';
    }
    constexpr PathText(const PathText& other) : length(other.length)
    {
        if (std::is_constant_evaluated()) chars = {};
        copy_chars(other);
    }
    constexpr PathText& operator=(const PathText& other)
    {
        length = other.length;
        copy_chars(other);
        return *this;
    }
    std::string_view view() const { return {chars.data(), length}; }

  private:
    constexpr void copy_chars(const PathText& other)
    {
        std::copy(other.chars.data(), other.chars.data() + length, chars.data());
        chars[length] = '\0';
    }
};

// --- Drives --------------------------------------------------------------
// Without a mapping, drive C: is the host's root "/" and the only drive. A
// mapping puts a drive letter onto a host directory (a board kept for a DOS
// emulator: C: in /srv/dos/c), so that "C:\BBS" is /srv/dos/c/BBS; ".."
// never leaves a drive's directory. The current drive is the one whose
// directory holds the host's current directory (the deepest one), else C:.

// 0, or 3 when the host directory does not exist or the letter is none.
// A relative directory is taken from the current one.
int map_drive(char letter, std::string_view host_directory);
// Pre: on the main line, not within another call of this layer.
// Back to C: as "/" and no other drive.
void reset_drives();
// What the drives are while none is mapped, as the programs' help says it.
extern const char* const unmapped_drives;

// The current drive and directory as one full path: "C:\home\sysop\bbs".
// When drives are mapped and the current directory lies on none of them, it
// is named on "@:", the host's whole file system, which serves only to come
// back to it. Empty when the host cannot tell it: changing to that changes
// nothing.
PathText current_directory();
// 0, or the DOS error number; an empty path changes nothing and succeeds.
int change_directory(std::string_view path);
// Pre: on the main line, not within another call of this layer (a lookup's
// host path is in static storage).
// Whether change_directory(path) would make the directory current (an
// empty path: yes), told in possible; one operation, and one that fails
// answers no. The current directory stays: on POSIX the test changes
// nothing; on Windows, where only a change can tell, the change is taken
// back, and the error of that (0 when it worked) is the result.
int can_change_directory(std::string_view path, bool& possible);
// Pre: on the main line, not within another call of this layer (a lookup's
// host path is in static storage).

struct FoundEntry {
    bool found = false;
    std::uint8_t attributes = 0;
    std::int64_t written = 0;  // when the entry was last written, as the host counts time
};
// Looks for the one entry that the path names. Ordinary entries are always
// found; hidden, system and directory entries only when the mask has their bit.
FoundEntry find_entry(std::string_view path, std::uint8_t mask);
// Pre: mask is made of attr_ bits (mask_ordinary_files, mask_any_entry); on
// the main line, as the others.
// The host path of the entry that a DOS path names, its last name not
// followed if it is a link; empty when the path names no entry. For a
// message that says what stands there; not counted as an operation.
PathText host_path_of(std::string_view path);
// Where a DOS path would lie on this machine, whether or not anything is
// there: the drive's host directory and the names as written, "." and ".."
// taken as they come ("C:\BBS\DATA" is "/BBS/DATA" while no drive is
// mapped). Empty when the path names a drive that this machine lacks; the
// path as given where the drives are the system's own (Windows, none
// mapped). For a message that says where kova looked; not counted as an
// operation.
PathText host_place_of(std::string_view path);

}  // namespace platform::dos
