// The main menu over the title picture, with saving and the way out.
#pragma once

namespace editor {

void main_menu_screen();
void ask_save_changes();

}  // namespace editor
