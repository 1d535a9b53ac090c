/*
 * Holds the menu position that the screens and the selector share; start_menu resets it to force a
 * full redraw, and shown_page clamps current_page before indexing, so 0 gives record 1.
 */
#include "editor/menu_state.h"

#include <algorithm>

namespace editor {

MenuKind menu_kind = MenuKind::main_menu;
std::int16_t current_page = 1;
std::int16_t selected_item = 1;
std::int16_t highlighted_item = 0;
std::int16_t drawn_page = 0;
std::int16_t menu_choice = 0;

void start_menu(MenuKind kind, std::int16_t first_page)
{
    menu_kind = kind;
    selected_item = 1;
    highlighted_item = 0;
    current_page = first_page;
    drawn_page = 0;
}

const flow::PageRecord& shown_page()
{
    return flow::pages[static_cast<std::size_t>(std::clamp<std::int16_t>(current_page, 1, flow::page_count))];
}

}  // namespace editor
