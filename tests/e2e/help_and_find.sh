#!/usr/bin/env bash
# In a real terminal: F1 shows the help over a strings page and Esc brings
# the page back cell for cell (the blanks' unseen foreground aside, which the
# terminal is not sent); two digits jump to their item;
# a search finds a value by its shown text. On a terminal of 24 rows the
# search line and its message stand on the last row.
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init
e2e_fresh_board

e2e_start "$board" "$kova"
e2e_wait_text "EDiT STRiNGS"
e2e_keys Enter
e2e_wait_text "Selection Mode"
e2e_keys Down Down
e2e_settled_screen >"$e2e_dir/page"
highlight() { e2e_screen_colour | grep -o $'\e\[[0-9;]*m Login prompt 2  ' | head -1; }
highlight_before="$(highlight)"
[ -n "$highlight_before" ] || fail "no highlighted row 3"
e2e_keys F1
e2e_wait_text "Help: Strings Pages"
e2e_wait_text "ESC or F1: back"
e2e_keys Escape
help_gone() { ! e2e_shows "Help: Strings Pages"; }
e2e_until "$e2e_patience" help_gone || fail "Esc left the help up"
e2e_settled_screen >"$e2e_dir/page-after"
cmp -s "$e2e_dir/page" "$e2e_dir/page-after" || fail "the page after the help differs: $(diff "$e2e_dir/page" "$e2e_dir/page-after")"
e2e_expect_eq "$(highlight)" "$highlight_before" "the highlight's colours"

# Two digits in one go: item 23, row 9 of page 3.
e2e_type "23"
e2e_wait_text "Shuttle logon prompt."
e2e_expect_eq "$(e2e_row 4 | cut -c1-4)" "15. " "the first number of page 3"

# A search by the text shown (the codes between its words left out).
e2e_type "/"
e2e_wait_text "Find:"
e2e_type "SCAN COMPLETE"
e2e_keys Enter
e2e_wait_text "Displays at the end of new file scan."
e2e_keys Escape
e2e_wait_text "EDiT STRiNGS"
e2e_keys Down Down Enter
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code"
cmp -s "$e2e_dir/before" "$board/DATA/STRING.DAT" || fail "help or a search changed STRING.DAT"

# 24 rows: the search line takes the place of the panel's lower edge.
rm -f "$board/.exit-code"
e2e_terminal "$board" 24 80 "env -u COLORTERM TERM=xterm-256color $(printf '%q' "$kova"); echo \$? > .exit-code; sleep 600"
e2e_wait_text "EDiT STRiNGS"
e2e_keys Enter
e2e_wait_text "Selection Mode"
e2e_type "/"
e2e_type "nowhere at all"
line_on_row_24() { e2e_row 24 | grep -q '^Find: nowhere at all'; }
e2e_until "$e2e_patience" line_on_row_24 || fail "the search line is not on row 24: $(e2e_row 24)"
e2e_keys Enter
told_on_row_24() { e2e_row 24 | grep -qF 'No item holds "nowhere at all"'; }
e2e_until "$e2e_patience" told_on_row_24 || fail "no message on row 24: $(e2e_row 24)"
e2e_keys Down
edge_back() { e2e_row 24 | grep -q '^▀▀▀▀'; }
e2e_until "$e2e_patience" edge_back || fail "the panel's edge did not come back: $(e2e_row 24)"
echo "help and find: passed"
