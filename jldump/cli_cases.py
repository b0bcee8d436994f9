"""Command-line cases of jldump: layouts, orders, the 500-entry table and
every message."""

import os

from cli_fixtures import (BYTES_ON_WINDOWS, JOTLOG_VERSION, SCRIPT_NOTES,
                          WINE_DEFAULT, at_instants, byte_cells, days_back, in_range, entry_line as line,
                          link_to, make_dir, not_regular_cases, script_lines,
                          unreadable_cases)


MEETING = line("2025-01-30", "09:15", "Work", "Meeting at 3pm")
SHOPPING = line("2025-01-30", "17:40", "Home",
                "Buy milk and bread and coffee beans on the way home")
TWO = MEETING + SHOPPING

USAGE = (
    "Usage: jldump [-d|--date] [-c|--category] [-r|--reverse] [-a|--archive] [-s|--simple] [--json|--csv]\n"
    "\n"
    "Options:\n"
    "  -d, --date      Sort by date/time\n"
    "  -c, --category  Sort by category\n"
    "  -r, --reverse   Reverse sort order\n"
    "  -a, --archive   Show archived entries instead of active\n"
    "  -s, --simple    Simple output (no box borders)\n"
    "  --from WHEN     From WHEN on: YYYY-MM-DD, YYYY-MM, YYYY, today, yesterday, Nd, Nw\n"
    "  --to WHEN       Up to WHEN, as --from takes it\n"
    "  -t, --tag TAG   Only entries that carry TAG or a tag below it\n"
    "                  (#tag or @name; a word is #word); every -t must hold\n"
    "  --json          One JSON object per entry, every entry\n"
    "  --csv           CSV with a header row, every entry\n"
    "  --wrap          Show a long text whole, on as many rows as it takes\n"
    "  --color WHEN    Colour: auto (on a terminal), always or never\n")

BOXED_ARCHIVE = """\
+============+=======+============+=========================================+
| Date       | Time  | Category   | Free Text (ARCHIVED)                    |
+============+=======+============+=========================================+
| 2025-01-30 | 09:15 | Work       | Meeting at 3pm                          |
| 2025-01-30 | 17:40 | Home       | Buy milk and bread and coffee beans ... |
+------------+-------+------------+-----------------------------------------+
"""

SIMPLE_ACTIVE = """\
Date        Time   Category    Free Text
-------------------------------------------------------------------------
2025-01-30  09:15  Work        Meeting at 3pm
2025-01-30  17:40  Home        Buy milk and bread and coffee beans ...
"""

SIMPLE_ARCHIVE = SIMPLE_ACTIVE.replace("Free Text", "Free Text (ARCHIVED)")

BOXED_ACTIVE = BOXED_ARCHIVE.replace("Free Text (ARCHIVED)", "Free Text           ")

BOXED_HEAD = "".join(BOXED_ACTIVE.splitlines(True)[:3])
BOXED_FOOT = BOXED_ACTIVE.splitlines(True)[-1]

SIMPLE_HEAD = ("Date        Time   Category    Free Text\n"
               + "-" * 73 + "\n")


def simple_rows(*rows):
    """The simple table of rows given as (date, time, category, text)."""
    return SIMPLE_HEAD + "".join(
        "%-10s  %-5s  %-10s  %s\n" % row for row in rows)



def numbered_lines(count, start=1):
    return b"".join(line("2025-02-01", "08:00", "N", "n%d" % i)
                    for i in range(start, start + count))


def last_500(total):
    """The simple table of the last 500 of numbered_lines(total)."""
    return simple_rows(*[("2025-02-01", "08:00", "N", "n%d" % i)
                         for i in range(total - 499, total + 1)])


def left_out(total):
    return ("jldump: showing the last 500 of %d entries; jlfind searches "
            "them all\n" % total)


# Lines the reader takes or rejects for their quotes, lengths and breaks,
# the rows of those it takes, and the messages of those it rejects.
ODD_LINES = (line("2025-01-30", "09:00", "A", 'say "hi"')
             + b'2025-01-30,09:01,B         ,"no closing quote\r\n'
             + b'2025-01-30,09:02,C         ,"open "x\r\n'
             + b'2025-01-30,09:03,Eleven-char,"b"\r\n'
             + b'2025-01-30,09:04,a,b       ,"t"\r\n'
             + b"z" * 499 + line("2025-01-30", "09:05", "D", "after the piece")
             + b'2025-01-30,09:06,E         ,"a\0b"\r\n'
             + line("2025-01-30", "09:07", "F", "LF only", end=b"\n")
             + b"short\r\n"
             + line("2025-01-30", "09:08", "G", "no break", end=b""))
ODD_ROWS = [("2025-01-30", "09:00", "A", 'say "hi"'),
            ("2025-01-30", "09:02", "C", "open "),
            ("2025-01-30", "09:03", "Eleven-cha", "b"),
            ("2025-01-30", "09:05", "D", "after the piece"),
            ("2025-01-30", "09:07", "F", "LF only"),
            ("2025-01-30", "09:08", "G", "no break")]
ODD_REJECTED = ("jldump: invalid line: "
                '2025-01-30,09:01,B         ,"no closing quote\n'
                'jldump: invalid line: 2025-01-30,09:04,a,b       ,"t"\n'
                "jldump: invalid line: " + "z" * 499 + "\n"
                'jldump: invalid line: 2025-01-30,09:06,E         ,"a\n'
                "jldump: invalid line: short\n")


def many_blocks(entries):
    """entries lines across many blocks, and past the first 500 lines that
    end the engine's plain runs and that the reader rejects: short, long,
    with a NUL; with the messages of those lines."""
    data = []
    messages = []
    for i in range(entries):
        if i > 500 and i % 97 == 0:
            data.append(b"short\r\n")
            messages.append("jldump: invalid line: short\n")
        if i > 500 and i % 301 == 0:
            data.append(b"y" * 600 + b'"\r\n')
            messages += ["jldump: invalid line: " + "y" * 499 + "\n",
                         "jldump: invalid line: " + "y" * 101 + '"\n']
        if i > 500 and i % 503 == 0:
            data.append(b'2025-01-30,09:06,E         ,"a\0b"\r\n')
            messages.append('jldump: invalid line: 2025-01-30,09:06,E         ,"a\n')
        data.append(numbered_lines(1, i + 1) if i % 13 else
                    numbered_lines(1, i + 1).replace(b"\r\n", b"\n"))
    return b"".join(data), "".join(messages)


