#!/usr/bin/env python3
"""git merges the notes through jlmerge --git: a repository with the driver
set up, two clones that each add, archive and restore notes and commit, then
a pull. The pull must end without a conflict, with every note exactly once,
the active file in time order, archived where either side archived it, restored where one
side restored it.

Then the same with LF files, as a repository whose attributes say `text`
keeps them: under `git merge -s recursive` and `-s ort`, the pull ends
clean, the notes are not modified after it, and what git keeps is LF
only."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests"))
from cli_fixtures import entry_line, program_env  # noqa: E402


def note(day, text):
    return entry_line("2025-01-%02d" % day, "10:00", "General", text)


BASE_ACTIVE = [note(d, f"base {d}") for d in range(1, 9)]
BASE_ARCHIVE = [note(10, "archived long ago"), note(11, "archived too")]


class Repo:
    def __init__(self, path, env):
        self.path = path
        self.env = dict(env, JOTLOG_PATH=path)

    def git(self, *args, check=True):
        r = subprocess.run(["git", *args], cwd=self.path, env=self.env,
                           capture_output=True, text=True)
        if check and r.returncode != 0:
            sys.exit(f"git {' '.join(args)} in {self.path}: {r.returncode}\n"
                     f"{r.stdout}{r.stderr}")
        return r

    def run(self, *args):
        r = subprocess.run(list(args), cwd=self.path, env=self.env,
                           input=b"", capture_output=True)
        if r.returncode != 0:
            sys.exit(f"{' '.join(args)}: {r.returncode} {r.stderr!r}")

    def read(self, name):
        path = os.path.join(self.path, name)
        return open(path, "rb").read() if os.path.exists(path) else b""

    def write(self, name, data):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)

    def set_up(self, name):
        """The three lines the README gives, and who commits."""
        self.git("config", "user.name", name)
        self.git("config", "user.email", f"{name}@example.com")
        self.git("config", "merge.jotlog.driver", "jlmerge --git %O %A %B")


def lf_pull(root, env, strategy, attrs):
    """A pull of LF files through the driver with git's strategy and the
    text attributes attrs. Returns the problems found."""
    name = f"{strategy}-{attrs.replace(' ', '-').replace('=', '-')}"
    origin = Repo(os.path.join(root, "lf-origin-" + name), env)
    os.mkdir(origin.path)
    origin.git("init", "-q", "-b", "main")
    origin.set_up("origin")
    origin.write(".gitattributes", f"jotlog.csv merge=jotlog {attrs}\n"
                                   f"jotlog.arc merge=jotlog {attrs}\n".encode())
    lf = lambda lines: b"".join(lines).replace(b"\r\n", b"\n")
    origin.write("jotlog.csv", lf(BASE_ACTIVE))
    origin.write("jotlog.arc", lf(BASE_ARCHIVE))
    origin.git("add", ".")
    origin.git("commit", "-q", "-m", "notes")
    origin.git("config", "receive.denyCurrentBranch", "updateInstead")
    laptop = Repo(os.path.join(root, "lf-laptop-" + name), env)
    desktop = Repo(os.path.join(root, "lf-desktop-" + name), env)
    for repo, who in ((laptop, "laptop"), (desktop, "desktop")):
        origin.git("clone", "-q", origin.path, repo.path)
        repo.set_up(who)
    laptop.run("jladd", "from the laptop")
    laptop.run("jldel", "-y", "-n", "2")
    laptop.git("commit", "-q", "-am", "laptop")
    laptop.git("push", "-q", "origin", "main")
    desktop.run("jladd", "from the desktop")
    desktop.run("jldel", "-y", "-n", "5")
    desktop.git("commit", "-q", "-am", "desktop")
    problems = []
    pull = desktop.git("pull", "-q", "--no-rebase", "--no-edit", "-s", strategy,
                       "origin", "main", check=False)
    if pull.returncode != 0:
        problems.append(f"{name}: pull: {pull.returncode} {pull.stdout}{pull.stderr}")
    status = desktop.git("status", "--porcelain").stdout
    if status:
        problems.append(f"{name}: not clean after the pull: {status!r}")
    for file in ("jotlog.csv", "jotlog.arc"):
        kept = desktop.git("show", "HEAD:" + file).stdout
        if "\r" in kept:
            problems.append(f"{name}: git keeps {file} with CR LF")
    active = desktop.read("jotlog.csv").replace(b"\r\n", b"\n").splitlines()
    archive = desktop.read("jotlog.arc").replace(b"\r\n", b"\n").splitlines()
    every = sorted(active + archive)
    want = sorted(lf(BASE_ACTIVE + BASE_ARCHIVE).splitlines())
    added = [l for l in active if b"from the" in l]
    if len(added) != 2 or sorted(l for l in every if b"from the" not in l) != want:
        problems.append(f"{name}: notes {every!r}")
    # The next checkout is not refused.
    back = desktop.git("checkout", "-q", "HEAD~1", check=False)
    if back.returncode != 0:
        problems.append(f"{name}: checkout refused: {back.stderr}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    opts = parser.parse_args()
    bindir = os.path.realpath(opts.bin)
    with tempfile.TemporaryDirectory(prefix="jotlog-git-") as root:
        home = os.path.join(root, "home")
        os.mkdir(home)
        env = program_env("")
        env.update(HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                   GIT_CONFIG_NOSYSTEM="1", GIT_TERMINAL_PROMPT="0",
                   PATH=bindir + os.pathsep + env["PATH"])

        origin = Repo(os.path.join(root, "origin"), env)
        os.mkdir(origin.path)
        origin.git("init", "-q", "-b", "main")
        origin.set_up("origin")
        origin.write(".gitattributes", b"jotlog.csv merge=jotlog\n"
                                       b"jotlog.arc merge=jotlog\n")
        origin.write("jotlog.csv", b"".join(BASE_ACTIVE))
        origin.write("jotlog.arc", b"".join(BASE_ARCHIVE))
        origin.git("add", ".")
        origin.git("commit", "-q", "-m", "notes")
        origin.git("config", "receive.denyCurrentBranch", "updateInstead")

        laptop = Repo(os.path.join(root, "laptop"), env)
        desktop = Repo(os.path.join(root, "desktop"), env)
        for repo, name in ((laptop, "laptop"), (desktop, "desktop")):
            origin.git("clone", "-q", origin.path, repo.path)
            repo.set_up(name)

        # The laptop adds a note, archives note 2 and restores one.
        laptop.run("jladd", "from the laptop")
        laptop.run("jldel", "-y", "-n", "2")
        laptop.run("jldel", "-a", "-y", "-n", "1")
        laptop.git("commit", "-q", "-am", "laptop")
        laptop.git("push", "-q", "origin", "main")

        # The desktop adds its own, archives note 2 too, and note 5.
        desktop.run("jladd", "from the desktop")
        desktop.run("jldel", "-y", "-n", "2")
        desktop.run("jldel", "-y", "-n", "4")
        desktop.git("commit", "-q", "-am", "desktop")
        pull = desktop.git("pull", "-q", "--no-rebase", "--no-edit", "origin",
                           "main", check=False)
        failures = []
        if pull.returncode != 0:
            failures.append(f"pull: {pull.returncode} {pull.stdout}{pull.stderr}")
        status = desktop.git("status", "--porcelain").stdout
        if status:
            failures.append(f"not clean after the pull: {status!r}")

        active = desktop.read("jotlog.csv").splitlines(keepends=True)
        archive = desktop.read("jotlog.arc").splitlines(keepends=True)
        added = [line for line in active if b"from the" in line]
        want_active = ([BASE_ARCHIVE[0]] + [BASE_ACTIVE[i] for i in (0, 2, 3, 5, 6, 7)])
        want_archive = [BASE_ARCHIVE[1], BASE_ACTIVE[1], BASE_ACTIVE[4]]
        if sorted(active) != sorted(want_active + added) or len(added) != 2:
            failures.append(f"active file: {active!r}")
        if sorted(archive) != sorted(want_archive):
            failures.append(f"archive: {archive!r}")
        # The archive is in the order the notes were archived in.
        if [l[:16] for l in active] != sorted(l[:16] for l in active):
            failures.append(f"active file out of time order: {active!r}")
        if any(not l.endswith(b"\r\n") for l in active + archive):
            failures.append("a line without CR LF")
        for strategy in ("recursive", "ort"):
            for attrs in ("text", "text eol=lf"):
                failures += lf_pull(root, env, strategy, attrs)
        for f in failures:
            print("FAIL", f)
        print(f"git pull through jlmerge --git: {len(active)} active and "
              f"{len(archive)} archived notes; LF files under -s recursive "
              f"and -s ort; {len(failures)} problems")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
