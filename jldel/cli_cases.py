"""Command-line cases of jldel: selection, refusals, preview, answers and the
bytes of both files afterwards."""

import os

from cli_fixtures import (BYTES_ON_WINDOWS, JOTLOG_VERSION, WINE_DEFAULT,
                          alias_archive, at_instants, days_back, entry_line,
                          in_range, report_lost)

E1 = b'2025-01-30,14:30,Work      ,"Meeting at 3pm"\r\n'
E2 = b'2025-01-30,15:00,General   ,"Call Bob"\r\n'
E3 = b'2025-01-31,09:00,Home      ,"Buy milk"\r\n'
E4 = b'2025-02-01,10:00,General   ,"Plan trip"\r\n'
NOTES4 = {"jotlog.csv": E1 + E2 + E3 + E4}

P1 = "  Line 1: [2025-01-30 14:30] [Work] Meeting at 3pm\n"
P2 = "  Line 2: [2025-01-30 15:00] [General] Call Bob\n"
P3 = "  Line 3: [2025-01-31 09:00] [Home] Buy milk\n"
P4 = "  Line 4: [2025-02-01 10:00] [General] Plan trip\n"

HEAD = "The following entries will be archived:\n\n"
PROMPT = "Are you sure? [y/N]: "

USAGE = (
    "Usage: jldel -n LINE_NUMBER [-y]\n"
    "       jldel -d DATE [-y]\n"
    "       jldel -l [-y]\n"
    "       jldel -t TAG [-d DATE | --from WHEN --to WHEN] [-y]\n"
    "\n"
    "Options:\n"
    "  -n LINE_NUMBER  Archive entry at specified line number\n"
    "  -d DATE         Archive all entries matching DATE (YYYY-MM-DD)\n"
    "  -l              Archive the last entry of the file\n"
    "  --from WHEN     Archive all entries from WHEN on (YYYY-MM-DD, YYYY-MM, YYYY, today, yesterday, Nd, Nw)\n"
    "  --to WHEN       Archive all entries up to WHEN, as --from takes it\n"
    "  -t, --tag TAG   Archive all entries that carry TAG or a tag below it\n"
    "                  (#tag or @name; a word is #word); with -d or a\n"
    "                  range, those of it only; every -t must hold\n"
    "  -y              Skip confirmation prompt\n"
    "  -a              Restore from jotlog.arc instead\n"
    "\n"
    "Archived entries are moved to jotlog.arc and can be viewed with:\n"
    "  jldump -a, jlfind -a, jlcount -a\n"
)


def preview(*lines, count=None):
    n = len(lines) if count is None else count
    return HEAD + "".join(lines) + f"\n{n} entry(s) will be archived.\n"


def moved(n):
    return f"Archived {n} entry(s) to jotlog.arc\n"


CASES = []

# Refused command lines: nothing is read or written.
for args, message, usage in [
    ([], "jldel: must specify -n LINE_NUMBER, -d DATE, or -l\n", True),
    (["-y"], "jldel: must specify -n LINE_NUMBER, -d DATE, or -l\n", True),
    (["-n", "3", "-l"], "jldel: cannot combine -n, -d, and -l options\n", True),
    (["-n", "3", "-d", "2025-01-30"],
     "jldel: cannot combine -n, -d, and -l options\n", True),
    (["-l", "-d", "2025-01-30", "-n", "1"],
     "jldel: cannot combine -n, -d, and -l options\n", True),
    (["-n"], "jldel: -n requires a line number\n", True),
    (["-y", "-d"], "jldel: -d requires a date (YYYY-MM-DD)\n", True),
    (["-n", "0"], "jldel: invalid line number '0'\n", False),
    (["-n", "-2"], "jldel: invalid line number '-2'\n", False),
    (["-n", "abc"], "jldel: invalid line number 'abc'\n", False),
    (["-n", "-y"], "jldel: invalid line number '-y'\n", False),
    (["-n", "2147483648"], "jldel: invalid line number '2147483648'\n", False),
    (["-n", "99999999999999999999"],
     "jldel: invalid line number '99999999999999999999'\n", False),
    (["-n", "0", "-x"], "jldel: invalid line number '0'\n", False),
    # Digits and then anything else would have selected the leading number.
    *[(["-n", number, "-y"], f"jldel: invalid line number '{number}'\n", False)
      for number in ("2,3", "1-2", "3abc", "1.5", "2 ", "", " ", "+", "0x2")],
    (["-d", "2025-1-30"],
     "jldel: invalid date format '2025-1-30' (use YYYY-MM-DD)\n", False),
    (["-d", "2025-01-300"],
     "jldel: invalid date format '2025-01-300' (use YYYY-MM-DD)\n", False),
    *[(["-d", date, "-y"], f"jldel: invalid date format '{date}' (use YYYY-MM-DD)\n",
       False)
      for date in ("2026/12/24", "24-12-2026", "abcdefghij", "2025-01-3 ",
                   "2025-13-01", "2025-00-01", "2025-01-00", "2025-01-32",
                   "+025-01-30", "-y")],
    (["-x", "-h"], "jldel: unknown option '-x'\n", True),
    (["notes"], "jldel: unknown option 'notes'\n", True),
    (["-L"], "jldel: unknown option '-L'\n", True),
    (["-a"], "jldel: must specify -n LINE_NUMBER, -d DATE, or -l\n", True),
    (["-a", "-y", "-a"], "jldel: must specify -n LINE_NUMBER, -d DATE, or -l\n",
     True),
    (["-a", "-n", "1", "-l"], "jldel: cannot combine -n, -d, and -l options\n",
     True),
    (["--archive", "-l"], "jldel: unknown option '--archive'\n", True),
]:
    CASES.append({
        "name": "refused: " + " ".join(args),
        "args": ["jldel"] + args, "files": NOTES4, "status": 1,
        "stderr": message + (USAGE if usage else ""),
    })

# Help asked for goes to standard output.
for args in (["-h"], ["--help"], ["-h", "-x"], ["-n", "2", "--help"]):
    CASES.append({
        "name": "help: " + " ".join(args), "args": ["jldel"] + args,
        "files": NOTES4, "status": 0, "stdout": USAGE,
    })
for args in (["--version"], ["-y", "--version", "-x"]):
    CASES.append({
        "name": "version: " + " ".join(args), "args": ["jldel"] + args,
        "argv0": "./my-del", "files": NOTES4, "status": 0,
        "stdout": "jldel (jotlog) " + JOTLOG_VERSION + "\n",
    })

CASES += [
    {
        "name": "usage names the program as invoked",
        "args": ["./bin/jldel"], "status": 1,
        "stderr": "jldel: must specify -n LINE_NUMBER, -d DATE, or -l\n"
                  + USAGE.replace("jldel -", "./bin/jldel -"),
    },
    {
        "name": "no notes directory configured",
        "args": ["jldel", "-l"], "env": {"JOTLOG_PATH": None, "JOTLOG_HOME": None},
        "status": 1, "posix_only": WINE_DEFAULT,
        "stderr": "Error: JOTLOG_HOME environment variable not set\n"
                  "Hint: Set JOTLOG_PATH to specify notes directory\n",
    },
    {
        "name": "overlong notes path is refused before any file is opened",
        "args": ["jldel", "-l"], "env": {"JOTLOG_PATH": "/" + "d" * 600},
        "status": 1, "stderr": "Error: Path too long\n",
    },
    {
        "name": "missing active file",
        "args": ["jldel", "-n", "1", "-y"], "status": 1,
        "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv'\n",
    },
    {
        "name": "active file linked to a device is refused",
        "args": ["jldel", "-y", "-d", "2025-01-30"],
        "setup": lambda root: os.symlink("/dev/zero",
                                         os.path.join(root, "notes", "jotlog.csv")),
        "status": 1,
        "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv': Not a regular file\n",
    },
    {
        "name": "active file that is a FIFO is refused, not waited on",
        "args": ["jldel", "-l"],
        "setup": lambda root: os.mkfifo(os.path.join(root, "notes", "jotlog.csv")),
        "status": 1,
        "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv': Not a regular file\n",
    },
    {
        "name": "active file that is a directory is refused",
        "args": ["jldel", "-n", "1"],
        "setup": lambda root: os.mkdir(os.path.join(root, "notes", "jotlog.csv")),
        "status": 1,
        "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv': Is a directory\n",
    },
    {
        "name": "the default folder is where the notes are moved",
        "args": ["jldel", "-y", "-n", "2"],
        "env": {"JOTLOG_PATH": None, "JOTLOG_HOME": None, "XDG_DATA_HOME": "{root}"},
        "setup": lambda root: os.symlink("notes", os.path.join(root, "jotlog")),
        "files": NOTES4, "posix_only": WINE_DEFAULT, "status": 0,
        "stdout": HEAD + P2 + "\n1 entry(s) will be archived.\n"
                  "Archived 1 entry(s) to jotlog.arc\n",
        "after": {"jotlog.csv": E1 + E3 + E4, "jotlog.arc": E2},
    },
    {
        "name": "missing active file with -l",
        "args": ["jldel", "-l"], "status": 1,
        "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv'\n",
    },
]