MANY, MANY_REJECTED = many_blocks(20000)


CASES = [
    # The layouts, as the two files show them.
    {"name": "archive file, boxed table with the archived title",
     "args": ["jldump", "-a"], "files": {"jotlog.arc": TWO},
     "status": 0, "stdout": BOXED_ARCHIVE},
    {"name": "active file, simple table",
     "args": ["jldump", "--simple"], "files": {"jotlog.csv": TWO},
     "status": 0, "stdout": SIMPLE_ACTIVE},
    {"name": "archive file, simple table with the archived title unpadded",
     "args": ["jldump", "--archive", "--simple"], "files": {"jotlog.arc": TWO},
     "status": 0, "stdout": SIMPLE_ARCHIVE},
    {"name": "active file, boxed table titled Free Text",
     "args": ["jldump"], "files": {"jotlog.csv": TWO},
     "status": 0, "stdout": BOXED_ACTIVE},
    {"name": "plain LF lines read like CR LF lines",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": TWO.replace(b"\r\n", b"\n")},
     "status": 0, "stdout": SIMPLE_ACTIVE},
    {"name": "text of exactly the column width is shown whole, one more is cut",
     "args": ["jldump"],
     "files": {"jotlog.csv": line("2025-01-30", "09:15", "Work", "x" * 39)
               + line("2025-01-30", "09:16", "Work", "y" * 40)},
     "status": 0,
     "stdout": BOXED_HEAD
     + "| 2025-01-30 | 09:15 | Work       | " + "x" * 39 + " |\n"
     + "| 2025-01-30 | 09:16 | Work       | " + "y" * 36 + "... |\n"
     + BOXED_FOOT},
    {"name": "empty text, simple: the row ends after the category's padding",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": line("2025-01-30", "09:15", "Work", "")},
     "status": 0,
     "stdout": SIMPLE_HEAD + "2025-01-30  09:15  Work        \n"},
    {"name": "empty text, boxed",
     "args": ["jldump"],
     "files": {"jotlog.csv": line("2025-01-30", "09:15", "Work", "")},
     "status": 0,
     "stdout": BOXED_HEAD
     + "| 2025-01-30 | 09:15 | Work       | " + " " * 39 + " |\n"
     + BOXED_FOOT},
    {"name": "category of 10 characters fills its column, 11 are cut to 10",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": b'2025-01-30,09:15,Ten-chars!,"a"\r\n'
               b'2025-01-30,09:16,Eleven-char,"b"\r\n'},
     "status": 0,
     "stdout": simple_rows(("2025-01-30", "09:15", "Ten-chars!", "a"),
                           ("2025-01-30", "09:16", "Eleven-cha", "b"))},

    # A text runs from the quote after the category to the line's last quote.
    {"name": "texts with quotes in them are shown whole",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": line("2025-01-30", "09:15", "Work",
                                  'Met with "Alice" about the "Q3" plan')
               + line("2025-01-30", "09:16", "Work", 'say "hi"')
               + line("2025-01-30", "09:17", "Work", '""')
               + b'2025-01-30,09:18,Work      ,"a" b "c" d\r\n'
               + b'2025-01-30,09:19,Work      ,"open "x\r\n'},
     "status": 0,
     "stdout": simple_rows(
         ("2025-01-30", "09:15", "Work", 'Met with "Alice" about the "Q3" plan'),
         ("2025-01-30", "09:16", "Work", 'say "hi"'),
         ("2025-01-30", "09:17", "Work", '""'),
         ("2025-01-30", "09:18", "Work", 'a" b "c'),
         ("2025-01-30", "09:19", "Work", "open "))},

    # Orders.
    {"name": "-r without a sort option leaves one entry as it is",
     "args": ["jldump", "-s", "-r"], "files": {"jotlog.csv": numbered_lines(1)},
     "status": 0, "stdout": simple_rows(("2025-02-01", "08:00", "N", "n1"))},
    {"name": "-r given twice reverses once: two entries swapped",
     "args": ["jldump", "-s", "-r", "-r"], "files": {"jotlog.csv": numbered_lines(2)},
     "status": 0,
     "stdout": simple_rows(*[("2025-02-01", "08:00", "N", "n%d" % i) for i in (2, 1)])},
    {"name": "-r without a sort option reverses five entries, the third stays in the middle",
     "args": ["jldump", "-s", "-r"], "files": {"jotlog.csv": numbered_lines(5)},
     "status": 0,
     "stdout": simple_rows(*[("2025-02-01", "08:00", "N", "n%d" % i)
                             for i in (5, 4, 3, 2, 1)])},

    # The 500-entry table, and the line after it that says how many it
    # leaves out.
    {"name": "only the last 500 valid entries are shown; invalid lines do not count, each is reported",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": b"bad\r\n" + numbered_lines(500)
               + b"also bad\r\n" + numbered_lines(2, 501)},
     "status": 0,
     "stderr": "jldump: invalid line: bad\njldump: invalid line: also bad\n"
               + left_out(502),
     "stdout": last_500(502)},
    {"name": "the cap applies before sorting: -r shows the last 500 reversed",
     "args": ["jldump", "-s", "-r"],
     "files": {"jotlog.csv": numbered_lines(501)},
     "status": 0, "stderr": left_out(501),
     "stdout": simple_rows(*[("2025-02-01", "08:00", "N", "n%d" % i)
                             for i in range(501, 1, -1)])},
    {"name": "exactly 500 entries: nothing is left out, nothing said",
     "args": ["jldump", "-s"], "files": {"jotlog.csv": numbered_lines(500)},
     "status": 0, "stdout": last_500(500)},
    {"name": "500 entries and then only rejected lines: each reported, none shown",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": numbered_lines(500) + ODD_LINES.replace(b'"', b"")},
     "status": 0, "stdout": last_500(500),
     "stderr": "".join("jldump: invalid line: %s\n" % text for text in (
         "2025-01-30,09:00,A         ,say hi",
         "2025-01-30,09:01,B         ,no closing quote",
         "2025-01-30,09:02,C         ,open x",
         "2025-01-30,09:03,Eleven-char,b",
         "2025-01-30,09:04,a,b       ,t", "z" * 499,
         "2025-01-30,09:05,D         ,after the piece",
         "2025-01-30,09:06,E         ,a",
         "2025-01-30,09:07,F         ,LF only", "short",
         "2025-01-30,09:08,G         ,no break"))},
    {"name": "the lines past the table count as the reader takes them, the last ones shown",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": numbered_lines(500) + ODD_LINES},
     "status": 0, "stderr": ODD_REJECTED + left_out(500 + len(ODD_ROWS)),
     "stdout": SIMPLE_HEAD + "".join(
         last_500(500).splitlines(True)[2 + len(ODD_ROWS):])
     + "".join("%-10s  %-5s  %-10s  %s\n" % row for row in ODD_ROWS)},
    {"name": "the reader's verdicts on those lines, as the table shows them",
     "args": ["jldump", "-s"], "files": {"jotlog.csv": ODD_LINES},
     "status": 0, "stderr": ODD_REJECTED, "stdout": simple_rows(*ODD_ROWS)},
    {"name": "entries are counted to the end of a file of many blocks, its last 500 shown",
     "args": ["jldump", "-s"], "files": {"jotlog.csv": MANY},
     "status": 0, "stderr": MANY_REJECTED + left_out(20000),
     "stdout": last_500(20000)},
    {"name": "a read error while reading past the first 500 is an error, not a short count",
     "args": ["jldump", "-s"], "files": {"jotlog.csv": numbered_lines(3000)},
     "posix_only": "the failing read is a preloaded Linux library",
     "env": {"LD_PRELOAD": "{bin}/../tests/fail_call.so",
             "JOTLOG_FAIL_CALL": "read@jotlog.csv:2"},
     "status": 1,
     "stderr": "Error: Cannot read file '{notes}{sep}jotlog.csv': Input/output error\n"},
    {"name": "a read error when the last 500 are read again is an error too",
     "args": ["jldump", "-s"], "files": {"jotlog.csv": numbered_lines(3000)},
     "posix_only": "the failing read is a preloaded Linux library",
     # Two blocks and the end of the file, then the table's lines again.
     "env": {"LD_PRELOAD": "{bin}/../tests/fail_call.so",
             "JOTLOG_FAIL_CALL": "read@jotlog.csv:4"},
     "status": 1,
     "stderr": "Error: Cannot read file '{notes}{sep}jotlog.csv': Input/output error\n"},
    {"name": "a boxed table is followed by the same line",
     "args": ["jldump"], "files": {"jotlog.csv": TWO * 300},
     "status": 0, "stderr": left_out(600),
     "stdout": BOXED_HEAD + "".join(BOXED_ACTIVE.splitlines(True)[3:5]) * 250
     + BOXED_FOOT},

    # Lines the reader rejects.
    {"name": "each rejected line is reported as read, on one line of its own",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": b"\r\n" + MEETING + b"short\r\n"
               + b'2025-01-30,09:15,Work      ,"no closing quote\r\n'},
     "status": 0,
     "stderr": "jldump: invalid line: \n"
               "jldump: invalid line: short\n"
               'jldump: invalid line: 2025-01-30,09:15,Work      ,"no closing quote\n',
     "stdout": simple_rows(("2025-01-30", "09:15", "Work", "Meeting at 3pm"))},
    {"name": "a last line without its break is shown like any other",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": MEETING[:-2]},
     "status": 0,
     "stdout": simple_rows(("2025-01-30", "09:15", "Work", "Meeting at 3pm"))},
    {"name": "a rejected last line without its break has only the message's break",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": MEETING + b"torn"},
     "status": 0,
     "stderr": "jldump: invalid line: torn\n",
     "stdout": simple_rows(("2025-01-30", "09:15", "Work", "Meeting at 3pm"))},
    {"name": "a line longer than 499 characters reaches the reader in pieces",
     "args": ["jldump", "-s"],
     "files": {"jotlog.csv": b"z" * 499 + MEETING},
     "status": 0,
     "stderr": "jldump: invalid line: " + "z" * 499 + "\n",
     "stdout": simple_rows(("2025-01-30", "09:15", "Work", "Meeting at 3pm"))},
    {"name": "a file of invalid lines only: one message each, then No entries found.",
     "args": ["jldump"], "files": {"jotlog.csv": b"one\r\ntwo\r\n"},
     "status": 0,
     "stderr": "jldump: invalid line: one\njldump: invalid line: two\n",
     "stdout": "No entries found.\n"},
    {"name": "empty active file",
     "args": ["jldump"], "files": {"jotlog.csv": b""},
     "status": 0, "stdout": "No entries found.\n"},
    {"name": "empty archive file",
     "args": ["jldump", "-a"], "files": {"jotlog.arc": b""},
     "status": 0, "stdout": "No archived entries.\n"},

    # Missing and unreadable files.
    {"name": "missing active file",
     "args": ["jldump"], "files": {"jotlog.arc": TWO},
     "status": 1,
     "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv'\n"
               "Hint: Use 'jladd' to create your first entry\n"},
    {"name": "missing archive file",
     "args": ["jldump", "-a"], "files": {"jotlog.csv": TWO},
     "status": 1, "stderr": "No archived entries found.\n"},
    {"name": "a read error is reported, not taken as the end of the file",
     "args": ["jldump"], "setup": link_to("/proc/self/mem"),
     "status": 1,
     "stderr": "Error: Cannot read file '{notes}{sep}jotlog.csv': Input/output error\n",
     "stderr_wine": "Error: Cannot read file '{notes}{sep}jotlog.csv': Invalid argument\n"},
    # Only a regular file is read: a device or a FIFO is refused at once,
    # never read forever or waited on. An archive that is there but cannot
    # be read is an error, not a missing one.
    *not_regular_cases("jotlog.csv", {
        "name": "only a regular file is read", "args": ['jldump'],
        "status": 1,
        "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv': {reason}\n"},
        directory=False),
    *not_regular_cases("jotlog.arc", {
        "name": "only a regular archive is read", "args": ['jldump', '-a'],
        "files": {"jotlog.csv": TWO}, "status": 1,
        "stderr": "Error: Cannot open file '{notes}{sep}jotlog.arc': {reason}\n"}),
    # A file that is there but cannot be opened says why, without the hint.
    *unreadable_cases(["jldump"], TWO),
    {"name": "an archive link to nothing is no archive", "args": ['jldump', '-a'],
     "files": {"jotlog.csv": TWO}, "setup": link_to("gone.arc", "jotlog.arc"),
     "posix_only": "a Unix symbolic link shows under wine as the file it names",
     "status": 1, "stderr": "No archived entries found.\n"},
    {"name": "a directory in place of the file cannot be opened",
     "args": ["jldump"], "setup": make_dir("jotlog.csv"),
     "status": 1,
     "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv': Is a directory\n"},
    {"name": "an output error is reported, not taken as success",
     "args": ["jldump"], "files": {"jotlog.csv": TWO},
     "stdout_file": "/dev/full",
     "status": 1, "stderr": "Error: Cannot write output: No space left on device\n"},
    {"name": "neither variable set",
     "args": ["jldump"], "env": {"JOTLOG_PATH": None, "JOTLOG_HOME": None},
     "status": 1, "posix_only": WINE_DEFAULT,
     "stderr": "Error: JOTLOG_HOME environment variable not set\n"
               "Hint: Set JOTLOG_PATH to specify notes directory\n"},
    {"name": "JOTLOG_HOME names the notes directory itself",
     "args": ["jldump", "-a", "-s"],
     "env": {"JOTLOG_PATH": "", "JOTLOG_HOME": "{notes}"},
     "files": {"jotlog.arc": TWO},
     "status": 0, "stdout": SIMPLE_ARCHIVE},
    {"name": "path too long",
     "args": ["jldump"], "env": {"JOTLOG_PATH": "x" * 589},
     "status": 1, "stderr": "Error: Path too long\n"},

    {"name": "the default folder in HOME is read",
     "args": ["jldump", "-a", "-s"],
     "env": {"JOTLOG_PATH": None, "JOTLOG_HOME": None, "HOME": "{root}/home"},
     "setup": lambda root: (os.makedirs(os.path.join(root, "home", ".local", "share")),
                            os.symlink("../../../notes", os.path.join(
                                root, "home", ".local", "share", "jotlog"))),
     "files": {"jotlog.arc": TWO}, "posix_only": WINE_DEFAULT,
     "status": 0, "stdout": SIMPLE_ARCHIVE},

    # The command line. Help asked for goes to standard output.
    {"name": "-h prints the usage",
     "args": ["jldump", "-h"], "status": 0, "stdout": USAGE},
    {"name": "--help stops before a later bad argument",
     "args": ["jldump", "--help", "-x"], "status": 0, "stdout": USAGE},
    {"name": "the usage carries the invocation name",
     "args": ["./jldump", "-h"],
     "status": 0, "stdout": USAGE.replace("jldump", "./jldump", 1)},
    {"name": "--version stops before a later bad argument",
     "args": ["jldump", "-s", "--version", "-x"], "argv0": "./my-dump",
     "status": 0, "stdout": "jldump (jotlog) " + JOTLOG_VERSION + "\n"},
    {"name": "an unknown option stops before a later -h",
     "args": ["jldump", "-x", "-h"], "status": 1,
     "stderr": "jldump: unknown option '-x'\n" + USAGE},
    {"name": "a word without a dash is an unknown option",
     "args": ["jldump", "foo"], "status": 1,
     "stderr": "jldump: unknown option 'foo'\n" + USAGE},
    {"name": "the empty argument is an unknown option",
     "args": ["jldump", ""], "status": 1,
     "stderr": "jldump: unknown option ''\n" + USAGE},
    {"name": "options are compared exactly",
     "args": ["jldump", "-S"], "status": 1,
     "stderr": "jldump: unknown option '-S'\n" + USAGE},
    {"name": "two different sort options",
     "args": ["jldump", "-d", "-c"], "files": {"jotlog.csv": TWO}, "status": 1,
     "stderr": "jldump: cannot specify multiple sort options\n" + USAGE},
    {"name": "the same sort option twice",
     "args": ["jldump", "--date", "-d"], "files": {"jotlog.csv": TWO}, "status": 1,
     "stderr": "jldump: cannot specify multiple sort options\n" + USAGE},
]


