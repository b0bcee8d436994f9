"""Command-line cases of jledit: what changes, the refusals, the editor, and
the bytes of both files afterwards."""

import os

import datetime

from cli_fixtures import JOTLOG_VERSION, at_instants, entry_line, report_lost

E1 = b'2025-01-30,14:30,Work      ,"Meeting at 3pm"\r\n'
E2 = b'2025-01-30,15:00,General   ,"Call Bob"\r\n'
E3 = b'2025-01-31,09:00,Home      ,"Buy milk"\r\n'
NOTES3 = {"jotlog.csv": E1 + E2 + E3}
OLD_ARC = (b'2025-01-29,08:00,Home      ,"Archived before"\r\n'
           b'2025-02-01,08:00,Home      ,"Archived after"\r\n')

USAGE = (
    "Usage: jledit (-n LINE_NUMBER | -l) [-c CATEGORY] [--at WHEN] [--] [WORD...]\n"
    "       jledit --retag OLD NEW [-y] [-a]\n"
    "\n"
    "Options:\n"
    "  -n LINE_NUMBER  Change the entry at this line number (as jlfind shows it)\n"
    "  -l              Change the last entry of the file\n"
    "  -c CATEGORY     The new category (max 10 chars); also --category\n"
    "  --at WHEN       The new date and time: YYYY-MM-DD HH:MM, YYYY-MM-DD or HH:MM\n"
    "  WORD...         The new text (max 125 chars)\n"
    "  --retag OLD NEW Rename tag OLD and the tags below it to NEW in every\n"
    "                  entry (#tag or @name; a word is #word)\n"
    "  -y              Skip confirmation prompt (with --retag)\n"
    "  -a, --archive   Rename in the archived entries, in place (with --retag)\n"
    "\n"
    "With nothing to change, the text opens in $VISUAL or $EDITOR.\n"
    "The old version is moved to jotlog.arc.\n"
)
DONE = "Changed 1 entry; the old version is in jotlog.arc\n"
CAT_CUT = "jledit: category cut to 10 bytes\n"
TEXT_CUT = "jledit: message cut to 125 bytes\n"


def shown(number, line):
    """A line in jldel's preview form, as bytes."""
    date, time, category, text = line.rstrip(b"\r\n").split(b",", 3)
    return b"  Line %d: [%s %s] [%s] %s\n" % (number, date, time,
                                             category.rstrip(b" "), text[1:-1])


def changed(old_number, old, new_number, new):
    return (b"Was:\n" + shown(old_number, old) + b"Now:\n"
            + shown(new_number, new) + DONE.encode())


def edit(name, args, number, new, active, new_number=None, files=None,
         archive=None, **more):
    """A change of line number (of NOTES3 unless files are given) that
    leaves active as jotlog.csv and the old line in the archive."""
    files = files or NOTES3
    lines = files["jotlog.csv"].splitlines(keepends=True)
    old = [line for line in lines if len(line) >= 10][number - 1]
    case = dict(name=name, args=["jledit"] + args, files=files, status=0,
                stdout=changed(number, old, new_number or number, new),
                after={"jotlog.csv": active, "jotlog.arc": archive or old})
    case.update(more)
    return case


CASES = []

