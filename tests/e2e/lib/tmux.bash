# Runs a built program in a real terminal (tmux, 80 x 25) and reads its screen.
# Each test gets a tmux server of its own, so tests may run side by side.
# Usage from a test: source this file; e2e_init; e2e_start DIR COMMAND...

set -euo pipefail

e2e_init() {
    e2e_socket="kova-e2e-$$-$RANDOM"
    e2e_dir="$(mktemp -d /tmp/kova-e2e-XXXXXX)"
    trap e2e_cleanup EXIT
}

e2e_cleanup() {
    tmux -L "$e2e_socket" kill-server 2>/dev/null || true
    chmod -R u+w "$e2e_dir" 2>/dev/null || true
    rm -rf "$e2e_dir"
}

fail() {
    echo "FAIL: $*" >&2
    echo "--- screen:" >&2
    e2e_screen >&2 || true
    exit 1
}

# e2e_start DIR COMMAND...: runs the command in DIR; its exit code lands in DIR/.exit-code.
e2e_start() {
    local dir="$1"
    shift
    rm -f "$dir/.exit-code"
    tmux -L "$e2e_socket" kill-session -t e2e 2>/dev/null || true
    local cmd
    printf -v cmd '%q ' "$@"
    tmux -L "$e2e_socket" -f /dev/null new-session -d -s e2e -x 80 -y 25 -c "$dir" \
        "env -u COLORTERM TERM=xterm-256color $cmd; echo \$? > .exit-code; sleep 600"
    # The server outlives the session, so that the next start, which kills
    # this session first, never reaches a server that is on its way out.
    tmux -L "$e2e_socket" set-option -s exit-empty off >/dev/null
    tmux -L "$e2e_socket" set-option -t e2e -g status off >/dev/null
    tmux -L "$e2e_socket" resize-window -t e2e -x 80 -y 25 >/dev/null 2>&1 || true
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

# e2e_wait_text TEXT [SECONDS]: until the screen shows the text.
e2e_wait_text() {
    local text="$1" limit="${2:-10}" i
    for ((i = 0; i < limit * 20; i++)); do
        e2e_screen | grep -qF -- "$text" && return 0
        sleep 0.05
    done
    fail "the screen never showed: $text"
}

# e2e_wait_exit DIR [SECONDS]: prints the exit code of the program started in DIR.
e2e_wait_exit() {
    local dir="$1" limit="${2:-10}" i
    for ((i = 0; i < limit * 20; i++)); do
        if [ -s "$dir/.exit-code" ]; then
            cat "$dir/.exit-code"
            return 0
        fi
        sleep 0.05
    done
    fail "the program did not end"
}

e2e_expect_eq() { [ "$1" == "$2" ] || fail "${3:-value}: expected '$2', got '$1'"; }

# e2e_board DIR: a board of our own making in DIR/DATA and a KOVA.CFG naming it.
e2e_board() {
    local dir="$1"
    mkdir -p "$dir/DATA"
    "$e2e_bin_dir/make_demo_board" "$dir/DATA" >/dev/null
    { printf '\x04DATA'; head -c 36 /dev/zero; } >"$dir/KOVA.CFG"
}

# e2e_append_to_item_one BOARD TEXT: starts kova on the board, appends the
# text to item 1 and keeps it, and leaves kova waiting on the strings page.
e2e_append_to_item_one() {
    e2e_start "$1" "$kova"
    e2e_wait_text "EDiT STRiNGS"
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
    e2e_keys Enter
    e2e_wait_text "Editing Mode"
    e2e_type "$2"
    e2e_keys Enter
    e2e_wait_text "Selection Mode"
}