# Selections that find nothing: only the error is printed, the files
# untouched.
CASES += [
    {
        "name": "line number beyond the last entry",
        "args": ["jldel", "-n", "9"], "files": NOTES4, "status": 1,
        "stdout": "",
        "stderr": "jldel: line 9 does not exist (file has 4 entries)\n",
    },
    {
        "name": "empty active file has 0 entries",
        "args": ["jldel", "-n", "1"], "files": {"jotlog.csv": b""},
        "status": 1, "stdout": "",
        "stderr": "jldel: line 1 does not exist (file has 0 entries)\n",
    },
    {
        "name": "date of the right shape that no month has is taken and matches nothing",
        "args": ["jldel", "-d", "2025-02-31"], "files": NOTES4, "status": 1,
        "stdout": "",
        "stderr": "jldel: no entries found matching date '2025-02-31'\n",
    },
    {
        "name": "-l on a file of short lines only",
        "args": ["jldel", "-l", "-y"],
        "files": {"jotlog.csv": b"\r\nshort\r\n\r\n12345678"},
        "status": 1, "stderr": "jldel: no entries to archive\n",
    },
]

# Answers at the prompt: only a leading y or Y moves anything.
for answer, status in [(b"y\n", 0), (b"Y\n", 0), (b"yes\n", 0),
                       (b"yellow submarine and more\n", 0)]:
    CASES.append({
        "name": f"answer {answer!r} confirms",
        "args": ["jldel", "-n", "2"], "files": NOTES4, "stdin": answer,
        "status": status, "stdout": preview(P2) + PROMPT + moved(1),
        "after": {"jotlog.csv": E1 + E3 + E4, "jotlog.arc": E2},
    })
for answer, status in [(b"n\n", 0), (b" y\n", 0), (b"\n", 0), (b"N", 0),
                       (b"", 1)]:
    CASES.append({
        "name": f"answer {answer!r} aborts with status {status}",
        "args": ["jldel", "-n", "2"], "files": NOTES4, "stdin": answer,
        "status": status, "stdout": preview(P2) + PROMPT + "Aborted.\n",
    })

# Which entries a selection takes, and what the files hold afterwards.
for args, shown, after_csv, after_arc in [
    (["-n", "2"], [P2], E1 + E3 + E4, E2),
    (["-n", "+4"], [P4], E1 + E2 + E3, E4),
    (["-n", " \t4"], [P4], E1 + E2 + E3, E4),
    (["-n", "2", "-n", "3"], [P3], E1 + E2 + E4, E3),
    (["-y", "-l", "-l"], [P4], E1 + E2 + E3, E4),
    (["-d", "2025-01-30"], [P1, P2], E3 + E4, E1 + E2),
    (["-d", "2025-01-31", "-d", "2025-02-01"], [P4], E1 + E2 + E3, E4),
]:
    CASES.append({
        "name": "selects: " + " ".join(args),
        "args": ["jldel", "-y"] + args, "files": NOTES4, "status": 0,
        "stdout": preview(*shown) + moved(len(shown)),
        "after": {"jotlog.csv": after_csv, "jotlog.arc": after_arc},
    })

SHORT = b"\r\n" + b"note\r\n"
CASES += [
    {
        "name": "short lines stay in place and take no line number",
        "args": ["jldel", "-y", "-n", "2"],
        "files": {"jotlog.csv": SHORT + E1 + b"\r\n" + E2 + b"x\r\n" + E3},
        "status": 0, "stdout": preview(P2) + moved(1),
        "after": {"jotlog.csv": SHORT + E1 + b"\r\n" + b"x\r\n" + E3,
                  "jotlog.arc": E2},
    },
    {
        "name": "moving every entry leaves the short lines",
        "args": ["jldel", "-y", "-d", "2025-01-30"],
        "files": {"jotlog.csv": E1 + b"\r\n" + E2 + b"\r\n"},
        "status": 0, "stdout": preview(P1, P2) + moved(2),
        "after": {"jotlog.csv": b"\r\n\r\n", "jotlog.arc": E1 + E2},
    },
    {
        "name": "moving the only entry leaves an empty active file",
        "args": ["jldel", "-y", "-l"], "files": {"jotlog.csv": E1},
        "status": 0, "stdout": preview(P1) + moved(1),
        "after": {"jotlog.csv": b"", "jotlog.arc": E1},
    },
    {
        "name": "moved lines are appended to an existing archive in file order",
        "args": ["jldel", "-y", "-d", "2025-01-30"],
        "files": {"jotlog.csv": E1 + E3 + E2, "jotlog.arc": E4},
        "status": 0,
        "stdout": preview(P1, P2.replace("Line 2", "Line 3")) + moved(2),
        "after": {"jotlog.csv": E3, "jotlog.arc": E4 + E1 + E2},
    },
    {
        "name": "archive without a last line break gets one before the moved line",
        "args": ["jldel", "-y", "-n", "1"],
        "files": {"jotlog.csv": E1, "jotlog.arc": E4[:-2]},
        "status": 0, "stdout": preview(P1) + moved(1),
        "after": {"jotlog.csv": b"", "jotlog.arc": E4 + E1},
    },
    {
        "name": "a moved last line without its break gets one in the archive",
        "args": ["jldel", "-y", "-l"],
        "files": {"jotlog.csv": E1 + E2[:-2]},
        "status": 0, "stdout": preview(P2) + moved(1),
        "after": {"jotlog.csv": E1, "jotlog.arc": E2},
    },
    {
        "name": "a kept last line without its break stays without",
        "args": ["jldel", "-y", "-n", "1"],
        "files": {"jotlog.csv": E1 + E2[:-2]},
        "status": 0, "stdout": preview(P1) + moved(1),
        "after": {"jotlog.csv": E2[:-2], "jotlog.arc": E1},
    },
    {
        "name": "lone LF breaks are read as breaks and written as CR LF",
        "args": ["jldel", "-y", "-n", "1"],
        "files": {"jotlog.csv": E1[:-2] + b"\n" + E2[:-2] + b"\n\n"},
        "status": 0, "stdout": preview(P1) + moved(1),
        "after": {"jotlog.csv": E2 + b"\r\n", "jotlog.arc": E1},
    },
    {
        "name": "a line of 9 characters and its break is an entry",
        "args": ["jldel", "-y", "-n", "2"],
        "files": {"jotlog.csv": b"123456789\r\n" + E2},
        "status": 0, "stdout": preview(P2) + moved(1),
        "after": {"jotlog.csv": b"123456789\r\n", "jotlog.arc": E2},
    },
    {
        "name": "a last line of 9 characters without a break is none",
        "args": ["jldel", "-y", "-l"],
        "files": {"jotlog.csv": E1 + b"123456789"},
        "status": 0, "stdout": preview(P1) + moved(1),
        "after": {"jotlog.csv": b"123456789", "jotlog.arc": E1},
    },
    {
        # The preview sees the line as a line buffer holds it, up to the NUL,
        # where no closing quote is left; the move takes every byte.
        "name": "NUL and other bytes reach both files whole",
        "args": ["jldel", "-y", "-d", "2025-01-30"],
        "files": {"jotlog.csv": b'2025-01-30,14:30,Work      ,"a\x00b\xff"\r\n'
                                b'2025-01-31,14:30,Work      ,"c\x00\x01d"\r\n'},
        "status": 0,
        "stdout": HEAD + '  Line 1: 2025-01-30,14:30,Work      ,"a'
                  + "\n1 entry(s) will be archived.\n" + moved(1),
        "after": {"jotlog.csv": b'2025-01-31,14:30,Work      ,"c\x00\x01d"\r\n',
                  "jotlog.arc": b'2025-01-30,14:30,Work      ,"a\x00b\xff"\r\n'},
    },
]

