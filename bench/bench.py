#!/usr/bin/env python3
"""Whole-process benchmark: each jotlog command against the standard text
tool a user would take instead, on the same generated notes file in the page
cache.

Each scenario runs its two commands in turn (A B A B ...) after one warm-up
run of each, and reports the median wall times, the ratio of the medians,
the median of the pair-by-pair ratios and each command's peak resident
memory. Runs go through bench_spawn, which reports the wall time and wait4's
peak resident size without this interpreter's own start-up or memory.

Scenarios whose program is not built are skipped with a note.
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_notes  # noqa: E402

MEMORY_GOAL_KIB = 2048
SMALL_LINES = 500


class Scenario:
    def __init__(self, name, program, args, alternative, goal, small=False,
                 mutates=False, shell=False, ok_status=(0,), locale=None,
                 same_as=None, archive=False, memory_kib=MEMORY_GOAL_KIB,
                 tagged=False):
        self.name = name
        self.program = program
        self.args = args
        self.alternative = alternative
        self.goal = goal
        self.small = small        # runs on the 500-line file
        self.mutates = mutates    # needs a fresh copy before every run
        self.shell = shell        # alternative is a shell command line
        self.ok_status = ok_status
        self.locale = locale      # LC_ALL for both commands, else C
        self.same_as = same_as    # the C scenario it must stay within 10 % of
        self.archive = archive    # the small file stands as the archive
        self.memory_kib = memory_kib  # the peak RSS allowed; None: no goal,
                                      # the program holds the files
        self.tagged = tagged      # runs on the large file with tags


# The archive's last line merged into its place by the date and time (equal
# keys after the lines already there), then cut from the archive.
RESTORE_LAST = ("tail -n 1 jotlog.arc | sort -m -s -k1.1,1.16 jotlog.csv - "
                "> jotlog.new && mv jotlog.new jotlog.csv && sed -i '$d' jotlog.arc")


# The copy that the merge scenarios merge, beside the notes folder: the
# large file with 1,000 of its entries archived and 1,000 entries added.
MERGE_COPY = "../copy"
# What the merge costs at least: the distinct lines of both files, found
# by sorting them (and written synced).
MERGE_SORT = "sort -u jotlog.csv ../copy/jotlog.csv ../copy/jotlog.arc > jotlog.new"


# The peak RSS of a merge of the large file with its copy.
MERGE_MEMORY_KIB = 64 * 1024


def merge_copy(source, copy_dir, changes=1000):
    """Writes the copy of source that the merge scenarios merge."""
    os.makedirs(copy_dir, exist_ok=True)
    with open(source, "rb") as f:
        lines = f.read().splitlines(keepends=True)
    step = max(1, len(lines) // changes)
    archived = set(range(step // 2, len(lines), step)[:changes])
    active, archive = [], []
    for i, line in enumerate(lines):
        (archive if i in archived else active).append(line)
        if i % step == 0 and i // step < changes:
            # Another machine's note of the same minute.
            active.append(line[:28] + b'"added on the laptop %d"\r\n' % i)
    for name, data in (("jotlog.csv", active), ("jotlog.arc", archive)):
        with open(os.path.join(copy_dir, name), "wb") as f:
            f.write(b"".join(data))


def scenarios(lines):
    middle = str(max(1, lines // 2))
    word, absent = gen_notes.MATCH_WORD, gen_notes.ABSENT_WORD
    return [
        Scenario("total", "jlcount", [], ["wc", "-l", "jotlog.csv"], 1.0),
        Scenario("by category", "jlcount", ["-c"],
                 ["awk", "-F,", "{c[$3]++} END{for(k in c) print k, c[k]}",
                  "jotlog.csv"], 0.1),
        Scenario("by date", "jlcount", ["-d"],
                 "cut -c1-10 jotlog.csv | uniq -c", 0.5, shell=True),
        Scenario("count matches", "jlfind", ["-n", word],
                 ["grep", "-c", "-i", word, "jotlog.csv"], 1.0),
        Scenario("count no match", "jlfind", ["-n", absent],
                 ["grep", "-c", "-i", absent, "jotlog.csv"], 1.0,
                 ok_status=(0, 1)),
        Scenario("show matches", "jlfind", [word],
                 ["grep", "-n", "-i", word, "jotlog.csv"], 1.0),
        Scenario("find category", "jlfind", ["-c", "Work"],
                 ["grep", "-c", ",Work", "jotlog.csv"], 1.0),
        # Two words cost about what the rarer one alone does: it is looked
        # for first, the other only in the lines that hold it.
        Scenario("find two words", "jlfind", ["-n", "rent", "march"],
                 ["{bin}/jlfind", "-n", "march"], 1.2, ok_status=(0, 1)),
        Scenario("archive a line", "jldel", ["-y", "-n", middle],
                 ["sed", "-i", middle + "d", "jotlog.csv"], 0.75,
                 mutates=True),
        Scenario("archive a line (synced)", "jldel", ["-y", "-n", middle],
                 "sed -i %sd jotlog.csv && sync jotlog.csv" % middle, 0.75,
                 mutates=True, shell=True),
        Scenario("archive the last", "jldel", ["-y", "-l"],
                 ["sed", "-i", "$d", "jotlog.csv"], 0.75, mutates=True),
        Scenario("archive the last (synced)", "jldel", ["-y", "-l"],
                 "sed -i '$d' jotlog.csv && sync jotlog.csv", 0.75,
                 mutates=True, shell=True),
        # The archive's last entry is among the latest: it goes back near
        # the end of the active file, compared line by line up to there.
        Scenario("restore the last", "jldel", ["-a", "-y", "-l"],
                 RESTORE_LAST, 1.0, mutates=True, shell=True, archive=True),
        Scenario("restore the last (synced)", "jldel", ["-a", "-y", "-l"],
                 RESTORE_LAST + " && sync jotlog.csv jotlog.arc", 1.0,
                 mutates=True, shell=True, archive=True),
        # One line's text changed where it stands; jledit archives the old
        # one too.
        Scenario("edit a line", "jledit", ["-n", middle, "edited", "text"],
                 ["sed", "-i", middle + 's/,"[^"]*"/,"edited text"/', "jotlog.csv"],
                 0.75, mutates=True),
        Scenario("edit a line (synced)", "jledit", ["-n", middle, "edited", "text"],
                 "sed -i '%ss/,\"[^\"]*\"/,\"edited text\"/' jotlog.csv"
                 " && sync jotlog.csv" % middle, 0.75, mutates=True, shell=True),
        Scenario("merge a copy", "jlmerge", ["-y", MERGE_COPY], MERGE_SORT,
                 1.0, mutates=True, shell=True, memory_kib=None),
        Scenario("merge a copy (synced)", "jlmerge", ["-y", MERGE_COPY],
                 MERGE_SORT + " && sync jotlog.new", 1.0, mutates=True,
                 shell=True, memory_kib=None),
        # The same merge held to bounded memory: notes and copies in time
        # order go through as sorted streams, one key at a time.
        Scenario("merge a copy (memory)", "jlmerge", ["-y", MERGE_COPY],
                 MERGE_SORT, 0.9, mutates=True, shell=True,
                 memory_kib=MERGE_MEMORY_KIB),
        Scenario("list", "jldump", ["-d"], ["sort", "-r", "jotlog.csv"], 1.0,
                 small=True),
        Scenario("add", "jladd", ["-c", "Work", "text"],
                 "echo line >> jotlog.csv", 1.0, small=True, mutates=True,
                 shell=True),
        Scenario("add (synced)", "jladd", ["-c", "Work", "text"],
                 "echo line >> jotlog.csv && sync jotlog.csv", 1.0,
                 small=True, mutates=True, shell=True),
        Scenario("start-up", "jlhelp", [], ["true"], 1.5, small=True),
    ] + floor_scenarios() + regex_scenarios() + machine_scenarios() + tag_scenarios()


# On the file whose notes carry tags, a fifth of them: a tag found costs
# about what its word does, and the count of every tag is one pass over the
# file, its memory the table of tags alone.
def tag_scenarios():
    return [
        Scenario("find a tag", "jlfind", ["-n", "-t", "work"],
                 ["{bin}/jlfind", "-n", "work"], 1.3, tagged=True),
        Scenario("count tags", "jlcount", ["--tags"],
                 ["wc", "-l", "jotlog.csv"], 3.0, tagged=True),
        Scenario("count tags, UTF-8", "jlcount", ["--tags"],
                 ["wc", "-l", "jotlog.csv"], 3.0, tagged=True, locale="C.UTF-8",
                 same_as="count tags"),
    ]


# Patterns of -E with a literal every match holds (one run, or one of a set
# of alternatives), against grep of the same pattern, which a user who
# knows it would take; and one with none, against the quick path.
REGEX_RUN = "meet(ing)?s? [a-z]+"
REGEX_ALTERNATIVES = "(meeting|xylophone)"
REGEX_NO_LITERAL = "[a-z]+[0-9]|^[xz]"


# -E loads its engine and the C++ runtime it needs.
REGEX_MEMORY_KIB = 8192


def regex_scenarios():
    def grep(pattern):
        return ["grep", "-c", "-i", "-E", pattern, "jotlog.csv"]
    return [
        Scenario("regex run", "jlfind", ["-n", "-E", REGEX_RUN],
                 grep(REGEX_RUN), 1.0, memory_kib=REGEX_MEMORY_KIB),
        Scenario("regex alternatives", "jlfind", ["-n", "-E", REGEX_ALTERNATIVES],
                 grep(REGEX_ALTERNATIVES), 1.0, memory_kib=REGEX_MEMORY_KIB),
        Scenario("regex run utf8", "jlfind", ["-n", "-E", REGEX_RUN],
                 grep(REGEX_RUN), 1.0, locale="C.UTF-8",
                 memory_kib=REGEX_MEMORY_KIB),
        # Every text through the engine: within a few times the quick path.
        Scenario("regex no literal", "jlfind", ["-n", "-E", REGEX_NO_LITERAL],
                 ["{bin}/jlfind", "-n", "-E", REGEX_RUN], 4.0,
                 ok_status=(0, 1), memory_kib=REGEX_MEMORY_KIB),
    ]


# How close each streaming command comes to one pass over the file: the
# same file through `wc -l`, which only counts its line breaks.
FLOOR_WORD = "meeting"
FLOOR_ABSENT = "xylophone"
RANGE_YEAR = "2005"  # the middle of the generated ten years


def floor_scenarios():
    wc = ["wc", "-l", "jotlog.csv"]
    return [
        Scenario("floor-" + name, program, args, wc, goal, ok_status=ok)
        for name, program, args, goal, ok in [
            ("count", "jlcount", [], 1.0, (0,)),
            ("count-cat", "jlcount", ["-c"], 1.3, (0,)),
            ("count-date", "jlcount", ["-d"], 1.3, (0,)),
            ("find-count", "jlfind", ["-n", FLOOR_WORD], 1.5, (0,)),
            ("find-none", "jlfind", ["-n", FLOOR_ABSENT], 1.3, (1,)),
            ("find-table", "jlfind", [FLOOR_WORD], 2.0, (0,)),
            ("find-cat", "jlfind", ["-c", "Work"], 1.5, (0,)),
            # Six months of the ten years: each line's date field tested.
            ("find-range", "jlfind",
             ["-n", "--from", RANGE_YEAR + "-01", "--to", RANGE_YEAR + "-06"],
             1.3, (0,)),
            # Every entry checked and counted, the last 500 kept by their
            # places and read again for the table.
            ("list-count", "jldump", ["-d"], 2.5, (0,)),
        ]
    ] + [
        # The same searches in a UTF-8 locale: within 10 % of them in C.
        Scenario("floor-%s-utf8" % name, "jlfind", args, wc, goal,
                 locale="C.UTF-8", same_as="floor-" + name)
        for name, args, goal in [
            ("find-count", ["-n", FLOOR_WORD], 1.5),
            ("find-table", [FLOOR_WORD], 2.0),
        ]
    ]

def machine_scenarios():
    """The output for other programs against the table it replaces, and
    the whole file's records against one pass over it. "{bin}/" in an
    alternative stands for the built programs."""
    wc = ["wc", "-l", "jotlog.csv"]
    table = ["{bin}/jlfind", FLOOR_WORD]
    return [
        Scenario("json find", "jlfind", ["--json", FLOOR_WORD], table, 1.3),
        Scenario("csv find", "jlfind", ["--csv", FLOOR_WORD], table, 1.3),
        Scenario("json dump", "jldump", ["--json"], wc, 4.0),
        Scenario("csv dump", "jldump", ["--csv"], wc, 3.0),
        Scenario("json count by category", "jlcount", ["-c", "--json"],
                 ["{bin}/jlcount", "-c"], 1.5),
    ]


# How much slower than its C scenario a UTF-8 one may be.
SAME_AS_GOAL = 1.10


def notes_file(data_dir, lines, tags=False):
    """The generated file of the given size, with tags or not, made once and
    kept."""
    os.makedirs(data_dir, exist_ok=True)
    # Named after the generator's code too, so a changed generator makes a
    # new file.
    with open(gen_notes.__file__, "rb") as f:
        stamp = "%08x" % zlib.crc32(f.read())
    path = os.path.join(data_dir, "notes-%s%d-%s.csv"
                        % ("tagged-" if tags else "", lines, stamp))
    if not os.path.exists(path):
        print("generating %d lines into %s" % (lines, path), flush=True)
        temp = path + ".part"
        with open(temp, "wb") as out:
            gen_notes.write_notes(out, lines, seed=1, tags=tags)
        os.rename(temp, path)
    return path


class Runner:
    def __init__(self, spawn, run_dir, out_path, env):
        self.spawn = spawn
        self.run_dir = run_dir
        self.out_path = out_path
        self.env = env

    def run(self, argv, locale=None):
        """Returns (seconds, peak RSS in KiB, exit status)."""
        env = dict(self.env, LC_ALL=locale) if locale else self.env
        done = subprocess.run([self.spawn, "-o", self.out_path, "--"] + argv,
                              cwd=self.run_dir, env=env,
                              capture_output=True, text=True, check=True)
        ns, rss, status = done.stdout.split()
        return int(ns) / 1e9, int(rss), int(status)


def place(source, run_dir, archive=None):
    """Puts a fresh copy of source in place as the active file, and one of
    archive as the archive when given, and removes whatever an earlier run
    left beside them; then lets the disk settle so no write-back of the
    copies lands inside a timed run."""
    for name in ("jotlog.arc", "jotlog.csv.tmp", "jotlog.arc.tmp", "jotlog.new"):
        try:
            os.unlink(os.path.join(run_dir, name))
        except FileNotFoundError:
            pass
    for path, name in ((source, "jotlog.csv"), (archive, "jotlog.arc")):
        if path is None:
            continue
        target = os.path.join(run_dir, name)
        temp = target + ".copy"
        shutil.copyfile(path, temp)
        os.rename(temp, target)
    os.sync()


def measure(sc, runner, bin_dir, source, runs, archive=None):
    jot = [os.path.join(bin_dir, sc.program)] + sc.args
    alt = ["sh", "-c", sc.alternative] if sc.shell else [
        word.replace("{bin}", bin_dir) for word in sc.alternative]
    times = {"a": [], "b": []}
    rss = {"a": [], "b": []}
    notes = []
    place(source, runner.run_dir, archive)
    for i in range(runs + 1):
        for key, argv in (("a", jot), ("b", alt)):
            if sc.mutates:
                place(source, runner.run_dir, archive)
            seconds, kib, status = runner.run(argv, sc.locale)
            ok = sc.ok_status if key == "a" else (0, 1)
            if status not in ok:
                notes.append("%s ended with status %d" % (argv[0], status))
            if i == 0:
                continue  # the warm-up
            times[key].append(seconds)
            rss[key].append(kib)
    a_med = statistics.median(times["a"])
    b_med = statistics.median(times["b"])
    pairs = [a / b for a, b in zip(times["a"], times["b"])]
    ratio = a_med / b_med
    peak = max(rss["a"])
    return {
        "scenario": sc.name,
        "jotlog": " ".join(([("LC_ALL=" + sc.locale)] if sc.locale else [])
                           + [sc.program] + sc.args),
        "alternative": sc.alternative if sc.shell else " ".join(sc.alternative),
        "runs": runs,
        "jotlog_median_ms": round(a_med * 1000, 3),
        "alternative_median_ms": round(b_med * 1000, 3),
        "ratio_of_medians": round(ratio, 3),
        "median_pair_ratio": round(statistics.median(pairs), 3),
        "goal_ratio": sc.goal,
        "goal_met": ratio <= sc.goal,
        "jotlog_peak_rss_kib": peak,
        "alternative_peak_rss_kib": max(rss["b"]),
        "memory_goal_kib": sc.memory_kib,
        "memory_met": sc.memory_kib is None or peak <= sc.memory_kib,
        "notes": sorted(set(notes)),
    }


def machine():
    cpu = platform.processor() or "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"cpu": cpu, "cores": os.cpu_count(),
            "system": "%s %s" % (platform.system(), platform.release()),
            "load_average": round(os.getloadavg()[0], 2)}


def compare_with_c(results):
    """Each UTF-8 scenario against its C scenario, as "vs_c" and "vs_c_met":
    the ratio of their pair-by-pair ratios to the same wc -l, which the
    machine's load moves less than the times themselves."""
    by_name = {r["scenario"]: r for r in results}
    for r in results:
        base = by_name.get(r.pop("same_as", None) or "")
        if base is None:
            continue
        r["vs_c"] = round(r["median_pair_ratio"] / base["median_pair_ratio"], 3)
        r["vs_c_met"] = r["vs_c"] <= SAME_AS_GOAL


