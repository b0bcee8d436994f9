"""Expected machine output of the find, dump and count programs: JSON Lines
records and RFC 4180 rows, built here the way a reader on the other side
reads them."""

import json


TAG_CHARS = (b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
             b"0123456789_-/")


def tags_of(text):
    """The tags of a text as a reader in the C locale sees them: # or @ at
    the start or after a space or a tab, then ASCII letters, digits and
    _-/, less a trailing - or /; each once without regard to case, as first
    written. Bytes in, bytes out."""
    found, seen = [], set()
    for i, c in enumerate(text):
        if c not in b"#@" or (i > 0 and text[i - 1] not in b" \t"):
            continue
        end = i + 1
        while end < len(text) and text[end] in TAG_CHARS:
            end += 1
        tag = text[i:end].rstrip(b"-/")
        if len(tag) > 1 and tag.lower() not in seen:
            seen.add(tag.lower())
            found.append(tag)
    return found


def json_note(line, date, time, category, text, tags=None):
    """One JSON Lines record of a note, keys in their order, no spaces; the
    fields as str (already what a JSON reader gives back); the tags those
    of the text unless given."""
    if tags is None:
        tags = [t.decode() for t in tags_of(text.encode())]
    return json.dumps({"line": line, "date": date, "time": time,
                       "category": category, "text": text, "tags": tags},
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


NOTES_HEADER = ("line", "date", "time", "category", "text", "tags")


def csv_notes(*rows):
    """The notes' CSV: the header, then a row per (line, date, time,
    category, text), the text's tags after it."""
    def with_tags(row):
        text = row[4].encode() if isinstance(row[4], str) else row[4]
        return (*row[:5], b" ".join(tags_of(text)))
    return csv_rows(NOTES_HEADER, *(with_tags(r) for r in rows))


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
