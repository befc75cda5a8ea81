# Bash completion of the `mohawk` command, installed as share/bash-completion/completions/mohawk.
# Completes the subcommands, each one's options, the values of -T and help, directories after the
# options that take one, and file names elsewhere. Keep it in step with `mohawk help`.

_mohawk() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion || return
    else
        COMPREPLY=()
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="list check extract scripts assemble compile xref lint map site pack replace md5 help"
    # -v before the command counts as if it followed it.
    local at=1
    while [ "$at" -lt "$cword" ] && [[ ${words[at]} == -v || ${words[at]} == --verbose ]]; do
        at=$((at + 1))
    done
    if [ "$cword" -eq "$at" ]; then
        COMPREPLY=($(compgen -W "$commands -h --help -V --version -v --verbose" -- "$cur"))
        return
    fi

    local command=${words[at]} options=""
    case $command in
        list) options="-v --verbose --json --tsv -t --tag --name" ;;
        check) options="-v --verbose --json" ;;
        extract) options="-v --verbose -o --output -d --directory -f --force" ;;
        scripts) options="-v --verbose --json --compact -o --output -f --force" ;;
        assemble) options="-o --output -f --force" ;;
        compile) options="-v --verbose -a --archive -o --output -f --force" ;;
        xref) options="-v --verbose --json" ;;
        lint) options="-v --verbose --json --start --ignore" ;;
        map) options="-v --verbose -T -o --output -f --force" ;;
        site) options="-v --verbose -o --output --no-maps" ;;
        pack) options="-o --output --layout --drop-names --drop-flags -f --force" ;;
        replace) options="-v --verbose -o --output --from --scripts --text -f --force" ;;
        md5) options="-n --bytes" ;;
        help)
            [ "$cword" -eq $((at + 1)) ] && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            return
            ;;
        *) return ;;
    esac
    options="$options -h --help"

    # Values of the options that take one.
    case $command:$prev in
        map:-T)
            COMPREPLY=($(compgen -W "dot svg" -- "$cur"))
            return
            ;;
        md5:-n | md5:--bytes | list:-t | list:--tag | list:--name)
            return
            ;;
        lint:--start)
            return
            ;;
        lint:--ignore)
            COMPREPLY=($(compgen -W "missing-card switch-card-arguments unreached-card unreachable-card unset-variable unused-variable impossible-case duplicate-case duplicate-default unnamed-variable unnamed-command unnamed-opcode damaged-resource damaged-archive" -- "$cur"))
            return
            ;;
        pack:--layout)
            COMPREPLY=($(compgen -W "mhwk old-mac old-win csworld" -- "$cur"))
            return
            ;;
        replace:--from)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        extract:-d | extract:--directory | scripts:-o | scripts:--output | assemble:-o | assemble:--output | compile:-o | compile:--output | site:-o | site:--output)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        compile:-a | compile:--archive)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        extract:-o | extract:--output | map:-o | map:--output | pack:-o | pack:--output | replace:-o | replace:--output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _mohawk mohawk