def print_table(results, skipped):
    head = ("scenario", "jotlog ms", "alt ms", "ratio", "pairs", "goal",
            "RSS KiB", "result")
    rows = []
    for r in results:
        verdict = "met" if r["goal_met"] else "MISSED"
        if r["notes"]:
            verdict = "RUN FAILED"
        if not r["memory_met"]:
            verdict += ", RSS > %d KiB" % r["memory_goal_kib"]
        rows.append((r["scenario"], "%.2f" % r["jotlog_median_ms"],
                     "%.2f" % r["alternative_median_ms"],
                     "%.2f" % r["ratio_of_medians"],
                     "%.2f" % r["median_pair_ratio"],
                     "<= %.2f" % r["goal_ratio"],
                     str(r["jotlog_peak_rss_kib"]), verdict))
    widths = [max(len(row[i]) for row in rows + [head])
              for i in range(len(head))]
    for row in [head] + rows:
        print("  ".join(cell.ljust(w) if i in (0, 7) else cell.rjust(w)
                        for i, (cell, w) in enumerate(zip(row, widths))))
    for r in results:
        if "vs_c" in r:
            print("%s: %.2f of the same command in C (goal <= %.2f): %s" % (
                r["scenario"], r["vs_c"], SAME_AS_GOAL,
                "met" if r["vs_c_met"] else "MISSED"))
    for r in results:
        for note in r["notes"]:
            print("note: %s: %s" % (r["scenario"], note))
    for name, why in skipped:
        print("skipped: %s (%s)" % (name, why))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="the built programs")
    parser.add_argument("--spawn", required=True, help="bench_spawn")
    parser.add_argument("--work", required=True,
                        help="directory for the generated files and runs")
    parser.add_argument("--quick", action="store_true",
                        help="200,000 lines and 7 runs: within a minute")
    parser.add_argument("--lines", type=int, help="lines of the large file")
    parser.add_argument("--runs", type=int, help="counted runs per command")
    parser.add_argument("--only", action="append", default=[],
                        help="run only this scenario (repeatable)")
    parser.add_argument("--floor", action="store_true",
                        help="run only the floor-* scenarios")
    parser.add_argument("--json", help="write the results here")
    args = parser.parse_args()

    bin_dir = os.path.abspath(args.bin)
    lines = args.lines or (200000 if args.quick else 1000000)
    base_runs = args.runs or (7 if args.quick else 11)
    work = os.path.abspath(args.work)
    run_dir = os.path.join(work, "notes")
    os.makedirs(run_dir, exist_ok=True)
    big = notes_file(os.path.join(work, "data"), lines)
    small = notes_file(os.path.join(work, "data"), SMALL_LINES)
    tagged = None
    merge_copy(big, os.path.join(work, "copy"))
    env = dict(os.environ, JOTLOG_PATH=run_dir, LC_ALL="C")
    env.pop("JOTLOG_HOME", None)
    runner = Runner(os.path.abspath(args.spawn), run_dir,
                    os.path.join(work, "out.txt"), env)

    started = time.monotonic()
    results, skipped = [], []
    for sc in scenarios(lines):
        if args.only and sc.name not in args.only:
            continue
        if args.floor and not sc.name.startswith("floor-"):
            continue
        if not os.access(os.path.join(bin_dir, sc.program), os.X_OK):
            skipped.append((sc.name, sc.program + " is not built"))
            continue
        # Commands of a millisecond or so need more runs to settle.
        runs = base_runs * 3 if sc.small else base_runs
        print("%-26s" % sc.name, end="", flush=True)
        if sc.tagged and tagged is None:
            tagged = notes_file(os.path.join(work, "data"), lines, tags=True)
        source = small if sc.small else tagged if sc.tagged else big
        result = measure(sc, runner, bin_dir, source, runs,
                         small if sc.archive else None)
        result["file_lines"] = SMALL_LINES if sc.small else lines
        result["same_as"] = sc.same_as
        print(" %.2f" % result["ratio_of_medians"], flush=True)
        results.append(result)
    elapsed = time.monotonic() - started
    compare_with_c(results)

    print()
    print("%d-line file (%d bytes), %s, %d cores, load %.1f; %.0f s" %
          (lines, os.path.getsize(big), machine()["cpu"], os.cpu_count(),
           os.getloadavg()[0], elapsed))
    print_table(results, skipped)
    if args.json:
        report = {"machine": machine(), "lines": lines,
                  "file_bytes": os.path.getsize(big), "quick": args.quick,
                  "seconds": round(elapsed, 1), "results": results,
                  "skipped": [{"scenario": n, "why": w} for n, w in skipped]}
        with open(args.json, "w") as f:
            json.dump(report, f, indent=2)
            f.write("\n")
        print("results written to %s" % args.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
