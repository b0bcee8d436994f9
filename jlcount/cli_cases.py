"""Command-line cases of jlcount: arguments, locating and opening the file,
which lines count, and the three kinds of output."""

import datetime

from cli_fixtures import (BYTES_ON_WINDOWS, JOTLOG_VERSION, WINE_DEFAULT,
                          at_instants, days_back, entry_line, in_range, link_to, make_dir, not_regular_cases,
                          unreadable_cases)

USAGE = ("Usage: jlcount [-c|--category] [-d|--date] [-a|--archive] [--json|--csv]\n"
         "       jlcount [-w|--week|-m|--month|--calendar [YEAR]] [--color WHEN]\n"
         "       jlcount --tags [-t TAG]... [-a] [--json|--csv]\n"
         "\n"
         "Options:\n"
         "  -c, --category  Count entries by category\n"
         "  -d, --date      Count entries by date\n"
         "  -a, --archive   Count archived entries instead of active\n"
         "  --json          As one JSON object, every group\n"
         "  --csv           As CSV rows of key and count, every group\n"
         "  (no options)    Show total count only\n"
         "  --from WHEN     From WHEN on: YYYY-MM-DD, YYYY-MM, YYYY, today, yesterday, Nd, Nw\n"
         "  --to WHEN       Up to WHEN, as --from takes it\n"
         "  -w, --week      Count entries by ISO week (YYYY-Www)\n"
         "  -m, --month     Count entries by month (YYYY-MM)\n"
         "  --calendar [YEAR]  Draw a calendar of YEAR, or of the last twelve months\n"
         "  --color WHEN    Colour: auto (on a terminal), always or never\n"
         "  -t, --tag TAG   Count only entries that carry TAG or a tag below it\n"
         "                  (#tag or @name; a word is #word); every -t must hold\n"
         "  --tags          Count entries by tag, most used first\n")

UNSET = {"JOTLOG_PATH": None, "JOTLOG_HOME": None}
ACTIVE = "{notes}{sep}jotlog.csv"
ARCHIVE = "{notes}{sep}jotlog.arc"
NO_ACTIVE = ("Error: Cannot open file '" + ACTIVE + "'\n"
             "Hint: Use 'jladd' to create your first entry\n")
VERSION = "jlcount (jotlog) " + JOTLOG_VERSION + "\n"


def entry(date="2025-01-30", category="Work", text="note", time="10:30"):
    """One entry line as the add program writes it."""
    return f'{date},{time},{category:<10},"{text}"\r\n'.encode()


def table(title, rows, total, archived=False):
    """A grouped count: header, rule, rows, rule, total row."""
    rule = "----------   -----\n"
    head = f"{title:<12} Count{' (archived)' if archived else ''}\n"
    body = "".join(f"{key:<12} {count}\n" for key, count in rows)
    return head + rule + body + rule + f"{'Total':<12} {total}\n"



# Dates and categories chosen so that no two groups have the same count
# (equal counts keep the order in which their keys first appear).
MIXED = (entry("2025-02-01", "Work") + entry("2025-01-30", "Home")
         + entry("2025-02-01", "Work") + entry("2024-12-31", "work")
         + b"2025-01-30,11:00,Work,\"stored without padding\"\r\n"
         + entry("2025-02-01", "Home")
         + b"2025-02-01,12:00,Work      ,\"last line, no break\"")

# What a line is, as the reader sees it after CR LF became LF: 10 or more
# characters, line break included, count; shorter ones do not.
EDGE_LINES = (b"\r\n"                       # blank
              + b"12345678\r\n"             # 9 characters read: skipped
              + b"\n"                       # a lone LF is a break too
              + b"123456789\r\n"            # 10 characters read: counted
              + b"abc\0defghijklmn\r\n"     # a NUL ends the line early
              + b"2025-01-30,10:3\r\n"      # 16 characters: no category
              + b"2025-01-30,10:30\r\n"     # 17 characters: empty key
              + b"garbage-line without any fields\r\n" * 2
              + entry("2025-01-30", "Work") * 3)

# 600 characters are read in two pieces of 499 and 101 plus the break;
# the tail of a 505-character line is a piece of 7 and does not count.
LONG_LINES = b"x" * 600 + b"\r\n" + b"y" * 505 + b"\r\n"

MANY = 40000
DAY_OF_MANY = entry("2025-03-01", "Bulk") * MANY + entry("2025-03-02", "Bulk")

DATE_KEYS = [f"2025-{i:05d}" for i in range(500)]
FULL_TABLE = (b"".join(entry(k) for k in reversed(DATE_KEYS))
              + entry("2026-00001") * 3     # a 501st key: total only
              + entry(DATE_KEYS[7]) * 2)    # a known key still counts

