#!/usr/bin/env python3
"""Several jladd loops and two jldel loops run at once on one notes folder;
afterwards every added entry is in the active file or the archive exactly
once, and every line of both files is whole."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

WRITERS = 4
ADDS = 60
LINE = re.compile(rb'\d{4}-\d\d-\d\d,\d\d:\d\d,General   ,"(w\d+-\d+)"\r\n')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    opts = parser.parse_args()
    jladd = os.path.join(opts.bin, "jladd")
    jldel = os.path.join(opts.bin, "jldel")
    with tempfile.TemporaryDirectory(prefix="jotlog-conc-") as root:
        notes = os.path.join(root, "notes")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
               "LC_ALL": "C", "JOTLOG_PATH": notes}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        failures = []

        def add_loop(k):
            for i in range(ADDS):
                r = subprocess.run([jladd, f"w{k}-{i}"], env=env,
                                   capture_output=True)
                if r.returncode != 0:
                    failures.append(f"jladd w{k}-{i}: {r.stderr!r}")

        done = threading.Event()

        def archive_loop(args_list):
            n = 0
            while not done.is_set():
                args = args_list[n % len(args_list)]
                n += 1
                r = subprocess.run([jldel, "-y"] + args, env=env,
                                   capture_output=True)
                if r.returncode != 0 and b"no entries" not in r.stderr \
                        and b"does not exist" not in r.stderr \
                        and b"Cannot open file" not in r.stderr:
                    failures.append(f"jldel {args}: {r.stderr!r}")

        today = time.strftime("%Y-%m-%d", time.gmtime())
        adders = [threading.Thread(target=add_loop, args=(k,))
                  for k in range(WRITERS)]
        movers = [threading.Thread(target=archive_loop, args=(a,)) for a in
                  ([["-l"], ["-n", "2"]], [["-d", today], ["-n", "1"]])]
        for t in adders + movers:
            t.start()
        for t in adders:
            t.join()
        done.set()
        for t in movers:
            t.join()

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
        for k in range(WRITERS):
            for i in range(ADDS):
                count = seen.pop(f"w{k}-{i}".encode(), 0)
                if count != 1:
                    failures.append(f"w{k}-{i} found {count} times")
        if seen:
            failures.append(f"unexpected entries: {sorted(seen)[:5]}")
        for f in failures[:20]:
            print("FAIL", f)
        print(f"{WRITERS * ADDS} entries, {len(failures)} problems")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
