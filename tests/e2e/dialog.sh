#!/usr/bin/env bash
# The data-directory dialog: each of its three messages, Esc with exit code 0
# and KOVA.CFG unchanged, a good answer stored for the next start.
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init
board="$e2e_dir/board"
e2e_board "$board"
{ printf '\x07MISSING'; head -c 33 /dev/zero; } >"$board/KOVA.CFG"
cp "$board/KOVA.CFG" "$e2e_dir/cfg-before"
mkdir -p "$board/EMPTY" "$board/HALF"
cp "$board/DATA/STRING.DAT" "$board/HALF/"

# Esc ends with exit code 0 and leaves KOVA.CFG alone.
e2e_start "$board" "$kova"
e2e_wait_text "Config Information"
e2e_keys Escape
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code after Esc"
cmp -s "$e2e_dir/cfg-before" "$board/KOVA.CFG" || fail "Esc changed KOVA.CFG"

# A board kept for a DOS emulator: after Esc, a line under the exit screen
# says where its path was looked for here, and how to map the drive.
dos_board="$e2e_dir/dos"
mkdir -p "$dos_board"
{ printf '\x10C:\\BRASMOOR\\DATA'; head -c 24 /dev/zero; } >"$dos_board/KOVA.CFG"
e2e_start "$dos_board" "$kova"
e2e_wait_text "Config Information"
e2e_keys Escape
e2e_expect_eq "$(e2e_wait_exit "$dos_board")" 0 "exit code after Esc on a DOS path"
e2e_wait_text 'C:\BRASMOOR\DATA is /BRASMOOR/DATA here; --drive=C:DIR or KOVA_DRIVES=C:DIR'

e2e_start "$board" "$kova"
e2e_wait_text "Config Information"
try_path() {  # PATH MESSAGE
    e2e_keys M-d
    e2e_type "$1"
    e2e_keys Enter
    # The message stands for a second: the screen as it stood when it came.
    grep -qF "$2" <<<"$(e2e_screen_when "$2")" || fail "the message did not show: $2"
    # Each attempt starts again from the stored path.
    e2e_wait_text "MISSING"
}
try_path "NOWHERE" "Invalid Pathname!"
try_path "EMPTY" "STRING.DAT file not found!"
try_path "half\\\\" "SCHEME.DAT file not found!"
e2e_keys M-d
e2e_type "data"
e2e_keys Enter
e2e_wait_text "EDiT STRiNGS"
e2e_expect_eq "$(head -c 5 "$board/KOVA.CFG" | od -An -c | tr -s ' ')" " 004 d a t a" "stored path"
e2e_keys Down Down Enter
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code"

e2e_start "$board" "$kova"
e2e_wait_text "EDiT STRiNGS"
e2e_keys Down Down Enter
e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code of the next start"
echo "dialog: passed"
