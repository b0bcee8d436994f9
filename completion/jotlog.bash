# bash completion for the jotlog programs: jladd, jldump, jlfind, jlcount,
# jldel and jlhelp. Options, category names and dates from the notes file for
# the options that take them, and the command words of jlhelp.
# Needs nothing but bash; installed once under each program's name so that
# bash-completion finds it when a program is first completed.

# Prints the path of the notes file the command line would read: the archive
# when $1 is "archive", else the active file. The variables win; else the
# default folder. Fails when there is none.
_jotlog_notes_file() {
    local dir
    if [[ -n ${JOTLOG_PATH-} ]]; then
        dir=$JOTLOG_PATH
    elif [[ -n ${JOTLOG_HOME+set} ]]; then
        dir=$JOTLOG_HOME
    elif [[ ${XDG_DATA_HOME-} == /* ]]; then
        dir=$XDG_DATA_HOME/jotlog
    elif [[ -n ${HOME-} ]]; then
        dir=$HOME/.local/share/jotlog
    else
        return 1
    fi
    if [[ $1 == archive ]]; then
        printf '%s/jotlog.arc' "$dir"
    else
        printf '%s/jotlog.csv' "$dir"
    fi
}

# Prints each distinct category (what == category) or date (what == date) of
# the notes file $2, one per line, taken from the fixed places of an entry
# line as the programs take them.
_jotlog_keys() {
    [[ -r $2 ]] || return 0
    LC_ALL=C awk -v what="$1" '
        { sub(/\r$/, "") }
        what == "date" && /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]/ {
            k = substr($0, 1, 10)
        }
        what == "category" && length($0) >= 18 {
            k = substr($0, 18, 10); sub(/,.*/, "", k); sub(/ +$/, "", k)
        }
        k != "" && !(k in seen) { seen[k]; print k }
        { k = "" }' "$2" 2>/dev/null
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
    local options takes_value operand_ends=no value_of="" word i file
    COMPREPLY=()
    case $prog in
    jladd)
        # Help and version count only as the first word.
        options="-c" takes_value="-c" operand_ends=yes
        ((COMP_CWORD == 1)) && options+=" -h --help --version" ;;
    jldump)
        options="-d --date -c --category -r --reverse -a --archive -s --simple -h --help --version"
        takes_value="" ;;
    jlfind)
        options="-c -d -i -n -s --simple -a --archive -h --help --version"
        takes_value="-c -d" ;;
    jlcount)
        options="-c --category -d --date -a --archive -h --help --version" takes_value="" ;;
    jldel)
        options="-n -d -l -y -a -h --help --version" takes_value="-n -d" ;;
    jlhelp)
        # Only the first word counts; later ones are ignored.
        ((COMP_CWORD == 1)) &&
            _jotlog_reply "$(printf '%s\n' jladd add jldump dump jlfind find \
                jlcount count jldel del -h --help --version)"
        return 0 ;;
    *)
        return 0 ;;
    esac

    # Walk the words before the cursor as the program would: an option that
    # takes a value takes the next word, whatever it holds.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ " $takes_value " == *" $word "* ]]; then
            ((i + 1 == COMP_CWORD)) && value_of=$word
            ((i++))
        elif [[ $operand_ends == yes ]]; then
            return 0 # jladd: the message is given, the rest is ignored
        fi
    done

    local which=active
    if [[ ($prog == jlfind || $prog == jldel) && " ${COMP_WORDS[*]} " =~ \ (-a|--archive)\  ]]; then
        which=archive
    fi
    case $prog:$value_of in
    jladd:-c | jlfind:-c)
        file=$(_jotlog_notes_file "$which") &&
            _jotlog_reply "$(_jotlog_keys category "$file")" ;;
    jlfind:-d | jldel:-d)
        file=$(_jotlog_notes_file "$which") &&
            _jotlog_reply "$(_jotlog_keys date "$file")" ;;
    *:-?*)
        ;; # a line number
    jldump: | jlcount: | jldel:)
        _jotlog_reply "$(printf '%s\n' $options)" ;;
    *)
        [[ $cur == -* ]] && _jotlog_reply "$(printf '%s\n' $options)" ;;
    esac
    return 0
}

complete -F _jotlog_complete jladd jldump jlfind jlcount jldel jlhelp
