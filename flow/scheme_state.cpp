#include "flow/scheme_state.h"

namespace flow {

SchemeRecord current_scheme;
std::int16_t scheme_index = 0;
std::int16_t last_scheme_index = 0;
// Start-up layout: made at compile time (constinit).
constinit platform::dos::RecordFile scheme_file;

}  // namespace flow
