"""Failures injected into jldel's move. Every failing run must leave both
data files exactly as they were and no temporary file behind; the driver
compares the whole notes directory after each run.

fiu-run (package fiu-utils) fails every call of a function; tests/fail_call
fails only the calls on one path (or the Nth of them), to reach the steps
after earlier ones succeeded.
libfiu's preload and a sanitizer's runtime cannot share a process, so a
sanitizer build (JOTLOG_SANITIZED set) runs the fail_call cases alone."""

import os

E1 = b'2025-01-30,14:30,Work      ,"Meeting at 3pm"\r\n'
E2 = b'2025-01-30,15:00,General   ,"Call Bob"\r\n'
OLD = b'2025-01-29,08:00,Home      ,"Archived before"\r\n'
PREVIEW = ("The following entries will be archived:\n\n"
           "  Line 1: [2025-01-30 14:30] [Work] Meeting at 3pm\n"
           "\n1 entry(s) will be archived.\n")
WITH_ARCHIVE = {"jotlog.csv": E1 + E2, "jotlog.arc": OLD}
NO_ARCHIVE = {"jotlog.csv": E1 + E2}
SHIM = {"LD_PRELOAD": "{bin}/../tests/fail_call.so"}

# Each message ends with the reason: fail_call fails write with ENOSPC and
# the other calls with EIO; fiu-run is given EIO (5) for every call it fails.
EIO = ": Input/output error\n"
ENOSPC = ": No space left on device\n"
ARCHIVE_FAILED = "Error: Cannot write archive file '{notes}/jotlog.arc'"
TEMP_FAILED = "Error: Cannot write temporary file '{notes}/jotlog.csv.tmp'"


def fiu(point):
    return ["fiu-run", "-x", "-c", f"enable name={point},failinfo=5"]


CASES = []
for files, label in ((WITH_ARCHIVE, "archive"), (NO_ARCHIVE, "no archive")):
    if os.environ.get("JOTLOG_SANITIZED"):
        break
    for point in ("posix/io/rw/write", "posix/io/sync/fsync",
                  "posix/io/dir/rename", "posix/io/oc/close"):
        CASES.append({
            "name": f"every {point.rsplit('/', 1)[1]} fails ({label})",
            "wrap": fiu(point), "args": ["jldel", "-y", "-n", "1"],
            "files": files, "status": 1, "stdout": PREVIEW,
            # The first rename is the active file's, to its record.
            "stderr": ("Error: Cannot rename temporary file"
                       if point.endswith("rename") else ARCHIVE_FAILED) + EIO,
        })

for files, label in ((WITH_ARCHIVE, "archive"), (NO_ARCHIVE, "no archive")):
    CASES += [
        {
            # Short of the point of no return: nothing has changed.
            "name": f"rename of the active file to its record fails ({label})",
            "env": dict(SHIM, JOTLOG_FAIL_CALL="rename@jotlog.csv.tmp"),
            "args": ["jldel", "-y", "-n", "1"], "files": files, "status": 1,
            "stdout": PREVIEW, "stderr": "Error: Cannot rename temporary file" + EIO,
        },
        {
            # The archive is already replaced: it is cut back (or removed).
            "name": f"rename of the active file fails after the archive's ({label})",
            "env": dict(SHIM, JOTLOG_FAIL_CALL="rename@jotlog.csv.new"),
            "args": ["jldel", "-y", "-n", "1"], "files": files, "status": 1,
            "stdout": PREVIEW, "stderr": "Error: Cannot rename temporary file" + EIO,
        },
        {
            "name": f"sync of the active file's temporary fails ({label})",
            "env": dict(SHIM, JOTLOG_FAIL_CALL="fsync@jotlog.csv.tmp"),
            "args": ["jldel", "-y", "-n", "1"], "files": files, "status": 1,
            "stdout": PREVIEW, "stderr": TEMP_FAILED + EIO,
        },
        {
            "name": f"sync of the directory after the record fails ({label})",
            "env": dict(SHIM, JOTLOG_FAIL_CALL="fsync@{notes}:1"),
            "args": ["jldel", "-y", "-n", "1"], "files": files, "status": 1,
            "stdout": PREVIEW, "stderr": "Error: Cannot rename temporary file" + EIO,
        },
        {
            "name": f"final sync of the directory fails: the move stands ({label})",
            "env": dict(SHIM, JOTLOG_FAIL_CALL="fsync@{notes}:2"),
            "args": ["jldel", "-y", "-n", "1"], "files": files, "status": 0,
            "stdout": PREVIEW + "Archived 1 entry(s) to jotlog.arc\n",
            "after": {"jotlog.csv": E2, "jotlog.arc": files.get("jotlog.arc", b"") + E1},
        },
    ]

