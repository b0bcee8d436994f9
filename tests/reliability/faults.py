#!/usr/bin/env python3
"""Fails every system call that jladd (appending, from standard input, and
back-dated with --at), jldel (moving and restoring), jlmerge (copies,
conflict copies, the git driver) and jledit make, one occurrence at a time,
and checks that no entry is lost or changed. (A conflict copy that cannot
be read is reported and left out while the others are merged: status 1,
no entry lost, that copy as it was.)

Each scenario runs once cleanly under tests/fail_call, which counts the calls
of open, read, write, fsync (and among them those of a directory), close,
rename, unlink, ftruncate, mkdir, flock and the status calls. Then each occurrence of each call fails in its own run
(EIO and the like; EINTR where the program must retry; a disk that fills up
in the middle of a write), and each point of libfiu's POSIX wrappers that the
run reaches is enabled with fiu-run. After every run:

- the status is 0 or 1, and after 1 an "Error: " message was printed;
- after 0 the files and the output are those of the clean run;
- after 1 jotlog.csv and jotlog.arc are byte for byte as before (a jotlog.csv
  that jladd had to create may stay, empty);
- no temporary file remains.

A run that creates jotlog.csv or the notes directory must sync each
directory that gained a name before it reports the entry, and a failure of
one of those syncs must end it with status 1, as a failed write does.

A second fault in the clean-up itself (the truncation back, the write-back
or removal of a restored active file) is run too: then
no entry may be lost, though the file may keep what could not be undone.
libfiu's preload cannot share a process with a sanitizer's runtime, so a
sanitizer build (JOTLOG_SANITIZED set) runs the fail_call faults only."""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import cli_driver  # noqa: E402
from cli_fixtures import entry_line  # noqa: E402

SHIM = "{bin}/../tests/fail_call.so"
E1 = entry_line("2025-01-30", "14:30", "Work", "Meeting at 3pm")
E2 = entry_line("2025-01-30", "15:00", "General", "Call Bob")
E3 = entry_line("2025-01-31", "09:00", "Home", "Buy milk")
OLD = entry_line("2025-01-29", "08:00", "Home", "Archived before")
LONG = entry_line("2025-01-30", "16:00", "Work", "x" * 700)
# More than one read block, so that reads and writes recur.
BIG = b"".join(entry_line("2025-01-%02d" % (1 + i % 28), "12:00", "Bulk",
                          "bulk note %d" % i) for i in range(2000))


def remove_notes(root):
    os.rmdir(os.path.join(root, "notes"))


