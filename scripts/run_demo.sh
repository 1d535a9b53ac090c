#!/usr/bin/env bash
# Builds kova and advert (in build-demo/, without the tests) and starts kova
# on a demo board in ./demo (made on first use; the sysop's edits to
# demo/DATA/STRING.DAT are kept from run to run). Needs only CMake and a
# C++20 compiler; on a Debian system it installs them when they are missing,
# after saying what it installs and, on a terminal, asking first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-demo"
jobs="$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)"
"$root/scripts/setup.sh" --ask build
echo "== configuring the build in $build"
generator=()
# A machine with ninja and no make: a new build directory takes ninja.
if [ ! -e "$build/CMakeCache.txt" ] && ! command -v make >/dev/null && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
echo "== building kova, advert and the demo board writer"
cmake --build "$build" -j"$jobs" --target kova advert make_demo_board
mkdir -p "$root/demo/DATA"
"$build/make_demo_board" "$root/demo/DATA"
if [ ! -e "$root/demo/KOVA.CFG" ]; then
    # KOVA.CFG: one 41-byte record, the data directory "DATA" relative to demo/.
    { printf '\x04DATA'; head -c 36 /dev/zero; } >"$root/demo/KOVA.CFG"
fi
echo "== starting kova in $root/demo"
exec "$build/kova" -C "$root/demo"
