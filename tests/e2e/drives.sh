#!/usr/bin/env bash
# A board kept for a DOS emulator, its C: in a folder: kova started elsewhere
# with -C and --drive finds it through KOVA.CFG's own C:\BRASMOOR\DATA, edits
# it and saves it there; KOVA.CFG and KOVA.DAT are made in kova's folder.
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init
data="$e2e_dir/emu/c/BRASMOOR/DATA"
mkdir -p "$data" "$e2e_dir/emu/kova"
"$e2e_bin_dir/make_demo_board" "$data" >/dev/null
before="$("$kova" --export "$data/STRING.DAT" | sed -n 2p)"

e2e_start "$e2e_dir" "$kova" -C emu/kova --drive="C:$e2e_dir/emu/c"
e2e_wait_text "EDiT STRiNGS"
e2e_screen | grep -q "Config Information" && fail "the dialog came: the drive was not used"
e2e_keys Enter
e2e_wait_text "Selection Mode"
e2e_keys Enter
e2e_wait_text "Editing Mode"
e2e_type "!"
e2e_keys Enter
e2e_wait_text "Selection Mode"
e2e_keys Escape
e2e_wait_text "EDiT STRiNGS"
e2e_keys Down Enter Down Enter
e2e_expect_eq "$(e2e_wait_exit "$e2e_dir")" 0 "exit code"

e2e_expect_eq "$("$kova" --export "$data/STRING.DAT" | sed -n 2p)" "${before%\"}!\"" "item 1 after the save"
[ -f "$e2e_dir/emu/kova/KOVA.CFG" ] && [ -f "$e2e_dir/emu/kova/KOVA.DAT" ] || fail "kova's files are not in its folder"
[ ! -e "$e2e_dir/KOVA.CFG" ] || fail "KOVA.CFG made where kova was started"
echo "drives: passed"
