#!/usr/bin/env python3
"""Holds each program's option table against everything that names its
options.

The table is the OptionRow array OPTIONS in PROGRAM/PROGRAM.cc (shared rows by
their names in common/options.h); -h, --help and --version are the reader's
own, which every program takes. Each option of the table must be named, and
nothing else named as an option, in: the usage text (--help), the program's
jlhelp page, the OPTIONS section of its manual page, and the bash, zsh and
fish completions, which must also agree on which options take a value. The
WHEN of --from and --to is described one way: every usage text and jlhelp
page lists the forms of common/option_texts.h, and every manual page that
has --from describes them in the same words.

Usage: option_tables_test.py --source TOP --bin BINDIR
"""

import argparse
import os
import re
import shlex
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "doc")]
from cli_fixtures import program_env  # noqa: E402
from page_test import OPTION, run_program, tagged_words, usage_options  # noqa: E402

PROGRAMS = ["jladd", "jldump", "jlfind", "jlcount", "jldel", "jlmerge", "jledit", "jlsync"]
OWN = {"-h", "--help", "--version"}  # the reader's, not in the tables
FIELD = r'\s*(nullptr|"[^"]*")\s*,'
ROW = re.compile(r"\{" + FIELD + FIELD + r"\s*ValueKind::(\w+)")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def row_of(text):
    """(forms, takes a value) of a row's source, or None."""
    m = ROW.search(text)
    if not m:
        return None
    forms = {f.strip('"') for f in m.group(1, 2) if f != "nullptr"}
    # An optional YEAR is no value the completions wait for.
    return forms, m.group(3) not in ("none", "year")


def shared_rows(top):
    rows = {}
    for m in re.finditer(r"constexpr OptionRow (\w+) = (\{.*?\});",
                         read(os.path.join(top, "common", "options.h")), re.S):
        rows[m.group(1)] = row_of(m.group(2))
    return rows


def table(top, program, shared):
    """The program's options: form -> whether it takes a value."""
    source = read(os.path.join(top, program, program + ".cc"))
    body = re.search(r"static const OptionRow OPTIONS\[\] = \{(.*?)\n\};",
                     source, re.S).group(1)
    options = {}
    for item in re.findall(r"\{[^{}]*\}|\b[A-Z_]+_ROW\b", body):
        forms, value = row_of(item) if item.startswith("{") else shared[item]
        for form in forms:
            options[form] = value
    return options


def compare(where, options, found):
    errors = [f"{where} does not name {o}" for o in sorted(set(options) - found)]
    errors += [f"{where} names {o}, which is no option"
               for o in sorted(found - set(options) - OWN)]
    return errors


def man_options(path):
    """The options of the item tags of the OPTIONS section of a page."""
    found = set()
    for tag in tagged_words(path, "OPTIONS"):
        found |= set(OPTION.findall(tag))
    return found


def bash_options(path, program):
    """(options offered, options that take a value) of the bash completion."""
    source = read(path)
    branch = re.search(r"\n    " + program + r"\)\n(.*?);;", source, re.S).group(1)
    offered, valued = set(), set()
    for name, words in re.findall(r'(options\+?|takes_value)="([^"]*)"', branch):
        (valued if name == "takes_value" else offered).update(words.split())
    return offered, valued


def described_options(path, program, opener):
    """(options offered, options that take a value) of the zsh or the fish
    completion: lines of words, value kind and description."""
    source = read(path)
    start = re.search(opener(program), source).end()
    offered, valued = set(), set()
    for line in source[start:].splitlines():
        line = line.strip().rstrip("\\").strip()
        if not line or line.startswith(")") or line.startswith("case") or line == ";;":
            break
        words, kind, _ = shlex.split(line)
        offered.update(words.split())
        if kind not in ("-", "first"):
            valued.update(words.split())
    return offered, valued


def check_completions(top, program, options):
    valued = {o for o, v in options.items() if v}
    errors = []
    shells = [
        ("bash", lambda: bash_options(os.path.join(top, "completion", "jotlog.bash"),
                                      program)),
        ("zsh", lambda: described_options(
            os.path.join(top, "completion", "_jotlog"), program,
            lambda p: r"\n  " + p + r"\)\n(?:    operand=\w+\n)?    options=\(\n")),
        ("fish", lambda: described_options(
            os.path.join(top, "completion", "jotlog.fish"), program,
            lambda p: r"\n        case " + p + r"\n(?:            set operand \w+\n)?"
                      r"            set options \\\n")),
    ]
    for shell, read_shell in shells:
        offered, takes = read_shell()
        errors += compare(f"the {shell} completion", options, offered)
        errors += [f"the {shell} completion has {o} take a value, the table not"
                   for o in sorted(takes - valued)]
        errors += [f"the {shell} completion has {o} take no value, the table one"
                   for o in sorted(valued - takes)]
    return errors


def when_lines(text):
    return [line for line in text.splitlines() if re.match(r"\s+--from WHEN\b", line)]


def check_when(what, text, forms):
    lines = when_lines(text)
    if not lines:
        return [f"{what} does not describe --from"]
    return [f"{what} describes WHEN otherwise: {line.strip()!r}"
            for line in lines if forms not in line]


def man_when(path):
    """The words of a page that describe the forms of a WHEN."""
    m = re.search(r"^\.I when\n(is a date .*?today is the local date\.)$",
                  read(path), re.S | re.M)
    return m.group(1) if m else None


def run(bindir, args, env):
    proc = run_program(os.path.join(bindir, args[0]), args[1:], env)
    return proc.returncode, proc.stdout.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the project's top folder")
    parser.add_argument("--bin", required=True, help="folder of the programs")
    opts = parser.parse_args()
    top = opts.source
    forms = re.search(r'WHEN_FORMS\[\] =\s*"([^"]*)"',
                      read(os.path.join(top, "common", "option_texts.h"))).group(1)
    shared = shared_rows(top)
    notes = tempfile.mkdtemp(prefix="jotlog-options-")
    env = program_env(notes)
    failed = 0
    man_whens = {}
    try:
        for program in PROGRAMS:
            options = table(top, program, shared)
            status, usage = run(opts.bin, [program, "--help"], env)
            _, page = run(opts.bin, ["jlhelp", program], env)
            manual = os.path.join(top, "doc", program + ".1.in")
            errors = [] if status == 0 else [f"--help ends with status {status}"]
            errors += compare("the usage text", options, usage_options(usage, program))
            errors += compare("the jlhelp page", options, usage_options(page, program))
            errors += compare("the manual page", options, man_options(manual))
            errors += check_completions(top, program, options)
            if "--from" in options:
                errors += check_when("the usage text", usage, forms)
                errors += check_when("the jlhelp page", page, forms)
                man_whens[program] = man_when(manual)
            if errors:
                failed += 1
                print(f"FAIL {program}")
                for e in errors:
                    print("  " + e)
            else:
                print(f"ok {program}: {len(options)} options")
        if None in man_whens.values() or len(set(man_whens.values())) != 1:
            failed += 1
            print("FAIL the manual pages describe WHEN in different words: "
                  + ", ".join(sorted(man_whens)))
    finally:
        shutil.rmtree(notes, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
