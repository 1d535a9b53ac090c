#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz and runs
# each one for SECONDS (default 10) on a copy of its seed corpus, so that a
# normal run never grows the committed corpus. Fails when any target finds a
# fault; the input that shows it is kept in build-fuzz/findings/.
#   scripts/run_fuzzers.sh          # 10 s each
#   scripts/run_fuzzers.sh 600      # a longer run
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-10}"
build="$root/build-fuzz"
findings="$build/findings"
jobs="$(nproc)"

cmake -S "$root" -B "$build" -G "Unix Makefiles" -DKOVA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1

targets=()
for source in "$root"/tests/fuzz/*.cpp; do
    targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}" >/dev/null || {
    cmake --build "$build" --target "${targets[@]/#/fuzz_}" 2>&1 | grep -E 'error' | head -20
    exit 1
}

# The targets write their data files in scratch directories; a memory file
# system keeps the flushes of the safe rewrite cheap.
work="$(mktemp -d "${TMPDIR:-/tmp}/kova-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
mkdir -p "$findings"

failed=0
summary=()
for target in "${targets[@]}"; do
    corpus="$work/$target"
    mkdir -p "$corpus"
    if [ -d "$root/tests/fuzz/corpus/$target" ]; then cp -r "$root/tests/fuzz/corpus/$target/." "$corpus/"; fi
    log="$work/$target.log"
    # A target may want flags of its own (longer inputs, say): tests/fuzz/<target>.options.
    extra=()
    if [ -f "$root/tests/fuzz/$target.options" ]; then read -r -a extra <"$root/tests/fuzz/$target.options"; fi
    # Targets change the current directory: every path handed over is absolute.
    # The sanitizer's leak checker is off here, and so is libFuzzer's leak
    # test, which ran an input a second time whenever it left more
    # allocations than it freed, only to ask that checker.
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -detect_leaks=0 \
        -artifact_prefix="$findings/$target-" -print_final_stats=1 "${extra[@]}" "$corpus" >"$log" 2>&1
    rc=$?
    runs="$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')"
    if [ $rc -eq 0 ]; then
        summary+=("fuzz $target: ok, ${runs:-0} runs in ${seconds} s")
    else
        failed=1
        grep -E 'invariant broken|ERROR: (AddressSanitizer|libFuzzer|UndefinedBehaviorSanitizer)|runtime error|Test unit written' "$log" | head -5
        summary+=("fuzz $target: FAILED (exit $rc), input kept under $findings/$target-*")
    fi
done
printf '%s\n' "${summary[@]}"
exit $failed
