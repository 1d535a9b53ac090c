// The DOS error numbers that the file layer reports, and the attribute
// bits of a directory entry.
#pragma once

#include <cstdint>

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

}  // namespace platform::dos
