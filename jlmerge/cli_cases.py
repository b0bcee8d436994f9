"""Command-line cases of jlmerge: refusals, the copies it takes, preview and
answers, the conflict copies merged and removed, the hint the other programs
give about them, and the git merge driver."""

import os

from cli_fixtures import (JOTLOG_VERSION, WINE_DEFAULT, alias_archive, entry_line,
                          report_lost)

E1 = entry_line("2025-01-30", "14:30", "Work", "Meeting at 3pm")
E2 = entry_line("2025-01-30", "15:00", "General", "Call Bob")
E3 = entry_line("2025-01-31", "09:00", "Home", "Buy milk")
E4 = entry_line("2025-02-01", "10:00", "General", "Plan trip")


def lf(line):
    return line.replace(b"\r\n", b"\n")


P1 = "  [2025-01-30 14:30] [Work] Meeting at 3pm\n"
P2 = "  [2025-01-30 15:00] [General] Call Bob\n"
P3 = "  [2025-01-31 09:00] [Home] Buy milk\n"
P4 = "  [2025-02-01 10:00] [General] Plan trip\n"

PROMPT = "Are you sure? [y/N]: "
NOTHING = "Nothing to merge: the notes hold every entry of the copies.\n"
SYNC = "jotlog.sync-conflict-20261226-101500-ABCDEFG.csv"
SYNC_ARC = "jotlog.sync-conflict-20261226-101500-ABCDEFG.arc"
DROPBOX = "jotlog (Laptop's conflicted copy 2026-12-26).csv"
HINT = "Hint: {n} conflict copy(s) beside the notes: merge them with 'jlmerge'\n"

USAGE = (
    "Usage: jlmerge [-y] [-n] [PATH...]\n"
    "       jlmerge --git BASE OURS THEIRS\n"
    "       jlmerge --resolve\n"
    "\n"
    "Options:\n"
    "  -y              Skip confirmation prompt\n"
    "  -n              List what would change, change nothing\n"
    "  --git           Merge one file for git, the result over OURS\n"
    "  --resolve       Merge the notes again where git left conflict markers\n"
    "\n"
    "Without PATH, merges the conflict copies beside jotlog.csv and\n"
    "removes them. A PATH is a notes folder, a copy of jotlog.arc\n"
    "(a name ending in .arc) or a copy of jotlog.csv.\n"
)


def listing(added=(), archived=(), counts=None):
    out = ""
    if added:
        out += "The following entries will be added to jotlog.csv:\n\n"
        out += "".join(added) + "\n"
    if archived:
        out += "The following entries will be archived to jotlog.arc:\n\n"
        out += "".join(archived) + "\n"
    a, r = counts if counts else (len(added), len(archived))
    return out + f"{a} entry(s) will be added, {r} archived.\n"


def merged(copies, added, archived):
    return (f"Merged {copies} copy(s): {added} entry(s) added, "
            f"{archived} archived\n")


def outside(files):
    """A setup that puts files (paths from the case's root) outside the
    notes folder, and a check that they are still there, unchanged."""
    def setup(root):
        for name, data in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def check(root):
        for name, data in files.items():
            with open(os.path.join(root, name), "rb") as f:
                if f.read() != data:
                    return f"{name} changed"
        return None
    return setup, check


CASES = []

# Refused command lines: nothing is read or written.
for args, message in [
    (["-x"], "jlmerge: unknown option '-x'\n"),
    (["--yes"], "jlmerge: unknown option '--yes'\n"),
    (["other", "-q"], "jlmerge: unknown option '-q'\n"),
    (["--git"], "jlmerge: --git takes BASE OURS THEIRS and nothing else\n"),
    (["--git", "a", "b"],
     "jlmerge: --git takes BASE OURS THEIRS and nothing else\n"),
    (["--git", "a", "b", "c", "d"],
     "jlmerge: --git takes BASE OURS THEIRS and nothing else\n"),
    (["-y", "--git", "a", "b", "c"],
     "jlmerge: --git takes BASE OURS THEIRS and nothing else\n"),
]:
    CASES.append({
        "name": "refused: " + " ".join(args), "args": ["jlmerge"] + args,
        "files": {"jotlog.csv": E1}, "status": 1, "stderr": message + USAGE,
    })

for args in (["-h"], ["--help"], ["-y", "-h", "-x"]):
    CASES.append({
        "name": "help: " + " ".join(args), "args": ["jlmerge"] + args,
        "status": 0, "stdout": USAGE,
    })
CASES += [
    {
        "name": "version", "args": ["jlmerge", "--version"], "status": 0,
        "stdout": "jlmerge (jotlog) " + JOTLOG_VERSION + "\n",
    },
    {
        "name": "usage names the program as invoked",
        "args": ["./bin/jlmerge", "-x"], "status": 1,
        "stderr": "jlmerge: unknown option '-x'\n"
                  + USAGE.replace("jlmerge [", "./bin/jlmerge [")
                  .replace("jlmerge --git", "./bin/jlmerge --git")
                  .replace("  jlmerge --resolve", "  ./bin/jlmerge --resolve"),
    },
    {
        "name": "no notes directory configured",
        "args": ["jlmerge"], "env": {"JOTLOG_PATH": None, "JOTLOG_HOME": None},
        "status": 1, "posix_only": WINE_DEFAULT,
        "stderr": "Error: JOTLOG_HOME environment variable not set\n"
                  "Hint: Set JOTLOG_PATH to specify notes directory\n",
    },
    {
        # A temporary that a killed run left goes before anything is read.
        "name": "no conflict copies", "args": ["jlmerge", "-y"],
        "files": {"jotlog.csv": E1, "jotlog.csv.tmp": E2}, "status": 0,
        "stdout": "No conflict copies to merge.\n",
        "after": {"jotlog.csv": E1, "jotlog.csv.tmp": None},
    },
    {
        "name": "no notes folder: no conflict copies either",
        "args": ["jlmerge"], "env": {"JOTLOG_PATH": "{root}/none"},
        "status": 0, "stdout": "No conflict copies to merge.\n",
    },
]