SCENARIOS = [
    {"name": "jladd appends", "args": ["jladd", "-c", "Work", "new note"],
     "files": {"jotlog.csv": E1 + E2}},
    {"name": "jladd after a last line without its break",
     "args": ["jladd", "new note"], "files": {"jotlog.csv": E1 + E2[:-2]}},
    # dir_syncs: the directories that gain a name, each synced.
    {"name": "jladd creates the file", "args": ["jladd", "first"], "files": {},
     "dir_syncs": 1},
    {"name": "jladd creates the directory", "args": ["jladd", "first"],
     "setup": remove_notes, "dir_syncs": 2},
    # The default folder and its two missing parents: four directories
    # gain a name.
    {"name": "jladd creates the default folder", "args": ["jladd", "first"],
     "env": {"JOTLOG_PATH": None, "JOTLOG_HOME": None,
             "XDG_DATA_HOME": "{root}/data/x"}, "dir_syncs": 4},
    {"name": "jladd from standard input of several blocks",
     "args": ["jladd", "-c", "Work"], "files": {"jotlog.csv": E1},
     "stdin": b"piped line\n" * 20000},
    {"name": "jladd --at into the middle",
     "args": ["jladd", "--at", "2025-01-30 14:45", "back-dated"],
     "files": {"jotlog.csv": E1 + E2 + E3}, "rename_synced": True},
    {"name": "jladd --at from standard input after a last line without its break",
     "args": ["jladd", "--at", "2025-02-01", "-c", "Log"],
     "files": {"jotlog.csv": E1 + E3[:-2]}, "stdin": b"from a pipe\r\n",
     "rename_synced": True},
    {"name": "jladd --at creates the file",
     "args": ["jladd", "--at", "2025-01-30 14:45", "first"], "files": {},
     "dir_syncs": 1, "rename_synced": True},
    {"name": "jladd --at creates the directory",
     "args": ["jladd", "--at", "09:00", "first"], "setup": remove_notes,
     "dir_syncs": 2, "rename_synced": True},
    {"name": "jladd --at in a file of several blocks",
     "args": ["jladd", "--at", "2025-01-07 12:00", "back-dated"],
     "files": {"jotlog.csv": BIG}, "rename_synced": True},
    {"name": "jldel -n", "args": ["jldel", "-y", "-n", "2"],
     "files": {"jotlog.csv": E1 + E2 + E3, "jotlog.arc": OLD}},
    {"name": "jldel -d, first archive", "args": ["jldel", "-y", "-d", "2025-01-30"],
     "files": {"jotlog.csv": E1 + E2 + E3}},
    {"name": "jldel -l onto an archive without its last break",
     "args": ["jldel", "-y", "-l"],
     "files": {"jotlog.csv": E1 + E3[:-2], "jotlog.arc": OLD[:-2]}},
    {"name": "jldel -d of a line longer than the line buffer",
     "args": ["jldel", "-y", "-d", "2025-01-30"],
     "files": {"jotlog.csv": E3 + LONG + E1, "jotlog.arc": OLD}},
    {"name": "jldel -n after a crash left both temporary files",
     "args": ["jldel", "-y", "-n", "1"],
     "files": {"jotlog.csv": E1 + E2, "jotlog.arc": OLD,
               "jotlog.csv.tmp": E2, "jotlog.arc.tmp": OLD + E1}},
    {"name": "jldel -d in a file of several blocks",
     "args": ["jldel", "-y", "-d", "2025-01-07"],
     "files": {"jotlog.csv": BIG, "jotlog.arc": OLD}},
    {"name": "jldel -a -n into the middle of the active file",
     "args": ["jldel", "-a", "-y", "-n", "2"],
     "files": {"jotlog.csv": E1 + E3, "jotlog.arc": OLD + E2}},
    {"name": "jldel -a -l after a last line without its break",
     "args": ["jldel", "-a", "-y", "-l"],
     "files": {"jotlog.csv": E1 + E2[:-2], "jotlog.arc": OLD + E3}},
    {"name": "jldel -a -d into a missing active file",
     "args": ["jldel", "-a", "-y", "-d", "2025-01-30"],
     "files": {"jotlog.arc": OLD + E1 + LONG + E2}},
    {"name": "jldel of a range in a file of several blocks",
     "args": ["jldel", "-y", "--from", "2025-01-05", "--to", "2025-01-09"],
     "files": {"jotlog.csv": BIG, "jotlog.arc": OLD}},
    {"name": "jldel -a of a range from an archive of several blocks",
     "args": ["jldel", "-a", "-y", "--to", "2025-01-04"],
     "files": {"jotlog.csv": E1 + E3, "jotlog.arc": BIG}},
    {"name": "jldel -a -d from an archive of several blocks",
     "args": ["jldel", "-a", "-y", "-d", "2025-01-07"],
     "files": {"jotlog.csv": E1 + E3, "jotlog.arc": BIG}},
]

SYNC = "jotlog.sync-conflict-20261226-101500-ABCDEFG.csv"
SYNC_ARC = "jotlog.sync-conflict-20261226-101500-ABCDEFG.arc"


def other_folder(files):
    """A setup that puts a copy of the notes in ROOT/other."""
    def setup(root):
        os.mkdir(os.path.join(root, "other"))
        for name, data in files.items():
            with open(os.path.join(root, "other", name), "wb") as f:
                f.write(data)
    return setup


