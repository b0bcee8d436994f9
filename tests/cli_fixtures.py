"""Small builders shared by the command-line case tables."""

import datetime
import os
import re
import zoneinfo


def project_version():
    """The version the build was made from, as --version prints it."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                       "CMakeLists.txt")
    with open(top, encoding="utf-8") as f:
        return re.search(r"project\(jotlog VERSION (\S+)", f.read()).group(1)


JOTLOG_VERSION = project_version()

INSTANT_FORM = re.compile(r"@-?\d+|\d{4}-\d\d-\d\d \d\d:\d\d:\d\d([+-]\d\d:\d\d)?")


def read_instant(at, tz="UTC"):
    """The moment of a case's "at" in zone tz, as an aware datetime there.
    at is "YYYY-MM-DD HH:MM:SS" of the zone's clock, the same with an
    offset from UTC ("+01:00"), or "@" and seconds since the epoch. A local
    time that comes twice at a change of daylight saving time is its first
    (the earlier moment); one the change skips is read with the offset of
    before the change, so 02:30 on a spring-forward night is 03:30."""
    if not isinstance(at, str) or not INSTANT_FORM.fullmatch(at):
        raise ValueError(f"instant {at!r}: use YYYY-MM-DD HH:MM:SS[+HH:MM] or @SECONDS")
    zone = zoneinfo.ZoneInfo(tz)
    if at.startswith("@"):
        return datetime.datetime.fromtimestamp(int(at[1:]), zone)
    moment = datetime.datetime.fromisoformat(at)
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=zone, fold=0)
    return moment.astimezone(datetime.timezone.utc).astimezone(zone)


def suite_instant():
    """(at, tz) that the cases which pin no instant of their own run at:
    JOTLOG_TEST_NOW in the zone JOTLOG_TEST_TZ (UTC when unset), or None
    for the real clock."""
    at = os.environ.get("JOTLOG_TEST_NOW")
    if not at:
        return None
    tz = os.environ.get("JOTLOG_TEST_TZ") or "UTC"
    read_instant(at, tz)
    return at, tz


# The instants every case that depends on the clock runs at: a day in the
# middle of a year (and its late evening, another day in UTC); the first
# days of January, when the calendar's 53 weeks begin two years back; a
# leap day; the last second of a year and the first of the next; and both
# changes of daylight saving time in Berlin: on 2026-03-29 the clock goes
# from 02:00 to 03:00 (02:30 does not exist), on 2026-10-25 from 03:00
# back to 02:00 (02:30 comes twice: summer time first, then winter time).
INSTANTS = [
    ("2026-07-15 12:00:00", "UTC"),
    ("2026-07-15 23:30:00", "Europe/Berlin"),
    ("2027-01-03 12:00:00", "UTC"),
    ("2028-02-29 12:00:00", "UTC"),
    ("2026-12-31 23:59:59", "UTC"),
    ("2027-01-01 00:00:00", "UTC"),
    ("2026-03-29 01:30:00", "Europe/Berlin"),
    ("2026-03-29 02:30:00", "Europe/Berlin"),
    ("2026-10-25 02:30:00", "Europe/Berlin"),
    ("2026-10-25 02:30:00+01:00", "Europe/Berlin"),
]

# Why a case pinned to an instant in a zone other than UTC does not run
# under wine: the Windows C library reads TZ by rules of its own and knows
# no zone by name.
PINNED_ON_WINDOWS = "a Windows program under wine reads no time zone by name in TZ"


def at_instants(build, instants=INSTANTS):
    """The cases of build(now), a function of an aware datetime that gives
    a case or a list of them, at each of instants and at the instant the
    suite runs at (JOTLOG_TEST_NOW, else the real clock, read once): each
    pinned there ("at", "tz"), its name followed by the instant."""
    runs = list(instants)
    runs.append(suite_instant() or ("@%d" % int(datetime.datetime.now().timestamp()), "UTC"))
    cases = []
    for at, tz in runs:
        now = read_instant(at, tz)
        built = build(now)
        for case in built if isinstance(built, list) else [built]:
            cases.append(dict(case, at=at, tz=tz,
                              name=f"{case['name']} (at {now.isoformat()} {tz})"))
    return cases


# Days before the day of the run that the relative ranges' cases hold
# notes on: the day itself, yesterday, the edges of 1w and 2w, a month and
# a year back.
DAYS_BACK = (0, 1, 2, 6, 7, 8, 13, 14, 15, 31, 365, 366)


def days_back(now, backs=DAYS_BACK):
    """The days of backs before the date of now, oldest first."""
    today = now.date()
    return [today - datetime.timedelta(days=b) for b in sorted(backs, reverse=True)]


def relative_day(now, when):
    """The day that a relative WHEN (today, yesterday, Nd, Nw) names at
    now."""
    back = {"today": 0, "yesterday": 1}.get(when)
    if back is None:
        back = int(when[:-1]) * (7 if when.endswith("w") else 1)
    return now.date() - datetime.timedelta(days=back)


def in_range(days, now, start=None, end=None):
    """The days of days from the relative WHEN start to end."""
    lo = relative_day(now, start) if start else datetime.date.min
    hi = relative_day(now, end) if end else datetime.date.max
    return [d for d in days if lo <= d <= hi]


# Under wine every program gets the LOCALAPPDATA of the wine prefix, so the
# default notes folder can never be missing there, nor be put elsewhere.
WINE_DEFAULT = "wine gives every program the LOCALAPPDATA of its prefix"


def report_lost(case):
    """case with its standard output a full device: a change on disk still
    ends with status 0, its report's failure said on standard error."""
    return dict(case, stdout_file="/dev/full", posix_only="Windows has no /dev/full",
                stderr=case.get("stderr", "")
                + "Error: Cannot write output: No space left on device\n")


