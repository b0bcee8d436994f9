"""Command-line cases of jlfind: filters, line numbers, layouts, the summary
and every message."""

import os

from cli_fixtures import (BYTES_ON_WINDOWS, JOTLOG_VERSION, SCRIPT_NOTES,
                          WINE_DEFAULT, at_instants, byte_cells, days_back, in_range, entry_line as line,
                          link_to, make_dir, not_regular_cases, script_lines,
                          unreadable_cases)


MEETING = line("2025-01-30", "09:15", "Work", "Meeting at 3pm")
SHOPPING = line("2025-01-30", "17:40", "Home",
                "Buy milk and bread and coffee beans on the way home")
OTHER_DAY = line("2025-01-29", "08:00", "Work", "Standup")
# Line 1 and line 4 match the date; the short line takes no number, the
# invalid one takes number 3.
NUMBERED = MEETING + b"short\r\n" + OTHER_DAY + b"not an entry\r\n" + SHOPPING

USAGE = """\
Usage: jlfind [OPTIONS] [PATTERN]

Search notes by text, category, or date.

Options:
  -c CATEGORY   Filter by category (case-insensitive)
  -d DATE       Filter by date (YYYY-MM-DD)
  -i            Case-sensitive search (default is case-insensitive)
  -n            Show only count of matches
  -s, --simple  Simple output (no box borders)
  -a, --archive Search archived entries instead of active
  --json        One JSON object per match (with -n: the count)
  --csv         CSV with a header row (with -n: the count)
  -h, --help    Show this help message
  -x, --exclude PATTERN  Leave out notes whose text holds PATTERN
  -t, --tag TAG Only notes that carry TAG or a tag below it (#tag or
                @name; a word is #word); every -t must hold
  -E            PATTERNs are extended regular expressions
  --from WHEN   From WHEN on: YYYY-MM-DD, YYYY-MM, YYYY, today, yesterday, Nd, Nw
  --to WHEN     Up to WHEN, as --from takes it
  --category CATEGORY  Same as -c
  --date DATE   Same as -d
  --wrap        Show a long text whole, on as many rows as it takes
  --color WHEN  Colour: auto (on a terminal), always or never

Examples:
  jlfind meeting              Search for 'meeting' in text
  jlfind -c Work              Show all entries in Work category
  jlfind -d 2025-01-30        Show all entries from a date
  jlfind -c Work meeting      Search 'meeting' in Work category
  jlfind -a meeting           Search archived entries
"""

BOXED = """\
+=====+============+=======+============+================================+
| Ln  | Date       | Time  | Category   | Free Text                      |
+=====+============+=======+============+================================+
|   1 | 2025-01-30 | 09:15 | Work       | Meeting at 3pm                 |
|   4 | 2025-01-30 | 17:40 | Home       | Buy milk and bread and coff... |
+-----+------------+-------+------------+--------------------------------+
"""

SIMPLE = """\
Ln   Date        Time   Category    Free Text
------------------------------------------------------------------------
  1  2025-01-30  09:15  Work        Meeting at 3pm
  4  2025-01-30  17:40  Home        Buy milk and bread and coff...
"""

SIMPLE_HEAD = "".join(SIMPLE.splitlines(True)[:2])
BOXED_HEAD = "".join(BOXED.splitlines(True)[:3])
BOXED_FOOT = BOXED.splitlines(True)[-1]


def simple_rows(*rows):
    """The simple table of rows given as (line, date, time, category, text)."""
    return SIMPLE_HEAD + "".join(
        "%3d  %-10s  %-5s  %-10s  %s\n" % row for row in rows)


def found(count, archive=False):
    return "\n%d match(es) found%s.\n" % (count, " in archive" if archive else "")


SPREAD_HINT = ("Hint: jotlog.csv holds git conflict markers: resolve them with "
               "'jlmerge --resolve'\n")


def spread_matches():
    """A file of many blocks in which the matches lie among lines that end
    the engine's plain runs (short, long, without a CR, with a NUL), and the
    rows they give: (file, rows)."""
    data, rows, number = [], [], 0
    for i in range(9000):
        if i % 97 == 0:
            data.append(b"short\r\n")            # no number
        if i % 301 == 0:
            data.append(b"y" * 600 + b"\r\n")     # two numbers: 499 and 101
            number += 2
        if i % 503 == 0:
            data.append(b"ten chars!\0 nul\r\n")  # one number
            number += 1
        if i % 701 == 5:
            # A marker whose label reads as a note with the needle: no
            # note, no number.
            data.append(b"%s ab,10:00,Work      ,\"a needle\"\r\n" % (b"<|>"[i % 3:i % 3 + 1] * 7))
        text = "a needle %d" % i if i % 250 == 7 else "hay %d" % i
        category = "Needle" if i % 40 == 3 else "Work"  # a needle out of place
        end = b"\n" if i % 13 == 0 else b"\r\n"
        data.append(line("2025-01-30", "09:15", category, text, end=end))
        number += 1
        if i % 250 == 7:
            rows.append((number, "2025-01-30", "09:15", category, text))
    return b"".join(data), rows




CATEGORIES = (line("2025-01-30", "09:00", "Work", "a")
              + line("2025-01-30", "09:01", "WORK", "b")
              + line("2025-01-30", "09:02", "Homework", "c")
              + line("2025-01-30", "09:03", "Home", "d"))

