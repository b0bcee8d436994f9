# fish completion for the jotlog programs: options with what they do, category
# names and dates from the notes file for the options that take them (as
# jlcount on PATH lists them), and the command words of jlhelp. It offers what
# the bash completion offers and reads the command line the same way.
# Installed once under each program's name, so that fish loads it when a
# program is first completed.

# Prints each category ($argv[1] is category), date ($argv[1] is date) or
# tag ($argv[1] is tag) of the active notes file, or of the archive when
# $argv[2] is "archive", one per line, as jlcount groups them: every key of
# its CSV rows, which are the groups alone. A key that holds a line break is
# left out. jlcount finds the file; nothing when it cannot.
function __jotlog_keys
    set -l count -c --csv
    test "$argv[1]" = date; and set count -d --csv
    test "$argv[1]" = tag; and set count --tags --csv
    test "$argv[2]" = archive; and set -a count -a
    set -l keys
    for row in (LC_ALL=C command jlcount $count 2>/dev/null)
        set row (string replace -r -- '\r$' '' $row)
        set -l key (string replace -rf -- '^"((?:""|[^"])*)",[0-9]+$' '$1' $row)
        if test (count $key) -eq 1
            set key (string replace -a -- '""' '"' $key)
        else
            set key (string replace -rf -- '^([^",]*),[0-9]+$' '$1' $row); or continue
        end
        set -a keys $key
    end
    for key in $keys
        test -n "$key"; or continue
        # -d takes only what has the shape of a date.
        if test "$argv[1]" != date; or string match -qr -- '^\d{4}-\d\d-\d\d$' $key
            printf '%s\n' $key
        end
    end
end

