#!/usr/bin/env bash
# The in-process tests of the Windows console backend need a console: they
# run here in a real terminal (tmux) under Wine, and must all run and pass.
# Usage: console_tests.sh KOVA.EXE ADVERT.EXE BIN_DIR (WINEPREFIX set by the caller).
source "$(dirname "$0")/../e2e/lib/tmux.bash"
bin_dir="$3"
command -v wine >/dev/null || { echo "wine is not installed"; exit 1; }
export WINEDEBUG=-all
e2e_init
e2e_start "$e2e_dir" wine "$bin_dir/kova_tests.exe" --gtest_filter='WindowsConsole.*' --gtest_output=xml:console.xml
code="$(e2e_wait_exit "$e2e_dir" 60)"
[ -s "$e2e_dir/console.xml" ] || fail "the tests wrote no report"
report="$(cat "$e2e_dir/console.xml")"
e2e_expect_eq "$code" 0 "exit code of the console tests: $(grep -A3 '<failure' "$e2e_dir/console.xml" | head -20)"
grep -q 'tests="5" failures="0"' <<<"$report" || fail "not five tests passed: $(head -3 "$e2e_dir/console.xml")"
grep -q 'result="skipped"' <<<"$report" && fail "the console tests found no console"
echo "console tests under wine: passed"
