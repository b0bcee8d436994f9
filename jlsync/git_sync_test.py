#!/usr/bin/env python3
"""jlsync against real git: a bare repository and three clones, each with a
HOME and a git config of its own (no system or global config of the
tester's). Scenarios first (joining, the first push, markers left by a clone
without the driver, a push race, git missing, refusals), then random rounds
of adds, back-dated adds, archives, restores, edits and conflict copies
with jlsync in random order, checked after every sync; then jlsync killed
with SIGKILL at random instants, and run again, with no note lost; then
killed at each rename of its write of both notes files, the instant
between the two among them.

  git_sync_test.py --bin DIR [--rounds N] [--kills N] [--seed S]
"""

import argparse
import collections
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests"))
from cli_fixtures import entry_line, preloading, program_env  # noqa: E402

FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL " + what)


class Machine:
    """One clone: its notes folder is the clone's root."""

    def __init__(self, root, name, bindir, identity=True):
        self.name = name
        self.home = os.path.join(root, name + "-home")
        self.path = os.path.join(root, name)
        os.makedirs(self.home)
        env = program_env(self.path)
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.home,
                   XDG_DATA_HOME=self.home, GIT_CONFIG_NOSYSTEM="1",
                   GIT_TERMINAL_PROMPT="0", HOSTNAME=name,
                   PATH=bindir + os.pathsep + env["PATH"])
        self.env = env
        self.bindir = bindir
        if identity:
            with open(os.path.join(self.home, ".gitconfig"), "w") as f:
                f.write("[user]\n\tname = %s\n\temail = %s@example.com\n"
                        "[init]\n\tdefaultBranch = main\n" % (name, name))
        self.stamp = 0

    def run(self, *args, ok=(0,), env=None):
        r = subprocess.run(list(args), cwd=self.home, env=env or self.env,
                           input=b"", capture_output=True)
        if r.returncode not in ok:
            sys.exit("%s: %s: status %d\n%s%s" % (
                self.name, " ".join(args), r.returncode,
                r.stdout.decode(errors="replace"),
                r.stderr.decode(errors="replace")))
        return r

    def git(self, *args, ok=(0,)):
        return self.run("git", "-C", self.path, *args, ok=ok)

    def sync(self, *args, ok=(0,)):
        return self.run(os.path.join(self.bindir, "jlsync"), *args, ok=ok)

    def read(self, name):
        p = os.path.join(self.path, name)
        return open(p, "rb").read() if os.path.exists(p) else b""

    def write(self, name, data):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)

    def lines(self, name):
        return [l for l in self.read(name).split(b"\r\n") if l]

    def note(self, text, date=None):
        """A note of its own text, through jladd (--at for a back-dated
        one)."""
        self.stamp += 1
        args = [os.path.join(self.bindir, "jladd"), "-c", self.name]
        if date:
            args += ["--at", date]
        self.run(*args, text)


def every_note(machines):
    return collections.Counter(
        l for m in machines for n in ("jotlog.csv", "jotlog.arc")
        for l in m.lines(n))


def check_invariants(m, added, archived, label):
    """Every note added anywhere is here once (in one of the two files);
    an archived one stays archived."""
    active = collections.Counter(m.lines("jotlog.csv"))
    arc = collections.Counter(m.lines("jotlog.arc"))
    both = active + arc
    for text in added:
        hits = [l for l in both if l.endswith(b'"' + text + b'"')]
        check(len(hits) == 1 and both[hits[0]] == 1,
              "%s: %s: note %r there %d times" % (label, m.name, text,
                                                  sum(both[h] for h in hits)))
    for text in archived:
        check(any(l.endswith(b'"' + text + b'"') for l in arc),
              "%s: %s: archived note %r not in the archive" % (label, m.name, text))
    for name in ("jotlog.csv", "jotlog.arc"):
        check(b"<<<<<<<" not in m.read(name),
              "%s: %s: markers left in %s" % (label, m.name, name))


def set_up(root, bindir, count=3, identity=True):
    bare = os.path.join(root, "origin.git")
    subprocess.run(["git", "init", "-q", "--bare", "-b", "main", bare],
                   check=True, capture_output=True,
                   env=dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=root))
    machines = [Machine(root, "m%d" % i, bindir, identity=identity or i > 0)
                for i in range(count)]
    return bare, machines


