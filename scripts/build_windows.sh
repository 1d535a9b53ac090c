#!/usr/bin/env bash
# Cross-compiles kova.exe and advert.exe for 64-bit Windows with mingw-w64,
# statically linked, into build-windows/, and packs them with README and the
# manual pages as text into build-windows/kova-windows.zip.
#   scripts/build_windows.sh          build and pack
#   scripts/build_windows.sh --test   also run the Windows test suite under Wine
# Installs what it needs by Debian package name.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-windows"
run_tests=false
[ "${1:-}" == "--test" ] && run_tests=true

packages=(g++-mingw-w64-x86-64-posix googletest mandoc)
$run_tests && packages+=(wine wine64 tmux)
"$root/scripts/setup.sh" build "${packages[@]}"

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"
"$root/scripts/pack_windows.sh" "$build"

if $run_tests; then
    # One Wine prefix for the whole run, in a folder of its own: Wine's first
    # start makes it (slow), every later start finds it ready. No display is
    # needed: the programs are console programs.
    WINEPREFIX="$(mktemp -d /tmp/kova-wine-XXXXXX)"
    export WINEPREFIX WINEDEBUG=-all
    unset DISPLAY WAYLAND_DISPLAY
    trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    wineboot --init >/dev/null 2>&1
    (cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 300)
fi
