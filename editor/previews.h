// The column of rendered values beside a strings page.
#pragma once

namespace editor {

// Draws the 14 values of current_page from column x, one per row from row y.
void draw_previews(int x, int y);

}  // namespace editor
