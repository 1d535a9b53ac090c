#!/usr/bin/env bash
# Makes the pictures in docs/screens/ from the demo board, as a user sees
# them: the built kova runs in a terminal of 80 x 25 (tmux) on a fresh copy
# of the demo board, each screen is captured with its colours and turned
# into a PNG by tools/ansi_to_png.py.
#   scripts/make_screenshots.sh [DIR]    # the PNGs into DIR (docs/screens/)
# Builds kova and the demo board writer in build-demo/, as the demo does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screens}"
build="$root/build-demo"
"$root/scripts/setup.sh" --ask build tmux python3-pil fonts-dejavu-core
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target kova make_demo_board >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/kova-screens-XXXXXX")"
socket="kova-screens-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/board/DATA" "$out"
"$build/make_demo_board" "$work/board/DATA" >/dev/null
# KOVA.CFG: one 41-byte record, the data directory "DATA" beside it.
{ printf '\x04DATA'; head -c 36 /dev/zero; } >"$work/board/KOVA.CFG"

shows() { tmux -L "$socket" capture-pane -t screens -p | grep -qF -- "$1"; }
# wait_for TEXT: until the screen shows TEXT and then stands still.
wait_for() {
    local tries last now
    for ((tries = 0; tries < 200; tries++)); do shows "$1" && break; sleep 0.05; done
    shows "$1" || { echo "make_screenshots: the screen never showed: $1" >&2; exit 1; }
    now="$(tmux -L "$socket" capture-pane -t screens -e -p)"
    until [ "${last-}" == "$now" ]; do
        last="$now"
        sleep 0.2
        now="$(tmux -L "$socket" capture-pane -t screens -e -p)"
    done
}
keys() { tmux -L "$socket" send-keys -t screens "$@"; }
# shoot NAME: the screen as it stands, as NAME.png.
shoot() {
    # -N keeps the blanks at the ends of rows, which carry their colours.
    tmux -L "$socket" capture-pane -t screens -e -p -N >"$work/$1.ans"
    # Debian's own Python, which python3-pil serves.
    /usr/bin/python3 "$root/tools/ansi_to_png.py" "$work/$1.ans" "$out/$1.png"
    echo "$out/$1.png"
}
# start DIR: kova in DIR in a fresh terminal of 80 x 25, the sixteen colours.
start() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    printf 'set -g status off\n' >"$work/tmux.conf"
    tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s screens -x 80 -y 25 -c "$1" \
        "env -u COLORTERM TERM=xterm-256color KOVA_COLORS=16 '$build/kova'; sleep 600"
}

# The first start makes KOVA.DAT, with its message; then the main menu.
start "$work/board"
wait_for "EDiT STRiNGS"
shoot main_menu
keys Enter
wait_for "Selection Mode"
keys Down Down
wait_for "Selection Mode"
shoot strings_page
keys F1
wait_for "Help: Strings Pages"
shoot help_box
keys Escape
wait_for "Selection Mode"
keys Up Up Enter
wait_for "Editing Mode"
keys End Left Left Left
wait_for "Editing Mode"
shoot line_editor

# A first start whose KOVA.CFG names the board as the board itself does.
mkdir -p "$work/first"
{ printf '\x10C:\\BRASMOOR\\DATA'; head -c 24 /dev/zero; } >"$work/first/KOVA.CFG"
cp "$work/board/KOVA.DAT" "$work/first/"
start "$work/first"
wait_for "Config Information"
shoot dialog
