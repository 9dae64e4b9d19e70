# bash completion for vornix-check                          -*- shell-script -*-

_vornix_check() {
    local cur prev
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    local options="--json --info --quick --deep --decode --repair --force --reference --trace --all --follow --files-from
        -0 --null -j --jobs --format --html --hash --repair-dir --state --fail-on --summary --help --version"

    case "$prev" in
        --format)
            mapfile -t COMPREPLY < <(compgen -W "text jsonl csv" -- "$cur")
            return ;;
        --fail-on)
            mapfile -t COMPREPLY < <(compgen -W "any damage" -- "$cur")
            return ;;
        --hash)
            # A comma-separated list: complete the name after the last comma.
            local done="" last="$cur"
            if [[ "$cur" == *,* ]]; then
                done="${cur%,*},"
                last="${cur##*,}"
            fi
            mapfile -t COMPREPLY < <(compgen -P "$done" -W "md5 sha1 sha256 sha512" -- "$last")
            return ;;
        -j|--jobs)
            mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 16" -- "$cur")
            return ;;
        --repair-dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --repair|--reference|--html|--state|--files-from)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
    esac

    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    # Folders, and the files a check takes by default.
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.@(rm|RM|rmvb|RMVB|Rm|Rmvb|ra|RA|Ra|ram|RAM|rpm|RPM)' -- "$cur")
}

complete -o filenames -F _vornix_check vornix-check