# Prints what can stand in the word under the cursor, each with what it does
# after a tab; fish keeps those that fit what is typed.
function __jotlog_complete
    set -l line (commandline -opc)
    set -l prog (string replace -r '.*/' '' -- $line[1])
    set -l cur (commandline -ct)
    set -l operand none
    # One line an option: its words, its value (category and date are offered
    # from the notes file, other values are free, - is none, first is none and
    # counts only as the first word), what it does.
    set -l options
    switch $prog
        case jladd
            set operand message
            set options \
                '-c --category' category 'category of the note' \
                --at when 'date and time of the note instead of now' \
                '-e --edit' - 'write the message in the editor' \
                '-h --help' first 'show the usage' \
                --version first 'show the version'
        case jldump
            set options \
                '-d --date' - 'sort by date and time, newest first' \
                '-c --category' - 'sort by category' \
                '-r --reverse' - 'reverse the order' \
                '-a --archive' - 'show the archived notes' \
                '-s --simple' - 'plain table without box borders' \
                --from date 'only the notes from that day on' \
                --to date 'only the notes up to that day' \
                '-t --tag' tag 'only the notes that carry the tag' \
                --json - 'every note as a line of JSON' \
                --csv - 'every note as a CSV row' \
                '-h --help' - 'show the usage' \
                --version - 'show the version' \
                --wrap - 'show a long text whole, on the rows below' \
                --color color 'colour: auto, always or never'
        case jlfind
            set operand pattern
            set options \
                '-c --category' category 'notes whose category contains it' \
                '-d --date' date 'notes of that date' \
                -i - 'match the text case-sensitively' \
                -n - 'print only the number of matches' \
                '-x --exclude' pattern 'leave out the notes that hold it' \
                -E - 'patterns are extended regular expressions' \
                '-t --tag' tag 'only the notes that carry the tag' \
                --from date 'only the notes from that day on' \
                --to date 'only the notes up to that day' \
                '-s --simple' - 'plain table without box borders' \
                '-a --archive' - 'search the archived notes' \
                --json - 'every match as a line of JSON' \
                --csv - 'every match as a CSV row' \
                '-h --help' - 'show the usage' \
                --version - 'show the version' \
                --wrap - 'show a long text whole, on the rows below' \
                --color color 'colour: auto, always or never'
        case jlcount
            set options \
                '-c --category' - 'count per category' \
                '-d --date' - 'count per date' \
                '-a --archive' - 'count the archived notes' \
                --from date 'only the notes from that day on' \
                --to date 'only the notes up to that day' \
                --json - 'the counts as one JSON object' \
                --csv - 'the counts as CSV rows' \
                '-h --help' - 'show the usage' \
                --version - 'show the version' \
                '-w --week' - 'count per ISO week' \
                '-m --month' - 'count per month' \
                --calendar - 'draw a year as a calendar, or the last twelve months' \
                --color color 'colour: auto, always or never' \
                '-t --tag' tag 'count only the notes that carry the tag' \
                --tags - 'count per tag, most used first'
        case jldel
            set options \
                -n line 'archive the note with that line number' \
                -d date 'archive every note of that date' \
                -l - 'archive the last note' \
                --from date 'archive every note from that day on' \
                --to date 'archive every note up to that day' \
                '-t --tag' tag 'archive every note that carries the tag' \
                -y - 'archive without asking' \
                -a - 'restore from the archive instead' \
                '-h --help' - 'show the usage' \
                --version - 'show the version'
        case jledit
            set operand words
            set options \
                -n line 'change the note with that line number' \
                -l - 'change the last note' \
                '-c --category' category 'the new category' \
                --at date 'the new date and time' \
                --retag tags 'rename a tag, and those below it, in every note' \
                -y - 'rename without asking' \
                '-a --archive' - 'rename in the archived notes' \
                '-h --help' - 'show the usage' \
                --version - 'show the version'
        case jlmerge
            set operand path
            set options \
                -y - 'merge without asking' \
                -n - 'list what would change, change nothing' \
                --git - "merge one file as git's merge driver" \
                --resolve - "merge the notes again where git left conflict markers" \
                '-h --help' - 'show the usage' \
                --version - 'show the version'
        case jlsync
            set operand path
            set options \
                -n - 'list what would come in and go out, change nothing' \
                --init - "set up this machine's notes folder" \
                '-h --help' - 'show the usage' \
                --version - 'show the version'
        case jlhelp
            # Only the first word counts; later ones are ignored.
            test (count $line) -eq 1; or return
            printf '%s\thelp of that command\n' jladd add jldump dump jlfind find \
                jlcount count jldel del jlmerge merge jledit edit jlsync sync
            printf '%s\tthe overview\n' -h --help
            printf '%s\tthe version\n' --version
            return
        case '*'
            return
    end

    # Walk the words before the cursor as the program would: an option that
    # takes a value takes the next word, whatever it holds.
    set -l value_of
    set -l skip 0
    for i in (seq 2 (count $line))
        if test $skip -gt 0
            set skip (math $skip - 1)
            continue
        end
        set -l kind (__jotlog_value_kind $line[$i] $options)
        if test "$kind" = tags
            # --retag OLD NEW: two values, both tags.
            set skip 2
            test $i -ge (math (count $line) - 1); and set value_of tag
        else if test -n "$kind" -a "$kind" != - -a "$kind" != first
            set skip 1
            test $i -eq (count $line); and set value_of $kind
        else if test $operand = message -a "$kind" != -
            return # jladd: the message is given, the rest is ignored
        else if test $operand = words; and begin
                not string match -q -- '-*' $line[$i]; or test $line[$i] = --
            end
            return # jledit: the new text has begun
        end
    end

    set -l which active
    if test $prog != jladd
        set -l all (commandline -op)
        if contains -- -a $all; or contains -- --archive $all
            set which archive
        end
    end
    switch "$value_of"
        case category date tag
            __jotlog_keys $value_of $which
        case color
            printf '%s\n' auto always never
        case '?*'
            return # a line number
        case '*'
            if test $operand = path; and not string match -q -- '-*' $cur
                __fish_complete_path $cur
            else if test $operand = none; or string match -q -- '-*' $cur
                for i in (seq 1 3 (count $options))
                    if test $options[(math $i + 1)] = first -a (count $line) -ne 1
                        continue
                    end
                    for word in (string split ' ' -- $options[$i])
                        printf '%s\t%s\n' $word $options[(math $i + 2)]
                    end
                end
            end
    end
end

# The value kind of the option $argv[1] in the table of options that follows,
# or nothing when it is no option.
function __jotlog_value_kind
    set -l word $argv[1]
    set -e argv[1]
    for i in (seq 1 3 (count $argv))
        if contains -- $word (string split ' ' -- $argv[$i])
            echo $argv[(math $i + 1)]
            return
        end
    end
end

# Loaded as PROGRAM.fish: that program's completion; sourced by another name:
# all nine.
set -l programs (string replace -r '\.fish$' '' -- (status basename))
contains -- $programs jladd jldump jlfind jlcount jldel jlhelp jlmerge jledit jlsync
or set programs jladd jldump jlfind jlcount jldel jlhelp jlmerge jledit jlsync
for program in $programs
    complete -c $program -f -a '(__jotlog_complete)'
end