# Orders: each case lists the rows of its file and the order they are shown in.
EARLY = ("2025-01-30", "09:15", "A", "early")
NEXT_DAY = ("2025-02-01", "08:00", "B", "next day")
LATE = ("2025-01-30", "17:40", "C", "late")
LOWER = ("2025-01-30", "09:00", "home", "1")
WORK = ("2025-01-30", "09:01", "Work", "2")
UPPER = ("2025-01-30", "09:02", "Home", "3")
TIE_1 = ("2025-01-31", "12:00", "Same", "first")
TIE_2 = ("2025-01-31", "12:00", "Same", "second")
TIE_3 = ("2025-01-31", "12:00", "Same", "third")

# The line after the table, whatever order or file the table shows.
# (Entries that sort equal keep their order in the file.)
for options, files, title, order in [
    (["-r"], "jotlog.csv", "Free Text", range(502, 2, -1)),
    (["-d"], "jotlog.csv", "Free Text", range(3, 503)),
    (["-c", "-r"], "jotlog.csv", "Free Text", range(3, 503)),
    (["-a"], "jotlog.arc", "Free Text (ARCHIVED)", range(3, 503)),
]:
    CASES.append({
        "name": "%s: the table of 500 is followed by the line" % " ".join(options),
        "args": ["jldump", "-s"] + options,
        "files": {files: numbered_lines(502)},
        "status": 0, "stderr": left_out(502),
        "stdout": simple_rows(*[("2025-02-01", "08:00", "N", "n%d" % i)
                                for i in order]).replace("Free Text", title)})