SCENARIOS += [
    {"name": "jlmerge a folder into both files", "args": ["jlmerge", "-y", "other"],
     "files": {"jotlog.csv": E1 + E2, "jotlog.arc": OLD},
     "setup": other_folder({"jotlog.csv": E1 + E3, "jotlog.arc": E2})},
    {"name": "jlmerge into a missing active file",
     "args": ["jlmerge", "-y", "other"], "files": {"jotlog.arc": OLD},
     "setup": other_folder({"jotlog.csv": E1 + LONG + E3})},
    {"name": "jlmerge a copy of several blocks, active file only",
     "args": ["jlmerge", "-y", "other"], "files": {"jotlog.csv": E1 + E3},
     "setup": other_folder({"jotlog.csv": BIG})},
    # A copy is removed only once the merge is on disk: a failure after it
    # leaves the merged notes and the copies not yet removed.
    {"name": "jlmerge conflict copies, then removes them",
     "args": ["jlmerge", "-y"], "removes_copies": True,
     "files": {"jotlog.csv": E1 + E2, SYNC: E1 + E3, SYNC_ARC: E2}},
    {"name": "jlmerge --git over OURS",
     "args": ["jlmerge", "--git", "notes/base", "notes/ours", "notes/theirs"],
     "files": {"base": E1 + E2, "ours": E1 + E2 + LONG, "theirs": E1 + E3}},
]

# An edit rewrites both files: the old line into the archive in its place
# in time, the new one into the active file.
SCENARIOS += [
    {"name": "jledit -n in place, into the middle of the archive",
     "args": ["jledit", "-n", "2", "Call", "Alice"],
     "files": {"jotlog.csv": E1 + E2 + E3,
               "jotlog.arc": OLD + entry_line("2025-02-01", "08:00", "Home",
                                              "Archived after")}},
    {"name": "jledit --at, the first archive",
     "args": ["jledit", "-l", "--at", "2025-01-29 07:00", "-c", "Early"],
     "files": {"jotlog.csv": E1 + LONG + E3}},
    {"name": "jledit -l in files of several blocks",
     "args": ["jledit", "-l", "-c", "Changed"],
     "files": {"jotlog.csv": BIG + E3, "jotlog.arc": BIG}},
    {"name": "jledit onto an archive without its last break",
     "args": ["jledit", "-n", "1", "new", "text"],
     "files": {"jotlog.csv": E1 + E2[:-2], "jotlog.arc": OLD[:-2]}},
    # A retag rewrites the active file and puts the old versions into the
    # archive, or with -a rewrites the archive in place.
    {"name": "jledit --retag, the old versions into the archive",
     "args": ["jledit", "--retag", "flat", "home/flat", "-y"],
     "files": {"jotlog.csv": E1 + entry_line("2025-01-30", "12:00", "Home", "#flat rent")
               + E3 + entry_line("2025-02-02", "08:00", "Home", "#flat/rent paid"),
               "jotlog.arc": OLD}},
    {"name": "jledit --retag -a, the archive in place",
     "args": ["jledit", "-a", "--retag", "flat", "home", "-y"],
     "files": {"jotlog.csv": E1 + E3,
               "jotlog.arc": OLD + entry_line("2025-01-30", "12:00", "Home", "#flat rent")}},
]

# Faults a call may meet, besides plain failure.
EINTR_CALLS = {"read", "pread", "write", "fsync", "flock"}
# libfiu's points and the call whose count shows that a run reaches them.
FIU_POINTS = {
    "posix/io/oc/open": "open", "posix/io/rw/read": "read",
    "posix/io/rw/read/reduce": "read", "posix/io/rw/pread": "pread",
    "posix/io/rw/write": "write", "posix/io/rw/write/reduce": "write",
    "posix/io/sync/fsync": "fsync", "posix/io/oc/close": "close",
    "posix/io/dir/rename": "rename", "posix/io/dir/unlink": "unlink",
    "posix/io/rw/ftruncate": "ftruncate",
}
STAMP = re.compile(rb"^\d{4}-\d\d-\d\d,\d\d:\d\d,", re.M)


