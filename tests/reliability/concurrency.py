#!/usr/bin/env python3
"""Programs at once on one notes folder.

Adds, moves and restores: several jladd loops (appending, back-dating with
--at, which writes the file anew, and reading the note from standard input)
run while jldel loops archive by line number, by date and the last entry,
and jldel -a loops restore the same ways; afterwards every added entry is in the active file
or the archive exactly once, and every line of both files is whole. Moves
alone: rounds of several jldel -y (and jldel -a -y) started together on one
filled file; after each round no entry is lost or duplicated. One request
at once: eight jldel -y -n 1 archive the first eight entries, eight
jldel -y -l the last eight, each run the one entry it listed; with -y
nothing waits between the listing and the move, so none may refuse. Adds
and merges: jladd loops run while a loop leaves conflict copies beside the
notes (each adding entries of its own and archiving some that were there)
and merges them with jlmerge -y; afterwards every entry is there exactly
once, each one a copy archived is in the archive, and no copy is left.
Adds and edits: jladd loops run while jledit loops change the category or
the time of the first, the third or the last entry; afterwards every entry
is in the active file exactly once, and the archive holds one old version
for each change jledit reported."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from cli_fixtures import program_env  # noqa: E402

LINE = re.compile(rb'\d{4}-\d\d-\d\d,\d\d:\d\d,General   ,"(w\d+-\d+)"\r\n')
MOVER_ARGS = ([["-l"], ["-n", "2"]], [["-d", "{today}"], ["-n", "1"]],
              [["-l"], ["-d", "{today}"]],
              [["-a", "-l"], ["-a", "-n", "2"]],
              [["-a", "-d", "{today}"], ["-a", "-n", "1"]],
              [["--from", "yesterday", "--to", "today"], ["-a", "--from", "{today}"]])


def entries_of(notes, failures):
    """Counts of each entry text over both files; broken lines are failures."""
    seen = {}
    for name in ("jotlog.csv", "jotlog.arc"):
        path = os.path.join(notes, name)
        data = open(path, "rb").read() if os.path.exists(path) else b""
        for line in data.splitlines(keepends=True):
            m = LINE.fullmatch(line)
            if not m:
                failures.append(f"{name}: broken line {line!r}")
                continue
            seen[m.group(1)] = seen.get(m.group(1), 0) + 1
    leftovers = [n for n in os.listdir(notes) if n.endswith(".tmp")]
    if leftovers:
        failures.append(f"temporary files left: {leftovers}")
    return seen


def expect_each_once(seen, texts, failures):
    for text in texts:
        count = seen.pop(text.encode(), 0)
        if count != 1:
            failures.append(f"{text} found {count} times")
    if seen:
        failures.append(f"unexpected entries: {sorted(seen)[:5]}")


# jldel's refusals when another run got there first (or jladd had not yet
# created the file, or nothing was archived yet).
NOTHING_LEFT = (b"no entries", b"does not exist", b"Cannot open file",
                b"no archived entries")


def run_beside(add_loop, writers, loops, done):
    """Runs add_loop(k) for k below writers at once with the other loops
    (functions and their arguments), which go on until done is set once
    every add is done."""
    adders = [threading.Thread(target=add_loop, args=(k,)) for k in range(writers)]
    others = [threading.Thread(target=loop, args=args) for loop, args in loops]
    for t in adders + others:
        t.start()
    for t in adders:
        t.join()
    done.set()
    for t in others:
        t.join()


def plain_adds(jladd, env, k, adds, failures):
    """Adds the notes wK-0, wK-1, ... one process each."""
    for i in range(adds):
        r = subprocess.run([jladd, f"w{k}-{i}"], env=env, capture_output=True)
        if r.returncode != 0:
            failures.append(f"jladd w{k}-{i}: {r.stderr!r}")


def adds_and_moves(bindir, writers, adds, failures):
    """Returns the number of processes started."""
    jladd = os.path.join(bindir, "jladd")
    jldel = os.path.join(bindir, "jldel")
    started = [0]
    with tempfile.TemporaryDirectory(prefix="jotlog-conc-") as root:
        notes = os.path.join(root, "notes")
        env = program_env(notes)

        done = threading.Event()
        today = time.strftime("%Y-%m-%d", time.gmtime())

        # Each third loop appends, back-dates within today, or pipes.
        def add_loop(k):
            for i in range(adds):
                text, args, piped = f"w{k}-{i}", [], None
                if k % 3 == 1:
                    args = ["--at", f"{today} {i % 24:02d}:{k:02d}"]
                elif k % 3 == 2:
                    piped = f"{text}\n".encode()
                r = subprocess.run([jladd] + args + ([] if piped else [text]),
                                   env=env, input=piped or b"",
                                   capture_output=True)
                if r.returncode != 0:
                    failures.append(f"jladd {args} w{k}-{i}: {r.stderr!r}")

        def archive_loop(args_list):
            n = 0
            while not done.is_set():
                args = [a.replace("{today}", today)
                        for a in args_list[n % len(args_list)]]
                n += 1
                r = subprocess.run([jldel, "-y"] + args, env=env,
                                   capture_output=True)
                if r.returncode != 0 and not any(s in r.stderr for s in NOTHING_LEFT):
                    failures.append(f"jldel {args}: {r.stderr!r}")
            started[0] += n

        run_beside(add_loop, writers, [(archive_loop, (a,)) for a in MOVER_ARGS],
                   done)
        seen = entries_of(notes, failures)
        expect_each_once(seen, [f"w{k}-{i}" for k in range(writers)
                                for i in range(adds)], failures)
    return started[0] + writers * adds


def moves_at_once(bindir, rounds, width, failures):
    """Returns the number of processes started."""
    jldel = os.path.join(bindir, "jldel")
    with tempfile.TemporaryDirectory(prefix="jotlog-moves-") as root:
        notes = os.path.join(root, "notes")
        os.mkdir(notes)
        texts = [f"w0-{i}" for i in range(rounds * width * 4)]
        fill(notes, texts)
        env = program_env(notes)
        choices = [["-l"], ["-n", "1"], ["-a", "-l"], ["-n", "3"],
                   ["-d", "2025-01-02"], ["-a", "-n", "2"], ["-d", "2025-01-05"],
                   ["-a", "-d", "2025-01-02"], ["--from", "2025-01-03", "--to", "2025-01-04"],
                   ["-a", "--to", "2025-01-03"]]
        for r in range(rounds):
            procs = [subprocess.Popen([jldel, "-y"] + choices[(r + k) % len(choices)],
                                      env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE)
                     for k in range(width)]
            for p in procs:
                _, err = p.communicate()
                if p.returncode != 0 and not any(s in err for s in NOTHING_LEFT):
                    failures.append(f"jldel {p.args[2:]}: {err!r}")
            seen = entries_of(notes, failures)
            expect_each_once(seen, texts, failures)
            if failures:
                break
        return rounds * width, len(texts)


def fill(notes, texts):
    with open(os.path.join(notes, "jotlog.csv"), "wb") as f:
        for i, text in enumerate(texts):
            f.write(b'2025-01-%02d,10:00,General   ,"%s"\r\n'
                    % (1 + i % 28, text.encode()))


def same_request_at_once(bindir, rounds, failures):
    """Returns the number of processes started."""
    jldel = os.path.join(bindir, "jldel")
    listed = re.compile(rb"  Line \d+: \[[^]]*\] \[General\] (w\d+-\d+)\n")
    texts = [f"w0-{i}" for i in range(40)]
    for _ in range(rounds):
        for args, taken in ((["-n", "1"], texts[:8]), (["-l"], texts[:-9:-1])):
            with tempfile.TemporaryDirectory(prefix="jotlog-same-") as root:
                notes = os.path.join(root, "notes")
                os.mkdir(notes)
                fill(notes, texts)
                env = program_env(notes)
                procs = [subprocess.Popen([jldel, "-y"] + args, env=env,
                                          stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE)
                         for _ in range(8)]
                shown = []
                for p in procs:
                    out, err = p.communicate()
                    if p.returncode != 0 or not out.endswith(b"Archived 1 entry(s) to jotlog.arc\n"):
                        failures.append(f"jldel -y {' '.join(args)}: {p.returncode} {err!r}")
                    shown += [m.decode() for m in listed.findall(out)]
                if sorted(shown) != sorted(taken):
                    failures.append(f"jldel -y {' '.join(args)} listed {sorted(shown)}")
                archived = [m.group(1).decode() for m in LINE.finditer(
                    open(os.path.join(notes, "jotlog.arc"), "rb").read())]
                if archived != taken:
                    failures.append(f"jldel -y {' '.join(args)} archived {archived}")
                expect_each_once(entries_of(notes, failures), texts, failures)
    return rounds * 16


def adds_and_merges(bindir, writers, adds, failures):
    """Returns the number of processes started."""
    jladd = os.path.join(bindir, "jladd")
    jlmerge = os.path.join(bindir, "jlmerge")
    merged = []
    archived = []
    with tempfile.TemporaryDirectory(prefix="jotlog-merge-") as root:
        notes = os.path.join(root, "notes")
        os.mkdir(notes)
        env = program_env(notes)
        done = threading.Event()

        def merge_loop():
            j = 0
            while not done.is_set() or j < 3:
                path = os.path.join(notes, "jotlog.csv")
                seen = open(path, "rb").read() if os.path.exists(path) else b""
                # Whole lines only: a line being appended is not yet one.
                whole = [l for l in seen.splitlines(keepends=True)
                         if l.endswith(b"\r\n")]
                own = [f"w900-{j * 4 + i}" for i in range(4)]
                merged.extend(own)
                name = f"jotlog.sync-conflict-{j:04d}-ABCDEFG"
                # A machine that archived a note holds it in its archive
                # alone: one in both files would be held twice on purpose.
                with open(os.path.join(notes, name + ".csv"), "wb") as f:
                    f.write(b"".join(l for i, l in enumerate(whole)
                                     if i % 2 == 1 and i % 7 != 0))
                    for text in own:
                        f.write(b'2025-01-01,10:00,General   ,"%s"\r\n' % text.encode())
                with open(os.path.join(notes, name + ".arc"), "wb") as f:
                    f.write(b"".join(whole[::7]))
                archived.extend(LINE.fullmatch(l).group(1) for l in whole[::7])
                r = subprocess.run([jlmerge, "-y"], env=env, capture_output=True)
                if r.returncode != 0:
                    failures.append(f"jlmerge: {r.stderr!r}")
                j += 1

        run_beside(lambda k: plain_adds(jladd, env, k, adds, failures), writers,
                   [(merge_loop, ())], done)
        arc = open(os.path.join(notes, "jotlog.arc"), "rb").read()
        in_archive = {m.group(1) for m in LINE.finditer(arc)}
        lost = [t for t in archived if t not in in_archive]
        if lost:
            failures.append(f"archived by a copy but not in the archive: {lost[:5]}")
        copies = [n for n in os.listdir(notes) if "sync-conflict" in n]
        if copies:
            failures.append(f"conflict copies left: {copies[:4]}")
        seen = entries_of(notes, failures)
        expect_each_once(seen, [f"w{k}-{i}" for k in range(writers)
                                for i in range(adds)] + merged, failures)
    return writers * adds + len(merged) // 4


EDITED = re.compile(rb'\d{4}-\d\d-\d\d,\d\d:\d\d,(?:General   |E\d        ),'
                    rb'"(w\d+-\d+)"\r\n')
EDITOR_ARGS = ([["-l", "-c", "E1"], ["-l", "-c", "E2"]],
               [["-n", "1", "-c", "E3"], ["-n", "1", "--at", "{today} 00:00"]],
               [["-n", "3", "--at", "{today} 23:59", "-c", "E4"], ["-n", "3", "-c", "E5"]])
# jledit's refusals before there is such an entry.
NOT_YET = (b"does not exist", b"no entries to change", b"Cannot open file")


def adds_and_edits(bindir, writers, adds, failures):
    """Returns the number of processes started."""
    jladd = os.path.join(bindir, "jladd")
    jledit = os.path.join(bindir, "jledit")
    started = [0]
    changes = [0]
    with tempfile.TemporaryDirectory(prefix="jotlog-conc-") as root:
        notes = os.path.join(root, "notes")
        env = program_env(notes)
        done = threading.Event()
        today = time.strftime("%Y-%m-%d", time.gmtime())

        def edit_loop(args_list):
            n = 0
            while not done.is_set():
                args = [a.replace("{today}", today)
                        for a in args_list[n % len(args_list)]]
                n += 1
                r = subprocess.run([jledit] + args, env=env, capture_output=True)
                if r.returncode == 0 and b"Changed 1 entry" in r.stdout:
                    changes[0] += 1
                elif r.returncode == 0 and r.stdout == b"Aborted.\n":
                    pass  # the entry was already so
                elif not any(s in r.stderr for s in NOT_YET):
                    failures.append(f"jledit {args}: {r.returncode} {r.stderr!r}")
            started[0] += n

        run_beside(lambda k: plain_adds(jladd, env, k, adds, failures), writers,
                   [(edit_loop, (a,)) for a in EDITOR_ARGS], done)
        files = {}
        for name in ("jotlog.csv", "jotlog.arc"):
            path = os.path.join(notes, name)
            files[name] = open(path, "rb").read() if os.path.exists(path) else b""
        if [n for n in os.listdir(notes) if n.endswith(".tmp")]:
            failures.append("adds and edits: temporary files left")
        active = {}
        for line in files["jotlog.csv"].splitlines(keepends=True):
            m = EDITED.fullmatch(line)
            if not m:
                failures.append(f"jotlog.csv: broken line {line!r}")
                continue
            active[m.group(1)] = active.get(m.group(1), 0) + 1
        expect_each_once(active, [f"w{k}-{i}" for k in range(writers)
                                  for i in range(adds)], failures)
        archived = files["jotlog.arc"].splitlines(keepends=True)
        if len(archived) != changes[0]:
            failures.append(f"{changes[0]} changes, {len(archived)} old versions")
        for line in archived:
            if not EDITED.fullmatch(line):
                failures.append(f"jotlog.arc: broken line {line!r}")
        if changes[0] == 0:
            failures.append("adds and edits: no entry was changed")
    return started[0] + writers * adds, changes[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--full", action="store_true")
    opts = parser.parse_args()
    bindir = os.path.realpath(opts.bin)
    writers, adds, rounds, width = (12, 400, 150, 8) if opts.full else (6, 120, 30, 6)

    failures = []
    started = adds_and_moves(bindir, writers, adds, failures)
    print(f"adds, moves and restores: {writers} jladd loops (a third of them "
          f"--at, a third from standard input) and "
          f"{len(MOVER_ARGS)} jldel loops ({len(MOVER_ARGS) - 4} of them jldel -a, "
          f"one of ranges both ways), "
          f"{started} processes, {writers * adds} entries added")
    started, filled = moves_at_once(bindir, rounds, width, failures)
    print(f"moves and restores at once: {rounds} rounds of {width} jldel -y "
          f"(-a among them) on {filled} entries, "
          f"{started} processes")
    started = adds_and_merges(bindir, writers, adds, failures)
    print(f"adds and merges: {writers} jladd loops beside a jlmerge loop, "
          f"{started} processes")
    started, changes = adds_and_edits(bindir, writers, adds, failures)
    print(f"adds and edits: {writers} jladd loops beside {len(EDITOR_ARGS)} "
          f"jledit loops, {started} processes, {changes} entries changed")
    same_rounds = rounds // 10
    started = same_request_at_once(bindir, same_rounds, failures)
    print(f"one request at once: {same_rounds} rounds of 8 jldel -y -n 1 and "
          f"8 jldel -y -l, {started} processes")
    for f in failures[:20]:
        print("FAIL", f)
    print(f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
