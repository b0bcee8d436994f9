#!/usr/bin/env python3
"""Runs the built programs against tables of command-line cases.

Each case file is a Python module whose CASES list holds dicts:

  name       what the case pins down
  args       the command line, program name first (it is passed as argv[0];
             the program is found by its last path part); words may be bytes
  argv0      another argv[0] to run the program under
  env        changes to the environment; a value of None unsets the variable
  files      the notes directory's files before the run: name -> bytes
  stdin      bytes on standard input (default: none, at end of input)
  stdin_file  a path (placeholders allowed) opened for reading as standard
             input instead, e.g. a directory
  stdout_file  a path (placeholders allowed) opened for writing as standard
             output instead of the captured pipe, e.g. /dev/full; stdout
             is then not compared
  setup      a function called with the case's root folder before the run
  before     command lines (as args) run one after the other, after setup and
             in the same environment, each of which must end with status 0;
             files and the default of after are as they were before these
  status     expected exit status
  stdout, stderr   expected text, exactly; bytes are compared as they are
             (output that is no UTF-8, as the C locale may print)
  stdout_as_bytes  the program writes standard output in binary mode, so
             that under --wine too its line breaks are as expected
  stderr_wine  the expected standard error under --wine instead, where the
             Windows C library words a reason its own way
  after      the notes directory's files after the run: name -> bytes, or
             None for a file that must not exist; default: as in files
  check      a function called with the root folder after the run; it
             returns an error text or None
  timeout    seconds the run may take (default 60); a run that takes longer
             is killed and fails the case
  wrap       a command put before the program, e.g. a fault injector; the
             program then gets its full path as argv[0]
  judge      a function called with (root, before, status, stdout, stderr),
             before being the notes directory's files before the run; it
             returns an error text or None and replaces the comparisons of
             status, stdout, stderr and after, for runs whose outcome may
             go either way (an injected fault)
  meanwhile  a function called with the root folder once the program has
             printed the text of wait_for on standard output (its prompt),
             before stdin is written: another writer acting while it waits
  posix_only why the case cannot hold on Windows; it is skipped under --wine
  wine_only  why the case holds only for the Windows build; it runs only
             under --wine
  at, tz     the instant the clock stands still at for the run and its
             before commands, and the time zone (TZ) they run in (default
             UTC): "YYYY-MM-DD HH:MM:SS" of that zone's clock, the same with
             an offset from UTC ("+01:00"), or "@SECONDS" since the epoch. A
             local time that comes twice at a change of daylight saving time
             is its first; one that the change skips is read with the offset
             of before it (read_instant in cli_fixtures). The programs run
             with libfaketime preloaded (package faketime); under --wine
             the loader has it preloaded, and a case pinned in a zone other
             than UTC does not run (see PINNED_ON_WINDOWS). A statically
             linked program runs no pinned case. cli_fixtures.at_instants
             builds a case from the instant, at each of a table of instants.

When JOTLOG_TEST_NOW ("YYYY-MM-DD HH:MM:SS", or any form of at) is set,
every case that pins no instant of its own runs pinned at that one, in the
zone JOTLOG_TEST_TZ (default UTC); the programs never read either variable.

Every case runs in a fresh temporary folder ROOT with the notes directory
ROOT/notes (JOTLOG_PATH points at it unless env says otherwise), TZ=UTC and
the C locale, and without HOME and XDG_DATA_HOME, so that no case finds the
default notes folder of the user who runs the tests (under wine, HOME is
kept for wine, and every program sees the LOCALAPPDATA of the wine prefix). In expected texts and env values {root} stands for ROOT and
{notes} for ROOT/notes (in env and wrap also {bin} for the folder of the
built programs), and {sep} for the separator the programs put between the
parts of a path; in expected file bytes {stamp} stands for the
"YYYY-MM-DD,HH:MM" of any minute during the run, or of the pinned instant,
in the time zone the program runs in.

With --wine LOADER --launcher LAUNCH the programs are the .exe files of a
Windows build, run under wine: {root} and {notes} then stand for the
Windows form of those folders (Z:\tmp\...), {sep} for a backslash, and each
line break of the expected standard output and error for CR LF, as a
text-mode stream writes it there. A case that fails under wine is run once
more (a RETRY line says so) and fails only if it fails again.
"""

