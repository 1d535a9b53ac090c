// The column of rendered values beside a strings page.
#pragma once

namespace editor {

// Draws the 14 values of current_page from column x, one per row from row y.
void draw_previews(int x, int y);
// The same at the place of the page shown: origin_x + 18, origin_y.
void draw_page_previews();

}  // namespace editor
