// The paged menu selector behind the main menu and the strings pages.
#pragma once

#include <cstdint>

#include "editor/menu_state.h"

namespace editor {

// The chosen row after Enter, or menu_leave after Esc on the strings pages.
std::int16_t run_menu();

}  // namespace editor
