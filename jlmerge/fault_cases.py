"""Failures injected into jlmerge. A failing merge leaves both data files
exactly as they were, no temporary file, and every copy where it was; a
failure after both files are in removes no copy before the folder is
synced, and names the copy it cannot remove. The driver compares the whole
notes directory (conflict copies included) after each run.

fiu-run (package fiu-utils) fails every call of a function; tests/fail_call
fails only the calls on one path (or the Nth of them). libfiu's preload and
a sanitizer's runtime cannot share a process, so a sanitizer build
(JOTLOG_SANITIZED set) runs the fail_call cases alone."""

import os

E1 = b'2025-01-30,14:30,Work      ,"Meeting at 3pm"\r\n'
E2 = b'2025-01-30,15:00,General   ,"Call Bob"\r\n'
E3 = b'2025-01-31,09:00,Home      ,"Buy milk"\r\n'
OLD = b'2025-01-29,08:00,Home      ,"Archived before"\r\n'
SYNC = "jotlog.sync-conflict-20261226-101500-ABCDEFG.csv"
SYNC_ARC = "jotlog.sync-conflict-20261226-101500-ABCDEFG.arc"
NOTES = {"jotlog.csv": E1 + E2, "jotlog.arc": OLD, SYNC: E1 + E3,
         SYNC_ARC: E2}
MERGED = {"jotlog.csv": E1 + E3, "jotlog.arc": OLD + E2}
LISTING = ("The following entries will be added to jotlog.csv:\n\n"
           "  [2025-01-31 09:00] [Home] Buy milk\n\n"
           "The following entries will be archived to jotlog.arc:\n\n"
           "  [2025-01-30 15:00] [General] Call Bob\n\n"
           "1 entry(s) will be added, 1 archived.\n")
REPORT = "Merged 2 copy(s): 1 entry(s) added, 1 archived\n"
SHIM = {"LD_PRELOAD": "{bin}/../tests/fail_call.so"}
EIO = ": Input/output error\n"
ENOSPC = ": No space left on device\n"
ARCHIVE_FAILED = "Error: Cannot write archive file '{notes}/jotlog.arc'"
TEMP_FAILED = "Error: Cannot write temporary file '{notes}/jotlog.csv.tmp'"
RENAME_FAILED = "Error: Cannot rename temporary file"


def fiu(point):
    return ["fiu-run", "-x", "-c", f"enable name={point},failinfo=5"]


CASES = []
if not os.environ.get("JOTLOG_SANITIZED"):
    for point in ("posix/io/rw/write", "posix/io/sync/fsync",
                  "posix/io/dir/rename", "posix/io/oc/close"):
        CASES.append({
            "name": f"every {point.rsplit('/', 1)[1]} fails",
            "wrap": fiu(point), "args": ["jlmerge", "-y"], "files": NOTES,
            "status": 1, "stdout": LISTING,
            # The first rename is the active file's, to its record.
            "stderr": (RENAME_FAILED if point.endswith("rename")
                       else ARCHIVE_FAILED) + EIO,
        })
    CASES.append({
        "name": "every read fails: nothing is listed",
        "wrap": fiu("posix/io/rw/read"), "args": ["jlmerge", "-y"],
        "files": NOTES, "status": 1,
        "stderr": "Error: Cannot read file '{notes}/jotlog.csv'" + EIO,
    })

