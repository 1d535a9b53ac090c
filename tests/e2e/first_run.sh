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
# The messages stand for a second each: collect row 24 as it changes.
seen=""
for ((i = 0; i < 200; i++)); do
    row="$(tmux -L "$e2e_socket" capture-pane -t e2e -e -p | sed -n 24p)"
    case "$seen" in *"$row"*) ;; *) seen+="$row"$'\n' ;; esac
    e2e_screen | grep -q "Config Information" && break
    sleep 0.05
done
grep -q "KOVA.CFG not found. Creating... OK" <<<"$(e2e_screen)$(sed 's/\x1b\[[0-9;]*m//g' <<<"$seen")" ||
    fail "no KOVA.CFG message on row 24"
# " OK" in yellow (bright yellow: SGR 93) right after the message.
grep -qE $'Creating\\.\\.\\. ?\x1b\\[[0-9;]*93m ?OK' <<<"$seen" || fail "the OK is not yellow: $seen"
e2e_wait_text "Config Information"
e2e_expect_eq "$(head -c 17 "$board/KOVA.CFG" | tail -c 16)" 'C:\BRASMOOR\DATA' "default path"

# The dialog shows the stored path; Alt-D clears it.
e2e_wait_text 'C:\BRASMOOR\DATA'
e2e_keys M-d
e2e_type "DATA\\"
e2e_keys Enter
seen=""
for ((i = 0; i < 200; i++)); do
    row="$(e2e_screen | sed -n 24p)"
    case "$seen" in *"$row"*) ;; *) seen+="$row"$'\n' ;; esac
    e2e_screen | grep -q "EDiT STRiNGS" && break
    sleep 0.05
done
grep -q "Creating new KOVA.DAT... OK" <<<"$seen" || fail "no KOVA.DAT message: $seen"
e2e_wait_text "EDiT STRiNGS"
e2e_expect_eq "$(stat -c %s "$board/KOVA.DAT")" 8055 "KOVA.DAT size"
e2e_expect_eq "$(stat -c %s "$board/KOVA.CFG")" 41 "KOVA.CFG size"
e2e_expect_eq "$(head -c 5 "$board/KOVA.CFG" | od -An -c | tr -s ' ')" " 004 D A T A" "stored path, no backslash"

# Leave without changes: no question, the exit screen, exit code 0.
e2e_keys Down Down Enter
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code"
e2e_screen | grep -q "BrasMoor String Editor 2.0" || fail "no exit screen"

# The next start goes straight to the main menu.
e2e_start "$board" "$kova"
e2e_wait_text "EDiT STRiNGS"
e2e_screen | grep -q "Config Information" && fail "the dialog came again"
e2e_keys Down Down Enter
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code of the second run"
echo "first run: passed"
