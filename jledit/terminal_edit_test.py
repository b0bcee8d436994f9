#!/usr/bin/env python3
"""jledit with a real editor (vi) in a real terminal (tmux): the text shows
in the editor, the keys typed there change it, and the note changes in the
file. jledit's own output goes to a file, so the editor must find the
terminal itself; its home and tmux's server are the test's own.

Usage: terminal_edit_test.py --bin DIR --tmux TMUX --vi VI
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests"))
from cli_fixtures import entry_line, program_env  # noqa: E402

E1 = entry_line("2025-01-30", "14:30", "Work", "Meeting at 3pm")
E2 = entry_line("2025-01-30", "15:00", "General", "Call Bob")
E2_NEW = entry_line("2025-01-30", "15:00", "General", "Call Alice")


def wait_for(what, test, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if test():
            return True
        time.sleep(0.1)
    print(f"FAIL: timed out waiting for {what}")
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--tmux", required=True)
    parser.add_argument("--vi", required=True)
    opts = parser.parse_args()
    root = os.path.realpath(tempfile.mkdtemp(prefix="jotlog-tmux-"))
    socket = os.path.join(root, "tmux.sock")
    tmux = [opts.tmux, "-S", socket, "-f", "/dev/null"]
    try:
        notes = os.path.join(root, "notes")
        os.mkdir(notes)
        with open(os.path.join(notes, "jotlog.csv"), "wb") as f:
            f.write(E1 + E2)
        env = program_env(notes)
        env.update(HOME=os.path.join(root, "home"), EDITOR=opts.vi,
                   TERM="xterm")
        os.mkdir(env["HOME"])
        jledit = os.path.join(os.path.realpath(opts.bin), "jledit")
        inner = " ".join(f"{k}={shlex.quote(v)}" for k, v in env.items())
        command = (f"env -i {inner} {shlex.quote(jledit)} -n 2 >{root}/out "
                   f"2>{root}/err; echo $? >{root}/status")
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "24",
                               command], check=True,
                       env={"PATH": os.environ.get("PATH", ""), "HOME": env["HOME"]})

        def screen():
            got = subprocess.run(tmux + ["capture-pane", "-p"],
                                 capture_output=True, text=True)
            return got.stdout

        if not wait_for("the text in the editor", lambda: "Call Bob" in screen()):
            print(screen())
            return 1
        # Change the word, then write and quit, as a user would type it.
        subprocess.run(tmux + ["send-keys", ":s/Bob/Alice/", "Enter"], check=True)
        subprocess.run(tmux + ["send-keys", ":wq", "Enter"], check=True)
        status_file = os.path.join(root, "status")
        if not wait_for("jledit to end", lambda: os.path.exists(status_file)
                        and open(status_file).read().strip() != ""):
            print(screen())
            return 1
        problems = []
        status = open(status_file).read().strip()
        if status != "0":
            problems.append(f"status {status}: {open(os.path.join(root, 'err')).read()!r}")
        with open(os.path.join(notes, "jotlog.csv"), "rb") as f:
            if f.read() != E1 + E2_NEW:
                problems.append("jotlog.csv is not the edited notes")
        with open(os.path.join(notes, "jotlog.arc"), "rb") as f:
            if f.read() != E2:
                problems.append("jotlog.arc does not hold the old note")
        with open(os.path.join(root, "out")) as f:
            if not f.read().endswith("Changed 1 entry; the old version is in jotlog.arc\n"):
                problems.append("jledit did not say what it changed")
        for p in problems:
            print("FAIL: " + p)
        if not problems:
            print("PASS: a note changed in vi in tmux")
        return 1 if problems else 0
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