CASES = [
    # Layouts.
    {"name": "boxed numbered table; short lines take no number, invalid ones do",
     "args": ["jlfind", "-d", "2025-01-30"], "files": {"jotlog.csv": NUMBERED},
     "status": 0, "stdout": BOXED + found(2)},
    {"name": "simple numbered table has no closing line",
     "args": ["jlfind", "--simple", "-d", "2025-01-30"],
     "files": {"jotlog.csv": NUMBERED},
     "status": 0, "stdout": SIMPLE + found(2)},
    {"name": "plain LF lines number and show like CR LF lines",
     "args": ["jlfind", "-s", "-d", "2025-01-30"],
     "files": {"jotlog.csv": NUMBERED.replace(b"\r\n", b"\n")},
     "status": 0, "stdout": SIMPLE + found(2)},
    {"name": "archive: archived title and ' in archive' in the summary",
     "args": ["jlfind", "--archive", "-s", "-d", "2025-01-30"],
     "files": {"jotlog.arc": NUMBERED},
     "status": 0,
     "stdout": SIMPLE.replace("Free Text", "Free Text (ARCHIVED)") + found(2, True)},
    {"name": "archive, boxed: the archived title fills the text column",
     "args": ["jlfind", "-a", "meeting"], "files": {"jotlog.arc": MEETING},
     "status": 0,
     "stdout": BOXED_HEAD.replace("Free Text           ", "Free Text (ARCHIVED)")
     + "|   1 | 2025-01-30 | 09:15 | Work       | Meeting at 3pm                 |\n"
     + BOXED_FOOT + found(1, True)},
    {"name": "text of exactly 30 characters is whole, 31 is cut; an empty text pads its cell",
     "args": ["jlfind", ""],
     "files": {"jotlog.csv": line("2025-01-30", "09:15", "Work", "x" * 30)
               + line("2025-01-30", "09:16", "Work", "y" * 31)
               + line("2025-01-30", "09:17", "Work", "")},
     "status": 0,
     "stdout": BOXED_HEAD
     + "|   1 | 2025-01-30 | 09:15 | Work       | " + "x" * 30 + " |\n"
     + "|   2 | 2025-01-30 | 09:16 | Work       | " + "y" * 27 + "... |\n"
     + "|   3 | 2025-01-30 | 09:17 | Work       | " + " " * 30 + " |\n"
     + BOXED_FOOT + found(3)},
    {"name": "simple row of an empty text ends after the category's two spaces",
     "args": ["jlfind", "-s", "-c", "Work"],
     "files": {"jotlog.csv": line("2025-01-30", "09:17", "Work", "")},
     "status": 0,
     "stdout": SIMPLE_HEAD + "  1  2025-01-30  09:17  Work        \n" + found(1)},

    # Nothing found, counts only.
    {"name": "no match: only the empty line and the summary, status 1",
     "args": ["jlfind", "nothing like it"], "files": {"jotlog.csv": NUMBERED},
     "status": 1, "stdout": found(0)},
    {"name": "-n prints the count only",
     "args": ["jlfind", "-n", "-d", "2025-01-30"], "files": {"jotlog.csv": NUMBERED},
     "status": 0, "stdout": "2\n"},
    {"name": "-n with no match prints 0 and ends with status 1",
     "args": ["jlfind", "-n", "-a", "zzz"], "files": {"jotlog.arc": NUMBERED},
     "status": 1, "stdout": "0\n"},

    # Filters.
    {"name": "every word counts: none has both",
     "args": ["jlfind", "-s", "standup", "meeting"], "files": {"jotlog.csv": NUMBERED},
     "status": 1, "stdout": found(0)},
    {"name": "the pattern ignores the case of A to Z by default",
     "args": ["jlfind", "-n", "MEETING AT 3PM"], "files": {"jotlog.csv": NUMBERED},
     "status": 0, "stdout": "1\n"},
    {"name": "bytes beyond A to Z are compared unchanged, whatever the locale",
     "args": ["jlfind", "-n", b"\xc9T\xc9"],
     "env": {"LC_ALL": "C.UTF-8"},
     "files": {"jotlog.csv": line("2025-01-30", "09:15", "Work", b"\xe9t\xe9")
               + line("2025-01-30", "09:16", "Work", b"\xc9t\xc9")},
     "status": 0, "stdout": "1\n"},
    {"name": "an empty pattern matches every entry, also with -i",
     "args": ["jlfind", "-n", "-i", ""], "files": {"jotlog.csv": NUMBERED},
     "status": 0, "stdout": "3\n"},
    {"name": "an empty category filter matches every entry",
     "args": ["jlfind", "-n", "-c", ""], "files": {"jotlog.csv": NUMBERED},
     "status": 0, "stdout": "3\n"},
    {"name": "-c is a substring test without regard to case",
     "args": ["jlfind", "-s", "-c", "work"], "files": {"jotlog.csv": CATEGORIES},
     "status": 0,
     "stdout": simple_rows((1, "2025-01-30", "09:00", "Work", "a"),
                           (2, "2025-01-30", "09:01", "WORK", "b"),
                           (3, "2025-01-30", "09:02", "Homework", "c"))
     + found(3)},
    {"name": "-c sees the category without its padding",
     "args": ["jlfind", "-n", "-c", "Home "], "files": {"jotlog.csv": CATEGORIES},
     "status": 1, "stdout": "0\n"},
    {"name": "-i makes only the pattern case-sensitive",
     "args": ["jlfind", "-n", "-i", "-c", "work", "Meeting"],
     "files": {"jotlog.csv": MEETING
               + line("2025-01-30", "10:00", "WORK", "meeting again")},
     "status": 0, "stdout": "1\n"},
    {"name": "all filters together",
     "args": ["jlfind", "-s", "-d", "2025-01-30", "-c", "home", "milk"],
     "files": {"jotlog.csv": NUMBERED + line("2025-01-29", "09:00", "Home", "milk")},
     "status": 0,
     "stdout": simple_rows((4, "2025-01-30", "17:40", "Home",
                            "Buy milk and bread and coff..."))
     + found(1)},
    {"name": "a date of the right shape that no month has is taken and matches nothing",
     "args": ["jlfind", "-d", "2025-02-31"], "files": {"jotlog.csv": NUMBERED},
     "status": 1, "stdout": found(0)},
    {"name": "a repeated -d replaces the earlier value",
     "args": ["jlfind", "-n", "-d", "2025-01-30", "-d", "2025-01-29"],
     "files": {"jotlog.csv": NUMBERED},
     "status": 0, "stdout": "1\n"},
    {"name": "the value of -c may begin with a dash",
     "args": ["jlfind", "-n", "-c", "-x", "-d", "2025-01-30"],
     "files": {"jotlog.csv": b'2025-01-30,09:15,a-x       ,"t"\r\n' + MEETING},
     "status": 0, "stdout": "1\n"},

    # Line numbers.
    {"name": "a 9-character line is counted, an 8-character one is not",
     "args": ["jlfind", "-s", "-c", "Work"],
     "files": {"jotlog.csv": b"123456789\r\n12345678\r\n\r\n" + MEETING},
     "status": 0,
     "stdout": simple_rows((2, "2025-01-30", "09:15", "Work", "Meeting at 3pm"))
     + found(1)},
    {"name": "a long line is counted once for each piece of 499 characters",
     "args": ["jlfind", "-s", "meeting"],
     "files": {"jotlog.csv": b"z" * 998 + b"tail piece\r\n" + MEETING},
     "status": 0,
     "stdout": simple_rows((4, "2025-01-30", "09:15", "Work", "Meeting at 3pm"))
     + found(1)},
    {"name": "line numbers of four digits and more widen their row",
     "args": ["jlfind", "meeting"],
     "files": {"jotlog.csv": MEETING + b"not entry\r\n" * 998 + MEETING},
     "status": 0,
     "stdout": BOXED_HEAD
     + "|   1 | 2025-01-30 | 09:15 | Work       | Meeting at 3pm                 |\n"
     + "| 1000 | 2025-01-30 | 09:15 | Work       | Meeting at 3pm                 |\n"
     + BOXED_FOOT + found(2)},
    {"name": "files beyond 32767 lines number correctly",
     "args": ["jlfind", "-s", "meeting"],
     "files": {"jotlog.csv": b"not entry\r\n" * 40000 + MEETING},
     "status": 0,
     "stdout": simple_rows((40001, "2025-01-30", "09:15", "Work", "Meeting at 3pm"))
     + found(1)},

    {"name": "line numbers stay right across blocks and odd lines",
     "args": ["jlfind", "-s", "NEEDLE"],
     "files": {"jotlog.csv": spread_matches()[0]}, "stderr": SPREAD_HINT,
     "status": 0,
     "stdout": simple_rows(*spread_matches()[1]) + found(len(spread_matches()[1]))},
    {"name": "the count of matches across blocks and odd lines",
     "args": ["jlfind", "-n", "needle"],
     "files": {"jotlog.csv": spread_matches()[0]}, "stderr": SPREAD_HINT,
     "status": 0, "stdout": "%d\n" % len(spread_matches()[1])},
    {"name": "the category at its place across blocks and odd lines",
     "args": ["jlfind", "-n", "-c", "needle"],
     "files": {"jotlog.csv": spread_matches()[0]}, "stderr": SPREAD_HINT,
     "status": 0, "stdout": "225\n"},

    # Files.
    {"name": "missing active file",
     "args": ["jlfind", "x"], "files": {"jotlog.arc": NUMBERED},
     "status": 1,
     "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv'\n"
               "Hint: Use 'jladd' to create your first entry\n"},
    {"name": "missing archive file",
     "args": ["jlfind", "-a", "x"], "files": {"jotlog.csv": NUMBERED},
     "status": 1, "stderr": "No archived entries found.\n"},
    {"name": "a read error is reported instead of a summary",
     "args": ["jlfind", "x"], "setup": link_to("/proc/self/mem"),
     "status": 1,
     "stderr": "Error: Cannot read file '{notes}{sep}jotlog.csv': Input/output error\n",
     "stderr_wine": "Error: Cannot read file '{notes}{sep}jotlog.csv': Invalid argument\n"},
    # A file that is there but cannot be opened says why, without the hint.
    *unreadable_cases(["jlfind", "x"], NUMBERED),
    {"name": "a notes path through a plain file says why, without the hint",
     "args": ["jlfind", "x"], "env": {"JOTLOG_PATH": "{notes}{sep}jotlog.csv"},
     "files": {"jotlog.csv": NUMBERED}, "status": 1,
     "posix_only": "Windows says the path is not found",
     "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv{sep}jotlog.csv': "
               "Not a directory\n"},
    # Only a regular file is read: a device or a FIFO is refused at once,
    # never read forever or waited on. An archive that is there but cannot
    # be read is an error, not a missing one.
    *not_regular_cases("jotlog.csv", {
        "name": "only a regular file is read", "args": ['jlfind', 'x'],
        "status": 1,
        "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv': {reason}\n"},
        directory=False),
    *not_regular_cases("jotlog.arc", {
        "name": "only a regular archive is read", "args": ['jlfind', '-a', 'x'],
        "files": {"jotlog.csv": NUMBERED}, "status": 1,
        "stderr": "Error: Cannot open file '{notes}{sep}jotlog.arc': {reason}\n"}),
    {"name": "an archive link to nothing is no archive", "args": ['jlfind', '-a', 'x'],
     "files": {"jotlog.csv": NUMBERED}, "setup": link_to("gone.arc", "jotlog.arc"),
     "posix_only": "a Unix symbolic link shows under wine as the file it names",
     "status": 1, "stderr": "No archived entries found.\n"},
    {"name": "a directory in place of the file cannot be opened",
     "args": ["jlfind", "x"], "setup": make_dir("jotlog.csv"),
     "status": 1,
     "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv': Is a directory\n"},
    {"name": "an output error is reported, not taken as success",
     "args": ["jlfind", "-n", "meeting"], "files": {"jotlog.csv": NUMBERED},
     "stdout_file": "/dev/full",
     "status": 1, "stderr": "Error: Cannot write output: No space left on device\n"},
    {"name": "neither variable set",
     "args": ["jlfind", "x"], "env": {"JOTLOG_PATH": None, "JOTLOG_HOME": None},
     "status": 1, "posix_only": WINE_DEFAULT,
     "stderr": "Error: JOTLOG_HOME environment variable not set\n"
               "Hint: Set JOTLOG_PATH to specify notes directory\n"},
    # The default notes folder is found like any other.
    {"name": "the notes in XDG_DATA_HOME/jotlog are found",
     "args": ["jlfind", "-n", "meeting"],
     "env": {"JOTLOG_PATH": None, "JOTLOG_HOME": None, "XDG_DATA_HOME": "{root}",
             "HOME": "{root}/home"},
     "setup": lambda root: os.symlink("notes", os.path.join(root, "jotlog")),
     "files": {"jotlog.csv": NUMBERED}, "posix_only": WINE_DEFAULT,
     "status": 0, "stdout": "1\n"},
    {"name": "a missing default folder is a missing file",
     "args": ["jlfind", "x"],
     "env": {"JOTLOG_PATH": None, "JOTLOG_HOME": None, "HOME": "{root}/home"},
     "posix_only": WINE_DEFAULT, "status": 1,
     "stderr": "Error: Cannot open file '{root}/home/.local/share/jotlog/jotlog.csv'\n"
               "Hint: Use 'jladd' to create your first entry\n"},
    {"name": "the Windows default folder is in LOCALAPPDATA",
     "args": ["jlfind", "x"], "env": {"JOTLOG_PATH": None, "JOTLOG_HOME": None},
     "wine_only": "the default folder of POSIX systems has cases of its own",
     "judge": lambda root, before, status, stdout, stderr:
         None if status == 1 and stderr.startswith(b"Error: Cannot open file '")
         and b"\\AppData\\Local\\jotlog\\jotlog.csv'" in stderr
         else f"status {status}, stderr {stderr!r}"},
    {"name": "path too long",
     "args": ["jlfind", "x"], "env": {"JOTLOG_PATH": "x" * 589},
     "status": 1, "stderr": "Error: Path too long\n"},

    # The command line. Help asked for goes to standard output.
    {"name": "-h prints the usage",
     "args": ["jlfind", "-h"], "status": 0, "stdout": USAGE},
    {"name": "--help stops before a later bad argument",
     "args": ["jlfind", "--help", "-x"], "status": 0, "stdout": USAGE},
    {"name": "the usage carries the invocation name",
     "args": ["./jlfind", "-h"], "status": 0,
     "stdout": USAGE.replace("jlfind ", "./jlfind ")},
    {"name": "--version names the program, not argument zero",
     "args": ["jlfind", "-i", "--version", "-x"], "argv0": "./my-find",
     "status": 0, "stdout": "jlfind (jotlog) " + JOTLOG_VERSION + "\n"},
    {"name": "help that cannot be written is an error",
     "args": ["jlfind", "--help"], "stdout_file": "/dev/full",
     "status": 1, "stderr": "Error: Cannot write output: No space left on device\n"},
    {"name": "an unknown option stops before a later -h",
     "args": ["jlfind", "-q", "-h"], "status": 1,
     "stderr": "jlfind: unknown option '-q'\n" + USAGE},
    {"name": "a lone dash is an unknown option",
     "args": ["jlfind", "-"], "status": 1,
     "stderr": "jlfind: unknown option '-'\n" + USAGE},
    {"name": "a double dash is an unknown option",
     "args": ["jlfind", "--", "x"], "status": 1,
     "stderr": "jlfind: unknown option '--'\n" + USAGE},
    {"name": "-c without its value",
     "args": ["jlfind", "x", "-c"], "status": 1,
     "stderr": "jlfind: -c requires a category\n" + USAGE},
    {"name": "-d without its value",
     "args": ["jlfind", "-d"], "status": 1,
     "stderr": "jlfind: -d requires a date (YYYY-MM-DD)\n" + USAGE},
    {"name": "a date of 9 characters is refused without the usage",
     "args": ["jlfind", "-d", "2025-1-30"], "status": 1,
     "stderr": "jlfind: invalid date format '2025-1-30' (use YYYY-MM-DD)\n"},
    *[{"name": f"a date of another shape is refused: {date!r}",
       "args": ["jlfind", "-d", date, "x"], "status": 1,
       "stderr": f"jlfind: invalid date format '{date}' (use YYYY-MM-DD)\n"}
      for date in ("24-12-2026", "2026/12/24", "not-a-date", "2025-13-01",
                   "2025-00-10", "2025-01-00", "2025-01-32", "2025-1-030",
                   "2025-01-3a", " 2025-01-3", "-123456789")],
    {"name": "each -d value is tested when it is met",
     "args": ["jlfind", "-d", "2025-01-300", "-d", "2025-01-30"], "status": 1,
     "stderr": "jlfind: invalid date format '2025-01-300' (use YYYY-MM-DD)\n"},
    {"name": "no filter at all",
     "args": ["jlfind"], "status": 1,
     "stderr": "jlfind: must specify a search pattern, -c CATEGORY, or -d DATE\n"
               + USAGE},
    {"name": "flags alone are no filter",
     "args": ["jlfind", "-i", "-n", "-s", "-a", "--simple", "--archive"],
     "status": 1,
     "stderr": "jlfind: must specify a search pattern, -c CATEGORY, or -d DATE\n"
               + USAGE},

    # The search before parsing: a line that holds the pattern or the
    # category outside the entry's own field does not match.
    {"name": "the pattern only in the category or the date is no match",
     "args": ["jlfind", "-n", "work"], "files": {"jotlog.csv": MEETING + OTHER_DAY},
     "status": 1, "stdout": "0\n"},
    {"name": "the pattern across the closing quote is no match",
     "args": ["jlfind", "-n", '3pm"'], "files": {"jotlog.csv": MEETING},
     "status": 1, "stdout": "0\n"},
    {"name": "a NUL ends the text before the pattern",
     "args": ["jlfind", "-n", "invoice"],
     "files": {"jotlog.csv": line("2025-01-30", "09:15", "Work", b"in\0voice invoice")},
     "status": 1, "stdout": "0\n"},
    {"name": "the category filter looks at the category only",
     "args": ["jlfind", "-n", "-c", "ork"],
     "files": {"jotlog.csv": MEETING + SHOPPING
               + line("2025-01-30", "09:15", "Home", "Homework")},
     "status": 0, "stdout": "1\n"},
    {"name": "-i compares the case before parsing too",
     "args": ["jlfind", "-n", "-i", "Meeting"],
     "files": {"jotlog.csv": MEETING + line("2025-01-30", "09:15", "Work", "meeting")},
     "status": 0, "stdout": "1\n"},
    {"name": "a pattern split by the 499-character limit matches neither piece; "
             "a piece that is an entry matches on its own number",
     "args": ["jlfind", "-s", "invoice"],
     "files": {"jotlog.csv": b"y" * 495 + b"invoice\r\n"
               + b"z" * 499 + line("2025-01-30", "09:15", "Work", "invoice")},
     "status": 0,
     "stdout": SIMPLE_HEAD
     + "  3  2025-01-30  09:15  Work        invoice\n" + found(1)},
    {"name": "a text with quotes inside is shown whole",
     "args": ["jlfind", "-s", "Alice"],
     "files": {"jotlog.csv": line("2025-01-30", "09:15", "Work", 'with "Alice" on "Q3"')},
     "status": 0,
     "stdout": simple_rows((1, "2025-01-30", "09:15", "Work", 'with "Alice" on "Q3"'))
     + found(1)},
    {"name": "matches among many lines are all found, whatever batch they fall in",
     "args": ["jlfind", "-n", "bread"],
     "files": {"jotlog.csv": (MEETING * 6 + SHOPPING) * 40},
     "status": 0, "stdout": "40\n"},
]