for name, options, rows, shown in [
    ("-d shows the newest first, by date then time", ["-d"],
     [EARLY, NEXT_DAY, LATE], [NEXT_DAY, LATE, EARLY]),
    ("-r -d (either order) shows the oldest first", ["--reverse", "--date"],
     [LATE, NEXT_DAY, EARLY], [EARLY, LATE, NEXT_DAY]),
    ("-c sorts categories by byte: Home, Work, then home", ["-c"],
     [LOWER, WORK, UPPER], [UPPER, WORK, LOWER]),
    ("-c -r sorts categories descending", ["--category", "-r"],
     [UPPER, LOWER, WORK], [LOWER, WORK, UPPER]),
    # Entries that sort equal stay in file order, either way round.
    ("-d keeps entries of one date and time in file order", ["-d"],
     [TIE_1, EARLY, TIE_2, TIE_3], [TIE_1, TIE_2, TIE_3, EARLY]),
    ("-d -r keeps them in file order too", ["-d", "-r"],
     [TIE_1, EARLY, TIE_2, TIE_3], [EARLY, TIE_1, TIE_2, TIE_3]),
    ("-c keeps entries of one category in file order", ["-c"],
     [TIE_3, WORK, TIE_1, TIE_2], [TIE_3, TIE_1, TIE_2, WORK]),
    ("-c -r keeps them in file order too", ["-c", "-r"],
     [TIE_3, WORK, TIE_1, TIE_2], [WORK, TIE_3, TIE_1, TIE_2]),
]:
    CASES.append({"name": name, "args": ["jldump", "-s"] + options,
                  "files": {"jotlog.csv": b"".join(line(*r) for r in rows)},
                  "status": 0, "stdout": simple_rows(*shown)})


