#!/usr/bin/env bash
# The road of one edit, from the main menu to a saved STRING.DAT that differs
# from the old one in exactly the edited bytes; a save without an edit; the
# exit question answered with "n".
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init
e2e_fresh_board

# A save without an edit writes the same 4166 bytes.
e2e_start "$board" "$kova"
e2e_wait_text "EDiT STRiNGS"
e2e_keys Down Enter Down Enter
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code"
cmp -s "$e2e_dir/before" "$board/DATA/STRING.DAT" || fail "a save without an edit changed STRING.DAT"

# Edit item 1: append "Z", keep it, save from the main menu, leave.
e2e_append_to_item_one "$board" "Z"
e2e_keys Escape
e2e_wait_text "EDiT STRiNGS"
e2e_keys Down Enter Down Enter
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code after the edit"
# Exactly two bytes change: the length of item 1 and the place after its old end.
e2e_expect_item_one_appended "$e2e_dir/before" "$board"

# An edit, then the exit question answered with "n": STRING.DAT as it was.
cp "$board/DATA/STRING.DAT" "$e2e_dir/before"
e2e_start "$board" "$kova"
e2e_wait_text "EDiT STRiNGS"
e2e_keys Enter
e2e_wait_text "Selection Mode"
e2e_keys Down Enter
e2e_wait_text "Editing Mode"
e2e_type "Q"
e2e_keys Enter Escape
e2e_wait_text "EDiT STRiNGS"
e2e_keys Down Down Enter
e2e_wait_text "Save Changes"
e2e_keys n
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code after n"
cmp -s "$e2e_dir/before" "$board/DATA/STRING.DAT" || fail "n saved anyway"
echo "edit and save: passed"