# Preview forms.
CASES += [
    {
        "name": "line without quoted text previews whole",
        "args": ["jldel", "-y", "-n", "1"],
        "files": {"jotlog.csv": b"2025-01-30,14:30,Work,no quotes here\r\n"},
        "status": 0,
        "stdout": preview("  Line 1: 2025-01-30,14:30,Work,no quotes here\n")
                  + moved(1),
        "after": {"jotlog.csv": b"",
                  "jotlog.arc": b"2025-01-30,14:30,Work,no quotes here\r\n"},
    },
    {
        "name": "line with one quote and no break previews whole, without a break",
        "args": ["jldel", "-y", "-n", "1"],
        "files": {"jotlog.csv": b'2025-01-30,14:30,Work      ,"open'},
        "status": 0,
        "stdout": HEAD + '  Line 1: 2025-01-30,14:30,Work      ,"open'
                  + "\n1 entry(s) will be archived.\n" + moved(1),
        "after": {"jotlog.csv": b"",
                  "jotlog.arc": b'2025-01-30,14:30,Work      ,"open\r\n'},
    },
    {
        # The fields are the ones jldump reads: a line it rejects is not a
        # note, however many quotes it holds.
        "name": "a line the dump rejects previews whole",
        "args": ["jldel", "-y", "-d", "2025-01-30"],
        "files": {"jotlog.csv": b'2025-01-30,14:30,Work      ,xx"abc"\r\n'
                                b'2025-01-30,14:31,ab,cd,"t"\r\n'
                                b'2025-01-30,14:32,ab"cd","t"\r\n'},
        "status": 0,
        "stdout": preview('  Line 1: 2025-01-30,14:30,Work      ,xx"abc"\n',
                          '  Line 2: 2025-01-30,14:31,ab,cd,"t"\n',
                          '  Line 3: [2025-01-30 14:32] [ab"cd"] t\n')
                  + moved(3),
        "after": {"jotlog.csv": b"",
                  "jotlog.arc": b'2025-01-30,14:30,Work      ,xx"abc"\r\n'
                                b'2025-01-30,14:31,ab,cd,"t"\r\n'
                                b'2025-01-30,14:32,ab"cd","t"\r\n'},
    },
    {
        "name": "category ends at a comma or after ten characters",
        "args": ["jldel", "-y", "-d", "2025-01-30"],
        "files": {"jotlog.csv": b'2025-01-30,14:30,ab,"t1"\r\n'
                                b'2025-01-30,14:31,abcdefghijkl,"t2"\r\n'},
        "status": 0,
        "stdout": preview("  Line 1: [2025-01-30 14:30] [ab] t1\n",
                          "  Line 2: [2025-01-30 14:31] [abcdefghij] t2\n")
                  + moved(2),
        "after": {"jotlog.csv": b"",
                  "jotlog.arc": b'2025-01-30,14:30,ab,"t1"\r\n'
                                b'2025-01-30,14:31,abcdefghijkl,"t2"\r\n'},
    },
    {
        "name": "entry line of 10 to 15 characters is counted and moved unseen",
        "args": ["jldel", "-y", "-d", "2025-01-30"],
        "files": {"jotlog.csv": b"2025-01-30\r\n" + b"2025-01-30,14:\r\n" + E3},
        "status": 0, "stdout": preview(count=2) + moved(2),
        "after": {"jotlog.csv": E3,
                  "jotlog.arc": b"2025-01-30\r\n2025-01-30,14:\r\n"},
    },
]

# A line longer than the line buffer arrives in pieces of 499 characters,
# each numbered as the find program numbers it, but moves whole: each of its
# numbered pieces is listed under its own number and counted.
LONG = b'2025-01-30,14:30,Long      ,"' + b"x" * 1200 + b'"\r\n'
LONG_FIRST = LONG[:499].decode()
LONG_LISTED = (f"  Line 2: {LONG_FIRST}\n  Line 3: {'x' * 499}\n"
               f"  Line 4: {'x' * 231}\"\n")
for piece in ("2", "3", "4"):
    CASES.append({
        "name": f"long line moves whole when its piece {piece} is chosen",
        "args": ["jldel", "-y", "-n", piece],
        "files": {"jotlog.csv": E1 + LONG + E2},
        "status": 0, "stdout": preview(LONG_LISTED, count=3) + moved(3),
        "after": {"jotlog.csv": E1 + E2, "jotlog.arc": LONG},
    })


def line_of(length):
    """An entry line of length characters, its line break counted as one."""
    return b'2025-01-30,14:30,Long      ,"' + b"z" * (length - 31) + b'"\r\n'


# What follows the first 499 characters is a piece that is listed, one
# that is only counted (10 to 15 characters), or one that is neither.
for length, number, rest, count in [
    (560, "2", "  Line 2: " + "z" * 59 + '"\n', 2),
    (511, "2", "", 2),
    (504, "1", "", 1),
]:
    CASES.append({
        "name": f"a line of {length} characters is listed and counted by its numbered pieces",
        "args": ["jldel", "-y", "-n", number],
        "files": {"jotlog.csv": line_of(length) + E2},
        "status": 0,
        "stdout": preview(f"  Line 1: {line_of(length)[:499].decode()}\n" + rest,
                          count=count) + moved(count),
        "after": {"jotlog.csv": E2, "jotlog.arc": line_of(length)},
    })
CASES += [
    {
        "name": "entries after a long line keep the find program's numbers",
        "args": ["jldel", "-y", "-n", "5"],
        "files": {"jotlog.csv": E1 + LONG + E2},
        "status": 0, "stdout": preview(P2.replace("Line 2", "Line 5")) + moved(1),
        "after": {"jotlog.csv": E1 + LONG, "jotlog.arc": E2},
    },
    {
        "name": "-l takes a long last line whole",
        "args": ["jldel", "-y", "-l"],
        "files": {"jotlog.csv": E1 + LONG[:-2]},
        "status": 0,
        "stdout": HEAD + LONG_LISTED[:-1]
                  + "\n3 entry(s) will be archived.\n" + moved(3),
        "after": {"jotlog.csv": E1, "jotlog.arc": LONG},
    },
    {
        "name": "a date inside a long line's text does not split it",
        "args": ["jldel", "-y", "-d", "2025-01-31"],
        "files": {"jotlog.csv":
                  b'2025-01-30,14:30,Long      ,"' + b"y" * 470
                  + b'2025-01-31 more"\r\n' + E3},
        "status": 0,
        "stdout": preview("  Line 1: " + '2025-01-30,14:30,Long      ,"'
                          + "y" * 470 + "\n", '  Line 2: 2025-01-31 more"\n', P3)
                  + moved(3),
        "after": {"jotlog.csv": b"",
                  "jotlog.arc": b'2025-01-30,14:30,Long      ,"' + b"y" * 470
                  + b'2025-01-31 more"\r\n' + E3},
    },
]


# Modes, links and whatever stands at a temporary path.
def set_modes(root):
    os.chmod(os.path.join(root, "notes", "jotlog.csv"), 0o600)
    os.chmod(os.path.join(root, "notes", "jotlog.arc"), 0o640)


def modes_kept(root):
    got = [os.stat(os.path.join(root, "notes", n)).st_mode & 0o7777
           for n in ("jotlog.csv", "jotlog.arc")]
    return None if got == [0o600, 0o640] else f"modes now {got}"


def set_mode(name, mode):
    return lambda root: os.chmod(os.path.join(root, "notes", name), mode)


def mode_is(name, mode):
    def check(root):
        got = os.stat(os.path.join(root, "notes", name)).st_mode & 0o7777
        return None if got == mode else f"{name} mode {oct(got)}"
    return check


def plant_temp_links(root):
    with open(os.path.join(root, "victim"), "wb") as f:
        f.write(b"keep me\n")
    for name in ("jotlog.csv.tmp", "jotlog.arc.tmp"):
        os.symlink(os.path.join(root, "victim"),
                   os.path.join(root, "notes", name))


def victim_untouched(root):
    with open(os.path.join(root, "victim"), "rb") as f:
        data = f.read()
    leftovers = [n for n in os.listdir(os.path.join(root, "notes"))
                 if n.endswith(".tmp")]
    if leftovers:
        return f"left behind: {leftovers}"
    return None if data == b"keep me\n" else f"victim now {data!r}"


def stale_temps(root):
    for name in ("jotlog.csv.tmp", "jotlog.arc.tmp"):
        with open(os.path.join(root, "notes", name), "wb") as f:
            f.write(b"stale\r\n")


def link_data_files(root):
    real = os.path.join(root, "real")
    os.mkdir(real)
    for name, data in (("jotlog.csv", E1 + E2), ("jotlog.arc", E3)):
        with open(os.path.join(real, name), "wb") as f:
            f.write(data)
        os.symlink(os.path.join("..", "real", name),
                   os.path.join(root, "notes", name))


def links_kept(root, want=None):
    notes = os.path.join(root, "notes")
    real = os.path.join(root, "real")
    for name in ("jotlog.csv", "jotlog.arc"):
        if not os.path.islink(os.path.join(notes, name)):
            return f"{name} is no longer a link"
    want = want or {"jotlog.csv": E1, "jotlog.arc": E3 + E2}
    got = {n: open(os.path.join(real, n), "rb").read() for n in want}
    if got != want:
        return f"link targets now {got!r}"
    if sorted(os.listdir(real)) != ["jotlog.arc", "jotlog.csv"]:
        return f"beside the targets: {sorted(os.listdir(real))}"
    return None


