"""Small builders shared by the command-line case tables."""

import os


def entry_line(date="2025-01-30", time="10:30", category="Work", text="note",
               end=b"\r\n"):
    """One entry line as the add program writes it; text may be bytes."""
    if isinstance(text, str):
        text = text.encode()
    return b'%s,%s,%-10s,"%s"' % (date.encode(), time.encode(),
                                  category.encode(), text) + end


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
