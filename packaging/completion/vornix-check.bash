# bash completion for vornix-check                          -*- shell-script -*-

_vornix_check() {
    local cur prev prefix=""
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    # --format=csv: bash splits the word at "=" where COMP_WORDBREAKS holds
    # it; elsewhere the option and its value come as one word.
    if [[ "$cur" == "=" && "$prev" == --* ]]; then
        cur=""
    elif [[ "$prev" == "=" && $COMP_CWORD -ge 2 ]]; then
        prev="${COMP_WORDS[COMP_CWORD-2]}"
    elif [[ "$cur" == --*=* ]]; then
        prev="${cur%%=*}"
        prefix="${cur%%=*}="
        cur="${cur#*=}"
    fi
    local options="--json --info --quick --deep --decode --repair --force --reference --trace --all --follow --files-from
        -0 --null -j --jobs --format --html --hash --repair-dir --state --fail-on --summary --help --version"

    case "$prev" in
        --format)
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "text jsonl csv" -- "$cur")
            return ;;
        --fail-on)
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "any damage" -- "$cur")
            return ;;
        --hash)
            # A comma-separated list: complete the name after the last comma.
            local done="" last="$cur"
            if [[ "$cur" == *,* ]]; then
                done="${cur%,*},"
                last="${cur##*,}"
            fi
            mapfile -t COMPREPLY < <(compgen -P "$prefix$done" -W "md5 sha1 sha256 sha512" -- "$last")
            return ;;
        -j|--jobs)
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "1 2 4 8 16" -- "$cur")
            return ;;
        --repair-dir)
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -d -- "$cur")
            return ;;
        --repair|--reference|--html|--state|--files-from)
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -f -- "$cur")
            return ;;
    esac

    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    # Folders, and the files a check takes by default, in any letter case;
    # without extended globs, which not every shell has on.
    local name
    COMPREPLY=()
    while IFS= read -r name; do
        if [[ -d "$name" ]]; then
            COMPREPLY+=("$name")
            continue
        fi
        case "${name,,}" in
            *.rm|*.rmvb|*.ra|*.ram|*.rpm) COMPREPLY+=("$name") ;;
        esac
    done < <(compgen -f -- "$cur")
}

complete -o filenames -F _vornix_check vornix-check