# Notes in several scripts. Under UTF-8 each cell pads and cuts by terminal
# columns, after whole characters (marks that follow the last one stay),
# so every "|" stands in one column; under C each byte is a column, as
# always. The cells as shown, padded to their columns:
SCRIPT_CELLS_UTF8 = [(c.encode(), t.encode()) for c, t in [
    ("Café      ", "Réunion à Zürich                       "),
    ("日本語    ", "東京で会議                             "),
    ("Дом       ", "Купить молоко, хлеб и кофе по дороге..."),
    ("Fest      ", "🎉 Party mit 🎂 und 🎈 bis spät in d..."),
    ("旅行      ", "a東京大阪京都名古屋札幌福岡神戸横浜... "),
    ("Marks     ", "x" * 26 + "e\u0301\u0302" + "x" * 8 + "e\u0301..."),
]] + [(b"Bad\xff      ", b"invalid \xff\xfe bytes" + b" " * 23)]


def script_table(cells, boxed):
    rows = b""
    for (time, _, _), (category, text) in zip(SCRIPT_NOTES, cells):
        if boxed:
            rows += b"| 2025-01-30 | %s | %s | %s |\n" % (time.encode(), category, text)
        else:
            rows += b"2025-01-30  %s  %s  %s\n" % (time.encode(), category,
                                                  text.rstrip(b" "))
    head, foot = (BOXED_HEAD, BOXED_FOOT) if boxed else (SIMPLE_HEAD, "")
    return head.encode() + rows + foot.encode()


for locale, cells in [("C.UTF-8", SCRIPT_CELLS_UTF8),
                      ("C", byte_cells(39))]:
    for options, boxed in [([], True), (["-s"], False)]:
        CASES.append({
            "name": "%s, %s table: notes in several scripts" % (
                locale, "boxed" if boxed else "simple"),
            "args": ["jldump"] + options, "env": {"LC_ALL": locale},
            "files": {"jotlog.csv": script_lines()},
            "status": 0, "stdout": script_table(cells, boxed)})
        if locale != "C":
            CASES[-1]["posix_only"] = BYTES_ON_WINDOWS

CASES += [
    # LC_ALL wins over LC_CTYPE and LANG; a locale that is no UTF-8, or
    # one not installed, counts as C.
    {"name": "locale from LC_CTYPE when LC_ALL is unset",
     "args": ["jldump"], "env": {"LC_ALL": None, "LC_CTYPE": "C.UTF-8"},
     "files": {"jotlog.csv": script_lines()},
     "status": 0, "stdout": script_table(SCRIPT_CELLS_UTF8, True),
     "posix_only": BYTES_ON_WINDOWS},
    {"name": "LC_ALL=C wins over a UTF-8 LANG",
     "args": ["jldump"], "env": {"LC_ALL": "C", "LANG": "C.UTF-8"},
     "files": {"jotlog.csv": script_lines()},
     "status": 0, "stdout": script_table(byte_cells(39), True)},
    {"name": "a locale that is not installed counts as C",
     "args": ["jldump"], "env": {"LC_ALL": "xx_XX.UTF-8"},
     "files": {"jotlog.csv": script_lines()},
     "status": 0, "stdout": script_table(byte_cells(39), True)},
    {"name": "COLUMNS does not widen a table that goes to a pipe",
     "args": ["jldump"], "env": {"COLUMNS": "200"},
     "files": {"jotlog.csv": TWO}, "status": 0, "stdout": BOXED_ACTIVE},
]

# --from and --to: the table holds the notes of the range alone; lines
# outside it are neither shown, counted nor reported.
RANGED = (line("2024-02-29", "09:00", "A", "leap day")
          + b'2024-03-01,09:00,B         ,"in range, no closing quote\r\n'
          + line("2024-03-01", "10:00", "C", "first of March")
          + b'2O24-02-28,09:00,X         ,"no date, no closing quote\r\n'
          + line("2024-12-31", "23:59", "D", "new year's eve")
          + line("2025-01-01", "00:00", "E", "new year"))
RANGE_ROWS = {
    "A": ("2024-02-29", "09:00", "A", "leap day"),
    "C": ("2024-03-01", "10:00", "C", "first of March"),
    "D": ("2024-12-31", "23:59", "D", "new year's eve"),
    "E": ("2025-01-01", "00:00", "E", "new year"),
}
IN_RANGE_REJECTED = ('jldump: invalid line: '
                     '2024-03-01,09:00,B         ,"in range, no closing quote\n')
for args, keys, rejected in [
    (["--from", "2024-02-29", "--to", "2024-03-01"], "AC", True),
    (["--to", "2024-02"], "A", False),
    (["--from", "2024-03", "--to", "2024"], "CD", True),
    (["--from", "2024-12-31", "--to", "2025-01-01"], "DE", False),
    (["--from", "2025"], "E", False),
    (["-d", "--from", "2024-12"], "ED", False),
    (["--to", "2024-03-01", "-r"], "CA", True),
]:
    CASES.append({
        "name": "a range: " + " ".join(args), "args": ["jldump", "-s"] + args,
        "files": {"jotlog.csv": RANGED}, "status": 0,
        "stdout": simple_rows(*(RANGE_ROWS[k] for k in keys)),
        "stderr": IN_RANGE_REJECTED if rejected else ""})


