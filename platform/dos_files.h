// The DOS file system over POSIX: drive C: is "/", "\" and "/" both
// separate names, names match without regard to ASCII case, attributes and
// packed dates as DOS reports them, files of fixed-size records, DOS error
// numbers, and the safe rewrite for every file the programs write.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace platform::dos {

// --- Error numbers -------------------------------------------------------
constexpr int no_error = 0;
constexpr int error_file_not_found = 2;
constexpr int error_path_not_found = 3;
constexpr int error_too_many_open_files = 4;
constexpr int error_access_denied = 5;      // also: anything but a regular file, and a link not trusted
constexpr int error_file_exists = 80;       // create_new: the name is taken
constexpr int error_read_past_end = 100;    // a read that ends inside a record
constexpr int error_disk_write = 101;       // short write, disk full
constexpr int error_file_not_open = 103;    // a file used after it was closed or dropped
constexpr int error_write_protected = 150;  // read-only file system
constexpr int error_device_write = 160;
constexpr int error_device_read = 161;
// Not a DOS number and never an exit code: a stop or hang-up signal cut a
// read or write short, and the run is to end as the signal asks.
constexpr int error_interrupted = -1;

// --- Attributes of a directory entry -------------------------------------
constexpr std::uint8_t attr_read_only = 1;
constexpr std::uint8_t attr_hidden = 2;
constexpr std::uint8_t attr_system = 4;
constexpr std::uint8_t attr_volume = 8;
constexpr std::uint8_t attr_directory = 16;
constexpr std::uint8_t attr_archive = 32;
constexpr std::uint8_t mask_ordinary_files = 32;
constexpr std::uint8_t mask_any_entry = 63;

// A path in DOS form or a host path, held without allocation: room for the
// longest host path the system takes (4096 bytes on Linux) and "C:" before it.
// Only the first length bytes and the NUL behind them are ever written or
// read: a path on the stack or copied costs what its length does, not its
// room (a path made by hand gets its NUL when copied). The length comes
// first, beside the path's first bytes: a short path touches one page.
struct PathText {
    std::uint16_t length = 0;
    std::array<char, 4104> chars;