# A PATH that cannot take part is refused before anything is written.
own_setup = {
    "the notes folder under another name":
        (lambda root: os.symlink("notes", os.path.join(root, "alias")),
         "Error: Cannot merge 'alias': it is the notes' own folder\n"),
    "the active file under another name":
        (lambda root: os.link(os.path.join(root, "notes", "jotlog.csv"),
                              os.path.join(root, "alias")),
         "Error: Cannot merge 'alias': it is the notes' own file\n"),
    "a folder whose jotlog.arc is the notes' archive":
        (lambda root: (os.mkdir(os.path.join(root, "alias")),
                       os.symlink(os.path.join(root, "notes", "jotlog.arc"),
                                  os.path.join(root, "alias", "jotlog.arc"))),
         "Error: Cannot merge 'alias{sep}jotlog.arc': it is the notes' own file\n"),
}
for what, (setup, message) in own_setup.items():
    CASES.append({
        "name": "refused: " + what, "args": ["jlmerge", "-y", "alias"],
        "files": {"jotlog.csv": E1, "jotlog.arc": E2}, "setup": setup,
        "posix_only": "links", "status": 1, "stderr": message,
    })
CASES += [
    {
        "name": "refused: a PATH that does not exist, after one that does",
        "args": ["jlmerge", "-y", "other", "missing.csv"],
        "files": {"jotlog.csv": E1},
        "setup": outside({"other/jotlog.csv": E2})[0],
        "status": 1, "stderr": "Error: Cannot open file 'missing.csv'\n",
    },
    {
        "name": "refused: a PATH that is a FIFO, not waited on",
        "args": ["jlmerge", "-y", "fifo"], "files": {"jotlog.csv": E1},
        "setup": lambda root: os.mkfifo(os.path.join(root, "fifo")),
        "posix_only": "FIFOs", "timeout": 10, "status": 1,
        "stderr": "Error: Cannot open file 'fifo': Not a regular file\n",
    },
    {
        "name": "refused: a folder's jotlog.csv that is a directory",
        "args": ["jlmerge", "-y", "other"], "files": {"jotlog.csv": E1},
        "setup": lambda root: os.makedirs(os.path.join(root, "other", "jotlog.csv")),
        "status": 1,
        "stderr": "Error: Cannot open file 'other{sep}jotlog.csv': Is a directory\n",
    },
]

# Merging other folders and files: the rule, the listing, the bytes after.
setup, check = outside({"other/jotlog.csv": lf(E1 + E3 + E4),
                        "other/jotlog.arc": E2})