def ranged_blocks():
    """3000 notes over a few blocks, of which the 300 of 2025-03 lie in a
    range, and their rows."""
    data, rows = [], []
    for i in range(3000):
        date = "2025-03-%02d" % (i % 28 + 1) if 1200 <= i < 1500 else "2025-02-01"
        data.append(line(date, "08:00", "N", "n%d" % i))
        if date.startswith("2025-03"):
            rows.append((date, "08:00", "N", "n%d" % i))
    return b"".join(data), rows


RANGED_BLOCKS, RANGED_BLOCK_ROWS = ranged_blocks()
CASES += [
    {"name": "a range over many blocks holds its 300 notes alone",
     "args": ["jldump", "-s", "--from", "2025-03", "--to", "2025-03"],
     "files": {"jotlog.csv": RANGED_BLOCKS}, "status": 0,
     "stdout": simple_rows(*RANGED_BLOCK_ROWS)},
    {"name": "a range of more than 500 notes shows the last 500 of the range",
     "args": ["jldump", "-s", "--from", "2025-02", "--to", "2025-02"],
     "files": {"jotlog.csv": numbered_lines(700)
               + line("2025-03-01", "08:00", "N", "after the range")},
     "status": 0, "stderr": left_out(700), "stdout": last_500(700)},
    {"name": "nothing in the range",
     "args": ["jldump", "--from", "2026"], "files": {"jotlog.csv": RANGED},
     "status": 0, "stdout": "No entries found.\n"},
    {"name": "a range of a date that does not exist",
     "args": ["jldump", "--to", "2023-02-29"], "files": {"jotlog.csv": RANGED},
     "status": 1, "stderr": "Error: Invalid date '2023-02-29' (use YYYY-MM-DD)\n"},
    {"name": "an empty range",
     "args": ["jldump", "--from", "today", "--to", "yesterday"],
     "files": {"jotlog.csv": RANGED},
     "status": 1, "stderr": "Error: Empty date range\n"},
    {"name": "--to without its value",
     "args": ["jldump", "--to"], "status": 1,
     "stderr": "jldump: --to requires a date\n" + USAGE},
]

# Ranges relative to the day of the run: the rows of the days in them.
def relative_rows(now):
    days = days_back(now)
    notes = b"".join(line(d.isoformat(), "12:00", "Work", "day %d" % i)
                     for i, d in enumerate(days))
    cases = []
    for start, end in [("today", None), ("yesterday", "today"), ("14d", "1w"),
                       (None, "1d"), ("2w", None)]:
        args = (["--from", start] if start else []) + (["--to", end] if end else [])
        rows = [(d.isoformat(), "12:00", "Work", "day %d" % i)
                for i, d in enumerate(days) if d in in_range(days, now, start, end)]
        cases.append({"name": "relative to the day of the run: " + " ".join(args),
                      "args": ["jldump", "-s"] + args, "files": {"jotlog.csv": notes},
                      "status": 0, "stdout": simple_rows(*rows)})
    return cases


CASES += at_instants(relative_rows)

# A file in time order: the table holds its newest 500, in either locale,
# and -d starts with the newest of all.
import datetime  # noqa: E402

DAYS = [(datetime.date(2024, 1, 1) + datetime.timedelta(days=i)).isoformat()
        for i in range(600)]
IN_TIME_ORDER = b"".join(line(day, "08:00", "Daily", "day %d" % i)
                         for i, day in enumerate(DAYS))
for locale in ("C", "C.UTF-8"):
    CASES += [
        {"name": "%s: -d shows the newest of a file in time order first" % locale,
         "args": ["jldump", "-s", "-d"], "env": {"LC_ALL": locale},
         "files": {"jotlog.csv": IN_TIME_ORDER},
         "status": 0, "stderr": left_out(600),
         "stdout": simple_rows(*[(DAYS[i], "08:00", "Daily", "day %d" % i)
                                 for i in range(599, 99, -1)])},
        {"name": "%s: rejected lines before and after the table's entries are each reported" % locale,
         "args": ["jldump", "-s"], "env": {"LC_ALL": locale},
         "files": {"jotlog.csv": b"first bad\r\n" + numbered_lines(501)
                   + b"last bad\n"},
         "status": 0,
         "stderr": "jldump: invalid line: first bad\n"
                   "jldump: invalid line: last bad\n" + left_out(501),
         "stdout": last_500(501)},
    ]

# Off a terminal every byte of a note is written as stored, control
# characters too, in the table and in the report of a rejected line.
for locale in ("C", "C.UTF-8"):
    CASES.append({
        "name": "%s: control characters reach a pipe as stored" % locale,
        "args": ["jldump", "-s"], "env": {"LC_ALL": locale},
        "files": {"jotlog.csv": line("2025-01-30", "09:00", b"a\x1bb",
                                     b"\x1b[31mred\x1b[0m over\rwrite\x7f")
                  + line("2025-01-30", "09:01", "Work", b"csi\xc2\x9b2J")
                  + b"bad\x1b]0;t\x07\r\n"},
        "status": 0, "stderr": b"jldump: invalid line: bad\x1b]0;t\x07\n",
        "stdout": SIMPLE_HEAD.encode()
        + b"2025-01-30  09:00  a\x1bb         \x1b[31mred\x1b[0m over\rwrite\x7f\n"
        + b"2025-01-30  09:01  Work        csi\xc2\x9b2J\n"})

# --wrap on a pipe (80 columns): the long text goes on below, broken at the
# last space that fits; --color=always bolds the titles even there.
WRAPPED = BOXED_ACTIVE.replace(
    "| Buy milk and bread and coffee beans ... |",
    "| Buy milk and bread and coffee beans on  |\n"
    "|            |       |            | the way home                            |")
