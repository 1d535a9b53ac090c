#include "flow/scheme_state.h"

namespace flow {

SchemeRecord current_scheme;
std::int16_t scheme_index = 0;
std::int16_t last_scheme_index = 0;
// Made at compile time: built at start, its paths would touch three pages.
constinit platform::dos::RecordFile scheme_file;

}  // namespace flow
