import os

import re

from cli_fixtures import JOTLOG_VERSION, WINE_DEFAULT, not_regular_cases

USAGE = """\
Usage: jladd [-c category] message
  -c category  Optional category (max 10 chars, default: General)
  message      Required message text (max 125 chars). Wrapped in double-quotes.
  --category category  Same as -c
"""

ADDED = "Entry added to {notes}{sep}jotlog.csv\n"
CAT_CUT = "jladd: category cut to 10 bytes\n"
TEXT_CUT = "jladd: message cut to 125 bytes\n"
VERSION = "jladd (jotlog) " + JOTLOG_VERSION + "\n"


def entry(category, text):
    """The line jladd writes, stamped with the run's date and time."""
    return b"{stamp}," + category.ljust(10).encode() + b',"' + text.encode() + b'"\r\n'


OLD = b'2025-01-30,10:30,Work      ,"old"\r\n'
UNSET = {"JOTLOG_PATH": None, "JOTLOG_HOME": None}


def replace_notes_with_file(root):
    os.rmdir(os.path.join(root, "notes"))
    open(os.path.join(root, "notes"), "w").close()


# A relative notes directory of 511 characters below the case's folder.
LONG_PARENT = "/".join(["p" * 100] * 5)
LONG_DIR = LONG_PARENT + "/" + "n" * (511 - len(LONG_PARENT) - 1)


def make_long_parent(root):
    os.makedirs(os.path.join(root, LONG_PARENT))


def added(name, args, line, files=None, after_prefix=b""):
    return dict(name=name, args=["jladd"] + args, files=files or {}, status=0,
                stdout=ADDED, after={"jotlog.csv": after_prefix + line})


