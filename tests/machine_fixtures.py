"""Expected machine output of the find, dump and count programs: JSON Lines
records and RFC 4180 rows, built here the way a reader on the other side
reads them."""

import json


def json_note(line, date, time, category, text):
    """One JSON Lines record of a note, keys in their order, no spaces; the
    fields as str (already what a JSON reader gives back)."""
    return json.dumps({"line": line, "date": date, "time": time,
                       "category": category, "text": text},
                      separators=(",", ":"), ensure_ascii=False) + "\n"


def csv_field(value):
    """A CSV field: quoted, quotes doubled, where it holds , " CR or LF."""
    if isinstance(value, int):
        value = str(value)
    if isinstance(value, str):
        value = value.encode()
    if any(c in value for c in b',"\r\n'):
        return b'"' + value.replace(b'"', b'""') + b'"'
    return value


def csv_rows(*rows):
    """CSV rows of fields (str, bytes or int), CR LF after each."""
    return b"".join(b",".join(csv_field(f) for f in row) + b"\r\n"
                    for row in rows)


NOTES_HEADER = ("line", "date", "time", "category", "text")


def csv_notes(*rows):
    """The notes' CSV: the header, then a row per (line, date, time,
    category, text)."""
    return csv_rows(NOTES_HEADER, *rows)


def json_notes(*rows):
    return "".join(json_note(*row) for row in rows)


def json_count(total, groups=None):
    """jlcount's object: the total, and the groups as (key, count) pairs."""
    out = '{"total":%d' % total
    if groups is not None:
        out += ',"groups":[%s]' % ",".join(
            '{"key":%s,"count":%d}' % (json.dumps(k, ensure_ascii=False), n)
            for k, n in groups)
    return out + "}\n"


def csv_count(total, groups=None):
    """jlcount's CSV: the total row alone, or grouped the groups alone,
    which add up to the total."""
    if groups is None:
        return csv_rows(("key", "count"), ("total", total))
    assert sum(n for _, n in groups) == total, (total, groups)
    return csv_rows(("key", "count"), *groups)


def decode_per_byte(data):
    """data as a JSON reader gets it from the programs: UTF-8, each byte of
    no valid sequence as U+FFFD."""
    return data.decode("utf-8", errors="fffd_per_byte")


def _fffd_per_byte(error):
    return "\ufffd" * (error.end - error.start), error.end


import codecs  # noqa: E402

codecs.register_error("fffd_per_byte", _fffd_per_byte)