def without_stamps(files):
    return {name: STAMP.sub(b"STAMP,", data) for name, data in files.items()}


def leftovers(root, before):
    """Temporary files that were not there before the run."""
    notes = os.path.join(root, "notes")
    names = os.listdir(notes) if os.path.isdir(notes) else []
    return [n for n in names if n.endswith(".tmp") and n not in before]


def data_files(files):
    """The data files of a snapshot: a stale temporary may go or stay."""
    return {n: d for n, d in files.items() if not n.endswith(".tmp")}


def judge_for(scenario, clean, relaxed=False, must_fail=False):
    """The checks of one faulted run against the clean run's result."""
    def judge(root, before, status, stdout, stderr):
        if status not in (0, 1) or (must_fail and status != 1):
            return f"status {status}, stderr {stderr!r}"
        if leftovers(root, before):
            return f"temporary files left: {leftovers(root, before)}"
        after = data_files(cli_driver.snapshot(os.path.join(root, "notes")))
        before = data_files(before)
        stdout = stdout.replace(root.encode(), b"{root}")
        if status == 0:
            if stdout != clean["stdout"]:
                return f"status 0 with stdout {stdout!r}"
            if without_stamps(after) != without_stamps(clean["files"]):
                return f"status 0 with files {after!r}"
            return None
        if b"Error: " not in stderr:
            return f"status 1 without an error message: {stderr!r}"
        if scenario.get("removes_copies") and (
                merged_but_kept(after, before, clean["files"])
                or merged_without(after, before, stderr)):
            return None
        if any(w in stdout for w in (b"Entry added", b"Archived", b"Restored",
                                     b"Merged", b"Changed")):
            return f"status 1 after reporting success: {stdout!r}"
        if relaxed:
            return lost_entries(before, after)
        for name in sorted(set(before) | set(after)):
            if after.get(name) != before.get(name) and not (
                    name == "jotlog.csv" and name not in before
                    and after[name] == b""):
                return f"status 1 changed {name}: {after.get(name)!r}"
        return None
    return judge


def merged_but_kept(after, before, clean):
    """The notes merged as the clean run merged them, and each other file
    still there as it was."""
    notes = ("jotlog.csv", "jotlog.arc")
    return (all(after.get(n) == clean.get(n) for n in notes)
            and all(after.get(n) in (None, before.get(n))
                    for n in set(after) | set(before) if n not in notes)
            and any(n in after for n in before if n not in notes))


def merged_without(after, before, stderr):
    """A conflict copy that could not be read was reported and left out,
    the others merged: no entry is lost, and each copy left is as it was."""
    named = [n for n in before if n not in ("jotlog.csv", "jotlog.arc")
             and f"{n}'".encode() in stderr]
    return (named and all(after.get(n) == before[n] for n in named)
            and all(after.get(n) in (None, before[n]) for n in before
                    if n not in ("jotlog.csv", "jotlog.arc"))
            and lost_entries(before, after) is None)


def lost_entries(before, after):
    """With two faults: every entry of before is still somewhere."""
    kept = b"\n".join(after.values()).replace(b"\r\n", b"\n").split(b"\n")
    for line in b"\n".join(before.values()).replace(b"\r\n", b"\n").split(b"\n"):
        if line and line not in kept:
            return f"entry lost: {line!r}"
    return None


def base_case(scenario, env):
    case = {"name": scenario["name"], "args": scenario["args"],
            "files": scenario.get("files", {}),
            "env": dict(scenario.get("env", {}), **env)}
    for key in ("setup", "stdin"):
        if key in scenario:
            case[key] = scenario[key]
    return case