MISSING_ACTIVE = {
    "name": "a missing active file is created",
    "args": ["jlmerge", "-y", "laptop.csv"], "files": {"jotlog.arc": E1},
    "setup": outside({"laptop.csv": E3 + E2})[0],
    "status": 0, "stdout": listing([P2, P3]) + merged(1, 2, 0),
    "after": {"jotlog.csv": E2 + E3, "jotlog.arc": E1},
}
CASES += [
    {
        "name": "a folder: its notes added and its archive honoured",
        "args": ["jlmerge", "-y", "other"],
        "files": {"jotlog.csv": E1 + E2}, "setup": setup, "check": check,
        "status": 0,
        "stdout": listing([P3, P4], [P2]) + merged(1, 2, 1),
        "after": {"jotlog.csv": E1 + E3 + E4, "jotlog.arc": E2},
    },
    {
        "name": "-n lists and changes nothing",
        "args": ["jlmerge", "-n", "other"],
        "files": {"jotlog.csv": E1 + E2}, "setup": setup, "check": check,
        "status": 0, "stdout": listing([P3, P4], [P2]),
    },
    {
        "name": "merging the result again changes nothing",
        "args": ["jlmerge", "-y", "other"],
        "files": {"jotlog.csv": E1 + E3 + E4, "jotlog.arc": E2},
        "setup": setup, "check": check, "status": 0, "stdout": NOTHING,
    },
    {
        "name": "a copy of the archive by its name, and one of the active file",
        "args": ["jlmerge", "-y", "old.arc", "laptop.csv"],
        "files": {"jotlog.csv": E1 + E2 + E3},
        "setup": outside({"old.arc": E3, "laptop.csv": E4})[0],
        "status": 0,
        "stdout": listing([P4], [P3]) + merged(2, 1, 1),
        "after": {"jotlog.csv": E1 + E2 + E4, "jotlog.arc": E3},
    },
    MISSING_ACTIVE,
    dict(MISSING_ACTIVE,
         name="a missing active file is created; the archive's mode is kept",
         setup=lambda root: (MISSING_ACTIVE["setup"](root),
                             os.chmod(os.path.join(root, "notes", "jotlog.arc"), 0o640)),
         check=lambda root: None if os.stat(os.path.join(
             root, "notes", "jotlog.csv")).st_mode & 0o777 == 0o640
         else "active file not created with the archive's mode",
         posix_only="Windows keeps no permission bits"),
    {
        # Changed: a note in both files was a killed move's double, taken
        # out of the active file; no kill leaves one now, and a note
        # re-added after it was archived stays.
        "name": "a note in both files stays in both",
        "args": ["jlmerge", "-y", "empty.csv"],
        "files": {"jotlog.csv": E1 + E2, "jotlog.arc": E2},
        "setup": outside({"empty.csv": b""})[0], "status": 0,
        "stdout": NOTHING,
    },
    {
        "name": "a note written twice on purpose on a copy comes in twice",
        "args": ["jlmerge", "-y", "other"], "files": {"jotlog.csv": E1},
        "setup": outside({"other/jotlog.csv": E1 + E2 + E2})[0], "status": 0,
        "stdout": listing([P2, P2]) + merged(1, 2, 0),
        "after": {"jotlog.csv": E1 + E2 + E2},
    },
    {
        "name": "re-added on a copy after it was archived there: it comes in",
        "args": ["jlmerge", "-y", "other"],
        "files": {"jotlog.csv": E1, "jotlog.arc": E2},
        "setup": outside({"other/jotlog.csv": E1 + E2,
                          "other/jotlog.arc": E2})[0], "status": 0,
        "stdout": listing([P2]) + merged(1, 1, 0),
        "after": {"jotlog.csv": E1 + E2, "jotlog.arc": E2},
    },
    {
        # Changed: short lines were counted on standard output.
        "name": "short lines of a copy are no notes: left out and named",
        "args": ["jlmerge", "-y", "laptop.csv"], "files": {"jotlog.csv": E1},
        "setup": outside({"laptop.csv": b"#\r\n" + E2 + b"\r\nshort"})[0],
        "status": 0, "stdout": listing([P2]) + merged(1, 1, 0),
        "stderr": "jlmerge: 3 lines of laptop.csv are not notes; left out, "
                  "and laptop.csv kept\n",
        "after": {"jotlog.csv": E1 + E2},
    },
    {
        "name": "nothing to merge but a short line",
        "args": ["jlmerge", "-y", "laptop.csv"], "files": {"jotlog.csv": E1},
        "setup": outside({"laptop.csv": b"12345678\n"})[0], "status": 0,
        "stdout": NOTHING,
        "stderr": "jlmerge: 1 line of laptop.csv is not a note; left out, "
                  "and laptop.csv kept\n",
    },
    {
        "name": "an empty folder holds nothing to merge",
        "args": ["jlmerge", "-y", "other"], "files": {"jotlog.csv": E1},
        "setup": lambda root: os.mkdir(os.path.join(root, "other")),
        "status": 0, "stdout": NOTHING,
    },
]

# Answers at the prompt, as jldel's: only a leading y or Y merges.
for answer, status, done in [(b"y\n", 0, True), (b"Yes\n", 0, True),
                             (b"n\n", 0, False), (b"\n", 0, False),
                             (b"", 1, False)]:
    CASES.append({
        "name": f"answer {answer!r}", "args": ["jlmerge", "laptop.csv"],
        "files": {"jotlog.csv": E1 + E3},
        "setup": outside({"laptop.csv": E2})[0], "stdin": answer,
        "status": status,
        "stdout": listing([P2]) + PROMPT
                  + (merged(1, 1, 0) if done else "Aborted.\n"),
        **({"after": {"jotlog.csv": E1 + E2 + E3}} if done else {}),
    })


def append_note(root):
    with open(os.path.join(root, "notes", "jotlog.csv"), "ab") as f:
        f.write(E4)


CASES.append({
    "name": "notes changed at the prompt: nothing merged",
    "args": ["jlmerge", "laptop.csv"], "files": {"jotlog.csv": E1 + E3},
    "setup": outside({"laptop.csv": E2 + E4})[0],
    "wait_for": PROMPT, "meanwhile": append_note, "stdin": b"y\n",
    "status": 1, "stdout": listing([P2, P4]) + PROMPT,
    "stderr": "Error: Notes changed since they were listed; nothing merged\n",
    "after": {"jotlog.csv": E1 + E3 + E4},
})

# Conflict copies: merged in the order of their names, then removed.
# Files out of time order are merged in memory, files in order as streams:
# the same rule, the same listing and bytes after.
CASES += [
    {
        "name": "notes out of time order: archived and added as in order",
        "args": ["jlmerge", "-y", "other"], "files": {"jotlog.csv": E3 + E1},
        "setup": outside({"other/jotlog.csv": E1 + E2, "other/jotlog.arc": E3})[0],
        "status": 0, "stdout": listing([P2], [P3]) + merged(1, 1, 1),
        "after": {"jotlog.csv": E1 + E2, "jotlog.arc": E3},
    },
    {
        "name": "a conflict copy out of time order is merged and removed",
        "args": ["jlmerge", "-y"],
        "files": {"jotlog.csv": E1 + E4, SYNC: E4 + E2 + E1 + E3},
        "status": 0, "stdout": listing([P2, P3]) + merged(1, 2, 0),
        "after": {"jotlog.csv": E1 + E2 + E3 + E4, SYNC: None},
    },
]