CASES += [
    {
        "name": "write of the active file's temporary fails",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="write@jotlog.csv.tmp"),
        "args": ["jldel", "-y", "-n", "1"], "files": WITH_ARCHIVE, "status": 1,
        "stdout": PREVIEW, "stderr": TEMP_FAILED + ENOSPC,
    },
    {
        # The first block of the kept lines is written; the second fails.
        "name": "write fails in the middle of a large active file",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="write@jotlog.csv.tmp:2"),
        "args": ["jldel", "-y", "-n", "1"],
        "files": {"jotlog.csv": E1 + E2 * 5000, "jotlog.arc": OLD}, "status": 1,
        "stdout": PREVIEW, "stderr": TEMP_FAILED + ENOSPC,
    },
]

# Nothing stands at the temporary paths, so nothing is removed: a failing
# removal cannot stop the move, nor strand a temporary created before it.
CASES.append({
    "name": "a failing removal is never needed when no temporary is left",
    "env": dict(SHIM, JOTLOG_FAIL_CALL="unlink@.tmp"),
    "args": ["jldel", "-y", "-n", "1"], "files": WITH_ARCHIVE, "status": 0,
    "stdout": PREVIEW + "Archived 1 entry(s) to jotlog.arc\n",
    "after": {"jotlog.csv": E2, "jotlog.arc": OLD + E1},
})

# A stale temporary that cannot be removed ends the run before the other
# temporary is created, whichever of the two it is.
for stale in ("jotlog.csv.tmp", "jotlog.arc.tmp"):
    if os.environ.get("JOTLOG_SANITIZED"):
        break
    CASES.append({
        "name": f"a stale {stale} that cannot be removed leaves nothing else behind",
        "wrap": fiu("posix/io/dir/unlink"), "args": ["jldel", "-y", "-n", "1"],
        "files": dict(WITH_ARCHIVE, **{stale: b"stale\r\n"}), "status": 1,
        "stdout": PREVIEW,
        "stderr": f"Error: Cannot create temporary file '{{notes}}/{stale}'" + EIO,
    })

# The restore replaces the active file first, once the archive's record
# stands. Its undo after a failed rename of the record puts back the
# active file: cut back when the
# restored note went at its end, written back whole when it went in the
# middle, removed when the run created it.
E3 = b'2025-01-31,09:00,Home      ,"Buy milk"\r\n'
R_PREVIEW = ("The following entries will be restored:\n\n"
             "  Line 2: [2025-01-30 15:00] [General] Call Bob\n"
             "\n1 entry(s) will be restored.\n")
RESTORES = [
    ("into the middle", {"jotlog.csv": E1 + E3, "jotlog.arc": OLD + E2},
     E1 + E2 + E3),
    ("at the end", {"jotlog.csv": E1, "jotlog.arc": OLD + E2}, E1 + E2),
    ("into a missing active file", {"jotlog.arc": OLD + E2}, E2),
]
RENAME_FAILED = "Error: Cannot rename temporary file"
for label, files, restored in RESTORES:
    for fault, stderr in [
        ("write@jotlog.csv.tmp", TEMP_FAILED + ENOSPC),
        ("fsync@jotlog.csv.tmp", TEMP_FAILED + EIO),
        ("fsync@jotlog.arc.tmp", ARCHIVE_FAILED + EIO),
        ("rename@jotlog.csv.tmp", RENAME_FAILED + EIO),
        ("fsync@{notes}:1", ARCHIVE_FAILED + EIO),
        ("rename@jotlog.arc.tmp", ARCHIVE_FAILED + EIO),
        ("rename@jotlog.arc.new", ARCHIVE_FAILED + EIO),
    ]:
        CASES.append({
            "name": f"restore {label}: {fault} fails",
            "env": dict(SHIM, JOTLOG_FAIL_CALL=fault),
            "args": ["jldel", "-a", "-y", "-l"], "files": files, "status": 1,
            "stdout": R_PREVIEW, "stderr": stderr,
        })
    CASES.append({
        "name": f"restore {label}: final sync of the directory fails: it stands",
        "env": dict(SHIM, JOTLOG_FAIL_CALL="fsync@{notes}:2"),
        "args": ["jldel", "-a", "-y", "-l"], "files": files, "status": 0,
        "stdout": R_PREVIEW + "Restored 1 entry(s) to jotlog.csv\n",
        "after": {"jotlog.csv": restored, "jotlog.arc": OLD},
    })
    if os.environ.get("JOTLOG_SANITIZED"):
        continue
    for point, stderr in [("posix/io/rw/write", TEMP_FAILED),
                          ("posix/io/sync/fsync", TEMP_FAILED),
                          ("posix/io/dir/rename", ARCHIVE_FAILED)]:
        CASES.append({
            "name": f"restore {label}: every {point.rsplit('/', 1)[1]} fails",
            "wrap": fiu(point), "args": ["jldel", "-a", "-y", "-l"],
            "files": files, "status": 1, "stdout": R_PREVIEW,
            "stderr": stderr + EIO,
        })
