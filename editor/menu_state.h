// Which menu page is shown and which row is chosen: set up by the screens
// before each visit, moved by the menu selector.
#pragma once

#include <cstdint>

#include "flow/pages_file.h"

namespace editor {

enum class MenuKind : std::int16_t { main_menu = 1, strings_pages = 2 };

// The result of run_menu that tells the caller to leave its screen.
constexpr std::int16_t menu_leave = 100;

extern MenuKind menu_kind;
extern std::int16_t current_page;      // 1 on the main menu, 2..5 on the strings pages
extern std::int16_t selected_item;     // 1..item_count
extern std::int16_t highlighted_item;  // 0 = none
extern std::int16_t drawn_page;        // 0 = none
extern std::int16_t menu_choice;

// A screen's first visit to the selector: that page, row 1 selected, nothing
// drawn yet, so the next run draws the whole page.
void start_menu(MenuKind kind, std::int16_t first_page);

// The record of current_page, held to the pages there are.
const flow::PageRecord& shown_page();

}  // namespace editor
