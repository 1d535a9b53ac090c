#!/usr/bin/env bash
# Checks the sources' format, builds everything and runs every test: the whole
# suite, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the man pages, an install and the Debian package,
# the Windows build under Wine, the builds for ARM and s390x under qemu-user,
# then each fuzz target for a short bounded time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/setup.sh"

# Every C and C++ source as .clang-format lays it out (tables stand between
# "clang-format off" and "on"). Only a git checkout lists its sources.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "== format"
    (cd "$root" && git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror)
else
    echo "== format check skipped: not a git checkout"
fi

echo "== build and test"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 300)

echo "== build and test under the sanitizers"
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON -DBUILD_TESTING=ON \
      -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-sanitize" -j"$jobs"
(cd "$root/build-sanitize" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j"$jobs" --timeout 600)

echo "== man pages, install and the Debian package"
# The programs alone, built without the test libraries (a find of them
# fails), as a Debian package is built; the maintainer is a test value that
# lintian accepts (a packager gives their own).
package_build="$root/build-package"
cmake -S "$root" -B "$package_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF --no-warn-unused-cli \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
      -DKOVA_DEBIAN_PACKAGE=ON "-DKOVA_PACKAGE_MAINTAINER=kova test build <kova-test@example.org>" >/dev/null
cmake --build "$package_build" -j"$jobs" >/dev/null
mandoc -Tlint -W style "$root"/docs/man/*.1
for page in "$root"/docs/man/*.1; do
    grep -q "^\.TH [A-Z]* 1 [0-9-]* \"kova $(sed -n 's/^project(kova VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")\"" "$page" ||
        { echo "$page: .TH names another version than project()"; exit 1; }
done
stage="$(mktemp -d "${TMPDIR:-/tmp}/kova-package-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
version="$(sed -n 's/^project(kova VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
cmake --install "$package_build" --prefix "$stage/prefix" >/dev/null
(cd "$package_build" && cpack -G DEB -B "$stage/deb" >"$stage/cpack.log" 2>&1) || { cat "$stage/cpack.log"; exit 1; }
deb="$stage/deb/kova_${version}_$(dpkg --print-architecture).deb"
dpkg-deb -x "$deb" "$stage/unpacked"
# The usual build's install, the licence beside README.
cmake --install "$root/build" --prefix "$stage/usual" >/dev/null
for file in bin/kova bin/advert share/doc/kova/README.md share/doc/kova/LICENSE share/doc/kova/hacking.md; do
    [ -f "$stage/usual/$file" ] || { echo "missing from the install: $file"; exit 1; }
done
for place in "$stage/prefix" "$stage/unpacked/usr"; do
    for file in bin/kova bin/advert share/man/man1/kova.1.gz share/man/man1/advert.1.gz share/doc/kova/README.md \
                share/doc/kova/performance.md share/doc/kova/copyright share/doc/kova/changelog.gz \
                share/bash-completion/completions/kova share/bash-completion/completions/advert \
                share/zsh/vendor-completions/_kova; do
        [ -f "$place/$file" ] || { echo "missing from $place: $file"; exit 1; }
    done
    for program in kova advert; do
        "$place/bin/$program" --version >"$stage/version"
        [ "$(head -n 1 "$stage/version")" = "$program $version" ] && grep -q '^License MIT' "$stage/version" ||
            { echo "$place/bin/$program --version:"; cat "$stage/version"; exit 1; }
    done
done
for field in Package:kova "Version:$version" "Architecture:$(dpkg --print-architecture)" Section:utils Maintainer: Description:; do
    dpkg-deb -f "$deb" "${field%%:*}" | grep -q "^${field#*:}" || { echo "package field ${field%%:*}"; exit 1; }
done
# Any error or warning of lintian fails the run; what it tells besides is shown.
lintian --display-info --fail-on error,warning "$deb"
echo "install and $(basename "$deb"): man pages clean, files in place, kova --version runs, lintian clean"

# The Windows build, its suite and its end-to-end runs under Wine, on every
# machine that can install the cross compiler and Wine (Debian on x86-64).
# KOVA_SKIP_WINDOWS=1 leaves them out of a quick local run.
if [ "${KOVA_SKIP_WINDOWS:-0}" != 1 ] && command -v apt-get >/dev/null &&
   [ "$(dpkg --print-architecture 2>/dev/null)" == amd64 ]; then
    echo "== Windows build, tested under Wine"
    "$root/scripts/build_windows.sh" --test
else
    echo "== Windows build skipped: needs Debian on x86-64 (or KOVA_SKIP_WINDOWS is set)"
fi

# The builds for other Linux machines: the whole suite and an end-to-end run
# for 64-bit and 32-bit ARM (a Raspberry Pi), the data files' suite for
# big-endian s390x, all under qemu-user; the ARM packages and tars. On every
# machine that can install Debian's cross compilers and qemu-user.
# KOVA_SKIP_CROSS=1 leaves them out of a quick local run.
cross_tools=(aarch64-linux-gnu-g++ arm-linux-gnueabihf-g++ s390x-linux-gnu-g++ qemu-aarch64 qemu-arm qemu-s390x)
# Installs the cross compilers and qemu-user where missing; prints what is still lacking.
install_cross_tools() {
    "$root/scripts/setup.sh" build g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-s390x-linux-gnu googletest \
        qemu-user tmux file dpkg-dev >"$stage/cross-setup.log" 2>&1 || true
    local tool
    for tool in "${cross_tools[@]}"; do command -v "$tool" >/dev/null || echo "$tool"; done
    [ -f /usr/src/googletest/CMakeLists.txt ] || echo "the googletest sources"
}
if [ "${KOVA_SKIP_CROSS:-0}" == 1 ]; then
    echo "== builds for arm64, armhf and s390x skipped: KOVA_SKIP_CROSS is set"
else
    cross_lacking="$(install_cross_tools)"
    if [ -n "$cross_lacking" ]; then
        echo "== builds for arm64, armhf and s390x skipped: cannot install $(paste -sd, <<<"$cross_lacking" | sed 's/,/, /g')"
    else
        echo "== builds for arm64, armhf and s390x, tested under qemu-user"
        for arch in arm64 armhf s390x; do
            echo "-- $arch"
            options=(--test)
            [ "$arch" != s390x ] && options+=(--package)
            # ctest's lines of each test started and passed left out.
            KOVA_HOST_BUILD="$root/build" KOVA_PACKAGE_MAINTAINER="kova test build <kova-test@example.org>" \
                "$root/scripts/build_cross.sh" "$arch" "${options[@]}" |
                { grep -Ev '^ *(Start |[0-9]+/[0-9]+ Test .* Passed)' || true; }
        done
    fi
fi

if [ -x "$root/scripts/run_fuzzers.sh" ]; then
    echo "== fuzz targets, briefly"
    "$root/scripts/run_fuzzers.sh" 10
fi
