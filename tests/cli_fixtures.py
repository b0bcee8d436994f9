"""Small builders shared by the command-line case tables."""

import os


def entry_line(date="2025-01-30", time="10:30", category="Work", text="note",
               end=b"\r\n"):
    """One entry line as the add program writes it; text may be bytes."""
    if isinstance(text, str):
        text = text.encode()
    return b'%s,%s,%-10s,"%s"' % (date.encode(), time.encode(),
                                  category.encode(), text) + end


def program_env(notes):
    """The controlled environment the programs run in: a fixed time zone and
    locale, the notes at notes, and a sanitizer build's settings kept."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "LC_ALL": "C", "JOTLOG_PATH": notes}
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if key in os.environ:
            env[key] = os.environ[key]
    return env


def link_to(target, name="jotlog.csv"):
    """A setup that puts a symbolic link to target in the notes directory."""
    def setup(root):
        os.symlink(target, os.path.join(root, "notes", name))
    return setup


def make_dir(name):
    """A setup that puts a directory where a notes file is expected."""
    def setup(root):
        os.mkdir(os.path.join(root, "notes", name))
    return setup