CASES += [
    {"name": "--wrap, boxed", "args": ["jldump", "--wrap"], "files": {"jotlog.csv": TWO},
     "status": 0, "stdout": WRAPPED},
    {"name": "--wrap, simple", "args": ["jldump", "-s", "--wrap"],
     "files": {"jotlog.csv": TWO}, "status": 0,
     "stdout": SIMPLE_ACTIVE.replace("coffee beans ...", "coffee beans on\n"
                                     + " " * 31 + "the way home")},
    {"name": "--wrap breaks a word without spaces at the column's edge",
     "args": ["jldump", "-s", "--wrap"],
     "files": {"jotlog.csv": line("2025-01-30", "09:00", "A", "y" * 50)},
     "status": 0, "stdout": simple_rows(("2025-01-30", "09:00", "A", "y" * 39))
     + " " * 31 + "y" * 11 + "\n"},
    {"name": "--color=always into a pipe: bold titles",
     "args": ["jldump", "--color=always"], "files": {"jotlog.csv": TWO}, "status": 0,
     "stdout": BOXED_ACTIVE.replace("| Date", "\x1b[1m| Date").replace(
         "Free Text                               |",
         "Free Text                               |\x1b[m")},
    {"name": "--color that is no WHEN", "args": ["jldump", "--color", "sometimes"],
     "status": 1,
     "stderr": "jldump: invalid --color 'sometimes' (use auto, always or never)\n"
     + USAGE},
]


# Output for other programs: every entry, whole texts, bytes JSON can carry.
from machine_fixtures import (csv_notes, json_note, json_notes)  # noqa: E402

M_WORK = ("2025-01-30", "09:15", "Work", "Meeting at 3pm")
M_HOME = ("2025-01-30", "17:40", "Home",
          "Buy milk and bread and coffee beans on the way home")
M_OLD = ("2025-01-29", "08:00", "Work", "Standup, \"daily\"")
# Lines 1, 3 and 5 are entries; the short line takes no number.
M_FILE = (line(*M_WORK) + b"short\r\n" + b"not an entry at all\r\n"
          + line(*M_HOME) + b"\n" + line(*M_OLD, end=b"\n"))
M_INVALID = ("jldump: invalid line: short\n"
             "jldump: invalid line: not an entry at all\n"
             "jldump: invalid line: \n")
LONG_TEXT = "word " * 60  # 300 characters: no cut at 39 or at 125
BROKEN_BYTES = (b'2025-01-30,09:15,Caf\xc3\xa9     ,"bad \xff\xe2\x82 tab\t'
                b'bell\x07 del\x7f nul"\r\n'
                b'2025-01-30,09:16,Work      ,"cut \x00 here"\r\n')
MANY = b"".join(line("2025-02-%02d" % (1 + i % 28), "10:%02d" % (i % 60),
                     "C%d" % (i % 7), "note %d" % i) for i in range(600))

CASES += [
    {"name": "json: one record per entry in file order, invalid lines on stderr",
     "args": ["jldump", "--json"], "files": {"jotlog.csv": M_FILE},
     "status": 0, "stderr": M_INVALID,
     "stdout": json_notes((1, *M_WORK), (3, *M_HOME), (4, *M_OLD))},
    {"name": "csv: header, quoted text with doubled quotes, CR LF rows",
     "args": ["jldump", "--csv"], "files": {"jotlog.csv": M_FILE},
     "status": 0, "stderr": M_INVALID,
     "stdout": csv_notes((1, *M_WORK), (3, *M_HOME), (4, *M_OLD))},
    {"name": "json -d: newest first, ties of date and time in file order",
     "args": ["jldump", "-d", "--json"],
     "files": {"jotlog.csv": line(*M_OLD) + line(*M_HOME) + line(*M_WORK)
               + line(*M_HOME[:3], "again")},
     "status": 0,
     "stdout": json_notes((2, *M_HOME), (4, *M_HOME[:3], "again"),
                          (3, *M_WORK), (1, *M_OLD))},
    {"name": "csv -d -r: oldest first, ties still in file order",
     "args": ["jldump", "-d", "-r", "--csv"],
     "files": {"jotlog.csv": line(*M_HOME) + line(*M_OLD)
               + line(*M_HOME[:3], "again")},
     "status": 0,
     "stdout": csv_notes((2, *M_OLD), (1, *M_HOME), (3, *M_HOME[:3], "again"))},
    {"name": "json -c and -c -r: by the category as stored, ties in file order",
     "args": ["jldump", "-c", "--json"],
     "files": {"jotlog.csv": line(*M_WORK) + line(*M_HOME) + line(*M_OLD)},
     "status": 0,
     "stdout": json_notes((2, *M_HOME), (1, *M_WORK), (3, *M_OLD))},
    {"name": "csv -c -r: categories Z to A",
     "args": ["jldump", "-c", "-r", "--csv"],
     "files": {"jotlog.csv": line(*M_WORK) + line(*M_HOME) + line(*M_OLD)},
     "status": 0,
     "stdout": csv_notes((1, *M_WORK), (3, *M_OLD), (2, *M_HOME))},
    {"name": "json -r: the file's order reversed",
     "args": ["jldump", "-r", "--json"],
     "files": {"jotlog.csv": line(*M_WORK) + line(*M_HOME) + line(*M_OLD)},
     "status": 0,
     "stdout": json_notes((3, *M_OLD), (2, *M_HOME), (1, *M_WORK))},
    {"name": "json: the whole text, a line's last quote ends it",
     "args": ["jldump", "--json"],
     "files": {"jotlog.csv": line("2025-01-30", "09:15", "W", LONG_TEXT)
               + b'2025-01-30,09:15,,"say "hi" now" and more"\r\n'},
     "status": 0,
     "stdout": json_notes((1, "2025-01-30", "09:15", "W", LONG_TEXT),
                          (2, "2025-01-30", "09:15", "",
                           'say "hi" now" and more'))},
    {"name": "json: controls escaped, bytes of no UTF-8 as U+FFFD, a NUL ends the line",
     "args": ["jldump", "--json"], "files": {"jotlog.csv": BROKEN_BYTES},
     "status": 0,
     "stdout": ('{"line":1,"date":"2025-01-30","time":"09:15","category":'
                '"Caf\u00e9","text":"bad \ufffd\ufffd\ufffd tab\\tbell'
                '\\u0007 del\\u007f nul","tags":[]}\n').encode(),
     "stderr": 'jldump: invalid line: 2025-01-30,09:16,Work      ,"cut \n'},
    {"name": "csv: the bytes as stored, the category without its padding",
     "args": ["jldump", "--csv"], "files": {"jotlog.csv": BROKEN_BYTES},
     "status": 0,
     "stdout": csv_notes((1, "2025-01-30", "09:15", b"Caf\xc3\xa9",
                          b"bad \xff\xe2\x82 tab\tbell\x07 del\x7f nul")),
     "stderr": 'jldump: invalid line: 2025-01-30,09:16,Work      ,"cut \n'},
    {"name": "json: no cap at 500 entries and no note about it",
     "args": ["jldump", "--json"], "files": {"jotlog.csv": MANY},
     "status": 0,
     "stdout": json_notes(*[(i + 1, "2025-02-%02d" % (1 + i % 28),
                             "10:%02d" % (i % 60), "C%d" % (i % 7),
                             "note %d" % i) for i in range(600)])},
    {"name": "json: a line longer than the line buffer reads as its pieces",
     "args": ["jldump", "--json"],
     "files": {"jotlog.csv": b'2025-01-30,09:15,W,"' + b"x" * 400 + b'" '
               + b"y" * 200 + b'"\r\n'},
     "status": 0,
     "stdout": json_note(1, "2025-01-30", "09:15", "W", "x" * 400),
     "stderr": "jldump: invalid line: " + "y" * 123 + "\"\n"},
    {"name": "empty file: no line in json, the header alone in csv",
     "args": ["jldump", "--json"], "files": {"jotlog.csv": b""},
     "status": 0, "stdout": ""},
    {"name": "empty archive as csv: the header alone",
     "args": ["jldump", "-a", "--csv"], "files": {"jotlog.arc": b""},
     "status": 0, "stdout": csv_notes()},
    {"name": "archive with -s: -s is ignored, numbers of the archive",
     "args": ["jldump", "--archive", "-s", "--json"],
     "files": {"jotlog.csv": line(*M_OLD), "jotlog.arc": b"bad line one\n" + line(*M_WORK)},
     "status": 0, "stdout": json_notes((2, *M_WORK)),
     "stderr": "jldump: invalid line: bad line one\n"},
    {"name": "missing archive: the message, nothing on stdout, status 1",
     "args": ["jldump", "-a", "--csv"], "files": {"jotlog.csv": line(*M_OLD)},
     "status": 1, "stderr": "No archived entries found.\n"},
    {"name": "missing active file: the hint, nothing on stdout",
     "args": ["jldump", "--json"], "status": 1,
     "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv'\n"
               "Hint: Use 'jladd' to create your first entry\n"},
    {"name": "--json with --csv is refused",
     "args": ["jldump", "--json", "-d", "--csv"], "files": {"jotlog.csv": TWO},
     "status": 1,
     "stderr": "jldump: cannot use both --json and --csv\n" + USAGE},
]