# Notes in several scripts, numbered: under UTF-8 the cells pad and cut by
# terminal columns (the text column is 30 wide), under C by bytes. The
# cells as shown, padded to their columns:
SCRIPT_CELLS_UTF8 = [(c.encode(), t.encode()) for c, t in [
    ("Café      ", "Réunion à Zürich              "),
    ("日本語    ", "東京で会議                    "),
    ("Дом       ", "Купить молоко, хлеб и кофе ..."),
    ("Fest      ", "🎉 Party mit 🎂 und 🎈 bis ..."),
    ("旅行      ", "a東京大阪京都名古屋札幌福岡..."),
    ("Marks     ", "x" * 26 + "e\u0301\u0302..."),
]] + [(b"Bad\xff      ", b"invalid \xff\xfe bytes" + b" " * 14)]


def script_table(cells, boxed):
    rows = b""
    for number, ((time, _, _), (category, text)) in enumerate(
            zip(SCRIPT_NOTES, cells), 1):
        if boxed:
            rows += b"| %3d | 2025-01-30 | %s | %s | %s |\n" % (
                number, time.encode(), category, text)
        else:
            rows += b"%3d  2025-01-30  %s  %s  %s\n" % (
                number, time.encode(), category, text.rstrip(b" "))
    head, foot = (BOXED_HEAD, BOXED_FOOT) if boxed else (SIMPLE_HEAD, "")
    return head.encode() + rows + foot.encode() + found(len(cells)).encode()