def archive_links_to(target):
    def setup(root):
        os.symlink(target, os.path.join(root, "notes", "jotlog.arc"))
    return setup


def archive_is_dir(root):
    os.mkdir(os.path.join(root, "notes", "jotlog.arc"))


REFUSED_ARCHIVE = "Error: Cannot open archive file '{notes}{sep}jotlog.arc'\n"


def refused_archive(reason):
    return REFUSED_ARCHIVE.replace("'\n", "': " + reason + "\n")



LINKS = ("a Unix symbolic link shows under wine as the file it names, and a "
         "link on Windows needs rights a user lacks")
CASES += [
    {
        "name": "both files keep their permission bits",
        "posix_only": "Windows keeps no permission bits",
        "args": ["jldel", "-y", "-n", "1"],
        "files": {"jotlog.csv": E1 + E2, "jotlog.arc": E3}, "setup": set_modes,
        "status": 0, "stdout": preview(P1) + moved(1),
        "after": {"jotlog.csv": E2, "jotlog.arc": E3 + E1}, "check": modes_kept,
    },
    {
        "name": "a new archive takes the active file's permission bits",
        "posix_only": "Windows keeps no permission bits",
        "args": ["jldel", "-y", "-n", "1"], "files": {"jotlog.csv": E1 + E2},
        "setup": set_mode("jotlog.csv", 0o604), "status": 0,
        "stdout": preview(P1) + moved(1),
        "after": {"jotlog.csv": E2, "jotlog.arc": E1},
        "check": mode_is("jotlog.arc", 0o604),
    },
    {
        "name": "links planted at the temporary paths are removed, not followed",
        "posix_only": LINKS,
        "args": ["jldel", "-y", "-n", "1"], "files": NOTES4,
        "setup": plant_temp_links, "status": 0,
        "stdout": preview(P1) + moved(1),
        "after": {"jotlog.csv": E2 + E3 + E4, "jotlog.arc": E1},
        "check": victim_untouched,
    },
    {
        "name": "stale temporary files are replaced",
        "args": ["jldel", "-y", "-n", "1"], "files": NOTES4,
        "setup": stale_temps, "status": 0, "stdout": preview(P1) + moved(1),
        "after": {"jotlog.csv": E2 + E3 + E4, "jotlog.arc": E1,
                  "jotlog.csv.tmp": None, "jotlog.arc.tmp": None},
    },
    {
        "name": "data files that are links stay links",
        "posix_only": LINKS,
        "args": ["jldel", "-y", "-n", "2"], "setup": link_data_files,
        "status": 0, "stdout": preview(P2) + moved(1), "check": links_kept,
    },
    {
        "name": "archive linked to a device is refused before anything is written",
        "posix_only": "Windows has no /dev/full",
        "args": ["jldel", "-y", "-n", "1"], "files": NOTES4,
        "setup": archive_links_to("/dev/full"), "status": 1,
        "stdout": preview(P1), "stderr": refused_archive("Not a regular file"),
    },
    {
        "name": "archive that is a directory is refused",
        "args": ["jldel", "-y", "-n", "1"], "files": NOTES4,
        "setup": archive_is_dir, "status": 1,
        "stdout": preview(P1), "stderr": refused_archive("Is a directory"),
    },
    {
        "name": "archive linked round in a loop is refused",
        "posix_only": LINKS,
        "args": ["jldel", "-y", "-n", "1"], "files": NOTES4,
        "setup": archive_links_to("jotlog.arc"), "status": 1,
        "stdout": preview(P1),
        "stderr": refused_archive("Too many levels of symbolic links"),
    },
]


# A link to a missing archive is a missing archive: the first move creates
# the file it names, relative to the link's folder, and the link stays.
def links(*pairs):
    def setup(root):
        for name, target in pairs:
            os.symlink(target, os.path.join(root, name))
        os.mkdir(os.path.join(root, "elsewhere"))
    return setup


def created_through(created, *chain):
    def check(root):
        for name in chain:
            if not os.path.islink(os.path.join(root, name)):
                return f"{name} is no longer a link"
        path = os.path.join(root, created)
        data = open(path, "rb").read() if os.path.isfile(path) else None
        return None if data == E1 else f"{created} holds {data!r}"
    return check


for label, chain, created in [
    ("a name beside it", [("notes/jotlog.arc", "gone.arc")], "notes/gone.arc"),
    ("another folder", [("notes/jotlog.arc", "../elsewhere/gone.arc")],
     "elsewhere/gone.arc"),
    ("a second link", [("notes/jotlog.arc", "second.arc"),
                       ("notes/second.arc", "../elsewhere/gone.arc")],
     "elsewhere/gone.arc"),
]:
    in_notes = created.startswith("notes/")
    CASES.append({
        "name": f"archive linked to a missing file in {label} is created there",
        "posix_only": LINKS,
        "args": ["jldel", "-y", "-n", "1"], "files": NOTES4,
        "setup": links(*chain), "status": 0, "stdout": preview(P1) + moved(1),
        "after": dict({"jotlog.csv": E2 + E3 + E4},
                      **({"gone.arc": E1} if in_notes else {})),
        "check": created_through(created, *(name for name, _ in chain)),
    })


# An archive that is the active file under another name, or its temporary,
# is refused before anything is written: both files stay byte for byte and
# no temporary is left, wherever the links lead.
def nothing_written(root):
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read() not in (E1 + E2, OLD_TMP):
                        return f"{path} changed"
            if name.endswith(".tmp") and name != "jotlog.csv.tmp":
                return f"{name} left behind"
    return None


OLD_TMP = b"left by a crash\r\n"
for kind, label, stale in [
    ("arc->csv", "a link to the active file", False),
    ("csv->arc", "what the active file links to", False),
    ("both->one", "the file both link to", False),
    ("hard", "a hard link of the active file", False),
    ("arc->tmp", "a link to the active file's stale temporary", True),
    ("arc->tmp", "a link to the active file's missing temporary", False),
]:
    CASES.append({
        "name": f"archive that is {label} is refused",
        "posix_only": LINKS,
        "args": ["jldel", "-y", "-l"],
        "files": dict({"jotlog.csv": E1 + E2},
                      **({"jotlog.csv.tmp": OLD_TMP} if stale else {})),
        "setup": alias_archive(kind), "status": 1, "stdout": preview(P2),
        "stderr": REFUSED_ARCHIVE, "check": nothing_written,
    })


# What was confirmed is what moves: another writer acting while jldel waits
# at its prompt must not get an unseen entry archived. The listed lines are
# compared by their bytes, not by their numbers.
def notes_write(name, data, append=False):
    def act(root):
        with open(os.path.join(root, "notes", name), "ab" if append else "wb") as f:
            f.write(data)
    return act


CHANGED = "Error: Notes changed since they were listed; nothing archived\n"

LONG_NOTES = {"jotlog.csv": E1 + LONG + E2}
LONG_EDITED = E1 + LONG.replace(b'x"', b'y"') + E2
SAME_DATE = E4.replace(b"2025-02-01", b"2025-01-30")
for name, args, files, meanwhile, listed, after in [
    ("an entry of the same date added while waiting is not archived unseen",
     ["-d", "2025-01-30"], NOTES4, notes_write("jotlog.csv", SAME_DATE, True),
     preview(P1, P2), E1 + E2 + E3 + E4 + SAME_DATE),
    ("a line number that names another entry after a move is refused",
     ["-n", "1"], NOTES4, notes_write("jotlog.csv", E2 + E3 + E4),
     preview(P1), E2 + E3 + E4),
    ("a listed entry gone while waiting is refused",
     ["-d", "2025-01-30"], NOTES4, notes_write("jotlog.csv", E1 + E3 + E4),
     preview(P1, P2), E1 + E3 + E4),
    ("a long line changed past its first piece while waiting is refused",
     ["-n", "2"], LONG_NOTES, notes_write("jotlog.csv", LONG_EDITED),
     preview(LONG_LISTED, count=3), LONG_EDITED),
]:
    CASES.append({
        "name": name, "args": ["jldel"] + args, "files": files,
        "wait_for": PROMPT, "meanwhile": meanwhile, "stdin": b"y\n",
        "status": 1, "stdout": listed + PROMPT, "stderr": CHANGED,
        "after": {"jotlog.csv": after, "jotlog.csv.tmp": None,
                  "jotlog.arc.tmp": None},
    })

CASES.append({
    "name": "appends while waiting leave the confirmed last entry to move",
    "args": ["jldel", "-l"], "files": NOTES4,
    "wait_for": PROMPT, "meanwhile": notes_write("jotlog.csv", E1, True),
    "stdin": b"y\n", "status": 0, "stdout": preview(P4) + PROMPT + moved(1),
    "after": {"jotlog.csv": E1 + E2 + E3 + E1, "jotlog.arc": E4},
})