CASES = [
    # Arguments are examined before anything else is looked at.
    *[{"name": f"help {args}", "args": ["jlcount", *args], "env": UNSET,
       "status": 0, "stdout": USAGE}
      for args in (["-h"], ["--help"], ["-h", "-x"], ["-c", "-h", "-d"])],
    *[{"name": f"version {args}", "args": ["jlcount", *args], "env": UNSET,
       "argv0": "./my-count", "status": 0, "stdout": VERSION}
      for args in (["--version"], ["-c", "--version", "-d"])],
    *[{"name": f"unknown option {args}", "args": ["jlcount", *args],
       "env": UNSET, "status": 1,
       "stderr": f"jlcount: unknown option '{bad}'\n" + USAGE}
      for args, bad in ((["-x", "-h"], "-x"), (["work"], "work"), ([""], ""),
                        (["-C"], "-C"), (["--Date"], "--Date"),
                        (["-c", "-"], "-"),
                        (["-a", "--archive=yes"], "--archive=yes"),
                        (["-version"], "-version"))],
    *[{"name": f"two count modes {args}", "args": ["jlcount", *args],
       "env": UNSET, "status": 1,
       "stderr": "jlcount: cannot specify multiple count modes\n" + USAGE}
      for args in (["-c", "-d"], ["-c", "-c"], ["--date", "-d"],
                   ["-d", "-a", "--category"])],
    {"name": "archive flag given twice is accepted",
     "args": ["jlcount", "-a", "--archive"], "files": {"jotlog.arc": MIXED},
     "status": 0, "stdout": "Total archived entries: 7\n"},

    # Locating and opening the file.
    {"name": "no notes directory configured", "args": ["jlcount", "-c"],
     "env": UNSET, "status": 1, "posix_only": WINE_DEFAULT,
     "stderr": "Error: JOTLOG_HOME environment variable not set\n"
               "Hint: Set JOTLOG_PATH to specify notes directory\n"},
    {"name": "notes path too long", "args": ["jlcount", "-d"],
     "env": {"JOTLOG_PATH": "n" * 589}, "status": 1,
     "stderr": "Error: Path too long\n"},
    {"name": "JOTLOG_HOME is the notes directory", "args": ["jlcount"],
     "env": {"JOTLOG_PATH": "", "JOTLOG_HOME": "{notes}"},
     "files": {"jotlog.csv": entry()}, "status": 0,
     "stdout": "Total entries: 1\n"},
    *[{"name": f"missing active file {args}", "args": ["jlcount", *args],
       "status": 1, "stderr": NO_ACTIVE}
      for args in ([], ["-c"], ["-d"])],
    {"name": "active file that is a directory", "args": ["jlcount"],
     "setup": make_dir("jotlog.csv"), "status": 1,
     "stderr": "Error: Cannot open file '" + ACTIVE + "': Is a directory\n"},
    {"name": "the default folder in XDG_DATA_HOME is counted", "args": ["jlcount"],
     "env": dict(UNSET, XDG_DATA_HOME="{root}"),
     "setup": link_to("notes", "../jotlog"), "files": {"jotlog.csv": MIXED},
     "posix_only": WINE_DEFAULT, "status": 0, "stdout": "Total entries: 7\n"},
    {"name": "a missing default folder means no archive", "args": ["jlcount", "-a"],
     "env": dict(UNSET, HOME="{root}/home"), "posix_only": WINE_DEFAULT,
     "status": 0, "stdout": "No archived entries.\n"},
    *[{"name": f"missing archive is no error {args}",
       "args": ["jlcount", *args], "files": {"jotlog.csv": MIXED},
       "status": 0, "stdout": "No archived entries.\n"}
      for args in (["-a"], ["-c", "-a"], ["--archive", "--date"])],
    {"name": "missing notes directory means no archive", "args": ["jlcount", "-a"],
     "env": {"JOTLOG_PATH": "{root}{sep}absent"}, "status": 0,
     "stdout": "No archived entries.\n"},
    # An archive that exists but cannot be read is not an empty one.
    {"name": "archive that is a directory", "args": ["jlcount", "-a"],
     "setup": make_dir("jotlog.arc"), "status": 1,
     "stderr": "Error: Cannot open file '" + ARCHIVE + "': Is a directory\n"},
    *unreadable_cases(["jlcount", "-d"], MIXED, names=["jotlog.arc"]),
    # Nor is a device or a FIFO: refused at once, never read forever.
    *not_regular_cases("jotlog.csv", {
        "name": "only a regular file is counted", "args": ["jlcount", "-c"],
        "status": 1,
        "stderr": "Error: Cannot open file '" + ACTIVE + "': {reason}\n"},
        directory=False),
    *not_regular_cases("jotlog.arc", {
        "name": "only a regular archive is counted", "args": ["jlcount", "-a"],
        "files": {"jotlog.csv": MIXED}, "status": 1,
        "stderr": "Error: Cannot open file '" + ARCHIVE + "': {reason}\n"},
        directory=False),
    {"name": "an archive link to nothing is no archive", "args": ["jlcount", "-a"],
     "setup": link_to("gone.arc", "jotlog.arc"),
     "posix_only": "a Unix symbolic link shows under wine as the file it names",
     "status": 0, "stdout": "No archived entries.\n"},
    # Opens, but reading fails: no count may be shown as if it were right.
    {"name": "read error", "args": ["jlcount", "-c"],
     "setup": link_to("/proc/self/mem"), "status": 1,
     "stderr": "Error: Cannot read file '" + ACTIVE + "': Input/output error\n",
     "stderr_wine": "Error: Cannot read file '" + ACTIVE + "': Invalid argument\n"},

    # Output of the three modes, on the active file and on the archive.
    {"name": "empty file, total", "args": ["jlcount"],
     "files": {"jotlog.csv": b""}, "status": 0, "stdout": "Total entries: 0\n"},
    {"name": "empty file, by category", "args": ["jlcount", "-c"],
     "files": {"jotlog.csv": b""}, "status": 0,
     "stdout": table("Category", [], 0)},
    {"name": "empty archive, by date", "args": ["jlcount", "-d", "-a"],
     "files": {"jotlog.arc": b""}, "status": 0,
     "stdout": table("Date", [], 0, archived=True)},
    {"name": "total", "args": ["jlcount"], "files": {"jotlog.csv": MIXED},
     "status": 0, "stdout": "Total entries: 7\n"},
    {"name": "archive total reads the archive only", "args": ["jlcount", "-a"],
     "files": {"jotlog.csv": MIXED, "jotlog.arc": entry() * 3},
     "status": 0, "stdout": "Total archived entries: 3\n"},
    # Padded and unpadded Work are one group; work is another.
    {"name": "by category, largest count first", "args": ["jlcount", "--category"],
     "files": {"jotlog.csv": MIXED}, "status": 0,
     "stdout": table("Category", [("Work", 4), ("Home", 2), ("work", 1)], 7)},
    {"name": "by category, equal counts in the order their keys first appear",
     "args": ["jlcount", "-c"],
     "files": {"jotlog.csv": entry(category="Zeta") + entry(category="Alpha")
               + entry(category="Mid") * 2 + entry(category="Alpha")
               + entry(category="Zeta") + entry(category="Beta")},
     "status": 0,
     "stdout": table("Category", [("Zeta", 2), ("Alpha", 2), ("Mid", 2),
                                  ("Beta", 1)], 7)},
    {"name": "by date, oldest first", "args": ["jlcount", "-d"],
     "files": {"jotlog.csv": MIXED}, "status": 0,
     "stdout": table("Date", [("2024-12-31", 1), ("2025-01-30", 2),
                              ("2025-02-01", 4)], 7)},
    {"name": "archive by category", "args": ["jlcount", "-a", "-c"],
     "files": {"jotlog.arc": MIXED}, "status": 0,
     "stdout": table("Category", [("Work", 4), ("Home", 2), ("work", 1)], 7,
                     archived=True)},

    # Which lines count, and the keys of odd lines.
    {"name": "short and odd lines, total", "args": ["jlcount"],
     "files": {"jotlog.csv": EDGE_LINES}, "status": 0,
     "stdout": "Total entries: 8\n"},
    # Every counted line has a date key, whatever its first 10 characters.
    {"name": "short and odd lines, by date", "args": ["jlcount", "-d"],
     "files": {"jotlog.csv": EDGE_LINES}, "status": 0,
     "stdout": table("Date", [("123456789\n", 1), ("2025-01-30", 5),
                              ("garbage-li", 2)], 8)},
    # A counted line too short for a category is in the total alone.
    {"name": "short and odd lines, by category", "args": ["jlcount", "-c"],
     "files": {"jotlog.csv": EDGE_LINES}, "status": 0,
     "stdout": table("Category", [("Work", 3), ("out any fi", 2), ("", 1)],
                     8)},
    {"name": "category of spaces only", "args": ["jlcount", "-c"],
     "files": {"jotlog.csv": entry(category="")}, "status": 0,
     "stdout": table("Category", [("", 1)], 1)},
    # The key runs to the end of a line that stops inside the category.
    {"name": "line break inside the category key", "args": ["jlcount", "-c"],
     "files": {"jotlog.csv": b"2025-01-30,10:30,Work\r\n"}, "status": 0,
     "stdout": table("Category", [("Work\n", 1)], 1)},
    {"name": "overlong lines count per piece", "args": ["jlcount"],
     "files": {"jotlog.csv": LONG_LINES}, "status": 0,
     "stdout": "Total entries: 3\n"},

    # Counts beyond what 16 bits hold.
    {"name": "total beyond 32767", "args": ["jlcount"],
     "files": {"jotlog.csv": DAY_OF_MANY}, "status": 0,
     "stdout": f"Total entries: {MANY + 1}\n"},
    {"name": "group beyond 32767", "args": ["jlcount", "-d"],
     "files": {"jotlog.csv": DAY_OF_MANY}, "status": 0,
     "stdout": table("Date", [("2025-03-01", MANY), ("2025-03-02", 1)],
                     MANY + 1)},
    {"name": "group beyond 32767, by category", "args": ["jlcount", "-c"],
     "files": {"jotlog.csv": DAY_OF_MANY}, "status": 0,
     "stdout": table("Category", [("Bulk", MANY + 1)], MANY + 1)},

    # The table holds 500 keys; later new keys are left out without a word.
    {"name": "501st key counts in the total only", "args": ["jlcount", "-d"],
     "files": {"jotlog.csv": FULL_TABLE}, "status": 0,
     "stdout": table("Date", [(k, 3 if i == 7 else 1)
                              for i, k in enumerate(DATE_KEYS)], 505)},
    # By category too, where a field once refused stays refused.
    {"name": "501st category counts in the total only", "args": ["jlcount", "-c"],
     "files": {"jotlog.csv": b"".join(entry(category=f"c{i}") for i in range(500))
               + entry(category="c500") * 2 + entry(category="c7") * 2},
     "status": 0,
     "stdout": table("Category", [("c7", 3)] + [(f"c{i}", 1) for i in range(500)
                                                if i != 7], 504)},
]


