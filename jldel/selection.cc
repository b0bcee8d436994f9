#include "selection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host.h"

#include "entry.h"
#include "messages.h"

static void add_to_print(SelectionPrint* print, const TextLine& piece) {
  for (std::size_t i = 0; i < piece.len; i++) {
    print->hash ^= static_cast<unsigned char>(piece.data[i]);
    print->hash *= 1099511628211ull;
  }
}

bool same_print(const SelectionPrint& a, const SelectionPrint& b) {
  return a.lines == b.lines && a.hash == b.hash;
}

// Whether line is a note that carries the selection's tags, or there are
// none. The tags are read from the whole text, as the strict reader finds
// it.
static bool carries_selected_tags(const Selection& select,
                                  const TextLine& line) {
  if (select.tags == nullptr || select.tags->count == 0) return true;
  StrictFields fields;
  return find_strict_fields(line.data, line.len, &fields) &&
         carries_tags(select.chars, line.data + fields.text_pos,
                      fields.whole_text_len, *select.tags);
}

// Asked only for counted pieces, which hold at least 10 characters.
static bool is_selected(const Selection& select, std::int32_t number,
                        const TextLine& line) {
  bool picked;
  if (select.target_line > 0)
    picked = number == select.target_line;
  else if (select.target_date != nullptr)
    picked = std::memcmp(line.data, select.target_date, DATE_LEN) == 0;
  else if (select.range.given)
    picked = in_date_range(select.range, line.data);
  else
    picked = select.tags != nullptr && select.tags->count > 0;
  return picked && carries_selected_tags(select, line);
}

// Whether the run of plain lines at the reader (see peek_plain_run) holds
// none that can be selected: the selection is by number and its line lies
// beyond the run or came before it; a date or a range looks at every line. Returns
// true with *run set.
static bool unselected_run(LineReader* reader, const Selection& select,
                           std::int32_t count, bool check_crlf, PlainRun* run) {
  if (select.target_line <= 0) return false;
  if (!peek_plain_run(reader, run, check_crlf)) return false;
  return count + run->lines < select.target_line ||
         count >= select.target_line;
}

static void take_piece(const TextLine& piece, const Selection& select,
                       std::int32_t* count, PhysicalLine* line) {
  line->pieces++;
  line->broken = piece.data[piece.len - 1] == '\n';
  if (!is_counted_line(piece)) return;
  ++*count;
  if (line->numbered++ == 0) line->first_number = *count;
  if (is_selected(select, *count, piece)) line->selected = true;
}

// Reads the rest of the physical line whose first piece next_line has just
// delivered, numbering its pieces on from *count. Returns 1, or 0 on a read
// error. The first piece's data stays valid when it is the only one.
static int scan_line(LineReader* reader, const TextLine& first,
                     const Selection& select, std::int32_t* count,
                     PhysicalLine* line) {
  line->pieces = 0;
  line->numbered = 0;
  line->selected = false;
  take_piece(first, select, count, line);
  if (ends_line(first)) return 1;
  // A piece that does not end its line holds no line break, so on disk it
  // is exactly its characters.
  long long pos = line_reader_offset(reader);
  if (pos < 0) return 0;
  line->start = pos - static_cast<long long>(first.len);
  for (;;) {
    TextLine piece;
    int r = next_line(reader, &piece);
    if (r < 0) return 0;
    if (r == 0) return 1;
    take_piece(piece, select, count, line);
    if (ends_line(piece)) return 1;
  }
}

// Hands each piece of the physical line just scanned to take, with whether
// it is the line's last: the piece at hand, or all its pieces read again
// from its start. Returns 1 with the reader after the line, or 0 on a read
// error.
template <typename Take>
static int replay_line(LineReader* reader, const TextLine& piece,
                       const PhysicalLine& line, Take take) {
  if (line.pieces == 1) {
    take(piece, true);
    return 1;
  }
  if (!line_reader_seek(reader, line.start)) return 0;
  for (int i = 0; i < line.pieces; i++) {
    TextLine p;
    if (next_line(reader, &p) != 1) return 0;
    take(p, i + 1 == line.pieces);
  }
  return 1;
}

