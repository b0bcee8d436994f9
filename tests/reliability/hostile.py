#!/usr/bin/env python3
"""Files that no one wrote with jotlog, and command lines no one should type,
against every program: random bytes, NUL bytes, CR-only files, lines of
100,000 characters, no final line break, empty files, a directory, a FIFO
or a link to an endless or a swallowing device where a file is expected, a
link planted at a temporary path, an archive that is the active file under
another name; command lines of empty, very long and non-ASCII words. Every
run must end with status 0
or 1 and no sanitizer report, and write nothing that was not asked for:

- the reading programs and jlhelp change no file;
- jladd appends exactly one well-formed entry and ends with status 0, or
  changes nothing and ends with status 1; with --at it puts the entry
  among the lines instead, which keep their order and bytes (but for
  their line breaks, written anew as CR LF);
- jldel changes nothing, or moves whole lines: the kept lines stay byte for
  byte and in order, the archive gains exactly the others, and the preview,
  the move and the report agree on their number (the numbered pieces of
  the moved lines); an aliased archive is refused with nothing changed;
- jldel -a changes nothing, or restores whole lines: the archive keeps the
  others in order, and the active file keeps its lines in order and gains
  exactly the restored ones, with the same agreement on their number;
- jledit changes nothing, or takes one line out of the active file and puts
  one new entry in (in its place or elsewhere), the others kept in order,
  and the archive gains exactly the line taken out.

The generator is seeded; the seed is printed, and --seed repeats a run."""

import argparse
import os
import random
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import cli_driver  # noqa: E402
from cli_fixtures import alias_archive, entry_line  # noqa: E402

DATE = "2025-01-30"
E1 = entry_line(DATE, "14:30", "Work", "Meeting at 3pm")
E2 = entry_line("2025-01-31", "15:00", "General", "Call Bob")
OLD = entry_line("2025-01-29", "08:00", "Home", "Archived before")
VICTIM = b"not a notes file\n"

READERS = [["jldump"], ["jldump", "-d", "-r"], ["jldump", "-c", "-s"],
           ["jldump", "-a"], ["jlfind", "a"], ["jlfind", "-d", DATE, "-n"],
           ["jlfind", "-c", "o", "-a"], ["jlcount"], ["jlcount", "-c"],
           ["jlcount", "-d", "-a"], ["jlhelp"], ["jlhelp", "jldel"]]
MOVERS = [["jldel", "-y", "-d", DATE], ["jldel", "-y", "-n", "1"],
          ["jldel", "-y", "-n", "3"], ["jldel", "-y", "-l"],
          ["jldel", "-a", "-y", "-d", DATE], ["jldel", "-a", "-y", "-n", "1"],
          ["jldel", "-a", "-y", "-l"]]
AT = ["jladd", "--at", DATE + " 15:00", "back-dated"]
PIPED = ["jladd", "-c", "Pipe"]
ADDERS = [["jladd", "new note"], ["jladd", "-c", "Cat", "another"], AT, PIPED]
# Never without a change: that would open an editor.
EDITORS = [["jledit", "-n", "1", "-c", "Hostile"],
           ["jledit", "-l", "--at", "2025-01-30 12:00", "changed", "text"]]
# A merge of a well-formed copy (beside the notes, in copy/) into hostile
# notes: it archives E2 and adds COPIED.
MERGERS = [["jlmerge", "-y", "copy"]]
COPIED = entry_line("2025-02-01", "09:00", "Laptop", "Written on the laptop")
COPY = {"jotlog.csv": E1 + COPIED, "jotlog.arc": E2}
ADDED = re.compile(rb'\d{4}-\d\d-\d\d,\d\d:\d\d,[^\r\n]{10},"[^\r\n]{1,125}"\r\n')
SANITIZER = (b"Sanitizer", b"runtime error:")