CASES += [
    {
        # Reported and left out; the other is merged, and the status is 1.
        "name": "a conflict copy that cannot be read does not block the other",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="read@" + SYNC_ARC),
        "args": ["jlmerge", "-y"], "files": NOTES, "status": 1,
        "stdout": ("The following entries will be added to jotlog.csv:\n\n"
                   "  [2025-01-31 09:00] [Home] Buy milk\n\n"
                   "1 entry(s) will be added, 0 archived.\n"
                   "Merged 1 copy(s): 1 entry(s) added, 0 archived\n"),
        "stderr": f"Error: Cannot read file '{{notes}}/{SYNC_ARC}'" + EIO,
        "after": {"jotlog.csv": E1 + E2 + E3, "jotlog.arc": OLD, SYNC: None,
                  SYNC_ARC: E2},
    },
    {
        "name": "write of the active file's temporary fails",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="write@jotlog.csv.tmp"),
        "args": ["jlmerge", "-y"], "files": NOTES, "status": 1,
        "stdout": LISTING, "stderr": TEMP_FAILED + ENOSPC,
    },
    {
        "name": "rename of the active file to its record fails",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="rename@jotlog.csv.tmp"),
        "args": ["jlmerge", "-y"], "files": NOTES, "status": 1,
        "stdout": LISTING, "stderr": RENAME_FAILED + EIO,
    },
    {
        # The archive is in already: it is written back as it was.
        "name": "rename of the active file fails after the archive's",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="rename@jotlog.csv.new"),
        "args": ["jlmerge", "-y"], "files": NOTES, "status": 1,
        "stdout": LISTING, "stderr": RENAME_FAILED + EIO,
    },
    {
        "name": "sync of the folder after the record fails",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="fsync@{notes}:1"),
        "args": ["jlmerge", "-y"], "files": NOTES, "status": 1,
        "stdout": LISTING, "stderr": RENAME_FAILED + EIO,
    },
    {
        # Both files are in; without the folder synced no copy goes.
        "name": "the folder cannot be synced: the copies stay",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="fsync@{notes}:3"),
        "args": ["jlmerge", "-y"], "files": NOTES, "status": 1,
        "stdout": LISTING + REPORT,
        "stderr": "Error: Cannot sync the folder of '{notes}/jotlog.csv'" + EIO,
        "after": dict(NOTES, **MERGED),
    },
    {
        "name": "a copy that cannot be removed is named; the other goes",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="unlink@" + SYNC),
        "args": ["jlmerge", "-y"], "files": NOTES, "status": 1,
        "stdout": LISTING + REPORT,
        "stderr": f"Error: Cannot remove conflict copy '{{notes}}/{SYNC}'" + EIO,
        "after": dict(MERGED, **{SYNC: E1 + E3, SYNC_ARC: None}),
    },
    {
        # The check before a copy's removal (its third read: the merge read
        # it whole, then met its end) fails: the copy stays, named, and the
        # next run removes it.
        "name": "a copy that cannot be read again before its removal stays",
        "env": dict(SHIM, JOTLOG_FAIL_CALL=f"read@{SYNC}:3"),
        "args": ["jlmerge", "-y"], "files": NOTES, "status": 1,
        "stdout": LISTING + REPORT,
        "stderr": f"Error: Cannot read file '{{notes}}/{SYNC}'" + EIO,
        "after": dict(MERGED, **{SYNC: E1 + E3, SYNC_ARC: None}),
    },
    {
        "name": "the next run merges nothing and removes the copy left",
        "args": ["jlmerge", "-y"], "files": dict(MERGED, **{SYNC: E1 + E3}),
        "status": 0,
        "stdout": "Nothing to merge: the notes hold every entry of the copies.\n",
        "after": dict(MERGED, **{SYNC: None}),
    },
]

# The git driver: OURS stays as it was on a failure.
GIT = {"base": E1 + E2, "ours": E1 + E2 + OLD, "theirs": E1 + E3}
GIT_ARGS = ["jlmerge", "--git", "notes/base", "notes/ours", "notes/theirs"]
CASES += [
    {
        "name": "--git: the write of the result fails",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="write@ours.tmp"), "args": GIT_ARGS,
        "files": GIT, "status": 1,
        "stderr": "Error: Cannot write temporary file 'notes/ours.tmp'" + ENOSPC,
    },
    {
        "name": "--git: the rename of the result fails",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="rename@ours.tmp"), "args": GIT_ARGS,
        "files": GIT, "status": 1, "stderr": RENAME_FAILED + EIO,
    },
    {
        "name": "--git: the final sync of the folder fails: the result stands",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="fsync@notes"), "args": GIT_ARGS,
        "files": GIT, "status": 0,
        "after": dict(GIT, ours=E1 + OLD + E3),
    },
]
