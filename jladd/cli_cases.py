import os

from cli_fixtures import not_regular_cases

USAGE = """\
Usage: jladd [-c category] message
  -c category  Optional category (max 10 chars, default: General)
  message      Required message text (max 80 chars). Wrapped in double-quotes.
"""

ADDED = "Entry added to {notes}{sep}jotlog.csv\n"


def entry(category, text):
    """The line jladd writes, stamped with the run's date and time."""
    return b"{stamp}," + category.ljust(10).encode() + b',"' + text.encode() + b'"\r\n'


OLD = b'2025-01-30,10:30,Work      ,"old"\r\n'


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
    added("category cut to ten", ["-c", "ABCDEFGHIJKLM", "x"],
          entry("ABCDEFGHIJ", "x")),
    added("empty category is ten spaces", ["-c", "", "note"], entry("", "note")),
    added("text cut to 125", ["t" * 200], entry("General", "t" * 125)),
    added("text of 100 kept whole", ["u" * 100], entry("General", "u" * 100)),
    added("commas and quotes written unchanged", ["-c", "a,b", 'say "hi", ok'],
          entry("a,b", 'say "hi", ok')),
    added("-h is a message", ["-h"], entry("General", "-h")),
    added("later words ignored", ["hello", "-c", "Work"], entry("General", "hello")),
    added("only the first word is the text", ["one", "two", "three"],
          entry("General", "one")),
    added("-c takes the next word whatever it is", ["-c", "-c", "hello"],
          entry("-c", "hello")),
    added("last -c wins", ["-c", "A", "-c", "B", "x"], entry("B", "x")),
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
    dict(name="-c without its value", args=["jladd", "-c"], status=1,
         stderr="Error: -c option requires an argument\n" + USAGE),
    dict(name="usage names the program as called", args=["jladd"], argv0="./my-add",
         status=1,
         stderr="Error: Message is required\n" + USAGE.replace("jladd", "./my-add", 1)),

    # Where the notes go.
    dict(name="JOTLOG_HOME is the notes directory",
         args=["jladd", "x"], env={"JOTLOG_PATH": "", "JOTLOG_HOME": "{notes}"},
         status=0, stdout=ADDED, after={"jotlog.csv": entry("General", "x")}),
    dict(name="creates a missing notes directory",
         args=["jladd", "x"], env={"JOTLOG_PATH": "{root}{sep}new"}, status=0,
         stdout="Entry added to {root}{sep}new{sep}jotlog.csv\n",
         check=lambda root: None if os.path.isfile(os.path.join(root, "new", "jotlog.csv"))
         else "new/jotlog.csv was not created"),
    dict(name="no environment", args=["jladd", "x"],
         env={"JOTLOG_PATH": None, "JOTLOG_HOME": None}, status=1,
         stderr="Error: JOTLOG_HOME environment variable not set\n"
                "Hint: Set JOTLOG_PATH to specify notes directory\n"),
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
         stderr="Error: Cannot create directory {root}{sep}a{sep}b\n"),
    dict(name="empty home cannot be created", args=["jladd", "x"],
         env={"JOTLOG_PATH": None, "JOTLOG_HOME": ""}, status=1,
         stderr="Error: Cannot create directory \n"),
    dict(name="active file cannot be opened", args=["jladd", "x"],
         setup=lambda root: os.mkdir(os.path.join(root, "notes", "jotlog.csv")),
         status=1, stderr="Error: Cannot open file {notes}{sep}jotlog.csv\n"),
    dict(name="a failed write is an error, not a success", args=["jladd", "x"],
         posix_only="the failing write is a preloaded Linux library",
         files={"jotlog.csv": OLD},
         env={"LD_PRELOAD": "{bin}/../tests/fail_call.so",
              "JOTLOG_FAIL_CALL": "write:1:full"}, status=1,
         stderr="Error: Cannot write file {notes}{sep}jotlog.csv\n"),
    # Nothing is written to a device or a FIFO, which would swallow the
    # entry or hold it while jladd says it was added.
    *not_regular_cases("jotlog.csv", dict(
        name="only a regular file is written", args=["jladd", "x"], status=1,
        stderr="Error: Cannot open file {notes}{sep}jotlog.csv\n"),
        directory=False),
]