# Entries archived meanwhile by another run move the listed ones up: the same
# bytes under new numbers still move.
CASES.append({
    "name": "listed entries that only moved up while waiting are archived",
    "args": ["jldel", "-d", "2025-01-30"], "files": {"jotlog.csv": E1 + E3 + E2},
    "wait_for": PROMPT, "stdin": b"y\n",
    "meanwhile": notes_write("jotlog.csv", E1 + E2),
    "status": 0,
    "stdout": preview(P1, P2.replace("Line 2", "Line 3")) + PROMPT + moved(2),
    "after": {"jotlog.csv": b"", "jotlog.arc": E1 + E2},
})
# A number selects anew: the listed note, now at another number, does not
# move, and nothing does.
CASES.append({
    "name": "-n refuses a listed entry that moved up while waiting",
    "args": ["jldel", "-n", "3"], "files": {"jotlog.csv": E1 + E3 + E2},
    "wait_for": PROMPT, "stdin": b"y\n",
    "meanwhile": notes_write("jotlog.csv", E1 + E2),
    "status": 1, "stdout": preview(P2.replace("Line 2", "Line 3")) + PROMPT,
    "stderr": "Error: Notes changed since they were listed; nothing archived\n",
    "after": {"jotlog.csv": E1 + E2, "jotlog.csv.tmp": None,
              "jotlog.arc.tmp": None},
})

# The preview under UTF-8 shows whole characters: a field cut at its width
# in bytes (10 for the date and the category, 5 for the time) ends before
# a character that does not fit. A stray byte, as an older add left when
# it cut a category, is a character of its own. Under C, bytes as always.
for name, stored, in_utf8, in_c in [
    ("a category of more than 10 bytes",
     '2025-01-30,09:15,日本語カテゴリ,"東京で会議"\r\n'.encode(),
     "[2025-01-30 09:15] [日本語] 東京で会議".encode(),
     "[2025-01-30 09:15] [日本語".encode() + b"\xe3] " + "東京で会議".encode()),
    ("a 10-byte cut inside a two-byte letter",
     '2025-01-30,09:16,Kategorieä,"Größe"\r\n'.encode(),
     "[2025-01-30 09:16] [Kategorie] Größe".encode(),
     b"[2025-01-30 09:16] [Kategorie\xc3] " + "Größe".encode()),
    ("a stray byte ending a category",
     '2025-01-30,09:17,日本語'.encode() + b'\xe3,"x"\r\n',
     "[2025-01-30 09:17] [日本語".encode() + b"\xe3] x",
     "[2025-01-30 09:17] [日本語".encode() + b"\xe3] x"),
    # The date takes 10 bytes before its comma, so a letter of more than
    # one byte leaves no comma there: not a note, listed as it stands.
    ("a date of letters of more than one byte",
     '2025年01月30日,09:15,Work,"x"\r\n'.encode(),
     '2025年01月30日,09:15,Work,"x"'.encode(),
     '2025年01月30日,09:15,Work,"x"'.encode()),
]:
    for locale, shown in [("C.UTF-8", in_utf8), ("C", in_c)]:
        CASES.append({
            "name": f"{locale}: preview of {name}",
            "args": ["jldel", "-n", "1"], "env": {"LC_ALL": locale},
            "files": {"jotlog.csv": stored}, "stdin": b"n\n", "status": 0,
            "stdout": (HEAD + "  Line 1: ").encode() + shown
            + ("\n\n1 entry(s) will be archived.\n" + PROMPT + "Aborted.\n").encode(),
        })
        if locale != "C":
            CASES[-1]["posix_only"] = BYTES_ON_WINDOWS

# Restoring from the archive (-a): the same selection, listing and answers,
# applied to jotlog.arc; the restored lines go back into jotlog.csv in date
# and time order.
R_HEAD = "The following entries will be restored:\n\n"
NO_ARCHIVE = "jldel: no archived entries to restore\n"


def r_preview(*lines, count=None):
    n = len(lines) if count is None else count
    return R_HEAD + "".join(lines) + f"\n{n} entry(s) will be restored.\n"


def restored(n):
    return f"Restored {n} entry(s) to jotlog.csv\n"


def numbered(preview_line, n):
    """A preview line of the tables above under another line number."""
    return "  Line %d:%s" % (n, preview_line.split(":", 1)[1])


ARC4 = {"jotlog.arc": E1 + E2 + E3 + E4}

# Nothing to restore: no archive (or a link to none) gives one message
# without a heading, and no active file is created.
for args in (["-n", "1"], ["-d", "2025-01-30"], ["-l"], ["-y", "-l"]):
    for label, setup in (("no archive", None),
                         ("a dangling archive link",
                          archive_links_to("gone.arc"))):
        case = {
            "name": f"{label}: -a " + " ".join(args),
            "args": ["jldel", "-a"] + args, "status": 1, "stderr": NO_ARCHIVE,
            "after": {"jotlog.csv": None},
        }
        if setup:
            case.update(setup=setup, posix_only=LINKS)
        CASES.append(case)

# Selections that find nothing in the archive.
for args, files, stdout, stderr in [
    (["-n", "9"], ARC4, "",
     "jldel: line 9 does not exist (archive has 4 entries)\n"),
    (["-n", "1"], {"jotlog.arc": b""}, "",
     "jldel: line 1 does not exist (archive has 0 entries)\n"),
    (["-d", "2025-03-01"], ARC4, "",
     "jldel: no archived entries found matching date '2025-03-01'\n"),
    (["-l"], {"jotlog.arc": b"\r\nshort\r\n"}, "", NO_ARCHIVE),
    (["-y", "-l"], {"jotlog.arc": b""}, "", NO_ARCHIVE),
]:
    CASES.append({
        "name": "restore finds nothing: " + " ".join(args) + f" ({len(files['jotlog.arc'])} bytes)",
        "args": ["jldel", "-a"] + args, "files": dict(files, **{"jotlog.csv": E1}),
        "status": 1, "stdout": stdout, "stderr": stderr,
    })

# Answers, and -a in any place among the other options.
RESTORE3 = {"jotlog.csv": E1 + E2 + E4, "jotlog.arc": E1 + E2 + E3}
for answer, status, done in [(b"y\n", 0, True), (b"Yes\n", 0, True),
                             (b"n\n", 0, False), (b"\n", 0, False),
                             (b"", 1, False)]:
    CASES.append({
        "name": f"restore: answer {answer!r}",
        "args": ["jldel", "-a", "-n", "3"], "files": RESTORE3,
        "stdin": answer, "status": status,
        "stdout": r_preview(P3) + PROMPT
                  + (restored(1) if done else "Aborted.\n"),
        "after": {"jotlog.csv": E1 + E2 + E3 + E4, "jotlog.arc": E1 + E2}
                 if done else {},
    })
for args in (["-a", "-y", "-n", "3"], ["-y", "-n", "3", "-a"],
             ["-n", "3", "-a", "-a", "-y"], ["-l", "-y", "-a"]):
    CASES.append({
        "name": "restore: " + " ".join(args),
        "args": ["jldel"] + args, "files": RESTORE3, "status": 0,
        "stdout": r_preview(P3) + restored(1),
        "after": {"jotlog.csv": E1 + E2 + E3 + E4, "jotlog.arc": E1 + E2},
    })

# The notes moved: a 1 would invite moving more.
CASES += [
    report_lost({"name": "moved though the report cannot be written",
                 "args": ["jldel", "-y", "-n", "1"], "files": NOTES4, "status": 0,
                 "after": {"jotlog.csv": E2 + E3 + E4, "jotlog.arc": E1}}),
    report_lost({"name": "restored though the report cannot be written",
                 "args": ["jldel", "-a", "-y", "-n", "3"], "files": RESTORE3, "status": 0,
                 "after": {"jotlog.csv": E1 + E2 + E3 + E4, "jotlog.arc": E1 + E2}}),
]


def at(time, text, date="2025-01-30"):
    return entry_line(date, time, "Work", text)


OLD = at("08:00", "archived before", date="2025-01-29")
S1, S2, S3 = at("14:30", "a"), at("14:30", "b"), at("14:30", "r")
X0, X1 = at("14:00", "early"), at("16:00", "late")
# A long line whose second piece begins with a later date than any note.
LONG_X = (b'2025-01-30,16:00,Long      ,"' + b"y" * 470 + b"2025-02-02,xx"
          + b'"\r\n')


def crlf_to_lf(data):
    return data.replace(b"\r\n", b"\n")


