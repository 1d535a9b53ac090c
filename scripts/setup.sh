#!/usr/bin/env bash
# Installs what building and testing need, by Debian package name, when it is
# not there yet. Safe to run again; does nothing on a machine that has it all.
#   scripts/setup.sh          # building and every test
#   scripts/setup.sh build    # building the programs alone: CMake, a compiler, make
#   scripts/setup.sh [build] PACKAGE...   # and these Debian packages too
#   scripts/setup.sh --ask ...            # says what it would install and, when
#                                         # standard input is a terminal, asks first
# Where there is no apt-get, it installs nothing and checks that what building
# needs is there.
set -euo pipefail

ask=no
if [ "${1:-}" = --ask ]; then
    ask=yes
    shift
fi
if [ "${1:-}" = build ]; then
    packages=(cmake g++ make)
else
    packages=(cmake g++ make libgtest-dev libbenchmark-dev clang libclang-rt-14-dev tmux libvterm-dev pkg-config)
    # The man-page linter, what cpack needs for a Debian package, and the
    # package's checker.
    packages+=(mandoc dpkg-dev file lintian)
    # The source formatter, whose check the test command runs.
    packages+=(clang-format)
fi
if [ "${1:-}" = build ]; then shift; fi
packages+=("$@")

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
    lacking=()
    command -v cmake >/dev/null || lacking+=("CMake 3.20 or later")
    command -v make >/dev/null || command -v ninja >/dev/null || lacking+=("make or ninja")
    compiler_found=no
    for compiler in "${CXX:-c++}" c++ g++ clang++; do
        if command -v "$compiler" >/dev/null; then compiler_found=yes; break; fi
    done
    [ "$compiler_found" = yes ] || lacking+=("a C++20 compiler")
    if [ ${#lacking[@]} -gt 0 ]; then
        echo "setup: no apt-get here to install them; please install: ${lacking[*]}" >&2
        exit 1
    fi
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    if [ "$ask" = yes ]; then
        echo "These Debian packages are needed and not installed: ${missing[*]}"
        echo "They would be installed with: ${sudo_cmd[*]}${sudo_cmd:+ }apt-get install ${missing[*]}"
        # Without a terminal to ask on (CI), it goes on.
        if [ -t 0 ]; then
            read -r -p "Install them now? [Y/n] " answer
            case "$answer" in
            "" | [Yy]*) ;;
            *)
                echo "setup: nothing installed; install them, then run this again" >&2
                exit 1
                ;;
            esac
        fi
    fi
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi
