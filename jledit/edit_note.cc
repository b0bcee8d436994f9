/*
 * Finds one numbered line of a notes file, checks and splits it, and prepares the edits that drop
 * or replace it during an ordered merge. FoundLine links the steps: the fields point into its
 * buffer, and its place tells the edits which line goes. The merge reaches those edits through
 * callbacks that share one LineReplacement.
 */
#include "edit_note.h"

#include <cstring>

#include "dates.h"

int find_line(LineReader* reader, std::int32_t number, FoundLine* found,
              std::int32_t* count) {
  *count = 0;
  std::int64_t entries = 0;  // lines whose first piece is counted
  for (;;) {
    // Whole runs of plain lines before the one asked for are only counted.
    PlainRun run;
    // A run that reaches number is not skipped: from *count 0 with number 5, a run of 4 passes and
    // one of 5 does not.
    if (peek_plain_run(reader, &run, false) && *count + run.lines < number) {
      skip_plain_run(reader, run);
      *count += static_cast<std::int32_t>(run.lines);
      entries += run.lines;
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
    // Counts lines, not numbers: after a plain line and a long one that takes two numbers, the
    // line numbered 4 has place 2.
    found->place = entries;
    entries += is_counted_line(piece);
    bool hit = false;
    for (;;) {
      found->pieces++;
      // A hit does not stop the loop: the rest of the line must be read for pieces and end to
      // cover it all.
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
  return new_len == len + 1 && std::memcmp(found.line, new_line, len) == 0;
}

// With left 3, a block of 2 is kept whole and left drops to 1; a block of 5 then returns 1 and
// sets left to -1, after which blocks are kept whole.
static std::int64_t keep_but_found(BaseEdits* edits, std::int64_t n) {
  auto* r = static_cast<LineReplacement*>(edits->context);
  if (r->left < 0 || r->left >= n) {
    if (r->left >= 0) r->left -= n;
    return n;
  }
  std::int64_t kept = r->left;
  r->left = -1;
  return kept;
}

static void put_new_line(BaseEdits* edits, TextWriter* out) {
  auto* r = static_cast<LineReplacement*>(edits->context);
  text_write_line(out, r->line, r->len);
}

void replace_found_line(LineReplacement* r, const FoundLine& found,
                        const char* new_line, std::size_t new_len) {
  r->edits.keep = keep_but_found;
  r->edits.replace = new_line != nullptr ? put_new_line : nullptr;
  r->edits.context = r;
  r->left = found.place;
  // Only the pointer is stored, so the new line must outlive the merge, as must *r, which is the
  // context.
  r->line = new_line;
  r->len = new_len;
}