def hostile_files(rng):
    """(label, active file bytes, archive bytes or None)."""
    long_line = E1[:28] + b"y" * 100_000 + b'"\r\n'
    out = [
        ("empty files", b"", b""),
        ("no final line break", E1 + E2[:-2], OLD[:-2]),
        ("NUL bytes inside lines", E1[:30] + b"\0\0" + E1[30:] + b"\0" * 40 + b"\r\n" + E2,
         b"\0" * 20),
        ("only NUL bytes", b"\0" * 3000, None),
        ("CR-only line breaks", (E1 + E2).replace(b"\r\n", b"\r"), OLD.replace(b"\r\n", b"\r")),
        ("lone LF line breaks", (E1 + E2).replace(b"\r\n", b"\n"), None),
        ("a line of 100,000 characters", E2 + long_line + E1, OLD),
        ("a line of 100,000 characters, no break", E1 + long_line[:-2], None),
        ("short and blank lines", b"\r\n\n\r\nx\r\n" + E1 + b"0123456789\r\n" + E2, None),
        ("a CR LF pair across a 499-character boundary",
         E1 + b"2025-01-30" + b"z" * 488 + b"\r\n" + E2, None),
    ]
    for i in range(6):
        size = rng.choice([1, 17, 499, 500, 4096, 70_000])
        data = bytes(rng.randrange(256) for _ in range(size))
        # Some with the date at line starts, so that jldel selects them.
        if i % 2:
            data = data.replace(b"\n", b"\n" + DATE.encode())
        out.append((f"random bytes {i} ({size})", data,
                    bytes(rng.randrange(256) for _ in range(rng.randrange(200)))))
    return out


def planted(name, kind):
    def setup(root):
        path = os.path.join(root, "notes", name)
        if os.path.lexists(path):
            os.unlink(path)
        if kind == "dir":
            os.mkdir(path)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind.startswith("/dev/"):
            os.symlink(kind, path)
        else:
            victim = os.path.join(root, "victim")
            with open(victim, "wb") as f:
                f.write(VICTIM)
            os.symlink(victim, path)
    return setup


PLACES = [("a directory at jotlog.csv", "jotlog.csv", "dir"),
          ("a directory at jotlog.arc", "jotlog.arc", "dir"),
          ("a directory at jotlog.csv.tmp", "jotlog.csv.tmp", "dir"),
          ("a FIFO at jotlog.csv", "jotlog.csv", "fifo"),
          ("a FIFO at jotlog.arc", "jotlog.arc", "fifo"),
          *[(f"{name} linked to {dev}", name, dev)
            for name in ("jotlog.csv", "jotlog.arc")
            for dev in ("/dev/zero", "/dev/urandom", "/dev/null")],
          ("a link planted at jotlog.csv.tmp", "jotlog.csv.tmp", "link"),
          ("a link planted at jotlog.arc.tmp", "jotlog.arc.tmp", "link")]


# An archive that is the active file under another name: one file, holding
# E1 + E2, behind both names.
ALIASES = [("jotlog.arc a link to jotlog.csv", "arc->csv"),
           ("jotlog.csv a link to jotlog.arc", "csv->arc"),
           ("both links to one file", "both->one"),
           ("jotlog.arc a hard link of jotlog.csv", "hard")]


def judge_aliased(program):
    """The one file stays as it was (jladd may append one entry), both
    names still name it, and no temporary is left anywhere."""
    def judge(root, before, status, stdout, stderr):
        if status not in (0, 1) or any(s in stderr for s in SANITIZER):
            return f"status {status}, stderr {stderr[:300]!r}"
        notes = os.path.join(root, "notes")
        csv, arc = (os.path.join(notes, n) for n in ("jotlog.csv", "jotlog.arc"))
        if not os.path.exists(arc) or not os.path.samefile(csv, arc):
            return "the two names no longer name one file"
        for _, _, names in os.walk(root):
            if any(n.endswith(".tmp") for n in names):
                return "temporary file left"
        data = open(csv, "rb").read()
        added = data[len(E1 + E2):]
        if data.startswith(E1 + E2) and (
                not added or program == "jladd" and status == 0 and ADDED.fullmatch(added)):
            return None
        return f"status {status}, the file now {data[:200]!r}"
    return judge


