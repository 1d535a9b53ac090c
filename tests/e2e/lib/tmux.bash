# Runs a built program in a real terminal (tmux, 80 x 25) and reads its screen.
# Each start gets a tmux server of its own: tests may run side by side, and no
# start meets a server that is still going away after the last one. Waits are
# for a condition, with a deadline of wall-clock time, never a fixed sleep.
# Usage from a test: source this file; e2e_init; e2e_start DIR COMMAND...

set -euo pipefail

# Seconds a wait gives the program before the test fails (kova answers a key
# in milliseconds; this is room for a machine under heavy load).
e2e_patience=30

e2e_init() {
    e2e_dir="$(mktemp -d /tmp/kova-e2e-XXXXXX)"
    e2e_harness="$e2e_dir/.harness"
    mkdir "$e2e_harness"
    printf 'set -g status off\n' >"$e2e_harness/tmux.conf"
    e2e_socket=""
    e2e_starts=0
    e2e_record=""
    trap e2e_cleanup EXIT
}

e2e_end_server() {
    [ -z "$e2e_socket" ] || tmux -L "$e2e_socket" kill-server 2>/dev/null || true
}

e2e_cleanup() {
    e2e_end_server
    chmod -R u+w "$e2e_dir" 2>/dev/null || true
    rm -rf "$e2e_dir"
}

fail() {
    echo "FAIL: $*" >&2
    echo "--- screen:" >&2
    e2e_screen >&2 || true
    exit 1
}

# e2e_until SECONDS COMMAND...: runs the command until it succeeds; fails
# (status 1) if it has not within the seconds.
e2e_until() {
    local limit="$1"
    shift
    local deadline=$((${EPOCHREALTIME/[.,]/} + limit * 1000000))
    until "$@"; do
        ((${EPOCHREALTIME/[.,]/} < deadline)) || return 1
        sleep 0.05
    done
}

e2e_pane_is() {  # SESSION SIZE
    [ "$(tmux -L "$e2e_socket" display-message -p -t "$1" '#{pane_width}x#{pane_height}')" == "$2" ]
}

# e2e_session NAME DIR COLUMNS ROWS COMMAND [RECORD]: session NAME on the
# test's tmux server runs the shell command in DIR once the pane has its size
# and, with RECORD, once the pane's output is being recorded in that file.
e2e_session() {
    local name="$1" dir="$2" columns="$3" rows="$4" command="$5" record="${6-}" gate
    e2e_starts=$((e2e_starts + 1))
    gate="$e2e_harness/gate-$e2e_starts"
    tmux -L "$e2e_socket" -f "$e2e_harness/tmux.conf" new-session -d -s "$name" -x "$columns" -y "$rows" -c "$dir" \
        "until [ -e '$gate' ]; do sleep 0.02; done; $command" || return 1
    tmux -L "$e2e_socket" resize-window -t "$name" -x "$columns" -y "$rows" >/dev/null 2>&1 || true
    e2e_until "$e2e_patience" e2e_pane_is "$name" "${columns}x$rows" || return 1
    if [ -n "$record" ]; then
        : >"$record"
        tmux -L "$e2e_socket" pipe-pane -t "$name" "cat >>'$record'" || return 1
    fi
    touch "$gate"
}

# e2e_terminal DIR ROWS COLUMNS COMMAND: a new tmux server whose session e2e
# runs the shell command in DIR, its output recorded in e2e_record. The
# server of the last start is ended first. Starting tmux is the harness's
# own step: a start that fails is tried again on a new server, the command
# not having run.
e2e_terminal() {
    local try
    for try in 1 2 3; do
        e2e_end_server
        e2e_socket="kova-e2e-$$-$e2e_starts-$RANDOM"
        e2e_record="$e2e_harness/record-$e2e_starts"
        e2e_session e2e "$1" "$3" "$2" "$4" "$e2e_record" && return 0
        echo "tmux did not start (try $try)" >&2
    done
    e2e_socket=""
    fail "tmux did not start"
}

# e2e_start DIR COMMAND...: runs the command in DIR; its exit code lands in DIR/.exit-code.
e2e_start() {
    local dir="$1"
    shift
    rm -f "$dir/.exit-code"
    local cmd
    printf -v cmd '%q ' "$@"
    e2e_terminal "$dir" 25 80 "env -u COLORTERM -u KOVA_COLORS TERM=xterm-256color $cmd; echo \$? > .exit-code; sleep 600"
}

e2e_screen() { tmux -L "$e2e_socket" capture-pane -t e2e -p; }
e2e_screen_colour() { tmux -L "$e2e_socket" capture-pane -t e2e -e -p; }
e2e_row() { e2e_screen | sed -n "${1}p"; }

# e2e_keys KEY...: tmux key names (Enter, Escape, Down, PageDown, M-n, ...) or text.
e2e_keys() {
    tmux -L "$e2e_socket" send-keys -t e2e "$@"
    sleep 0.15
}
# e2e_type TEXT: literal text.
e2e_type() {
    tmux -L "$e2e_socket" send-keys -t e2e -l "$1"
    sleep 0.15
}

e2e_shows() { grep -qF -- "$1" <<<"$(e2e_screen)"; }

# e2e_wait_text TEXT [SECONDS]: until the screen shows the text.
e2e_wait_text() {
    e2e_until "${2:-$e2e_patience}" e2e_shows "$1" || fail "the screen never showed: $1"
}

# e2e_wait_file FILE [SECONDS]: until FILE exists and is not empty.
e2e_wait_file() {
    e2e_until "${2:-$e2e_patience}" test -s "$1" || fail "no $1"
}

