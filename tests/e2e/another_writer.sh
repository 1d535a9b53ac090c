#!/usr/bin/env bash
# Two kova on one board: the one that saves last is asked before it writes
# over what the other saved, and "n" keeps both the file and its own edits.
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init
board="$e2e_dir/board"
e2e_board "$board"
item_one() { head -c 7 "$board/DATA/STRING.DAT" | tail -c 6; }

# e2e_set_item_one TEXT: from the main menu, item 1 cleared and set to TEXT, back to the menu.
e2e_set_item_one() {
    e2e_open_item_one
    e2e_keys M-d
    e2e_type "$1"
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
    e2e_keys Escape
    e2e_wait_text "EDiT STRiNGS"
}

# The first kova edits and waits on its menu.
e2e_start "$board" "$kova"
e2e_set_item_one "from A"

# A second kova in another window edits, saves and leaves.
printf -v second '%q' "$kova"
tmux -L "$e2e_socket" new-window -t e2e -c "$board" \
    "env -u COLORTERM TERM=xterm-256color $second; echo \$? > .exit-code-2; sleep 600"
e2e_set_item_one "from B"
e2e_keys Down Enter Down Enter
e2e_wait_file "$board/.exit-code-2"
e2e_expect_eq "$(cat "$board/.exit-code-2")" 0 "exit code of the second kova"
e2e_expect_eq "$(item_one)" "from B" "item 1 after the second kova saved"

# The first one saves: asked, "n" leaves the file and goes back to the menu.
tmux -L "$e2e_socket" kill-window -t e2e:1
tmux -L "$e2e_socket" select-window -t e2e:0
e2e_keys Down Enter
e2e_wait_text "STRING.DAT changed!"
e2e_wait_text "Overwrite It y/N ?"
e2e_keys n
e2e_wait_text "SAVE STRiNGS"
e2e_expect_eq "$(item_one)" "from B" "item 1 after n"

# Leaving: the save question, then the same question again; "y" writes over.
e2e_keys Down Enter
e2e_wait_text "Save Changes"
e2e_keys y
e2e_wait_text "Overwrite It y/N ?"
e2e_keys y
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code of the first kova"
e2e_expect_eq "$(item_one)" "from A" "item 1 after y"
e2e_expect_eq "$(stat -c %s "$board/DATA/STRING.DAT")" 4166 "size"
ls -a "$board/DATA" | grep -vqE '^(\.|\.\.|STRING\.DAT|SCHEME\.DAT)$' && fail "a stray file was left: $(ls -a "$board/DATA")"
echo "another writer: passed"
