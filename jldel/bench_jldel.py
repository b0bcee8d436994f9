#!/usr/bin/env python3
"""Times jldel moves on a large active file. Not a test: run it by hand,
e.g. bench_jldel.py --bin build/bin; for memory, run one move under
/usr/bin/time -v."""

import argparse
import os
import subprocess
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--entries", type=int, default=1000000)
    opts = parser.parse_args()
    jldel = os.path.join(os.path.realpath(opts.bin), "jldel")
    with tempfile.TemporaryDirectory(prefix="jotlog-bench-") as notes:
        with open(os.path.join(notes, "jotlog.csv"), "wb") as f:
            for i in range(opts.entries):
                f.write(b'2025-%02d-%02d,14:30,General   ,"entry %d"\r\n'
                        % (i % 12 + 1, i % 28 + 1, i))
        env = dict(os.environ, JOTLOG_PATH=notes)
        for args in (["-l"], ["-n", str(opts.entries // 2)],
                     ["-d", "2025-03-03"]):
            t0 = time.perf_counter()
            subprocess.run([jldel, "-y"] + args, env=env, check=True,
                           stdout=subprocess.DEVNULL)
            took = time.perf_counter() - t0
            print(f"jldel -y {' '.join(args)}: {took:.3f} s")


if __name__ == "__main__":
    main()
