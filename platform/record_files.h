// Files of fixed-size records over the host's files, with DOS error
// numbers: opens, the safe rewrite, records read, written and sought.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/dos_paths.h"

namespace platform::dos {

// --- Files of fixed-size records ----------------------------------------
// Only regular files are data files: a device, FIFO, socket or anything else
// that is not a regular file (after following links) is never opened, never
// replaced and never created through, and fails at once with 5. In a
// directory that others may write (world-writable, or sticky) a
// symbolic link is followed only when it belongs to this user or to the
// directory's owner; any other fails with 5 too.
//
// A file opened by open_existing, a safe rewrite made by create_rewrite, or
// a new file made by create_new: the rewrite writes a new file beside the
// old one, and only close_file puts it in the old one's place. A rewrite or
// a new file that fails at any step is removed, so an old file keeps its
// bytes and nothing is left behind.
// Small: the host paths stay with the layer's list of open files, so that
// a file step's frame holds no path.
struct RecordFile {
    int fd = -1;
    std::uint16_t record_size = 0;
    bool rewriting = false;
    bool fresh = false;  // made by create_new
};

// Opens an existing file for reading and writing; fails with 5 for a file
// with the read-only attribute, even for root.
int open_existing(RecordFile& file, std::string_view path, std::uint16_t record_size);
// Pre: file holds no open file (one still open would stay open, out of reach).
// Opens an existing file for reading only: a file with the read-only
// attribute opens too. For the text tools, which change nothing.
int open_for_reading(RecordFile& file, std::string_view path, std::uint16_t record_size);
// Pre: file holds no open file (one still open would stay open, out of reach).
// The same two for a host path as the user gave it on the command line,
// relative to the current directory and outside the drives' rules.
// Whether a rewrite may replace the file that a link at the name points to
// (a data file the sysop keeps elsewhere), or fails with 5 at a link: a
// copy kept beside the data file, which no link may send elsewhere.
enum class Links : std::uint8_t { followed, refused };
int open_host_for_reading(RecordFile& file, std::string_view host_path, std::uint16_t record_size);
// Pre: file holds no open file (one still open would stay open, out of reach).
int create_host_rewrite(RecordFile& file, std::string_view host_path, std::uint16_t record_size,
                        Links links = Links::followed);
// Pre: file holds no open file (one still open would stay open, out of reach).
// Starts a safe rewrite: the file reads as empty from now on for this
// program, the old one stays on disk until close_file. Fails with 5 when the
// old file has the read-only attribute, or when the name is a link whose
// target does not exist.
int create_rewrite(RecordFile& file, std::string_view path, std::uint16_t record_size,
                   Links links = Links::followed);
// Pre: file holds no open file (one still open would stay open, out of reach).
// Creates a file that did not exist, never through a link and never over
// any entry: 80 when the name (in any case) is taken.
int create_new(RecordFile& file, std::string_view path, std::uint16_t record_size);
// Pre: file holds no open file (one still open would stay open, out of reach).
// The host path of an open file (of a rewrite, the one close_file puts the
// new file onto); empty when the file is not open.
PathText host_path_of(const RecordFile& file);
// Reads the next whole record; 100 when the file ends inside it or before it.
int read_record(RecordFile& file, std::uint8_t* record);
// Pre: record has room for file.record_size bytes.
// Writes the next record; 101 when it comes back short.
int write_record(RecordFile& file, const std::uint8_t* record);
// Pre: record holds file.record_size bytes.
int seek_record(RecordFile& file, std::uint32_t record_number);
int at_end(RecordFile& file, bool& end);
// Closes; a rewrite is flushed, renamed over the old name and its directory
// flushed. The file is closed whatever the result.
int close_file(RecordFile& file);
// Drops a file without finishing it: a rewrite's new file is removed.
void abandon(RecordFile& file);
// Drops every file still open (the program is ending): rewrites are removed.
void abandon_all();
// Removes the new files of unfinished rewrites and nothing else; uses only
// async-signal-safe calls, for a crash handler.
void remove_unfinished_rewrites();
// Pre: none: any time, from a signal or crash handler too.
// For a program without handlers of its own (the text commands): every
// signal that would end it removes the new files of unfinished rewrites
// first, then ends it as it would have. A signal that is ignored stays so.
void remove_rewrites_at_deadly_signals();
int erase_file(std::string_view path);

}  // namespace platform::dos
