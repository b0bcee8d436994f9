import os

import re

from cli_fixtures import (JOTLOG_VERSION, WINE_DEFAULT, alias_archive,
                          at_instants, entry_line, link_to, not_regular_cases,
                          report_lost)

USAGE = """\
Usage: jladd [-c category] [--at WHEN] message
       jladd [-c category] [--at WHEN] -e
       COMMAND | jladd [-c category] [--at WHEN]
  -c category  Optional category (max 10 chars, default: General)
  message      Required message text (max 125 chars). Wrapped in double-quotes.
  --category category  Same as -c
  --at WHEN    The time instead of now: YYYY-MM-DD HH:MM, YYYY-MM-DD or HH:MM
  -e, --edit   Write the message in the editor ($VISUAL, $EDITOR, vi)
  COMMAND |    Without a message: the message is read from standard input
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
         stderr="Error: Message is required\n" + USAGE.replace("jladd", "./my-add")),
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
         stdout=USAGE.replace("jladd", "./my-add")),
    dict(name="--version", args=["jladd", "--version", "x"], argv0="./my-add",
         status=0, stdout=VERSION),
    # The note is in: a 1 would invite adding it twice.
    *[report_lost(added(f"added though the report cannot be written: {args}", args,
                        line, files={"jotlog.csv": OLD}))
      for args, line in ((["x"], OLD + entry("General", "x")),
                         (["--at", "2025-01-30 09:00", "x"],
                          entry_line("2025-01-30", "09:00", "General", "x") + OLD))],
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


# A note from standard input: all of it one note, with the words' rules.
def piped(name, data, line, args=(), **more):
    return dict(added(name, list(args), line), stdin=data, **more)


REQUIRED = dict(status=1, stderr="Error: Message is required\n" + USAGE)

CASES += [
    piped("one line from a pipe", b"from a pipe\n", entry("General", "from a pipe")),
    piped("lines from a pipe joined by spaces", b"one\ntwo\nthree\n",
          entry("General", "one two three")),
    piped("CR LF from a pipe is one break", b"one\r\ntwo\r\nthree",
          entry("General", "one two three")),
    piped("a lone CR is a break of its own", b"one\rtwo\r\r\n3",
          entry("General", "one two  3")),
    piped("breaks, spaces and tabs at the end dropped", b"text \t\r\n\n \n",
          entry("General", "text")),
    piped("blanks at the start and inside kept", b"  two  spaces\n",
          entry("General", "  two  spaces")),
    piped("a NUL is a space", b"a\0b\n", entry("General", "a b")),
    piped("the category and the pipe", b"Standup\n", entry("Log", "Standup"),
          args=["-c", "Log"]),
    dict(piped("a long input cut to 125", b"p" * 200000 + b"\n",
               entry("General", "p" * 125)), stderr=TEXT_CUT),
    piped("125 bytes and blanks to a long end are not cut",
          b"q" * 125 + b" \n" * 50000, entry("General", "q" * 125)),
    dict(piped("126 bytes and blanks are cut", b"r" * 126 + b" " * 3,
               entry("General", "r" * 125)), stderr=TEXT_CUT),
    dict(piped("125 bytes, blanks, then text past them are cut",
               b"s" * 125 + b" " * 10 + b"t\n", entry("General", "s" * 125)),
         stderr=TEXT_CUT),
    dict(piped("a UTF-8 input cut at a whole character", ("é" * 70).encode(),
               raw_entry(b"General   ", ("é" * 62).encode()),
               env={"LC_ALL": "C.UTF-8"}), stderr=TEXT_CUT,
         posix_only="the Windows programs take characters as bytes"),
    piped("words win over the pipe", b"from the pipe\n", entry("General", "words"),
          args=["words"]),
    piped("-- and words win over the pipe", b"from the pipe\n", entry("Work", "x"),
          args=["-c", "Work", "--", "x"]),
    dict(name="empty input is no message", args=["jladd"], stdin=b"", **REQUIRED),
    *[dict(name=f"input of breaks and blanks alone is no message: {data!r}",
           args=["jladd", "-c", "Log"], stdin=data, **REQUIRED)
      for data in (b"\n", b"\r\n\r\n", b" \t \n\n", b"\r")],
    # A NUL is stored as a space: NULs, blanks and breaks alone are no message.
    *[dict(name=f"input of NULs, blanks and breaks alone is no message: {data!r}",
           args=["jladd"], stdin=data, **REQUIRED)
      for data in (b"\0", b"\0\0\0", b"\0 \t\0\r\n\0\n", b"\n\0" * 100000)],
    piped("NULs at the end go as blanks do", b"text\0 \0\n\0", entry("General", "text")),
    piped("NULs before the text are spaces", b"\0\0text", entry("General", "  text")),
    dict(name="a comma in the category is refused for a pipe too",
         args=["jladd", "-c", "a,b"], stdin=b"x\n", status=1,
         stderr="Error: Category cannot contain a comma\n"),
    dict(name="a directory on standard input cannot be read",
         args=["jladd"], stdin_file="{root}", status=1,
         posix_only="a directory cannot be opened as a file on Windows",
         stderr="Error: Cannot read standard input: Is a directory\n"),
]


# --at: the note takes the time given and goes to its place in time.
def at_line(date, time, text="at", category="General"):
    return entry_line(date, time, category, text)


DAY = (entry_line("2025-01-29", "08:00", "Work", "before")
       + entry_line("2025-01-30", "10:30", "Work", "same minute")
       + entry_line("2025-01-31", "09:00", "Work", "after"))


def placed(name, args, files, after, **more):
    return dict(name=name, args=["jladd"] + args, files=files, status=0,
                stdout=ADDED, after={"jotlog.csv": after}, **more)


def clock_adds(now):
    """What jladd stamps from the clock: the local date and minute of the
    run, and --at HH:MM on that date, after that day's earlier notes."""
    stamp = now.strftime("%Y-%m-%d,%H:%M").encode()
    day = now.date().isoformat()
    earlier = at_line(day, "00:00", "midnight")
    later = at_line(day, "23:59", "late")
    return [
        added("stamped with the local date and minute", ["x"],
              stamp + b',General   ,"x"\r\n'),
        dict(added("a piped note is stamped the same", [],
                   stamp + b',Pipe      ,"piped"\r\n'), stdin=b"piped\n",
             args=["jladd", "-c", "Pipe"]),
        placed("--at HH:MM is that time of the day", ["--at", "07:05", "at"],
               {"jotlog.csv": earlier + later}, earlier + at_line(day, "07:05") + later),
        placed("--at 02:30 is that time of the day, which may not exist",
               ["--at", "02:30", "at"], {"jotlog.csv": later},
               at_line(day, "02:30") + later),
    ]


