// The terminal's title while kova edits: the data directory and whether the
// strings are saved, "kova - /srv/bbs/DATA - 2 unsaved" or
// "kova - /srv/bbs/DATA - saved 18:42", so that a save shows without a
// change to the screen.
#pragma once

namespace flow {

// False (--no-title, KOVA_NO_TITLE): no title is ever sent and the
// terminal's own stays as it is.
extern bool title_wanted;

// Once the strings are loaded: the title names the data directory and
// shows their state from here on.
void start_title();
// The title for the strings as they stand: after each edit, and after each
// save (just_saved), which the title then names with its time while
// nothing differs from the file.
void show_state_in_title(bool just_saved = false);

}  // namespace flow
