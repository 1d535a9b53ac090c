# Completion of kova's and advert's command lines in bash. What options
# there are, and what each takes, is read from the program's own --help, so
# that the completion knows every option of the program installed.
# Installed as .../bash-completion/completions/kova and .../advert.

# The options of "PROGRAM --help", one a line: the option, a tab, and what
# it takes ("DIR", "FILE", "16|256|24bit", ...; nothing for a switch).
_kova_help_options()
{
    local line short long arg
    while IFS= read -r line; do
        # "  -C, --directory=DIR  ...", "      --export  ...", "  -h, --help  ..."
        [[ $line =~ ^[[:space:]]+(-([[:alnum:]])(,[[:space:]]+|[[:space:]]))?(--([[:alnum:]][[:alnum:]-]*)(\[?=([^][:space:]]+))?)? ]] ||
            continue
        short=${BASH_REMATCH[2]} long=${BASH_REMATCH[5]} arg=${BASH_REMATCH[7]}
        [[ -n $short || -n $long ]] || continue
        [[ -z $short ]] || printf '%s\t%s\n' "-$short" "$arg"
        [[ -z $long ]] || printf '%s\t%s\n' "--$long" "$arg"
    done < <("$1" --help 2>/dev/null)
}

# COMPREPLY for the value of an option that takes `arg`.
_kova_option_value()
{
    local option=$1 arg=$2 cur=$3
    case $option in
        # Item numbers; --set goes on with "=" and the value.
        --get) mapfile -t COMPREPLY < <(compgen -W "$(echo {1..56})" -- "$cur"); return ;;
        --set)
            [[ $cur == *=* ]] && return
            mapfile -t COMPREPLY < <(compgen -W "$(echo {1..56})" -S = -- "$cur")
            compopt -o nospace 2>/dev/null
            return
            ;;
    esac
    case $arg in
        *'|'*) mapfile -t COMPREPLY < <(compgen -W "${arg//|/ }" -- "$cur") ;;
        DEPTH) mapfile -t COMPREPLY < <(compgen -W "16 256 24bit" -- "$cur") ;;
        *:*) ;;  # a drive mapping, X:DIR
        DIR) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); compopt -o filenames 2>/dev/null ;;
        FILE | TEXT | OTHER) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); compopt -o filenames 2>/dev/null ;;
    esac
}

_kova()
{
    COMPREPLY=()
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local -A takes=()
    local name arg
    while IFS=$'\t' read -r name arg; do takes[$name]=$arg; done < <(_kova_help_options "$program")

    # An option's value: "--name=VALUE" as one word, or as three where "="
    # breaks words (bash's default), or the word after the option.
    local option=
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*} cur=${cur#*=}
    elif [[ $cur == = && $prev == --* ]]; then
        option=$prev cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $prev == -* && -n ${takes[$prev]-} ]]; then
        option=$prev
    fi
    if [[ -n $option && -n ${takes[$option]-} ]]; then
        _kova_option_value "$option" "${takes[$option]}" "$cur"
        return
    fi

    if [[ $cur == -* ]]; then
        local words=()
        for name in "${!takes[@]}"; do
            if [[ $name == --* && -n ${takes[$name]} ]]; then words+=("$name="); else words+=("$name"); fi
        done
        mapfile -t COMPREPLY < <(compgen -W "${words[*]}" -- "$cur" | LC_ALL=C sort)
        [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    # kova's operand is a STRING.DAT; advert takes none.
    if [[ ${program##*/} != advert* ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        compopt -o filenames 2>/dev/null
    fi
}

complete -F _kova kova advert
