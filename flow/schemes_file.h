// SCHEME.DAT of the data directory, read only: 231-byte scheme records.
#pragma once

#include <cstdint>

#include "flow/scheme_state.h"

namespace flow {

void encode_scheme(const SchemeRecord& record, std::uint8_t* bytes);
// A description length above 30 is limited to 30.
void decode_scheme(const std::uint8_t* bytes, SchemeRecord& record);

void open_schemes();
void next_scheme();
void close_schemes();

}  // namespace flow
