#!/usr/bin/env python3
"""Runs the programs on a pseudo-terminal and checks what a terminal gets:
the text column of jldump and jlfind follows the terminal (COLUMNS when it
is a positive number, else the terminal's own width, 80 when it reports 0,
less 41 for jldump or 50 for jlfind, kept within 10 to 125); and no control
character of a note reaches it, on standard output or standard error, each
shown as "?" in its one column, but for the colour the programs put there
themselves: bold headers, jlfind's marked matches and the calendar's greens,
which NO_COLOR and --color=never turn off. --wrap's rows line up and hold
the whole text; the calendar shows the weeks that fit. Off a terminal the
width stays 80 and every byte stays as stored; the command-line tables cover
that.

jladd without words on a terminal's standard input waits for nothing and
asks for a message, as without a pipe; and the editor of jladd -e gets the
terminal as its standard input and output even when jladd's are pipes.

Usage: terminal_test.py --bin DIR
"""

import argparse
import fcntl
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_fixtures import entry_line, program_env  # noqa: E402

LONG = entry_line("2025-01-30", "09:15", "Work", "x" * 125)

# (what, program and arguments, terminal columns, COLUMNS or None, text width)
CASES = [
    ("jldump on 100 columns", ["jldump"], 100, None, 59),
    ("jlfind on 100 columns", ["jlfind", "-d", "2025-01-30"], 100, None, 50),
    ("jldump on 61 columns", ["jldump"], 61, None, 20),
    ("jldump on 51 columns: the narrowest text column", ["jldump"], 51, None, 10),
    ("jldump on 40 columns: still 10", ["jldump"], 40, None, 10),
    ("jlfind fits 60 columns", ["jlfind", "-d", "2025-01-30"], 60, None, 10),
    ("jlfind on 45 columns: still 10", ["jlfind", "-c", "work"], 45, None, 10),
    ("jlfind on 175 columns: the widest", ["jlfind", "-c", "work"], 175, None,
     125),
    ("jldump on 300 columns: still 125", ["jldump"], 300, None, 125),
    ("COLUMNS wins over the terminal", ["jldump"], 100, "120", 79),
    ("COLUMNS wins for jlfind too", ["jlfind", "-d", "2025-01-30"], 200, "90", 40),
    ("COLUMNS that is no number is ignored", ["jldump"], 100, "wide", 59),
    ("COLUMNS of 0 is ignored", ["jldump"], 100, "0", 59),
    ("COLUMNS that is empty is ignored", ["jldump"], 100, "", 59),
    ("COLUMNS with a sign is ignored", ["jldump"], 100, "+90", 59),
    ("a terminal that reports 0 columns counts as 80", ["jldump"], 0, None, 39),
    ("on 0 columns COLUMNS still counts", ["jldump"], 0, "90", 49),
]

# The boxed line is the text width plus the fixed columns and borders.
FIXED = {"jldump": 38, "jlfind": 44}