for locale, cells in [("C.UTF-8", SCRIPT_CELLS_UTF8),
                      ("C", byte_cells(30))]:
    for options, boxed in [([], True), (["-s"], False)]:
        CASES.append({
            "name": "%s, %s table: notes in several scripts" % (
                locale, "boxed" if boxed else "simple"),
            "args": ["jlfind", "-d", "2025-01-30"] + options,
            "env": {"LC_ALL": locale},
            "files": {"jotlog.csv": script_lines()},
            "status": 0, "stdout": script_table(cells, boxed)})
        if locale != "C":
            CASES[-1]["posix_only"] = BYTES_ON_WINDOWS


# Case folding beyond A-Z: under UTF-8 a pattern (without -i) or a category
# with a byte above 127 matches by lower-case forms, code point by code
# point; under C only A-Z fold, as always.
FOLD_NOTES = [
    ("Café", "café crème"),
    ("CAFÉ", "CAFÉ NOIR"),
    ("Über", "Über den Wolken"),
    ("Дом", "Жёлтый дом"),
    ("дом", "жёлтый кот"),
    ("Home", "STRAẞE"),
    ("Home", "straße"),
    ("Home", "Cafe\u0301 decomposed"),
    ("Home", b"bad \xff byte"),
]


def fold_rows(numbers, utf8):
    """The simple table of the FOLD_NOTES of those line numbers: padded by
    code points (each a column here) under UTF-8, by bytes under C."""
    if not numbers:
        return found(0).encode()
    rows = b""
    for n in numbers:
        category, text = FOLD_NOTES[n - 1]
        text = text.encode() if isinstance(text, str) else text
        cell = ("%-10s" % category).encode() if utf8 else b"%-10s" % category.encode()
        rows += b"%3d  2025-01-30  09:00  %s  %s\n" % (n, cell, text)
    return SIMPLE_HEAD.encode() + rows + found(len(numbers)).encode()


for args, in_utf8, in_c in [
    (["café"], [1, 2], [1]),
    (["CAFÉ"], [1, 2], [2]),
    (["é"], [1, 2], [1]),  # not e + U+0301: code points compare
    (["-i", "café"], [1], [1]),
    (["-c", "über"], [3], []),
    (["-c", "café", "noir"], [2], []),
    (["ж"], [4, 5], [5]),
    (["Ж"], [4, 5], [4]),
    (["-c", "ДОМ"], [4, 5], []),
    (["straße"], [6, 7], [7]),
    (["STRAẞE"], [6, 7], [6]),
    ([b"\xff"], [9], [9]),  # a byte that is no UTF-8 matches itself only
]:
    for locale, numbers in [("C.UTF-8", in_utf8), ("C", in_c)]:
        shown = " ".join(a if isinstance(a, str) else repr(a) for a in args)
        CASES.append({
            "name": "%s: jlfind %s finds lines %s" % (locale, shown, numbers),
            "args": ["jlfind", "-s"] + args, "env": {"LC_ALL": locale},
            "files": {"jotlog.csv": b"".join(
                line("2025-01-30", "09:00", c, t) for c, t in FOLD_NOTES)},
            "status": 0 if numbers else 1,
            "stdout": fold_rows(numbers, locale != "C"),
            "posix_only": BYTES_ON_WINDOWS if locale != "C"
            else "the arguments reach a Windows program in its code page"})

CASES += [
    {"name": "C.UTF-8: a folded match among lines the block search leaves "
             "to the line reader",
     "args": ["jlfind", "-n", "café"], "env": {"LC_ALL": "C.UTF-8"},
     "files": {"jotlog.csv": b"short\r\n" + line("2025-01-30", "09:00", "Work", "CAFÉ")
               + b"x\0" * 300 + b"\r\n" + line("2025-01-30", "09:01", "Work", "Café")},
     "status": 0, "stdout": "2\n", "posix_only": BYTES_ON_WINDOWS},
    {"name": "C.UTF-8: a folded category outside the category field is no match",
     "args": ["jlfind", "-n", "-c", "ÜBER"], "env": {"LC_ALL": "C.UTF-8"},
     "files": {"jotlog.csv": line("2025-01-30", "09:00", "Work", "über")
               + line("2025-01-30", "09:01", "xxxxxxxxü", "Über")},
     "status": 1, "stdout": "0\n", "posix_only": BYTES_ON_WINDOWS},
    {"name": "COLUMNS does not widen a table that goes to a pipe",
     "args": ["jlfind", "-d", "2025-01-30"], "env": {"COLUMNS": "200"},
     "files": {"jotlog.csv": NUMBERED}, "status": 0, "stdout": BOXED + found(2)},
]

# A text runs from its opening quote to the last quote of the line, or to
# the end of the line when no quote follows the opening one: the search
# sees what the reader takes, on the block search's path (a line with its
# break) and on the pieces' (a last line without one).
QUOTED = 'Met with "Alice" about the "Q3" plan"'
for what, text, pattern, count in [
    ("a word between quotes inside the text", QUOTED, "alice", 1),
    ("a pattern across quotes inside the text", QUOTED, '"q3" plan', 1),
    ("a pattern across the closing quote", QUOTED, 'plan"', 0),
    ("a quote as the text's last character", 'say "hi""', 'hi"', 1),
    ("a text of two quotes", '"""', '""', 1),
    ("a text of two quotes, not three", '"""', '"""', 0),
    ("no closing quote: all up to the line's end", "no closing quote",
     "quote", 1),
    ("no closing quote, one inside: the text ends at it", 'open "x', "open", 1),
    ("no closing quote, one inside: nothing after it", 'open "x', "x", 0),
    ("after the last quote is no text", 'a" b "c" tail', "tail", 0),
]:
    for where, end in (("in a run of lines", b"\r\n"), ("in a last piece", b"")):
        CASES.append({
            "name": "%s, %s" % (what, where),
            "args": ["jlfind", "-n", pattern],
            "files": {"jotlog.csv": b'2025-01-30,09:15,Work      ,"'
                      + text.encode() + end},
            "status": 0 if count else 1, "stdout": "%d\n" % count})

# A count looks only at the lines its word is found in: each counts as its
# pieces read it, wherever it lies among lines it passes over, and the
# search goes on after it.
AROUND = b"".join(line("2025-01-30", "09:15", "Work",
                       "a needle" if i == 3 else "hay %d" % i) for i in range(5))