import argparse
import functools
import glob
import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zoneinfo

from cli_fixtures import PINNED_ON_WINDOWS, program_env, read_instant, suite_instant

NOTES = "notes"


def load_cases(path):
    loader = importlib.util.spec_from_file_location(
        os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(loader)
    loader.loader.exec_module(module)
    return module.CASES


BIN = ""
WINE = None  # (loader, launcher) when the programs run under wine
SUITE_INSTANT = None  # (at, tz) of JOTLOG_TEST_NOW
FAKETIME_LIB = None


def faketime_library():
    """libfaketime as Debian's faketime installs it, or None."""
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1")
                   + glob.glob("/usr/lib/faketime/libfaketime.so.1")
                   + glob.glob("/usr/local/lib/faketime/libfaketime.so.1"))
    return found[0] if found else None


def elf_interpreter(path):
    """The dynamic loader a 64-bit ELF program names (PT_INTERP), or None."""
    with open(path, "rb") as f:
        data = f.read(1 << 16)
    if data[:5] != b"\x7fELF\x02":
        return None
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    for k in range(phnum):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", data,
                                                         phoff + k * phentsize)
        if kind == 3:
            with open(path, "rb") as f:
                f.seek(offset)
                return f.read(size).rstrip(b"\0").decode()
    return None


PINNED_STATIC = "a preloaded clock cannot reach a statically linked program"


@functools.lru_cache(maxsize=None)
def is_static(name):
    """Whether the built program of that name is linked statically."""
    path = os.path.join(BIN, os.path.basename(os.fsdecode(name)))
    if not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        if f.read(5) != b"\x7fELF\x02":
            return False
    return elf_interpreter(path) is None


def pin_clock(env, epoch):
    """Sets env so that a program with libfaketime preloaded finds the
    clock standing at epoch (the monotonic clock and file times stay)."""
    env.update(FAKETIME=str(epoch), FAKETIME_FMT="%s",
               FAKETIME_DONT_FAKE_MONOTONIC="1")
    if WINE:
        # The loader compares file times to tell whether the prefix needs
        # an update, and a wine server it starts is shared by every run:
        # neither may see the pinned clock.
        env.update(NO_FAKE_STAT="1", FAKETIME_SKIP_CMDS="wineserver64,wineserver")


def why_unpinned(name, tz):
    """Why the clock cannot be pinned in the zone tz for the program of
    that name, or None."""
    if WINE:
        return None if tz == "UTC" else PINNED_ON_WINDOWS
    return PINNED_STATIC if is_static(name) else None


def local_stamp(epoch, tz):
    """"YYYY-MM-DD,HH:MM" of epoch on the clock of the TZ value tz."""
    saved = os.environ.get("TZ")
    os.environ["TZ"] = tz
    time.tzset()
    try:
        return time.strftime("%Y-%m-%d,%H:%M", time.localtime(epoch)).encode()
    finally:
        if saved is None:
            del os.environ["TZ"]
        else:
            os.environ["TZ"] = saved
        time.tzset()


def host_path(path):
    """path as the programs see it: under wine on the Z: drive."""
    return "Z:" + path.replace("/", "\\") if WINE else path


def expand(text, root):
    return (text.replace("{notes}", host_path(os.path.join(root, NOTES)))
            .replace("{root}", host_path(root)).replace("{bin}", BIN)
            .replace("{sep}", "\\" if WINE else "/"))


def expand_output(text, root):
    text = expand(text, root)
    return text.replace("\n", "\r\n") if WINE else text


