from cli_fixtures import JOTLOG_VERSION

OVERVIEW = """\
jotlog - Command-line logging / note-taking system

Commands:
  jladd    Add a new note entry
  jldump   Display the last 500 notes
  jlfind   Search notes
  jlcount  Show statistics
  jldel    Archive (delete) notes
  jlmerge  Merge copies of the notes
  jledit   Change a note
  jlsync   Sync the notes through git
  jlhelp   This help message

Use 'jlhelp <command>' for details on a specific command.
"""

ADD = """\
jladd - Add a new timestamped note entry

Usage: jladd [-c CATEGORY] "message"
       jladd [-c CATEGORY] -e
       COMMAND | jladd [-c CATEGORY]

Options:
  -c CATEGORY  Set category (max 10 chars, default: General)
  --category CATEGORY  Same as -c
  --at WHEN    Add it at WHEN (YYYY-MM-DD HH:MM, YYYY-MM-DD, HH:MM)
  -e, --edit   Write the message in $VISUAL or $EDITOR

Without a message, jladd reads it from standard input.

Examples:
  jladd "Remember to call Bob"
  jladd -c Work "Meeting at 3pm"
  jladd --at 09:15 "Standup"
  date | jladd -c Log
"""

DUMP = """\
jldump - Display the last 500 notes in a formatted table

Usage: jldump [-d] [-c] [-r] [-a] [-s]

Options:
  -d, --date      Sort by date/time (newest first)
  -c, --category  Sort by category
  -r, --reverse   Reverse sort order
  -a, --archive   Show archived entries
  -s, --simple    Simple output (no box borders)
  --from WHEN     Only entries from WHEN on (YYYY-MM-DD, YYYY-MM, YYYY, today, yesterday, Nd, Nw)
  --to WHEN       Only entries up to WHEN
  -t, --tag TAG   Only entries that carry TAG (#tag, @name) or a tag below it
  --json          One JSON object per entry, every entry
  --csv           CSV with a header row, every entry
  --wrap          Show long texts whole, on the rows below
  --color WHEN    Colour: auto (on a terminal), always or never

Output adapts to terminal width automatically.

Examples:
  jldump           Display the last 500 notes
  jldump -s        Simple format (no borders)
  jldump -d        Sort by date
  jldump -a        Show archived notes
"""

FIND = """\
jlfind - Search notes by text, category, or date

Usage: jlfind [-c CAT] [-d DATE] [-i] [-n] [-s] [-a] [PATTERN]

Options:
  -c CATEGORY  Filter by category
  -d DATE      Filter by date (YYYY-MM-DD)
  -i           Case-sensitive search
  -n           Show only match count
  -s, --simple Simple output (no box borders)
  -a, --archive  Search archived entries
  --json       One JSON object per match (with -n: the count)
  --csv        CSV with a header row (with -n: the count)
  -x, --exclude PATTERN  Leave out notes that hold PATTERN
  -t, --tag TAG  Only notes that carry TAG (#tag, @name) or a tag below it
  -E           PATTERNs are extended regular expressions
  --from WHEN  Only notes from WHEN on (YYYY-MM-DD, YYYY-MM, YYYY, today, yesterday, Nd, Nw)
  --to WHEN    Only notes up to WHEN
  --category CATEGORY  Same as -c
  --date DATE  Same as -d
  --wrap       Show long texts whole, on the rows below
  --color WHEN Colour matches: auto (on a terminal), always or never

Output adapts to terminal width automatically.

Examples:
  jlfind meeting       Search for 'meeting'
  jlfind -s -c Work    Show Work category (simple)
  jlfind -a meeting    Search archive
"""

COUNT = """\
jlcount - Display note statistics

Usage: jlcount [-c] [-d] [-a]

Options:
  -c, --category  Count by category
  -d, --date      Count by date
  -a, --archive   Count archived entries
  --json          As one JSON object, every group
  --csv           As CSV rows of key and count, every group
  --from WHEN     Count from WHEN on (YYYY-MM-DD, YYYY-MM, YYYY, today, yesterday, Nd, Nw)
  --to WHEN       Count up to WHEN
  -w, --week      Count by ISO week
  -m, --month     Count by month
  --calendar [YEAR]  Calendar of YEAR, or of the last twelve months
  --color WHEN    Colour: auto (on a terminal), always or never
  -t, --tag TAG   Count only entries that carry TAG or a tag below it
  --tags          Count per tag, most used first

Examples:
  jlcount          Total count
  jlcount -c       Count per category
  jlcount -a -c    Archived by category
  jlcount --tags   Every tag and its notes
  jlcount --calendar  The last twelve months, day by day, and the streaks
"""