def sized(n):
    """An entry whose word opens a text that makes the line n bytes on disk."""
    return line("2025-01-30", "09:15", "Work", "needle " + "x" * (n - 39))


for what, odd, count in [
    ("in the second piece of a long line",
     b"y" * 499 + line("2025-01-30", "09:15", "Work", "a needle"), 1),
    ("after a NUL in the text", line("2025-01-30", "09:15", "Work", "a\0 needle"), 0),
    ("before a NUL in the text", line("2025-01-30", "09:15", "Work", "needle\0 x"), 1),
    ("in a line of 499 bytes", sized(499), 1),
    ("in a line of 500 bytes", sized(500), 1),
    ("in a line too short to count", b"needle\r\n", 0),
]:
    for where, data, around in [("first", odd + AROUND, 1),
                                ("among others", AROUND + odd + AROUND, 2),
                                ("last", AROUND * 3 + odd, 3)]:
        CASES.append({
            "name": "-n: a word found %s, %s" % (what, where),
            "args": ["jlfind", "-n", "needle"], "files": {"jotlog.csv": data},
            "status": 0, "stdout": "%d\n" % (count + around)})

# Every word, exclusions, regular expressions and date ranges. The notes
# lie around a leap day and a turn of the year.
FLAT = [
    (1, "2024-02-29", "09:00", "Home", "Flat viewing on the leap day"),
    (2, "2024-03-01", "10:00", "Bills", "Flat rent for March"),
    (3, "2025-12-31", "23:59", "Home", "rent paid, march done"),
    (4, "2026-01-01", "00:00", "Work", "March report -draft"),
    (5, "2026-01-31", "12:00", "Bills", "flat bill: électricité"),
]
FLAT_FILE = b"".join(line(d, t, c, x) for _, d, t, c, x in FLAT)


def flat_rows(*numbers):
    return simple_rows(*(row for row in FLAT if row[0] in numbers))


# (what, arguments after jlfind -s, the lines that match); the same in C
# and in C.UTF-8.
SEARCHES = [
    ("every word must be in the text", ["rent", "march"], (2, 3)),
    ("the words in any order, each folded", ["MARCH", "Rent"], (2, 3)),
    ("-i holds for every word", ["-i", "March", "rent"], (2,)),
    ("a word that no text holds", ["rent", "june"], ()),
    ("an empty word is no test", ["", "flat"], (1, 2, 5)),
    ("-x leaves out the texts that hold it", ["flat", "-x", "rent"], (1, 5)),
    ("--exclude, repeated, folded", ["flat", "--exclude", "BILL", "-x", "Rent"], (1,)),
    ("-x takes a value that begins with a dash", ["march", "-x", "-draft"], (2, 3)),
    ("-x with -i keeps its case", ["-i", "flat", "-x", "Bill"], (5,)),
    ("-x against a word's own text", ["report", "-x", "report"], ()),
    # The empty text is in every text: excluded, it leaves out every note,
    # whichever field the search looks at first.
    ("an empty -x leaves out every note", ["flat", "-x", ""], ()),
    ("an empty --exclude beside a category", ["-c", "bills", "--exclude", ""], ()),
    ("an empty -x beside a date", ["-d", "2024-03-01", "-x", ""], ()),
    ("an empty -x beside a range", ["--from", "2024", "-x", ""], ()),
    ("-E: an empty -x leaves out every note", ["-E", "flat", "-x", ""], ()),
    ("-E: an extended expression, without regard to case",
     ["-E", "^flat (rent|viewing)"], (1, 2)),
    ("-E with -i", ["-E", "-i", "^flat"], (5,)),
    ("-E: every expression must match, -x's must not",
     ["-E", "ma?r", "e.t", "-x", "^flat"], (3,)),
    ("-E: an expression is matched against the text alone", ["-E", "^Home"], ()),
    ("-E: a word is no longer a fixed text", ["-E", "r.nt"], (2, 3)),
    ("--category and --date are -c and -d",
     ["--category", "bills", "--date", "2024-03-01"], (2,)),
    ("--from a month", ["--from", "2026-01"], (4, 5)),
    ("--to a month ends on its leap day", ["--to", "2024-02"], (1,)),
    ("a range over a leap day", ["--from", "2024-02-29", "--to", "2024-03-01"], (1, 2)),
    ("a year", ["--from", "2025", "--to", "2025"], (3,)),
    ("a range over the turn of a year", ["--from", "2025-12-31", "--to", "2026-01-01"], (3, 4)),
    ("a range with words", ["flat", "--from", "2024-03"], (2, 5)),
    ("a range with a category", ["-c", "bills", "--to", "2025"], (2,)),
    ("a range, words, -x and a category together",
     ["-c", "Bills", "flat", "-x", "rent", "--from", "2024"], (5,)),
    ("a range outside the notes", ["--from", "2027"], ()),
]
for locale in ("C", "C.UTF-8"):
    for what, args, numbers in SEARCHES:
        CASES.append({
            "name": "%s: %s" % (locale, what),
            "args": ["jlfind", "-s"] + args, "env": {"LC_ALL": locale},
            "files": {"jotlog.csv": FLAT_FILE},
            "status": 0 if numbers else 1,
            "stdout": (flat_rows(*numbers) if numbers else "") + found(len(numbers))})
    CASES.append({
        "name": "%s: -n counts a search of several words" % locale,
        "args": ["jlfind", "-n", "flat", "-x", "bill", "--to", "2025"],
        "env": {"LC_ALL": locale}, "files": {"jotlog.csv": FLAT_FILE},
        "status": 0, "stdout": "2\n"})