# e2e_wait_exit DIR [SECONDS]: prints the exit code of the program started in DIR.
e2e_wait_exit() {
    e2e_until "${2:-$e2e_patience}" test -s "$1/.exit-code" || fail "the program did not end"
    cat "$1/.exit-code"
}

# e2e_settled_screen: the screen once it has stood unchanged for a moment (a
# frame that tmux has read in part is not taken for the program's picture).
e2e_settled_screen() {
    local last now deadline=$((${EPOCHREALTIME/[.,]/} + e2e_patience * 1000000))
    now="$(e2e_screen)"
    until [ "${last-}" == "$now" ]; do
        ((${EPOCHREALTIME/[.,]/} < deadline)) || fail "the screen never stood still"
        last="$now"
        sleep 0.3
        now="$(e2e_screen)"
    done
    printf '%s\n' "$now"
}

# e2e_record_offset TEXT [THEN]: the number of bytes the program started last
# had written when it had written TEXT (and THEN after it); fails before.
e2e_record_offset() {
    E2E_TEXT="$1" E2E_THEN="${2-}" perl -e '
        open(my $f, "<:raw", $ARGV[0]) or exit 1;
        local $/;
        my $bytes = <$f> // "";
        my $at = index($bytes, $ENV{E2E_TEXT});
        exit 1 if $at < 0;
        $at += length $ENV{E2E_TEXT};
        if (length $ENV{E2E_THEN}) {
            $at = index($bytes, $ENV{E2E_THEN}, $at);
            exit 1 if $at < 0;
            $at += length $ENV{E2E_THEN};
        }
        print $at;' "$e2e_record"
}

e2e_replayed() { [ "$(tmux -L "$e2e_socket" display-message -p -t replay '#{pane_title}')" == kova-e2e-replayed ]; }

# e2e_screen_when TEXT [THEN]: the screen, with its colours, as it stood when
# the program started last had written TEXT (and THEN after it): what it wrote
# up to there, replayed in a terminal of the same size. For a message that
# stands a moment only, which a look at the live screen could miss.
e2e_screen_when() {
    local offset replay="$e2e_harness/replay"
    e2e_until "$e2e_patience" e2e_record_offset "$@" >/dev/null || fail "the program never wrote: $*"
    offset="$(e2e_record_offset "$@")"
    head -c "$offset" "$e2e_record" >"$replay"
    # A title set at the end tells when the terminal has taken in all before it.
    printf '\033]2;kova-e2e-replayed\033\\' >>"$replay"
    tmux -L "$e2e_socket" kill-session -t replay 2>/dev/null || true
    # The terminal's answers to the program's queries are not echoed there.
    e2e_session replay / 80 25 "stty -echo; cat '$replay'; sleep 600" || fail "the replay did not start"
    e2e_until "$e2e_patience" e2e_replayed || fail "the replay did not end"
    tmux -L "$e2e_socket" capture-pane -t replay -e -p
    tmux -L "$e2e_socket" kill-session -t replay
}

e2e_expect_eq() { [ "$1" == "$2" ] || fail "${3:-value}: expected '$2', got '$1'"; }

# e2e_board DIR: a board of our own making in DIR/DATA and a KOVA.CFG naming it.
e2e_board() {
    local dir="$1"
    mkdir -p "$dir/DATA"
    "$e2e_bin_dir/make_demo_board" "$dir/DATA" >/dev/null
    { printf '\x04DATA'; head -c 36 /dev/zero; } >"$dir/KOVA.CFG"
}

# e2e_fresh_board: a demo board in $e2e_dir/board, named by $board, with its
# STRING.DAT as made kept in $e2e_dir/before.
e2e_fresh_board() {
    board="$e2e_dir/board"
    e2e_board "$board"
    cp "$board/DATA/STRING.DAT" "$e2e_dir/before"
}

# e2e_open_item_one: from the main menu as it stands, into the line editor
# on item 1.
e2e_open_item_one() {
    e2e_wait_text "EDiT STRiNGS"
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
    e2e_keys Enter
    e2e_wait_text "Editing Mode"
}

# e2e_append_to_item_one BOARD TEXT: starts kova on the board, appends the
# text to item 1 and keeps it, and leaves kova waiting on the strings page.
e2e_append_to_item_one() {
    e2e_start "$1" "$kova"
    e2e_open_item_one
    e2e_type "$2"
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
}

# e2e_expect_item_one_appended BEFORE BOARD: STRING.DAT of the board differs
# from BEFORE exactly as after one "Z" appended to item 1 (its length and
# the place after its old end), keeps its 4166 bytes, and the data directory
# holds nothing else but SCHEME.DAT.
e2e_expect_item_one_appended() {
    local before="$1" now="$2/DATA/STRING.DAT"
    local old_length old_char diff_list expected
    old_length=$(od -An -tu1 -N1 "$before" | tr -d ' ')
    old_char=$(od -An -tu1 -j $((old_length + 1)) -N1 "$before" | tr -d ' ')
    diff_list="$(cmp -l "$before" "$now" | awk '{print $1, $2, $3}' || true)"
    expected="$(printf '%d %o %o' 1 "$old_length" $((old_length + 1)))"
    [ "$old_char" != 90 ] && expected+=$'\n'"$(printf '%d %o %o' $((old_length + 2)) "$old_char" 90)"
    e2e_expect_eq "$diff_list" "$expected" "changed bytes"
    e2e_expect_eq "$(stat -c %s "$now")" 4166 "size"
    ls -a "$2/DATA" | grep -vqE '^(\.|\.\.|STRING\.DAT|SCHEME\.DAT)$' && fail "a stray file was left: $(ls -a "$2/DATA")"
    return 0
}