CASES = [
    # What gets written.
    added("default category is General", ["Meeting at 3pm"],
          entry("General", "Meeting at 3pm")),
    added("category padded to ten", ["-c", "Work", "Meeting at 3pm"],
          entry("Work", "Meeting at 3pm")),
    dict(added("category cut to ten, said after the entry is added",
               ["-c", "ABCDEFGHIJKLM", "x"], entry("ABCDEFGHIJ", "x")),
         stderr=CAT_CUT),
    added("empty category is ten spaces", ["-c", "", "note"], entry("", "note")),
    dict(added("text cut to 125", ["t" * 200], entry("General", "t" * 125)),
         stderr=TEXT_CUT),
    dict(added("both cut: the category's notice first",
               ["-c", "c" * 11, "t" * 126], entry("c" * 10, "t" * 125)),
         stderr=CAT_CUT + TEXT_CUT),
    added("text of 125 kept whole, without a notice", ["v" * 125],
          entry("General", "v" * 125)),
    added("category of 10 kept whole, without a notice", ["-c", "w" * 10, "x"],
          entry("w" * 10, "x")),
    added("quotes and commas in the text written unchanged", ['say "hi", ok'],
          entry("General", 'say "hi", ok')),

    # Every word after the options is the text, joined as echo joins them.
    added("the words are joined with single spaces", ["one", "two", "three"],
          entry("General", "one two three")),
    added("-c and its value after a word are words", ["hello", "-c", "Work"],
          entry("General", "hello -c Work")),
    added("an empty first word leaves a leading space", ["", "hello"],
          entry("General", " hello")),
    added("an empty last word leaves a trailing space", ["one", ""],
          entry("General", "one ")),
    dict(added("joined words are cut like one text", ["a" * 100, "b" * 30],
               entry("General", "a" * 100 + " " + "b" * 24)),
         stderr=TEXT_CUT),
    added("--version after a word is a word", ["x", "--version"],
          entry("General", "x --version")),
    added("-h after -c is a word", ["-c", "Work", "-h"], entry("Work", "-h")),
    added("-- ends the options", ["--", "-h"], entry("General", "-h")),
    added("-- after -c ends the options", ["-c", "Work", "--", "-c", "x"],
          entry("Work", "-c x")),
    added("a second -- is a word", ["--", "--", "x"], entry("General", "-- x")),
    added("-c takes the next word whatever it is", ["-c", "-c", "hello"],
          entry("-c", "hello")),
    added("last -c wins", ["-c", "A", "-c", "B", "x"], entry("B", "x")),
    added("--category is -c", ["--category", "Work", "x"], entry("Work", "x")),
    added("-c and --category: the last wins", ["-c", "A", "--category", "B", "x"],
          entry("B", "x")),
    added("line breaks in the words become spaces",
          ["-c", "a\nb", "one\r\ntwo\nthree"], entry("a b", "one  two three")),
    added("non-ASCII bytes kept", ["-c", b"caf\xe9", b"na\xefve"],
          b"{stamp},caf\xe9      ,\"na\xefve\"\r\n"),
    added("appends after existing lines", ["new"], entry("General", "new"),
          files={"jotlog.csv": OLD}, after_prefix=OLD),
    added("a last line without break is not glued to", ["new"],
          entry("General", "new"), files={"jotlog.csv": b"hand-made"},
          after_prefix=b"hand-made\r\n"),
    added("a last line with lone LF is left as it is", ["new"],
          entry("General", "new"), files={"jotlog.csv": b"x\n"},
          after_prefix=b"x\n"),

    # Refused command lines touch nothing.
    dict(name="no message", args=["jladd"], status=1,
         stderr="Error: Message is required\n" + USAGE),
    dict(name="empty message", args=["jladd", ""], status=1,
         stderr="Error: Message is required\n" + USAGE),
    dict(name="category but no message", args=["jladd", "-c", "Work"], status=1,
         stderr="Error: Message is required\n" + USAGE),
    dict(name="-- alone is no message", args=["jladd", "--"], status=1,
         stderr="Error: Message is required\n" + USAGE),
    dict(name="-c without its value", args=["jladd", "-c"], status=1,
         stderr="Error: -c option requires an argument\n" + USAGE),
    dict(name="usage names the program as called", args=["jladd"], argv0="./my-add",
         status=1,
         stderr="Error: Message is required\n" + USAGE.replace("jladd", "./my-add", 1)),
    *[dict(name=f"a category with a comma is refused: {args}",
           args=["jladd"] + args, status=1,
           stderr="Error: Category cannot contain a comma\n")
      for args in (["-c", "a,b", "x"], ["-c", ",", "x"],
                   ["-c", "long enough,", "x"])],
    dict(name="no message is said before a comma in the category",
         args=["jladd", "-c", "a,b"], status=1,
         stderr="Error: Message is required\n" + USAGE),

    # Help and version: only as the first argument, on standard output.
    *[dict(name=f"{opt} prints the usage", args=["jladd", opt], status=0,
           stdout=USAGE) for opt in ("-h", "--help")],
    dict(name="the usage on standard output names the program as called",
         args=["jladd", "--help"], argv0="./my-add", status=0,
         stdout=USAGE.replace("jladd", "./my-add", 1)),
    dict(name="--version", args=["jladd", "--version", "x"], argv0="./my-add",
         status=0, stdout=VERSION),
    dict(name="help that cannot be written is an error", args=["jladd", "-h"],
         stdout_file="/dev/full", status=1,
         stderr="Error: Cannot write output: No space left on device\n",
         posix_only="Windows has no /dev/full"),

    # Where the notes go.
    dict(name="JOTLOG_HOME is the notes directory",
         args=["jladd", "x"], env={"JOTLOG_PATH": "", "JOTLOG_HOME": "{notes}"},
         status=0, stdout=ADDED, after={"jotlog.csv": entry("General", "x")}),
    dict(name="creates a missing notes directory",
         args=["jladd", "x"], env={"JOTLOG_PATH": "{root}{sep}new"}, status=0,
         stdout="Entry added to {root}{sep}new{sep}jotlog.csv\n",
         check=lambda root: None if os.path.isfile(os.path.join(root, "new", "jotlog.csv"))
         else "new/jotlog.csv was not created"),
    *[dict(name=f"no notes directory to be had: {env}", args=["jladd", "x"],
           env=dict(UNSET, **env), status=1, posix_only=WINE_DEFAULT,
           stderr="Error: JOTLOG_HOME environment variable not set\n"
                  "Hint: Set JOTLOG_PATH to specify notes directory\n")
      for env in ({}, {"HOME": "", "XDG_DATA_HOME": "data"})],
    dict(name="directory of 511 characters accepted",
         args=["jladd", "x"], env={"JOTLOG_PATH": LONG_DIR}, setup=make_long_parent,
         status=0, stdout="Entry added to " + LONG_DIR + "{sep}jotlog.csv\n"),
    dict(name="directory of 512 characters refused",
         args=["jladd", "x"], env={"JOTLOG_PATH": "/" + "d" * 511}, status=1,
         stderr="Error: Path too long\n"),
    dict(name="notes path is a plain file", args=["jladd", "x"],
         setup=replace_notes_with_file, status=1,
         stderr="Error: {notes} exists but is not a directory\n"),
    dict(name="parent of notes directory missing", args=["jladd", "x"],
         env={"JOTLOG_PATH": "{root}{sep}a{sep}b"}, status=1,
         stderr="Error: Cannot create directory {root}{sep}a{sep}b: "
                "No such file or directory\n"),
    dict(name="empty home cannot be created", args=["jladd", "x"],
         env={"JOTLOG_PATH": None, "JOTLOG_HOME": ""}, status=1,
         stderr="Error: Cannot create directory : No such file or directory\n"),
    dict(name="a directory at the active file's path", args=["jladd", "x"],
         setup=lambda root: os.mkdir(os.path.join(root, "notes", "jotlog.csv")),
         status=1,
         stderr="Error: Cannot open file {notes}{sep}jotlog.csv: Is a directory\n"),
    dict(name="an active file that may not be written", args=["jladd", "x"],
         posix_only="the failing open is a preloaded Linux library",
         env={"LD_PRELOAD": "{bin}/../tests/fail_call.so",
              "JOTLOG_FAIL_CALL": "open:1"}, status=1,
         stderr="Error: Cannot open file {notes}{sep}jotlog.csv: Permission denied\n"),
    dict(name="a failed write is an error, not a success", args=["jladd", "x"],
         posix_only="the failing write is a preloaded Linux library",
         files={"jotlog.csv": OLD},
         env={"LD_PRELOAD": "{bin}/../tests/fail_call.so",
              "JOTLOG_FAIL_CALL": "write:1:full"}, status=1,
         stderr="Error: Cannot write file {notes}{sep}jotlog.csv: "
                "No space left on device\n"),
    # Nothing is written to a device or a FIFO, which would swallow the
    # entry or hold it while jladd says it was added.
    *not_regular_cases("jotlog.csv", dict(
        name="only a regular file is written", args=["jladd", "x"], status=1,
        stderr="Error: Cannot open file {notes}{sep}jotlog.csv: {reason}\n"),
        directory=False),
]