def lines_of(data):
    """Physical lines of data whose CR LF pairs are already read as LF."""
    parts = data.split(b"\n")
    lines = [p + b"\n" for p in parts[:-1]]
    return lines + ([parts[-1]] if parts[-1] else [])


def numbered_pieces(line):
    """The pieces of 499 characters that a line is read in and that take a
    line number: at least 10 characters before any NUL."""
    pieces = [line[i:i + 499] for i in range(0, len(line), 499)]
    return sum(len(p.split(b"\0", 1)[0]) >= 10 for p in pieces)


def check_move(before, after, stdout):
    old_csv = lines_of(before.get("jotlog.csv", b"").replace(b"\r\n", b"\n"))
    new_csv = lines_of(after.get("jotlog.csv", b"").replace(b"\r\n", b"\n"))
    moved, numbered = taken_lines(old_csv, new_csv)
    if moved is None:
        return f"jotlog.csv holds a line it did not hold: {numbered[:80]!r}"
    old_arc = before.get("jotlog.arc", b"").replace(b"\r\n", b"\n")
    new_arc = after.get("jotlog.arc", b"").replace(b"\r\n", b"\n")
    if old_arc and not old_arc.endswith(b"\n"):
        old_arc += b"\n"
    if not new_arc.startswith(old_arc):
        return "the archive's old lines changed"
    if sorted(lines_of(new_arc[len(old_arc):])) != sorted(moved):
        return "the archive did not gain exactly the lines that left"
    return counts_agree(stdout, numbered)


def taken_lines(old, new):
    """The lines of old that are not in new, which holds the others in
    their order; each gets a break. Returns (lines, numbered pieces), or
    (None, a line of new that old did not hold)."""
    kept = list(new)
    taken = []
    numbered = 0
    for line in old:
        if kept and line == kept[0]:
            kept.pop(0)
        else:
            numbered += numbered_pieces(line)
            taken.append(line if line.endswith(b"\n") else line + b"\n")
    return (None, kept[0]) if kept else (taken, numbered)


def counts_agree(stdout, numbered):
    counts = re.findall(rb"(\d+) entry\(s\)", stdout)
    if counts != [b"%d" % numbered] * 2:
        return f"{numbered} numbered pieces taken, but the output says {counts}"
    return None


def gained_lines(old, new):
    """The lines of new that are not old's, which new must hold in their
    order. Returns (gained, None), or (gained, the first old line that new
    lacks)."""
    gained = []
    i = 0
    for line in new:
        # Only the last line can have gained a break.
        if i < len(old) and line in (old[i], old[i] + b"\n"):
            i += 1
        else:
            gained.append(line)
    return gained, (old[i] if i < len(old) else None)


def check_restore(before, after, stdout):
    def lines(files, name):
        return lines_of(files.get(name, b"").replace(b"\r\n", b"\n"))
    restored, numbered = taken_lines(lines(before, "jotlog.arc"),
                                     lines(after, "jotlog.arc"))
    if restored is None:
        return f"jotlog.arc holds a line it did not hold: {numbered[:80]!r}"
    gained, lost = gained_lines(lines(before, "jotlog.csv"), lines(after, "jotlog.csv"))
    if lost is not None:
        return f"jotlog.csv lost a line: {lost[:80]!r}"
    if sorted(gained) != sorted(restored):
        return "jotlog.csv did not gain exactly the lines that left the archive"
    return counts_agree(stdout, numbered)


def check_inserted(before, after):
    """jotlog.csv holds its lines in order, with one entry put among them."""
    gained, lost = gained_lines(
        lines_of(before.get("jotlog.csv", b"").replace(b"\r\n", b"\n")),
        lines_of(after.get("jotlog.csv", b"").replace(b"\r\n", b"\n")))
    if lost is not None:
        return f"jotlog.csv lost a line: {lost[:80]!r}"
    if len(gained) != 1 or not ADDED.fullmatch(gained[0].replace(b"\n", b"\r\n")):
        return f"jotlog.csv gained {gained[:3]!r}"
    return None