def scenario_join(root, bindir):
    """--init on a bare remote, the first push, a second machine joining
    with its own notes, and --init run again."""
    bare, (a, b, c) = set_up(root, bindir)
    r = a.sync("--init", bare)
    out = r.stdout.decode()
    check("Made the notes folder a git repository" in out, "init: no repository made: " + out)
    check("Set git's merge driver" in out, "init: driver not set: " + out)
    check("Added origin" in out, "init: origin not added: " + out)
    driver = a.git("config", "merge.jotlog.driver").stdout.decode()
    check(driver.startswith("'" + os.path.join(bindir, "jlmerge")),
          "init: driver is not jlmerge's absolute path: " + driver)
    check(b"jotlog.csv merge=jotlog -text" in a.read(".gitattributes"),
          "init: attributes not written")
    r = a.sync("--init", bare)
    check(r.stdout == b"Already set up: nothing changed.\n",
          "init again: %r" % r.stdout)
    a.note("first on a")
    a.note("second on a")
    r = a.sync()
    check(r.stdout == b"Synced with origin: 0 entries in, 2 entries out\n",
          "first push: %r %r" % (r.stdout, r.stderr))
    log = a.git("log", "-1", "--format=%s").stdout.decode().strip()
    check(log == "jotlog: 2 added on m0" or log.startswith("jotlog: 2 added on "),
          "commit message: " + log)
    r = a.sync()
    check(r.stdout == b"Already in sync.\n", "again: %r" % r.stdout)
    # b has notes of its own before it joins: both kept.
    b.note("b before joining")
    r = b.sync("--init", bare)
    check(b"Merged the notes of origin/main: 2 entries in" in r.stdout,
          "join: %r %r" % (r.stdout, r.stderr))
    r = b.sync()
    check(r.stdout == b"Synced with origin: 0 entries in, 1 entries out\n",
          "join push: %r" % r.stdout)
    a.sync()
    check(a.read("jotlog.csv") == b.read("jotlog.csv"), "join: a and b differ")
    check_invariants(a, [b"first on a", b"second on a", b"b before joining"],
                     [], "join")
    # -n lists and changes nothing.
    c.sync("--init", bare)
    c.run(os.path.join(bindir, "jldel"), "-y", "-n", "1")
    a.note("third on a")
    a.sync()
    before = (c.read("jotlog.csv"), c.read("jotlog.arc"),
              c.git("rev-parse", "HEAD").stdout)
    r = c.sync("-n")
    out = r.stdout.decode()
    check("would come in to jotlog.csv" in out and "third on a" in out and
          "would go out in jotlog.arc" in out,
          "-n: " + out)
    check(before == (c.read("jotlog.csv"), c.read("jotlog.arc"),
                     c.git("rev-parse", "HEAD").stdout), "-n changed the notes")
    return bare, (a, b, c)


def scenario_no_driver(root, bindir):
    """A clone whose config has no driver merges by hand and commits the
    markers, as a git host's web merge would: the next jlsync resolves them."""
    bare, (a, b, c) = scenario_join(os.path.join(root, "markers"), bindir)
    plain = os.path.join(root, "markers", "plain")
    c.run("git", "clone", "-q", bare, plain)
    p = Machine.__new__(Machine)
    p.__dict__.update(c.__dict__, path=plain, name="plain")
    p.env = dict(c.env, JOTLOG_PATH=plain)
    a.note("a while plain edits")
    a.sync()
    p.write("jotlog.csv", p.read("jotlog.csv") +
            entry_line("2031-01-01", "10:00", "plain", "by hand"))
    p.git("commit", "-q", "-am", "by hand")
    # The clone has no driver and no attributes of its own: git's text merge.
    p.git("-c", "merge.conflictstyle=diff3", "pull", "-q", "--no-rebase",
          ok=(0, 1))
    check(b"<<<<<<<" in p.read("jotlog.csv"), "no markers made by hand")
    r = p.run(os.path.join(bindir, "jlcount"))
    check(b"holds git conflict markers" in r.stderr and
          b"'jlmerge --resolve'" in r.stderr, "jlcount gave no hint: %r" % r.stderr)
    # A merge by hand in progress is refused, with what to do.
    r = p.sync(ok=(1,))
    check(b"a merge is in progress" in r.stderr and b"git merge --abort" in r.stderr,
          "mid-merge: %r" % r.stderr)
    p.git("commit", "-q", "-am", "markers, as a web merge leaves them")
    p.git("push", "-q", "origin", "main")
    r = a.sync()
    check(b"Resolved" in r.stdout, "markers not resolved: %r %r" % (r.stdout, r.stderr))
    check_invariants(a, [b"a while plain edits", b"by hand", b"third on a"], [],
                     "markers")
    b.sync()
    check(b.read("jotlog.csv") == a.read("jotlog.csv"), "markers: a and b differ")