def entry_line(date="2025-01-30", time="10:30", category="Work", text="note",
               end=b"\r\n"):
    """One entry line as the add program writes it; category and text may
    be bytes."""
    if isinstance(category, str):
        category = category.encode()
    if isinstance(text, str):
        text = text.encode()
    return b'%s,%s,%-10s,"%s"' % (date.encode(), time.encode(),
                                  category, text) + end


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


def alias_archive(kind):
    """A setup that makes the archive the active file under another name:
    "arc->csv" or "csv->arc" (a symbolic link, whichever file is there),
    "both->one" (both links to ROOT/shared), "hard" (a hard link), or
    "arc->tmp" (a link to the active file's temporary path). An archive
    beside the active file gives way."""
    def setup(root):
        notes = os.path.join(root, "notes")
        csv, arc = (os.path.join(notes, n) for n in ("jotlog.csv", "jotlog.arc"))
        if os.path.lexists(arc):
            os.unlink(arc)
        if kind == "arc->csv":
            os.symlink("jotlog.csv", arc)
        elif kind == "csv->arc":
            os.rename(csv, arc)
            os.symlink("jotlog.arc", csv)
        elif kind == "both->one":
            os.rename(csv, os.path.join(root, "shared"))
            os.symlink("../shared", csv)
            os.symlink("../shared", arc)
        elif kind == "hard":
            os.link(csv, arc)
        else:
            os.symlink("jotlog.csv.tmp", arc)
    return setup


def make_fifo(name):
    """A setup that puts a FIFO, with no one writing to it, where a notes
    file is expected."""
    def setup(root):
        os.mkfifo(os.path.join(root, "notes", name))
    return setup


def unreadable_cases(args, data, names=("jotlog.csv", "jotlog.arc")):
    """args (the program first) once for each notes file of names, holding
    data, whose open fails with EACCES (-a is put after the program for the
    archive): the message says why, and gives no hint."""
    return [{"name": f"an unreadable {name} says why",
             "args": args[:1] + (["-a"] if name == "jotlog.arc" else []) + args[1:],
             "files": {name: data},
             "posix_only": "the failing open is a preloaded Linux library",
             "env": {"LD_PRELOAD": "{bin}/../tests/fail_call.so",
                     "JOTLOG_FAIL_CALL": "open:1"},
             "status": 1,
             "stderr": "Error: Cannot open file '{notes}{sep}" + name
                       + "': Permission denied\n"}
            for name in names]


def not_regular_cases(name, case, directory=True):
    """case once for each kind of file that no note can be in standing at
    name: devices that never end or swallow every write, a FIFO that no one
    writes, and (unless a case of its own has it) a directory. A run that
    hangs on one is killed after 10 s. {reason} in the case's stderr stands
    for the reason the programs give for that kind."""
    no_devices = "Windows has no such devices or FIFOs"
    not_regular = "Not a regular file"
    kinds = [(f"linked to {dev}", link_to(dev, name), no_devices, not_regular)
             for dev in ("/dev/zero", "/dev/urandom", "/dev/null")]
    kinds.append(("a FIFO", make_fifo(name), no_devices, not_regular))
    if directory:
        kinds.append(("a directory", make_dir(name), None, "Is a directory"))
    cases = []
    for what, setup, posix_only, reason in kinds:
        c = dict(case, name=f"{case['name']}: {name} {what}", setup=setup,
                 timeout=10,
                 stderr=case.get("stderr", "").replace("{reason}", reason))
        if posix_only:
            c["posix_only"] = posix_only
        cases.append(c)
    return cases


# Notes in several scripts, as jladd writes them (each category within its
# 10 bytes), for the tables and searches under UTF-8 and under C: Latin,
# CJK (2 columns a character), Cyrillic, emoji, combining marks (0 columns)
# and bytes that are no UTF-8. The long ones are cut in every table.
SCRIPT_NOTES = [
    ("09:01", "Café", "Réunion à Zürich"),
    ("09:02", "日本語", "東京で会議"),
    ("09:03", "Дом", "Купить молоко, хлеб и кофе по дороге домой"),
    ("09:04", "Fest", "🎉 Party mit 🎂 und 🎈 bis spät in die Nacht"),
    ("09:05", "旅行", "a東京大阪京都名古屋札幌福岡神戸横浜仙台広島長崎"),
    ("09:06", "Marks", "x" * 26 + "e\u0301\u0302" + "x" * 8 + "e\u0301 tail"),
    ("09:07", b"Bad\xff", b"invalid \xff\xfe bytes"),
]


# Why a case under UTF-8 does not hold on Windows.
BYTES_ON_WINDOWS = "Windows counts bytes in every locale"


def script_lines(notes=SCRIPT_NOTES, date="2025-01-30"):
    return b"".join(entry_line(date, t, c, x) for t, c, x in notes)


def byte_cells(width, notes=SCRIPT_NOTES):
    """The cells of notes as the C locale shows them in a text column of
    width: "%-*s" by bytes, a longer text cut after width - 3 bytes."""
    cells = []
    for _, category, text in notes:
        category = category if isinstance(category, bytes) else category.encode()
        text = text.encode() if isinstance(text, str) else text
        shown = text if len(text) <= width else text[:width - 3] + b"..."
        cells.append((b"%-10s" % category, b"%-*s" % (width, shown)))
    return cells
