"""Command-line cases of jldel: selection, refusals, preview, answers and the
bytes of both files afterwards."""

import os

from cli_fixtures import JOTLOG_VERSION, WINE_DEFAULT, alias_archive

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
    "\n"
    "Options:\n"
    "  -n LINE_NUMBER  Archive entry at specified line number\n"
    "  -d DATE         Archive all entries matching DATE (YYYY-MM-DD)\n"
    "  -l              Archive the last (most recent) entry\n"
    "  -y              Skip confirmation prompt\n"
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

# Selections that find nothing: the heading is out, the files untouched.
CASES += [
    {
        "name": "line number beyond the last entry",
        "args": ["jldel", "-n", "9"], "files": NOTES4, "status": 1,
        "stdout": HEAD,
        "stderr": "jldel: line 9 does not exist (file has 4 entries)\n",
    },
    {
        "name": "empty active file has 0 entries",
        "args": ["jldel", "-n", "1"], "files": {"jotlog.csv": b""},
        "status": 1, "stdout": HEAD,
        "stderr": "jldel: line 1 does not exist (file has 0 entries)\n",
    },
    {
        "name": "date of the right shape that no month has is taken and matches nothing",
        "args": ["jldel", "-d", "2025-02-31"], "files": NOTES4, "status": 1,
        "stdout": HEAD,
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
    (["-n", "4x"], [P4], E1 + E2 + E3, E4),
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


def set_active_mode(root):
    os.chmod(os.path.join(root, "notes", "jotlog.csv"), 0o604)


def new_archive_takes_active_mode(root):
    got = os.stat(os.path.join(root, "notes", "jotlog.arc")).st_mode & 0o7777
    return None if got == 0o604 else f"archive mode {oct(got)}"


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


def links_kept(root):
    notes = os.path.join(root, "notes")
    real = os.path.join(root, "real")
    for name in ("jotlog.csv", "jotlog.arc"):
        if not os.path.islink(os.path.join(notes, name)):
            return f"{name} is no longer a link"
    want = {"jotlog.csv": E1, "jotlog.arc": E3 + E2}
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
        "setup": set_active_mode, "status": 0,
        "stdout": preview(P1) + moved(1),
        "after": {"jotlog.csv": E2, "jotlog.arc": E1},
        "check": new_archive_takes_active_mode,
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