CASES += [
    {
        "name": "conflict copies merged and removed",
        "args": ["jlmerge", "-y"],
        "files": {"jotlog.csv": E1 + E2, DROPBOX: lf(E1 + E2 + E4),
                  SYNC: E1 + E3, SYNC_ARC: E2},
        "status": 0,
        "stdout": listing([P3, P4], [P2]) + merged(3, 2, 1),
        "after": {"jotlog.csv": E1 + E3 + E4, "jotlog.arc": E2,
                  DROPBOX: None, SYNC: None, SYNC_ARC: None},
    },
    {
        "name": "conflict copies that hold nothing new are removed",
        "args": ["jlmerge", "-y"],
        "files": {"jotlog.csv": E1 + E2, SYNC: E1},
        "status": 0, "stdout": NOTHING,
        "after": {"jotlog.csv": E1 + E2, SYNC: None},
    },
    {
        "name": "-n keeps the conflict copies",
        "args": ["jlmerge", "-n"], "files": {"jotlog.csv": E1, SYNC: E1 + E2},
        "status": 0, "stdout": listing([P2]),
    },
    {
        # The listing reads the fields as jldump does: a note it rejects
        # (no closing quote) is listed as it stands.
        "name": "a line the dump rejects is listed as it stands",
        "args": ["jlmerge", "-n"],
        "files": {"jotlog.csv": E1,
                  SYNC: b'2025-01-30,14:40,Work      ,"abc\r\n' + E1},
        "status": 0,
        "stdout": listing(['  2025-01-30,14:40,Work      ,"abc\n']),
    },
    {
        "name": "declined: the conflict copies stay",
        "args": ["jlmerge"], "files": {"jotlog.csv": E1, SYNC: E2},
        "stdin": b"n\n", "status": 0,
        "stdout": listing([P2]) + PROMPT + "Aborted.\n",
    },
]

# The other programs point the conflict copies out, once, before anything
# else on standard error; their output and status are as ever.
HINT2 = HINT.replace("{n}", "2")
COPIES2 = {"jotlog.csv": E1, SYNC: E2, DROPBOX: E3}
for args, status, stdout, stderr in [
    (["jlcount"], 0, "Total entries: 1\n", ""),
    (["jlfind", "-s", "nothing"], 1, None, None),
    (["jldump", "-s"], 0, None, ""),
    (["jldel", "-n", "5", "-y"], 1, None,
     "jldel: line 5 does not exist (file has 1 entries)\n"),
    (["jlcount", "-a"], 0, "No archived entries.\n", ""),
]:
    case = {
        "name": "hint of conflict copies: " + " ".join(args), "args": args,
        "files": COPIES2, "status": status,
    }
    if stderr is not None:
        case["stderr"] = HINT2 + stderr
    if stdout is not None:
        case["stdout"] = stdout
    if stderr is None or stdout is None:
        # Only the hint's place is pinned down: the rest is each program's.
        case["judge"] = (lambda want_status: lambda root, before, st, out, err:
                         None if st == want_status and err.replace(b"\r\n", b"\n")
                         .startswith(HINT2.encode()) and err.count(b"conflict cop") == 1
                         else f"status {st}, stderr {err!r}")(status)
    CASES.append(case)
CASES.append({
    "name": "hint of conflict copies: jladd, and the entry is added",
    "args": ["jladd", "note"], "files": {SYNC_ARC: E2}, "status": 0,
    "judge": lambda root, before, st, out, err:
        None if st == 0 and err.replace(b"\r\n", b"\n") == HINT.replace("{n}", "1").encode()
        and out.startswith(b"Entry added") else f"status {st}, {out!r} {err!r}",
})

# The git merge driver: the result over OURS, nothing else touched.
G = {"base": E1 + E2, "ours": E1 + E2 + E4, "theirs": E1 + E3}
setup, check = outside({"base": G["base"], "theirs": G["theirs"]})
CASES += [
    {
        "name": "--git: ours added, theirs archived and added",
        "args": ["jlmerge", "--git", "base", "ours", "theirs"],
        "setup": lambda root: (setup(root), outside({"ours": G["ours"]})[0](root)),
        "check": lambda root: check(root) or (
            None if open(os.path.join(root, "ours"), "rb").read() == E1 + E3 + E4
            else "ours: " + repr(open(os.path.join(root, "ours"), "rb").read())),
        "status": 0,
    },
    {
        "name": "--git: a file that cannot be read",
        "args": ["jlmerge", "--git", "base", "ours", "missing"],
        "setup": lambda root: (setup(root), outside({"ours": G["ours"]})[0](root)),
        "check": lambda root: None if open(os.path.join(root, "ours"), "rb").read()
            == G["ours"] else "ours changed",
        "status": 1, "stderr": "Error: Cannot open file 'missing'\n",
    },
]