# Refused command lines: nothing is read or written.
for args, message, usage in [
    ([], "jledit: must specify -n LINE_NUMBER or -l\n", True),
    (["new", "text"], "jledit: must specify -n LINE_NUMBER or -l\n", True),
    (["-c", "Work"], "jledit: must specify -n LINE_NUMBER or -l\n", True),
    (["-n", "1", "-l"], "jledit: cannot combine -n and -l\n", True),
    (["-l", "-n", "2", "text"], "jledit: cannot combine -n and -l\n", True),
    (["-n"], "jledit: -n requires a line number\n", True),
    (["-l", "-c"], "jledit: -c requires a category\n", True),
    (["-l", "--category"], "jledit: --category requires a category\n", True),
    (["-l", "--at"], "jledit: --at requires a time\n", True),
    # The line number as jldel takes it: digits and nothing after them.
    *[(["-n", number, "x"], f"jledit: invalid line number '{number}'\n", False)
      for number in ("0", "-1", "abc", "2,3", "1-2", "3abc", "", "2147483648")],
    # The archive's notes change only by a retag.
    (["-a", "-n", "1", "x"], "jledit: -y and -a go with --retag only\n", True),
    (["-n", "1", "-a"], "jledit: -y and -a go with --retag only\n", True),
    (["-l", "-y", "x"], "jledit: -y and -a go with --retag only\n", True),
    (["-n", "1", "-x", "text"], "jledit: unknown option '-x'\n", True),
    (["-l", "-"], "jledit: unknown option '-'\n", True),
    (["-l", "-c", "Work,Home"], "Error: Category cannot contain a comma\n", False),
    (["-l", ""], "jledit: the text cannot be empty\n", True),
    *[(["-l", "--at", when, "x"],
       f"Error: Invalid time '{when}' (use YYYY-MM-DD HH:MM)\n", False)
      for when in ("2025-01-30 24:00", "2025-02-30x", "2025-13-01", "9:30",
                   "2025-01-30,10:00", "tomorrow", "",
                   # days that do not exist
                   "2025-02-29 10:00", "2025-02-30 10:00", "2025-02-30",
                   "2026-04-31 10:00")],
]:
    CASES.append({
        "name": "refused: " + " ".join(args), "args": ["jledit"] + args,
        "files": NOTES3, "status": 1,
        "stderr": message + (USAGE if usage else ""),
    })

for args in (["-h"], ["--help"], ["-n", "2", "--help", "-x"]):
    CASES.append({"name": "help: " + " ".join(args), "args": ["jledit"] + args,
                  "files": NOTES3, "status": 0, "stdout": USAGE})
CASES.append({"name": "version", "args": ["jledit", "--version"],
              "argv0": "./my-edit", "status": 0,
              "stdout": "jledit (jotlog) " + JOTLOG_VERSION + "\n"})
CASES.append({"name": "usage names the program as invoked",
              "args": ["jledit"], "argv0": "./bin/jledit", "status": 1,
              "stderr": "jledit: must specify -n LINE_NUMBER or -l\n"
                        + USAGE.replace("Usage: jledit", "Usage: ./bin/jledit")
                        .replace("       jledit ", "       ./bin/jledit ")})