// Moves the reader to the next selected line, skipping the runs of plain
// lines that cannot hold one; a run is copied to copy_runs when it is
// given and every break in it is CR LF. Returns 1 with *piece its first
// piece and *line scanned; 0 at the end; -1 on a read error.
static int next_selected(LineReader* reader, const Selection& select,
                         std::int32_t* count, TextWriter* keep,
                         TextLine* piece, PhysicalLine* line) {
  for (;;) {
    PlainRun run;
    if (unselected_run(reader, select, *count, keep != nullptr, &run) &&
        (keep == nullptr || run.crlf)) {
      if (keep != nullptr) text_write_raw(keep, run.data, run.len);
      skip_plain_run(reader, run);
      *count += static_cast<std::int32_t>(run.lines);
      continue;
    }
    int r = next_line(reader, piece);
    if (r <= 0) return r;
    if (!scan_line(reader, *piece, select, count, line)) return -1;
    if (line->selected) return 1;
    auto copy = [&](const TextLine& p, bool) {
      text_write(keep, p.data, p.len);
    };
    if (keep != nullptr && !replay_line(reader, *piece, *line, copy))
      return -1;
  }
}

// Hands each piece of each selected line to take(piece, i, last, line),
// with i its place in the line from 0 and whether it is the last, and
// copies the other lines to keep when it is given; without keep, the line
// of a number is the last one read. Returns 1, or 0 on a read error.
template <typename Take>
static int each_selected(LineReader* reader, const Selection& select,
                         std::int32_t* count, TextWriter* keep, Take take) {
  TextLine piece;
  PhysicalLine line;
  for (;;) {
    int r = next_selected(reader, select, count, keep, &piece, &line);
    if (r <= 0) return r == 0;
    int i = 0;
    auto each = [&](const TextLine& p, bool last) { take(p, i++, last, line); };
    if (!replay_line(reader, piece, line, each)) return 0;
    // One number selects one line: the rest cannot hold another.
    if (keep == nullptr && select.target_line > 0) return 1;
  }
}

int list_selected(LineReader* reader, const Selection& select, ListPiece list,
                  void* context, SelectionPrint* shown, std::int32_t* count,
                  std::int32_t* selected) {
  *count = 0;
  *selected = 0;
  std::int32_t number = 0;
  return each_selected(reader, select, count, nullptr,
                       [&](const TextLine& p, int i, bool last,
                           const PhysicalLine& line) {
                         if (i == 0) number = line.first_number;
                         add_to_print(shown, p);
                         if (is_counted_line(p)) list(context, number++, p, last);
                         if (!last) return;
                         shown->lines++;
                         *selected += line.numbered;
                       });
}

int split_selected(LineReader* reader, const Selection& select,
                   TextWriter* keep, TextWriter* take, SelectionPrint* taken,
                   std::int32_t* numbered) {
  std::int32_t count = 0;
  return each_selected(reader, select, &count, keep,
                       [&](const TextLine& p, int, bool last,
                           const PhysicalLine& line) {
                         if (take != nullptr) text_write(take, p.data, p.len);
                         add_to_print(taken, p);
                         if (!last) return;
                         taken->lines++;
                         // The next line taken must not continue this one.
                         if (!line.broken && take != nullptr)
                           text_write(take, "\n", 1);
                         *numbered += line.numbered;
                       });
}

int hold_selected(LineReader* reader, int fd, const Selection& select,
                  const char* path, HeldLines* held) {
  std::int32_t count = 0;
  int held_ok = 1;
  auto hold = [&](const TextLine& p, int i, bool, const PhysicalLine&) {
    held_ok = held_ok && hold_piece(held, p, i == 0);
  };
  bool read = seek_file(fd, 0, SEEK_SET) == 0;
  if (read) {
    line_reader_init(reader, fd);
    read = each_selected(reader, select, &count, nullptr, hold);
  }
  if (!read) print_read_error(path, errno);
  return read && held_ok;
}
