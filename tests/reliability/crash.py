#!/usr/bin/env python3
"""Kills `jldel -y -d DATE` with SIGKILL at random instants while it moves
entries out of a 200,000-line file, `jldel -a -y -d DATE` while it
restores them, the same for a date range (--from, --to), `jlmerge -y`
while it merges two conflict copies that archive some of those entries and
add others, and `jledit` while it changes one entry in its place or moves
it in time (the old version to the archive), each trial from a fresh copy. After every kill: jotlog.csv
exists; each of the two files is whole, either as it was or as a finished
run leaves it; neither file loses entries before the other holds them
(every entry is in one of the files, in both at worst); nothing else
appears; a conflict copy goes only once both files are new. A reader
run next then finds both files as before or both as after, no note in
both and none lost: it completes a change that the kill left past its
point of no return and removes the temporaries of one killed before it.
A second run then finishes the work from whatever the kill left.

Then every writer (the moves and restores, jlmerge, jlmerge --resolve,
jledit, jladd --at) is killed on small notes at each of its renames and
folder syncs in turn, through tests/fail_call: the instant between the
two renames of a two-file change among them. After each kill a reader
finds the notes as before or as after.

`jladd --at`, which writes the file anew to put a note in its place, is
killed the same way on the same file: jotlog.csv is whole, without the note
or with it once, the archive untouched, and the next add goes in as on a
file that no kill touched.

The instants are drawn from a seeded generator; the seed is printed, and
--seed repeats a run."""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from cli_fixtures import preloading, program_env  # noqa: E402

LINES = 200_000
DATES = 20
DATE = "2024-03-05"