E2_TEXT = b'2025-01-30,15:00,General   ,"Call Alice, then Carol"\r\n'
E2_CAT = b'2025-01-30,15:00,Phone     ,"Call Bob"\r\n'
E3_ALL = b'2025-01-29,18:45,Errand    ,"Buy oat milk"\r\n'
CASES += [
    # What changes, and what stays.
    edit("the words become the text, commas and all",
         ["-n", "2", "Call", "Alice,", "then", "Carol"], 2, E2_TEXT,
         E1 + E2_TEXT + E3),
    edit("-c changes the category alone", ["-n", "2", "-c", "Phone"], 2, E2_CAT,
         E1 + E2_CAT + E3),
    edit("--category is -c", ["--category", "Phone", "-n", "2"], 2, E2_CAT,
         E1 + E2_CAT + E3),
    edit("an empty category is ten spaces", ["-n", "2", "-c", ""], 2,
         b'2025-01-30,15:00,          ,"Call Bob"\r\n',
         E1 + b'2025-01-30,15:00,          ,"Call Bob"\r\n' + E3),
    edit("-l changes the last entry", ["-l", "Buy", "bread"], 3,
         b'2025-01-31,09:00,Home      ,"Buy bread"\r\n',
         E1 + E2 + b'2025-01-31,09:00,Home      ,"Buy bread"\r\n'),
    edit("-l skips the short lines at the end", ["-l", "-c", "Shop"], 3,
         b'2025-01-31,09:00,Shop      ,"Buy milk"\r\n',
         E1 + E2 + b'2025-01-31,09:00,Shop      ,"Buy milk"\r\n\r\nshort\r\n',
         files={"jotlog.csv": E1 + E2 + E3 + b"\r\nshort\r\n"}),
    edit("after --, words that begin with a dash", ["-n", "1", "--", "-x", "--"],
         1, b'2025-01-30,14:30,Work      ,"-x --"\r\n',
         b'2025-01-30,14:30,Work      ,"-x --"\r\n' + E2 + E3),
    edit("line breaks in the words are spaces", ["-n", "1", "two\nlines\r\n"], 1,
         b'2025-01-30,14:30,Work      ,"two lines  "\r\n',
         b'2025-01-30,14:30,Work      ,"two lines  "\r\n' + E2 + E3),
    edit("numbered as jlfind numbers: short lines take no number",
         ["-n", "2", "-c", "Phone"], 2, E2_CAT,
         b"\r\nshort\r\n" + E1 + E2_CAT + E3,
         files={"jotlog.csv": b"\r\nshort\r\n" + E1 + E2 + E3}),
    # --at: the note goes to its place in time, after every note of its
    # minute; the line numbers shown are of before and after.
    edit("--at a date and time moves the note back", ["-n", "3", "--at",
         "2025-01-30 14:30"], 3, b'2025-01-30,14:30,Home      ,"Buy milk"\r\n',
         E1 + b'2025-01-30,14:30,Home      ,"Buy milk"\r\n' + E2, new_number=2),
    edit("--at with a T, forward", ["-n", "1", "--at", "2025-02-01T07:05"], 1,
         b'2025-02-01,07:05,Work      ,"Meeting at 3pm"\r\n',
         E2 + E3 + b'2025-02-01,07:05,Work      ,"Meeting at 3pm"\r\n',
         new_number=3),
    edit("--at a date alone is midnight", ["-n", "2", "--at", "2025-01-30"], 2,
         b'2025-01-30,00:00,General   ,"Call Bob"\r\n',
         b'2025-01-30,00:00,General   ,"Call Bob"\r\n' + E1 + E3, new_number=1),
    edit("--at a leap day", ["-n", "1", "--at", "2028-02-29 12:00"], 1,
         b'2028-02-29,12:00,Work      ,"Meeting at 3pm"\r\n',
         E2 + E3 + b'2028-02-29,12:00,Work      ,"Meeting at 3pm"\r\n',
         new_number=3),
    # A last line without its break gains one before the note: of 9
    # characters, it then counts, and the note's number is one more.
    *[edit(f"--at after a last line of {len(tail)} characters without a break",
           ["-n", "1", "--at", "2025-02-01 07:05"], 1,
           b'2025-02-01,07:05,Work      ,"Meeting at 3pm"\r\n',
           E2 + E3 + tail + b"\r\n" + b'2025-02-01,07:05,Work      ,"Meeting at 3pm"\r\n',
           new_number=number, files={"jotlog.csv": E1 + E2 + E3 + tail},
           stderr=stderr)
      for tail, number, stderr in (
          (b"123456789", 4, ""), (b"12345678", 3, ""), (b"12345\0789", 3, ""),
          (b"||||||| a", 3, "Hint: jotlog.csv holds git conflict markers: "
                            "resolve them with 'jlmerge --resolve'\n"))],
    edit("all three at once, in any order before the words",
         ["--at", "2025-01-29 18:45", "-c", "Errand", "-n", "3", "Buy", "oat",
          "milk"], 3, E3_ALL, E3_ALL + E1 + E2, new_number=1),
    # The old line goes into the archive before the first later one.
    edit("the archive takes the old line in its place in time",
         ["-n", "2", "-c", "Phone"], 2, E2_CAT, E1 + E2_CAT + E3,
         files={"jotlog.csv": E1 + E2 + E3, "jotlog.arc": OLD_ARC},
         archive=OLD_ARC.replace(b"\r\n2025-02-01", b"\r\n" + E2 + b"2025-02-01")),
    # Lines that are not changed keep their bytes; every break is CR LF.
    edit("the other lines keep their bytes, their breaks as CR LF",
         ["-n", "2", "-c", "Phone"], 2, E2_CAT,
         E1 + E2_CAT + E3[:-2],
         files={"jotlog.csv": E1.replace(b"\r\n", b"\n") + E2 + E3[:-2]}),
    edit("an old line without its break is archived with one",
         ["-l", "-c", "Shop"], 3, b'2025-01-31,09:00,Shop      ,"Buy milk"\r\n',
         E1 + E2 + b'2025-01-31,09:00,Shop      ,"Buy milk"\r\n',
         files={"jotlog.csv": E1 + E2 + E3[:-2]}, archive=E3),
    edit("a text with quotes in it stays whole", ["-n", "1", "-c", "Quote"], 1,
         b'2025-01-30,14:30,Quote     ,"say "hi" twice"\r\n',
         b'2025-01-30,14:30,Quote     ,"say "hi" twice"\r\n' + E2,
         files={"jotlog.csv": b'2025-01-30,14:30,Work      ,"say "hi" twice"\r\n'
                + E2}),
    edit("a category of a hand-made line without padding", ["-n", "1", "x"], 1,
         b'2025-01-30,14:30,Work      ,"x"\r\n',
         b'2025-01-30,14:30,Work      ,"x"\r\n',
         files={"jotlog.csv": b'2025-01-30,14:30,Work,"y"\n'},
         archive=b'2025-01-30,14:30,Work,"y"\r\n'),
    # jladd's cuts and notices.
    edit("the text cut to 125 bytes", ["-n", "1", "t" * 200], 1,
         b'2025-01-30,14:30,Work      ,"' + b"t" * 125 + b'"\r\n',
         b'2025-01-30,14:30,Work      ,"' + b"t" * 125 + b'"\r\n' + E2 + E3,
         stderr=TEXT_CUT),
    edit("the category cut to 10 bytes", ["-n", "1", "-c", "ABCDEFGHIJKLM"], 1,
         b'2025-01-30,14:30,ABCDEFGHIJ,"Meeting at 3pm"\r\n',
         b'2025-01-30,14:30,ABCDEFGHIJ,"Meeting at 3pm"\r\n' + E2 + E3,
         stderr=CAT_CUT),
]

