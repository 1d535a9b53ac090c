#!/usr/bin/env bash
# pack_linux.sh BUILD ARCH: the tar of the programs of a Linux build,
# BUILD/kova-linux-ARCH.tar.gz: kova and advert (stripped, as in the Debian
# package), README.md, the manual pages and the licence, in a folder
# kova-linux-ARCH.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1" arch="$2"
name="kova-linux-$arch"
stage="$build/$name"
rm -rf "$stage" "$build/$name.tar.gz"
mkdir -p "$stage"
# The build's own strip, which knows the target's object format.
strip_program="$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")"
for program in kova advert; do
    "${strip_program:-strip}" -o "$stage/$program" "$build/$program"
done
cp "$root/README.md" "$root"/docs/man/*.1 "$stage/"
[ ! -f "$root/LICENSE" ] || cp "$root/LICENSE" "$stage/"
tar -C "$build" --owner=0 --group=0 --numeric-owner --sort=name -czf "$build/$name.tar.gz" "$name"
echo "packed: $build/$name.tar.gz"
