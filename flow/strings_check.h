// What --check finds in the values of STRING.DAT: what kova's strings pages
// cannot show whole, colour codes cut off at the end of a value, and control
// bytes that kova shows as glyphs but a caller's terminal takes as commands.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "flow/pages_file.h"
#include "flow/strings_file.h"

namespace flow {

struct Finding {
    int item = 0;
    std::string what;
};

// The findings in item order, those of one item in the order above. The
// pages give the column where each strings page shows its values.
std::vector<Finding> check_values(const StringRecord& record,
                                  const std::array<PageRecord, page_count + 1>& page_set);

}  // namespace flow