# Cuts keep whole characters under UTF-8; in the C locale they cut bytes.
for locale, category, text, stored_category, stored_text, notices in [
    ("C.UTF-8", "日本語カテゴリ", "x", "日本語 ".encode(), b"x", CAT_CUT),
    ("C", "日本語カテゴリ", "x", "日本語カテゴリ".encode()[:10], b"x", CAT_CUT),
    ("C.UTF-8", "Work", "b" * 124 + "é", b"Work      ", b"b" * 124, TEXT_CUT),
    ("C", "Work", "b" * 124 + "é", b"Work      ", b"b" * 124 + b"\xc3", TEXT_CUT),
    ("C.UTF-8", "Work", "я" * 69, b"Work      ", ("я" * 62).encode(), TEXT_CUT),
]:
    new = b"2025-01-30,15:00," + stored_category + b',"' + stored_text + b'"\r\n'
    CASES.append(dict(
        name=f"{locale}: -c {category!r} and a text of {len(text)} characters",
        args=["jledit", "-n", "2", "-c", category, text], files=NOTES3,
        env={"LC_ALL": locale},
        posix_only="the Windows programs take characters as bytes",
        status=0, stdout=changed(2, E2, 2, new), stderr=notices,
        after={"jotlog.csv": E1 + new + E3, "jotlog.arc": E2}))

# A change that changes nothing leaves both files as they were.
for args in (["-n", "2", "Call", "Bob"], ["-n", "2", "-c", "General"],
             ["-n", "2", "--at", "2025-01-30 15:00"]):
    CASES.append({"name": "the same note again: " + " ".join(args),
                  "args": ["jledit"] + args, "files": NOTES3, "status": 0,
                  "stdout": "Aborted.\n"})

LONG = entry_line("2025-01-30", "16:00", "Work", "x" * 600)
HALF = b'2025-01-30,14:30,Work      ,"no closing quote\r\n'
# Refused lines: a message naming the line, nothing changed.
for name, files, args, message in [
    ("a line beyond the file", NOTES3, ["-n", "4", "x"],
     "jledit: line 4 does not exist (file has 3 entries)\n"),
    ("an empty file, by number", {"jotlog.csv": b""}, ["-n", "1", "x"],
     "jledit: line 1 does not exist (file has 0 entries)\n"),
    ("an empty file, -l", {"jotlog.csv": b""}, ["-l", "x"],
     "jledit: no entries to change\n"),
    ("a file of short lines, -l", {"jotlog.csv": b"\r\nshort\r\n"},
     ["-l", "-c", "x"], "jledit: no entries to change\n"),
    ("a long line", {"jotlog.csv": E1 + LONG + E2}, ["-n", "2", "x"],
     "jledit: line 2 is longer than 499 characters\n"),
    ("the second piece of a long line", {"jotlog.csv": E1 + LONG + E2},
     ["-n", "3", "-c", "x"], "jledit: line 3 is longer than 499 characters\n"),
    ("-l on a long line", {"jotlog.csv": E1 + LONG}, ["-l", "x"],
     "jledit: line 3 is longer than 499 characters\n"),
    ("a line without its closing quote", {"jotlog.csv": HALF + E2},
     ["-n", "1", "x"], "jledit: line 1 is not a valid note\n"),
    ("a line with no valid date", {"jotlog.csv": E1 + b"2025-1-30,10:00,x,\"y\"\r\n"},
     ["-l", "x"], "jledit: line 2 is not a valid note\n"),
    ("a line of no note at all", {"jotlog.csv": b"just some words here\r\n"},
     ["-n", "1", "-c", "x"], "jledit: line 1 is not a valid note\n"),
    ("a missing active file", {}, ["-n", "1", "x"],
     "Error: Cannot open file '{notes}{sep}jotlog.csv'\n"),
]:
    CASES.append({"name": "refused: " + name, "args": ["jledit"] + args,
                  "files": files, "status": 1, "stderr": message})