# Categories in several scripts: grouped by their bytes in every locale (so
# "Café" and "Cafe" with a combining accent are two groups that look
# alike), and padded to 12 terminal columns under UTF-8, to 12 bytes under
# C. The counts tell the groups apart.
SCRIPT_GROUPS = [("Дом", 6), ("日本語", 5), ("Café", 4), ("Cafe\u0301", 3),
                 ("🎉Fest", 2), (b"Bad\xff", 1)]
SCRIPT_CATEGORIES = b"".join(
    entry_line("2025-01-30", "10:30", category, "note")
    for n in range(6, 0, -1) for category, count in SCRIPT_GROUPS if count >= n)
SCRIPT_KEY_CELLS_UTF8 = [c.encode() for c in [
    "Дом         ", "日本語      ", "Café        ", "Cafe\u0301        ",
    "🎉Fest      "]] + [b"Bad\xff        "]


def count_table(cells):
    rule = b"----------   -----\n"
    body = b"".join(b"%s %d\n" % (cell, count)
                    for cell, (_, count) in zip(cells, SCRIPT_GROUPS))
    return (b"Category     Count\n" + rule + body + rule
            + b"Total        %d\n" % sum(c for _, c in SCRIPT_GROUPS))


CASES += [
    {"name": "%s: categories in several scripts" % locale,
     "args": ["jlcount", "-c"], "env": {"LC_ALL": locale},
     "files": {"jotlog.csv": SCRIPT_CATEGORIES}, "status": 0,
     "stdout": count_table(cells),
     **({"posix_only": BYTES_ON_WINDOWS} if locale != "C" else {})}
    for locale, cells in [
        ("C.UTF-8", SCRIPT_KEY_CELLS_UTF8),
        ("C", [b"%-12s" % (c if isinstance(c, bytes) else c.encode())
               for c, _ in SCRIPT_GROUPS])]
]

