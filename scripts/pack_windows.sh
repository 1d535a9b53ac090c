#!/usr/bin/env bash
# pack_windows.sh BUILD: the zip of the Windows programs, BUILD/kova-windows.zip:
# kova.exe, advert.exe, README.md, the licence and every manual page as plain text.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
stage="$build/kova-windows"
rm -rf "$stage" "$build/kova-windows.zip"
mkdir -p "$stage"
cp "$build/kova.exe" "$build/advert.exe" "$stage/"
# Text files in the Windows way, with CR LF line ends.
sed 's/$/\r/' "$root/README.md" >"$stage/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
shopt -s nullglob
for page in "$root"/docs/man/*.[1-8] "$root"/man/*.[1-8]; do
    name="$(basename "$page")"
    mandoc -Tascii "$page" | col -bx | sed 's/$/\r/' >"$stage/$name.txt"
done
(cd "$build" && cmake -E tar cf kova-windows.zip --format=zip kova-windows)
echo "packed: $build/kova-windows.zip"