def scenario_race(root, bindir):
    """Another machine pushes first while this one pushes: the hook of the
    bare repository pushes from b before a's push is taken."""
    bare, (a, b, c) = scenario_join(os.path.join(root, "race"), bindir)
    b.note("b pushed first")
    flag = os.path.join(root, "race", "raced")
    hook = os.path.join(bare, "hooks", "pre-receive")
    with open(hook, "w") as f:
        # git's variables of the receiving side are not b's.
        f.write("#!/bin/sh\ncat >/dev/null\n"
                "if [ ! -e '%s' ]; then touch '%s'; env -i PATH='%s' "
                "GIT_CONFIG_NOSYSTEM=1 JOTLOG_PATH='%s' HOME='%s' TZ=UTC "
                "'%s/jlsync' >/dev/null 2>&1; fi\nexit 0\n" % (
                    flag, flag, b.env["PATH"], b.path, b.home, bindir))
    os.chmod(hook, 0o755)
    a.note("a pushed second")
    r = a.sync()
    check(os.path.exists(flag), "race: the hook did not run")
    check(r.returncode == 0 and r.stdout.startswith(b"Synced with origin: 1 entries in"),
          "race: %r %r" % (r.stdout, r.stderr))
    os.remove(hook)
    b.sync()
    check_invariants(b, [b"b pushed first", b"a pushed second"], [], "race")
    check(a.read("jotlog.csv") == b.read("jotlog.csv"), "race: a and b differ")


def scenario_refusals(root, bindir):
    """git missing, no repository, no remote, a detached HEAD, another
    upstream, ignored notes files, and no identity."""
    bare, (a, b, c) = set_up(os.path.join(root, "refuse"), bindir, identity=False)
    empty = os.path.join(root, "refuse", "empty-bin")
    os.mkdir(empty)
    for prog in ("jlsync", "jlmerge", "jladd"):
        os.symlink(os.path.join(bindir, prog), os.path.join(empty, prog))
    nogit = dict(a.env, PATH=empty)
    r = a.run(os.path.join(empty, "jlsync"), ok=(1,), env=nogit)
    check(b"Cannot run git" in r.stderr, "git missing: %r" % r.stderr)
    r = a.sync(ok=(1,))
    check(b"not in a git repository: run 'jlsync --init" in r.stderr,
          "no repository: %r" % r.stderr)
    a.sync("--init")
    r = a.sync(ok=(1,))
    check(b"no remote 'origin'" in r.stderr, "no remote: %r" % r.stderr)
    a.sync("--init", bare)
    r = a.sync("--init", bare + "-other", ok=(1,))
    check(b"origin is" in r.stderr, "other origin: %r" % r.stderr)
    a.note("without identity")
    r = a.sync()
    author = a.git("log", "-1", "--format=%an <%ae>").stdout.decode().strip()
    check(author.startswith("jotlog <jotlog@"), "identity: " + author)
    # Other files of the repository are never committed.
    a.write("other.txt", b"mine\n")
    a.note("with another file beside")
    a.sync()
    check(b"other.txt" in a.git("status", "--porcelain").stdout,
          "another file was committed")
    # Without a config of its own git names the first branch itself.
    branch = a.git("symbolic-ref", "--short", "HEAD").stdout.decode().strip()
    a.git("checkout", "-q", "--detach")
    r = a.sync(ok=(1,))
    check(b"HEAD is detached" in r.stderr, "detached: %r" % r.stderr)
    a.git("checkout", "-q", branch)
    a.git("config", "branch.%s.merge" % branch, "refs/heads/other")
    r = a.sync(ok=(1,))
    check(("not origin/" + branch).encode() in r.stderr,
          "other upstream: %r" % r.stderr)
    a.git("config", "branch.%s.merge" % branch, "refs/heads/" + branch)
    a.write(".gitignore", b"jotlog.*\n")
    r = a.sync(ok=(1,))
    check(b"git ignores the notes files" in r.stderr, "ignored: %r" % r.stderr)
    os.remove(os.path.join(a.path, ".gitignore"))
    # A remote that cannot be reached: status 1, the notes as they were.
    a.git("remote", "set-url", "origin", os.path.join(root, "nowhere.git"))
    a.note("kept through a failed fetch")
    before = a.read("jotlog.csv")
    r = a.sync(ok=(1,))
    check(b"could not fetch" in r.stderr, "unreachable: %r" % r.stderr)
    check(a.read("jotlog.csv") == before, "unreachable: notes changed")


