#!/usr/bin/env bash
# advert in a real terminal and into a file.
source "$(dirname "$0")/lib/tmux.bash"
advert="$2"
e2e_init
e2e_start "$e2e_dir" "$advert"
e2e_expect_eq "$(e2e_wait_exit "$e2e_dir")" 0 "exit code"
e2e_wait_text '5O5^555^O142!'
e2e_expect_eq "$(e2e_row 1)" '!tHE!vORRINDALE! 5O5^555^O142!' "row 1"
# Dark grey name, light grey number, in the 256-colour palette that
# TERM=xterm-256color asks for (240 and 248, the nearest to 555555 and AAAAAA).
# (tmux may send a blank before the colour change that follows it.)
e2e_screen_colour | sed -n 1p |
    grep -qE $'\x1b\\[38;5;240m(\x1b\\[[0-9;]*m)*!tHE!vORRINDALE! ?\x1b\\[38;5;248m ?5O5' ||
    fail "colours: $(e2e_screen_colour | sed -n 1p | od -c | head)"

"$advert" >"$e2e_dir/picture" </dev/null
grep -q '!tHE!vORRINDALE!' "$e2e_dir/picture" || fail "no advert in the file"
# Output that cannot be written is a failure, with a word on standard error.
for target in full closed; do
    code=0
    if [ "$target" = full ]; then
        "$advert" >/dev/full </dev/null 2>"$e2e_dir/err" || code=$?
    else
        "$advert" >&- </dev/null 2>"$e2e_dir/err" || code=$?
    fi
    e2e_expect_eq "$code" 74 "exit code with standard output $target"
    grep -q 'could not write to standard output' "$e2e_dir/err" || fail "no message with standard output $target"
done
# A file past the file size limit (ulimit -f) cannot take it either; the
# message goes through a pipe, which knows no such limit.
code=0
message="$( (ulimit -f 0 && exec "$advert" >"$e2e_dir/limited" </dev/null) 2>&1)" || code=$?
e2e_expect_eq "$code" 74 "exit code with standard output past the file size limit"
[[ "$message" == *'could not write to standard output'* ]] || fail "no message past the file size limit: $message"
echo "advert: passed"