    constexpr PathText()
    {
        // A path of static storage is made whole at compile time, as any constant.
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
// Whether change_directory(path) would make the directory current (an
// empty path: yes), told in possible; one operation, and one that fails
// answers no. The current directory stays: on POSIX the test changes
// nothing; on Windows, where only a change can tell, the change is taken
// back, and the error of that (0 when it worked) is the result.
int can_change_directory(std::string_view path, bool& possible);

struct FoundEntry {
    bool found = false;
    std::uint8_t attributes = 0;
    std::int64_t written = 0;  // when the entry was last written, as the host counts time
};
// Looks for the one entry that the path names. Ordinary entries are always
// found; hidden, system and directory entries only when the mask has their bit.
FoundEntry find_entry(std::string_view path, std::uint8_t mask);
// The day the entry was last written, in local time, packed as DOS packs it:
// ((year - 1980) << 9) | (month << 5) | day.
std::uint16_t packed_date_of(const FoundEntry& entry);
// True when packed_date_of(entry) is the date. Most entries are told apart
// by their time alone, without the local time zone's rules being read.
bool written_on(const FoundEntry& entry, std::uint16_t packed_date);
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
// Opens an existing file for reading only: a file with the read-only
// attribute opens too. For the text tools, which change nothing.
int open_for_reading(RecordFile& file, std::string_view path, std::uint16_t record_size);
// The same two for a host path as the user gave it on the command line,
// relative to the current directory and outside the drives' rules.
// Whether a rewrite may replace the file that a link at the name points to
// (a data file the sysop keeps elsewhere), or fails with 5 at a link: a
// copy kept beside the data file, which no link may send elsewhere.
enum class Links : std::uint8_t { followed, refused };
int open_host_for_reading(RecordFile& file, std::string_view host_path, std::uint16_t record_size);
int create_host_rewrite(RecordFile& file, std::string_view host_path, std::uint16_t record_size,
                        Links links = Links::followed);
// Starts a safe rewrite: the file reads as empty from now on for this
// program, the old one stays on disk until close_file. Fails with 5 when the
// old file has the read-only attribute, or when the name is a link whose
// target does not exist.
int create_rewrite(RecordFile& file, std::string_view path, std::uint16_t record_size,
                   Links links = Links::followed);
// Creates a file that did not exist, never through a link and never over
// any entry: 80 when the name (in any case) is taken.
int create_new(RecordFile& file, std::string_view path, std::uint16_t record_size);
// The host path of an open file (of a rewrite, the one close_file puts the
// new file onto); empty when the file is not open.
PathText host_path_of(const RecordFile& file);
// Reads the next whole record; 100 when the file ends inside it or before it.
int read_record(RecordFile& file, std::uint8_t* record);
// Writes the next record; 101 when it comes back short.
int write_record(RecordFile& file, const std::uint8_t* record);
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
// For a program without handlers of its own (the text commands): every
// signal that would end it removes the new files of unfinished rewrites
// first, then ends it as it would have. A signal that is ignored stays so.
void remove_rewrites_at_deadly_signals();
int erase_file(std::string_view path);

// --- The rescue in a crash -------------------------------------------------
// A program that dies of a fault with unsaved work still keeps it: the crash
// handler writes the work to a new file, the first free one of name,
// name.1 ... name.last_number in each directory in turn, never over any
// entry and never through a link. A handler may use only async-signal-safe
// calls: no allocation, no lock, no directory read. So all it needs is made
// beforehand: the directories' host paths, the texts of the line that tells
// what became of the work, and the way to make the bytes.
struct CrashRescue {
    // Puts the work as it stands into record_size bytes; called from the
    // handler, so it must allocate nothing and take no lock.
    void (*encode)(std::uint8_t* bytes) = nullptr;
    std::uint16_t record_size = 0;
    // Nothing is written while unsaved() says false; called from the
    // handler, as encode is.
    bool (*unsaved)() = nullptr;
    // Texts of static storage. Directories are DOS paths, "" the current one.
    std::string_view name;
    int last_number = 0;
    std::array<std::string_view, 2> directories;
    // The line: kept_text, the file's host path shown as glyphs (see
    // visible_utf8) and "."; or lost_text, the error in three digits and ")".
    std::string_view kept_text;
    std::string_view lost_text;
};
// Once: later calls change nothing until drop_crash_rescue. A directory
// that names none is passed over.
void prepare_crash_rescue(const CrashRescue& rescue);
void drop_crash_rescue();
// For a crash handler. When a rescue is prepared and its work unsaved:
// writes the file (past a soft file size limit, as RaisedFileSizeLimit
// allows) and returns the line that tells it, ending in CR LF, in the
// layer's own storage. Empty when nothing was due.
std::string_view write_crash_rescue();

// --- Room beyond a soft file size limit ------------------------------------
// While one lives, a file may grow as far as the system lets this program:
// a soft file size limit (ulimit -S -f) is raised to the hard one, and put
// back as it was at the end. For the rescue file alone: a save keeps the
// user's limit and fails by it as on a full disk.
class RaisedFileSizeLimit {
  public:
    RaisedFileSizeLimit();
    ~RaisedFileSizeLimit();
    RaisedFileSizeLimit(const RaisedFileSizeLimit&) = delete;
    RaisedFileSizeLimit& operator=(const RaisedFileSizeLimit&) = delete;

  private:
    std::uint64_t soft_limit_ = 0;
    bool raised_ = false;
};

// --- The lookup cache --------------------------------------------------------
// While a LookupCache lives (kova's start-up), the layer asks the system for
// the current directory once, keeps the answers of its last lookups for the
// same path, or a path below the same directory, and the size of each file
// it opened, instead of asking again at every step. What it keeps is
// dropped as soon as the program changes directory, makes, writes, renames
// or removes a file, maps a drive, or waits for anything (a key, a delay, a
// frame shown: platform::waits_begun): the user or another program may
// have moved things meanwhile. Between two steps with no wait, another
// program's change could as well have come just after the system's answer,
// so what is kept tells nothing that asking again could not have told.
class LookupCache {
  public:
    LookupCache();
    ~LookupCache();
    LookupCache(const LookupCache&) = delete;
    LookupCache& operator=(const LookupCache&) = delete;
};

// --- Fault injection for tests ------------------------------------------
// Every call above that can report an error counts as one operation
// (current_directory, abandon and abandon_all do not). The operation
// numbered n (1 = the next one) fails with the given error, as if the system
// had failed it; one failure is pending at a time.
void fail_operation(int n, int error);
// The steps of a rewrite between the making of its new file and its first
// write, where a test may have the program crash as a stray pointer would
// (a store to an address nothing maps: SIGSEGV), the next time one is reached.
enum class CrashStep : std::uint8_t { none, giving_owner, giving_mode };
void crash_at(CrashStep step);
// Drops the pending failure and crash, and starts counting operations from 0.
void clear_failures();
// Operations since the last clear_failures.
int operations_done();

}  // namespace platform::dos
