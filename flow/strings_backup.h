// STRING.BAK: when the sysop asks for it (--backup, KOVA_BACKUP=1), the
// first save of a run keeps the STRING.DAT that is on disk beside it as
// STRING.BAK before writing over it. The copy is made as every rewrite is:
// a new file, flushed, then renamed over the old STRING.BAK, so that the old
// one goes only when the new one is whole; never through a link and never
// onto anything but a regular file.
#pragma once

#include <string>
#include <string_view>

namespace flow {

constexpr const char* backup_file_name = "STRING.BAK";

// Set by the command line: the first save keeps a backup.
extern bool keep_strings_backup;

struct BackupResult {
    int error = 0;         // a DOS error number, 0 when the backup is kept
    bool reading = false;  // the error came from reading STRING.DAT, else from writing STRING.BAK
};

// Copies STRING.DAT to the backup: its first record, or all of a file
// shorter than one. A STRING.DAT that is not there leaves nothing to keep,
// and the old backup stays. host: both are host paths from the command
// line, else DOS paths.
BackupResult copy_to_backup(std::string_view strings_path, std::string_view backup_path, bool host);

// The backup beside a STRING.DAT named by a host path: its name with .BAK
// (.bak for a name in lower case) for its extension.
std::string backup_path_beside(std::string_view strings_host_path);

}  // namespace flow
