// jledit --retag: a tag and its descendants renamed in every note of the
// active file, the old versions kept in the archive as every change of
// jledit keeps them, or with -a in the archive's notes, in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "line_engine.h"
#include "ordered_merge.h"
#include "tags.h"
#include "text_file.h"

// What a retag renames, and where.
struct Retag {
  TagWant from;
  TagWant to;
  bool archive;  // the archive's notes, in place
  LazyCharMode* chars;
};

// The lines a pass met that carry the tag, folded into one value as
// jldel's listing is: a rewrite checks that it meets what was listed.
struct RetagPrint {
  std::int32_t lines = 0;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
};

// Called for each line of a pass that carries the tag, with its number.
using ListTagged = void (*)(void* context, std::int32_t number,
                            const TextLine& piece);

// Reads the file at reader to its end and hands each line that is a note
// of one piece and carries retag.from to list. Returns 1 with *print set,
// or 0 on a read error (errno set, nothing printed).
[[nodiscard]] int list_tagged(LineReader* reader, const Retag& retag,
                              ListTagged list, void* context,
                              RetagPrint* print);

// Copies the file at reader (from its start) to out with retag.from
// renamed in each note that carries it; a note whose text would outgrow
// TEXT_LEN bytes, or a line longer than a piece, is named on standard
// error and copied as it is. When old is not nullptr, the old version of
// each line renamed goes there. Returns 1 with *print that of the lines
// met that carry the tag, *renamed their number and *left those named, or
// 0 after a message (read error, or memory). Writes go to out unchecked.
[[nodiscard]] int rewrite_tagged(LineReader* reader, const char* path,
                                 const Retag& retag, TextWriter* out,
                                 HeldLines* old, RetagPrint* print,
                                 std::int32_t* renamed, std::int32_t* left);

// Writes the lines of old into the archive at reader, each in its place in
// time, the result to out. Returns 1, or 0 after a message.
[[nodiscard]] int merge_old_lines(HeldLines* old, LineReader* reader,
                                  const char* path, TextWriter* out);