CASES += at_instants(clock_adds)

A, B, C = DAY.splitlines(keepends=True)
CASES += [
    placed("--at a minute already there: after its notes",
           ["--at", "2025-01-30 10:30", "at"], {"jotlog.csv": DAY},
           A + B + at_line("2025-01-30", "10:30") + C),
    placed("--at a date alone is its midnight",
           ["--at", "2025-01-30", "at"], {"jotlog.csv": DAY},
           A + at_line("2025-01-30", "00:00") + B + C),
    placed("--at with a T for the space",
           ["--at", "2025-01-30T10:29", "at"], {"jotlog.csv": DAY},
           A + at_line("2025-01-30", "10:29") + B + C),
    placed("--at before every note goes first",
           ["--at", "1999-12-31 23:59", "at"], {"jotlog.csv": DAY},
           at_line("1999-12-31", "23:59") + DAY),
    placed("--at after every note goes last",
           ["--at", "2030-01-01 00:00", "at"], {"jotlog.csv": DAY},
           DAY + at_line("2030-01-01", "00:00")),
    # Only a day that exists: the leap days of leap years alone.
    placed("--at a leap day", ["--at", "2028-02-29 12:00", "at"],
           {"jotlog.csv": DAY}, DAY + at_line("2028-02-29", "12:00")),
    placed("--at: lines that are no notes stay where they are",
           ["--at", "2025-01-30 12:00", "at"],
           {"jotlog.csv": A + b"\r\n# by hand\r\n" + B + C},
           A + b"\r\n# by hand\r\n" + B + at_line("2025-01-30", "12:00") + C),
    placed("--at after a last line without its break",
           ["--at", "2030-01-01 00:00", "at"], {"jotlog.csv": A + b"hand-made"},
           A + b"hand-made\r\n" + at_line("2030-01-01", "00:00")),
    placed("--at and -c in either order",
           ["--at", "2025-01-30 11:00", "-c", "Home", "at"], {"jotlog.csv": DAY},
           A + B + at_line("2025-01-30", "11:00", category="Home") + C),
    placed("-c and --at in either order",
           ["-c", "Home", "--at", "2025-01-30 11:00", "at"], {"jotlog.csv": DAY},
           A + B + at_line("2025-01-30", "11:00", category="Home") + C),
    placed("the last --at counts",
           ["--at", "2030-01-01", "--at", "2025-01-29 09:00", "at"],
           {"jotlog.csv": DAY}, A + at_line("2025-01-29", "09:00") + B + C),
    dict(placed("--at with cuts and their notices",
                ["--at", "2025-01-30 11:00", "-c", "c" * 11, "t" * 126],
                {"jotlog.csv": DAY},
                A + B + at_line("2025-01-30", "11:00", "t" * 125, "c" * 10) + C),
         stderr=CAT_CUT + TEXT_CUT),
    dict(placed("--at with a pipe", ["--at", "2025-01-30 11:00"],
                {"jotlog.csv": DAY},
                A + B + at_line("2025-01-30", "11:00", "from the pipe") + C),
         stdin=b"from the pipe\n"),
    placed("--at creates a missing notes file", ["--at", "2025-01-30 11:00", "at"],
           {}, at_line("2025-01-30", "11:00")),
    dict(name="--at creates a missing notes directory",
         args=["jladd", "--at", "2025-01-30 11:00", "at"],
         env={"JOTLOG_PATH": "{root}{sep}new"}, status=0,
         stdout="Entry added to {root}{sep}new{sep}jotlog.csv\n",
         check=lambda root: None if open(os.path.join(root, "new", "jotlog.csv"),
                                         "rb").read() == at_line("2025-01-30", "11:00")
         else "new/jotlog.csv does not hold the note"),
    dict(name="--at follows a link and keeps it",
         args=["jladd", "--at", "2025-01-30 11:00", "at"],
         files={"real.csv": DAY}, setup=link_to("real.csv"), status=0,
         stdout=ADDED, posix_only="the Windows programs follow no links",
         after={"real.csv": A + B + at_line("2025-01-30", "11:00") + C},
         check=lambda root: None if os.path.islink(
             os.path.join(root, "notes", "jotlog.csv")) else "the link is gone"),
    dict(name="--at keeps the file's mode",
         args=["jladd", "--at", "2025-01-30 11:00", "at"], files={"jotlog.csv": DAY},
         setup=lambda root: os.chmod(os.path.join(root, "notes", "jotlog.csv"), 0o640),
         status=0, stdout=ADDED, posix_only="Windows keeps no permission bits",
         after={"jotlog.csv": A + B + at_line("2025-01-30", "11:00") + C},
         check=lambda root: None if os.stat(os.path.join(
             root, "notes", "jotlog.csv")).st_mode & 0o777 == 0o640 else "mode changed"),
    added("--at after a word is a word", ["x", "--at", "09:00"],
          entry("General", "x --at 09:00")),
    added("--at after -- is a word", ["--", "--at", "09:00"],
          entry("General", "--at 09:00")),
    dict(name="--at without its value", args=["jladd", "x", "--at"], status=0,
         stdout=ADDED, after={"jotlog.csv": entry("General", "x --at")}),
    dict(name="--at as the last argument", args=["jladd", "--at"], status=1,
         stderr="Error: --at option requires an argument\n" + USAGE),
    *[dict(name=f"--at refuses {when!r}", args=["jladd", "--at", when, "x"],
           files={"jotlog.csv": DAY}, status=1,
           stderr=f"Error: Invalid time '{when}' (use YYYY-MM-DD HH:MM)\n")
      for when in ("24:00", "12:60", "9:05", "2025-13-01", "2025-01-32 10:00",
                   "2025-02-29 10:00", "2025-02-30 10:00", "2026-04-31 10:00",
                   "2025-02-30", "2100-02-29T10:00",
                   "2025-01-30 10:00:00", "2025-01-30  10:00", "yesterday", "",
                   "2025-01-30t10:00", "2025/01/30")],
    dict(name="an invalid --at is said before a missing message",
         args=["jladd", "--at", "noon"], status=1,
         stderr="Error: Invalid time 'noon' (use YYYY-MM-DD HH:MM)\n"),
    # The rewrite would part a hard link, leaving every note in both files.
    *[dict(name=f"--at refuses an archive that is the active file: {kind}",
           args=["jladd", "--at", "2025-01-30 11:00", "x"],
           files={"jotlog.csv": DAY}, setup=alias_archive(kind), status=1,
           posix_only="the Windows programs follow no links",
           stderr="Error: Cannot open archive file '{notes}{sep}jotlog.arc'\n",
           check=lambda root: None if os.path.samefile(
               os.path.join(root, "notes", "jotlog.csv"),
               os.path.join(root, "notes", "jotlog.arc")) else "parted")
      for kind in ("hard", "arc->csv")],
    *not_regular_cases("jotlog.csv", dict(
        name="--at writes only a regular file",
        args=["jladd", "--at", "2025-01-30 11:00", "x"], status=1,
        stderr="Error: Cannot open file '{notes}{sep}jotlog.csv': {reason}\n")),
]


