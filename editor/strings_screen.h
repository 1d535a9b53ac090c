// The screen where the sysop browses the 56 items and edits one at a time.
#pragma once

namespace editor {

void strings_screen();

}  // namespace editor
