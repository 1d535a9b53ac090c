// KOVA.CFG in the current directory: the path of the board's data directory.
#pragma once

#include <cstdint>

#include "screen/counted_string.h"

namespace flow {

constexpr std::uint16_t config_record_size = 41;

struct ConfigRecord {
    screen::CountedString<40> data_directory;
};

extern ConfigRecord config;
extern const screen::CountedString<40> default_data_directory;  // "C:\BRASMOOR\DATA"

void encode_config(const ConfigRecord& record, std::uint8_t* bytes);
void decode_config(const std::uint8_t* bytes, ConfigRecord& record);

// Creates KOVA.CFG with the default when missing, then reads it into config.
void ensure_config();
// True when the path names an existing directory that can be made current;
// the current directory is the same afterwards.
bool directory_exists(screen::CountedString<40> path);
// True when the path can be made current; the current drive and directory
// are the same afterwards (a failed way back is an I/O error stop).
bool can_change_to(const screen::CountedString<40>& path);
void strip_trailing_backslashes(screen::CountedString<40>& text);
// Writes config as KOVA.CFG anew (after the data-directory dialog).
void rewrite_config();

}  // namespace flow