def stamps_between(t0, t1, tz):
    """The date and time of every minute from t0 to t1 in the zone tz."""
    return {local_stamp(m * 60, tz) for m in range(int(t0) // 60, int(t1) // 60 + 1)}


def snapshot(notes):
    files = {}
    if os.path.isdir(notes):
        for name in sorted(os.listdir(notes)):
            path = os.path.join(notes, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    files[name] = f.read()
    return files


def show(data):
    if data is None:
        return "no file"
    return repr(data) if len(data) < 2000 else repr(data[:2000]) + "..."


def run_case(case, bindir):
    root = tempfile.mkdtemp(prefix="jotlog-cli-")
    try:
        return check_case(case, bindir, os.path.realpath(root))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def run_meanwhile(case, args, program, env, root):
    """Runs the program until it prints wait_for, calls meanwhile, then
    answers with stdin; gives what subprocess.run would."""
    proc = subprocess.Popen(args, executable=program, env=env, cwd=root,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    want = case["wait_for"].encode()
    seen = b""
    deadline = time.time() + case.get("timeout", 60)
    while want not in seen.replace(b"\r\n", b"\n"):
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk or time.time() > deadline:
            break
        seen += chunk
    case["meanwhile"](root)
    out, err = proc.communicate(case.get("stdin", b""),
                                timeout=case.get("timeout", 60))
    return subprocess.CompletedProcess(args, proc.returncode, seen + out, err)


def command(words, bindir, root, argv0=None):
    """The program to run and its argv for a command line of a case."""
    args = [os.fsencode(expand(a, root)) if isinstance(a, str)
            else a.decode("cp1252").encode() if WINE else a
            for a in words]
    program = os.path.join(bindir, os.path.basename(args[0].decode()))
    if argv0 is not None:
        args[0] = os.fsencode(argv0)
    if WINE:
        loader, launcher = WINE
        args = [loader.encode(), launcher.encode(),
                host_path(program + ".exe").encode()] + args
        program = loader
    return program, args


def check_case(case, bindir, root):
    notes = os.path.join(root, NOTES)
    os.mkdir(notes)
    for name, data in case.get("files", {}).items():
        with open(os.path.join(notes, name), "wb") as f:
            f.write(data)
    if "setup" in case:
        case["setup"](root)
    before = snapshot(notes)

    env = program_env(host_path(notes))
    pinned = (case["at"], case.get("tz", "UTC")) if "at" in case else (
        SUITE_INSTANT if SUITE_INSTANT
        and not why_unpinned(case["args"][0], SUITE_INSTANT[1]) else None)
    epoch = None
    if pinned:
        epoch = int(read_instant(*pinned).timestamp())
        env["TZ"] = pinned[1]
    for key, value in case.get("env", {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = expand(value, root)
    if WINE:
        # What wine needs to start.
        for key in ("HOME", "USER"):
            if key in os.environ:
                env[key] = os.environ[key]
        env.update({k: v for k, v in os.environ.items() if k.startswith("WINE")})
        # wine reads the command line in the Unix locale's encoding and
        # hands it to the program in the ANSI code page (1252).
        env["LC_ALL"] = "C.UTF-8"
    if epoch is not None:
        if FAKETIME_LIB is None:
            return ["a pinned clock needs libfaketime (Debian: faketime)"]
        pin_clock(env, epoch)
        if "wrap" not in case:
            env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"),
                                                        FAKETIME_LIB]))
    if "wrap" in case or "LD_PRELOAD" in env:
        # A preloaded library comes before the sanitizer's runtime.
        env["ASAN_OPTIONS"] = ":".join(
            filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))

    for words in case.get("before", []):
        program, args = command(words, bindir, root)
        proc = subprocess.run(args, executable=program, env=env, cwd=root,
                              capture_output=True, timeout=case.get("timeout", 60))
        if proc.returncode != 0:
            return [f"before: {words}: status {proc.returncode} {proc.stderr!r}"]
    program, args = command(case["args"], bindir, root, case.get("argv0"))
    if "wrap" in case:
        inner = [program]
        if epoch is not None:
            # A wrap such as fiu-run sets LD_PRELOAD anew: the loader run
            # as a program preloads the clock besides.
            inner = [elf_interpreter(program), "--preload", FAKETIME_LIB,
                     "--argv0", program, program]
        args = [expand(w, root) for w in case["wrap"]] + inner + args[1:]
        program = shutil.which(args[0])
        if program is None:
            return [f"wrap program {args[0]} not found"]
    out = subprocess.PIPE
    if "stdout_file" in case:
        out = open(expand(case["stdout_file"], root), "wb")
    t0 = time.time()
    try:
        if "meanwhile" in case:
            proc = run_meanwhile(case, args, program, env, root)
        elif "stdin_file" in case:
            fd = os.open(expand(case["stdin_file"], root), os.O_RDONLY)
            try:
                proc = subprocess.run(args, executable=program, env=env,
                                      cwd=root, stdin=fd, stdout=out,
                                      stderr=subprocess.PIPE,
                                      timeout=case.get("timeout", 60))
            finally:
                os.close(fd)
        else:
            proc = subprocess.run(args, executable=program, env=env, cwd=root,
                                  input=case.get("stdin", b""), stdout=out,
                                  stderr=subprocess.PIPE,
                                  timeout=case.get("timeout", 60))
    except subprocess.TimeoutExpired:
        return [f"still running after {case.get('timeout', 60)} s"]
    finally:
        if out is not subprocess.PIPE:
            out.close()
    t1 = time.time()

    if "judge" in case:
        problem = case["judge"](root, before, proc.returncode, proc.stdout,
                                proc.stderr)
        return [problem] if problem else []
    errors = []
    if proc.returncode != case["status"]:
        errors.append(f"status {proc.returncode}, expected {case['status']}")
    for stream in ("stdout", "stderr"):
        if stream == "stdout" and "stdout_file" in case:
            continue
        got = getattr(proc, stream)
        want = case.get(stream, "")
        if WINE and stream == "stderr":
            want = case.get("stderr_wine", want)
        as_bytes = stream == "stdout" and case.get("stdout_as_bytes")
        if isinstance(want, str):
            want = (expand(want, root) if as_bytes else
                    expand_output(want, root)).encode()
        elif WINE and not as_bytes:
            want = want.replace(b"\n", b"\r\n")
        if got != want:
            errors.append(f"{stream}:\n    got  {show(got)}\n    want {show(want)}")

    want_files = dict(before)
    for name, data in case.get("after", {}).items():
        if data is None:
            want_files.pop(name, None)
        else:
            want_files[name] = data
    got_files = snapshot(notes)
    stamps = ({local_stamp(epoch, env["TZ"])} if epoch is not None
              else stamps_between(t0, t1, env["TZ"]))
    for name in sorted(set(want_files) | set(got_files)):
        got = got_files.get(name)
        want = want_files.get(name)
        if want is not None and b"{stamp}" in want:
            want = {want.replace(b"{stamp}", s) for s in stamps}
        else:
            want = {want}
        if got not in want:
            errors.append(f"file {name}:\n    got  {show(got)}\n    want "
                          + " or ".join(show(w) for w in sorted(want, key=repr)[:2]))
    if "check" in case:
        problem = case["check"](root)
        if problem:
            errors.append(problem)
    return errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder of the built programs")
    parser.add_argument("--wine", metavar="LOADER",
                        help="run the .exe files of a Windows build under wine")
    parser.add_argument("--launcher", metavar="LAUNCH",
                        help="with --wine: the launch.exe of the Windows build")
    parser.add_argument("case_files", nargs="+")
    opts = parser.parse_args()
    global BIN, WINE, SUITE_INSTANT, FAKETIME_LIB
    try:
        SUITE_INSTANT = suite_instant()
    except (ValueError, zoneinfo.ZoneInfoNotFoundError) as e:
        parser.error(f"JOTLOG_TEST_NOW, JOTLOG_TEST_TZ: {e}")
    FAKETIME_LIB = faketime_library()
    BIN = os.path.realpath(opts.bin)
    opts.bin = BIN
    if opts.wine:
        if not opts.launcher:
            parser.error("--wine needs --launcher")
        WINE = (opts.wine, os.path.realpath(opts.launcher))

    if SUITE_INSTANT:
        for why in sorted({why_unpinned(n, SUITE_INSTANT[1])
                           for n in os.listdir(BIN)} - {None}):
            print(f"NOTE: {why}: JOTLOG_TEST_NOW is left aside")
    passed = failed = skipped = 0
    for path in opts.case_files:
        for case in load_cases(path):
            why = case.get("posix_only") if WINE else case.get("wine_only")
            if not why and "at" in case:
                why = why_unpinned(case["args"][0], case.get("tz", "UTC"))
            if why:
                print(f"SKIP {case['name']}: {why}")
                skipped += 1
                continue
            errors = run_case(case, opts.bin)
            if errors and WINE:
                # wine on a loaded machine now and then hangs or ends a
                # program with nothing said; a fault of the program holds
                # again on a second run.
                print(f"RETRY {case['name']}: {errors[0].splitlines()[0]}")
                errors = run_case(case, opts.bin)
            if errors:
                failed += 1
                print(f"FAIL {case['name']}")
                for e in errors:
                    print("  " + e)
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed"
          + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