# An archive that is the active file under another name tells what stays
# active: it is refused, also when the merge would leave it as it is, so
# that the one file is never rewritten with what the archive lacks.
def one_file_unchanged(root):
    notes = os.path.join(root, "notes")
    if not os.path.samefile(os.path.join(notes, "jotlog.csv"),
                            os.path.join(notes, "jotlog.arc")):
        return "the two names no longer name one file"
    with open(os.path.join(notes, "jotlog.csv"), "rb") as f:
        if f.read() != E1 + E2:
            return "the notes changed"
    if any(n.endswith(".tmp") for _, _, names in os.walk(root) for n in names):
        return "a temporary is left"
    return None


for kind in ("arc->csv", "csv->arc", "both->one", "hard"):
    CASES.append({
        "name": f"refused: an archive that is the active file ({kind})",
        "args": ["jlmerge", "-y", "other"], "files": {"jotlog.csv": E1 + E2},
        "setup": lambda root, kind=kind: (
            alias_archive(kind)(root),
            outside({"other/jotlog.csv": E1 + E3})[0](root)),
        "posix_only": "links", "status": 1,
        "stderr": "Error: Cannot open archive file '{notes}{sep}jotlog.arc'\n",
        "check": one_file_unchanged,
    })

# git's conflict markers, as a merge without the driver leaves them.
def markers(ours, theirs, base=None, eol=b"\r\n", label=b"HEAD"):
    hunk = b"<<<<<<< " + label + eol + ours
    if base is not None:
        hunk += b"||||||| base" + eol + base
    return hunk + b"=======" + eol + theirs + b">>>>>>> origin/main" + eol


MARKED_HINT = ("Hint: jotlog.csv holds git conflict markers: "
               "resolve them with 'jlmerge --resolve'\n")
ARC_HINT = MARKED_HINT.replace("jotlog.csv", "jotlog.arc")
MARKED = {"jotlog.csv": E1 + markers(E2, E3)}

# Every program names the file once, and counts and lists no marker line.
for args, status, stdout, hint in [
    (["jlcount"], 0, "Total entries: 3\n", MARKED_HINT),
    (["jlfind", "-n", "l"], 0, "2\n", MARKED_HINT),
    (["jlfind", "-n", "HEAD"], 1, "0\n", MARKED_HINT),
    (["jldel", "-n", "4", "-y"], 1, None, MARKED_HINT +
     "jldel: line 4 does not exist (file has 3 entries)\n"),
    (["jledit", "-n", "4", "x"], 1, None, None),
]:
    case = {"name": "markers hint: " + " ".join(args), "args": args,
            "files": MARKED, "status": status}
    if stdout is not None:
        case["stdout"] = stdout
    if hint is not None:
        case["stderr"] = hint
    else:
        case["judge"] = (lambda want: lambda root, before, st, out, err:
                         None if st == want and err.count(b"holds git conflict markers") == 1
                         else f"status {st}, stderr {err!r}")(status)
    CASES.append(case)
# A stray marker line (no hunk opens before it) amid runs of plain lines:
# every reader, run by run or piece by piece, numbers the notes alike, so
# that jldel -n takes the note jlfind showed.
STRAY = b"".join(b'2025-01-30,09:00,Work      ,"note %d"\r\n' % i for i in range(300))
for stray in (b">>>>>>> origin/main\r\n", b"||||||| base\r\n"):
    files = {"jotlog.csv": STRAY + stray + STRAY}
    hint = MARKED_HINT
    for args, stdout in [
        (["jlcount"], "Total entries: 600\n"),
        (["jlfind", "-s", "note 299"],
         "Ln   Date        Time   Category    Free Text\n"
         + "-" * 72 + "\n"
         + "300  2025-01-30  09:00  Work        note 299\n"
         + "600  2025-01-30  09:00  Work        note 299\n\n2 match(es) found.\n"),
    ]:
        CASES.append({"name": "a stray marker line: " + " ".join(args) + " "
                      + stray[:7].decode(), "args": args, "files": files,
                      "status": 0, "stdout": stdout, "stderr": hint})
    CASES.append({
        "name": "a stray marker line: jldel -n takes the note jlfind numbers "
                + stray[:7].decode(),
        "args": ["jldel", "-n", "301", "-y"], "files": files, "status": 0,
        "stdout": "The following entries will be archived:\n\n"
                  "  Line 301: [2025-01-30 09:00] [Work] note 0\n\n"
                  "1 entry(s) will be archived.\nArchived 1 entry(s) to jotlog.arc\n",
        "stderr": hint,
        "after": {"jotlog.csv": STRAY + stray + STRAY[STRAY.index(b"\n") + 1:],
                  "jotlog.arc": STRAY[:STRAY.index(b"\n") + 1]}})
CASES += [
    {"name": "markers hint: jldump lists the notes alone",
     "args": ["jldump", "-s"], "files": MARKED, "status": 0,
     "stderr": MARKED_HINT,
     "judge": lambda root, before, st, out, err:
        None if st == 0 and err.replace(b"\r\n", b"\n") == MARKED_HINT.encode() and b"<<<" not in out
        and out.count(b"2025-") == 3 else f"status {st}, {out!r} {err!r}"},
    {"name": "markers hint: jladd, and the entry is added",
     "args": ["jladd", "note"], "files": MARKED, "status": 0,
     "judge": lambda root, before, st, out, err:
        None if st == 0 and err.replace(b"\r\n", b"\n") == MARKED_HINT.encode()
        and out.startswith(b"Entry added") else f"status {st}, {out!r} {err!r}"},
    {"name": "markers hint: the archive's, with -a", "args": ["jlcount", "-a"],
     "files": {"jotlog.csv": E4, "jotlog.arc": markers(E1, E2, eol=b"\n")},
     "status": 0, "stdout": "Total archived entries: 2\n", "stderr": ARC_HINT},
    {"name": "markers hint: none for a note that holds marker characters",
     "args": ["jlcount"], "files": {"jotlog.csv": entry_line(
         text="<<<<<<< HEAD") + E1},
     "status": 0, "stdout": "Total entries: 2\n", "stderr": ""},
]