def check_edit(before, after):
    def lines(files, name):
        # Every line ended: a rewrite ends a last line that had no break.
        return [line if line.endswith(b"\n") else line + b"\n"
                for line in lines_of(files.get(name, b"").replace(b"\r\n", b"\n"))]
    old, new = lines(before, "jotlog.csv"), lines(after, "jotlog.csv")
    gone = [i for i in range(len(old)) if old[:i] + old[i + 1:] in
            [new[:j] + new[j + 1:] for j in range(len(new))]]
    if len(old) != len(new) or not gone:
        return "jotlog.csv did not change one line for another"
    arc_old, arc_new = lines(before, "jotlog.arc"), lines(after, "jotlog.arc")
    for i in gone:
        for j in range(len(arc_new)):
            if arc_new[j] == old[i] and arc_new[:j] + arc_new[j + 1:] == arc_old:
                return None
    return "the archive did not gain exactly the line taken out"


def with_copy(setup=None):
    """Lays out copy/ beside the notes, then runs setup."""
    def lay_out(root):
        os.makedirs(os.path.join(root, "copy"), exist_ok=True)
        for name, data in COPY.items():
            with open(os.path.join(root, "copy", name), "wb") as f:
                f.write(data)
        if setup is not None:
            setup(root)
    return lay_out


def check_merge(before, after):
    """Every line the notes held is still in one of the two files, the
    copy's notes are there, and the copy was not touched."""
    def lines(files):
        held = set()
        for name in ("jotlog.csv", "jotlog.arc"):
            parts = files.get(name, b"").split(b"\n")
            for i, line in enumerate(parts):
                # The CR of a CR LF break is no part of its line.
                if i + 1 < len(parts) and line.endswith(b"\r"):
                    line = line[:-1]
                if line:
                    held.add(line)
        return held
    lost = lines(before) - lines(after)
    if lost:
        return f"lines lost: {sorted(lost)[0][:80]!r}"
    if not lines(COPY) <= lines(after):
        return "the copy's notes are not in the notes"
    return None


def judge_for(program, victim_files):
    def judge(root, before, status, stdout, stderr):
        if status not in (0, 1) or any(s in stderr for s in SANITIZER):
            return f"status {status}, stderr {stderr[:300]!r}"
        victim = os.path.join(root, "victim")
        if os.path.exists(victim) and open(victim, "rb").read() != VICTIM:
            return "the file behind a planted link was written"
        after = cli_driver.snapshot(os.path.join(root, "notes"))
        # A device or a FIFO would take the entry while the files stay
        # as they were: a reported entry must be in jotlog.csv.
        reported = program == "jladd" and b"Entry added" in stdout
        if after == before and not reported:
            return None
        if program == "jlmerge":
            copy = cli_driver.snapshot(os.path.join(root, "copy"))
            if copy != COPY:
                return "the copy was changed"
            if any(n.endswith(".tmp") for n in os.listdir(os.path.join(root, "notes"))):
                return "temporary file left"
            if status == 0:
                return check_merge(before, after)
        if status == 0 and program == "jldel":
            if any(n.endswith(".tmp") for n in os.listdir(os.path.join(root, "notes"))):
                return "temporary file left"
            if b"Restored " in stdout:
                return check_restore(before, after, stdout)
            return check_move(before, after, stdout)
        if status == 0 and victim_files.get("args") == AT:
            if any(after.get(n) != before.get(n) for n in set(before) | set(after)
                   if n != "jotlog.csv"):
                return "a file other than jotlog.csv changed"
            return check_inserted(before, after)
        if status == 0 and program == "jledit":
            if any(n.endswith(".tmp") for n in os.listdir(os.path.join(root, "notes"))):
                return "temporary file left"
            return check_edit(before, after)
        if status == 0 and program == "jladd":
            old = before.get("jotlog.csv", b"")
            new = after.get("jotlog.csv", b"")
            if old and not old.endswith(b"\n"):
                old += b"\r\n"
            others = {k: v for k, v in after.items() if k != "jotlog.csv"}
            if (new.startswith(old) and ADDED.fullmatch(new[len(old):])
                    and others == {k: v for k, v in before.items() if k != "jotlog.csv"}):
                return None
        changed = sorted(n for n in set(before) | set(after)
                         if before.get(n) != after.get(n))
        return f"status {status} changed {changed}"
    return judge


