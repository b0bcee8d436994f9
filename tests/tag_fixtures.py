"""Notes with tags in their texts, shared by the command-line cases of the
programs that take -t: each line's fields, and the file they make."""

# (date, time, category, text); their line numbers count from 1.
TAGGED = [
    ("2025-01-28", "09:00", "Work", "#work plan with @anna"),
    ("2025-01-29", "10:00", "Home", "#flat rent due"),
    ("2025-01-30", "11:00", "Work", "#flatmate moves in"),
    ("2025-01-30", "12:00", "Home", "pay #Flat/rent, then #tax/2026"),
    # A category holds no tags, nor does a word with a sign inside it.
    ("2025-01-31", "08:00", "#flat", "a#flat email@anna ## #"),
    ("2025-02-01", "09:00", "Work", "\t@Anna #work- #WORK"),
]


def line_of(date, time, category, text):
    return f'{date},{time},{category:<10},"{text}"\r\n'.encode()


TAGGED_FILE = b"".join(line_of(*note) for note in TAGGED)


def tagged_rows(*numbers):
    """The notes of those line numbers as (line, date, time, category,
    text) rows, for csv_notes and json_notes."""
    return [(n, *TAGGED[n - 1]) for n in numbers]