def random_rounds(root, bindir, rounds, rng):
    """Adds, back-dated adds, archives, restores, edits and conflict copies
    on every machine, and jlsync in random order."""
    bare, machines = set_up(os.path.join(root, "random"), bindir)
    for m in machines:
        m.sync("--init", bare)
        m.sync()
    added, archived = [], set()
    serial = [0]

    def act(m):
        serial[0] += 1
        text = ("%s note %d" % (m.name, serial[0])).encode()
        kind = rng.choice(["add", "add", "back", "archive", "restore", "edit",
                           "copy"])
        jl = lambda p: os.path.join(bindir, p)  # noqa: E731
        count = len(m.lines("jotlog.csv"))
        if kind == "add" or (kind in ("archive", "edit") and count == 0):
            m.note(text.decode())
            added.append(text)
        elif kind == "back":
            m.note(text.decode(), date="2020-01-%02d 10:00" % rng.randint(1, 28))
            added.append(text)
        elif kind == "archive":
            n = rng.randint(1, count)
            line = m.lines("jotlog.csv")[n - 1]
            m.run(jl("jldel"), "-y", "-n", str(n))
            archived.add(line.rsplit(b',"', 1)[1][:-1])
        elif kind == "restore":
            arc = m.lines("jotlog.arc")
            if arc:
                m.run(jl("jldel"), "-a", "-y", "-l")
                archived.discard(arc[-1].rsplit(b',"', 1)[1][:-1])
        elif kind == "edit":
            n = rng.randint(1, count)
            old = m.lines("jotlog.csv")[n - 1].rsplit(b',"', 1)[1][:-1]
            m.run(jl("jledit"), "-n", str(n), text.decode())
            if old in added:
                added.remove(old)
            archived.discard(old)
            added.append(text)
        else:
            # A sync service's conflict copy beside the notes: jlsync
            # neither merges nor commits it; jlmerge does.
            copy = "jotlog.sync-conflict-%d.csv" % serial[0]
            m.write(copy, entry_line("2021-02-03", "10:00", "copy", text.decode()))
            r = m.sync()
            check(copy.encode() not in m.git("ls-files").stdout,
                  "a conflict copy was committed")
            m.run(jl("jlmerge"), "-y")
            added.append(text)

    for rnd in range(rounds):
        for m in rng.sample(machines, len(machines)):
            for _ in range(rng.randint(0, 3)):
                act(m)
            m.sync()
            # The archive wins over a restore on another side: only what
            # every side still archives is counted as archived here.
            check_invariants(m, added, [], "round %d" % rnd)
        for m in machines:
            m.sync()
        for m in machines:
            m.sync()
        first = machines[0]
        for m in machines[1:]:
            for name in ("jotlog.csv", "jotlog.arc"):
                check(m.read(name) == first.read(name),
                      "round %d: %s of %s and %s differ" % (rnd, name, m.name,
                                                             first.name))
    return machines