def entry(i):
    date = "2024-03-%02d" % (1 + i % DATES)
    return b'%s,%02d:%02d,%-10s,"entry number %d"\r\n' % (
        date.encode(), i // 60 % 24, i % 60, b"Cat%d" % (i % 7), i)


def read(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def run_killed(args, env, span, trial, rng):
    """Starts args and kills it after a while, for a run that takes span
    seconds: half the kills aim at the end, where the renames are."""
    delay = rng.uniform(0, span * 1.1) if trial % 2 else \
        rng.uniform(span * 0.7, span * 1.05)
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    time.sleep(delay)
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    return proc, delay


def fresh(base, work):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(base, work)


# What each run does: its arguments, the file it takes entries from (which
# must be replaced second) and the one that gains them.
RANGE = ["--from", "2024-03-04", "--to", "2024-03-07"]
RUNS = {"move": ("jldel", ["-y", "-d", DATE], "csv", "arc"),
        "restore": ("jldel", ["-a", "-y", "-d", DATE], "arc", "csv"),
        "range move": ("jldel", ["-y"] + RANGE, "csv", "arc"),
        "range restore": ("jldel", ["-a", "-y"] + RANGE, "arc", "csv"),
        "merge": ("jlmerge", ["-y"], "csv", "arc"),
        "edit": ("jledit", ["-n", "100000", "-c", "Edited"], "csv", "arc"),
        # Later than every entry: the last one stays last, so that a rerun
        # finds the same entry.
        "edit --at": ("jledit", ["-l", "--at", "2024-03-20 23:59"], "csv", "arc")}
NAMES = {"csv": "jotlog.csv", "arc": "jotlog.arc"}
COPIES = ["jotlog.sync-conflict-20240306-101500-ABCDEFG.csv",
          "jotlog.sync-conflict-20240306-101500-ABCDEFG.arc"]


def conflict_copies(files):
    """A copy that archived every 100th entry of the active file and added
    1,000 of its own."""
    lines = files["csv"].splitlines(keepends=True)
    archived = b"".join(lines[::100])
    kept = b"".join(line for i, line in enumerate(lines) if i % 100)
    added = b"".join(entry(i) for i in range(2 * LINES, 2 * LINES + 1000))
    return {COPIES[0]: kept + added, COPIES[1]: files["arc"] + archived}


def check(notes, old, new, source, target):
    """What a kill left; returns (state, problem or None)."""
    got = {k: read(os.path.join(notes, n)) for k, n in NAMES.items()}
    if got["csv"] is None:
        return "?", "jotlog.csv is missing"
    for key, name in NAMES.items():
        if got[key] not in (old[key], new[key]):
            return "?", f"{name} is neither old nor new ({len(got[key] or b'')} bytes)"
    if got[source] == new[source] and got[target] != new[target]:
        return "?", f"entries left {NAMES[source]} before {NAMES[target]} held them"
    gone = [c for c in COPIES if c in old and not os.path.exists(os.path.join(notes, c))]
    if gone and (got["csv"] != new["csv"] or got["arc"] != new["arc"]):
        return "?", f"{gone[0]} removed before the merge was in"
    if got[target] == old[target]:
        return "untouched", None
    return ("both replaced" if got[source] == new[source]
            else NAMES[target] + " replaced"), None


def settled(bindir, notes, env, old, new):
    """Runs a reader, which completes or clears what a kill left, and
    tells what the notes then are: ("old" or "new", problem or None). No
    note may then be in both files, none lost: the pair is as before or as
    after, with no writer's file left beside it."""
    subprocess.run([os.path.join(bindir, "jlcount")], env=env,
                   capture_output=True)
    got = {k: read(os.path.join(notes, n)) for k, n in NAMES.items()}
    left = [n for n in os.listdir(notes) if n.endswith((".tmp", ".new"))]
    if left:
        return "?", f"a reader left {left}"
    for state, want in (("old", old), ("new", new)):
        if all(got[k] == want[k] for k in NAMES):
            return state, None
    return "?", ("after a reader the notes are neither as before nor as after "
                 f"({len(got['csv'] or b'')}, {len(got['arc'] or b'')} bytes)")


def trials_of(kind, bindir, root, base_files, trials, rng, others=None):
    """Runs the kill trials of one kind of run on base_files (and others,
    files beside them); returns the files a finished run leaves and the
    problems found."""
    program, args, source, target = RUNS[kind]
    args = [os.path.join(bindir, program)] + args
    base = os.path.join(root, "base-" + kind)
    notes = os.path.join(root, "notes")
    os.mkdir(base)
    files = {name: base_files[key] for key, name in NAMES.items()}
    files.update(others or {})
    for name, data in files.items():
        with open(os.path.join(base, name), "wb") as f:
            f.write(data)
    old = dict(base_files, **(others or {}))
    env = program_env(notes)

    fresh(base, notes)
    t0 = time.monotonic()
    done = subprocess.run(args, env=env, capture_output=True)
    span = time.monotonic() - t0
    if done.returncode != 0:
        return None, [f"{kind}: clean run: {done.returncode} {done.stderr!r}"]
    new = {k: read(os.path.join(notes, n)) for k, n in NAMES.items()}
    taken = len(old[source].splitlines()) - len(new[source].splitlines())

    failures = []
    states = {}
    stale = 0
    for trial in range(trials):
        fresh(base, notes)
        proc, delay = run_killed(args, env, span, trial, rng)
        state, problem = check(notes, old, new, source, target)
        names = os.listdir(notes)
        if any(n.endswith(".tmp") for n in names):
            stale += 1
        if state == "untouched" and proc.returncode == 0:
            state = "finished"
        if any(n.endswith(".new") for n in names):
            state += ", past the point of no return"
        states[state] = states.get(state, 0) + 1
        now = "new"
        if problem is None:
            now, problem = settled(bindir, notes, env, old, new)
        # The next run must finish the work from what the kill left: the
        # file the entries leave ends as a finished run leaves it.
        again = subprocess.run(args, env=env, capture_output=True)
        if problem is None and now == "old" and again.returncode != 0:
            problem = f"rerun failed: {again.stderr!r}"
        if problem is None and again.returncode == 0 and (
                read(os.path.join(notes, NAMES[source])) != new[source]):
            problem = f"rerun left another {NAMES[source]}"
        if problem is None and any(n.endswith(".tmp") for n in os.listdir(notes)):
            problem = "rerun left a temporary file"
        if problem:
            failures.append(f"{kind} trial {trial} (killed after {delay * 1000:.1f} ms, "
                            f"{state}): {problem}")
    summary = ", ".join(f"{k} {v}" for k, v in sorted(states.items()))
    print(f"{kind}: crash trials: {trials} on {LINES} lines ({taken} per run, "
          f"a run takes {span * 1000:.0f} ms), survived: {trials - len(failures)}; "
          f"states: {summary}; stale temporary files: {stale}")
    return new, failures


def markers(ours, theirs):
    return (b"<<<<<<< HEAD\r\n" + ours + b"=======\r\n" + theirs
            + b">>>>>>> origin/main\r\n")


def aimed_runs(small):
    """Every writer, on small notes: (name, args, files before)."""
    csv, arc = small["csv"], small["arc"]
    moved = b"".join(l for l in csv.splitlines(keepends=True)
                     if not l.startswith(DATE.encode()))
    back = arc + b"".join(l for l in csv.splitlines(keepends=True)
                          if l.startswith(DATE.encode()))
    both = {NAMES["csv"]: csv, NAMES["arc"]: arc}
    restore = {NAMES["csv"]: moved, NAMES["arc"]: back}
    copies = conflict_copies(small)
    marked = {NAMES["csv"]: b"".join(csv.splitlines(keepends=True)[:80]) + markers(entry(9001), entry(9002)),
              NAMES["arc"]: arc + markers(b"", entry(9003))}
    return [
        ("move", ["jldel", "-y", "-d", DATE], both),
        ("restore", ["jldel", "-a", "-y", "-d", DATE], restore),
        ("range move", ["jldel", "-y"] + RANGE, both),
        ("range restore", ["jldel", "-a", "-y"] + RANGE, restore),
        ("merge", ["jlmerge", "-y"], dict(both, **copies)),
        ("resolve", ["jlmerge", "--resolve"], marked),
        ("edit", ["jledit", "-n", "100", "-c", "Edited"], both),
        ("edit --at", ["jledit", "-l", "--at", "2024-03-20 23:59"], both),
        ("jladd --at", ["jladd"] + AT, both),
    ]


def aimed_trials(bindir, root, small):
    """Kills each writer at every rename and every sync of a folder it
    makes, each in turn (tests/fail_call's ":kill"), the instant between
    the two renames of a two-file change among them; a reader then finds
    the notes as before or as after. Returns the problems found."""
    shim = os.path.join(bindir, "..", "tests", "fail_call.so")
    notes = os.path.join(root, "notes")
    failures = []
    for kind, args, files in aimed_runs(small):
        base = os.path.join(root, "aimed-" + kind.replace(" ", "-"))
        os.mkdir(base)
        for name, data in files.items():
            with open(os.path.join(base, name), "wb") as f:
                f.write(data)
        argv = [os.path.join(bindir, args[0])] + args[1:]
        env = program_env(notes)
        old = {k: files.get(n) for k, n in NAMES.items()}
        fresh(base, notes)
        counts = os.path.join(root, "counts")
        done = subprocess.run(argv, env=preloading(env, shim,
                                                   JOTLOG_CALL_COUNTS=counts),
                              capture_output=True)
        if done.returncode != 0:
            failures.append(f"aimed {kind}: clean run: {done.stderr!r}")
            continue
        new = {k: read(os.path.join(notes, n)) for k, n in NAMES.items()}
        with open(counts) as f:
            calls = dict((name, int(n)) for name, n in (l.split() for l in f))
        kills = [f"rename:{n}:kill" for n in range(1, calls["rename"] + 1)]
        kills += [f"dirsync:{n}:kill" for n in range(1, calls["dirsync"] + 1)]
        between = 0
        for kill in kills:
            fresh(base, notes)
            subprocess.run(argv, env=preloading(env, shim, JOTLOG_FAIL_CALL=kill),
                           capture_output=True)
            got = {k: read(os.path.join(notes, n)) for k, n in NAMES.items()}
            between += sum(got[k] == new[k] != old[k] for k in NAMES) == 1 and \
                sum(got[k] == old[k] != new[k] for k in NAMES) == 1
            _, problem = settled(bindir, notes, env, old, new)
            if problem:
                failures.append(f"aimed {kind}, killed at {kill}: {problem}")
        two_files = all(old[k] != new[k] for k in NAMES)
        if two_files and between == 0:
            failures.append(f"aimed {kind}: no kill fell between the two renames")
        print(f"{kind}: aimed kills: {len(kills)} (each rename and folder "
              f"sync), {between} between the two renames")
    return failures


AT = ["--at", DATE + " 12:00", "-c", "Late", "back-dated"]


def at_trials(jladd, root, csv, trials, rng):
    """Kills `jladd --at` on csv; returns the problems found."""
    base = os.path.join(root, "base-at")
    notes = os.path.join(root, "notes")
    os.mkdir(base)
    with open(os.path.join(base, NAMES["csv"]), "wb") as f:
        f.write(csv)
    env = program_env(notes)
    args = [jladd] + AT
    # Once and twice: what a kill may leave, and what the next add makes.
    fresh(base, notes)
    t0 = time.monotonic()
    runs = [subprocess.run(args, env=env, capture_output=True)]
    span = time.monotonic() - t0
    once = read(os.path.join(notes, NAMES["csv"]))
    runs.append(subprocess.run(args, env=env, capture_output=True))
    twice = read(os.path.join(notes, NAMES["csv"]))
    if any(r.returncode != 0 for r in runs):
        return [f"jladd --at: clean run: {[r.stderr for r in runs]!r}"]
    failures = []
    states = {"untouched": 0, "added": 0}
    for trial in range(trials):
        fresh(base, notes)
        proc, delay = run_killed(args, env, span, trial, rng)
        got = read(os.path.join(notes, NAMES["csv"]))
        problem = None
        if got not in (csv, once):
            problem = f"jotlog.csv is neither old nor new ({len(got or b'')} bytes)"
        elif read(os.path.join(notes, NAMES["arc"])) is not None:
            problem = "an archive appeared"
        else:
            states["untouched" if got == csv else "added"] += 1
            again = subprocess.run(args, env=env, capture_output=True)
            want = once if got == csv else twice
            if again.returncode != 0:
                problem = f"next add failed: {again.stderr!r}"
            elif read(os.path.join(notes, NAMES["csv"])) != want:
                problem = "the next add did not go in as on an untouched file"
            elif any(n.endswith(".tmp") for n in os.listdir(notes)):
                problem = "the next add left a temporary file"
        if problem:
            failures.append(f"jladd --at trial {trial} (killed after "
                            f"{delay * 1000:.1f} ms): {problem}")
    print(f"jladd --at: crash trials: {trials} on {LINES} lines (a run takes "
          f"{span * 1000:.0f} ms), survived: {trials - len(failures)}; states: "
          + ", ".join(f"{k} {v}" for k, v in sorted(states.items())))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--full", action="store_true")
    parser.add_argument("--trials", type=int)
    parser.add_argument("--seed", type=int)
    opts = parser.parse_args()
    trials = opts.trials or (100 if opts.full else 24)
    seed = opts.seed if opts.seed is not None else random.SystemRandom().randrange(1 << 32)
    rng = random.Random(seed)
    bindir = os.path.realpath(opts.bin)
    print(f"seed {seed}")

    with tempfile.TemporaryDirectory(prefix="jotlog-crash-") as root:
        old = {"csv": b"".join(entry(i) for i in range(LINES)),
               "arc": b"".join(entry(i) for i in range(LINES, LINES + 500))}
        # The restore starts from what the move leaves.
        failures = []
        for move, restore in (("move", "restore"), ("range move", "range restore")):
            moved, found = trials_of(move, bindir, root, old, trials, rng)
            failures += found
            if moved is not None:
                failures += trials_of(restore, bindir, root, moved, trials, rng)[1]
        failures += trials_of("merge", bindir, root, old, trials, rng,
                              conflict_copies(old))[1]
        failures += at_trials(os.path.join(bindir, "jladd"), root, old["csv"],
                              trials, rng)
        for kind in ("edit", "edit --at"):
            failures += trials_of(kind, bindir, root, old, trials, rng)[1]
        small = {"csv": b"".join(entry(i) for i in range(2000)),
                 "arc": b"".join(entry(i) for i in range(LINES, LINES + 50))}
        failures += aimed_trials(bindir, root, small)
        for f in failures:
            print("FAIL", f)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
