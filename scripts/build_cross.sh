#!/usr/bin/env bash
# Cross-compiles kova, advert and the tests for another Linux machine with
# Debian's cross compilers into build-ARCH/, and packs the two programs into
# build-ARCH/kova-linux-ARCH.tar.gz (with --package into the Debian package
# kova_VERSION_ARCH.deb too).
#   scripts/build_cross.sh ARCH             build and pack: arm64, armhf or s390x
#   scripts/build_cross.sh ARCH --test      also run the tests under qemu-user
#   scripts/build_cross.sh ARCH --package   also make the Debian package
# The big-endian s390x build (the other byte order) takes only the tests of
# the data files, the file layer and the text commands. The end-to-end run
# compares the programs under qemu-user with those of a build for this
# machine: KOVA_HOST_BUILD names one (its build directory), else build/ is
# brought up to date, or build-host/ made.
# Installs what it needs by Debian package name.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage="usage: scripts/build_cross.sh arm64|armhf|s390x [--test] [--package]"
arch="${1:-}"
case "$arch" in
    arm64) triplet=aarch64-linux-gnu ;;
    armhf) triplet=arm-linux-gnueabihf ;;
    s390x) triplet=s390x-linux-gnu ;;
    *) echo "$usage" >&2; exit 64 ;;
esac
shift
run_tests=false make_package=false
for option in "$@"; do
    case "$option" in
        --test) run_tests=true ;;
        --package) make_package=true ;;
        *) echo "$usage" >&2; exit 64 ;;
    esac
done
build="$root/build-$arch"
jobs="$(nproc)"
version="$(sed -n 's/^project(kova VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
deb="$build/kova_${version}_$arch.deb"

packages=("g++-$triplet" googletest file)
$run_tests && packages+=(qemu-user tmux)
$make_package && packages+=(dpkg-dev)
"$root/scripts/setup.sh" build "${packages[@]}"

test_options=()
[ "$arch" == s390x ] && test_options+=(-DKOVA_DATA_FILE_TESTS_ONLY=ON)
if $run_tests; then
    host_build="${KOVA_HOST_BUILD:-}"
    if [ -z "$host_build" ]; then
        host_build="$root/build"
        [ -f "$host_build/CMakeCache.txt" ] || host_build="$root/build-host"
    fi
    if [ ! -f "$host_build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$host_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    fi
    cmake --build "$host_build" -j"$jobs" --target kova advert make_demo_board >/dev/null
    test_options+=(-DKOVA_HOST_BUILD="$host_build")
fi

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "${test_options[@]}" >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
file "$build/kova" "$build/advert" | sed "s|$build/||"
"$root/scripts/pack_linux.sh" "$build" "$arch"
if $make_package; then
    (cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
    echo "packed: $deb"
fi

if ! $run_tests; then
    echo "to start it here: qemu-$(sed -n 's/^set(kova_qemu_name \(.*\))$/\1/p' "$root/cmake/linux-$arch.cmake") $build/kova (Debian package qemu-user)"
else
    (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300)

    # What was packed: stripped programs that need no shared library and
    # start under the emulator; the package's fields.
    emulator="$(sed -n 's/^KOVA_EMULATOR:FILEPATH=//p' "$build/CMakeCache.txt")"
    unpacked="$(mktemp -d "${TMPDIR:-/tmp}/kova-$arch-XXXXXX")"
    trap 'rm -rf "$unpacked"' EXIT
    tar -xzf "$build/kova-linux-$arch.tar.gz" -C "$unpacked"
    places=("$unpacked/kova-linux-$arch")
    if $make_package; then
        dpkg-deb -x "$deb" "$unpacked/deb"
        places+=("$unpacked/deb/usr/bin")
        for field in Package:kova "Version:$version" "Architecture:$arch" Section:utils Maintainer: Description:; do
            dpkg-deb -f "$deb" "${field%%:*}" | grep -q "^${field#*:}" || { echo "package field ${field%%:*}"; exit 1; }
        done
        [ -z "$(dpkg-deb -f "$deb" Depends)" ] || { echo "the package depends on shared libraries"; exit 1; }
    fi
    for place in "${places[@]}"; do
        for program in kova advert; do
            file -b "$place/$program" | grep -Eq "(statically|static-pie) linked.*, stripped" ||
                { echo "$place/$program: $(file -b "$place/$program")"; exit 1; }
            [ "$("$emulator" "$place/$program" --version)" == "$program $version" ] ||
                { echo "$place/$program --version"; exit 1; }
        done
    done
    echo "packed for $arch: stripped static programs that start under $(basename "$emulator")$($make_package && echo "; the package's fields, no dependencies")"
fi
