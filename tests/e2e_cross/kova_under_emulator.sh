#!/usr/bin/env bash
# kova and advert of a build for another machine, run under its emulator
# (qemu-user), beside the same programs built for this machine: the demo
# board they write, one visit in a real terminal (tmux) with one edit saved
# (every screen on the way and the file's bytes), STRING.DAT as text and
# back, and advert's line: all the same, byte for byte.
# Usage: kova_under_emulator.sh KOVA ADVERT BIN_DIR HOST_BIN_DIR EMULATOR...
source "$(dirname "$0")/../e2e/lib/tmux.bash"
kova="$1" advert="$2" bin_dir="$3" host_bin_dir="$4"
shift 4
emulator=("$@")
for program in kova advert make_demo_board; do
    [ -x "$host_bin_dir/$program" ] || { echo "no $program of this machine in $host_bin_dir"; exit 1; }
done
e2e_init

# The same board from both demo board writers.
for side in host target; do
    mkdir -p "$e2e_dir/$side/board/DATA"
    { printf '\x04DATA'; head -c 36 /dev/zero; } >"$e2e_dir/$side/board/KOVA.CFG"
done
"$host_bin_dir/make_demo_board" "$e2e_dir/host/board/DATA" >/dev/null
"${emulator[@]}" "$bin_dir/make_demo_board" "$e2e_dir/target/board/DATA" >/dev/null
diff -r "$e2e_dir/host/board" "$e2e_dir/target/board" >/dev/null ||
    fail "the demo boards differ: $(diff -rq "$e2e_dir/host/board" "$e2e_dir/target/board")"
cp "$e2e_dir/target/board/DATA/STRING.DAT" "$e2e_dir/before"

# visit SIDE COMMAND...: the main menu, the strings page, item 1 edited
# ("Z" appended) and kept, the save question answered "y", the screen after
# the end; each screen with its colours in SIDE/screen-N.
visit() {
    local side="$1" board="$e2e_dir/$1/board"
    shift
    e2e_start "$board" bash -c 'stty -g >.tty-before; "$@"; code=$?; stty -g >.tty-after; exit $code' run "$@"
    e2e_wait_text "EDiT STRiNGS"
    e2e_settled_screen >/dev/null
    e2e_screen_colour >"$e2e_dir/$side/screen-1"
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
    e2e_settled_screen >/dev/null
    e2e_screen_colour >"$e2e_dir/$side/screen-2"
    e2e_keys Enter
    e2e_wait_text "Editing Mode"
    e2e_type "Z"
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
    e2e_settled_screen >/dev/null
    e2e_screen_colour >"$e2e_dir/$side/screen-3"
    e2e_keys Escape
    e2e_wait_text "EDiT STRiNGS"
    e2e_keys Down Down Enter
    e2e_wait_text "Save Changes"
    e2e_keys y
    e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code ($side)"
    e2e_settled_screen >/dev/null
    e2e_screen_colour >"$e2e_dir/$side/screen-4"
    e2e_expect_eq "$(cat "$board/.tty-after")" "$(cat "$board/.tty-before")" "terminal modes after the run ($side)"
}
visit host "$host_bin_dir/kova"
visit target "${emulator[@]}" "$kova"
for screen in 1 2 3 4; do
    cmp -s "$e2e_dir/host/screen-$screen" "$e2e_dir/target/screen-$screen" ||
        fail "screen $screen differs: $(diff "$e2e_dir/host/screen-$screen" "$e2e_dir/target/screen-$screen" | head -6)"
done
# Exactly the edited bytes changed, and as on this machine.
e2e_expect_item_one_appended "$e2e_dir/before" "$e2e_dir/target/board"
cmp -s "$e2e_dir/host/board/DATA/STRING.DAT" "$e2e_dir/target/board/DATA/STRING.DAT" ||
    fail "the saved STRING.DAT differs from this machine's"

# STRING.DAT as text, and the text back in: the same bytes as on this machine.
(cd "$e2e_dir/host/board" && "$host_bin_dir/kova" --export </dev/null >"$e2e_dir/host/strings.txt")
(cd "$e2e_dir/target/board" && "${emulator[@]}" "$kova" --export </dev/null >"$e2e_dir/target/strings.txt") ||
    fail "kova --export failed"
cmp -s "$e2e_dir/host/strings.txt" "$e2e_dir/target/strings.txt" || fail "the exports differ"
sed 's/^1 "\(.*\)Z"$/1 "\1Q"/' "$e2e_dir/target/strings.txt" >"$e2e_dir/edited.txt"
cmp -s "$e2e_dir/edited.txt" "$e2e_dir/target/strings.txt" && fail "the text of item 1 was not changed for the import"
for side in host target; do cp "$e2e_dir/edited.txt" "$e2e_dir/$side/board/STRINGS.TXT"; done
(cd "$e2e_dir/host/board" && "$host_bin_dir/kova" --import STRINGS.TXT </dev/null)
(cd "$e2e_dir/target/board" && "${emulator[@]}" "$kova" --import STRINGS.TXT </dev/null) || fail "kova --import failed"
cmp -s "$e2e_dir/host/board/DATA/STRING.DAT" "$e2e_dir/target/board/DATA/STRING.DAT" ||
    fail "the imported STRING.DAT differs from this machine's"

# advert's line into a file: the same bytes.
"$host_bin_dir/advert" </dev/null >"$e2e_dir/host/advert"
"${emulator[@]}" "$advert" </dev/null >"$e2e_dir/target/advert" || fail "advert failed"
[ -s "$e2e_dir/target/advert" ] || fail "advert wrote nothing"
cmp -s "$e2e_dir/host/advert" "$e2e_dir/target/advert" || fail "advert's lines differ"
echo "kova and advert under ${emulator[0]}: passed"
