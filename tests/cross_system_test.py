#!/usr/bin/env python3
"""A notes directory written on one system reads the same on the other.

Each system in turn writes a notes directory (adds, an archive move, an
add after it); then both systems read it with every reading command and
must print the same (up to the CR LF of a Windows text stream and the
separator in paths), and the other system's writers carry on in it. The
Windows programs run under wine.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# No sorted listing: the order of entries with equal keys is the C
# library's qsort's, which differs between the systems.
READS = [
    ["jldump"], ["jldump", "-r", "-s"], ["jldump", "-a"], ["jlfind", "-c", "work"],
    ["jlfind", "-a", "x"], ["jlcount"], ["jlcount", "-c"], ["jlcount", "-a"],
]


class System:
    def __init__(self, name, bindir, wine=None, launcher=None):
        self.name, self.bindir, self.wine, self.launcher = name, bindir, wine, launcher

    def path(self, unix_path):
        return "Z:" + unix_path.replace("/", "\\") if self.wine else unix_path

    def run(self, notes, args, stdin=b""):
        env = {k: v for k, v in os.environ.items()
               if k.startswith("WINE") or k in ("PATH", "HOME", "USER")}
        env.update(TZ="UTC", LC_ALL="C.UTF-8" if self.wine else "C",
                   JOTLOG_PATH=self.path(notes))
        program = os.path.join(self.bindir, args[0])
        if self.wine:
            cmd = [self.wine, self.launcher, self.path(program + ".exe")] + args
        else:
            cmd = [program] + args[1:]
        proc = subprocess.run(cmd, env=env, input=stdin, capture_output=True,
                              cwd=os.path.dirname(notes), timeout=60)
        out = proc.stdout.replace(b"\r\n", b"\n") if self.wine else proc.stdout
        err = proc.stderr.replace(b"\r\n", b"\n") if self.wine else proc.stderr
        return proc.returncode, out.replace(self.path(notes).encode(), b"NOTES"), err


def write_notes(system, notes, errors):
    steps = [["jladd", "-c", "Work", "first, with a comma"],
             ["jladd", "-c", "Home", 'say "x"'],
             ["jladd", "-c", "Work", "third"],
             ["jldel", "-y", "-n", "2"],
             ["jladd", "-c", "work", "x marks it"],
             ["jldel", "-n", "3"]]
    for args in steps:
        status, _, err = system.run(notes, args, stdin=b"y\n")
        if status != 0:
            errors.append(f"{system.name} {' '.join(args)}: status {status}: {err!r}")


def check_files(notes, label, errors):
    for name in ("jotlog.csv", "jotlog.arc"):
        with open(os.path.join(notes, name), "rb") as f:
            data = f.read()
        if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n"):
            errors.append(f"{label}: {name} has a line not ending in CR LF: {data!r}")


def compare_reads(systems, notes, label, errors):
    for args in READS:
        results = [s.run(notes, args) for s in systems]
        if results[0] != results[1]:
            errors.append(f"{label}: {' '.join(args)} differs:\n"
                          + "\n".join(f"    {s.name}: {r!r}"
                                      for s, r in zip(systems, results)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True, help="folder of the Linux programs")
    parser.add_argument("--windows", required=True, help="folder of the .exe files")
    parser.add_argument("--wine", required=True, help="wine's loader")
    parser.add_argument("--launcher", required=True, help="launch.exe of the Windows build")
    opts = parser.parse_args()
    linux = System("linux", os.path.realpath(opts.linux))
    windows = System("windows", os.path.realpath(opts.windows), opts.wine,
                     os.path.realpath(opts.launcher))

    errors = []
    for writer, other in ((linux, windows), (windows, linux)):
        root = os.path.realpath(tempfile.mkdtemp(prefix="jotlog-cross-"))
        try:
            notes = os.path.join(root, "notes")
            label = f"written on {writer.name}"
            write_notes(writer, notes, errors)
            check_files(notes, label, errors)
            compare_reads((writer, other), notes, label, errors)
            # The other system's writers go on in the same files.
            write_notes(other, notes, errors)
            label += f", then on {other.name}"
            check_files(notes, label, errors)
            compare_reads((writer, other), notes, label, errors)
        finally:
            shutil.rmtree(root, ignore_errors=True)
    for e in errors:
        print("FAIL " + e)
    print("cross-system: " + ("ok" if not errors else f"{len(errors)} failed"))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
