#!/usr/bin/env python3
"""A file sync service between three machines: each changes the same notes
while apart, and the service leaves the versions it could not reconcile as
conflict copies beside the notes, named as Syncthing and Dropbox name them.
The programs then point them out; `jlmerge -y` merges them and removes them;
the hint is gone, every note is there once, and a second run finds nothing.

Then the service changes two new copies while jlmerge runs, between its
read of them and their removal (tests/fail_call runs the change at the
rename of the notes' record): it extends one and replaces the other. Both
stay, named; the next run merges what they gained and removes them, and
every note is there once."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests"))
from cli_fixtures import entry_line, preloading, program_env  # noqa: E402

NOTES = [entry_line("2025-01-%02d" % d, "10:00", "General", f"note {d}")
         for d in range(1, 7)]


LATE = [entry_line("2025-02-%02d" % d, "11:00", "General", f"late {d}")
        for d in range(1, 5)]


def changed_meanwhile(run, notes, failures):
    """Two copies that the service changes while jlmerge merges them."""
    grown = os.path.join(notes, "jotlog.sync-conflict-20261227-080000-PHONE22.csv")
    swapped = os.path.join(notes, "jotlog (laptop's conflicted copy 2026-12-27).csv")
    active = open(os.path.join(notes, "jotlog.csv"), "rb").read()
    for path, note in ((grown, LATE[0]), (swapped, LATE[1])):
        with open(path, "wb") as f:
            f.write(active + note)
    # The service appends to one and writes the other anew under its name.
    hook = ('printf "%s\\r\\n" "$LATE3" >> "$GROWN" && '
            'cp "$SWAPPED" "$SWAPPED.part" && '
            'printf "%s\\r\\n" "$LATE4" >> "$SWAPPED.part" && '
            'mv "$SWAPPED.part" "$SWAPPED"')
    shim = os.path.join(os.path.dirname(run.bindir), "tests", "fail_call.so")
    r = run(notes, "jlmerge", "-y", env=preloading(
        program_env(notes), shim, JOTLOG_FAIL_CALL="rename@jotlog.csv.tmp:hook",
        JOTLOG_CALL_HOOK=hook, GROWN=grown, SWAPPED=swapped,
        LATE3=LATE[2].decode().strip(), LATE4=LATE[3].decode().strip()))
    for path in (grown, swapped):
        if not os.path.exists(path):
            failures.append(f"{os.path.basename(path)} removed though it changed")
        elif f"{path} changed while it was merged".encode() not in r.stderr:
            failures.append(f"not named as changed: {r.stderr!r}")
    run(notes, "jlmerge", "-y")
    left = [n for n in os.listdir(notes) if n not in ("jotlog.csv", "jotlog.arc")]
    if left:
        failures.append(f"left after the next run: {left}")
    lines = open(os.path.join(notes, "jotlog.csv"), "rb").read().replace(
        b"\r\n", b"\n").splitlines()
    for note in LATE:
        n = lines.count(note.replace(b"\r\n", b"").rstrip(b"\n"))
        if n != 1:
            failures.append(f"{note!r} there {n} times")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    opts = parser.parse_args()
    bindir = os.path.realpath(opts.bin)
    failures = []

    def run(folder, *args, env=None):
        extra = env or {}
        env = program_env(folder)
        env.update(HOME=folder, XDG_DATA_HOME=folder, **extra)
        r = subprocess.run([os.path.join(bindir, args[0]), *args[1:]], env=env,
                           input=b"", capture_output=True)
        if r.returncode != 0:
            failures.append(f"{' '.join(args)}: {r.returncode} {r.stderr!r}")
        return r
    run.bindir = bindir

    with tempfile.TemporaryDirectory(prefix="jotlog-sync-") as root:
        machines = {}
        for name in ("phone", "laptop", "desktop"):
            folder = os.path.join(root, name)
            os.mkdir(folder)
            with open(os.path.join(folder, "jotlog.csv"), "wb") as f:
                f.write(b"".join(NOTES))
            machines[name] = folder
        run(machines["phone"], "jladd", "-c", "Phone", "on the bus")
        run(machines["laptop"], "jldel", "-y", "-n", "2")
        run(machines["laptop"], "jladd", "-c", "Laptop", "at the desk")
        run(machines["desktop"], "jldel", "-y", "-n", "5")

        # The phone's folder wins; the others become conflict copies in it.
        notes = machines["phone"]
        copies = {
            "laptop": "jotlog.sync-conflict-20261226-101500-LAPTOP1.{}",
            "desktop": "jotlog (desktop's conflicted copy 2026-12-26).{}",
        }
        for machine, pattern in copies.items():
            for ext in ("csv", "arc"):
                src = os.path.join(machines[machine], "jotlog." + ext)
                if os.path.exists(src):
                    shutil.copy(src, os.path.join(notes, pattern.format(ext)))

        hint = run(notes, "jlcount").stderr
        if b"Hint: 4 conflict copy(s)" not in hint or b"jlmerge" not in hint:
            failures.append(f"jlcount did not point the copies out: {hint!r}")
        out = run(notes, "jlmerge", "-y").stdout
        if not out.endswith(b"Merged 4 copy(s): 1 entry(s) added, 2 archived\n"):
            failures.append(f"jlmerge said {out!r}")
        left = [n for n in os.listdir(notes) if n not in ("jotlog.csv", "jotlog.arc")]
        if left:
            failures.append(f"left beside the notes: {left}")
        after = run(notes, "jlcount")
        if after.stderr:
            failures.append(f"still a hint: {after.stderr!r}")
        active = open(os.path.join(notes, "jotlog.csv"), "rb").read()
        archive = open(os.path.join(notes, "jotlog.arc"), "rb").read()
        lines = active.splitlines(keepends=True)
        want = [NOTES[i] for i in (0, 2, 3, 5)]
        if [l for l in lines if b"General" in l] != want or len(lines) != 6:
            failures.append(f"active file: {active!r}")
        if sorted(archive.splitlines(keepends=True)) != sorted([NOTES[1], NOTES[4]]):
            failures.append(f"archive: {archive!r}")
        again = run(notes, "jlmerge", "-y").stdout
        if again != b"No conflict copies to merge.\n":
            failures.append(f"second run said {again!r}")
        changed_meanwhile(run, notes, failures)
    for f in failures:
        print("FAIL", f)
    print(f"sync service with two machines' conflict copies: {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
