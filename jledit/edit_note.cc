#include "edit_note.h"

#include <cstring>

#include "dates.h"
#include "ordered_merge.h"

int find_line(LineReader* reader, std::int32_t number, FoundLine* found,
              std::int32_t* count) {
  *count = 0;
  for (;;) {
    // Whole runs of plain lines before the one asked for are only counted.
    PlainRun run;
    if (peek_plain_run(reader, &run, false) && *count + run.lines < number) {
      skip_plain_run(reader, run);
      *count += static_cast<std::int32_t>(run.lines);
      continue;
    }
    long long start = line_reader_offset(reader);
    if (start < 0) return -1;
    TextLine piece;
    int r = next_line(reader, &piece);
    if (r <= 0) return r;
    // The first piece is kept before the rest of a long line is read.
    copy_line(piece, found->line);
    found->len = piece.len;
    found->pieces = 0;
    bool hit = false;
    for (;;) {
      found->pieces++;
      if (is_counted_line(piece) && ++*count == number) hit = true;
      if (ends_line(piece)) break;
      r = next_line(reader, &piece);
      if (r < 0) return -1;
      if (r == 0) break;
    }
    if (hit) {
      found->number = number;
      found->start = start;
      found->end = line_reader_offset(reader);
      return found->end < 0 ? -1 : 1;
    }
  }
}

int read_note_fields(const FoundLine& found, NoteFields* fields) {
  const char* line = found.line;
  std::size_t len = found.len;
  if (found.pieces != 1 || std::memchr(line, '\0', len) != nullptr) return 0;
  if (len > 0 && line[len - 1] == '\n') len--;
  StrictFields strict;
  if (!find_strict_fields(line, len, &strict) || !starts_with_date(line) ||
      !is_time_of_day(line + TIME_POS))
    return 0;
  // The closing quote ends the line, and is not the opening one.
  if (len <= strict.text_pos || line[len - 1] != '"') return 0;
  std::memcpy(fields->date, line + DATE_POS, DATE_LEN);
  fields->date[DATE_LEN] = '\0';
  std::memcpy(fields->time, line + TIME_POS, TIME_LEN);
  fields->time[TIME_LEN] = '\0';
  std::memcpy(fields->category, line + CATEGORY_POS, strict.category_len);
  fields->category[strict.category_len] = '\0';
  fields->text = line + strict.text_pos;
  fields->text_len = len - 1 - strict.text_pos;
  return 1;
}

bool same_note(const FoundLine& found, const char* new_line,
               std::size_t new_len) {
  std::size_t len = found.len;
  if (len > 0 && found.line[len - 1] == '\n') len--;
  return new_len == len + 2 && std::memcmp(found.line, new_line, len) == 0;
}

int copy_replacing(LineReader* reader, long long start, long long end,
                   const char* line, std::size_t len, bool ordered,
                   TextWriter* out, std::int32_t* number) {
  OrderKey key;
  order_key_of(line, len, &key);
  bool pending = true;  // the new line is still to be written
  bool broken = true;   // the last line written ends with its break
  std::int32_t count = 0;
  auto put_new = [&] {
    text_write_raw(out, line, len);
    *number = ++count;
    pending = false;
  };
  for (;;) {
    long long at = line_reader_offset(reader);
    if (at < 0) return 0;
    // A run is copied as it stands where it holds neither line's place.
    PlainRun run;
    if ((!pending || !ordered) && peek_plain_run(reader, &run, true) &&
        run.crlf && (at >= end || at + static_cast<long long>(run.len) <= start)) {
      text_write_raw(out, run.data, run.len);
      skip_plain_run(reader, run);
      count += static_cast<std::int32_t>(run.lines);
      broken = true;
      continue;
    }
    TextLine piece;
    int r = next_line(reader, &piece);
    if (r == 0) break;
    if (r < 0) return 0;
    if (at == start) {  // the old line, a single piece
      if (!ordered) put_new();
      continue;
    }
    if (pending && ordered && is_counted_line(piece)) {
      OrderKey other;
      order_key_of(piece.data, piece.len, &other);
      if (order_key_less(key, other)) put_new();
    }
    // The rest of a long line follows its first piece.
    for (;;) {
      text_write(out, piece.data, piece.len);
      if (is_counted_line(piece)) count++;
      broken = piece.data[piece.len - 1] == '\n';
      if (ends_line(piece)) break;
      r = next_line(reader, &piece);
      if (r == 0) break;
      if (r < 0) return 0;
    }
  }
  if (pending) {
    if (!broken) text_write(out, "\n", 1);
    put_new();
  }
  return 1;
}
