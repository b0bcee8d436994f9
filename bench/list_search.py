#!/usr/bin/env python3
"""Times jlfind and jldump on a notes file of a million entries and reports
each run's wall time and peak memory (through GNU time). A benchmark, not a test: it asserts
nothing.

    python3 bench/list_search.py --bin build/bin [--entries N]
"""

import argparse
import os
import subprocess
import tempfile
import time

RUNS = [
    ["jlfind", "-n", "no such text"],
    ["jlfind", "-c", "work", "meeting"],
    ["jlfind", "-s", "-d", "2025-01-07"],
    ["jldump"],
    ["jldump", "-d"],
    ["jldump", "-c", "-r"],
]


def write_notes(path, entries):
    categories = [b"Work      ", b"Home      ", b"General   "]
    with open(path, "wb") as f:
        for i in range(entries):
            f.write(b'2025-01-%02d,%02d:%02d,%s,"Note %d about meetings and more"\r\n'
                    % (i % 28 + 1, i % 24, i % 60, categories[i % 3], i))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--entries", type=int, default=1_000_000)
    opts = parser.parse_args()
    with tempfile.TemporaryDirectory() as notes:
        write_notes(os.path.join(notes, "jotlog.csv"), opts.entries)
        env = dict(os.environ, JOTLOG_PATH=notes, LC_ALL="C")
        for args in RUNS:
            program = os.path.join(os.path.abspath(opts.bin), args[0])
            # A child of this interpreter inherits its peak memory, so the
            # peak is taken by the small GNU time (Debian package time).
            t0 = time.perf_counter()
            run = subprocess.run(["/usr/bin/time", "-f", "%M", program] + args[1:],
                                 env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True)
            elapsed = time.perf_counter() - t0
            peak = run.stderr.strip().splitlines()[-1]
            print("%-28s %7.3f s %7s KiB peak" % (" ".join(args), elapsed, peak))


if __name__ == "__main__":
    main()