DEL = """\
jldel - Archive (soft-delete) note entries

Usage: jldel -n LINE | -d DATE | -l [-y]

Options:
  -n LINE   Archive entry at line number
  -d DATE   Archive all entries on date (YYYY-MM-DD)
  -l        Archive the last entry of the file
  -y        Skip confirmation
  -a        Restore from jotlog.arc instead
  --from WHEN  Archive all entries from WHEN on (YYYY-MM-DD, YYYY-MM, YYYY, today, yesterday, Nd, Nw)
  --to WHEN    Archive all entries up to WHEN
  -t, --tag TAG  Archive all entries that carry TAG (with -d or a range:
               those of it)

Notes are moved to jotlog.arc, not permanently deleted.
Use jlfind to get line numbers.

Examples:
  jldel -n 5       Archive line 5
  jldel -l -y      Archive last entry (no prompt)
"""

MERGE = """\
jlmerge - Merge diverged copies of the notes

Usage: jlmerge [-y] [-n] [PATH...]
       jlmerge --git BASE OURS THEIRS
       jlmerge --resolve

Options:
  -y        Skip confirmation
  -n        List what would change, change nothing
  --git     Merge one file as git's merge driver
  --resolve Merge the notes again where git left conflict markers

Without PATH, merges the conflict copies a sync service left
beside the notes and removes them. A PATH is a notes folder,
a copy of jotlog.arc (.arc) or a copy of jotlog.csv.
Archived anywhere stays archived; nothing is doubled.

Examples:
  jlmerge -y           Merge the conflict copies
  jlmerge -n /backup   Show what a backup folder would add
"""

EDIT = """\
jledit - Change a note; the old version goes to the archive

Usage: jledit -n LINE | -l [-c CATEGORY] [--at WHEN] [WORD...]

Options:
  -n LINE    Change the entry at line number
  -l         Change the last entry of the file
  -c CAT     New category; also --category
  --at WHEN  New date and time (YYYY-MM-DD HH:MM, YYYY-MM-DD, HH:MM)
  --retag OLD NEW  Rename tag OLD and those below it in every entry
  -y         Skip confirmation (with --retag)
  -a, --archive  Rename in the archived entries (with --retag)

The words, when given, are the new text; what is not given stays.
With nothing to change, the text opens in $VISUAL or $EDITOR.
Use jlfind to get line numbers; jldel -a brings an old version back.

Examples:
  jledit -n 5 Call Bob at 4   New text for line 5
  jledit -l -c Work           Last entry in category Work
  jledit -n 5                 Edit line 5 in the editor
  jledit --retag tax money/tax  #tax/2026 becomes #money/tax/2026
"""

AVAILABLE = ("Available: jladd, jldump, jlfind, jlcount, jldel, jlmerge, jledit, "
             "jlsync\n")

SHOWN = [
    ([], OVERVIEW), (["-h"], OVERVIEW), (["--help"], OVERVIEW),
    (["jladd"], ADD), (["add"], ADD),
    (["jldump"], DUMP), (["dump"], DUMP),
    (["jlfind"], FIND), (["find"], FIND),
    (["jlcount"], COUNT), (["count"], COUNT),
    (["jldel"], DEL), (["del"], DEL),
    (["jlmerge"], MERGE), (["merge"], MERGE),
    (["jledit"], EDIT), (["edit"], EDIT),
    (["del", "extra", "words"], DEL),
]

REFUSED = ["DEL", "jlhelp", "help", "", "-x", "--HELP", "-version"]

CASES = [
    dict(name=f"jlhelp {' '.join(args)} shows its text", args=["jlhelp"] + args,
         env={"JOTLOG_PATH": None}, status=0, stdout=text)
    for args, text in SHOWN
] + [
    dict(name=f"jlhelp refuses {word!r}", args=["jlhelp", word, "del"],
         env={"JOTLOG_PATH": None}, status=1,
         stderr=f"jlhelp: unknown command '{word}'\n" + AVAILABLE)
    for word in REFUSED
] + [
    dict(name="a help text that cannot be written is an error", args=["jlhelp", "del"],
         env={"JOTLOG_PATH": None}, stdout_file="/dev/full", status=1,
         stderr="Error: Cannot write output: No space left on device\n"),
    dict(name="--version names the program, not argument zero",
         args=["jlhelp", "--version", "del"], argv0="./my-help",
         env={"JOTLOG_PATH": None}, status=0,
         stdout="jlhelp (jotlog) " + JOTLOG_VERSION + "\n"),
]