def resolve_case(name, files, after, stdout, status=0, stderr=""):
    return {"name": "--resolve: " + name, "args": ["jlmerge", "--resolve"],
            "files": files, "status": status, "stdout": stdout,
            "stderr": stderr, "after": after}


def resolved(hunks, rule, added, archived):
    return (f"Resolved {hunks} conflict hunk(s) by the {rule} rule: "
            f"{added} entry(s) added, {archived} archived\n")


CASES += [
    resolve_case("two-sided markers: both sides kept",
                 {"jotlog.csv": E1 + markers(E2, E3)},
                 {"jotlog.csv": E1 + E2 + E3}, resolved(1, "two-way", 1, 0)),
    resolve_case("diff3 markers: an archived base stays archived",
                 {"jotlog.csv": E1 + markers(E2 + E4, E2 + E3, base=E2 + E3),
                  "jotlog.arc": markers(E3, b"", base=b"")},
                 {"jotlog.csv": E1 + E2 + E4, "jotlog.arc": E3},
                 resolved(2, "three-way", 0, 0)),
    resolve_case("several hunks, LF line ends",
                 {"jotlog.csv": markers(lf(E1), lf(E2), eol=b"\n") + lf(E3)
                  + markers(b"", lf(E4), eol=b"\n")},
                 {"jotlog.csv": E1 + E2 + E3 + E4}, resolved(2, "two-way", 2, 0)),
    resolve_case("markers in the archive alone",
                 {"jotlog.csv": E1 + E4, "jotlog.arc": markers(E2, E3)},
                 {"jotlog.csv": E1 + E4, "jotlog.arc": E2 + E3},
                 resolved(1, "two-way", 0, 1)),
    resolve_case("no markers: nothing changes", {"jotlog.csv": E1},
                 {"jotlog.csv": E1}, "No conflict markers in the notes.\n"),
    resolve_case("a file cut inside a hunk: refused, nothing changed",
                 {"jotlog.csv": E1 + b"<<<<<<< HEAD\r\n" + E2 + b"=======\r\n" + E3},
                 None, "", status=1,
                 stderr="Error: Cannot resolve '{notes}{sep}jotlog.csv': the file "
                        "ends inside a conflict hunk at line 5; nothing changed\n"),
    {"name": "--resolve: takes nothing else", "args": ["jlmerge", "--resolve", "-y"],
     "status": 1,
     "stderr": "jlmerge: --resolve takes nothing else\n" + USAGE},
]
for c in CASES[-7:-1]:
    if c.get("after") is None:
        c.pop("after", None)


# A merge made, or copies removed, ends 0 when only its report is lost: a 1
# would invite a retry. A run that changed nothing still ends 1.
full_setup, full_check = outside({"other/jotlog.csv": lf(E1 + E3 + E4),
                        "other/jotlog.arc": E2})
CASES += [
    report_lost({"name": "-y PATH: merged though the report cannot be written",
                 "args": ["jlmerge", "-y", "other"], "files": {"jotlog.csv": E1 + E2},
                 "setup": full_setup, "check": full_check, "status": 0,
                 "after": {"jotlog.csv": E1 + E3 + E4, "jotlog.arc": E2}}),
    report_lost({"name": "-n PATH: nothing changed and the listing lost",
                 "args": ["jlmerge", "-n", "other"], "files": {"jotlog.csv": E1 + E2},
                 "setup": full_setup, "check": full_check, "status": 1}),
    report_lost({"name": "conflict copies merged and removed, the report lost",
                 "args": ["jlmerge", "-y"], "files": {"jotlog.csv": E1, SYNC: E1 + E2},
                 "status": 0, "after": {"jotlog.csv": E1 + E2, SYNC: None}}),
    report_lost({"name": "conflict copies of nothing new removed, the report lost",
                 "args": ["jlmerge", "-y"], "files": {"jotlog.csv": E1, SYNC: E1},
                 "status": 0, "after": {SYNC: None}}),
    report_lost(dict(resolve_case("resolved though the report cannot be written",
                                  {"jotlog.csv": E1 + markers(E2, E3)},
                                  {"jotlog.csv": E1 + E2 + E3}, ""), status=0)),
    report_lost(dict(resolve_case("no markers and the answer lost", {"jotlog.csv": E1},
                                  {"jotlog.csv": E1}, ""), status=1)),
]

# Every conflict copy is checked, and none blocks the others: one that
# cannot be read is named with its reason and left out, one that is the
# notes' own file under another name is refused as a PATH is; the others
# are merged, and the status is then 1.
SYNC_B = "jotlog.sync-conflict-20261227-090000-HIJKLMN.csv"
LINKED_ARC = "jotlog (Laptop's conflicted copy 2026-12-26).arc"


