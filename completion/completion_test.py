#!/usr/bin/env python3
"""Loads the bash completion in bash and checks what it offers.

Each case is a command line with the cursor on its last word (an empty last
word is a Tab after a space), the notes files, and the words expected, in any
order (a list when a word holds a space). Every case runs with JOTLOG_PATH naming a fresh notes directory unless
it sets the environment itself, and with the programs of the build on PATH:
the completion asks them for the categories and dates.

Usage: completion_test.py COMPLETION BINDIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

ACTIVE = (b'2025-01-29,08:00,Work      ,"Standup #work/daily @anna"\r\n'
          b'\r\n'
          b'2025-01-30,10:30,Home      ,"Water the plants, then the garden"\r\n'
          b'2025-01-30,11:00,Work      ,"Meeting at 3pm #work"\r\n'
          b'2025-01-31,09:00,To do     ,"Call Bob"\r\n'
          # Keys as CSV reads them back: quoted, and one named as the
          # total's row.
          b'2025-01-30,12:00,say "hi"  ,"quoted"\r\n'
          b'2025-01-30,12:30,total     ,"a category"\r\n'
          b'2025-02-01,09:00,          ,"no category"\r\n'
          b'short line\r\n')
ARCHIVE = b'2024-12-24,18:00,Family    ,"Presents @family"\r\n'
NOTES = {"jotlog.csv": ACTIVE, "jotlog.arc": ARCHIVE}

JLDUMP = ("-d --date -c --category -r --reverse -a --archive -s --simple --from --to "
          "-t --tag --json --csv -h --help --version --wrap --color")
JLFIND = ("-c --category -d --date -i -n -x --exclude -E -t --tag -s --simple -a --archive "
          "--from --to --json --csv -h --help --version --wrap --color")
JLCOUNT = ("-c --category -d --date -a --archive --from --to --json --csv -h --help --version "
           "-w --week -m --month --calendar --color -t --tag --tags")
JLDEL = "-n -d -l --from --to -t --tag -y -a -h --help --version"
JLMERGE = "-y -n --git --resolve -h --help --version"
JLSYNC = "-n --init -h --help --version"
JLEDIT = "-n -l -c --category --at --retag -y -a --archive -h --help --version"
HELP_WORDS = ("jladd add jldump dump jlfind find jlcount count jldel del "
              "jlmerge merge jledit edit jlsync sync -h --help --version")

CASES = [
    # Options of each program; jladd's help and version only come first.
    ("jladd -", "-c --category --at -e --edit -h --help --version"),
    ("jladd -c Work -", "-c --category --at -e --edit"),
    ("jladd -e -c ", ["Work", "Home", r"To\ do", r"say\ \"hi\"", "total"]),
    ("jladd --at 09:00 -c W", "Work"),
    ("jladd --at ", ""),
    ("jldump ", JLDUMP),
    ("jldump -s --", "--date --category --reverse --archive --simple --from --to --tag "
     "--json --csv --help --version --wrap --color"),
    ("jlfind -", JLFIND),
    ("jlfind --a", "--archive"),
    ("jlcount ", JLCOUNT),
    ("jldel ", JLDEL),
    ("jldel -y -", JLDEL),
    # A pattern or a message is free text: nothing to offer.
    ("jlfind ", ""),
    ("jladd ", ""),
    # Categories from the active file, or from the archive with -a.
    ("jladd -c ", ["Work", "Home", r"To\ do", r"say\ \"hi\"", "total"]),
    ("jladd -c W", "Work"),
    ("jlfind -c ", ["Work", "Home", r"To\ do", r"say\ \"hi\"", "total"]),
    ("jlfind -a -c ", "Family"),
    ("jlfind -c F --archive", "--archive"),
    ("jlfind --archive -c F", "Family"),
    # Dates, from the archive with -a (jldel restores from it).
    ("jlfind -d 2025-01-3", "2025-01-30 2025-01-31"),
    ("jlfind -a -d ", "2024-12-24"),
    ("jldel -a", "-a"),
    ("jldel -d ", "2025-01-29 2025-01-30 2025-01-31 2025-02-01"),
    ("jldel -a -d ", "2024-12-24"),
    ("jldel -d 2025-01-3 -a", "-a"),
    ("jldel -n ", ""),
    # jlmerge: options (its copies are paths, each shell's own completion).
    ("jlmerge -", JLMERGE),
    ("jlmerge -y --g", "--git"),
    ("jlmerge --r", "--resolve"),
    ("jlsync -", JLSYNC),
    ("jlsync --i", "--init"),
    # jledit: options before the text, categories for -c, dates for --at;
    # once the text has begun, nothing.
    ("jledit -", JLEDIT),
    ("jledit -l -c ", ["Work", "Home", r"To\ do", r"say\ \"hi\"", "total"]),
    ("jledit -n 3 --category W", "Work"),
    ("jledit -n ", ""),
    ("jledit -l --at 2025-01-3", "2025-01-30 2025-01-31"),
    ("jledit -l ", ""),
    ("jledit -l new -", ""),
    ("jledit -l -- -", ""),
    # The value of -c is taken whatever it holds; after jladd's message the
    # rest of the line is ignored.
    ("jladd -c -c ", ""),
    ("jladd -c Work note -", ""),
    ("jladd note -c ", ""),
    ("jlfind -c -d ", ""),
    # The long forms and the ranges take their values as the short forms do.
    ("jladd --category W", "Work"),
    ("jlfind --category ", ["Work", "Home", r"To\ do", r"say\ \"hi\"", "total"]),
    ("jlfind --date 2025-01-3", "2025-01-30 2025-01-31"),
    ("jlfind -x ", ""),
    ("jlfind -x -c ", ""),
    ("jldel --from 2025-01-3", "2025-01-30 2025-01-31"),
    ("jldel -a --to ", "2024-12-24"),
    ("jlcount --to 2025-02", "2025-02-01"),
    ("jldump --from ", "2025-01-29 2025-01-30 2025-01-31 2025-02-01"),
    # Tags from jlcount --tags, most used first; from the archive with -a.
    ("jlfind -t ", [r"\#work", r"\#work/daily", "@anna"]),
    ("jlfind --tag @", "@anna"),
    ("jldump -a -t ", "@family"),
    ("jlcount --tags -t ", [r"\#work", r"\#work/daily", "@anna"]),
    ("jldel -t @a", "@anna"),
    ("jledit --retag @a", "@anna"),
    ("jledit --retag @anna @", "@anna"),
    ("jledit --retag @anna @x -", JLEDIT),
    ("jledit -a --retag ", "@family"),
    ("jlfind -t -c ", ""),
    # --color takes its WHEN, and the options go on after it.
    ("jlcount --color ", "auto always never"),
    ("jlfind --color a", "auto always"),
    ("jldump --color never --w", "--wrap"),
    # jlhelp: command words, first word only.
    ("jlhelp ", HELP_WORDS),
    ("jlhelp jl", "jladd jldump jlfind jlcount jldel jlmerge jledit jlsync"),
    ("jlhelp e", "edit"),
    ("jlhelp d", "dump del"),
    ("jlhelp m", "merge"),
    ("jlhelp del ", ""),
    # Invoked by a path, the program is known by its name.
    ("/usr/bin/jlcount --c", "--category --csv --calendar --color"),
    ("jlcount --t", "--tag --tags --to"),
]

# The notes directory through JOTLOG_HOME, the default folder, and none at
# all. HOME is never unset: a shell without it takes the home of the
# password file, and the tester's own notes with it; a home of the
# fixture's own without notes stands for none.
NO_VARIABLES = {"JOTLOG_PATH": None, "JOTLOG_HOME": None, "XDG_DATA_HOME": None,
                "HOME": "{root}/empty-home"}
ENV_CASES = [
    ("jladd -c ", {"JOTLOG_PATH": "", "JOTLOG_HOME": "{notes}"}, ["Work", "Home", r"To\ do", r"say\ \"hi\"", "total"]),
    ("jladd -c ", dict(NO_VARIABLES, XDG_DATA_HOME="{root}/data"), "Family"),
    ("jlfind -a -c ", dict(NO_VARIABLES, XDG_DATA_HOME="data", HOME="{root}/home"),
     "Family"),
    ("jladd -c ", NO_VARIABLES, ""),
    ("jladd -c ", {"JOTLOG_PATH": "{root}/missing"}, ""),
]

HARNESS = r'''
source "$1" || exit 1
complete -p jladd jldump jlfind jlcount jldel jlhelp jlmerge jledit jlsync >/dev/null || exit 2
read -r -a COMP_WORDS <<<"$2"
[[ $2 == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_jotlog_complete
printf '%s\n' "${COMPREPLY[@]}"
'''


def write_notes(root):
    """Makes the notes directory ROOT/notes with the files of the cases, and
    two default folders (ROOT/data/jotlog and ROOT/home/.local/share/jotlog)
    whose active file holds the archive's notes."""
    os.mkdir(os.path.join(root, "notes"))
    for name, data in NOTES.items():
        with open(os.path.join(root, "notes", name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "empty-home", ".config"))
    for folder in ("data/jotlog", "home/.local/share/jotlog"):
        os.makedirs(os.path.join(root, folder))
        for name in ("jotlog.csv", "jotlog.arc"):
            with open(os.path.join(root, folder, name), "wb") as f:
                f.write(ARCHIVE)