# -e: the first line saved in the editor is the note. The editors are shell
# scripts the cases write; each notes in {root}/seen what it was given.
def editor(body, name="ed.sh"):
    def setup(root):
        path = os.path.join(root, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    "for file; do :; done\n"
                    f"{{ printf '%s|' \"$@\"; cat \"$file\"; }} > '{root}/seen' 2>&1\n"
                    + body + "\n")
        os.chmod(path, 0o755)
    return setup


def seen(text):
    """A check: the editor was given text (its arguments and its file)."""
    def check(root):
        with open(os.path.join(root, "seen"), "rb") as f:
            got = f.read().decode()
        got = re.sub(r"/[^|]*jotlog-[^|]*\.txt", "FILE", got)
        return None if got == text else f"the editor was given {got!r}"
    return check


NO_TEMP = "no editor's file is left"
EDITED = dict(env={"EDITOR": "{root}/ed.sh", "VISUAL": None, "TMPDIR": "{root}"},
              posix_only="the editors are shell scripts")


def no_file_left(root):
    left = [n for n in os.listdir(root) if n.startswith("jotlog-")]
    return f"left behind: {left}" if left else None


def edited(name, args, body, status=0, line=None, **more):
    case = dict(name=name, args=["jladd"] + args, setup=editor(body),
                status=status, **EDITED)
    if line is not None:
        case.update(stdout=ADDED, after={"jotlog.csv": line})
    case.update(more)
    return case


