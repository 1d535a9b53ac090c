// Help over any screen: a box with the keys of the screen beneath it, shown
// by F1 and taken away by Esc or F1, after which the screen is as it was.
#pragma once

#include <cstdint>

namespace editor {

enum class HelpTopic : std::uint8_t {
    main_menu,
    strings_pages,
    string_editor,
    search_line,
    data_directory,
    save_question,
    overwrite_question,
};

// Shows the box until Esc or F1, then puts back every cell, the cursor, its
// shape and the current colours. Nothing else changes, however the box ends
// (also when the run ends while it is up).
void show_help(HelpTopic topic);

}  // namespace editor