def script(name, body):
    """A setup that writes the shell script ROOT/name."""
    def setup(root):
        with open(os.path.join(root, name), "w") as f:
            f.write(body)
    return setup


NO_SH = "the editor scripts are POSIX shell scripts"
E2_ALICE = b'2025-01-30,15:00,General   ,"Call Alice"\r\n'


def editor(name, body, status, env=None, stdout="", stderr="", after=None,
           **more):
    case = dict(name="editor: " + name, args=["jledit", "-n", "2"],
                files=NOTES3, setup=script("ed.sh", body),
                env=env or {"EDITOR": "sh {root}/ed.sh"}, posix_only=NO_SH,
                status=status, stdout=stdout, stderr=stderr)
    if after is not None:
        case["after"] = after
    case.update(more)
    return case


def saw(text):
    """A check that the editor was given text, saved by the script."""
    def check(root):
        with open(os.path.join(root, "seen"), "rb") as f:
            seen = f.read()
        return None if seen == text else f"the editor saw {seen!r}"
    return check


EDITED = {"jotlog.csv": E1 + E2_ALICE + E3, "jotlog.arc": E2}
CASES += [
    editor("the first line saved is the new text",
           'cp "$1" "$JLROOT/seen"\n'
           'printf "Call Alice\\nsecond line\\n" > "$1"\n',
           0, env={"EDITOR": "sh {root}/ed.sh", "JLROOT": "{root}"},
           stdout=changed(2, E2, 2, E2_ALICE), after=EDITED,
           check=saw(b"Call Bob\n")),
    editor("an editor with arguments, run as the shell runs it",
           'printf "%s\\n" "$1" > "$2"\n', 0,
           env={"EDITOR": "sh {root}/ed.sh 'Call Alice'"},
           stdout=changed(2, E2, 2, E2_ALICE), after=EDITED),
    editor("VISUAL before EDITOR", 'printf "Call Alice" > "$1"\n', 0,
           env={"VISUAL": "sh {root}/ed.sh", "EDITOR": "false"},
           stdout=changed(2, E2, 2, E2_ALICE), after=EDITED),
    editor("a line saved with CR LF", 'printf "Call Alice\\r\\n" > "$1"\n', 0,
           stdout=changed(2, E2, 2, E2_ALICE), after=EDITED),
    editor("a long line is cut as jladd cuts it",
           'printf "%0200d\\n" 0 > "$1"\n', 0,
           stdout=changed(2, E2, 2, b'2025-01-30,15:00,General   ,"'
                          + b"0" * 125 + b'"\r\n'),
           stderr=TEXT_CUT,
           after={"jotlog.csv": E1 + b'2025-01-30,15:00,General   ,"'
                  + b"0" * 125 + b'"\r\n' + E3, "jotlog.arc": E2}),
    editor("unchanged: nothing changes", ":\n", 0, stdout="Aborted.\n"),
    editor("emptied: nothing changes", ': > "$1"\n', 0, stdout="Aborted.\n"),
    editor("a hand-made text longer than a note, saved unchanged", ":\n", 0,
           files={"jotlog.csv": E1 + entry_line(text="y" * 300)},
           stdout="Aborted.\n"),
    editor("only blanks: nothing changes", 'printf "  \\t\\n" > "$1"\n', 0,
           stdout="Aborted.\n"),
    # A NUL from the editor is a space, as from a pipe.
    editor("a NUL is a space", 'printf "Call\\000Alice\\n" > "$1"\n', 0,
           stdout=changed(2, E2, 2, E2_ALICE), after=EDITED),
    *[editor(f"only NULs and blanks: nothing changes: {body}",
             f'printf "{body}" > "$1"\n', 0, stdout="Aborted.\n")
      for body in ("\\000\\n", "\\000 \\000\\t\\r\\nCall Alice\\n")],
    editor("a failing editor changes nothing",
           'printf "Call Alice\\n" > "$1"; exit 3\n', 1,
           stderr="Error: Editor 'sh {root}/ed.sh' exited with status 3\n"),
    editor("-l opens the last note", 'printf "Buy bread\\n" > "$1"\n', 0,
           args=["jledit", "-l"],
           stdout=changed(3, E3, 3, b'2025-01-31,09:00,Home      ,"Buy bread"\r\n'),
           after={"jotlog.csv": E1 + E2
                  + b'2025-01-31,09:00,Home      ,"Buy bread"\r\n',
                  "jotlog.arc": E3}),
    # The lock is not held while the editor is open: another writer may
    # come in. A note added meanwhile stays, and the edit goes through.
    editor("a note added while the editor is open",
           '"$JLBIN/jladd" -c Late "added meanwhile" >/dev/null\n'
           'printf "Call Alice\\n" > "$1"\n', 0,
           env={"EDITOR": "sh {root}/ed.sh", "JLBIN": "{bin}"},
           stdout=changed(2, E2, 2, E2_ALICE),
           after={"jotlog.csv": E1 + E2_ALICE + E3
                  + b'{stamp},Late      ,"added meanwhile"\r\n',
                  "jotlog.arc": E2}),
    # A note archived meanwhile moves line 2: what the user edited is no
    # longer there, and nothing is changed.
    editor("the note moved while the editor was open",
           '"$JLBIN/jldel" -y -n 1 >/dev/null\n'
           'printf "Call Alice\\n" > "$1"\n', 1,
           env={"EDITOR": "sh {root}/ed.sh", "JLBIN": "{bin}"},
           stderr="Error: Notes changed while the note was edited; nothing changed\n",
           after={"jotlog.csv": E2 + E3, "jotlog.arc": E1}),
]


