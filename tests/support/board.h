// A small board of the tests' own making: DATA/STRING.DAT with a few values
// set, DATA/SCHEME.DAT with three schemes, KOVA.CFG naming "DATA".
#pragma once

#include <string>

#include "flow/strings_file.h"

namespace test_support {

// The record that make_board writes: a few items set, bytes behind the
// lengths not zero, so that a save that rewrites them shows.
flow::StringRecord board_strings();
std::string encoded_strings(const flow::StringRecord& record);
// Three schemes; scheme k's colour number n is ((k + n) % 15) + 1 on blue.
std::string board_schemes(int count = 3);

// Writes the board into the current directory.
void make_board();
// Where a whole run of kova in-process starts: the board made, the scripted
// backend selected and emptied, no failure injected, no configuration read.
void prepare_scripted_run();

}  // namespace test_support
