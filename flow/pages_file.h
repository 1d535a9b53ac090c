// KOVA.DAT in the current directory: the five menu pages (page 1 the main
// menu, pages 2..5 the strings pages), built in and written on first run.
#pragma once

#include <array>
#include <cstdint>

#include "screen/counted_string.h"

namespace flow {

constexpr std::uint16_t page_record_size = 1611;
constexpr int page_count = 5;
constexpr int page_slots = 15;
// On a strings page the values start this many columns right of the labels.
constexpr int value_column_offset = 18;

struct PageRecord {
    std::array<screen::CountedString<25>, page_slots> labels;
    std::array<screen::CountedString<80>, page_slots> descriptions;
    std::int16_t item_count = 0;
    std::int16_t origin_x = 0;
    std::int16_t origin_y = 0;
    bool operator==(const PageRecord&) const = default;
};

// Indexed 1..5; element 0 is not used.
extern std::array<PageRecord, page_count + 1> pages;
extern const std::array<PageRecord, page_count + 1> builtin_pages;

void encode_page(const PageRecord& record, std::uint8_t* bytes);
void decode_page(const std::uint8_t* bytes, PageRecord& record);

void remove_stale_pages();
void ensure_pages();
// The pages of KOVA.DAT in the current directory, read only: nothing is
// made or changed. The built-in pages stand in where the file cannot be
// read, and for a page that cannot be shown.
std::array<PageRecord, page_count + 1> stored_pages();

}  // namespace flow
