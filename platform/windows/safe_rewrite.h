// File kinds, links and the safe rewrite's new file, for the Windows
// layer: only regular files are data files, a link is followed only where
// it cannot lead onto another user's file, and a rewrite writes a new file
// beside the old one.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/windows/dos_errors.h"
#include "platform/windows/path_text.h"

namespace platform::dos {

enum class EntryKind : std::uint8_t { missing, regular, not_regular, refused_link, failure };

struct Entry {
    EntryKind kind = EntryKind::failure;
    DWORD error = 0;       // for a failure
    DWORD attributes = 0;  // of the file itself, behind any link
    bool was_link = false;
};

// Looks at what the name stands for without opening it for reading or
// writing. A followed link leaves the path of the file it leads to in host.
Entry examine(WidePath& host);
// The DOS error for an entry that is no file to open: a directory, a device
// or a pipe, a link that may not be followed.
int refusal(const Entry& e, Doing doing);

// Creates the new file of a rewrite beside target, exclusively: never over
// an existing name, so never through a link.
int create_temporary(const WidePath& target, WidePath& temporary, HANDLE& handle);
// A rewrite keeps the old file's name as the directory holds it
// ("string.dat" stays "string.dat").
void keep_stored_name(WidePath& target);

}  // namespace platform::dos