CASES += [
    {"name": "json with a date range: only the range's notes, their own numbers",
     "args": ["jldump", "--json", "--from", "2025-01-30", "--to", "2025-01-30"],
     "files": {"jotlog.csv": line(*M_OLD) + b"bad line, out of range\r\n"
               + line(*M_WORK) + line(*M_HOME)},
     "status": 0, "stdout": json_notes((3, *M_WORK), (4, *M_HOME))},
]

# The table and the output for other programs order by one rule: the
# category as stored (a bare "Work" before a padded one), dates newest
# first, ties in file order.
STORED = [(1, "2025-01-30", "09:00", "Work      ", "padded"),
          (2, "2025-01-30", "09:00", "Work", "bare"),
          (3, "2025-01-29", "09:00", "Work x    ", "longer"),
          (4, "2025-01-30", "09:00", "Home      ", "home")]
STORED_FILE = b"".join(('%s,%s,%s,"%s"\r\n' % row[1:]).encode() for row in STORED)
for options, order in [(["-c"], [4, 2, 1, 3]), (["-c", "-r"], [3, 1, 2, 4]),
                       (["-d"], [1, 2, 4, 3]), (["-d", "-r"], [3, 1, 2, 4]),
                       (["-r"], [4, 3, 2, 1])]:
    rows = [(n, d, t, c.rstrip(), x)
            for n, d, t, c, x in (STORED[i - 1] for i in order)]
    CASES += [
        {"name": "one order, table: " + " ".join(options),
         "args": ["jldump", "-s", *options], "files": {"jotlog.csv": STORED_FILE},
         "status": 0, "stdout": simple_rows(*[row[1:] for row in rows])},
        {"name": "one order, csv: " + " ".join(options),
         "args": ["jldump", "--csv", *options], "files": {"jotlog.csv": STORED_FILE},
         "status": 0, "stdout": csv_notes(*rows)},
    ]

# -t alone and with the other options.
from tag_fixtures import TAGGED_FILE, tagged_rows  # noqa: E402

CASES += [
    {"name": "-t: the notes that carry the tag or one below it",
     "args": ["jldump", "--csv", "-t", "flat"], "files": {"jotlog.csv": TAGGED_FILE},
     "status": 0, "stdout": csv_notes(*tagged_rows(2, 4))},
    {"name": "-t twice: every one must hold",
     "args": ["jldump", "--json", "--tag", "flat", "-t", "#tax"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": json_notes(*tagged_rows(4)).encode()},
    {"name": "-t with -d: newest first",
     "args": ["jldump", "--json", "-d", "-t", "@anna"], "files": {"jotlog.csv": TAGGED_FILE},
     "status": 0, "stdout": json_notes(*tagged_rows(6, 1)).encode()},
    {"name": "-t with a range",
     "args": ["jldump", "--csv", "-t", "work", "--from", "2025-02"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": csv_notes(*tagged_rows(6))},
    {"name": "-t in the archive",
     "args": ["jldump", "--csv", "-a", "-t", "tax"], "files": {"jotlog.arc": TAGGED_FILE},
     "status": 0, "stdout": csv_notes(*tagged_rows(4))},
    {"name": "-t in the table",
     "args": ["jldump", "-s", "-t", "tax"], "files": {"jotlog.csv": TAGGED_FILE},
     "status": 0,
     "stdout": "Date        Time   Category    Free Text\n" + "-" * 73 + "\n"
               "2025-01-30  12:00  Home        pay #Flat/rent, then #tax/2026\n"},
    {"name": "-t that no note carries", "args": ["jldump", "-t", "none"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0, "stdout": "No entries found.\n"},
    {"name": "-t refuses what is no tag", "args": ["jldump", "-t", "a#b"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 1,
     "stderr": "Error: Invalid tag 'a#b'\n"},
]

# Output for other programs is written as bytes on every system.
for case in CASES:
    if "--json" in case["args"] or "--csv" in case["args"]:
        case["stdout_as_bytes"] = True