def beside(name, make):
    """A setup that makes name beside the notes with make(path)."""
    return lambda root: make(os.path.join(root, "notes", name))


for what, make, reason, posix in [
    ("a directory", os.mkdir, "Is a directory", None),
    ("a FIFO", os.mkfifo, "Not a regular file", "FIFOs"),
    ("a dangling link", lambda p: os.symlink("nowhere", p),
     "No such file or directory", "links"),
]:
    CASES.append({
        "name": f"{what} named like a conflict copy does not block the others",
        "args": ["jlmerge", "-y"], "timeout": 10,
        "files": {"jotlog.csv": E1, SYNC: E1 + E2, SYNC_B: E1 + E3},
        "setup": beside(DROPBOX, make), "status": 1,
        "stdout": listing([P2, P3]) + merged(2, 2, 0),
        "stderr": f"Error: Cannot open file '{{notes}}{{sep}}{DROPBOX}': {reason}\n",
        "after": {"jotlog.csv": E1 + E2 + E3, SYNC: None, SYNC_B: None},
        "check": lambda root: None if os.path.lexists(
            os.path.join(root, "notes", DROPBOX)) else "the bad copy went",
        **({"posix_only": posix} if posix else {}),
    })

for kind, make in [("a symbolic link", lambda n: os.symlink("jotlog.csv", n)),
                   ("a hard link", lambda n: os.link(
                       os.path.join(os.path.dirname(n), "jotlog.csv"), n))]:
    CASES.append({
        # Merged as an archive, it would archive every active note.
        "name": f"a conflict copy that is the active file ({kind}) is refused",
        "args": ["jlmerge", "-y"],
        "files": {"jotlog.csv": E1 + E2, SYNC: E1 + E2 + E3},
        "setup": beside(LINKED_ARC, make), "posix_only": "links", "status": 1,
        "stdout": listing([P3]) + merged(1, 1, 0),
        "stderr": f"Error: Cannot merge '{{notes}}{{sep}}{LINKED_ARC}': "
                  "it is the notes' own file\n",
        "check": lambda root: None if os.path.lexists(
            os.path.join(root, "notes", LINKED_ARC)) else "the link went",
        "after": {"jotlog.csv": E1 + E2 + E3, SYNC: None},
    })

# Nothing named on the command line may change: a temporary of the notes
# is refused, and stays.
for name in ("jotlog.csv.tmp", "jotlog.csv.new"):
    CASES.append({
        "name": f"refused: a PATH that is the notes' {name}",
        "args": ["jlmerge", "-y", "notes/" + name],
        "files": {"jotlog.csv": E1, name: E2}, "status": 1,
        "stderr": f"Error: Cannot merge 'notes/{name}': it is the notes' own "
                  "temporary file\n",
    })

