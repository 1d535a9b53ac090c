#!/usr/bin/env bash
# kova run from an interactive shell, on terminals of 25 and of 24 rows: after
# a fatal error, a runtime error, a crash signal sent from outside, a stop
# from outside and a stop signal, the shell's next output starts on a fresh line below all that kova
# left; a window too small at the end shows the picture, not the notice.
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init

# shell_start DIR ROWS [COLUMNS]: an interactive shell in DIR, prompt "PROMPT> ".
shell_start() {
    e2e_terminal "$1" "$2" "${3:-80}" "exec env -u COLORTERM TERM=xterm-256color PS1='PROMPT> ' bash --norc --noprofile -i"
    e2e_wait_text "PROMPT>"
}

kova_pid() {
    local shell_pid
    shell_pid="$(tmux -L "$e2e_socket" display-message -p -t e2e '#{pane_pid}')"
    pgrep -P "$shell_pid" -x kova | head -n 1
}

prompt_after() {
    e2e_screen | awk -v t="$1" 'index($0, t) { seen = 1 } seen && /^PROMPT> *$/ { found = 1 } END { exit !found }'
}
# wait_prompt_after TEXT: until the shell shows its prompt again below TEXT.
wait_prompt_after() { e2e_until "$e2e_patience" prompt_after "$1" || fail "no prompt after: $1"; }

kova_picture() {
    local screen
    screen="$(e2e_screen)"
    grep -qF -- "$1" <<<"$screen" && ! grep -q '^PROMPT>' <<<"$screen"
}
# wait_picture TEXT: until kova has drawn its picture, which shows TEXT, over
# all that the shell wrote (what kova drew before may show TEXT too).
wait_picture() { e2e_until "$e2e_patience" kova_picture "$1" || fail "kova never drew its picture with: $1"; }

last_filled_row() { awk 'NF { last = NR } END { print last + 0 }' "$1"; }

# expect_below BEFORE AFTER TEXT WHAT: the picture kova showed (BEFORE, a
# capture) stands whole in AFTER, scrolled up or not, and the shell's output,
# which begins with TEXT, starts on a row of its own below it.
expect_below() {
    local before="$1" after="$2" text="$3" what="$4" last shift rows
    last="$(last_filled_row "$before")"
    rows="$(wc -l <"$after")"
    for ((shift = 0; shift <= 4; shift++)); do
        if [ "$(sed -n "$((1 + shift)),${last}p" "$before")" == "$(sed -n "1,$((last - shift))p" "$after")" ]; then
            local next
            next="$(sed -n "$((last - shift + 1)),${rows}p" "$after" | awk 'NF { print; exit }')"
            [[ "$next" == "$text"* ]] || fail "$what: below the picture stands '$next', not '$text'"
            return 0
        fi
    done
    echo "--- before:" >&2
    cat "$before" >&2
    fail "$what: the picture did not stay whole above the shell's output"
}

for rows in 25 24; do
    # A fatal error during start-up, after the first-run message on row 24.
    board="$e2e_dir/fatal-$rows"
    e2e_board "$board"
    rm "$board/DATA/STRING.DAT"
    shell_start "$board" "$rows"
    e2e_type "$kova"
    e2e_keys Enter
    wait_prompt_after "Please notify the author of this problem."
    e2e_screen >"$e2e_dir/after"
    report="$(grep -n "Please notify the author of this problem." "$e2e_dir/after" | cut -d: -f1)"
    e2e_expect_eq "$(sed -n "$((report + 1))p" "$e2e_dir/after")" "PROMPT>" "the row under the report ($rows rows)"
    grep -qF "Fatal Error!  Could not load STRING.DAT!" "$e2e_dir/after" || fail "the report lost its first line"

    # The same board again, KOVA.DAT made: the start-up ends before kova's
    # first frame, and the report follows the shell's last lines, nothing
    # cleared; a runtime error there too.
    e2e_type "clear; printf 'a\\nb\\nc\\n'; $kova"
    e2e_keys Enter
    wait_prompt_after "Please notify the author of this problem."
    e2e_screen | awk NF >"$e2e_dir/after"
    printf '%s\n' a b c "Fatal Error!  Could not load STRING.DAT!" \
        "Please notify the author of this problem." "PROMPT>" >"$e2e_dir/expected"
    diff "$e2e_dir/expected" "$e2e_dir/after" >&2 || fail "a fatal error before the first frame ($rows rows)"
    head -c 100 /dev/zero >"$board/DATA/STRING.DAT"
    e2e_type "clear; printf 'a\\nb\\n'; $kova"
    e2e_keys Enter
    wait_prompt_after "Runtime error 100 at"
    e2e_screen | awk NF >"$e2e_dir/after"
    e2e_expect_eq "$(tr '\n' '|' <"$e2e_dir/after")" "a|b|Runtime error 100 at reading STRING.DAT.|PROMPT>|" \
        "a runtime error before the first frame ($rows rows)"

    # The rest start on the main menu of a board that has all its files
    # (a first run makes KOVA.DAT, with its message on row 24).
    board="$e2e_dir/menu-$rows"
    e2e_board "$board"
    e2e_start "$board" "$kova"
    e2e_wait_text "EDiT STRiNGS"
    e2e_keys Down Down Enter
    e2e_expect_eq "$(e2e_wait_exit "$board")" 0 "exit code of the first run"
    shell_start "$board" "$rows"
    e2e_type "ulimit -c 0; $kova"
    e2e_keys Enter
    wait_picture "EDiT STRiNGS"

    # A crash signal sent from outside ends the run as told to stop, with
    # 128 + 11: the shell's prompt comes below the main menu.
    e2e_settled_screen >"$e2e_dir/before"
    kill -SEGV "$(kova_pid)"
    wait_prompt_after "SAVE STRiNGS"
    e2e_type 'echo "status $?"'
    e2e_keys Enter
    e2e_wait_text "status 139"
    e2e_screen >"$e2e_dir/after"
    expect_below "$e2e_dir/before" "$e2e_dir/after" "PROMPT>" "a crash signal from outside on $rows rows"

    # A save beyond the file size limit: the runtime error on a line of its own.
    e2e_type "ulimit -S -f 4; $kova"
    e2e_keys Enter
    wait_picture "EDiT STRiNGS"
    e2e_keys Down
    e2e_settled_screen >"$e2e_dir/before"
    e2e_keys Enter
    wait_prompt_after "Runtime error 101 at writing STRING.DAT."
    e2e_screen >"$e2e_dir/after"
    expect_below "$e2e_dir/before" "$e2e_dir/after" "Runtime error 101 at writing STRING.DAT." \
        "a failed save on $rows rows"

    # A stop from outside, on the strings screen, and the job's line below it.
    e2e_type "ulimit -S -f unlimited; $kova"
    e2e_keys Enter
    wait_picture "EDiT STRiNGS"
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
    e2e_settled_screen >"$e2e_dir/before"
    kill -TSTP "$(kova_pid)"
    wait_prompt_after "Stopped"
    e2e_screen >"$e2e_dir/after"
    expect_below "$e2e_dir/before" "$e2e_dir/after" "[1]+  Stopped" "a stop on $rows rows"

    # Brought back, an edit, then told to stop: the rescue line below the picture.
    e2e_type "fg"
    e2e_keys Enter
    wait_picture "Selection Mode"
    e2e_keys Enter
    e2e_wait_text "Editing Mode"
    e2e_type "Z"
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
    e2e_settled_screen >"$e2e_dir/before"
    kill -TERM "$(kova_pid)"
    wait_prompt_after "Unsaved edits kept in"
    e2e_screen >"$e2e_dir/after"
    expect_below "$e2e_dir/before" "$e2e_dir/after" "Unsaved edits kept in" "a stop signal on $rows rows"
done

# Ending while the window is too small: the picture as far as it fits, no notice.
board="$e2e_dir/small"
e2e_board "$board"
shell_start "$board" 25
e2e_type "$kova"
e2e_keys Enter
e2e_wait_text "EDiT STRiNGS"
tmux -L "$e2e_socket" resize-window -t e2e -x 60 -y 20
e2e_wait_text "Please make this window"
kill -TERM "$(kova_pid)"
wait_prompt_after "BrasMoor String Editor"
e2e_screen | grep -qF "Please make this window" && fail "the notice stayed behind"
echo "endings: passed"
