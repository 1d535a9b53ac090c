#!/usr/bin/env bash
# kova --backup in a real terminal: two saves of one run, STRING.BAK keeps
# what was there before the first; --diff then shows the edit item by item.
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init
e2e_fresh_board

e2e_start "$board" "$kova" --backup
e2e_wait_text "EDiT STRiNGS"
for text in Y Z; do
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
    e2e_keys Enter
    e2e_wait_text "Editing Mode"
    e2e_type "$text"
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
    e2e_keys Escape
    e2e_wait_text "EDiT STRiNGS"
    # SAVE STRiNGS
    e2e_keys Down Enter Up
done
e2e_keys Down Down Enter
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code"
cmp -s "$e2e_dir/before" "$board/DATA/STRING.BAK" || fail "STRING.BAK is not the STRING.DAT from before the run"

# The board's STRING.DAT against its backup: item 1 differs, by "YZ".
code=0
(cd "$board" && "$kova" --diff DATA/STRING.BAK >"$e2e_dir/diff") || code=$?
e2e_expect_eq "$code" 1 "exit code of --diff"
e2e_expect_eq "$(sed -n 1,4p "$e2e_dir/diff")" \
    "$(printf -- '--- DATA\\STRING.DAT\n+++ DATA/STRING.BAK\n@@ -1,2 +1,2 @@\n # Anonymous Note')" "diff head"
e2e_expect_eq "$(sed -n '5s/YZ"$/"/p' "$e2e_dir/diff" | cut -c2-)" "$(sed -n '6p' "$e2e_dir/diff" | cut -c2-)" \
    "item 1 before and after"
e2e_expect_eq "$(wc -l <"$e2e_dir/diff")" 6 "lines of the diff"
echo "backup: passed"