def copy_of_notes(root):
    """A second machine's copy of the notes, from before the edit."""
    os.mkdir(os.path.join(root, "other"))
    with open(os.path.join(root, "other", "jotlog.csv"), "wb") as f:
        f.write(E1 + E2 + E3)


# An edit is one note archived and one added: a merge with a copy that
# lacks it keeps the new note alone, and the old one archived.
CASES.append({
    "name": "an edit, then a merge with a copy that lacks it: one note",
    "args": ["jlmerge", "-y", "{root}/other"], "files": NOTES3,
    "setup": copy_of_notes, "before": [["jledit", "-n", "2", "Call", "Alice"]],
    "status": 0,
    "stdout": "Nothing to merge: the notes hold every entry of the copies.\n",
    "after": {"jotlog.csv": E1 + E2_ALICE + E3, "jotlog.arc": E2},
})


def edited_copy(root):
    """A second machine's copy of the notes after the edit that the case
    above makes."""
    os.mkdir(os.path.join(root, "other"))
    with open(os.path.join(root, "other", "jotlog.csv"), "wb") as f:
        f.write(E1 + E2_ALICE + E3)
    with open(os.path.join(root, "other", "jotlog.arc"), "wb") as f:
        f.write(E2)


CASES.append({
    "name": "a copy that lacks an edit, merged with one that holds it: one note",
    "args": ["jlmerge", "-y", "{root}/other"], "files": NOTES3,
    "setup": edited_copy, "status": 0,
    "stdout": "The following entries will be added to jotlog.csv:\n\n"
              "  [2025-01-30 15:00] [General] Call Alice\n\n"
              "The following entries will be archived to jotlog.arc:\n\n"
              "  [2025-01-30 15:00] [General] Call Bob\n\n"
              "1 entry(s) will be added, 1 archived.\n"
              "Merged 1 copy(s): 1 entry(s) added, 1 archived\n",
    "after": {"jotlog.csv": E1 + E2_ALICE + E3, "jotlog.arc": E2},
})