# --from and --to: the total and every group count the range alone.
RANGED = (entry("2024-02-29", "Home") + entry("2024-03-01", "Work")
          + entry("2024-03-01", "Home") + b'2024-03-01,10:00,Home,"unpadded"\r\n'
          + b"short\r\n" + entry("2024-12-31", "Work") + entry("2025-01-01", "Work"))
for args, out in [
    (["--from", "2024-03"], "Total entries: 5\n"),
    (["--to", "2024-02"], "Total entries: 1\n"),
    (["-c", "--from", "2024-03", "--to", "2024"],
     table("Category", [("Work", 2), ("Home", 2)], 4)),
    (["--date", "--from", "2024-02-29", "--to", "2024-03-01"],
     table("Date", [("2024-02-29", 1), ("2024-03-01", 3)], 4)),
    (["-d", "--from", "2024-12-31", "--to", "2025-01-01"],
     table("Date", [("2024-12-31", 1), ("2025-01-01", 1)], 2)),
    (["--from", "2026"], "Total entries: 0\n"),
]:
    CASES.append({"name": "a range: " + " ".join(args), "args": ["jlcount"] + args,
                  "files": {"jotlog.csv": RANGED}, "status": 0, "stdout": out})


def ranged_blocks():
    """Many blocks, a day of 50 notes at a time from 2025-01-01, among lines
    that end the plain runs; the counts of February by category."""
    import datetime
    data, counts = [], {}
    for i in range(12000):
        day = (datetime.date(2025, 1, 1) + datetime.timedelta(days=i // 50)).isoformat()
        category = "Work" if i % 3 else "Home"
        if i % 97 == 0:
            data.append(b"short\r\n")
        if i % 301 == 0:
            data.append(day.encode() + b"," + b"y" * 600 + b"\r\n")  # two counted pieces
        data.append(entry(day, category).replace(b"\r\n", b"\n") if i % 13 == 0
                    else entry(day, category))
        if day.startswith("2025-02"):
            counts[category] = counts.get(category, 0) + 1
            if i % 301 == 0:
                counts["long"] = counts.get("long", 0) + 1
    return b"".join(data), counts


RANGED_BLOCKS, RANGED_COUNTS = ranged_blocks()
FEBRUARY = RANGED_COUNTS["Work"] + RANGED_COUNTS["Home"] + RANGED_COUNTS.get("long", 0)
CASES += [
    {"name": "a range over many blocks",
     "args": ["jlcount", "--from", "2025-02", "--to", "2025-02"],
     "files": {"jotlog.csv": RANGED_BLOCKS}, "status": 0,
     "stdout": "Total entries: %d\n" % FEBRUARY},
    {"name": "a range over many blocks, by category",
     "args": ["jlcount", "-c", "--from", "2025-02", "--to", "2025-02"],
     "files": {"jotlog.csv": RANGED_BLOCKS}, "status": 0,
     # A long line's first piece has its date, and y's for a category.
     "stdout": table("Category", [("Work", RANGED_COUNTS["Work"]),
                                  ("Home", RANGED_COUNTS["Home"]),
                                  ("y" * 10, RANGED_COUNTS["long"])], FEBRUARY)},
    {"name": "a range in a missing archive",
     "args": ["jlcount", "-a", "--from", "2025"], "status": 0,
     "stdout": "No archived entries.\n"},
    {"name": "an invalid WHEN",
     "args": ["jlcount", "--from", "12d3"], "files": {"jotlog.csv": RANGED},
     "status": 1, "stderr": "Error: Invalid date '12d3' (use YYYY-MM-DD)\n"},
    {"name": "--from without its value",
     "args": ["jlcount", "-c", "--from"], "status": 1,
     "stderr": "jlcount: --from requires a date\n" + USAGE},
]

# Off a terminal a key is written as stored, control characters too.
for locale in ("C", "C.UTF-8"):
    CASES.append({
        "name": "%s: a key's control characters reach a pipe as stored" % locale,
        "args": ["jlcount", "-c"], "env": {"LC_ALL": locale},
        "files": {"jotlog.csv": entry(category="a\x1bb") + entry(category="c\x7f")},
        "status": 0,
        "stdout": table("Category", [("a\x1bb", 1), ("c\x7f", 1)], 2)})

# Ranges relative to the day of the run, counted by day, ISO week and
# month: their keys are those of the days in the range.
RELATIVE_COUNTS = [(["--from", "today"], None), (["-d", "--from", "yesterday"], "-d"),
                   (["-d", "--from", "8d", "--to", "1d"], "-d"),
                   (["-w", "--from", "2w"], "-w"), (["-m", "--from", "31d"], "-m"),
                   (["-m", "--to", "1w"], "-m"), (["-w", "--from", "52w"], "-w")]


def relative_counts(now):
    days = days_back(now)
    notes = b"".join(entry(d.isoformat()) for d in days)
    cases = []
    for args, mode in RELATIVE_COUNTS:
        start = args[args.index("--from") + 1] if "--from" in args else None
        end = args[args.index("--to") + 1] if "--to" in args else None
        chosen = in_range(days, now, start, end)
        if mode is None:
            out = f"Total entries: {len(chosen)}\n"
        else:
            title, key = {"-d": ("Date", lambda d: d.isoformat()),
                          "-w": ("Week", lambda d: "%04d-W%02d" % d.isocalendar()[:2]),
                          "-m": ("Month", lambda d: d.strftime("%Y-%m"))}[mode]
            groups = {}
            for d in chosen:
                groups[key(d)] = groups.get(key(d), 0) + 1
            out = table(title, sorted(groups.items()), len(chosen))
        cases.append({"name": "relative to the day of the run: " + " ".join(args),
                      "args": ["jlcount"] + args, "files": {"jotlog.csv": notes},
                      "status": 0, "stdout": out})
    return cases


CASES += at_instants(relative_counts)

# Weeks and months at the year's edges: ISO week 1 that begins in December,
# week 53, and a week that spans two years. A line without a day that
# exists counts in the total alone.
EDGES = (entry("2024-12-29") + entry("2024-12-30") + entry("2024-12-31")
         + entry("2025-01-01") * 2 + entry("2025-01-05") + entry("2025-01-06")
         + entry("2020-12-31") + entry("2021-01-03") + entry("2021-01-04")
         + entry("2026-12-31") + entry("2025-02-30") + entry("garbage-xx")
         + entry("2025-13-01"))
CASES += [
    {"name": "by ISO week, oldest first, at the years' edges",
     "args": ["jlcount", "-w"], "files": {"jotlog.csv": EDGES}, "status": 0,
     "stdout": table("Week", [("2020-W53", 2), ("2021-W01", 1), ("2024-W52", 1),
                              ("2025-W01", 5), ("2025-W02", 1), ("2026-W53", 1)],
                     14)},
    {"name": "by month", "args": ["jlcount", "--month"],
     "files": {"jotlog.csv": EDGES}, "status": 0,
     "stdout": table("Month", [("2020-12", 1), ("2021-01", 2), ("2024-12", 3),
                               ("2025-01", 4), ("2026-12", 1)], 14)},
    {"name": "weeks of the archive, in a range",
     "args": ["jlcount", "--week", "-a", "--from", "2025", "--to", "2025-01-05"],
     "files": {"jotlog.arc": EDGES}, "status": 0,
     "stdout": table("Week", [("2025-W01", 3)], 3, archived=True)},
    *[{"name": f"one count mode only {args}", "args": ["jlcount", *args],
       "status": 1, "stderr": "jlcount: cannot specify multiple count modes\n" + USAGE}
      for args in (["-w", "-m"], ["-d", "--week"], ["--calendar", "-c"],
                   ["-m", "--calendar", "2025"])],
]


def grid(rows):
    """The calendar's lines from the month names to the figures."""
    return "\n".join(rows) + "\n"


# Counts 1, 2, 3 and 8 on days of 2025 and one on its last day: each count
# its own shade, the busiest the last; outside the year, and on a day that
# does not exist, nothing.
YEAR = (entry("2024-12-31") + entry("2025-01-01") + entry("2025-01-02") * 2
        + entry("2025-01-03") * 3 + entry("2025-02-30") + entry("2025-03-10") * 8
        + entry("2025-12-31") + entry("2026-01-01"))
YEAR_FIGURES = ["", "Less %s More", "15 entries on 5 days",
                "longest streak 3 days (2025-01-01 to 2025-01-03); "
                "current streak 0 days"]


def year_grid(shades):
    """The 2025 calendar of YEAR in the shades given, none first."""
    none, one, two, three, four = shades
    return grid([
        "    Jan Feb Mar  Apr May Jun  Jul Aug  Sep Oct Nov  Dec",
        "Mon  " + none * 9 + four + none * 42,
        "     " + none * 52,
        "Wed " + one + none * 51 + one,
        "    " + two + none * 51,
        "Fri " + three + none * 51,
        "    " + none * 52,
        "    " + none * 52,
        *[f % "".join(shades) if "%" in f else f for f in YEAR_FIGURES]])


ASCII = (".", ":", "+", "*", "#")
UTF8 = ("\u00b7", "\u2591", "\u2592", "\u2593", "\u2588")

# The last twelve months, on notes around the day of the run (its figures
# and its last column follow that day): that day and the two before it, and
# the day before the period, which is left out.
def twelve_months(now):
    today = now.date()
    start = today - datetime.timedelta(days=today.weekday() + 52 * 7)
    days = [today - datetime.timedelta(days=k) for k in range(3)]
    notes = b"".join(entry(d.isoformat()) for d in reversed(days))
    notes = entry((start - datetime.timedelta(days=1)).isoformat()) + notes
    line = [" "] * (4 + 53)
    free = 0
    for year in range(start.year, today.year + 1):
        for month in range(1, 13):
            first = datetime.date(year, month, 1)
            column = (first - start).days // 7
            if first < start or first > today or column < free or column + 3 > 53:
                continue
            line[4 + column:7 + column] = first.strftime("%b")
            free = column + 4
    rows = ["".join(line).rstrip()]
    for weekday in range(7):
        cells = ""
        for week in range(53):
            day = start + datetime.timedelta(days=week * 7 + weekday)
            cells += " " if day > today else "#" if day in days else "."
        rows.append((["Mon ", "    ", "Wed ", "    ", "Fri ", "    ", "    "][weekday]
                     + cells).rstrip())
    first, last = days[2].isoformat(), days[0].isoformat()
    rows += ["", "Less .:+*# More", "3 entries on 3 days",
             f"longest streak 3 days ({first} to {last}); current streak 3 days"]
    return notes, grid(rows)


def twelve_months_case(now):
    notes, stdout = twelve_months(now)
    return {"name": "the last twelve months, today's streak",
            "args": ["jlcount", "--calendar"], "files": {"jotlog.csv": notes},
            "status": 0, "stdout": stdout}
CASES += [
    {"name": "the calendar of a year, C locale", "args": ["jlcount", "--calendar", "2025"],
     "files": {"jotlog.csv": YEAR}, "status": 0, "stdout": year_grid(ASCII)},
    {"name": "the calendar of a year, UTF-8",
     "args": ["jlcount", "--calendar", "2025"], "env": {"LC_ALL": "C.UTF-8"},
     "files": {"jotlog.csv": YEAR}, "status": 0, "stdout": year_grid(UTF8),
     "posix_only": BYTES_ON_WINDOWS},
    {"name": "the calendar of the archive", "args": ["jlcount", "-a", "--calendar", "2025"],
     "files": {"jotlog.arc": YEAR}, "status": 0, "stdout": year_grid(ASCII)},
    {"name": "a calendar of no notes",
     "args": ["jlcount", "--calendar", "2024"], "files": {"jotlog.csv": YEAR[:0]},
     "status": 0,
     # 2024 runs from a Monday to a Tuesday: 53 weeks.
     "stdout": grid(["    Jan Feb Mar  Apr May Jun  Jul Aug Sep  Oct Nov Dec",
                     *[(label + "." * 53) if k < 2 else (label + "." * 52).rstrip()
                       for k, label in enumerate(["Mon ", "    ", "Wed ", "    ",
                                                  "Fri ", "    ", "    "])],
                     "", "Less .:+*# More", "0 entries on 0 days",
                     "longest streak 0 days; current streak 0 days"])},
    *at_instants(twelve_months_case),
    {"name": "a calendar in a missing archive", "args": ["jlcount", "-a", "--calendar"],
     "status": 0, "stdout": "No archived entries.\n"},
    *[{"name": f"a year that is no year {year!r}", "args": ["jlcount", "--calendar", year],
       "status": 1, "stderr": f"jlcount: invalid year '{year}' (use YYYY)\n" + USAGE}
      for year in ("25", "20255", "two", "")],
    {"name": "--calendar with a range", "args": ["jlcount", "--calendar", "--from", "2025"],
     "status": 1, "stderr": "jlcount: cannot combine --calendar with --from or --to\n"
     + USAGE},
]

# Tags: -t in every count, and --tags.
from machine_fixtures import csv_rows, json_count  # noqa: E402
from tag_fixtures import TAGGED_FILE, line_of  # noqa: E402

YEAR_TAGGED = YEAR.replace(b'"note"', b'"note #cal"') + entry("2025-06-16") * 4
CASES += [
    {"name": "-t: the total of the notes that carry it",
     "args": ["jlcount", "-t", "flat"], "files": {"jotlog.csv": TAGGED_FILE},
     "status": 0, "stdout": "Total entries: 2\n"},
    {"name": "-t with -c", "args": ["jlcount", "-c", "-t", "flat"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": table("Category", [("Home", 2)], 2)},
    {"name": "-t with -d", "args": ["jlcount", "--tag", "work", "-d"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": table("Date", [("2025-01-28", 1), ("2025-02-01", 1)], 2)},
    {"name": "-t with -w", "args": ["jlcount", "-t", "@anna", "-w"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": table("Week", [("2025-W05", 2)], 2)},
    {"name": "-t with -m and a range", "args": ["jlcount", "-m", "-t", "flat", "--from", "2025-01-30"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": table("Month", [("2025-01", 1)], 1)},
    {"name": "-t twice, as JSON", "args": ["jlcount", "--json", "-t", "flat", "-t", "tax"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0, "stdout": json_count(1)},
    {"name": "-t in the archive", "args": ["jlcount", "-a", "-t", "tax"],
     "files": {"jotlog.arc": TAGGED_FILE}, "status": 0,
     "stdout": "Total archived entries: 1\n"},
    {"name": "-t in the calendar: only the notes that carry it are drawn",
     "args": ["jlcount", "--calendar", "2025", "-t", "cal"],
     "files": {"jotlog.csv": YEAR_TAGGED}, "status": 0, "stdout": year_grid(ASCII)},
    {"name": "-t refuses what is no tag", "args": ["jlcount", "-t", "#"],
     "status": 1, "stderr": "Error: Invalid tag '#'\n"},
]

# Each note once per tag; most used first, ties A to Z; a tag of several
# cases under its first spelling; the total the notes read.
TAG_ROWS = [("#work", 2), ("@anna", 2), ("#flat", 1), ("#Flat/rent", 1),
            ("#flatmate", 1), ("#tax/2026", 1)]
MANY_TAGS = b"".join(line_of("2025-01-30", "10:00", "W", "#t%03d" % i)
                     for i in reversed(range(501)))
CASES += [
    {"name": "--tags: the table", "args": ["jlcount", "--tags"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": table("Tag", TAG_ROWS, 6)},
    {"name": "--tags as JSON", "args": ["jlcount", "--tags", "--json"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": json_count(6, TAG_ROWS)},
    {"name": "--tags as CSV: no total row", "args": ["jlcount", "--csv", "--tags"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": csv_rows(("key", "count"), *TAG_ROWS)},
    {"name": "--tags with -t", "args": ["jlcount", "--tags", "-t", "work"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": table("Tag", [("#work", 2), ("@anna", 2)], 2)},
    {"name": "--tags with a range", "args": ["jlcount", "--tags", "--from", "2025-01-30"],
     "files": {"jotlog.csv": TAGGED_FILE}, "status": 0,
     "stdout": table("Tag", [("#Flat/rent", 1), ("#flatmate", 1), ("#tax/2026", 1),
                             ("#work", 1), ("@Anna", 1)], 4)},
    {"name": "--tags of the archive", "args": ["jlcount", "-a", "--tags"],
     "files": {"jotlog.arc": TAGGED_FILE}, "status": 0,
     "stdout": table("Tag", TAG_ROWS, 6, archived=True)},
    {"name": "--tags of a missing archive", "args": ["jlcount", "-a", "--tags", "--json"],
     "status": 0, "stdout": '{"total":0,"groups":[]}\n'},
    {"name": "--tags: the table shows 500 rows, JSON every one",
     "args": ["jlcount", "--tags"], "files": {"jotlog.csv": MANY_TAGS}, "status": 0,
     "stdout": table("Tag", [("#t%03d" % i, 1) for i in range(500)], 501)},
    {"name": "--tags: JSON every row",
     "args": ["jlcount", "--tags", "--json"], "files": {"jotlog.csv": MANY_TAGS},
     "status": 0, "stdout": json_count(501, [("#t%03d" % i, 1) for i in range(501)])},
    *[{"name": "--tags refused with " + mode, "args": ["jlcount", "--tags", mode],
       "status": 1,
       "stderr": "jlcount: cannot combine --tags with -c, -d, -w, -m or --calendar\n" + USAGE}
      for mode in ("-c", "-d", "-w", "-m", "--calendar")],
]

# Colour forced into a pipe; and what --color takes.
COLORED = entry("2025-01-30", "Work") + entry("2025-01-31", "Home")
CASES += [
    {"name": "--color=always into a pipe: a bold header",
     "args": ["jlcount", "-d", "--color=always"], "files": {"jotlog.csv": COLORED},
     "status": 0,
     "stdout": "\x1b[1m" + table("Date", [("2025-01-30", 1), ("2025-01-31", 1)],
                                 2).replace("Count\n", "Count\x1b[m\n", 1)},
    {"name": "--color always: the calendar's greens",
     "args": ["jlcount", "--color", "always", "--calendar", "2025"],
     "files": {"jotlog.csv": entry("2025-01-01")}, "status": 0,
     "stdout": grid(["    Jan Feb Mar  Apr May Jun  Jul Aug  Sep Oct Nov  Dec",
                     "Mon  \x1b[90m" + "." * 52 + "\x1b[m",
                     "     \x1b[90m" + "." * 52 + "\x1b[m",
                     "Wed \x1b[38;5;46m#\x1b[90m" + "." * 52 + "\x1b[m",
                     *["%s\x1b[90m%s\x1b[m" % (label, "." * 52)
                       for label in ["    ", "Fri ", "    ", "    "]],
                     "", "Less \x1b[90m.\x1b[38;5;22m:\x1b[38;5;28m+\x1b[38;5;34m*"
                     "\x1b[38;5;46m#\x1b[m More", "1 entries on 1 days",
                     "longest streak 1 days (2025-01-01 to 2025-01-01); "
                     "current streak 0 days"])},
    {"name": "auto and never into a pipe: no colour",
     "args": ["jlcount", "-d", "--color=auto", "--color", "never"],
     "files": {"jotlog.csv": COLORED}, "status": 0,
     "stdout": table("Date", [("2025-01-30", 1), ("2025-01-31", 1)], 2)},
    *[{"name": f"--color that is no WHEN {args}", "args": ["jlcount", *args],
       "status": 1, "stderr": f"jlcount: invalid --color '{bad}' (use auto, always or never)\n"
       + USAGE}
      for args, bad in ((["--color=yes"], "yes"), (["--color", "ALWAYS"], "ALWAYS"),
                        (["--color="], ""))],
    {"name": "--color without its WHEN", "args": ["jlcount", "--color"], "status": 1,
     "stderr": "jlcount: --color requires auto, always or never\n" + USAGE},
]


# Output for other programs: the total and every group, with no cap.
from machine_fixtures import csv_count, json_count  # noqa: E402

MIXED_BY_CATEGORY = [("Work", 4), ("Home", 2), ("work", 1)]
MIXED_BY_DATE = [("2024-12-31", 1), ("2025-01-30", 2), ("2025-02-01", 4)]
# Keys as the table takes them: one holds its line break, one is empty.
EDGE_BY_DATE = [("123456789\n", 1), ("2025-01-30", 5), ("garbage-li", 2),
                ("xxxxxxxxxx", 2), ("yyyyyyyyyy", 1)]
EDGE_BY_CATEGORY = [("Work", 3), ("out any fi", 2), ("xxxxxxxxxx", 2),
                    ("", 1), ("yyyyyyyyyy", 1)]
# In CSV the groups add up to the total: the two lines too short for a
# category join the empty one, which first appeared before Work.
EDGE_BY_CATEGORY_CSV = [("", 3), ("Work", 3), ("out any fi", 2), ("xxxxxxxxxx", 2),
                        ("yyyyyyyyyy", 1)]
# 700 dates, each once but the last, which comes 3 times.
ALL_KEYS = [f"2025-{i:05d}" for i in range(700)]
PAST_THE_TABLE = b"".join(entry(k) for k in ALL_KEYS) + entry(ALL_KEYS[-1]) * 2
QUOTED_CATEGORY = entry(category='say "x",') + entry(category="a\x01b")

CASES += [
    {"name": "json: the total alone",
     "args": ["jlcount", "--json"], "files": {"jotlog.csv": MIXED},
     "status": 0, "stdout": json_count(7)},
    {"name": "csv: the header and the total row alone",
     "args": ["jlcount", "--csv"], "files": {"jotlog.csv": MIXED},
     "status": 0, "stdout": csv_count(7)},
    {"name": "json -c: groups largest first, ties in first appearance",
     "args": ["jlcount", "-c", "--json"], "files": {"jotlog.csv": MIXED},
     "status": 0, "stdout": json_count(7, MIXED_BY_CATEGORY)},
    {"name": "csv -d: groups by date, the total last",
     "args": ["jlcount", "--csv", "-d"], "files": {"jotlog.csv": MIXED},
     "status": 0, "stdout": csv_count(7, MIXED_BY_DATE)},
    {"name": "json -d: keys of odd lines as the table takes them, escaped",
     "args": ["jlcount", "-d", "--json"],
     "files": {"jotlog.csv": EDGE_LINES + LONG_LINES},
     "status": 0, "stdout": json_count(11, EDGE_BY_DATE)},
    {"name": "csv -d: a key with a line break is quoted",
     "args": ["jlcount", "-d", "--csv"],
     "files": {"jotlog.csv": EDGE_LINES + LONG_LINES},
     "status": 0, "stdout": csv_count(11, EDGE_BY_DATE)},
    {"name": "csv -c: an empty key, and the long lines' pieces",
     "args": ["jlcount", "-c", "--csv"],
     "files": {"jotlog.csv": EDGE_LINES + LONG_LINES},
     "status": 0, "stdout": csv_count(11, EDGE_BY_CATEGORY_CSV)},
    {"name": "csv -c: quotes doubled; the key stops at its comma",
     "args": ["jlcount", "-c", "--csv"], "files": {"jotlog.csv": QUOTED_CATEGORY},
     "status": 0, "stdout": csv_count(2, [('say "x"', 1), ("a\x01b", 1)])},
    {"name": "json -d: every group past the table's 500, sorted by key",
     "args": ["jlcount", "-d", "--json"], "files": {"jotlog.csv": PAST_THE_TABLE},
     "status": 0,
     "stdout": json_count(702, [(k, 1) for k in ALL_KEYS[:-1]]
                          + [(ALL_KEYS[-1], 3)])},
    {"name": "csv -c: every group past the table's 500, largest first",
     "args": ["jlcount", "-c", "--csv"],
     "files": {"jotlog.csv": b"".join(entry(category=f"c{i}") for i in range(600))
               + entry(category="c599")},
     "status": 0,
     "stdout": csv_count(601, [("c599", 2)] + [(f"c{i}", 1) for i in range(599)])},
    {"name": "-a: the archive; an empty one counts 0",
     "args": ["jlcount", "-a", "-c", "--json"],
     "files": {"jotlog.csv": MIXED, "jotlog.arc": b""},
     "status": 0, "stdout": json_count(0, [])},
    {"name": "-a with no archive: a total of 0, no message",
     "args": ["jlcount", "-a", "--csv"], "files": {"jotlog.csv": MIXED},
     "status": 0, "stdout": csv_count(0)},
    {"name": "missing active file: the hint, nothing on stdout",
     "args": ["jlcount", "-d", "--json"], "status": 1, "stderr": NO_ACTIVE},
    {"name": "--json with --csv is refused",
     "args": ["jlcount", "--json", "--csv"], "files": {"jotlog.csv": MIXED},
     "status": 1,
     "stderr": "jlcount: cannot use both --json and --csv\n" + USAGE},
]

CASES += [
    {"name": "json -d with a date range: the range's groups and total",
     "args": ["jlcount", "-d", "--json", "--from", "2025-01-01"],
     "files": {"jotlog.csv": MIXED},
     "status": 0, "stdout": json_count(6, MIXED_BY_DATE[1:])},
    {"name": "csv total with a date range",
     "args": ["jlcount", "--csv", "--to", "2025-01-30"],
     "files": {"jotlog.csv": MIXED}, "status": 0, "stdout": csv_count(3)},
]

# CSV by every grouping option: the groups alone, which add up to the
# total, so that a category named total is one group among the others. The
# lines of no group (too short for a category; no day that exists for -w
# and -m) are the row of the empty key, with the empty category's.
GROUPED_CSV = (entry("2025-01-30", "total") + entry("2025-01-30", "Work")
               + entry("2025-02-01", "Work") + entry("2025-02-30", "")
               + b"2025-03-01,10:3\r\n")
for args, groups in [
        (["-c"], [("Work", 2), ("", 2), ("total", 1)]),
        (["-d"], [("2025-01-30", 2), ("2025-02-01", 1), ("2025-02-30", 1),
                  ("2025-03-01", 1)]),
        (["-w"], [("", 1), ("2025-W05", 3), ("2025-W09", 1)]),
        (["-m"], [("", 1), ("2025-01", 2), ("2025-02", 1), ("2025-03", 1)]),
        (["--category", "--from", "2025-02"], [("", 2), ("Work", 1)]),
        ([], None)]:
    CASES.append({
        "name": f"csv {' '.join(args) or 'alone'}: a category named total, an empty one",
        "args": ["jlcount", "--csv", *args], "files": {"jotlog.csv": GROUPED_CSV},
        "status": 0, "stdout": csv_count(3 if "--from" in args else 5, groups)})
CASES += [
    {"name": "csv -c: no notes, no rows",
     "args": ["jlcount", "-c", "--csv"], "files": {"jotlog.csv": b""},
     "status": 0, "stdout": csv_count(0, [])},
    {"name": "json -c keeps its total beside a category named total",
     "args": ["jlcount", "-c", "--json"], "files": {"jotlog.csv": GROUPED_CSV},
     "status": 0, "stdout": json_count(5, [("Work", 2), ("total", 1), ("", 1)])},
]

# Weeks and months for other programs too; the lines of a day that does
# not exist, one after another, go to no group (not to the one before).
NO_SUCH_DAYS = (entry("2025-01-01") + entry("2025-02-30") * 3 + entry("2025-01-02")
                + entry("2025-02-01"))
CASES += [
    {"name": "json -w: weeks, oldest first",
     "args": ["jlcount", "-w", "--json"], "files": {"jotlog.csv": NO_SUCH_DAYS + EDGES},
     "status": 0,
     "stdout": json_count(20, [("2020-W53", 2), ("2021-W01", 1), ("2024-W52", 1),
                               ("2025-W01", 7), ("2025-W02", 1), ("2025-W05", 1),
                               ("2026-W53", 1)])},
    {"name": "csv -m: months, the lines of no day one row with an empty key",
     "args": ["jlcount", "--csv", "--month"], "files": {"jotlog.csv": NO_SUCH_DAYS},
     "status": 0, "stdout": csv_count(6, [("", 3), ("2025-01", 2), ("2025-02", 1)])},
    {"name": "a table by week: the lines of no day go to no group",
     "args": ["jlcount", "-w"], "files": {"jotlog.csv": NO_SUCH_DAYS},
     "status": 0, "stdout": table("Week", [("2025-W01", 2), ("2025-W05", 1)], 6)},
    {"name": "--calendar is no output for other programs",
     "args": ["jlcount", "--calendar", "--json"], "status": 1,
     "stderr": "jlcount: cannot combine --calendar with --json or --csv\n" + USAGE},
]

# Output for other programs is written as bytes on every system.
for case in CASES:
    if "--json" in case["args"] or "--csv" in case["args"]:
        case["stdout_as_bytes"] = True
