#include "platform/crash_rescue.h"

namespace platform::dos {

// A crash on Windows gives the console back and removes unfinished
// rewrites; it keeps no rescue file.
void prepare_crash_rescue(const CrashRescue&) {}
void drop_crash_rescue() {}
std::string_view write_crash_rescue() { return {}; }

// Windows sets no limit on the size of a file.
RaisedFileSizeLimit::RaisedFileSizeLimit() = default;
RaisedFileSizeLimit::~RaisedFileSizeLimit() = default;

}  // namespace platform::dos
