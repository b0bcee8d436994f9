#!/usr/bin/env python3
"""Checks the manual pages.

Lint: each page renders with groff (and mandoc, when it is installed) without
a single warning, has its NAME, and fits a terminal of 80 columns.

Options: every option a program's usage text names appears in the OPTIONS
section of its page, and every option of the page is one the program accepts.
The few options that a usage text leaves out must really do what they do:
-h and --help print the usage text on standard output with status 0, and
--version prints "PROGRAM (jotlog) VERSION". For jlhelp, the command words
of the page must each print a text, and every command it lists as available
must be in the page. A program that is not built is reported and skipped.

Claims: the README's and the pages' words held against the programs: the
open failure examples (jladd's form and the others'), byte for byte where
it holds (CR LF), the programs that point out conflict copies, and the
manual git set-up beside jlsync.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from cli_fixtures import program_env  # noqa: E402

PROGRAMS = ["jladd", "jldump", "jlfind", "jlcount", "jldel", "jlhelp", "jlmerge",
            "jledit", "jlsync"]
PAGES = [p + ".1" for p in PROGRAMS] + ["jotlog.7"]
WIDTH = 80

HELP_OPTIONS = {"-h", "--help"}
VERSION = re.compile(r"(jl\w+) \(jotlog\) \d+(\.\d+)*\n")

OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][\w-]*")


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=60, **kw)


def run_program(exe, args, env):
    """Runs a program under its bare name, as a user would type it."""
    return run([os.path.basename(exe)] + args, executable=exe, env=env)


def lint(path):
    errors = []
    name = os.path.basename(path)
    proc = run(["groff", "-ww", "-mandoc", "-Tutf8", "-rLL=78n", "-P-cbou", path])
    if proc.returncode != 0 or proc.stderr:
        errors.append(f"groff: {proc.stderr.decode(errors='replace').strip()}")
    text = proc.stdout.decode("utf-8", errors="replace")
    if not re.search(r"^NAME\n\s+" + re.escape(name.rsplit(".", 1)[0]) + r" ",
                     text, re.M):
        errors.append("no NAME line for " + name)
    for n, line in enumerate(text.splitlines(), 1):
        if len(line) > WIDTH:
            errors.append(f"rendered line {n} has {len(line)} columns: {line.strip()}")
    if shutil.which("mandoc"):
        proc = run(["mandoc", "-T", "lint", "-W", "warning", path])
        if proc.returncode != 0 or proc.stdout or proc.stderr:
            errors.append("mandoc: " + (proc.stdout + proc.stderr).decode().strip())
    return errors


def section(path, title):
    """The source lines of one section of a page."""
    lines, inside = [], False
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(".SH"):
                inside = line[3:].strip().strip('"') == title
            elif inside:
                lines.append(line)
    return lines


def plain(roff):
    """A source line without its macro, font changes and escaped dashes."""
    roff = re.sub(r"^\.\w+\s*", "", roff)
    roff = re.sub(r"\\f[BIRP]", "", roff).replace("\\-", "-").replace('"', " ")
    return roff


def tagged_words(path, title):
    """The words of the item tags (the line after each .TP) of a section."""
    lines = section(path, title)
    tags = [plain(lines[i + 1]) for i, l in enumerate(lines[:-1])
            if l.startswith(".TP")]
    return tags


def usage_options(usage, program):
    """Options named in the synopsis and the option lines of a usage text."""
    found = set()
    for line in usage.splitlines():
        if (line.startswith("Usage:") or re.match(r"\s+-", line)
                or re.match(r"\s+" + re.escape(program) + r"\b", line)):
            found |= set(OPTION.findall(line))
    return found


def check_version(program, exe, env):
    proc = run_program(exe, ["--version"], env)
    shown = VERSION.fullmatch(proc.stdout.decode(errors="replace"))
    if proc.returncode != 0 or proc.stderr or not shown or shown.group(1) != program:
        return [f"--version is in the page but prints {proc.stdout!r}"]
    return []


def check_options(program, page, bindir, env):
    exe = os.path.join(bindir, program)
    proc = run_program(exe, ["--help"], env)
    if proc.returncode != 0 or proc.stderr:
        return [f"{program} --help: status {proc.returncode}, stderr {proc.stderr!r}"]
    usage = proc.stdout.decode(errors="replace")
    in_usage = usage_options(usage, program)
    in_page = set()
    for tag in tagged_words(page, "OPTIONS"):
        in_page |= set(OPTION.findall(tag))
    errors = [f"{opt} is in the usage text but not in the page's OPTIONS"
              for opt in sorted(in_usage - in_page)]
    for opt in sorted(in_page - in_usage):
        if opt == "--version":
            errors += check_version(program, exe, env)
            continue
        if opt not in HELP_OPTIONS:
            errors.append(f"{opt} is in the page but the program does not name it")
            continue
        proc = run_program(exe, [opt], env)
        if proc.returncode != 0 or proc.stderr or "Usage:" not in proc.stdout.decode():
            errors.append(f"{opt} is in the page but does not print the usage text")
    return errors


def check_help_words(page, bindir, env):
    exe = os.path.join(bindir, "jlhelp")
    words = set()
    for tag in tagged_words(page, "COMMANDS"):
        words |= {w for w in re.split(r"[\s,]+", tag) if w and not w.startswith("(")}
    errors = []
    for word in sorted(words):
        if word == "--version":
            errors += check_version("jlhelp", exe, env)
            continue
        proc = run_program(exe, [word], env)
        if proc.returncode != 0 or not proc.stdout:
            errors.append(f"jlhelp {word}: status {proc.returncode}, no text")
    proc = run_program(exe, ["no-such-command"], env)
    listed = re.search(r"^Available: (.*)$", proc.stderr.decode(), re.M)
    if not listed:
        return errors + ["jlhelp does not list the available commands"]
    for word in listed.group(1).split(", "):
        if word not in words:
            errors.append(f"jlhelp offers {word} but the page's COMMANDS lacks it")
    return errors


# The README and the pages against what the programs do. Each check runs
# the programs in notes folders of its own, under root.
NOTE = b'2025-01-30,14:30,Work      ,"Meeting at 3pm"\r\n'
LATER = b'2025-01-31,09:00,Home      ,"Buy milk"\r\n'


def notes_folder(root, name, files):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    for file, data in files.items():
        with open(os.path.join(folder, file), "wb") as f:
            f.write(data)
    return folder


def run_in(bindir, folder, args, stdin=b""):
    bindir = os.path.abspath(bindir)
    env = program_env(folder)
    env.update(HOME=os.path.dirname(folder), XDG_CONFIG_HOME=os.path.dirname(folder),
               GIT_CONFIG_NOSYSTEM="1", PATH=bindir + os.pathsep + env["PATH"])
    return run([os.path.join(bindir, args[0])] + args[1:], env=env, input=stdin,
               cwd=folder)


def example_form(example):
    """A regular expression of a message example: its path and reason any."""
    form = re.escape(example).replace(re.escape("notes/jotlog.csv"), "(?P<path>.+)")
    return re.compile(form.replace(re.escape("Permission denied"), "(?P<reason>.+)"))


def check_open_failures(readme, bindir, root):
    """jladd's example is its own form, the other programs' beside it."""
    text = " ".join(open(readme, encoding="utf-8").read().split())
    examples = re.findall(r"`(Error: Cannot open file [^`]*: Permission denied)`", text)
    if len(examples) != 2:
        return [f"the README gives {len(examples)} open failure examples, not jladd's and the others'"]
    forms = {"jladd": example_form(examples[0]), "others": example_form(examples[1])}
    errors = []
    for n, args in enumerate((["jladd", "x"], ["jladd", "--at", "2025-01-30", "x"],
                              ["jlfind", "x"], ["jldump"], ["jlcount"], ["jldel", "-n", "1"],
                              ["jledit", "-n", "1", "x"])):
        folder = notes_folder(root, f"open{n}", {})
        os.mkdir(os.path.join(folder, "jotlog.csv"))
        err = run_in(bindir, folder, args).stderr.decode().rstrip("\n")
        form = forms["jladd" if args == ["jladd", "x"] else "others"]
        shown = form.fullmatch(err)
        if not shown or shown.group("path") != os.path.join(folder, "jotlog.csv"):
            errors.append(f"{' '.join(args)} says {err!r}, not as the README's {form.pattern!r}")
    return errors


def check_byte_claims(bindir, root):
    """A rewrite writes CR LF; a move and its restore give a CR LF file in
    time order back byte for byte, and the text says so where it claims it."""
    errors = []
    for path in ("README.md", os.path.join("doc", "jldel.1.in")):
        text = " ".join(open(os.path.join(SOURCE, path), encoding="utf-8").read().split())
        for claim in re.findall(r"[^.]*back byte for byte[^.]*", text):
            if "CR LF" not in claim:
                errors.append(f"{path}: a claim of byte for byte without CR LF: {claim.strip()}")
    lf = notes_folder(root, "lf", {"jotlog.csv": (NOTE + LATER).replace(b"\r\n", b"\n")})
    run_in(bindir, lf, ["jldel", "-y", "-n", "1"])
    with open(os.path.join(lf, "jotlog.csv"), "rb") as f:
        if f.read() != LATER:
            errors.append("a move does not write the kept lines with CR LF")
    crlf = notes_folder(root, "crlf", {"jotlog.csv": NOTE + LATER})
    run_in(bindir, crlf, ["jldel", "-y", "-n", "1"])
    run_in(bindir, crlf, ["jldel", "-a", "-y", "-n", "1"])
    with open(os.path.join(crlf, "jotlog.csv"), "rb") as f:
        if f.read() != NOTE + LATER:
            errors.append("a move and its restore do not give a CR LF file back")
    return errors


def check_hint_list(page, bindir, root):
    """jlmerge's page names every program that points out conflict copies."""
    runs = [["jladd", "x"], ["jldump"], ["jlfind", "x"], ["jlcount"],
            ["jldel", "-n", "9", "-y"], ["jledit", "-n", "9", "x"], ["jlsync", "-n"]]
    named = set(re.findall(r"\.BR (jl\w+) \(1\)", "\n".join(section(page, "CONFLICT COPIES"))))
    errors = []
    for n, args in enumerate(runs):
        folder = notes_folder(root, f"hint{n}", {"jotlog.csv": NOTE,
                                                 "jotlog.sync-conflict-1.csv": LATER})
        if args[0] == "jlsync":
            if not shutil.which("git"):
                print("skip jlsync's hint: git not found")
                continue
            bare = os.path.join(root, f"hint{n}.git")
            run(["git", "init", "-q", "--bare", bare])
            run_in(bindir, folder, ["jlsync", "--init", bare])
        hints = b"conflict copy(s) beside the notes" in run_in(bindir, folder, args).stderr
        if hints != (args[0] in named):
            errors.append(f"{args[0]} {'hints' if hints else 'does not hint'} at conflict "
                          "copies, and the page's CONFLICT COPIES "
                          f"{'lacks it' if hints else 'names it'}")
    return errors