CASES += [
    {"name": "C.UTF-8: -E takes a character for a dot and folds beyond ASCII",
     "args": ["jlfind", "-n", "-E", "^FLAT BILL: ÉLECTRICIT.$"],
     "env": {"LC_ALL": "C.UTF-8"}, "files": {"jotlog.csv": FLAT_FILE},
     "status": 0, "stdout": "1\n", "posix_only": BYTES_ON_WINDOWS},
    {"name": "C: -E takes a byte for a dot and folds A to Z alone",
     "args": ["jlfind", "-n", "-E", "^FLAT BILL: élECTRICIT.$"],
     "files": {"jotlog.csv": FLAT_FILE}, "status": 1, "stdout": "0\n"},
    {"name": "C.UTF-8: a word beyond ASCII folds among several",
     "args": ["jlfind", "-n", "ÉLECTRICITÉ", "flat"],
     "env": {"LC_ALL": "C.UTF-8"}, "files": {"jotlog.csv": FLAT_FILE},
     "status": 0, "stdout": "1\n", "posix_only": BYTES_ON_WINDOWS},
    {"name": "a pattern that does not compile",
     "args": ["jlfind", "-E", "flat", "-x", "(rent"],
     "files": {"jotlog.csv": FLAT_FILE}, "status": 1,
     "stderr": "Error: Invalid pattern '(rent': Unmatched ( or \\(\n"},
    # Patterns that crashed the C library's regcomp, ran for minutes or took
    # gigabytes: refused at once, or answered in time.
    {"name": "-E: 20,000 opening parentheses are refused",
     "args": ["jlfind", "-n", "-E", "(" * 20000], "files": {"jotlog.csv": FLAT_FILE},
     "status": 1, "timeout": 10,
     "stderr": "Error: Invalid pattern '%s': Parentheses nested too deeply\n" % ("(" * 20000)},
    {"name": "-E: a back-reference is refused",
     "args": ["jlfind", "-n", "-E", "(.*)*(.*)*(.*)*\\1\\2\\3z"],
     "files": {"jotlog.csv": line("2025-01-30", "09:00", "Work", "a" * 125)},
     "status": 1, "timeout": 10,
     "stderr": "Error: Invalid pattern '(.*)*(.*)*(.*)*\\1\\2\\3z': "
               "Back-references are not supported\n"},
    {"name": "-E: a count above 1000 is refused",
     "args": ["jlfind", "-n", "-E", "a{1,32767}"], "files": {"jotlog.csv": FLAT_FILE},
     "status": 1, "timeout": 10,
     "stderr": "Error: Invalid pattern 'a{1,32767}': Regular expression too big\n"},
    {"name": "-E: nested stars on a whole note end in time",
     "args": ["jlfind", "-n", "-E", "(.*)*(.*)*(.*)*z"],
     "files": {"jotlog.csv": line("2025-01-30", "09:00", "Work", "a" * 124 + "z")
                            + line("2025-01-30", "09:01", "Work", "a" * 125)},
     "status": 0, "timeout": 10, "stdout": "1\n",
     "posix_only": "the Windows build matches with the standard library's "
                   "backtracking engine"},
    {"name": "-E: alternatives are looked for together",
     "args": ["jlfind", "-s", "-E", "(viewing|lectricit)"],
     "files": {"jotlog.csv": FLAT_FILE}, "status": 0,
     "stdout": flat_rows(1, 5) + found(2)},
    {"name": "-n: an empty -x counts nothing",
     "args": ["jlfind", "-n", "flat", "-x", ""], "files": {"jotlog.csv": FLAT_FILE},
     "status": 1, "stdout": "0\n"},
    {"name": "--json: an empty -x holds no note",
     "args": ["jlfind", "--json", "flat", "-x", ""], "files": {"jotlog.csv": FLAT_FILE},
     "status": 1, "stdout": ""},
    {"name": "-x alone is no search",
     "args": ["jlfind", "-x", "rent"], "status": 1,
     "stderr": "jlfind: must specify a search pattern, -c CATEGORY, or -d DATE\n"
               + USAGE},
    {"name": "-x without its value",
     "args": ["jlfind", "rent", "-x"], "status": 1,
     "stderr": "jlfind: -x requires a pattern\n" + USAGE},
    {"name": "--from without its value",
     "args": ["jlfind", "--from"], "status": 1,
     "stderr": "jlfind: --from requires a date\n" + USAGE},
    {"name": "-d with --to",
     "args": ["jlfind", "-d", "2025-01-30", "--to", "2025"], "status": 1,
     "stderr": "jlfind: cannot combine -d with --from or --to\n" + USAGE},
    {"name": "a date that does not exist",
     "args": ["jlfind", "--from", "2025-02-29"], "files": {"jotlog.csv": FLAT_FILE},
     "status": 1, "stderr": "Error: Invalid date '2025-02-29' (use YYYY-MM-DD)\n"},
    {"name": "a WHEN of no shape",
     "args": ["jlfind", "rent", "--to", "last week"], "files": {"jotlog.csv": FLAT_FILE},
     "status": 1, "stderr": "Error: Invalid date 'last week' (use YYYY-MM-DD)\n"},
    # A value is judged when it is met: a later -h or refusal is never
    # reached.
    *[{"name": f"a faulty WHEN ends the run at once {args}",
       "args": ["jlfind", *args], "files": {"jotlog.csv": FLAT_FILE}, "status": 1,
       "stderr": "Error: Invalid date 'x' (use YYYY-MM-DD)\n"}
      for args in (["--from", "x", "-h"], ["--to", "x", "-q"],
                   ["--from", "x", "-d", "2025-01-30"])],
    {"name": "--from after --to",
     "args": ["jlfind", "--from", "2026", "--to", "2025-12"],
     "files": {"jotlog.csv": FLAT_FILE},
     "status": 1, "stderr": "Error: Empty date range\n"},
    {"name": "a range takes only lines that begin with a date",
     "args": ["jlfind", "-n", "--to", "9999"],
     "files": {"jotlog.csv": FLAT_FILE + b'2025-13-01,10:00,Work      ,"x"\r\n'
               + b'2025-01-1x,10:00,Work      ,"x"\r\n'},
     "status": 0, "stdout": "5\n"},
    {"name": "a range shows its rows with their line numbers",
     "args": ["jlfind", "-s", "--from", "2026"],
     "files": {"jotlog.csv": b"short\r\n" + b"not an entry\r\n" + FLAT_FILE},
     "status": 0,
     "stdout": simple_rows(*((n + 1,) + row[1:] for row in FLAT[3:] for n in [row[0]]))
     + found(2)},
]


# Ranges relative to the day of the run: the notes of the days in them.
RELATIVE_RANGES = [("today", None), ("0d", "today"), ("yesterday", "yesterday"),
                   ("7d", None), ("8d", "1d"), ("2w", "1w"), (None, "2d"),
                   ("53w", "365d")]


def relative_ranges(now):
    days = days_back(now)
    notes = b"".join(line(d.isoformat(), "12:00", "Work", "day %d" % i)
                     for i, d in enumerate(days))
    cases = []
    for start, end in RELATIVE_RANGES:
        args = (["--from", start] if start else []) + (["--to", end] if end else [])
        count = len(in_range(days, now, start, end))
        cases.append({"name": "relative to the day of the run: %s" % " ".join(args),
                      "args": ["jlfind", "-n"] + args, "files": {"jotlog.csv": notes},
                      "status": 0 if count else 1, "stdout": "%d\n" % count})
    return cases


CASES += at_instants(relative_ranges)


