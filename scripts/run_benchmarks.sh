#!/usr/bin/env bash
# Builds kova_benchmarks (build/, RelWithDebInfo) and runs it: timings per key
# and of start-up, the bytes a scripted visit sends to the terminal, heap
# allocations after start-up; then counts instructions per key of each kind
# under callgrind; then times the built programs on a pseudo-terminal
# (kova_pty_benchmarks: start-up beside vim, nano and /bin/true, a flood of
# keys, a paste, key latency). Ends with one table: figure, value, goal, met.
# Extra arguments go to the benchmark binary (for example
# --benchmark_min_time=0.1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/setup.sh"
# What the measurements need beyond the build: callgrind, and the peers that
# start-up is timed against.
missing=()
for p in valgrind vim nano; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

echo "== build"
# The benchmarks are built with the tests: a build/ configured without them
# (-DBUILD_TESTING=OFF) is configured with them again.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target kova_benchmarks kova_pty_benchmarks

echo "== timings, terminal bytes, allocations"
figures="$build/benchmark_figures.tsv"
"$build/kova_benchmarks" --figures="$figures" "$@"

# Instructions per key: two runs that differ only in the number of keys
# pressed, so that start-up and the ending cancel out.
echo "== instructions per key (callgrind; profiles kept in $build/callgrind)"
few=100
many=1100
mkdir -p "$build/callgrind"
count_instructions() {
    local mode="$1" kind="$2" keys="$3"
    valgrind --tool=callgrind --callgrind-out-file="$build/callgrind/$kind$mode.$keys.out" \
        "$build/kova_benchmarks" "--drive$mode" "$kind" "$keys" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
# The program's own work per key on the scripted backend, and the same with
# every frame also put through the terminal encoder, as on a real terminal.
line_editor_goal=50000
for mode in "" -encoded; do
    for kind in menu_move page_turn alt_n typed_character; do
        a="$(count_instructions "$mode" "$kind" "$few")"
        b="$(count_instructions "$mode" "$kind" "$many")"
        per_key=$(( (b - a) / (many - few) ))
        goal="-"
        met="-"
        if [ "$kind" = typed_character ]; then
            goal="< $line_editor_goal"
            met=$([ "$per_key" -lt "$line_editor_goal" ] && echo yes || echo NO)
        fi
        label="instructions per key, $kind"
        [ -n "$mode" ] && label="$label, with the encoder"
        printf '%s\t%s\t%s\t%s\n' "$label" "$per_key" "$goal" "$met" >>"$figures"
    done
done

echo "== on a pseudo-terminal"
# Timed from the outside, the programs feel every other process on the
# machine; a real-time priority, where this user may take one, keeps the
# other work from coming between the measured steps.
realtime=()
chrt -f 10 true 2>/dev/null && realtime=(chrt -f 10)
"${realtime[@]}" "$build/kova_pty_benchmarks" --figures="$figures"

echo
echo "== figures"
printf '%-72s %-12s %-24s %s\n' figure value goal met
while IFS=$'\t' read -r name value goal met; do
    printf '%-72s %-12s %-24s %s\n' "$name" "$value" "$goal" "$met"
done <"$figures"