# The default notes folder, when no variable names one: made with its
# missing parents, each private to the user; what was there keeps its mode.
STORED = re.compile(rb'\d{4}-\d\d-\d\d,\d\d:\d\d,General   ,"x"\r\n')


def stored_in(folder, modes):
    """A check: folder (below ROOT) holds the one entry "x", and each folder
    of modes has its permission bits."""
    def check(root):
        path = os.path.join(root, folder, "jotlog.csv")
        if not os.path.isfile(path):
            return f"{path} was not created"
        with open(path, "rb") as f:
            data = f.read()
        if not STORED.fullmatch(data):
            return f"{path} holds {data!r}"
        for name, mode in modes.items():
            got = os.stat(os.path.join(root, name)).st_mode & 0o7777
            if got != mode:
                return f"{name} has mode {oct(got)}, not {oct(mode)}"
        return None
    return check


def make_home(root):
    os.mkdir(os.path.join(root, "home"), 0o755)
    os.chmod(os.path.join(root, "home"), 0o755)


SHARE = "home/.local/share/jotlog"
for name, env, shown, folder, modes in [
    ("XDG_DATA_HOME/jotlog, with its missing parent",
     {"XDG_DATA_HOME": "{root}/data", "HOME": "{root}/home"},
     "{root}/data/jotlog", "data/jotlog", {"data": 0o700, "data/jotlog": 0o700}),
    ("HOME/.local/share/jotlog, with its missing parents",
     {"HOME": "{root}/home"}, "{root}/" + SHARE, SHARE,
     {"home": 0o755, "home/.local": 0o700, "home/.local/share": 0o700,
      SHARE: 0o700}),
    ("a relative XDG_DATA_HOME gives way to HOME",
     {"XDG_DATA_HOME": "data", "HOME": "{root}/home"}, "{root}/" + SHARE, SHARE,
     {}),
    ("a relative HOME is used as it stands", {"HOME": "home"}, SHARE, SHARE, {}),
    ("after an empty JOTLOG_PATH", {"JOTLOG_PATH": "", "HOME": "{root}/home"},
     "{root}/" + SHARE, SHARE, {}),
]:
    CASES.append(dict(
        name="default notes folder: " + name, args=["jladd", "x"],
        env=dict(UNSET, **env), setup=make_home, posix_only=WINE_DEFAULT,
        status=0, stdout=f"Entry added to {shown}/jotlog.csv\n",
        check=stored_in(folder, modes)))

