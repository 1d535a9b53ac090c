#!/usr/bin/env bash
# kova.exe and advert.exe under Wine in a real terminal (tmux): the main menu
# on a demo board, one edit saved with the file's bytes checked, the exit
# screen, the terminal's modes and cursor given back; a run without a
# console; the text commands; advert's line on the console and into a file;
# output that cannot be written; a fatal error at start.
# Usage: kova_under_wine.sh KOVA.EXE ADVERT.EXE BIN_DIR (WINEPREFIX set by the caller).
source "$(dirname "$0")/../e2e/lib/tmux.bash"
kova="$1" advert="$2" bin_dir="$3"
command -v wine >/dev/null || { echo "wine is not installed"; exit 1; }
export WINEDEBUG=-all
e2e_init
board="$e2e_dir/board"
mkdir -p "$board/DATA"
(cd "$board" && wine "$bin_dir/make_demo_board.exe" DATA >/dev/null)
{ printf '\x04DATA'; head -c 36 /dev/zero; } >"$board/KOVA.CFG"
cp "$board/DATA/STRING.DAT" "$e2e_dir/before"

# The program runs between two readings of the terminal's modes.
run_in_terminal() {
    e2e_start "$board" bash -c 'stty -g >.tty-before; wine "$@"; code=$?; stty -g >.tty-after; exit $code' wine "$@"
}
cursor_shown() { [ "$(tmux -L "$e2e_socket" display-message -p -t e2e '#{cursor_flag}')" == 1 ]; }

# Start, the main menu, an edit of item 1 kept, saved at the exit.
run_in_terminal "$kova"
e2e_wait_text "EDiT STRiNGS" 30
e2e_keys Enter
e2e_wait_text "Selection Mode"
e2e_keys Enter
e2e_wait_text "Editing Mode"
e2e_type "Z"
e2e_keys Enter
e2e_wait_text "Selection Mode"
e2e_keys Escape
e2e_wait_text "EDiT STRiNGS"
e2e_keys Down Down Enter
e2e_wait_text "Save Changes"
e2e_keys y
e2e_expect_eq "$(e2e_wait_exit "$board" 30)" 0 "exit code"
# The program has ended: what it wrote is on its way to the screen.
e2e_wait_text "BrasMoor String Editor 2.0"
e2e_expect_eq "$(cat "$board/.tty-after")" "$(cat "$board/.tty-before")" "terminal modes after the run"
e2e_until "$e2e_patience" cursor_shown || fail "the cursor is hidden after the run"

# Exactly the edited bytes changed: the length of item 1 and the place after its old end.
e2e_expect_item_one_appended "$e2e_dir/before" "$board"

# Without a console kova says so and ends at once.
(cd "$board" && wine "$kova" </dev/null >"$e2e_dir/out" 2>"$e2e_dir/err") && code=0 || code=$?
e2e_expect_eq "$code" 64 "exit code without a console"
grep -q "needs a terminal" "$e2e_dir/err" || fail "no message without a console: $(cat "$e2e_dir/err")"

# The text commands: STRING.DAT out as text (CR LF lines, as Windows has
# them) and back in, byte for byte the same file.
cp "$board/DATA/STRING.DAT" "$e2e_dir/saved"
(cd "$board" && wine "$kova" --export </dev/null >"$e2e_dir/strings.txt") || fail "kova.exe --export failed"
grep -q $'^1 ".*"\r$' "$e2e_dir/strings.txt" || fail "no item 1 in the export: $(head -3 "$e2e_dir/strings.txt")"
cp "$e2e_dir/strings.txt" "$board/STRINGS.TXT"
(cd "$board" && wine "$kova" --import STRINGS.TXT </dev/null) || fail "kova.exe --import failed"
cmp -s "$e2e_dir/saved" "$board/DATA/STRING.DAT" || fail "export and import changed STRING.DAT"
e2e_expect_eq "$(wine "$kova" --version </dev/null | tr -d '\r' | head -n 1)" "kova $(sed -n 's/^project(kova VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")" "version"

# advert: its line on the console, dark grey name and light grey number, and into a file.
e2e_start "$e2e_dir" wine "$advert"
e2e_expect_eq "$(e2e_wait_exit "$e2e_dir" 30)" 0 "advert exit code"
e2e_wait_text '5O5^555^O142!'
e2e_expect_eq "$(e2e_row 1)" '!tHE!vORRINDALE! 5O5^555^O142!' "advert row 1"
e2e_screen_colour | sed -n 1p | grep -qE $'\x1b\\[90m(\x1b\\[[0-9;]*m)*!tHE!vORRINDALE! ?\x1b\\[(37|39)m ?5O5' ||
    fail "advert colours: $(e2e_screen_colour | sed -n 1p | od -c | head)"
(cd "$e2e_dir" && wine "$advert" >"$e2e_dir/picture" </dev/null)
grep -q '!tHE!vORRINDALE!' "$e2e_dir/picture" || fail "no advert in the file"

# Output that cannot be written is reported, not passed off as success.
(cd "$e2e_dir" && wine "$advert" >/dev/full </dev/null 2>"$e2e_dir/err") && code=0 || code=$?
e2e_expect_eq "$code" 74 "advert into a full disk"
grep -q "could not write to standard output" "$e2e_dir/err" || fail "advert said nothing: $(cat "$e2e_dir/err")"
(cd "$e2e_dir" && wine "$advert" >&- </dev/null 2>/dev/null) && code=0 || code=$?
e2e_expect_eq "$code" 74 "advert with standard output closed"
(cd "$board" && wine "$kova" --export >/dev/full </dev/null 2>/dev/null) && code=0 || code=$?
e2e_expect_eq "$code" 74 "kova --export into a full disk"
# A fatal error at start (STRING.DAT missing): the report, exit code 2, the
# terminal's modes back, and the shell's next line below the report.
broken="$e2e_dir/broken"
mkdir -p "$broken"
cp -r "$board/DATA" "$board/KOVA.CFG" "$broken/"
rm "$broken/DATA/STRING.DAT"
e2e_start "$broken" bash -c 'stty -g >.tty-before; wine "$@"; code=$?; stty -g >.tty-after; echo SHELL-AFTER; exit $code' wine "$kova"
e2e_expect_eq "$(e2e_wait_exit "$broken" 30)" 2 "exit code of a fatal error"
e2e_screen >"$e2e_dir/fatal"
report="$(grep -n "Could not load STRING.DAT!" "$e2e_dir/fatal" | cut -d: -f1)"
[ -n "$report" ] || fail "no fatal-error report: $(cat "$e2e_dir/fatal")"
after="$(grep -n "^SHELL-AFTER" "$e2e_dir/fatal" | cut -d: -f1)"
[ -n "$after" ] && [ "$after" -gt "$report" ] || fail "the shell's next line is not below the report: $(cat "$e2e_dir/fatal")"
e2e_expect_eq "$(cat "$broken/.tty-after")" "$(cat "$broken/.tty-before")" "terminal modes after a fatal error"
echo "kova and advert under wine: passed"