CASES += [
    edited("-e: the first line saved is the note", ["-e"],
           "printf 'from the editor\\nsecond line\\n' > \"$1\"",
           line=entry("General", "from the editor"),
           check=lambda root: seen("FILE|")(root) or no_file_left(root)),
    edited("--edit with a category and CR LF", ["-c", "Work", "--edit"],
           "printf 'saved on Windows\\r\\n' > \"$1\"",
           line=entry("Work", "saved on Windows")),
    dict(edited("-e: a long line cut to 125", ["-e"],
                "printf '%0300d\\n' 5 > \"$1\"", line=entry("General", "0" * 125)),
         stderr=TEXT_CUT),
    edited("-e: an empty first line adds nothing", ["-e"],
           "printf '\\nsecond line\\n' > \"$1\"", stdout="Aborted.\n",
           check=no_file_left),
    edited("-e: an editor that saves nothing adds nothing", ["-e"], "true",
           stdout="Aborted.\n"),
    # A NUL from the editor is a space, as from a pipe.
    edited("-e: a NUL is a space", ["-e"], "printf 'a\\000b\\n' > \"$1\"",
           line=entry("General", "a b")),
    *[edited(f"-e: a first line of NULs and blanks adds nothing: {body}", ["-e"],
             f"printf '{body}' > \"$1\"", stdout="Aborted.\n", check=no_file_left)
      for body in ("\\000\\n", "\\000 \\t\\000\\r\\nsecond line\\n")],
    edited("-e: a failing editor adds nothing", ["-e"],
           "printf 'half done\\n' > \"$1\"; exit 4", status=1,
           files={"jotlog.csv": OLD},
           stderr="Error: Editor '{root}/ed.sh' exited with status 4\n",
           check=no_file_left),
    edited("-e: an editor that cannot be found", ["-e"], "true", status=1,
           env=dict(EDITED["env"], EDITOR="{root}/missing"),
           judge=lambda root, before, status, out, err:
           None if status == 1 and out == b"" and err.endswith(
               b"exited with status 127\n") and not os.path.exists(
               os.path.join(root, "notes", "jotlog.csv"))
           else f"status {status}, {out!r}, {err!r}"),
    edited("-e: an editor with arguments, run by the shell", ["-e"],
           "printf 'given %s\\n' \"$1\" > \"$2\"",
           env=dict(EDITED["env"], EDITOR="'{root}/ed.sh' --wait"),
           line=entry("General", "given --wait"), check=seen("--wait|FILE|")),
    edited("-e: VISUAL wins over EDITOR", ["-e"], "printf 'visual\\n' > \"$1\"",
           env=dict(EDITED["env"], VISUAL="{root}/ed.sh", EDITOR="false"),
           line=entry("General", "visual")),
    edited("-e: an empty VISUAL gives way to EDITOR", ["-e"],
           "printf 'editor\\n' > \"$1\"",
           env=dict(EDITED["env"], VISUAL=""), line=entry("General", "editor")),
    edited("-e with --at", ["--at", "2025-01-30 11:00", "-e"],
           "printf 'at\\n' > \"$1\"", files={"jotlog.csv": DAY},
           line=A + B + at_line("2025-01-30", "11:00") + C),
    edited("-e reads no pipe", ["-e"], "printf 'edited\\n' > \"$1\"",
           stdin=b"piped\n", line=entry("General", "edited")),
    edited("-e with words is refused", ["-e", "words"], "touch '{root}/ran'",
           status=1, stderr="Error: -e takes no message\n" + USAGE),
    edited("-e after -- is a word", ["--", "-e"], "true",
           line=entry("General", "-e")),
    edited("-e: a comma in the category is refused before the editor",
           ["-c", "a,b", "-e"], "printf 'x\\n' > \"$1\"", status=1,
           stderr="Error: Category cannot contain a comma\n",
           check=lambda root: "the editor ran"
           if os.path.exists(os.path.join(root, "seen")) else None),
    edited("-e: an invalid --at is refused before the editor",
           ["--at", "25:00", "-e"], "printf 'x\\n' > \"$1\"", status=1,
           stderr="Error: Invalid time '25:00' (use YYYY-MM-DD HH:MM)\n",
           check=lambda root: "the editor ran"
           if os.path.exists(os.path.join(root, "seen")) else None),
]