def random_word(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return b""
    if kind == 1:
        return bytes(rng.randrange(1, 256) for _ in range(rng.randrange(1, 20)))
    if kind == 2:
        return b"x" * rng.choice([499, 500, 5000, 100_000])
    if kind == 3:
        return rng.choice([b"-c", b"-d", b"-n", b"-l", b"-y", b"-a", b"-r", b"-s",
                           b"-i", b"-h", b"--help", b"--version", b"-", b"--"])
    if kind == 4:
        return rng.choice([DATE.encode(), b"1", b"-1", b"2147483648", b" 2",
                           b"0x10", b"9" * 30])
    return "é日本\u00a0".encode() + bytes([rng.randrange(128, 256)])


def build_cases(rng, random_lines):
    cases = []
    programs = READERS + MOVERS + ADDERS + MERGERS + EDITORS
    for label, csv, arc in hostile_files(rng):
        files = {"jotlog.csv": csv}
        if arc is not None:
            files["jotlog.arc"] = arc
        for args in programs:
            cases.append({"name": f"{label}: {' '.join(args)}", "args": args,
                          "files": files, "stdin": b"from a pipe\n"})
    for label, name, kind in PLACES:
        for args in programs:
            cases.append({"name": f"{label}: {' '.join(args)}", "args": args,
                          "files": {"jotlog.csv": E1 + E2, "jotlog.arc": OLD},
                          "setup": planted(name, kind), "timeout": 10,
                          "stdin": b"from a pipe\n"})
    for label, kind in ALIASES:
        for args in programs:
            cases.append({"name": f"{label}: {' '.join(args)}", "args": args,
                          "files": {"jotlog.csv": E1 + E2, "jotlog.arc": OLD},
                          "setup": alias_archive(kind), "judge": judge_aliased(args[0])})
    names = ["jladd", "jldump", "jlfind", "jlcount", "jldel", "jlhelp"]
    for i in range(random_lines):
        words = [random_word(rng) for _ in range(rng.randrange(6))]
        args = [names[i % len(names)].encode()] + words
        cases.append({"name": f"random command line {args!r}"[:200], "args": args,
                      "files": {"jotlog.csv": E1 + E2, "jotlog.arc": OLD},
                      "stdin": rng.choice([b"", b"y\n", b"n\n"])})
    for case in cases:
        program = os.path.basename(case["args"][0]
                                   if isinstance(case["args"][0], str)
                                   else case["args"][0].decode())
        if program == "jlmerge":
            case["setup"] = with_copy(case.get("setup"))
        case.setdefault("judge", judge_for(program, case))
        case.setdefault("timeout", 30)
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--full", action="store_true")
    parser.add_argument("--seed", type=int)
    opts = parser.parse_args()
    seed = opts.seed if opts.seed is not None else random.SystemRandom().randrange(1 << 32)
    print(f"seed {seed}")
    bindir = os.path.realpath(opts.bin)
    cli_driver.BIN = bindir
    cases = build_cases(random.Random(seed), 3000 if opts.full else 300)
    failures = 0
    for case in cases:
        errors = cli_driver.run_case(case, bindir)
        if errors:
            failures += 1
            print(f"FAIL {case['name']}: {errors[0]}")
    print(f"hostile runs: {len(cases)}, survived: {len(cases) - failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
