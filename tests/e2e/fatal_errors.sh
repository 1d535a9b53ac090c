#!/usr/bin/env bash
# Missing data files end the start-up with their fatal-error report and code,
# and kova without a terminal says so and ends.
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init

check_fatal() {  # FILE CODE MESSAGE
    local board="$e2e_dir/$1"
    e2e_board "$board"
    rm "$board/DATA/$1"
    e2e_start "$board" "$kova"
    e2e_expect_eq "$(e2e_wait_exit "$board")" "$2" "exit code without $1"
    # The program has ended: what it wrote is on its way to the screen.
    e2e_wait_text "Fatal Error!  $3"
    e2e_wait_text "Please notify the author of this problem."
}
check_fatal STRING.DAT 2 "Could not load STRING.DAT!"
check_fatal SCHEME.DAT 4 "Could not load SCHEME.DAT!"

set +e
"$kova" </dev/null >"$e2e_dir/out" 2>"$e2e_dir/err"
code=$?
set -e
e2e_expect_eq "$code" 64 "exit code without a terminal"
grep -q "needs a terminal" "$e2e_dir/err" || fail "no message on standard error"
echo "fatal errors: passed"
