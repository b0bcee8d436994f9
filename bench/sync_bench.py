#!/usr/bin/env python3
"""The sync scenario: two clones of a 1,000,000-line notes repository, 1,000
new notes on each side; one side has pushed, the other syncs. `jlsync`
against the git commands it stands for, typed by hand with the driver
configured (`git commit -a`, `git pull --no-rebase`, `git push`), and
against the same followed by a sync of the notes to disk, since jlsync
syncs the files it writes. Each run starts from a fresh copy of the
prepared clones; the runs alternate and the medians are compared.

  sync_bench.py --bin DIR [--lines N] [--runs N] [--goal 1.5]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(args, cwd, env, shell=False):
    subprocess.run(args, cwd=cwd, env=env, shell=shell, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def new_notes(path, side, count):
    with open(os.path.join(path, "jotlog.csv"), "ab") as f:
        for i in range(count):
            f.write(b'2031-01-01,%02d:%02d,%-10s,"%s note %d"\r\n' % (
                i // 60 % 24, i % 60, side.encode(), side.encode(), i))


def prepare(root, bindir, lines, env):
    """origin.git and clones a and b, b's 1,000 notes pushed, a's written."""
    seed = os.path.join(root, "seed")
    os.mkdir(seed)
    subprocess.run([sys.executable, os.path.join(HERE, "gen_notes.py"),
                    "--lines", str(lines), "--out",
                    os.path.join(seed, "jotlog.csv")], check=True)
    bare = os.path.join(root, "origin.git")
    run(["git", "init", "-q", "--bare", "-b", "main", bare], root, env)
    run(["git", "init", "-q", "-b", "main"], seed, env)
    with open(os.path.join(seed, ".gitattributes"), "w") as f:
        f.write("jotlog.csv merge=jotlog -text\njotlog.arc merge=jotlog -text\n")
    run(["git", "add", "."], seed, env)
    run(["git", "commit", "-q", "-m", "notes"], seed, env)
    run(["git", "push", "-q", bare, "main"], seed, env)
    for side in ("a", "b"):
        path = os.path.join(root, side)
        run(["git", "clone", "-q", bare, path], root, env)
        run(["git", "config", "merge.jotlog.driver",
             "'%s/jlmerge' --git %%O %%A %%B" % bindir], path, env)
    b = os.path.join(root, "b")
    new_notes(b, "b", 1000)
    run(["git", "commit", "-q", "-am", "b"], b, env)
    run(["git", "push", "-q"], b, env)
    new_notes(os.path.join(root, "a"), "a", 1000)


def timed(command, root, prepared, env, shell):
    trial = os.path.join(root, "trial")
    shutil.rmtree(trial, ignore_errors=True)
    os.mkdir(trial)
    for name in ("origin.git", "a"):
        subprocess.run(["cp", "-a", os.path.join(prepared, name), trial],
                       check=True)
    a = os.path.join(trial, "a")
    # The clone's remote is the copy's own.
    run(["git", "remote", "set-url", "origin", os.path.join(trial, "origin.git")],
        a, env)
    env = dict(env, JOTLOG_PATH=a)
    start = time.perf_counter()
    run(command, a, env, shell=shell)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--goal", type=float, default=1.5)
    opts = parser.parse_args()
    bindir = os.path.realpath(opts.bin)
    with tempfile.TemporaryDirectory(prefix="jotlog-sync-bench-") as root:
        home = os.path.join(root, "home")
        os.mkdir(home)
        with open(os.path.join(home, ".gitconfig"), "w") as f:
            f.write("[user]\n\tname = bench\n\temail = bench@example.com\n")
        env = dict(os.environ, HOME=home, GIT_CONFIG_NOSYSTEM="1", LC_ALL="C",
                   PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
        prepared = os.path.join(root, "prepared")
        os.mkdir(prepared)
        prepare(prepared, bindir, opts.lines, env)
        commands = [
            ("jlsync", [os.path.join(bindir, "jlsync")], False),
            ("by hand", "git commit -qam notes && git pull -q --no-rebase && "
                        "git push -q", True),
            ("by hand, synced", "git commit -qam notes && git pull -q --no-rebase "
                                "&& git push -q && sync jotlog.csv", True),
        ]
        times = {name: [] for name, _, _ in commands}
        for _ in range(opts.runs):
            for name, command, shell in commands:
                times[name].append(timed(command, root, prepared, env, shell))
        medians = {name: statistics.median(t) for name, t in times.items()}
        for name, m in medians.items():
            print("%-16s median %.3f s over %d runs" % (name, m, opts.runs))
        ok = True
        for other in ("by hand", "by hand, synced"):
            ratio = medians["jlsync"] / medians[other]
            within = ratio <= opts.goal
            ok = ok and (within or other == "by hand, synced")
            print("jlsync / %-15s %.2f (goal %.1f) %s" % (
                other, ratio, opts.goal, "ok" if within else "MISSED"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