# Where restored lines go: before the first entry line, after them, whose
# first 16 characters are greater; the rest at the end. Each row: name,
# selection, active file (None: missing), archive, what is listed (lines,
# or a count of lines not shown), and both files afterwards.
for name, args, csv, arc, shown, after_csv, after_arc in [
    ("a file in order takes the note back at its place", ["-l"],
     E1 + E2 + E4, E3, [numbered(P3, 1)], E1 + E2 + E3 + E4, b""),
    ("every note of a date goes before the first later one",
     ["-d", "2025-01-30"], E3 + E4, OLD + E1 + E2,
     [numbered(P1, 2), numbered(P2, 3)], E1 + E2 + E3 + E4, OLD),
    ("a note later than all goes at the end", ["-l"], E1 + E2, E4,
     [numbered(P4, 1)], E1 + E2 + E4, b""),
    ("an unordered file: before the first greater entry", ["-l"],
     E4 + E1 + E3, E2, [numbered(P2, 1)], E2 + E4 + E1 + E3, b""),
    # Whatever order the archive holds them in, the lines go back in time
    # order; equal keys after the active file's own, in the archive's order.
    ("an unordered archive goes back in time order",
     ["-d", "2025-01-30"], E1 + E4, X1 + X0,
     ["  Line 1: [2025-01-30 16:00] [Work] late\n",
      "  Line 2: [2025-01-30 14:00] [Work] early\n"], X0 + E1 + X1 + E4, b""),
    ("equal keys: the active file's first, then the archive's in its order",
     ["-d", "2025-01-30"], S1 + E4, S3 + X0 + S2,
     ["  Line 1: [2025-01-30 14:30] [Work] r\n",
      "  Line 2: [2025-01-30 14:00] [Work] early\n",
      "  Line 3: [2025-01-30 14:30] [Work] b\n"], X0 + S1 + S3 + S2 + E4, b""),
    ("into an empty active file", ["-d", "2025-01-30"], b"", E1 + E2 + E3,
     [P1, P2], E1 + E2, E3),
    ("into a missing active file", ["-n", "2"], None, E1 + E3,
     [numbered(P3, 2)], E3, E1),
    ("a note of a minute that has others goes after them", ["-l"],
     S1 + S2 + E2, S3, ["  Line 1: [2025-01-30 14:30] [Work] r\n"],
     S1 + S2 + S3 + E2, b""),
    ("a long line goes back whole, listed and counted by its pieces", ["-l"],
     E1 + E2, LONG, [LONG_LISTED.replace("Line 2", "Line 1")
                     .replace("Line 3", "Line 2").replace("Line 4", "Line 3")],
     E1 + LONG + E2, b""),
    ("keys are compared only where a line starts, never inside a long one",
     ["-l"], E1 + LONG_X + E4, E3, [numbered(P3, 1)], E1 + LONG_X + E3 + E4,
     b""),
    ("short lines before the first greater entry stay before the note",
     ["-l"], E1 + b"\r\n" + b"note\r\n" + E4, E3, [numbered(P3, 1)],
     E1 + b"\r\nnote\r\n" + E3 + E4, b""),
    ("an active file's last line without its break gets one first", ["-l"],
     E1 + E2[:-2], E4, [numbered(P4, 1)], E1 + E2 + E4, b""),
    ("an archived last line without its break gets one", ["-l"], E1,
     E3 + E4[:-2], [numbered(P4, 2)], E1 + E4, E3),
    ("lone LF breaks of both files are written as CR LF", ["-n", "2"],
     crlf_to_lf(E1 + E4), crlf_to_lf(E2 + E3), [numbered(P3, 2)],
     E1 + E3 + E4, E2),
    ("a short line's key holds its break, which sorts before a comma",
     ["-n", "1"], E1, b"2025-01-30\r\n" + E4, 1, b"2025-01-30\r\n" + E1, E4),
    ("a key that is a prefix of another sorts first", ["-l"],
     b"2025-01-30,14", E1, [numbered(P1, 1)], b"2025-01-30,14\r\n" + E1, b""),
    ("a restored key that is a prefix goes first", ["-l"], E1,
     b"2025-01-30,14", 1, b"2025-01-30,14\r\n" + E1, b""),
]:
    lines, n = (([], shown) if isinstance(shown, int)
                else (shown, "".join(shown).count("  Line ")))
    CASES.append({
        "name": "restore: " + name, "args": ["jldel", "-a", "-y"] + args,
        "files": dict({"jotlog.arc": arc},
                      **({} if csv is None else {"jotlog.csv": csv})),
        "status": 0, "stdout": r_preview(*lines, count=n) + restored(n),
        "after": {"jotlog.csv": after_csv, "jotlog.arc": after_arc},
    })


# The last note archived three times over lies in the archive latest
# first; restored, the file is whole and in time order again.
DECEMBER = [entry_line("2026-12-0%d" % n, "09:00", "Work", "note-%d" % n)
            for n in range(1, 5)]
CASES.append({
    "name": "restore: notes archived one by one from the end come back in order",
    "args": ["jldel", "-a", "-y", "--from", "2026-12"],
    "files": {"jotlog.csv": b"".join(DECEMBER)},
    "before": [["jldel", "-y", "-l"]] * 3, "status": 0,
    "stdout": r_preview(*["  Line %d: [2026-12-0%d 09:00] [Work] note-%d\n"
                          % (i + 1, n, n) for i, n in enumerate((4, 3, 2))])
              + restored(3),
    "after": {"jotlog.csv": b"".join(DECEMBER), "jotlog.arc": b""},
})


# A missing active file is created for the restore, where a dangling link
# leads, with the archive's permission bits; a run that fails removes it.
def active_links_to_missing(root):
    os.mkdir(os.path.join(root, "elsewhere"))
    os.symlink("../elsewhere/notes.csv", os.path.join(root, "notes", "jotlog.csv"))


def created_at_link_target(want):
    def check(root):
        if not os.path.islink(os.path.join(root, "notes", "jotlog.csv")):
            return "jotlog.csv is no longer a link"
        path = os.path.join(root, "elsewhere", "notes.csv")
        data = open(path, "rb").read() if os.path.exists(path) else None
        return None if data == want else f"link target holds {data!r}"
    return check


CASES += [
    {
        "name": "a missing active file is created with the archive's permission bits",
        "posix_only": "Windows keeps no permission bits",
        "args": ["jldel", "-a", "-y", "-l"], "files": {"jotlog.arc": E1 + E2},
        "setup": set_mode("jotlog.arc", 0o640), "status": 0,
        "stdout": r_preview(P2) + restored(1),
        "after": {"jotlog.csv": E2, "jotlog.arc": E1},
        "check": mode_is("jotlog.csv", 0o640),
    },
    {
        "name": "a missing active file created for a restore that fails is removed",
        "args": ["jldel", "-a", "-y", "-n", "5"], "files": {"jotlog.arc": E1},
        "status": 1, "stdout": "",
        "stderr": "jldel: line 5 does not exist (archive has 1 entries)\n",
    },
    {
        "name": "a dangling active link: the restore creates the file it names",
        "posix_only": LINKS,
        "args": ["jldel", "-a", "-y", "-l"], "files": {"jotlog.arc": E1},
        "setup": active_links_to_missing, "status": 0,
        "stdout": r_preview(P1) + restored(1), "after": {"jotlog.arc": b""},
        "check": created_at_link_target(E1),
    },
    {
        "name": "a dangling active link: a failed restore creates nothing there",
        "posix_only": LINKS,
        "args": ["jldel", "-a", "-y", "-d", "2025-03-01"],
        "files": {"jotlog.arc": E1}, "setup": active_links_to_missing,
        "status": 1, "stdout": "",
        "stderr": "jldel: no archived entries found matching date '2025-03-01'\n",
        "check": created_at_link_target(None),
    },
]