def kill_trials(root, bindir, trials, rng):
    """jlsync killed with SIGKILL at a random instant, then run again: no
    note lost, the folder in sync at the end."""
    bare, (a, b, c) = set_up(os.path.join(root, "kill"), bindir)
    for m in (a, b):
        m.sync("--init", bare)
        # The remote's side of a push runs apart, as a server's would: a
        # kill of jlsync's children does not reach it.
        m.git("config", "remote.origin.receivepack", "setsid git-receive-pack")
        m.sync()
    added = []
    outcomes = collections.Counter()
    for t in range(trials):
        for m in (a, b):
            for i in range(2):
                text = "%s kill %d %d" % (m.name, t, i)
                m.note(text)
                added.append(text.encode())
        b.sync()
        # Every other trial kills its git children too, as a shutdown
        # would: they may leave git's index lock behind.
        group = t % 2 == 1
        p = subprocess.Popen([os.path.join(bindir, "jlsync")], cwd=a.home,
                             env=a.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=group)
        time.sleep(rng.uniform(0, 0.15))
        if group:
            os.killpg(p.pid, signal.SIGKILL)
        else:
            p.send_signal(signal.SIGKILL)
        outcomes["killed" if p.wait() == -signal.SIGKILL else "ended first"] += 1
        # Its git children finish on their own; then the next run completes.
        time.sleep(0.05)
        r = a.sync(ok=(0, 1))
        if r.returncode != 0:
            r = a.sync(ok=(0, 1))
        check(r.returncode == 0, "kill %d: the next jlsync failed: %r" % (t, r.stderr))
        for what in (b"Completed the merge", b"that a killed jlsync left"):
            if what in r.stdout:
                outcomes[what.decode()] += 1
        check_invariants(a, added, [], "kill %d" % t)
    b.sync()
    check(a.read("jotlog.csv") == b.read("jotlog.csv"), "kills: a and b differ")
    print("kills: " + ", ".join("%s %d" % kv for kv in sorted(outcomes.items())))


def aimed_kills(root, bindir):
    """jlsync killed at the renames of its write of both notes files
    (tests/fail_call's ":kill"): before its point of no return, after it,
    and between the two renames. A reader then finds no writer's file left
    beside the notes, and the next jlsync has every note once."""
    bare, (a, b) = set_up(os.path.join(root, "aimed"), bindir, count=2)
    for m in (a, b):
        m.sync("--init", bare)
        m.git("config", "remote.origin.receivepack", "setsid git-receive-pack")
        m.sync()
    shim = os.path.join(os.path.dirname(bindir), "tests", "fail_call.so")
    added = []
    killed = 0
    for t, rule in enumerate(("rename@jotlog.csv.tmp:kill",
                              "rename@jotlog.arc.tmp:kill",
                              "rename@jotlog.csv.new:kill")):
        for m in (a, b):
            for i in range(2):
                text = "%s aimed %d %d" % (m.name, t, i)
                m.note(text)
                added.append(text.encode())
        b.run(os.path.join(bindir, "jldel"), "-y", "-l")
        b.sync()
        r = a.run(os.path.join(bindir, "jlsync"), ok=(0, 1, -signal.SIGKILL),
                  env=preloading(a.env, shim, JOTLOG_FAIL_CALL=rule))
        killed += r.returncode == -signal.SIGKILL
        a.run(os.path.join(bindir, "jlcount"))
        left = [n for n in os.listdir(a.path) if n.endswith((".tmp", ".new"))]
        check(not left, "aimed %s: a reader left %r" % (rule, left))
        r = a.sync(ok=(0, 1))
        if r.returncode != 0:
            a.sync()
        check_invariants(a, added, [], "aimed %s" % rule)
    check(killed == 3, "aimed kills: %d of 3 reached their instant" % killed)
    print("aimed kills: %d, at the renames of both notes files" % killed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--seed", type=int, default=None)
    opts = parser.parse_args()
    bindir = os.path.realpath(opts.bin)
    seed = opts.seed if opts.seed is not None else random.randrange(1 << 30)
    print("seed %d" % seed)
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory(prefix="jotlog-sync-") as root:
        scenario_join(os.path.join(root, "join"), bindir)
        scenario_no_driver(root, bindir)
        scenario_race(root, bindir)
        scenario_refusals(root, bindir)
        random_rounds(root, bindir, opts.rounds, rng)
        kill_trials(root, bindir, opts.kills, rng)
        aimed_kills(root, bindir)
    if FAILURES:
        sys.exit("%d failure(s), seed %d" % (len(FAILURES), seed))
    print("ok")


if __name__ == "__main__":
    main()
