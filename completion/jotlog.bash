# bash completion for the jotlog programs: jladd, jldump, jlfind, jlcount,
# jldel, jlmerge, jledit, jlsync and jlhelp. Options, the paths of jlmerge, category names and dates from the notes file for
# the options that take them (as jlcount on PATH lists them), and the command
# words of jlhelp. Installed once under each program's name so that
# bash-completion finds it when a program is first completed.

# Prints each category ($1 == category), date ($1 == date) or tag ($1 ==
# tag) of the active notes file, or of the archive when $2 is "archive", one
# per line, as jlcount groups them: every key of its CSV rows, which are the
# groups alone. A key that holds a line break is left out. jlcount finds the
# file; nothing when it cannot.
_jotlog_keys() {
    local LC_ALL=C row key keys=() count=(-c --csv) i
    local quoted='^"((""|[^"])*)",[0-9]+$' plain='^([^",]*),[0-9]+$'
    [[ $1 == date ]] && count=(-d --csv)
    [[ $1 == tag ]] && count=(--tags --csv)
    [[ $2 == archive ]] && count+=(-a)
    while IFS= read -r row; do
        row=${row%$'\r'}
        if [[ $row =~ $quoted ]]; then
            keys+=("${BASH_REMATCH[1]//\"\"/\"}")
        elif [[ $row =~ $plain ]]; then
            keys+=("${BASH_REMATCH[1]}")
        fi
    done < <(jlcount "${count[@]}" 2>/dev/null)
    for ((i = 0; i < ${#keys[@]}; i++)); do
        key=${keys[i]}
        # -d takes only what has the shape of a date.
        [[ -z $key || ($1 == date && $key != [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]) ]] ||
            printf '%s\n' "$key"
    done
}

# Sets COMPREPLY to the lines of $1 that begin with the word being completed,
# quoted for the shell.
_jotlog_reply() {
    local word prefix=${cur//\\/}
    prefix=${prefix#[\"\']}
    while IFS= read -r word; do
        [[ -n $word && $word == "$prefix"* ]] && COMPREPLY+=("$(printf '%q' "$word")")
    done <<<"$1"
}

_jotlog_complete() {
    local prog=${COMP_WORDS[0]##*/} cur=${COMP_WORDS[COMP_CWORD]}
    local options takes_value flags="" operand_ends=no value_of="" word i
    COMPREPLY=()
    case $prog in
    jladd)
        # Help and version count only as the first word.
        options="-c --category --at -e --edit" takes_value="-c --category --at"
        flags="-e --edit" operand_ends=yes
        ((COMP_CWORD == 1)) && options+=" -h --help --version" ;;
    jldump)
        options="-d --date -c --category -r --reverse -a --archive -s --simple --from --to -t --tag --json --csv -h --help --version --wrap --color"
        takes_value="--from --to -t --tag --color" ;;
    jlfind)
        options="-c --category -d --date -i -n -x --exclude -E -t --tag -s --simple -a --archive --from --to --json --csv -h --help --version --wrap --color"
        takes_value="-c --category -d --date -x --exclude -t --tag --from --to --color" ;;
    jlcount)
        options="-c --category -d --date -a --archive --from --to --json --csv -h --help --version -w --week -m --month --calendar --color -t --tag --tags"
        takes_value="--from --to --color -t --tag" ;;
    jldel)
        options="-n -d -l --from --to -t --tag -y -a -h --help --version"
        takes_value="-n -d --from --to -t --tag" ;;
    jledit)
        # The words after the options are the new text; --retag takes two.
        options="-n -l -c --category --at --retag -y -a --archive -h --help --version"
        takes_value="-n -c --category --at --retag" ;;
    jlmerge)
        # Copies to merge are files and folders.
        if [[ $cur == -* ]]; then
            options="-y -n --git --resolve -h --help --version"
            _jotlog_reply "$(printf '%s\n' $options)"
        else
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        return 0 ;;
    jlsync)
        # --init's REMOTE is a URL or a folder.
        options="-n --init -h --help --version"
        if [[ $cur == -* ]]; then
            _jotlog_reply "$(printf '%s\n' $options)"
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        fi
        return 0 ;;
    jlhelp)
        # Only the first word counts; later ones are ignored.
        ((COMP_CWORD == 1)) &&
            _jotlog_reply "$(printf '%s\n' jladd add jldump dump jlfind find \
                jlcount count jldel del jlmerge merge jledit edit jlsync sync \
                -h --help --version)"
        return 0 ;;
    *)
        return 0 ;;
    esac

    # Walk the words before the cursor as the program would: an option that
    # takes a value takes the next word, whatever it holds.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == --retag ]]; then
            ((i + 1 == COMP_CWORD || i + 2 == COMP_CWORD)) && value_of=$word
            ((i += 2))
        elif [[ " $takes_value " == *" $word "* ]]; then
            ((i + 1 == COMP_CWORD)) && value_of=$word
            ((i++))
        elif [[ $operand_ends == yes && " $flags " != *" $word "* ]]; then
            return 0 # jladd: the message is given, the rest is ignored
        elif [[ $prog == jledit && ($word != -* || $word == --) ]]; then
            return 0 # the new text has begun
        fi
    done

    local which=active
    if [[ $prog != jladd && " ${COMP_WORDS[*]} " =~ \ (-a|--archive)\  ]]; then
        which=archive
    fi
    case $prog:$value_of in
    jladd:-c | jladd:--category | jlfind:-c | jlfind:--category | jledit:-c | jledit:--category)
        _jotlog_reply "$(_jotlog_keys category "$which")" ;;
    jlfind:-d | jlfind:--date | jldel:-d | *:--from | *:--to | jledit:--at)
        _jotlog_reply "$(_jotlog_keys date "$which")" ;;
    *:--color)
        _jotlog_reply "$(printf '%s\n' auto always never)" ;;
    *:-t | *:--tag | jledit:--retag)
        _jotlog_reply "$(_jotlog_keys tag "$which")" ;;
    *:-?*)
        ;; # a line number
    jldump: | jlcount: | jldel:)
        _jotlog_reply "$(printf '%s\n' $options)" ;;
    *)
        [[ $cur == -* ]] && _jotlog_reply "$(printf '%s\n' $options)" ;;
    esac
    return 0
}

complete -F _jotlog_complete jladd jldump jlfind jlcount jldel jlhelp jlmerge jledit jlsync
