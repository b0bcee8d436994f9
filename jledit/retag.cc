#include "retag.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "entry.h"
#include "messages.h"
#include "ordered_merge.h"

static void add_to_print(RetagPrint* print, const TextLine& piece) {
  print->lines++;
  for (std::size_t i = 0; i < piece.len; i++) {
    print->hash ^= static_cast<unsigned char>(piece.data[i]);
    print->hash *= 1099511628211ull;
  }
}

// Whether piece, a line of one piece, is a note that carries the tag;
// then its fields go to *fields.
static bool carries_from(const Retag& retag, const TextLine& piece,
                         StrictFields* fields) {
  if (std::memchr(piece.data, retag.from.kind, piece.len) == nullptr ||
      !find_strict_fields(piece.data, piece.len, fields))
    return false;
  TagFilter filter;
  filter.wants[0] = retag.from;
  filter.count = 1;
  return carries_tags(retag.chars, piece.data + fields->text_pos,
                      fields->whole_text_len, filter);
}

// One pass over a file, line by line: each physical line's first piece
// with its number (0 for one that is not counted) and whether it is the
// whole line; the other pieces of a long line with more set.
struct Pass {
  LineReader* reader;
  std::int32_t count = 0;
  bool in_long_line = false;  // the pieces met continue a long line
};

// The next piece, numbered; *first tells whether it starts its line and
// *whole whether it also ends it. Returns 1, 0 at the end, -1 on a read
// error.
static int next_piece(Pass* pass, TextLine* piece, std::int32_t* number,
                      bool* first, bool* whole) {
  int r = next_line(pass->reader, piece);
  if (r <= 0) return r;
  *first = !pass->in_long_line;
  *number = is_counted_line(*piece) ? ++pass->count : 0;
  bool ends = ends_line(*piece);
  *whole = *first && ends;
  pass->in_long_line = !ends;
  return 1;
}

int list_tagged(LineReader* reader, const Retag& retag, ListTagged list,
                void* context, RetagPrint* print) {
  Pass pass = {reader};
  TextLine piece;
  std::int32_t number = 0;
  bool first = false, whole = false;
  int r;
  while ((r = next_piece(&pass, &piece, &number, &first, &whole)) > 0) {
    StrictFields fields;
    if (number == 0 || !whole || !carries_from(retag, piece, &fields)) continue;
    add_to_print(print, piece);
    list(context, number, piece);
  }
  return r == 0;
}

// Writes piece, a note that carries the tag, renamed, or as it is after
// the message when its text would outgrow TEXT_LEN. Returns whether it
// was renamed.
static bool write_renamed(const Retag& retag, const TextLine& piece,
                          const StrictFields& fields, std::int32_t number,
                          TextWriter* out) {
  char text[TEXT_LEN];
  int renamed = 0;
  std::size_t len = rename_tags(retag.chars, piece.data + fields.text_pos,
                                fields.whole_text_len, retag.from, retag.to,
                                text, sizeof text, &renamed);
  if (len == SIZE_MAX) {
    std::fprintf(stderr, "jledit: line %d would outgrow %d bytes; left as it is\n",
                 number, TEXT_LEN);
    text_write(out, piece.data, piece.len);
    return false;
  }
  std::size_t rest = fields.text_pos + fields.whole_text_len;
  text_write(out, piece.data, fields.text_pos);
  text_write(out, text, len);
  text_write(out, piece.data + rest, piece.len - rest);
  return true;
}

int rewrite_tagged(LineReader* reader, const char* path, const Retag& retag,
                   TextWriter* out, HeldLines* old, RetagPrint* print,
                   std::int32_t* renamed, std::int32_t* left) {
  Pass pass = {reader};
  TextLine piece;
  std::int32_t number = 0;
  bool first = false, whole = false;
  *renamed = 0;
  *left = 0;
  int r;
  while ((r = next_piece(&pass, &piece, &number, &first, &whole)) > 0) {
    StrictFields fields;
    if (number > 0 && first && !whole && carries_from(retag, piece, &fields)) {
      std::fprintf(stderr, "jledit: line %d is longer than %d characters; left as it is\n",
                   number, static_cast<int>(LINE_MAX_CHARS));
      ++*left;
    }
    if (number == 0 || !whole || !carries_from(retag, piece, &fields)) {
      text_write(out, piece.data, piece.len);
      continue;
    }
    add_to_print(print, piece);
    if (!write_renamed(retag, piece, fields, number, out)) {
      ++*left;
      continue;
    }
    ++*renamed;
    if (old != nullptr && !hold_piece(old, piece, true)) return 0;
  }
  if (r < 0) {
    print_read_error(path, errno);
    return 0;
  }
  return 1;
}

int merge_old_lines(HeldLines* old, LineReader* reader, const char* path,
                    TextWriter* out) {
  // The archive is in time order: the old lines go in by theirs, those of
  // one time in file order.
  LineList list;
  MergeOutcome outcome;
  return list_held_lines(old, &list) &&
         merge_ordered(reader, path, nullptr, &list, out, &outcome);
}