CASES += [
    *[dict(name=f"{var} wins over the default folder", args=["jladd", "x"],
           env=dict(UNSET, XDG_DATA_HOME="{root}/data", **{var: "{notes}"}),
           status=0, stdout=ADDED, after={"jotlog.csv": entry("General", "x")},
           check=lambda root: "the default folder was made"
           if os.path.exists(os.path.join(root, "data")) else None)
      for var in ("JOTLOG_PATH", "JOTLOG_HOME")],
    dict(name="the default folder of 512 characters is refused",
         args=["jladd", "x"], env=dict(UNSET, HOME="/" + "h" * 491),
         posix_only=WINE_DEFAULT, status=1, stderr="Error: Path too long\n"),
    dict(name="a default folder below a plain file cannot be made",
         args=["jladd", "x"], env=dict(UNSET, HOME="{root}/file"),
         setup=lambda root: open(os.path.join(root, "file"), "w").close(),
         posix_only=WINE_DEFAULT, status=1,
         stderr="Error: Cannot create directory {root}/file/.local/share/jotlog: "
                "Not a directory\n"),
]


def raw_entry(category, text):
    """The line jladd writes, from the bytes of its fields."""
    return b"{stamp}," + category + b',"' + text + b'"\r\n'


# Cuts keep whole characters under a UTF-8 locale; the category is still
# padded to exactly 10 bytes. In the C locale a cut is a cut of bytes.
JAPANESE = "日本語カテゴリ"
for locale, category, text, stored_category, stored_text, notices in [
    ("C.UTF-8", JAPANESE, "x", "日本語 ".encode(), b"x", CAT_CUT),
    ("C", JAPANESE, "x", JAPANESE.encode()[:10], b"x", CAT_CUT),
    ("C.UTF-8", "Work", "b" * 124 + "é", b"Work      ", b"b" * 124, TEXT_CUT),
    ("C", "Work", "b" * 124 + "é", b"Work      ", b"b" * 124 + b"\xc3", TEXT_CUT),
    ("C.UTF-8", "aaaaaaaa😀", "é" * 62 + "x", b"aaaaaaaa  ",
     ("é" * 62 + "x").encode(), CAT_CUT),
    ("C.UTF-8", b"abcdefghi\xff\xfe", "Réunion à Zürich", b"abcdefghi\xff",
     "Réunion à Zürich".encode(), CAT_CUT),
    ("C.UTF-8", "Café", "x", b"Caf\xc3\xa9     ", b"x", ""),
    # 69 characters of 2 bytes: the notice counts the bytes kept room for.
    ("C.UTF-8", "Work", "я" * 69, b"Work      ", ("я" * 62).encode(), TEXT_CUT),
]:
    CASES.append(dict(
        name=f"{locale}: -c {category!r} and a text of {len(text)} characters",
        args=["jladd", "-c", category, text], env={"LC_ALL": locale},
        posix_only="the Windows programs take characters as bytes",
        status=0, stdout=ADDED, stderr=notices,
        after={"jotlog.csv": raw_entry(stored_category, stored_text)}))