# Files that cannot take part are refused as for the move.
CASES += [
    {
        "name": "restore: archive that is a directory is refused",
        "args": ["jldel", "-a", "-y", "-l"], "files": {"jotlog.csv": E1},
        "setup": archive_is_dir, "status": 1,
        "stderr": refused_archive("Is a directory"),
    },
    {
        "name": "restore: archive linked to a device is refused",
        "posix_only": "Windows has no /dev/zero",
        "args": ["jldel", "-a", "-l"], "files": {"jotlog.csv": E1},
        "setup": archive_links_to("/dev/zero"), "status": 1,
        "stderr": refused_archive("Not a regular file"),
    },
    {
        "name": "restore: archive linked round in a loop is refused",
        "posix_only": LINKS,
        "args": ["jldel", "-a", "-y", "-l"], "files": {"jotlog.csv": E1},
        "setup": archive_links_to("jotlog.arc"), "status": 1,
        "stderr": refused_archive("Too many levels of symbolic links"),
    },
    {
        "name": "restore: active file that is a directory is refused",
        "args": ["jldel", "-a", "-y", "-l"], "files": {"jotlog.arc": E1},
        "setup": lambda root: os.mkdir(os.path.join(root, "notes", "jotlog.csv")),
        "status": 1,
        "stderr": "Error: Cannot open file '{notes}{sep}jotlog.csv': Is a directory\n",
    },
    {
        "name": "restore: data files that are links stay links",
        "posix_only": LINKS,
        "args": ["jldel", "-a", "-y", "-l"],
        "setup": lambda root: (link_data_files(root), notes_write(
            "../real/jotlog.arc", E3 + E4)(root)),
        "status": 0, "stdout": r_preview(numbered(P4, 2)) + restored(1),
        "check": lambda root: links_kept(
            root, {"jotlog.csv": E1 + E2 + E4, "jotlog.arc": E3}),
    },
]
for kind, label in [("arc->csv", "a link to the active file"),
                    ("hard", "a hard link of the active file"),
                    ("arc->tmp", "a link to the active file's temporary")]:
    CASES.append({
        "name": f"restore: archive that is {label} is refused",
        "posix_only": LINKS,
        "args": ["jldel", "-a", "-y", "-l"],
        "files": dict({"jotlog.csv": E1 + E2},
                      **({"jotlog.csv.tmp": OLD_TMP} if kind == "arc->tmp" else {})),
        "setup": alias_archive(kind), "status": 1,
        "stdout": r_preview("  Line 1: left by a crash\n" if kind == "arc->tmp"
                            else P2),
        "stderr": REFUSED_ARCHIVE,
        "check": nothing_written,
    })

# What was confirmed is what goes back.
CASES += [
    {
        "name": "restore: a listed note taken meanwhile is refused",
        "args": ["jldel", "-a", "-d", "2025-01-30"],
        "files": {"jotlog.csv": E3, "jotlog.arc": E1 + E2},
        "wait_for": PROMPT, "meanwhile": notes_write("jotlog.arc", E1),
        "stdin": b"y\n", "status": 1, "stdout": r_preview(P1, P2) + PROMPT,
        "stderr": "Error: Notes changed since they were listed; nothing restored\n",
        "after": {"jotlog.arc": E1},
    },
    {
        "name": "restore: notes added to the active file meanwhile stay",
        "args": ["jldel", "-a", "-l"],
        "files": {"jotlog.csv": E1, "jotlog.arc": E2},
        "wait_for": PROMPT, "meanwhile": notes_write("jotlog.csv", E4, True),
        "stdin": b"y\n", "status": 0,
        "stdout": r_preview(numbered(P2, 1)) + PROMPT + restored(1),
        "after": {"jotlog.csv": E1 + E2 + E4, "jotlog.arc": b""},
    },
]

# The way out and the way back: on a file in time order with one note per
# minute, a move and the restore of the same selection give both files back
# byte for byte. An archive that did not exist is left empty.
LONG45 = LONG.replace(b"14:30", b"14:45")
for name, files, move, back, listed in [
    ("-n 3, then -a -l", NOTES4, ["-n", "3"], ["-l"], [numbered(P3, 1)]),
    ("-d, then -a -d, onto an archive", {"jotlog.csv": NOTES4["jotlog.csv"],
                                         "jotlog.arc": OLD},
     ["-d", "2025-01-30"], ["-d", "2025-01-30"],
     [numbered(P1, 2), numbered(P2, 3)]),
    ("a long line's piece, then -a -l",
     {"jotlog.csv": E1 + LONG45 + E2 + E3}, ["-n", "3"], ["-l"],
     [LONG_LISTED.replace("14:30", "14:45").replace("Line 2", "Line 1")
      .replace("Line 3", "Line 2").replace("Line 4", "Line 3")]),
]:
    n = "".join(listed).count("  Line ")
    CASES.append({
        "name": f"round trip: {name} gives the files back",
        "args": ["jldel", "-a", "-y"] + back, "files": files,
        "before": [["jldel", "-y"] + move], "status": 0,
        "stdout": r_preview(*listed, count=n) + restored(n),
        "after": {} if "jotlog.arc" in files else {"jotlog.arc": b""},
    })

# A text with quotes in it previews whole: it runs from the quote after the
# category to the line's last quote. The line moves as it is.
for what, text, shown in [
    ("quotes inside the text", 'say "hi" now"', 'say "hi" now'),
    ("a quote as the text's last character", 'say "hi""', 'say "hi"'),
    ("a text of quotes only", '"""', '""'),
    ("no closing quote, one inside: the text ends at it", 'open "x', "open "),
    ("what follows the last quote is left out", 'a" b "c" d', 'a" b "c'),
]:
    entry = b'2025-01-30,14:30,x         ,"' + text.encode() + b"\r\n"
    CASES.append({
        "name": "preview of a text: " + what,
        "args": ["jldel", "-y", "-n", "1"], "files": {"jotlog.csv": entry},
        "status": 0,
        "stdout": preview("  Line 1: [2025-01-30 14:30] [x] %s\n" % shown) + moved(1),
        "after": {"jotlog.csv": b"", "jotlog.arc": entry}})

# Date ranges: every entry of the range, listed and confirmed as -d's are.
NO_RANGE = "jldel: no entries found in the date range\n"
NO_ARCHIVED_RANGE = "jldel: no archived entries found in the date range\n"
for args, message, usage in [
    (["--from", "2025", "-n", "1"], "jldel: cannot combine -n, -d, and -l options\n", True),
    (["-d", "2025-01-30", "--to", "2025"],
     "jldel: cannot combine -n, -d, and -l options\n", True),
    (["--to", "today", "-l", "-a"], "jldel: cannot combine -n, -d, and -l options\n", True),
    (["-y", "--from"], "jldel: --from requires a date\n", True),
    (["--to", "2025-02-29"], "Error: Invalid date '2025-02-29' (use YYYY-MM-DD)\n", False),
    # Judged when met, before a later -h or a second mode.
    (["--from", "2025-13", "-h"], "Error: Invalid date '2025-13' (use YYYY-MM-DD)\n", False),
    (["--to", "x", "-n", "1"], "Error: Invalid date 'x' (use YYYY-MM-DD)\n", False),
    (["--from", "2025-02", "--to", "2025-01-31"], "Error: Empty date range\n", False),
]:
    CASES.append({
        "name": "refused: " + " ".join(args),
        "args": ["jldel"] + args, "files": NOTES4, "status": 1,
        "stderr": message + (USAGE if usage else ""),
    })

for args, shown, after_csv, after_arc in [
    (["--from", "2025-01-31"], [P3, P4], E1 + E2, E3 + E4),
    (["--to", "2025-01-30"], [P1, P2], E3 + E4, E1 + E2),
    (["--from", "2025-01", "--to", "2025-01"], [P1, P2, P3], E4, E1 + E2 + E3),
    (["--from", "2025-01-31", "--to", "2025-02-01"], [P3, P4], E1 + E2, E3 + E4),
    (["--to", "2025-12-31"], [P1, P2, P3, P4], b"", E1 + E2 + E3 + E4),
]:
    CASES.append({
        "name": "selects a range: " + " ".join(args),
        "args": ["jldel", "-y"] + args, "files": NOTES4, "status": 0,
        "stdout": preview(*shown) + moved(len(shown)),
        "after": {"jotlog.csv": after_csv, "jotlog.arc": after_arc},
    })

for answer, done in [(b"y\n", True), (b"n\n", False)]:
    CASES.append({
        "name": f"a range at the prompt: answer {answer!r}",
        "args": ["jldel", "--to", "2025-01"], "files": NOTES4,
        "stdin": answer, "status": 0,
        "stdout": preview(P1, P2, P3) + PROMPT + (moved(3) if done else "Aborted.\n"),
        "after": {"jotlog.csv": E4, "jotlog.arc": E1 + E2 + E3} if done else {},
    })
    CASES.append({
        "name": f"a restore of a range at the prompt: answer {answer!r}",
        "args": ["jldel", "-a", "--from", "2025-01-31"], "files": RESTORE3,
        "stdin": answer, "status": 0,
        "stdout": r_preview(P3) + PROMPT + (restored(1) if done else "Aborted.\n"),
        "after": {"jotlog.csv": E1 + E2 + E3 + E4, "jotlog.arc": E1 + E2}
                 if done else {},
    })

CASES += [
    {"name": "nothing in the range",
     "args": ["jldel", "-y", "--from", "2026"], "files": NOTES4, "status": 1,
     "stdout": "", "stderr": NO_RANGE},
    {"name": "a restore with -y of a range",
     "args": ["jldel", "-a", "-y", "--to", "2025-01-30"], "files": RESTORE3,
     "status": 0, "stdout": r_preview(P1, P2) + restored(2),
     "after": {"jotlog.csv": E1 + E1 + E2 + E2 + E4, "jotlog.arc": E3}},
    {"name": "no archived entry in the range",
     "args": ["jldel", "-a", "-y", "--from", "2025-02"], "files": RESTORE3,
     "status": 1, "stdout": "", "stderr": NO_ARCHIVED_RANGE},
]

