#!/usr/bin/env bash
# The bash completion of both programs, loaded and run by bash itself on the
# built programs: options from their --help, values by what each option
# takes, the "=" forms as bash splits them, files for kova's operand.
set -euo pipefail
kova="$1" advert="$2" bin_dir="$3"
script="$(cd "$(dirname "$0")/../.." && pwd)/completion/kova.bash"
work="$(mktemp -d /tmp/kova-completion-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
: >STRING.DAT
: >STRING.BAK

# complete WORD...: the replies for the command line whose last word is
# being completed, one line, sorted.
complete_words() {
    PATH="$bin_dir:$PATH" bash --norc --noprofile -c '
        source "$0"
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        "$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")"
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " " -' "$script" "$@"
}

failures=0
expect() {
    local expected="$1"
    shift
    local got
    got="$(complete_words "$@")"
    if [ "$got" != "$expected" ]; then
        echo "FAIL: completing '$*': got '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}

# Every long option of --help is offered, with "=" where it takes a value.
long_options_of() {
    "$1" --help | grep -oE '^ +(-[A-Za-z], +)?--[a-z][a-z-]*(\[?=)?' |
        sed -E 's/^ +(-[A-Za-z], +)?//; s/\[?=$/=/' | LC_ALL=C sort | paste -sd ' ' -
}
long_options="$(long_options_of "$kova")"
[ -n "$long_options" ] || { echo "FAIL: no options in kova --help" >&2; exit 1; }
expect "$long_options" kova --
expect "$(long_options_of "$advert")" advert --
expect "--diff= --directory= --drive=" kova --d
expect "--backup" kova --b
expect "$(printf '%s\n' $long_options -C -V -h | LC_ALL=C sort | paste -sd ' ' -)" kova -
expect "$(printf '%s\n' $(long_options_of "$advert") -V -h | LC_ALL=C sort | paste -sd ' ' -)" advert -
expect "" advert ""
# Values: directories, files, item numbers, nothing where nothing can be told.
expect "sub" kova -C ""
expect "sub" kova --directory = ""
expect "sub" kova --directory=
expect "STRING.BAK STRING.DAT" kova --diff = STRING
expect "STRING.BAK STRING.DAT" kova --diff STRING
expect "STRING.BAK STRING.DAT" kova --import=STR
expect "5 50 51 52 53 54 55 56" kova --get = 5
expect "50= 51= 52= 53= 54= 55= 56= 5=" kova --set 5
expect "" kova --drive = ""
expect "16 24bit 256" kova --colors=
expect "24bit 256" advert --colors 2
# kova's operand is a file; an option without a value does not take the next word.
expect "STRING.BAK STRING.DAT sub" kova --export ""
expect "STRING.DAT" kova --check STRING.D

[ "$failures" -eq 0 ] || exit 1
# Every reply above came from the programs themselves: a program whose help
# cannot be read offers nothing.
[ "$(complete_words /nonexistent/kova --)" = "" ] || { echo "FAIL: options without a program" >&2; exit 1; }
echo "completion: passed"
