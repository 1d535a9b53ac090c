#!/usr/bin/env bash
# The terminal goes away, or kova is told to stop, in the middle of an edit:
# the unsaved strings land in STRING.RESCUE, STRING.DAT stays as it was.
source "$(dirname "$0")/lib/tmux.bash"
kova="$1" e2e_bin_dir="$3"
e2e_init

kova_ended() { ! kill -0 "$kova_pid" 2>/dev/null; }

for how in hang-up terminate; do
    board="$e2e_dir/$how"
    e2e_board "$board"
    cp "$board/DATA/STRING.DAT" "$e2e_dir/before"
    e2e_append_to_item_one "$board" "Z"
    shell_pid="$(tmux -L "$e2e_socket" display-message -p -t e2e '#{pane_pid}')"
    kova_pid="$(pgrep -P "$shell_pid" | head -n 1)"
    [ -n "$kova_pid" ] || fail "kova is not running"
    if [ "$how" = hang-up ]; then
        # Closing the terminal under the running program.
        tmux -L "$e2e_socket" kill-server
    else
        kill -TERM "$kova_pid"
        e2e_expect_eq "$(e2e_wait_exit "$board")" 143 "exit code after SIGTERM"
    fi
    # Ended, it has written all it writes.
    e2e_until "$e2e_patience" kova_ended || fail "kova still runs after $how"
    [ -e "$board/DATA/STRING.RESCUE" ] || fail "no STRING.RESCUE after $how"
    cmp -s "$e2e_dir/before" "$board/DATA/STRING.DAT" || fail "$how changed STRING.DAT"
    e2e_expect_eq "$(stat -c %s "$board/DATA/STRING.RESCUE")" 4166 "rescue size after $how"
    length=$(od -An -tu1 -N1 "$e2e_dir/before" | tr -d ' ')
    e2e_expect_eq "$(od -An -tu1 -N1 "$board/DATA/STRING.RESCUE" | tr -d ' ')" $((length + 1)) "rescued length"
    e2e_expect_eq "$(od -An -c -j $((length + 1)) -N1 "$board/DATA/STRING.RESCUE" | tr -d ' ')" Z "rescued edit"
done

# A value opened and left with Esc is no edit: closing the terminal then
# leaves no rescue file.
board="$e2e_dir/browsed"
e2e_board "$board"
e2e_start "$board" "$kova"
e2e_open_item_one
e2e_keys Escape
e2e_wait_text "Selection Mode"
shell_pid="$(tmux -L "$e2e_socket" display-message -p -t e2e '#{pane_pid}')"
kova_pid="$(pgrep -P "$shell_pid" | head -n 1)"
[ -n "$kova_pid" ] || fail "kova is not running"
tmux -L "$e2e_socket" kill-server
e2e_until "$e2e_patience" kova_ended || fail "kova still runs after the hang-up"
ls "$board/DATA" | grep -qi rescue && fail "a rescue file after browsing: $(ls "$board/DATA")"
echo "hang-up: passed"