def apply_env(env, changes, root):
    """A case's changes to the environment: None unsets a variable; {notes}
    and {root} in a value name the folders of the fixture."""
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value.replace("{notes}", os.path.join(root, "notes")).replace("{root}", root)
    return env


def passes(line, env, got, want, error=None):
    """Whether the words offered are the words wanted; prints a failure."""
    if error or got != want:
        print(f"FAIL {line!r} {env or ''}")
        print(f"  {error}" if error else f"  got  {sorted(got)}\n  want {sorted(want)}")
        return False
    return True


def base_env(root, bindir):
    """The environment of a shell under test: the programs of the build first
    on PATH, a home and a data folder of its own, and the notes directory of
    the fixture."""
    home = os.path.join(root, "home")
    return {"PATH": bindir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home, "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "LC_ALL": "C", "JOTLOG_PATH": os.path.join(root, "notes")}


def complete(script, bindir, line, env_changes, root):
    env = apply_env(base_env(root, bindir), env_changes, root)
    proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", HARNESS, "harness",
                           script, line], env=env, capture_output=True, timeout=30)
    if proc.returncode != 0 or proc.stderr:
        return None, f"bash status {proc.returncode}: {proc.stderr.decode().strip()}"
    return {w for w in proc.stdout.decode().split("\n") if w}, None


def main():
    script = os.path.abspath(sys.argv[1])
    bindir = os.path.abspath(sys.argv[2])
    root = tempfile.mkdtemp(prefix="jotlog-completion-")
    passed = failed = 0
    try:
        write_notes(root)
        cases = [(line, {}, want) for line, want in CASES] + ENV_CASES
        for line, env, want in cases:
            got, error = complete(script, bindir, line, env, root)
            want = set(want.split() if isinstance(want, str) else want)
            if passes(line, env, got, want, error):
                passed += 1
            else:
                failed += 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
