#!/usr/bin/env python3
"""Random notes files through --json and --csv of the find, dump and count
programs: every output must parse with Python's json and csv modules (and
with jq where it is installed), and what they read must be what the tables
show of the same file.

The files mix written entries with hand-made and broken lines: random bytes
(invalid UTF-8, NUL, controls), quotes and commas, lone CRs, lines without a
closing quote, short lines and lines longer than the line buffer.
"""

import argparse
import csv
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_fixtures import program_env  # noqa: E402
from machine_fixtures import decode_per_byte, tags_of  # noqa: E402

FILES = 60
# Under the tables' 500 entries and 500 groups, so that they show it all.
MAX_LINES = 120
ALPHABET = b'abc XYZ#@/-,"\\\t\r\x00\x01\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xff\x80'


def random_bytes(rng, n):
    return bytes(rng.choice(ALPHABET) for _ in range(n))


def random_line(rng):
    kind = rng.randrange(10)
    date = "2025-%02d-%02d" % (rng.randrange(1, 4), rng.randrange(1, 29))
    time = "%02d:%02d" % (rng.randrange(24), rng.randrange(60))
    category = rng.choice([b"Work", b"Home", b"", b"Caf\xc3\xa9", b'a"b',
                           b"x\xff", b"Long name!"])
    text = random_bytes(rng, rng.choice([0, 3, 20, 60, 200]))
    end = rng.choice([b"\r\n", b"\n"])
    if kind < 5:  # as written
        return b'%s,%s,%-10s,"%s"' % (date.encode(), time.encode(),
                                     category, text) + end
    if kind == 5:  # no closing quote
        return b'%s,%s,%s,"%s' % (date.encode(), time.encode(), category,
                                  text.replace(b'"', b"")) + end
    if kind == 6:  # longer than the line buffer
        return b'%s,%s,W,"%s"' % (date.encode(), time.encode(),
                                  random_bytes(rng, 700)) + end
    if kind == 7:
        return b"short" + end
    return random_bytes(rng, rng.randrange(1, 80)) + end