def dated_blocks():
    """Many blocks of notes, 100 a day from 2025-01-01, among lines that
    end the plain runs, and the count of a range."""
    import datetime
    data, count = [], 0
    first = datetime.date(2025, 1, 1)
    for i in range(20000):
        day = (first + datetime.timedelta(days=i // 100)).isoformat()
        if i % 97 == 0:
            data.append(b"short\r\n")
        if i % 301 == 0:
            data.append(day.encode() + b"y" * 600 + b"\r\n")  # in range, no entry
        data.append(line(day, "09:15", "Work", "rent %d" % i if i % 7 else "bill %d" % i,
                         end=b"\n" if i % 13 == 0 else b"\r\n"))
        if "2025-02-10" <= day <= "2025-03-05" and i % 7:
            count += 1
    return b"".join(data), count


DATED, DATED_COUNT = dated_blocks()
CASES += [
    {"name": "a range and a word over many blocks",
     "args": ["jlfind", "-n", "--from", "2025-02-10", "--to", "2025-03-05", "rent"],
     "files": {"jotlog.csv": DATED}, "status": 0, "stdout": "%d\n" % DATED_COUNT},
    {"name": "a range with -x over many blocks",
     "args": ["jlfind", "-n", "--from", "2025-02-10", "--to", "2025-03-05", "-x", "bill"],
     "files": {"jotlog.csv": DATED}, "status": 0, "stdout": "%d\n" % DATED_COUNT},
]

# A byte of no valid sequence, also one that the 125-byte cut left at a
# text's end, is a character of its own to a folded search, where the
# table shows it: found in every locale, with -i and without.
CUT_BEFORE_E = line("2025-01-30", "09:00", "Work", "a" * 123 + "bé")
LONE_BYTE = line("2025-01-30", "09:01", "Work", b"xb\xc3 lone")
for locale in ("C", "C.UTF-8"):
    for args in ([b"b\xc3"], ["-i", b"b\xc3"], [b"B\xc3"]):
        CASES.append({
            "name": "%s: jlfind %r finds the lone byte, also where a cut left it"
                    % (locale, args),
            "args": ["jlfind", "-n"] + args, "env": {"LC_ALL": locale},
            "posix_only": "the arguments reach a Windows program in its code page",
            "files": {"jotlog.csv": CUT_BEFORE_E + LONE_BYTE},
            "status": 0, "stdout": "2\n"})

# A text without its closing quote ends before its line's break: its row
# stays one line, in a run of lines and in a last piece.
for locale in ("C", "C.UTF-8"):
    for where, end in (("in a run of lines", b"\r\n"), ("LF only", b"\n"),
                       ("in a last piece", b"")):
        CASES.append({
            "name": "%s: a text without its closing quote, %s, is one row" % (locale, where),
            "args": ["jlfind", "-s", "open"], "env": {"LC_ALL": locale},
            "files": {"jotlog.csv": line("2025-01-30", "09:15", "Work", "opened")
                      + b'2025-01-30,09:16,Work      ,"open text' + end},
            "status": 0,
            "stdout": simple_rows((1, "2025-01-30", "09:15", "Work", "opened"),
                                  (2, "2025-01-30", "09:16", "Work", "open text"))
            + found(2)})

# Off a terminal every byte of a note is written as stored, control
# characters too.
CONTROLS = line("2025-01-30", "09:00", "Work", b"\x1b[31mred\x1b[0m over\rwrite\x7f")
for locale in ("C", "C.UTF-8"):
    CASES.append({
        "name": "%s: control characters reach a pipe as stored" % locale,
        "args": ["jlfind", "-s", "red"], "env": {"LC_ALL": locale},
        "files": {"jotlog.csv": CONTROLS + line("2025-01-30", "09:01", "Work",
                                                b"csi\xc2\x9b2J red")},
        "status": 0,
        "stdout": (SIMPLE_HEAD.encode()
                   + b"  1  2025-01-30  09:00  Work        \x1b[31mred\x1b[0m over\rwrite\x7f\n"
                   + b"  2  2025-01-30  09:01  Work        csi\xc2\x9b2J red\n"
                   + found(2).encode())})

# --color=always into a pipe marks the matches, as far as the column shows
# them; --wrap goes on below.
CASES += [
    {"name": "--color=always marks every match of every pattern",
     "args": ["jlfind", "-s", "--color=always", "an", "b"], "files": {"jotlog.csv": NUMBERED},
     "status": 0,
     "stdout": "\x1b[1m" + SIMPLE_HEAD.replace("Free Text\n", "Free Text\x1b[m\n", 1)
     + "  4  2025-01-30  17:40  Home        \x1b[1;31mB\x1b[muy milk \x1b[1;31man\x1b[md \x1b[1;31mb\x1b[m"
     "read \x1b[1;31man\x1b[md coff...\n" + found(1)},
    {"name": "--color=always: -x marks nothing, a cut match up to the ...",
     "args": ["jlfind", "-s", "--color", "always", "-x", "milk", "-E", "Meet|3pm"],
     "files": {"jotlog.csv": NUMBERED + line("2025-01-30", "18:00", "Work",
                                             "x" * 25 + "Meeting")},
     "status": 0,
     "stdout": "\x1b[1m" + SIMPLE_HEAD.replace("Free Text\n", "Free Text\x1b[m\n", 1)
     + "  1  2025-01-30  09:15  Work        \x1b[1;31mMeet\x1b[ming at \x1b[1;31m3pm\x1b[m\n"
     "  5  2025-01-30  18:00  Work        " + "x" * 25 + "\x1b[1;31mMe\x1b[m...\n"
     + found(2)},
    {"name": "--wrap", "args": ["jlfind", "--wrap", "milk"], "files": {"jotlog.csv": NUMBERED},
     "status": 0,
     "stdout": BOXED_HEAD
     + "|   4 | 2025-01-30 | 17:40 | Home       | Buy milk and bread and coffee  |\n"
     "|     |            |       |            | beans on the way home          |\n"
     + BOXED_FOOT + found(1)},
    {"name": "--color without its WHEN", "args": ["jlfind", "milk", "--color"], "status": 1,
     "stderr": "jlfind: --color requires auto, always or never\n" + USAGE},
]


# Output for other programs: every match with its number and whole text.
from machine_fixtures import (csv_notes, csv_rows, json_note,  # noqa: E402
                              json_notes)

M_MEETING = ("2025-01-30", "09:15", "Work", "Meeting at 3pm")
M_SHOP = ("2025-01-30", "17:40", "Home",
          "Buy milk and bread and coffee beans on the way home")
M_OTHER = ("2025-01-29", "08:00", "Work", "Standup")
LONG_MATCH = "meeting " + "x" * 300
# A file of many blocks, so that the search goes through plain runs too:
# every 50th line matches, one with a text past 125 characters.
RUN_FILE = b"".join(
    line("2025-01-30", "09:00", "Run",
         (LONG_MATCH if i == 2500 else "meeting %d" % i) if i % 50 == 0
         else "other %d" % i) for i in range(3000))
RUN_ROWS = [(i + 1, "2025-01-30", "09:00", "Run",
             LONG_MATCH if i == 2500 else "meeting %d" % i)
            for i in range(0, 3000, 50)]

CASES += [
    {"name": "json: the matches with the numbers the table shows",
     "args": ["jlfind", "--json", "-d", "2025-01-30"],
     "files": {"jotlog.csv": NUMBERED}, "status": 0,
     "stdout": json_notes((1, *M_MEETING), (4, *M_SHOP))},
    {"name": "csv: the header, then the rows; -s is ignored",
     "args": ["jlfind", "-s", "--csv", "-c", "work"],
     "files": {"jotlog.csv": NUMBERED}, "status": 0,
     "stdout": csv_notes((1, *M_MEETING), (2, *M_OTHER))},
    {"name": "json with -i, a pattern and a category together",
     "args": ["jlfind", "-i", "-c", "Work", "--json", "Meeting"],
     "files": {"jotlog.csv": NUMBERED}, "status": 0,
     "stdout": json_notes((1, *M_MEETING))},
    {"name": "no match: nothing in json, status 1",
     "args": ["jlfind", "--json", "absent"],
     "files": {"jotlog.csv": NUMBERED}, "status": 1, "stdout": ""},
    {"name": "no match: the header alone in csv, status 1",
     "args": ["jlfind", "--csv", "absent"],
     "files": {"jotlog.csv": NUMBERED}, "status": 1, "stdout": csv_notes()},
    {"name": "-n --json: the count as an object",
     "args": ["jlfind", "-n", "--json", "-d", "2025-01-30"],
     "files": {"jotlog.csv": NUMBERED}, "status": 0,
     "stdout": '{"matches":2}\n'},
    {"name": "-n --csv with no match: matches, 0, status 1",
     "args": ["jlfind", "--csv", "-n", "absent"],
     "files": {"jotlog.csv": NUMBERED}, "status": 1,
     "stdout": csv_rows(("matches",), (0,))},
    {"name": "json from plain runs: whole texts past 125 characters",
     "args": ["jlfind", "--json", "meeting"], "files": {"jotlog.csv": RUN_FILE},
     "status": 0, "stdout": json_notes(*RUN_ROWS)},
    {"name": "csv from plain runs, by category",
     "args": ["jlfind", "--csv", "-c", "run", "meeting"],
     "files": {"jotlog.csv": RUN_FILE}, "status": 0,
     "stdout": csv_notes(*RUN_ROWS)},
    {"name": "json: controls escaped, bytes of no UTF-8 as U+FFFD, quotes and commas kept",
     "args": ["jlfind", "--json", "-d", "2025-01-30"],
     "files": {"jotlog.csv":
               b'2025-01-30,09:15,Caf\xc3\xa9     ,"a,\xff\xe2\x82 \x01"b" c"\r\n'
               b'2025-01-30,09:16,W,"cut \x00 here"\r\n'},
     "status": 0,
     "stdout": ('{"line":1,"date":"2025-01-30","time":"09:15","category":'
                '"Caf\u00e9","text":"a,\ufffd\ufffd\ufffd \\u0001\\"b\\" c",'
                '"tags":[]}\n'
                + json_note(2, "2025-01-30", "09:16", "W", "cut ")).encode()},
    {"name": "csv: the stored bytes, quoted where a comma or a quote is",
     "args": ["jlfind", "--csv", "-d", "2025-01-30"],
     "files": {"jotlog.csv":
               b'2025-01-30,09:15,Caf\xc3\xa9     ,"a,\xff \x01"b" c"\r\n'
               b'2025-01-30,09:16,W,"plain\rcr"\r\n'},
     "status": 0,
     "stdout": csv_notes((1, "2025-01-30", "09:15", b"Caf\xc3\xa9",
                          b'a,\xff \x01"b" c'),
                         (2, "2025-01-30", "09:16", "W", b"plain\rcr"))},
    {"name": "archive: the archive's numbers",
     "args": ["jlfind", "-a", "--json", "Standup"],
     "files": {"jotlog.csv": NUMBERED, "jotlog.arc": b"junk line here\n"
               + line(*M_OTHER)},
     "status": 0, "stdout": json_notes((2, *M_OTHER))},
    {"name": "missing archive: the message, nothing on stdout, status 1",
     "args": ["jlfind", "-a", "--csv", "x"], "files": {"jotlog.csv": NUMBERED},
     "status": 1, "stderr": "No archived entries found.\n"},
    {"name": "empty file: no line, status 1",
     "args": ["jlfind", "--json", "x"], "files": {"jotlog.csv": b""},
     "status": 1, "stdout": ""},
    {"name": "--csv with --json is refused",
     "args": ["jlfind", "--csv", "--json", "x"],
     "files": {"jotlog.csv": NUMBERED}, "status": 1,
     "stderr": "jlfind: cannot use both --json and --csv\n" + USAGE},
    {"name": "a filter is still required",
     "args": ["jlfind", "--json"], "files": {"jotlog.csv": NUMBERED},
     "status": 1,
     "stderr": "jlfind: must specify a search pattern, -c CATEGORY, or -d DATE\n"
               + USAGE},
]

CASES += [
    {"name": "json with every word, -x and a date range",
     "args": ["jlfind", "--json", "--from", "2025-01-30", "-x", "bread",
              "a", "e"],
     "files": {"jotlog.csv": NUMBERED}, "status": 0,
     "stdout": json_notes((1, *M_MEETING))},
    {"name": "csv with -E",
     "args": ["jlfind", "--csv", "-E", "^Stand|milk"],
     "files": {"jotlog.csv": NUMBERED}, "status": 0,
     "stdout": csv_notes((2, *M_OTHER), (4, *M_SHOP))},
]

# Tags: what a tag is, one note a case, as -t finds it or not.
from tag_fixtures import TAGGED, TAGGED_FILE, line_of, tagged_rows  # noqa: E402

UTF8 = {"LC_ALL": "C.UTF-8"}
TAG_GRAMMAR = [
    # Starts: the text's start, a space or a tab; nothing else.
    ("#flat", "flat", True, None),
    ("rent #flat", "#flat", True, None),
    ("rent\t#flat", "flat", True, None),
    ("rent,#flat", "flat", False, None),
    ("a#flat", "flat", False, None),
    ("email@anna", "@anna", False, None),
    ("## #flat", "flat", True, None),
    # Ends: before the first other character; a trailing - or / is none of it.
    ("#flat, then", "flat", True, None),
    ("(#flat) #flat!", "flat", True, None),
    ("#flat-", "flat", True, None),
    ("#flat/", "flat", True, None),
    ("#flat-mate", "flat", False, None),
    ("#flatmate", "flat", False, None),
    ("#flat_x", "flat", False, None),
    # Children and descendants; a longer word is none.
    ("#tax/2026", "tax", True, None),
    ("#tax/2026/q1", "tax/2026", True, None),
    ("#tax", "tax/2026", False, None),
    ("#taxes/2026", "tax", False, None),
    # Kinds.
    ("@anna", "anna", False, None),
    ("#anna", "@anna", False, None),
    ("@Anna", "@anna", True, None),
    ("#FLAT", "flat", True, None),
    # Scripts: any letter under UTF-8, ASCII letters in C.
    ("#caf\u00e9", "caf\u00e9", True, UTF8),
    ("#caf\u00e9", "caf", False, UTF8),
    ("#caf\u00e9", "caf", True, None),
    ("#\u00c4rger", "\u00e4rger", True, UTF8),
    ("#\u0434\u043e\u043c", "\u0434\u043e\u043c", True, UTF8),
    ("@\u6771\u4eac", "@\u6771\u4eac", True, UTF8),
    ("#a\u20ac", "a", True, UTF8),
]
CODE_PAGE = "the arguments reach a Windows program in its code page"
for text, tag, carries, env in TAG_GRAMMAR:
    case = {
        "name": f"tag grammar: {text!r} carries {tag!r}: {carries}"
                + (" (C.UTF-8)" if env else " (C)"),
        "args": ["jlfind", "-n", "-t", tag], "env": env or {},
        "files": {"jotlog.csv": line_of("2025-01-30", "10:00", "Work", text)},
        "status": 0 if carries else 1, "stdout": "1\n" if carries else "0\n"}
    if not tag.isascii():
        case["posix_only"] = CODE_PAGE
    elif env and not carries:
        case["posix_only"] = BYTES_ON_WINDOWS  # there é is no letter
    CASES.append(case)

for value in ("", "#", "@", "##a", "#a#b", "a b", "flat-", "tax/", "\u0434\u043e\u043c"):
    case = {
        "name": f"-t refuses what is no tag: {value!r}",
        "args": ["jlfind", "-t", value], "files": {"jotlog.csv": TAGGED_FILE},
        "status": 1, "stderr": f"Error: Invalid tag '{value}'\n".encode()}
    if not value.isascii():
        case["posix_only"] = CODE_PAGE
    CASES.append(case)
CASES.append({"name": "-t without its value", "args": ["jlfind", "-t"],
              "files": {"jotlog.csv": TAGGED_FILE}, "status": 1,
              "stderr": "jlfind: -t requires a tag\n" + USAGE})

# The whole text is read: a tag past the table's 125 characters counts, and
# one that jladd cut in its middle is what is left of it.
LONG_TAGGED = line_of("2025-01-30", "10:00", "Work", "x" * 120 + " #longtag")
CASES += [
    {"name": "-t reads the whole text: a tag across the 125-byte cut",
     "args": ["jlfind", "--json", "-t", "longtag"],
     "files": {"jotlog.csv": LONG_TAGGED}, "status": 0,
     "stdout": json_note(1, "2025-01-30", "10:00", "Work",
                         "x" * 120 + " #longtag").encode()},
    {"name": "a tag jladd cut at 125 bytes is what is left of it",
     "before": [["jladd", "y" * 118 + " #longtag"]],
     "args": ["jlfind", "-n", "-t", "longt"], "files": {"jotlog.csv": b""},
     "status": 0, "stdout": "1\n",
     "after": {"jotlog.csv": b'{stamp},General   ,"' + b"y" * 118 + b' #longt"\r\n'}},
]

# -t alone and with every other filter; the rows as CSV.
TAG_FILTERS = [
    (["-t", "flat"], [2, 4]),
    (["-t", "@anna"], [1, 6]),
    (["--tag", "work"], [1, 6]),
    (["-t", "flat", "-t", "tax"], [4]),
    (["-t", "#flat/rent"], [4]),
    (["-t", "flat", "rent"], [2, 4]),
    (["-t", "flat", "due"], [2]),
    (["-t", "flat", "-x", "due"], [4]),
    (["-t", "work", "-c", "work"], [1, 6]),
    (["-t", "flat", "-c", "Work"], []),
    (["-t", "flat", "-d", "2025-01-30"], [4]),
    (["-t", "flat", "--from", "2025-01-30"], [4]),
    (["-t", "work", "--to", "2025-01-31"], [1]),
    (["-i", "-t", "Flat"], [4]),
    (["-i", "-t", "flat"], [2]),
    (["-E", "-t", "flat", "r.nt"], [2, 4]),
    (["-t", "nothing"], []),
]
for args, lines in TAG_FILTERS:
    CASES.append({
        "name": "-t with the other filters: " + " ".join(args),
        "args": ["jlfind", "--csv"] + args, "files": {"jotlog.csv": TAGGED_FILE},
        "status": 0 if lines else 1, "stdout": csv_notes(*tagged_rows(*lines))})
CASES += [
    {"name": "-t with -n: the count of the notes that carry it",
     "args": ["jlfind", "-n", "-t", "flat"], "files": {"jotlog.csv": TAGGED_FILE},
     "status": 0, "stdout": "2\n"},
    {"name": "-t with -a: the archive's notes",
     "args": ["jlfind", "--json", "-a", "-t", "tax"],
     "files": {"jotlog.csv": b"", "jotlog.arc": TAGGED_FILE}, "status": 0,
     "stdout": json_notes(*tagged_rows(4)).encode()},
    {"name": "-t in the table, every tag as written",
     "args": ["jlfind", "-s", "-t", "work"], "files": {"jotlog.csv": TAGGED_FILE},
     "status": 0,
     "stdout": "Ln   Date        Time   Category    Free Text\n"
               + "-" * 72 + "\n"
               "  1  2025-01-28  09:00  Work        #work plan with @anna\n"
               "  6  2025-02-01  09:00  Work        \t@Anna #work- #WORK\n"
               "\n2 match(es) found.\n"},
    {"name": "json and csv: each tag once, as first written",
     "args": ["jlfind", "--json", "-d", "2025-02-01"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": json_note(6, *TAGGED[5], tags=["@Anna", "#work"]).encode()},
]

# Output for other programs is written as bytes on every system.
for case in CASES:
    if "--json" in case["args"] or "--csv" in case["args"]:
        case["stdout_as_bytes"] = True
