#!/usr/bin/env bash
# Builds everything and runs every test: the whole suite, then the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz
# target for a short bounded time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/setup.sh"

echo "== build and test"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 300)

echo "== build and test under the sanitizers"
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON \
      -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-sanitize" -j"$jobs"
(cd "$root/build-sanitize" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j"$jobs" --timeout 600)

if [ -x "$root/scripts/run_fuzzers.sh" ]; then
    echo "== fuzz targets, briefly"
    "$root/scripts/run_fuzzers.sh" 10
fi
