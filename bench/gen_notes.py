#!/usr/bin/env python3
"""Writes a realistic notes file: entry lines in the exact format jladd
writes (CR LF), dates over ten years in order, about 20 categories, texts of
2 to 20 common words.

The output depends only on the line count and the seed: the generator uses
its own random number generator so that it is the same on every Python.

Two marker words have known frequencies, for the search scenarios:
MATCH_WORD is in about 5% of the texts (in mixed case), and ABSENT_WORD in
none.

With --tags, a fifth of the notes also carry one or two tags (TAG_WORDS),
drawn from a generator of their own: the other notes are those of the file
without tags, so the scenarios on that file stay comparable.
"""

import argparse
import sys

MATCH_WORD = "invoice"
ABSENT_WORD = "zeppelin"
MATCH_PERCENT = 5
TAG_WORDS = ["#work", "#home", "#tax/2026", "#project/roof", "@anna", "@bob",
             "#health", "#work/review", "#Work", "#ideas/later"]
TAG_SHARE = 5  # one note in TAG_SHARE carries tags

CATEGORIES = [
    "Work", "General", "Home", "Ideas", "Todo", "Meeting", "Health", "Travel",
    "Finance", "Family", "Reading", "Shopping", "Garden", "Car", "Project",
    "Music", "Sport", "Learning", "Friends", "Admin",
]

WORDS = """the a to and of in for on with at from by about call meeting email
send check review plan fix write read buy pay book ask remember update
finish start order clean move bring take make talk think look find get
report draft notes budget project team client office home school doctor
dentist bank car train flight hotel dinner lunch breakfast coffee milk
bread eggs garden roof window door kitchen bike phone laptop printer
server backup password account bill rent tax form letter parcel shop
market gym run walk swim yoga music guitar piano book film show
friend family mother father sister brother kids dog cat birthday party
gift card week month year today tomorrow morning evening night monday
tuesday wednesday thursday friday weekend holiday trip visit new old
big small quick long short early late first last next important urgent
maybe again soon later done ready open closed broken fixed paid due
price list idea question answer problem issue change version release
deadline schedule agenda slides summary contract meeting room""".split()

TEN_YEARS_MINUTES = 3652 * 24 * 60
START_DAYS = 10957  # 2000-01-01 counted from 1970-01-01


class Lcg:
    """64-bit linear congruential generator (Knuth's MMIX constants)."""

    def __init__(self, seed):
        self.state = (seed * 2862933555777941757 + 3037000493) % (1 << 64)

    def below(self, n):
        self.state = (self.state * 6364136223846793005 +
                      1442695040888963407) % (1 << 64)
        return (self.state >> 33) % n


def civil_from_days(z):
    """Proleptic Gregorian date of a day count from 1970-01-01."""
    z += 719468
    era = z // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    day = doy - (153 * mp + 2) // 5 + 1
    month = mp + 3 if mp < 10 else mp - 9
    year = yoe + era * 400 + (1 if month <= 2 else 0)
    return year, month, day


def add_tags(text, tag_rng):
    """text with one or two tags put among its words, a fifth of the time."""
    if tag_rng.below(TAG_SHARE) != 0:
        return text
    words = text.split(" ")
    for _ in range(1 + tag_rng.below(2)):
        words.insert(tag_rng.below(len(words) + 1),
                     TAG_WORDS[tag_rng.below(len(TAG_WORDS))])
    return " ".join(words)[:125]


def make_text(rng):
    # Mostly short notes, now and then a long one: 2 to 20 words, about 8.
    count = 2 + min(rng.below(19), rng.below(19))
    words = [WORDS[rng.below(len(WORDS))] for _ in range(count)]
    if rng.below(100) < MATCH_PERCENT:
        word = MATCH_WORD if rng.below(2) else MATCH_WORD.capitalize()
        words[rng.below(count)] = word
    words[0] = words[0].capitalize()
    text = " ".join(words)
    return text[:125]


def write_notes(out, lines, seed, tags=False):
    rng = Lcg(seed)
    tag_rng = Lcg(seed + 7919)
    # Each entry lands somewhere in its own slot of the ten years, so the
    # stamps never go backwards.
    slot = max(1, TEN_YEARS_MINUTES // max(lines, 1))
    day_cache = {}
    buf = []
    for i in range(lines):
        minute = i * TEN_YEARS_MINUTES // lines + rng.below(slot)
        days = START_DAYS + minute // 1440
        date = day_cache.get(days)
        if date is None:
            date = "%04d-%02d-%02d" % civil_from_days(days)
            day_cache.clear()
            day_cache[days] = date
        clock = minute % 1440
        category = CATEGORIES[rng.below(len(CATEGORIES))][:10]
        text = make_text(rng)
        if tags:
            text = add_tags(text, tag_rng)
        buf.append('%s,%02d:%02d,%-10s,"%s"\r\n' %
                   (date, clock // 60, clock % 60, category, text))
        if len(buf) >= 4096:
            out.write("".join(buf).encode())
            buf.clear()
    out.write("".join(buf).encode())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", help="file to write (default: stdout)")
    parser.add_argument("--tags", action="store_true",
                        help="tags in a fifth of the notes")
    args = parser.parse_args()
    if args.out:
        with open(args.out, "wb") as out:
            write_notes(out, args.lines, args.seed, args.tags)
    else:
        write_notes(sys.stdout.buffer, args.lines, args.seed, args.tags)


if __name__ == "__main__":
    main()