# However many conflict copies there are, every one is merged.
MANY = {f"jotlog.sync-conflict-2026{i:04d}-ABCDEFG.csv":
        entry_line("2025-03-01", "%02d:%02d" % (i // 60, i % 60), "General",
                   f"copy {i}") for i in range(70)}
CASES.append({
    "name": "70 conflict copies: every one merged and removed",
    "args": ["jlmerge", "-y"], "files": dict(MANY, **{"jotlog.csv": E1}),
    "status": 0,
    "judge": lambda root, before, st, out, err:
        None if st == 0 and out.replace(b"\r\n", b"\n").endswith(merged(70, 70, 0).encode())
        and sorted(os.listdir(os.path.join(root, "notes"))) == ["jotlog.csv"]
        else f"status {st}, {out[-80:]!r} {err!r}",
})

# The names of the services' conflict copies; names that only add a number
# or a host are the user's to merge by name.
for name in ["jotlog (Conflicted copy from LAPTOP on 2026-12-26 10.15.00).csv",
             "jotlog SFConflict user@example.com 2026-12-26-10-15-00.csv",
             "jotlog_conflict-20261226-101500.CSV",
             "jotlog-Laptop-Conflict-20261226.csv"]:
    CASES.append({
        "name": "a conflict copy named " + name,
        "args": ["jlmerge", "-y"], "files": {"jotlog.csv": E1, name: E1 + E2},
        "status": 0, "stdout": listing([P2]) + merged(1, 1, 0),
        "after": {"jotlog.csv": E1 + E2, name: None},
    })
for name in ("jotlog (1).csv", "jotlog-LAPTOP.csv"):
    CASES.append({
        "name": "not a conflict copy: " + name, "args": ["jlmerge", "-y"],
        "files": {"jotlog.csv": E1, name: E2}, "status": 0,
        "stdout": "No conflict copies to merge.\n",
    })

# Conflict copies beside the file a linked notes file names: a sync
# service leaves them there.
def linked_notes(root):
    synced = os.path.join(root, "synced")
    os.mkdir(synced)
    notes = os.path.join(root, "notes")
    os.rename(os.path.join(notes, "jotlog.csv"), os.path.join(synced, "jotlog.csv"))
    os.symlink(os.path.join(synced, "jotlog.csv"), os.path.join(notes, "jotlog.csv"))
    with open(os.path.join(synced, SYNC), "wb") as f:
        f.write(E1 + E2)


CASES.append({
    "name": "the conflict copies beside a linked notes file's target",
    "args": ["jlmerge", "-y"], "files": {"jotlog.csv": E1},
    "setup": linked_notes, "posix_only": "links", "status": 0,
    "stdout": listing([P2]) + merged(1, 1, 0),
    "check": lambda root: None if open(os.path.join(root, "synced", "jotlog.csv"),
                                       "rb").read() == E1 + E2
        and not os.path.exists(os.path.join(root, "synced", SYNC))
        else "not merged beside the target",
})
CASES.append({
    "name": "hint of the conflict copies beside a linked notes file's target",
    "args": ["jlcount"], "files": {"jotlog.csv": E1}, "setup": linked_notes,
    "posix_only": "links", "status": 0, "stdout": "Total entries: 1\n",
    "stderr": HINT.replace("{n}", "1"),
})

# Only notes come in from a copy: torn uploads and junk are left out and
# named, and the copy is kept; a copy cut between CR and LF is whole.
for what, data, added, left in [
    ("cut inside its last line", E1 + E2 + E3[:20], [P2], 1),
    ("cut between CR and LF", E1 + E2[:-1], [P2], 0),
    ("with a NUL-filled tail", E1 + E2 + b"\0" * 4096, [P2], 1),
    ("with a NUL late in a line", E1 + E2[:30] + b"\0" + E2[31:] + E3, [P3], 1),
]:
    note_text = ("" if left == 0 else
                 f"jlmerge: 1 line of {{notes}}{{sep}}{SYNC} is not a note; "
                 f"left out, and {{notes}}{{sep}}{SYNC} kept\n")
    CASES.append({
        "name": "a conflict copy " + what,
        "args": ["jlmerge", "-y"], "files": {"jotlog.csv": E1, SYNC: data},
        "status": 0, "stdout": listing(added) + merged(1, len(added), 0),
        "stderr": note_text,
        "after": {"jotlog.csv": E1 + b"".join(
                      {P2: E2, P3: E3}[p] for p in added),
                  SYNC: data if left else None},
    })

# A conflict copy that changes while the merge runs (between its read and
# its removal: at the rename of the notes' record, through tests/fail_call's
# hook) stays for the next run, named; the status stays 0.
SHIM_HOOK = {"LD_PRELOAD": "{bin}/../tests/fail_call.so",
             "JOTLOG_FAIL_CALL": "rename@jotlog.csv.tmp:hook"}
for what, hook, after in [
    ("extended", f"printf '%s' '{E3.decode().strip()}' >> '{{notes}}/{SYNC}'",
     E1 + E2 + E3.strip()),
    ("replaced", f"cp '{{notes}}/{SYNC}' '{{root}}/x' && mv '{{root}}/x' "
                 f"'{{notes}}/{SYNC}'", E1 + E2),
]:
    CASES.append({
        "name": f"a conflict copy {what} while the merge runs stays",
        "args": ["jlmerge", "-y"], "files": {"jotlog.csv": E1, SYNC: E1 + E2},
        "env": dict(SHIM_HOOK, JOTLOG_CALL_HOOK=hook),
        "posix_only": "the hook is a preloaded Linux library", "status": 0,
        "stdout": listing([P2]) + merged(1, 1, 0),
        "stderr": f"jlmerge: {{notes}}/{SYNC} changed while it was merged; "
                  "kept for the next run\n",
        "after": {"jotlog.csv": E1 + E2, SYNC: after},
    })

# --git keeps git's line ends: a file handed over with LF only comes back
# so, a mixed one line by line.
for what, ours, want in [
    ("LF only", lf(E1 + E2 + E4), lf(E1 + E3 + E4)),
    ("mixed", lf(E1) + E2 + lf(E4), lf(E1) + lf(E3) + lf(E4)),
    ("empty: CR LF", b"", E3),
]:
    base, theirs = (E1 + E2, E1 + E3) if ours else (b"", E3)
    CASES.append({
        "name": f"--git keeps the line ends of OURS ({what})",
        "args": ["jlmerge", "--git", "base", "ours", "theirs"],
        "setup": outside({"base": lf(base), "ours": ours, "theirs": theirs})[0],
        "check": lambda root, want=want: None if open(
            os.path.join(root, "ours"), "rb").read() == want
            else "ours: " + repr(open(os.path.join(root, "ours"), "rb").read()),
        "status": 0,
    })

# A notes folder that is a link: its conflict copies are found through it.
def linked_folder(root):
    os.rename(os.path.join(root, "notes"), os.path.join(root, "real"))
    os.symlink("real", os.path.join(root, "notes"))


CASES.append({
    "name": "a linked notes folder: its conflict copies merged and removed",
    "args": ["jlmerge", "-y"], "files": {"jotlog.csv": E1, SYNC: E1 + E2},
    "setup": linked_folder, "posix_only": "links", "status": 0,
    "stdout": listing([P2]) + merged(1, 1, 0),
    "check": lambda root: None if sorted(os.listdir(os.path.join(root, "real")))
        == ["jotlog.csv"] and open(os.path.join(root, "real", "jotlog.csv"),
                                   "rb").read() == E1 + E2 else "not merged",
    "after": {"jotlog.csv": E1 + E2, SYNC: None},
})