# --at HH:MM: that time of the day of the run; the note goes to its place
# among the notes of that day.
def clock_edits(now):
    today = now.date()
    a = entry_line((today - datetime.timedelta(days=1)).isoformat(), "09:00", "Work", "a")
    b = entry_line(today.isoformat(), "12:00", "Work", "b")
    c = entry_line((today + datetime.timedelta(days=1)).isoformat(), "09:00", "Home", "c")
    new = entry_line(today.isoformat(), "07:05", "Home", "c")
    return edit("--at HH:MM is that time of the day of the run",
                ["-n", "3", "--at", "07:05"], 3, new, a + new + b, new_number=2,
                files={"jotlog.csv": a + b + c})


CASES += at_instants(clock_edits)

# --retag: a tag and those below it renamed in every note, listed and
# confirmed as jldel does, the old versions into the archive.
from tag_fixtures import TAGGED, line_of  # noqa: E402

R_HEAD = "The following entries will be retagged:\n\n"
R_PROMPT = "Are you sure? [y/N]: "
R_DONE = "Retagged {}; the old versions are in jotlog.arc\n"


def tagged_line(n, text=None):
    date, time, category, old = TAGGED[n - 1]
    return line_of(date, time, category, old if text is None else text)


def retag_listing(*numbers, notes=TAGGED):
    rows = "".join(f"  Line {n}: [{notes[n - 1][0]} {notes[n - 1][1]}] "
                   f"[{notes[n - 1][2]}] {notes[n - 1][3]}\n" for n in numbers)
    return R_HEAD + rows + f"\n{len(numbers)} entry(s) will be retagged.\n"


def retagged_dict(changed):
    """The active file with the texts of changed (number -> text)."""
    return b"".join(tagged_line(n, changed.get(n)) for n in range(1, 7))


R_ACTIVE = b"".join(tagged_line(n) for n in range(1, 7))
R_ARCHIVE = line_of("2024-12-20", "08:00", "Home", "old #flat/rent note")
FLAT_RENAMED = {2: "#home/flat rent due", 4: "pay #home/flat/rent, then #tax/2026"}
FLAT_ARCHIVED = R_ARCHIVE + tagged_line(2) + tagged_line(4)
# A note that a longer name would take past 125 bytes.
LONG_TAX = ("2025-02-02", "10:00", "Work", "z" * 115 + " #tax")
CUT_NOTES = TAGGED + [LONG_TAX]
CUT_ACTIVE = R_ACTIVE + line_of(*LONG_TAX)


def retag_merged(root, before, status, stdout, stderr):
    """After a merge with a copy from before the retag, the new tag only."""
    with open(os.path.join(root, "notes", "jotlog.csv"), "rb") as f:
        active = f.read()
    if status != 0:
        return f"status {status}: {stderr!r}"
    if active != retagged_dict(FLAT_RENAMED):
        return f"the active file after the merge: {active!r}"
    return None