def run_on_terminal(argv, columns, env, stderr_too=False):
    """argv's standard output (and with stderr_too its standard error) on a
    pseudo-terminal of that many columns."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=slave if stderr_too else subprocess.DEVNULL,
                            env=env)
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the program closed the terminal
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    proc.wait(timeout=30)
    return proc.returncode, out.replace(b"\r\n", b"\n")


# The only escape sequences the programs write: SGR, of colour.
SGR = re.compile(rb"\x1b\[[0-9;]*m")


def plain(out):
    """out without its colour."""
    return SGR.sub(b"", out)


def columns_of(text):
    """The columns text takes, by Unicode's widths: wide characters 2,
    combining marks 0."""
    width = 0
    for ch in text:
        if unicodedata.combining(ch):
            continue
        width += 2 if unicodedata.east_asian_width(ch) in "WF" else 1
    return width


def bar_columns(row):
    return [columns_of(row[:i]) for i, ch in enumerate(row) if ch in "|+"]


def check_width(bindir, notes, args, columns, env_columns, width):
    env = program_env(notes)
    if env_columns is not None:
        env["COLUMNS"] = env_columns
    status, out = run_on_terminal([os.path.join(bindir, args[0])] + args[1:],
                                  columns, env)
    if status != 0:
        return "status %d" % status
    lines = plain(out).decode().split("\n")
    want = width + FIXED[args[0]]
    if len(lines[0]) != want:
        return "border of %d characters, expected %d" % (len(lines[0]), want)
    row = [ln for ln in lines if "xxx" in ln][0]
    cell = "x" * 125 if width == 125 else "x" * (width - 3) + "..."
    if not row.endswith("| " + cell + " |") or len(row) != want:
        return "row %r does not fill a text column of %d" % (row, width)
    return None


def check_aligned(bindir, notes):
    """Notes in Latin and CJK under UTF-8 on a terminal of 100 columns:
    every "|" and "+" of the boxed table in the same column."""
    env = program_env(notes)
    env["LC_ALL"] = "C.UTF-8"
    status, out = run_on_terminal([os.path.join(bindir, "jldump")], 100, env)
    rows = [ln for ln in plain(out).decode().split("\n") if ln]
    if status != 0 or len(rows) != 7:
        return "status %d, output %r" % (status, out)
    bars = [bar_columns(row) for row in rows]
    if any(b != bars[0] for b in bars) or bars[0][-1] != 59 + 37:
        return "misaligned:\n" + "\n".join(rows)
    return None


# Notes with control characters: an escape sequence that would recolour the
# screen, a lone CR that would overwrite the row, a tab, DEL, and CSI as the
# C1 character U+009B (a control character under UTF-8 only).
ESCAPE = b"\x1b[31mred\x1b[0m"
CONTROL_NOTES = (entry_line("2025-01-30", "09:00", "Work", ESCAPE)
                 + entry_line("2025-01-30", "09:01", b"a\x1bb", b"over\rwrite")
                 + entry_line("2025-01-30", "09:02", "Work", b"tab\there\x7f")
                 + entry_line("2025-01-30", "09:03", "Work", b"csi\xc2\x9b2J"))
# A rejected line that jldump reports on standard error.
BAD_LINE = b"bad\x1b]0;title\x07line\r\n"

# (what, program and arguments, locale, texts the terminal must show, texts
# it must not; every boxed table must also line up)
CONTROL_CASES = [
    ("jldump's cells", ["jldump"], "C",
     ["?[31mred?[0m", "over?write", "tab?here?", "| a?b ", "csi\xc2\x9b2J"],
     []),
    ("jldump's cells under UTF-8, C1 too", ["jldump"], "C.UTF-8",
     ["?[31mred?[0m", "over?write", "tab?here?", "| a?b ", "csi?2J"],
     ["\x9b"]),
    ("jldump's simple layout", ["jldump", "-s", "-r"], "C.UTF-8",
     ["?[31mred?[0m", "csi?2J"], []),
    ("jldump's report of a rejected line, on standard error", ["jldump"], "C",
     ["jldump: invalid line: bad?]0;title?line\n"], []),
    ("jlfind's rows, the quick ASCII row included", ["jlfind", "-d", "2025-01-30"],
     "C.UTF-8", ["?[31mred?[0m", "over?write", "tab?here?", "csi?2J"], []),
    ("jlfind's simple rows", ["jlfind", "-s", "r"], "C",
     ["?[31mred?[0m", "over?write"], []),
    ("jlcount's keys", ["jlcount", "-c"], "C.UTF-8", ["a?b          1"], []),
    ("jldel's listing", ["jldel", "-y", "-d", "2025-01-30"], "C.UTF-8",
     ["[Work] ?[31mred?[0m\n", "[a?b] over?write\n", "tab?here?\n", "csi?2J\n"],
     []),
]


def check_controls(bindir, root, args, locale, shown, hidden):
    notes = os.path.join(root, "controls")
    shutil.rmtree(notes, ignore_errors=True)
    os.mkdir(notes)
    with open(os.path.join(notes, "jotlog.csv"), "wb") as f:
        f.write(CONTROL_NOTES + (BAD_LINE if args[0] == "jldump" else b""))
    env = program_env(notes)
    env["LC_ALL"] = locale
    status, out = run_on_terminal([os.path.join(bindir, args[0])] + args[1:],
                                  100, env, stderr_too=True)
    if status != 0:
        return "status %d, output %r" % (status, out)
    # Measured as the locale measures: under C a byte is a column.
    text = plain(out).decode("utf-8" if locale != "C" else "latin-1")
    stray = [c for c in text if (ord(c) < 32 and c != "\n") or ord(c) == 127]
    if stray:
        return "control characters %r reach the terminal: %r" % (stray, out)
    wanted = [w for w in shown if w not in text]
    unwanted = [w for w in hidden if w in text]
    if wanted or unwanted:
        return "missing %r, present %r in %r" % (wanted, unwanted, out)
    rows = [ln for ln in text.split("\n") if ln.startswith(("+", "|"))]
    bars = [bar_columns(row) for row in rows]
    if any(b != bars[0] for b in bars):
        return "misaligned:\n" + "\n".join(rows)
    return None


def check_add_on_terminal(bindir, root):
    """jladd with a terminal on standard input and no words: the usage."""
    notes = os.path.join(root, "add")
    os.mkdir(notes)
    master, slave = os.openpty()
    proc = subprocess.Popen([os.path.join(bindir, "jladd"), "-c", "Work"],
                            stdin=slave, stdout=slave, stderr=slave,
                            env=program_env(notes))
    os.close(slave)
    try:
        status = proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        os.close(master)
        return "jladd waited on the terminal"
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    if status != 1 or b"Error: Message is required" not in out:
        return "status %d, output %r" % (status, out)
    if os.listdir(notes):
        return "files made: %r" % os.listdir(notes)
    return None


def check_editor_on_terminal(bindir, root):
    """jladd -e under pipes, in a session whose terminal is a pty: the
    editor's standard input and output are that terminal."""
    notes = os.path.join(root, "edit")
    os.mkdir(notes)
    editor = os.path.join(root, "tty-editor.sh")
    with open(editor, "w") as f:
        f.write("#!/bin/sh\n"
                "where=off; [ -t 0 ] && [ -t 1 ] && where=on\n"
                "echo \"$where a terminal\" > \"$1\"\n")
    os.chmod(editor, 0o755)
    master, slave = os.openpty()
    name = os.ttyname(slave)

    def take_terminal():
        os.setsid()
        os.close(os.open(name, os.O_RDWR))  # the session's terminal now

    env = dict(program_env(notes), EDITOR=editor, TMPDIR=root)
    proc = subprocess.Popen([os.path.join(bindir, "jladd"), "-e"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env,
                            preexec_fn=take_terminal)
    os.close(slave)
    out, err = proc.communicate(b"piped text\n", timeout=30)
    os.close(master)
    with open(os.path.join(notes, "jotlog.csv"), "rb") as f:
        data = f.read()
    if proc.returncode != 0 or not data.endswith(b',"on a terminal"\r\n'):
        return "status %d, %r, file %r" % (proc.returncode, err, data)
    return None


BOLD, MATCH, RESET = b"\x1b[1m", b"\x1b[1;31m", b"\x1b[m"
COLOR_NOTES = (entry_line("2025-01-30", "09:00", "Work", "Meeting about the meeting")
               + entry_line("2025-01-31", "09:00", "Home", "Réunion ÉTÉ été")
               + entry_line("2025-02-03", "09:00", "Home", "y" * 45 + "meeting"))

# (what, arguments, environment changes, bytes the terminal must show; None:
# no escape at all). Under UTF-8: marks follow characters, not bytes.
COLOR_CASES = [
    ("jlfind marks every match, in any case", ["jlfind", "-s", "meeting"], {},
     [BOLD + b"Ln   Date", RESET + b"\n", MATCH + b"Meeting" + RESET + b" about the "
      + MATCH + b"meeting" + RESET + b"\n"]),
    ("a match the column cuts is marked as far as it shows; not the ...",
     ["jlfind", "meeting"], {"COLUMNS": "100"},
     [b"y" * 45 + MATCH + b"me" + RESET + b"... |"]),
    ("marks of folded characters under UTF-8", ["jlfind", "-s", "été"],
     {"LC_ALL": "C.UTF-8"},
     ["Réunion ".encode() + MATCH + "ÉTÉ".encode() + RESET + b" " + MATCH
      + "été".encode() + RESET]),
    ("marks of -E, boxed", ["jlfind", "-E", "meet(ing)?"], {},
     [BOLD + b"| Ln ", MATCH + b"Meeting" + RESET]),
    ("jldump's header", ["jldump", "-s"], {}, [BOLD + b"Date        Time"]),
    ("jlcount's header", ["jlcount", "-w"], {}, [BOLD + b"Week         Count" + RESET]),
    ("the calendar's greens", ["jlcount", "--calendar", "2025"], {},
     [b"\x1b[38;5;46m#", b"\x1b[90m."]),
    ("NO_COLOR", ["jlfind", "meeting"], {"NO_COLOR": "1"}, None),
    ("NO_COLOR for the calendar", ["jlcount", "--calendar", "2025"],
     {"NO_COLOR": "yes"}, None),
    ("an empty NO_COLOR counts as unset", ["jlcount", "-d"], {"NO_COLOR": ""},
     [BOLD + b"Date"]),
    ("--color=never", ["jlfind", "--color=never", "meeting"], {}, None),
    ("--color never", ["jldump", "--color", "never"], {}, None),
    ("--color=always beats NO_COLOR", ["jldump", "--color=always"],
     {"NO_COLOR": "1"}, [BOLD + b"| Date"]),
]


def check_color(bindir, notes, args, changes, shown):
    env = program_env(notes)
    env.update(changes)
    status, out = run_on_terminal([os.path.join(bindir, args[0])] + args[1:],
                                  80, env)
    if status != 0:
        return "status %d, output %r" % (status, out)
    if shown is None:
        return "escape in %r" % out if b"\x1b" in out else None
    wanted = [w for w in shown if w not in out]
    return "missing %r in %r" % (wanted, out) if wanted else None


WRAP_TEXT = ("Wrapped at the last space, else at the edge: " + "x" * 33
             + " then Zürich, 東京で会議 and words")

# (what, arguments, terminal columns, locale, text column width)
WRAP_CASES = [
    ("jldump --wrap, boxed, 80 columns", ["jldump", "--wrap"], 80, "C.UTF-8", 39),
    ("jldump --wrap, simple, 120 columns", ["jldump", "--wrap", "-s"], 120,
     "C.UTF-8", 79),
    ("jlfind --wrap, boxed, 61 columns", ["jlfind", "--wrap", "Wrapped"], 61,
     "C.UTF-8", 11),
    ("jlfind --wrap, simple, 100 columns", ["jlfind", "-s", "--wrap", "x"], 100,
     "C.UTF-8", 50),
    ("jlfind --wrap in colour, boxed, 90 columns",
     ["jlfind", "--wrap", "--color=always", "x"], 90, "C.UTF-8", 40),
    ("jldump --wrap under C: a byte a column", ["jldump", "--wrap"], 80, "C", 39),
]


def check_wrap(bindir, notes, args, columns, locale, width):
    env = program_env(notes)
    env["LC_ALL"] = locale
    status, out = run_on_terminal([os.path.join(bindir, args[0])] + args[1:],
                                  columns, env)
    if status != 0:
        return "status %d, output %r" % (status, out)
    text = plain(out).decode("utf-8" if locale != "C" else "latin-1")
    lines = text.split("\n")
    title = [i for i, ln in enumerate(lines) if "Free Text" in ln][0]
    start = lines[title].index("Free Text")
    simple = "-s" in args
    body = [ln for ln in lines[title + 2:]
            if ln and not ln.startswith(("+", "-")) and "match(es)" not in ln]
    # The first note's rows: its own, then those with empty cells before the text.
    rows = body[:1] + [r for r in body[1:]]
    first = [rows[0]]
    for row in rows[1:]:
        if row[:start].strip(" |"):
            break
        first.append(row)
    parts = []
    for row in first:
        cell = row[start:] if simple else row[start:-2]
        cell = cell.rstrip()
        if columns_of(cell) > width:
            return "row %r wider than %d" % (row, width)
        if "..." in cell:
            return "row %r cut" % row
        parts.append(cell)
    if not simple:
        table = [ln for ln in lines if ln.startswith(("+", "|"))]
        bars = [bar_columns(r) for r in table]
        if any(b != bars[0] for b in bars):
            return "misaligned:\n" + "\n".join(table)
    whole = WRAP_TEXT.encode().decode("latin-1" if locale == "C" else "utf-8")
    # Each break took one space, or none at the column's edge.
    joined = parts[0]
    for part in parts[1:]:
        joined += (" " if whole.startswith(joined + " " + part) else "") + part
    if joined != whole or len(parts) < 2:
        return "rows %r do not hold %r" % (parts, whole)
    return None


def calendar_of(weeks):
    """A year of notes whose calendar shows how many weeks fit: one note on
    every day of 2025."""
    return b"".join(entry_line("2025-%02d-%02d" % (m, d), "09:00", "Work", "day")
                    for m in range(1, 13) for d in range(1, 29))


# (what, terminal columns, COLUMNS or None, weeks shown)
CALENDAR_CASES = [
    ("the whole year fits 80 columns", 80, None, 53),
    ("a narrow terminal: the most recent weeks", 30, None, 26),
    ("COLUMNS narrows it too", 200, "20", 16),
    ("200 columns", 200, None, 53),
]


def check_calendar(bindir, notes, columns, env_columns, weeks):
    env = program_env(notes)
    env["LC_ALL"] = "C.UTF-8"
    if env_columns is not None:
        env["COLUMNS"] = env_columns
    status, out = run_on_terminal(
        [os.path.join(bindir, "jlcount"), "--calendar", "2025"], columns, env)
    if status != 0:
        return "status %d, output %r" % (status, out)
    lines = plain(out).decode().split("\n")
    grid = lines[1:8]
    widest = max(columns_of(ln) for ln in grid)
    if widest != 4 + weeks or not grid[0].startswith("Mon "):
        return "%d columns of grid, expected %d:\n%s" % (widest, 4 + weeks,
                                                        "\n".join(lines))
    # The last week shown is the year's last: Dec 29 to 31, Monday to Wednesday.
    if not lines[1].endswith("\u00b7") or columns_of(lines[4]) == 4 + weeks:
        return "not the most recent weeks:\n" + "\n".join(lines)
    if weeks < 53 and "Dec" not in lines[0]:
        return "no Dec over the last weeks: %r" % lines[0]
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    opts = parser.parse_args()
    root = tempfile.mkdtemp(prefix="jotlog-terminal-")
    passed = failed = 0
    try:
        notes = os.path.join(root, "notes")
        os.mkdir(notes)
        with open(os.path.join(notes, "jotlog.csv"), "wb") as f:
            f.write(entry_line("2025-01-30", "09:00", "Work", "meeting") + LONG)
        results = [(c[0], check_width(opts.bin, notes, *c[1:])) for c in CASES]
        with open(os.path.join(notes, "jotlog.csv"), "wb") as f:
            f.write(entry_line("2025-01-30", "09:00", "Café", "Réunion à Zürich")
                    + entry_line("2025-01-30", "09:01", "日本語", "東京で会議")
                    + entry_line("2025-01-30", "09:02", "Work", "東京" * 40))
        results.append(("Latin and CJK line up under UTF-8",
                        check_aligned(opts.bin, notes)))
        results += [("controls: " + c[0], check_controls(opts.bin, root, *c[1:]))
                    for c in CONTROL_CASES]
        results.append(("jladd: a terminal on standard input is no message",
                        check_add_on_terminal(opts.bin, root)))
        results.append(("jladd -e: the editor gets the terminal",
                        check_editor_on_terminal(opts.bin, root)))
        with open(os.path.join(notes, "jotlog.csv"), "wb") as f:
            f.write(COLOR_NOTES)
        results += [("color: " + c[0], check_color(opts.bin, notes, *c[1:]))
                    for c in COLOR_CASES]
        with open(os.path.join(notes, "jotlog.csv"), "wb") as f:
            f.write(entry_line("2025-01-30", "09:00", "Work", WRAP_TEXT)
                    + entry_line("2025-01-30", "09:01", "Work", "x short"))
        results += [("wrap: " + c[0], check_wrap(opts.bin, notes, *c[1:]))
                    for c in WRAP_CASES]
        with open(os.path.join(notes, "jotlog.csv"), "wb") as f:
            f.write(calendar_of(53))
        results += [("calendar: " + c[0], check_calendar(opts.bin, notes, *c[1:]))
                    for c in CALENDAR_CASES]
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for what, problem in results:
        if problem:
            failed += 1
            print("FAIL %s\n  %s" % (what, problem))
        else:
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