def check_git_set_up(readme):
    """The README's manual set-up beside jlsync: how to pull, every clone,
    the driver by its full path."""
    text = open(readme, encoding="utf-8").read()
    sync = text[text.index("### jlsync"):]
    sync = " ".join(sync[:sync.index("\n### ")].split())
    errors = []
    for what, pattern in [
            ("the pull as a merge", r"git pull --no-rebase|pull\.rebase[ =]false"),
            ("the driver on every clone", r"every clone"),
            ("the driver by jlmerge's full path",
             r'merge\.jotlog\.driver "/\S*/jlmerge --git %O %A %B"'),
            ("the attributes", r"jotlog\.csv merge=jotlog.*jotlog\.arc merge=jotlog")]:
        if not re.search(pattern, sync):
            errors.append(f"the README's jlsync section lacks {what}")
    return errors


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def report(title, errors):
    """Prints a check's failures under its title. Returns whether it passed."""
    if errors:
        print(f"FAIL {title}")
        for e in errors:
            print("  " + e)
    return not errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True, help="folder of the pages")
    parser.add_argument("--bin", required=True, help="folder of the programs")
    opts = parser.parse_args()

    notes = tempfile.mkdtemp(prefix="jotlog-pages-")
    env = program_env(notes)

    passed = failed = 0
    try:
        for name in PAGES:
            page = os.path.join(opts.pages, name)
            checks = [("lint", lambda: lint(page))]
            program = name.rsplit(".", 1)[0]
            if program in PROGRAMS:
                if not os.path.exists(os.path.join(opts.bin, program)):
                    print(f"skip {program} options: the program is not built")
                elif program == "jlhelp":
                    checks.append(("commands", lambda: check_help_words(page, opts.bin, env)))
                else:
                    checks.append(("options", lambda p=program: check_options(p, page, opts.bin, env)))
            for what, check in checks:
                ok = report(f"{name} {what}", check())
                passed, failed = passed + ok, failed + (not ok)
        readme = os.path.join(SOURCE, "README.md")
        claims = tempfile.mkdtemp(prefix="jotlog-claims-")
        try:
            for what, check in [
                    ("open failures", lambda: check_open_failures(readme, opts.bin, claims)),
                    ("byte for byte", lambda: check_byte_claims(opts.bin, claims)),
                    ("conflict copy hints", lambda: check_hint_list(
                        os.path.join(opts.pages, "jlmerge.1"), opts.bin, claims)),
                    ("git set-up", lambda: check_git_set_up(readme))]:
                ok = report(f"README and pages: {what}", check())
                passed, failed = passed + ok, failed + (not ok)
        finally:
            shutil.rmtree(claims, ignore_errors=True)
        leftovers = os.listdir(notes)
        if leftovers:
            failed += 1
            print(f"FAIL a program wrote to the notes directory: {leftovers}")
    finally:
        shutil.rmtree(notes, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
