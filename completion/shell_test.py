#!/usr/bin/env python3
"""Checks the zsh or the fish completion in a real interactive shell.

The shell runs on a pseudo-terminal, finds the completion where it looks for
installed ones (zsh on its fpath, fish in the vendor_completions.d of
XDG_DATA_DIRS, with the programs on PATH as fish asks), and gets each command
line typed followed by Tab (zsh) or by a key that lists what Tab would offer
(fish). A key bound for the test then writes the offered words to a file and
clears the line. The cases are the bash completion's: every shell offers the
same words, unquoted here.

Usage: shell_test.py --shell zsh|fish --completion FILE --bin DIR
"""

import argparse
import os
import pty
import re
import select
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from completion_test import (CASES, ENV_CASES, apply_env, base_env, passes,  # noqa: E402
                             write_notes)

PROGRAMS = ["jladd", "jldump", "jlfind", "jlcount", "jldel", "jlhelp", "jlmerge",
            "jledit", "jlsync"]
END = "--end--"

# Records the words each compadd adds (after matching what is typed), and a
# key that marks the end of a case and clears the line.
ZSH_SETUP = r'''
fpath=({site} $fpath)
autoload -Uz compinit && compinit -u -d {root}/zcompdump
compadd() {{
  if [[ ${{@[1,(i)(-|--)]}} == *-(O|A|D)\ * ]]; then
    builtin compadd "$@"
    return
  fi
  local -a hits
  builtin compadd -A hits "$@"
  (( $#hits )) && print -rl -- $hits >>{out}
  builtin compadd "$@"
}}
_jl_mark() {{ print -r -- {end} >>{out}; BUFFER=; zle reset-prompt }}
zle -N _jl_mark
bindkey '^G' _jl_mark
LISTMAX=1000
print -r -- ready >{root}/ready
'''

FISH_SETUP = r'''
function _jl_mark
    complete -C >>{out}
    echo {end} >>{out}
    commandline -r ''
end
bind \cg _jl_mark
echo ready >{root}/ready
'''


def unquoted(word):
    return re.sub(r"\\(.)", r"\1", word)


class Shell:
    """An interactive shell on a pseudo-terminal."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # In the fixture, so that a relative XDG_DATA_HOME (fish keeps
            # its history there) names a folder of the test's own.
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)

    def send(self, text):
        os.write(self.fd, text.encode())

    def drain(self):
        # Keep reading the screen so the shell never blocks on a full pty.
        while select.select([self.fd], [], [], 0)[0]:
            try:
                if not os.read(self.fd, 65536):
                    return
            except OSError:
                return

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def wait_for(shell, check, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        shell.drain()
        if check():
            return
        time.sleep(0.02)
    raise TimeoutError(what)


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def start(kind, bindir, root, env_changes, out):
    """Starts the shell with the completion in its standard place."""
    data = os.path.join(root, "share")
    env = base_env(root, bindir)
    env.update({"TERM": "xterm", "XDG_CONFIG_HOME": os.path.join(env["HOME"], ".config"),
                "XDG_DATA_DIRS": data})
    apply_env(env, env_changes, root)
    if kind == "zsh":
        site = os.path.join(data, "zsh", "site-functions")
        setup = ZSH_SETUP.format(site=site, root=root, out=out, end=END)
        argv = ["zsh", "-f", "-i"]
    else:
        setup = FISH_SETUP.format(root=root, out=out, end=END)
        argv = ["fish", "-i"]
    ready = os.path.join(root, "ready")
    if os.path.exists(ready):
        os.remove(ready)
    with open(os.path.join(root, "setup"), "w") as f:
        f.write(setup)
    shell = Shell(argv, env, root)
    shell.send(f"source {root}/setup\r")
    wait_for(shell, lambda: os.path.exists(ready), f"{kind} did not start")
    return shell


def install(kind, completion, root):
    """Puts the completion where the shell looks: zsh's one file for all eight,
    fish's one file a program."""
    if kind == "zsh":
        folder = os.path.join(root, "share", "zsh", "site-functions")
        os.makedirs(folder)
        shutil.copy(completion, os.path.join(folder, "_jotlog"))
    else:
        folder = os.path.join(root, "share", "fish", "vendor_completions.d")
        os.makedirs(folder)
        for program in PROGRAMS:
            shutil.copy(completion, os.path.join(folder, program + ".fish"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", choices=["zsh", "fish"], required=True)
    parser.add_argument("--completion", required=True)
    parser.add_argument("--bin", required=True, help="folder of the programs")
    opts = parser.parse_args()

    root = tempfile.mkdtemp(prefix=f"jotlog-{opts.shell}-")
    passed = failed = 0
    try:
        os.makedirs(os.path.join(root, "home", ".config"))
        write_notes(root)
        install(opts.shell, os.path.abspath(opts.completion), root)

        # One shell for each environment, its cases typed one after another.
        groups = [({}, [(line, want) for line, want in CASES])]
        groups += [(env, [(line, want)]) for line, env, want in ENV_CASES]
        for n, (env, cases) in enumerate(groups):
            out = os.path.join(root, f"offered{n}")
            shell = start(opts.shell, os.path.abspath(opts.bin), root, env, out)
            try:
                for i, (line, want) in enumerate(cases, 1):
                    shell.send(line + ("\t" if opts.shell == "zsh" else "") + "\x07")
                    wait_for(shell, lambda: read(out).count(END + "\n") >= i,
                             f"no answer to {line!r}")
            finally:
                shell.close()
            answers = read(out).split(END + "\n")
            for (line, want), answer in zip(cases, answers):
                got = {unquoted(w.split("\t")[0]) for w in answer.splitlines() if w}
                if opts.shell == "fish":
                    # When no word begins with what is typed, fish offers the
                    # words whose description holds it: its own, not ours.
                    typed = unquoted(line.split(" ")[-1])
                    got = {w for w in got if w.startswith(typed)}
                want = want.split() if isinstance(want, str) else want
                want = {unquoted(w) for w in want}
                if passes(line, env, got, want):
                    passed += 1
                else:
                    failed += 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
