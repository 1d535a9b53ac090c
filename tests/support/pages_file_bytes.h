// KOVA.DAT's bytes as kova writes them, for tests, fuzz targets and
// benchmarks that lay the file down themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "flow/pages_file.h"

namespace test_support {

// KOVA.DAT as kova writes it: the five pages encoded one after another.
inline std::string encoded_pages(
    const std::array<flow::PageRecord, flow::page_count + 1>& pages = flow::builtin_pages)
{
    std::string bytes(flow::page_count * flow::page_record_size, '\0');
    for (int p = 1; p <= flow::page_count; ++p)
        flow::encode_page(pages[static_cast<std::size_t>(p)],
                          reinterpret_cast<std::uint8_t*>(bytes.data()) + (p - 1) * flow::page_record_size);
    return bytes;
}

}  // namespace test_support
