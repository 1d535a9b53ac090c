// The board the measured sessions run on, written into a scratch directory
// of its own: STRING.DAT with every item set as a sysop's board would have
// it, four colour schemes, KOVA.CFG naming the data directory, and KOVA.DAT
// already there, so that start-up finds every file present.
#pragma once

#include <string>

namespace bench {

// Makes a fresh directory under the system's temporary directory, writes the
// board into it and makes it current. Returns its host path.
std::string enter_board_directory();
// Writes the board anew into the current directory (after a run saved it).
void write_board();
// Renames the data directory and its two files to lower case, as a board
// copied from DOS onto Unix often has them, while KOVA.CFG still names
// "DATA": every path to them is then found by its name without regard to case.
void lower_case_board_names();
// Goes back to the directory from before and removes the board.
void leave_board_directory(const std::string& path);

}  // namespace bench
