// The safe rewrite's steps that the POSIX layer's other files share.
#pragma once

#include "platform/dos_paths.h"

namespace platform::dos {

// Flushes the directory that holds target, so that a rename into it lasts;
// 0, or the DOS error of the flush (none where the directory cannot be
// opened, or the file system cannot flush one).
int sync_directory_of(const PathText& target);

}  // namespace platform::dos
