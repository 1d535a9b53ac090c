// advert: clears the screen and writes one line advertising the board.
#pragma once

#include <string_view>

namespace advert {

constexpr std::string_view board_name = "!tHE!vORRINDALE!";
// A blank, three characters, three digits, four digits, capital O for zero.
constexpr std::string_view dial_up_number = " 5O5^555^O142!";

// Writes the advert on the started console; returns the exit code.
int write_advert();

}  // namespace advert
