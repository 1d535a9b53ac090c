// The key records of a Windows console as the bytes a terminal sends for the
// same keys, so that one key decoder reads both. With virtual-terminal input
// on, a console passes a terminal's own sequences on, a byte a record, each
// without a key code; a console that gives key codes instead (Wine does) has
// them turned into the xterm sequences here.
#pragma once

#include <windows.h>

#include <cstdint>

namespace platform::console_keys {

// Room for the longest sequence one record gives: ESC and a character of
// four bytes, or "ESC [ 2 4 ; 8 ~".
constexpr int record_bytes_max = 8;

struct RecordBytes {
    std::uint8_t bytes[record_bytes_max];
    int length = 0;
};

// What lasts from one record to the next: the first half of a character
// that comes in two records.
struct RecordState {
    wchar_t high_surrogate = 0;
};

// The bytes that one key record stands for; none for a key release, a lone
// modifier or a key that gives nothing. The repeat count is the caller's.
RecordBytes bytes_of_key(const KEY_EVENT_RECORD& key, RecordState& state);

}  // namespace platform::console_keys
