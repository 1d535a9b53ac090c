// The rescue of unsaved work in a crash, and the room a rescue file may
// take beyond a soft file size limit.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::dos {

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
// Pre: rescue.encode and rescue.unsaved set, its texts of static storage,
// rescue.record_size at most 8192 (a rescue that is not is not prepared).
void drop_crash_rescue();
// For a crash handler. When a rescue is prepared and its work unsaved:
// writes the file (past a soft file size limit, as RaisedFileSizeLimit
// allows) and returns the line that tells it, ending in CR LF, in the
// layer's own storage. Empty when nothing was due.
std::string_view write_crash_rescue();
// Pre: called from a crash handler only.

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

}  // namespace platform::dos