CASES += [
    {"name": "--retag at the prompt: a tag and those below it, the old versions archived",
     "args": ["jledit", "--retag", "flat", "home/flat"],
     "files": {"jotlog.csv": R_ACTIVE, "jotlog.arc": R_ARCHIVE}, "stdin": b"y\n",
     "status": 0,
     "stdout": retag_listing(2, 4) + R_PROMPT + R_DONE.format("2 entry(s)"),
     "after": {"jotlog.csv": retagged_dict(FLAT_RENAMED), "jotlog.arc": FLAT_ARCHIVED}},
    {"name": "--retag declined: nothing changes",
     "args": ["jledit", "--retag", "flat", "home/flat"],
     "files": {"jotlog.csv": R_ACTIVE, "jotlog.arc": R_ARCHIVE}, "stdin": b"n\n",
     "status": 0, "stdout": retag_listing(2, 4) + R_PROMPT + "Aborted.\n"},
    {"name": "--retag -y: @ tags, each renamed once, its case as given",
     "args": ["jledit", "--retag", "@anna", "@Ann", "-y"],
     "files": {"jotlog.csv": R_ACTIVE}, "status": 0,
     "stdout": retag_listing(1, 6) + R_DONE.format("2 entry(s)"),
     "after": {"jotlog.csv": retagged_dict({1: "#work plan with @Ann",
                                            6: "\t@Ann #work- #WORK"}),
               "jotlog.arc": tagged_line(1) + tagged_line(6)}},
    {"name": "--retag to a child of the old tag renames once",
     "args": ["jledit", "--retag", "#tax", "#tax/old", "-y"],
     "files": {"jotlog.csv": R_ACTIVE}, "status": 0,
     "stdout": retag_listing(4) + R_DONE.format("1 entry(s)"),
     "after": {"jotlog.csv": retagged_dict({4: "pay #Flat/rent, then #tax/old/2026"}),
               "jotlog.arc": tagged_line(4)}},
    {"name": "--retag: a note that would outgrow 125 bytes is left as it is, status 1",
     "args": ["jledit", "--retag", "tax", "money/tax", "-y"],
     "files": {"jotlog.csv": CUT_ACTIVE}, "status": 1,
     "stdout": retag_listing(4, 7, notes=CUT_NOTES) + R_DONE.format("1 entry(s)"),
     "stderr": "jledit: line 7 would outgrow 125 bytes; left as it is\n",
     "after": {"jotlog.csv": retagged_dict({4: "pay #Flat/rent, then #money/tax/2026"})
               + line_of(*LONG_TAX),
               "jotlog.arc": tagged_line(4)}},
    {"name": "--retag -a renames in the archive's notes, in place",
     "args": ["jledit", "-a", "--retag", "flat", "home", "-y"],
     "files": {"jotlog.csv": R_ACTIVE, "jotlog.arc": R_ARCHIVE}, "status": 0,
     "stdout": R_HEAD + "  Line 1: [2024-12-20 08:00] [Home] old #flat/rent note\n"
     "\n1 entry(s) will be retagged.\nRetagged 1 entry(s)\n",
     "after": {"jotlog.arc": line_of("2024-12-20", "08:00", "Home", "old #home/rent note")}},
    {"name": "--retag with no note that carries the tag",
     "args": ["jledit", "--retag", "none", "other", "-y"],
     "files": {"jotlog.csv": R_ACTIVE}, "status": 1,
     "stderr": "jledit: no entries with tag '#none'\n"},
    {"name": "a merge after a retag brings back no old tag",
     "setup": lambda root: (os.makedirs(os.path.join(root, "other")),
                            open(os.path.join(root, "other", "jotlog.csv"), "wb")
                            .write(R_ACTIVE)),
     "before": [["jledit", "--retag", "flat", "home/flat", "-y"]],
     "args": ["jlmerge", "-y", "other"],
     "files": {"jotlog.csv": R_ACTIVE, "jotlog.arc": R_ARCHIVE},
     "judge": retag_merged},
]
for args, message in [
    (["--retag", "flat", "#flat"], "jledit: --retag's OLD and NEW are the same tag\n"),
    (["--retag", "flat", "@flat"], "jledit: --retag renames a tag to one of its kind\n"),
    (["--retag", "a", "b", "-n", "1"],
     "jledit: cannot combine --retag with -n, -l, -c, --at or words\n"),
    (["--retag", "a", "b", "more"],
     "jledit: cannot combine --retag with -n, -l, -c, --at or words\n"),
    (["--retag", "flat"], "jledit: --retag requires OLD and NEW tags\n"),
]:
    CASES.append({"name": "--retag refused: " + " ".join(args), "args": ["jledit"] + args,
                  "files": {"jotlog.csv": R_ACTIVE}, "status": 1,
                  "stderr": message + USAGE})
CASES.append({"name": "--retag refuses a NEW that is no tag",
              "args": ["jledit", "--retag", "flat", "a b"], "files": {"jotlog.csv": R_ACTIVE},
              "status": 1, "stderr": "Error: Invalid tag 'a b'\n"})

# The note changed: a 1 would invite changing it again; a run that changed
# nothing still ends 1 when its answer is lost.
CASES += [
    report_lost(edit("changed though the report cannot be written",
                     ["-n", "2", "-c", "Phone"], 2, E2_CAT, E1 + E2_CAT + E3)),
    report_lost({"name": "nothing changed and the answer lost",
                 "args": ["jledit", "-n", "2", "Call", "Bob"], "files": NOTES3,
                 "status": 1}),
]