def run(bindir, notes, *args):
    env = dict(program_env(notes), HOME=notes, XDG_DATA_HOME=notes)
    proc = subprocess.run([os.path.join(bindir, args[0])] + list(args[1:]),
                          env=env, capture_output=True, timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


def json_lines(data):
    # JSON Lines end in "\n" alone: str.splitlines would split at more.
    assert data == b"" or data.endswith(b"\n")
    return [json.loads(row.decode("utf-8")) for row in data.split(b"\n")[:-1]]


def csv_records(data, header):
    rows = list(csv.reader(io.StringIO(data.decode("latin-1"), newline="")))
    assert rows[0] == header, rows[0]
    return [[f.encode("latin-1") for f in row] for row in rows[1:]]


def jq_parses(data, jq):
    if jq is None or not data:
        return
    proc = subprocess.run([jq, "-c", "."], input=data, capture_output=True)
    assert proc.returncode == 0, proc.stderr


def cut(text, width):
    """A text cell as the table cuts it, a byte a column."""
    return text if len(text) <= width else text[:width - 3] + b"..."


def expected_rows(records, numbered):
    """The simple table's rows of the CSV records, a byte a column."""
    out = []
    for number, date, time, category, text, _ in records:
        row = b"%-10s  %-5s  %-10s  " % (date, time, category) + cut(
            text, 30 if numbered else 39) + b"\n"
        out.append(b"%3d  " % int(number) + row if numbered else row)
    return b"".join(out)


def same_as_json(records, objects):
    """The JSON objects are the CSV records, decoded as JSON decodes."""
    assert len(records) == len(objects), (len(records), len(objects))
    for rec, obj in zip(records, objects):
        assert list(obj) == ["line", "date", "time", "category", "text",
                             "tags"], obj
        want = [int(rec[0])] + [decode_per_byte(f) for f in rec[1:5]]
        assert rec[5] == b" ".join(tags_of(rec[4])), rec
        tags = [decode_per_byte(t) for t in rec[5].split(b" ") if t]
        assert list(obj.values()) == want + [tags], (rec, obj)


def check_notes(bindir, notes, program, args, jq):
    """The program's table, JSON and CSV of one file agree."""
    numbered = program == "jlfind"
    status, table, err = run(bindir, notes, program, "-s", *args)
    js_status, js, js_err = run(bindir, notes, program, "--json", *args)
    cs_status, cs, cs_err = run(bindir, notes, program, "--csv", *args)
    assert status == js_status == cs_status, (status, js_status, cs_status)
    assert err == js_err == cs_err, "the same lines reported"
    jq_parses(js, jq)
    records = csv_records(cs, ["line", "date", "time", "category", "text",
                               "tags"])
    same_as_json(records, json_lines(js))
    body = table.split(b"\n", 2)[2] if records else b""
    if numbered:
        body = body[:body.rindex(b"\n\n") + 1] if records else b""
    assert body == expected_rows(records, numbered), (program, args)
    return len(records)


def check_count(bindir, notes, mode, jq):
    status, table, _ = run(bindir, notes, "jlcount", mode)
    _, js, _ = run(bindir, notes, "jlcount", mode, "--json")
    _, cs, _ = run(bindir, notes, "jlcount", mode, "--csv")
    assert status == 0
    jq_parses(js, jq)
    obj = json.loads(js.decode("utf-8"))
    rows = csv_records(cs, ["key", "count"])
    # The CSV's groups add up to the total: the lines of no group are the
    # empty key's, beside the JSON's groups.
    assert sum(int(n) for _, n in rows) == obj["total"], mode
    groups = [[g["key"], g["count"]] for g in obj["groups"]]
    keyed = [[decode_per_byte(k), int(n)] for k, n in rows if k]
    assert keyed == [g for g in groups if g[0]], mode
    # The table: "%s%*s %ld" rows between its rules, a byte a column.
    lines = table.split(b"\n")
    body = lines[2:lines.index(b"----------   -----", 2)]
    table_rows = [r for r in rows if r[0]]
    empty = [n for k, n in groups if not k]
    if empty:  # the JSON's own empty group, at its place
        at = [k for k, _ in groups].index("")
        table_rows.insert(at, [b"", str(empty[0]).encode()])
    want = [k + b" " * max(0, 12 - len(k)) + b" " + n for k, n in table_rows]
    assert b"\n".join(body) == b"\n".join(want), mode
    assert lines[-2] == b"Total        %d" % obj["total"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--seed", type=int, default=23)
    args = parser.parse_args()
    jq = shutil.which("jq")
    rng = random.Random(args.seed)
    failures = records = 0
    for n in range(FILES):
        data = b"".join(random_line(rng) for _ in range(rng.randrange(MAX_LINES)))
        with tempfile.TemporaryDirectory() as notes:
            with open(os.path.join(notes, "jotlog.csv"), "wb") as f:
                f.write(data)
            try:
                for program, extra in [("jldump", []), ("jldump", ["-d"]),
                                       ("jldump", ["-c", "-r"]),
                                       ("jlfind", [""]), ("jlfind", ["a"]),
                                       ("jlfind", ["-c", "work"]),
                                       ("jldump", ["--from", "2025-02-01"]),
                                       ("jlfind", ["-x", "b", "a"])]:
                    records += check_notes(args.bin, notes, program, extra, jq)
                for mode in ("-c", "-d"):
                    check_count(args.bin, notes, mode, jq)
            except (AssertionError, ValueError) as e:
                failures += 1
                print("FAIL file %d (seed %d): %s" % (n, args.seed, e))
                print("  file: %r" % data[:2000])
    print("%d files, %d records compared, %d files failed"
          % (FILES, records, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
