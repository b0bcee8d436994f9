#!/usr/bin/env python3
"""jlfind -E on random patterns, each run under a 2 GB address-space limit
and a time limit: every run ends with an answer or with "Error: Invalid
pattern '...': REASON", never with a signal; and the quick path (candidate
lines found by the literal text every match holds) counts what plain
matching of every line counts. Plain matching is forced by an -x of a line
break, which no text holds and which keeps the search off whole runs.

The notes are written entries with random texts, and the fuzz corpus's
files as they are.
"""

import argparse
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_fixtures import program_env  # noqa: E402

ADDRESS_SPACE = 2 << 30
SECONDS = 20
WORDS = ["meeting", "Meeting", "rent", "flat", "invoice", "caf\u00e9", "a", "ab",
         "x", "zz", "aaaa", "MEET", "s", "\u017f"]
ATOMS = ["a", "b", "e", "m", "t", "x", ".", "[a-z]", "[^ ]", "[[:alpha:]]",
         "[[:digit:]]", " ", "\\.", "(a|b)", "(meet|rent)", "\u00e9", "i"]


def random_pattern(rng, depth=0):
    parts = []
    for _ in range(rng.randrange(1, 5)):
        kind = rng.randrange(8)
        if kind == 0 and depth < 4:
            atom = "(" + random_pattern(rng, depth + 1) + ")"
        elif kind == 1:
            atom = rng.choice(WORDS)
        else:
            atom = rng.choice(ATOMS)
        atom += rng.choice(["", "", "*", "+", "?", "{2,5}", "{0,3}", "{1,1000}",
                            "*+", "{3}"])
        parts.append(atom)
        if rng.randrange(5) == 0:
            parts.append("|")
    pattern = "".join(parts).strip("|")
    if rng.randrange(6) == 0:
        pattern = "^" + pattern
    return pattern or "a"


def notes(rng):
    lines = []
    for i in range(3000):
        words = [rng.choice(WORDS + ["the", "at", "3pm", "x" * 40]) for _ in range(rng.randrange(1, 12))]
        text = " ".join(words)[:125]
        lines.append('2025-01-%02d,%02d:%02d,%-10s,"%s"\r\n' % (
            1 + i % 28, i % 24, i % 60, rng.choice(["Work", "Home", "Meeting"]), text))
    return "".join(lines).encode()


def limit():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


def run(jlfind, env, args):
    started = time.monotonic()
    # Sanitizers reserve terabytes of address space: no limit under them.
    sanitized = bool(os.environ.get("JOTLOG_SANITIZED"))
    done = subprocess.run([jlfind] + args, env=env, capture_output=True,
                          timeout=SECONDS, preexec_fn=None if sanitized else limit)
    return done, time.monotonic() - started


# A file of the corpus may hold a line that reads as a git conflict marker:
# its one hint is no fault of the pattern's.
MARKERS_HINT = (b"Hint: jotlog.csv holds git conflict markers: "
                b"resolve them with 'jlmerge --resolve'\n")


def without_hint(stderr):
    return stderr.replace(MARKERS_HINT, b"", 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--patterns", type=int, default=150)
    args = parser.parse_args()
    jlfind = os.path.join(args.bin, "jlfind")
    rng = random.Random(35)
    files = [notes(rng)]
    for folder in sorted(os.listdir(args.corpus)):
        for name in sorted(os.listdir(os.path.join(args.corpus, folder))):
            with open(os.path.join(args.corpus, folder, name), "rb") as f:
                files.append(f.read())
    patterns = [random_pattern(rng) for _ in range(args.patterns)]
    patterns += ["(" * 20000, "(.*)*(.*)*(.*)*\\1\\2\\3z", "a{1,32767}",
                 "(.*)*(.*)*(.*)*z", "((a{1,1000}){1,1000}){1,1000}",
                 "(x+x+)+y", "([a-z]*)*[0-9]"]
    faults = []
    slowest = 0.0
    with tempfile.TemporaryDirectory() as root:
        env = program_env(root)
        for number, pattern in enumerate(patterns):
            data = files[number % len(files)]
            with open(os.path.join(root, "jotlog.csv"), "wb") as f:
                f.write(data)
            for locale in ("C", "C.UTF-8"):
                for case in ([], ["-i"]):
                    env["LC_ALL"] = locale
                    try:
                        quick, took = run(jlfind, env, ["-n", "-E"] + case + [pattern])
                        plain, took2 = run(jlfind, env, ["-n", "-E"] + case + [pattern, "-x", "\n"])
                    except subprocess.TimeoutExpired:
                        faults.append("%r %s %s: more than %d s" % (pattern, locale, case, SECONDS))
                        continue
                    slowest = max(slowest, took, took2)
                    where = "%r %s %s" % (pattern[:60], locale, case)
                    if quick.returncode not in (0, 1):
                        faults.append("%s: status %d %r" % (where, quick.returncode, quick.stderr[:200]))
                    elif quick.returncode == 1 and without_hint(quick.stderr) and \
                            not quick.stderr.startswith(b"Error: Invalid pattern '"):
                        faults.append("%s: %r" % (where, quick.stderr[:200]))
                    elif (quick.returncode, quick.stdout) != (plain.returncode, plain.stdout):
                        faults.append("%s: quick path %r, every line %r" % (
                            where, quick.stdout, plain.stdout))
    for fault in faults[:20]:
        print("FAIL", fault)
    print("%d patterns, slowest run %.2f s, %d faults" % (len(patterns), slowest, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