def clean_run(scenario, bindir):
    """Runs the scenario under the counting shim; returns its result."""
    result = {}

    def judge(root, before, status, stdout, stderr):
        calls = {}
        with open(os.path.join(root, "calls")) as f:
            for line in f:
                name, n = line.split()
                calls[name] = int(n)
        result.update(calls=calls, stdout=stdout.replace(root.encode(), b"{root}"),
                      files=data_files(cli_driver.snapshot(os.path.join(root, "notes"))))
        return None if status == 0 else f"clean run: status {status} {stderr!r}"

    case = base_case(scenario, {"LD_PRELOAD": SHIM,
                                "JOTLOG_CALL_COUNTS": "{root}/calls"})
    case["judge"] = judge
    errors = cli_driver.run_case(case, bindir)
    if errors:
        sys.exit(f"FAIL {scenario['name']}: {errors[0]}")
    return result


def faults_of(calls):
    """Every single fault of the shim that a run with these counts meets."""
    for name, count in sorted(calls.items()):
        for n in range(1, count + 1):
            yield f"{name}:{n}"
            if name in EINTR_CALLS:
                yield f"{name}:{n}:eintr"
            if name == "write":
                yield f"{name}:{n}:full"


# Every truncation of a data file: only an undo cuts one back (jladd its
# append to jotlog.csv, jldel the archive it had already replaced); the
# second rename of the active file's temporary, which only the write-back
# of a restored active file makes; and the removal of an active file that
# a restore created.
UNDO_FAILS = ("ftruncate@jotlog.csv,ftruncate@jotlog.arc,"
              "rename@jotlog.csv.tmp:2,unlink@jotlog.csv")


def double_faults(calls):
    """A failure, then a failure of the truncation that undoes it."""
    for name in ("write", "fsync", "close", "rename"):
        for n in range(1, calls.get(name, 0) + 1):
            yield f"{name}:{n},{UNDO_FAILS}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--full", action="store_true",
                        help="accepted for symmetry: every fault runs in both forms")
    opts = parser.parse_args()
    bindir = os.path.realpath(opts.bin)
    cli_driver.BIN = bindir
    use_fiu = not os.environ.get("JOTLOG_SANITIZED")

    injected = survived = doubles = doubles_ok = 0
    failures = []
    for scenario in SCENARIOS:
        clean = clean_run(scenario, bindir)
        synced = clean["calls"].get("dirsync", 0)
        if synced < scenario.get("dir_syncs", 0):
            failures.append(f"{scenario['name']}: {synced} directories synced, "
                            f"{scenario['dir_syncs']} gained a name")
        runs = [("shim", f, False) for f in faults_of(clean["calls"])]
        runs += [("shim", f, True) for f in double_faults(clean["calls"])]
        if use_fiu:
            runs += [("fiu", p, False) for p, call in FIU_POINTS.items()
                     if clean["calls"].get(call, 0) > 0]
        for kind, fault, relaxed in runs:
            if kind == "shim":
                case = base_case(scenario, {"LD_PRELOAD": SHIM,
                                            "JOTLOG_FAIL_CALL": fault})
            else:
                case = base_case(scenario, {})
                case["wrap"] = ["fiu-run", "-x", "-c", f"enable name={fault}"]
            # The first dir_syncs syncs of a directory are those of new
            # names. A two-file rewrite's last sync after its renames goes
            # unchecked, as both files are whole by then; a one-file
            # rewrite (rename_synced) reports only what is on disk.
            must_fail = fault.startswith("dirsync:") and (
                scenario.get("rename_synced", False) or
                int(fault.split(":")[1]) <= scenario.get("dir_syncs", 0))
            case["judge"] = judge_for(scenario, clean, relaxed, must_fail)
            errors = cli_driver.run_case(case, bindir)
            if relaxed:
                doubles += 1
                doubles_ok += not errors
            else:
                injected += 1
                survived += not errors
            if errors:
                failures.append(f"{scenario['name']} [{kind} {fault}]: {errors[0]}")
    for f in failures:
        print("FAIL", f)
    print(f"faults injected: {injected}, survived: {survived}; "
          f"double faults: {doubles}, no entry lost: {doubles_ok}"
          + ("" if use_fiu else " (fiu-run skipped in a sanitizer build)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
