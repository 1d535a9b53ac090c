// kova's commands that work without a terminal: --export, --import,
// --preview, --diff, --get, --set and --check. Each returns the exit code;
// what goes wrong is one line on standard error naming the file and the
// reason, and nothing is written.
#pragma once

#include <array>
#include <cstdint>

#include "flow/strings_file.h"
#include "kova/command_line.h"

namespace kova {

int export_strings(const CommandLine& line);
int import_strings(const CommandLine& line);
int preview_strings(const CommandLine& line);
// 0 when the two files hold the same values, 1 when they differ (the
// difference on standard output), more when either cannot be read.
int diff_strings(const CommandLine& line);
int get_strings(const CommandLine& line);
int set_strings(const CommandLine& line);
// 0 when nothing is found, 1 when something is (one line each on standard output).
int check_strings(const CommandLine& line);

using StringBytes = std::array<std::uint8_t, flow::string_record_size>;
// Writes bytes over the STRING.DAT of the command line, after keeping
// STRING.BAK when the command line asks for it, unless the file holds other
// bytes than `read`, the bytes that the edits were made on (another writer
// saved in between).
int rewrite_strings(const CommandLine& line, const StringBytes& read, const StringBytes& bytes);

}  // namespace kova
