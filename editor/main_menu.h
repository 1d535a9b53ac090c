// The main menu over the title picture, with saving and the way out.
#pragma once

namespace editor {

void main_menu_screen();
// The save question at the exit; true when the program is to go on to the
// exit screen, false when it goes back to the menu with the edits pending.
bool ask_save_changes();

}  // namespace editor
