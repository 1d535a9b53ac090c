#!/usr/bin/env bash
# Bracketed paste in a real terminal: tmux sends the paste markers only when
# the program asked for them. Two pasted lines in the line editor are typed
# as their characters and the editor stays open; on the main menu a paste
# changes nothing, nor does a paste holding markers and keys on a strings
# page; after kova ends, a paste reaches the shell without markers.
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init
e2e_fresh_board

paste_lines() {  # TEXT: pasted as the terminal pastes, with the markers if asked for
    tmux -L "$e2e_socket" set-buffer -b e2e "$1"
    tmux -L "$e2e_socket" paste-buffer -p -d -b e2e -t e2e
    sleep 0.3
}
field_starts_with_both() { e2e_row 20 | grep -q '^Pa1Pa2'; }

# The line editor: both lines' characters, line break left out, still editing.
e2e_start "$board" "$kova"
e2e_open_item_one
e2e_keys Home
paste_lines $'Pa1\nPa2'
e2e_until "$e2e_patience" field_starts_with_both || fail "the field does not start with both lines: $(e2e_row 20)"
e2e_wait_text "Editing Mode"
e2e_keys Enter
e2e_wait_text "Selection Mode"

# The strings page, edits pending: a paste whose text holds a paste of its
# own, then Esc, Down, Down, Enter and Y (leave, EXiT TO DOS, save), is
# dropped whole; the page stays and nothing is saved.
paste_lines $'\e[200~x\e[201~\e\e[B\e[B\ry'
e2e_settled_screen | grep -qF "Selection Mode" || fail "a paste holding a paste acted as keys"
cmp -s "$e2e_dir/before" "$board/DATA/STRING.DAT" || fail "a paste holding a paste saved STRING.DAT"

# The main menu: a paste holding line breaks chooses nothing and moves nothing.
e2e_keys Escape
e2e_wait_text "EDiT STRiNGS"
e2e_screen_colour >"$e2e_dir/menu"
paste_lines $'\n\nx\n'
e2e_screen_colour >"$e2e_dir/menu-after"
cmp -s "$e2e_dir/menu" "$e2e_dir/menu-after" || fail "the paste changed the main menu"

# Leave without saving; then the shell's terminal has bracketed paste off.
e2e_keys Down Down Enter
e2e_wait_text "Save Changes"
e2e_keys n
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code"
cmp -s "$e2e_dir/before" "$board/DATA/STRING.DAT" || fail "STRING.DAT changed"
paste_lines "AFTER"
e2e_wait_text "AFTER"
e2e_screen | grep -qF "^[[200~" && fail "bracketed paste is left on after the end"
echo "paste: passed"
