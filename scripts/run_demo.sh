#!/usr/bin/env bash
# Builds kova and starts it on a demo board in ./demo (made on first use; the
# sysop's edits to demo/DATA/STRING.DAT are kept from run to run).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target kova make_demo_board >/dev/null
mkdir -p "$root/demo/DATA"
"$root/build/make_demo_board" "$root/demo/DATA"
if [ ! -e "$root/demo/KOVA.CFG" ]; then
    # KOVA.CFG: one 41-byte record, the data directory "DATA" relative to demo/.
    { printf '\x04DATA'; head -c 36 /dev/zero; } >"$root/demo/KOVA.CFG"
fi
cd "$root/demo"
exec "$root/build/kova"
