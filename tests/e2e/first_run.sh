#!/usr/bin/env bash
# A first run: KOVA.CFG and KOVA.DAT are made with their row-24 messages, the
# default data directory is missing so the dialog asks, and the answer is kept.
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init
board="$e2e_dir/board"
e2e_board "$board"
rm "$board/KOVA.CFG"

e2e_start "$board" "$kova"
# The message stands for a second: row 24 as it stood when the OK came.
row="$(e2e_screen_when "KOVA.CFG not found. Creating..." "OK" | sed -n 24p)"
e2e_expect_eq "$(sed 's/\x1b\[[0-9;]*m//g; s/ *$//' <<<"$row")" "KOVA.CFG not found. Creating... OK" "row 24"
# " OK" in yellow right after the message: TERM=xterm-256color, so the
# 256-colour palette's nearest to the PC's bright yellow (227).
grep -qE $'Creating\\.\\.\\. ?\x1b\\[[0-9;]*38;5;227m ?OK' <<<"$row" || fail "the OK is not yellow: $row"
e2e_wait_text "Config Information"
e2e_expect_eq "$(head -c 17 "$board/KOVA.CFG" | tail -c 16)" 'C:\BRASMOOR\DATA' "default path"

# The dialog shows the stored path; Alt-D clears it.
e2e_wait_text 'C:\BRASMOOR\DATA'
e2e_keys M-d
e2e_type "DATA\\"
e2e_keys Enter
row="$(e2e_screen_when "Creating new KOVA.DAT..." "OK" | sed -n 24p)"
e2e_expect_eq "$(sed 's/\x1b\[[0-9;]*m//g; s/ *$//' <<<"$row")" "Creating new KOVA.DAT... OK" "row 24"
e2e_wait_text "EDiT STRiNGS"
e2e_expect_eq "$(stat -c %s "$board/KOVA.DAT")" 8055 "KOVA.DAT size"
e2e_expect_eq "$(stat -c %s "$board/KOVA.CFG")" 41 "KOVA.CFG size"
e2e_expect_eq "$(head -c 5 "$board/KOVA.CFG" | od -An -c | tr -s ' ')" " 004 D A T A" "stored path, no backslash"

# Leave without changes: no question, the exit screen, exit code 0.
e2e_keys Down Down Enter
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code"
e2e_wait_text "BrasMoor String Editor 2.0"

# The next start goes straight to the main menu.
e2e_start "$board" "$kova"
e2e_wait_text "EDiT STRiNGS"
e2e_screen | grep -q "Config Information" && fail "the dialog came again"
e2e_keys Down Down Enter
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code of the second run"
echo "first run: passed"