# Ranges relative to the day of the run: the notes of the days in them go,
# and come back.
def relative_moves(now):
    days = days_back(now)
    lines = [entry_line(d.isoformat(), "12:00", "Work", "day %d" % i)
             for i, d in enumerate(days)]
    cases = []
    for direction, start, end in [("out", "today", None), ("out", "7d", "yesterday"),
                                  ("out", None, "2w"), ("out", "1w", "today"),
                                  ("back", "yesterday", None), ("back", "15d", "8d")]:
        args = (["--from", start] if start else []) + (["--to", end] if end else [])
        chosen = set(in_range(days, now, start, end))
        picked = [k for k, d in enumerate(days) if d in chosen]
        kept = b"".join(x for k, x in enumerate(lines) if k not in picked)
        moving = b"".join(lines[k] for k in picked)
        shown = [shown_line(k + 1, lines[k]) for k in picked]
        if direction == "out":
            cases.append({
                "name": "a range relative to the day of the run: " + " ".join(args),
                "args": ["jldel", "-y"] + args, "files": {"jotlog.csv": b"".join(lines)},
                "status": 0, "stdout": preview(*shown) + moved(len(shown)),
                "after": {"jotlog.csv": kept, "jotlog.arc": moving}})
        else:
            cases.append({
                "name": "a restore relative to the day of the run: " + " ".join(args),
                "args": ["jldel", "-a", "-y"] + args,
                "files": {"jotlog.csv": b"", "jotlog.arc": b"".join(lines)},
                "status": 0, "stdout": r_preview(*shown) + restored(len(shown)),
                "after": {"jotlog.csv": moving, "jotlog.arc": kept}})
    return cases


def shown_line(number, line):
    """A line in the preview's form."""
    date, time, category, text = line.decode().rstrip("\r\n").split(",", 3)
    return f"  Line {number}: [{date} {time}] [{category.rstrip()}] {text[1:-1]}\n"


CASES += at_instants(relative_moves)

# A range out and the same range back: a file in time order, over the turn
# of a month and of a year, comes back byte for byte.
YEARS = b"".join(entry_line(d, t, "Work", "note %s %s" % (d, t)) for d, t in [
    ("2024-12-30", "09:00"), ("2024-12-31", "23:59"), ("2025-01-01", "00:00"),
    ("2025-01-01", "00:00"), ("2025-01-31", "12:00"), ("2025-02-01", "08:00"),
    ("2025-06-15", "10:00"), ("2026-01-02", "11:00")])
for name, when, n in [("a month", ["--from", "2025-01", "--to", "2025-01"], 3),
                      ("up to the end of a year", ["--to", "2024-12-31"], 2),
                      ("from June on", ["--from", "2025-06"], 2),
                      ("everything", ["--to", "9999"], 8)]:
    CASES.append({
        "name": f"round trip of a range: {name} gives the file back",
        "args": ["jldel", "-a", "-y"] + when, "files": {"jotlog.csv": YEARS},
        "before": [["jldel", "-y"] + when], "status": 0,
        "judge": lambda root, before, status, out, err, n=n: (
            None if status == 0 and open(os.path.join(root, "notes", "jotlog.csv"), "rb").read() == YEARS
            and open(os.path.join(root, "notes", "jotlog.arc"), "rb").read() == b""
            and f"Restored {n} entry(s)" in out.decode() else
            f"status {status}, stdout {out!r}, stderr {err!r}"),
    })

# Off a terminal the listing shows a note's bytes as stored, control
# characters too.
for locale in ("C", "C.UTF-8"):
    CASES.append({
        "name": "%s: the listing writes control characters to a pipe as stored" % locale,
        "args": ["jldel", "-y", "-n", "1"], "env": {"LC_ALL": locale},
        "files": {"jotlog.csv": b'2025-01-30,14:30,a\x1bb      ,"\x1b[31mred\rx\xc2\x9b"\r\n'},
        "status": 0,
        "stdout": (HEAD + "  Line 1: [2025-01-30 14:30] [a\x1bb] \x1b[31mred\rx").encode()
        + b"\xc2\x9b\n\n1 entry(s) will be archived.\n" + moved(1).encode(),
        "after": {"jotlog.csv": b"",
                  "jotlog.arc": b'2025-01-30,14:30,a\x1bb      ,"\x1b[31mred\rx\xc2\x9b"\r\n'}})

# A line number is digits alone, and a selection that finds nothing prints
# only its error, in either locale.
for locale in ("C", "C.UTF-8"):
    for number in ("2,3", "1-2", "3abc", "1.5"):
        CASES.append({
            "name": f"{locale}: -n {number} -y is refused, nothing moved",
            "args": ["jldel", "-n", number, "-y"], "env": {"LC_ALL": locale},
            "files": NOTES4, "status": 1,
            "stderr": f"jldel: invalid line number '{number}'\n"})
    for args, stderr in [
        (["-n", "5"], "jldel: line 5 does not exist (file has 4 entries)\n"),
        (["-d", "2025-03-01"], "jldel: no entries found matching date '2025-03-01'\n"),
        (["-a", "-n", "2"], "jldel: line 2 does not exist (archive has 1 entries)\n"),
    ]:
        CASES.append({
            "name": f"{locale}: jldel {' '.join(args)} finding nothing prints only its error",
            "args": ["jldel", "-y"] + args, "env": {"LC_ALL": locale},
            "files": dict(NOTES4, **{"jotlog.arc": E1}), "status": 1,
            "stdout": "", "stderr": stderr})

# -t: the notes that carry a tag, alone or within -d or a range, listed and
# confirmed as a range is.
from tag_fixtures import TAGGED, line_of  # noqa: E402


def tagged_file(*numbers):
    return b"".join(line_of(*TAGGED[n - 1]) for n in numbers)


def listed(n):
    date, time, category, text = TAGGED[n - 1]
    return f"  Line {n}: [{date} {time}] [{category}] {text}\n"


ALL_TAGGED = tagged_file(1, 2, 3, 4, 5, 6)
for args, lines, answer in [
    (["-t", "flat"], [2, 4], "y\n"),
    (["--tag", "flat", "-d", "2025-01-30", "-y"], [4], None),
    (["-t", "work", "--from", "2025-02", "-y"], [6], None),
    (["-t", "flat", "-t", "tax", "-y"], [4], None),
    (["-t", "@anna", "-y"], [1, 6], None),
]:
    kept = [n for n in range(1, 7) if n not in lines]
    CASES.append({
        "name": "-t moves the notes that carry it: " + " ".join(args),
        "args": ["jldel"] + args, "files": {"jotlog.csv": ALL_TAGGED},
        "stdin": answer.encode() if answer else None, "status": 0,
        "stdout": preview(*[listed(n) for n in lines])
        + (PROMPT if answer else "") + moved(len(lines)),
        "after": {"jotlog.csv": tagged_file(*kept), "jotlog.arc": tagged_file(*lines)}})
CASES += [
    {"name": "-t declined at the prompt: nothing moves",
     "args": ["jldel", "-t", "flat"], "files": {"jotlog.csv": ALL_TAGGED},
     "stdin": b"n\n", "status": 0,
     "stdout": preview(listed(2), listed(4)) + PROMPT + "Aborted.\n"},
    {"name": "-t -a restores the archived notes that carry it",
     "args": ["jldel", "-a", "-y", "-t", "tax"],
     "files": {"jotlog.csv": b"", "jotlog.arc": ALL_TAGGED}, "status": 0,
     "stdout": r_preview(listed(4)) + restored(1),
     "after": {"jotlog.csv": tagged_file(4), "jotlog.arc": tagged_file(1, 2, 3, 5, 6)}},
    {"name": "-t that no note carries", "args": ["jldel", "-y", "-t", "none"],
     "files": {"jotlog.csv": ALL_TAGGED}, "status": 1,
     "stderr": "jldel: no entries found with tag '#none'\n"},
    {"name": "-t twice that no note carries", "args": ["jldel", "-t", "flat", "-t", "@b"],
     "files": {"jotlog.csv": ALL_TAGGED}, "status": 1,
     "stderr": "jldel: no entries found with tags '#flat' '@b'\n"},
    *[{"name": "-t refused with " + " ".join(other), "args": ["jldel", "-t", "flat"] + other,
       "files": {"jotlog.csv": ALL_TAGGED}, "status": 1,
       "stderr": "jldel: cannot combine -t with -n or -l\n" + USAGE}
      for other in (["-n", "2"], ["-l"])],
    {"name": "-t refuses what is no tag", "args": ["jldel", "-t", "x y"],
     "files": {"jotlog.csv": ALL_TAGGED}, "status": 1,
     "stderr": "Error: Invalid tag 'x y'\n"},
]
