#!/usr/bin/env bash
# Cross-compiles kova, advert and the tests for another Linux machine with
# Debian's cross compilers into build-ARCH/, and packs the two programs into
# build-ARCH/kova-linux-ARCH.tar.gz; with --package, into the Debian package
# build-ARCH/kova_VERSION_ARCH.deb too, built in build-ARCH-package/ as the
# package of this machine is (KOVA_PACKAGE_MAINTAINER="Name <address>").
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
$make_package && $run_tests && packages+=(lintian)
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
    # The package is built as the one of this machine is (docs/hacking.md):
    # the programs linked against the system's shared libraries, hardened,
    # with the packaging files, in a build of its own.
    maintainer="${KOVA_PACKAGE_MAINTAINER:-}"
    [ -n "$maintainer" ] || { echo "a package needs its maintainer: KOVA_PACKAGE_MAINTAINER=\"Name <address>\"" >&2; exit 64; }
    package_build="$root/build-$arch-package"
    cmake -S "$root" -B "$package_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-$arch.cmake" \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKOVA_DEBIAN_PACKAGE=ON \
          -DKOVA_PACKAGE_MAINTAINER="$maintainer" >/dev/null
    cmake --build "$package_build" -j"$jobs" >/dev/null
    # dpkg-shlibdeps finds the target's libraries in the cross packages that
    # hold them here, and names those ("libc6:arm64", "libgcc-s1-arm64-cross");
    # the package depends on the target's own packages of the same names.
    shlibs="$(mktemp -d "${TMPDIR:-/tmp}/kova-shlibs-XXXXXX")"
    mkdir "$shlibs/debian"
    printf 'Source: kova\n\nPackage: kova\nArchitecture: %s\n' "$arch" >"$shlibs/debian/control"
    depends="$(cd "$shlibs" && DEB_HOST_ARCH="$arch" dpkg-shlibdeps -O -l"/usr/$triplet/lib" \
               "$package_build/kova" "$package_build/advert" 2>"$shlibs/errors" | sed -n 's/^shlibs:Depends=//p')" || true
    [ -n "$depends" ] || { cat "$shlibs/errors"; rm -rf "$shlibs"; exit 1; }
    rm -rf "$shlibs"
    depends="$(sed "s/:$arch//g; s/-$arch-cross//g" <<<"$depends")"
    (cd "$package_build" && cpack -G DEB -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF \
        -D "CPACK_DEBIAN_PACKAGE_DEPENDS=$depends" >cpack.log 2>&1) || { cat "$package_build/cpack.log"; exit 1; }
    mv "$package_build/kova_${version}_$arch.deb" "$deb"
    echo "packed: $deb (depends on $depends)"
fi

if ! $run_tests; then
    echo "to start it here: qemu-$(sed -n 's/^set(kova_qemu_name \(.*\))$/\1/p' "$root/cmake/linux-$arch.cmake") $build/kova (Debian package qemu-user)"
else
    (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300)

    # What was packed: in the tar, stripped programs that need no shared
    # library; in the package, stripped programs, its fields and
    # dependencies, and lintian's word; all start under the emulator.
    emulator="$(sed -n 's/^KOVA_EMULATOR:FILEPATH=//p' "$build/CMakeCache.txt")"
    unpacked="$(mktemp -d "${TMPDIR:-/tmp}/kova-$arch-XXXXXX")"
    trap 'rm -rf "$unpacked"' EXIT
    tar -xzf "$build/kova-linux-$arch.tar.gz" -C "$unpacked"
    # starts_under_emulator PROGRAM LINKING [EMULATOR OPTIONS...]
    starts_under_emulator() {
        local program="$1" linking="$2"
        shift 2
        file -b "$program" | grep -Eq "$linking.*, stripped" || { echo "$program: $(file -b "$program")"; exit 1; }
        [ "$("$emulator" "$@" "$program" --version | head -n 1)" == "$(basename "$program") $version" ] ||
            { echo "$program --version under $emulator"; exit 1; }
    }
    for program in kova advert; do
        starts_under_emulator "$unpacked/kova-linux-$arch/$program" "(statically|static-pie) linked"
    done
    if $make_package; then
        dpkg-deb -x "$deb" "$unpacked/deb"
        for program in kova advert; do
            starts_under_emulator "$unpacked/deb/usr/bin/$program" "dynamically linked" -L "/usr/$triplet"
        done
        for field in Package:kova "Version:$version" "Architecture:$arch" Section:utils Maintainer: Description: \
                     "Depends:libc6 (>= "; do
            dpkg-deb -f "$deb" "${field%%:*}" | grep -qF "${field#*:}" || { echo "package field ${field%%:*}"; exit 1; }
        done
        dpkg-deb -f "$deb" Depends | grep -Eq "cross|:$arch" && { echo "the package depends on cross packages"; exit 1; }
        lintian --display-info --fail-on error,warning "$deb"
    fi
    echo "packed for $arch: stripped programs that start under $(basename "$emulator")$($make_package && echo "; the package's fields and dependencies, lintian clean")"
fi
