// A quick search for a text in a run of lines, so that the find program
// parses only the lines that may match; and the one case folding of its
// searches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "line_engine.h"
#include "regex_pattern.h"
#include "text_chars.h"

// A to Z as a to z; every other byte as it is, whatever the locale says.
constexpr char fold_letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where needle[0, needle_len) first occurs in data[0, len), or nullptr.
// Bytes compare exactly or, with fold, with the letters A to Z taken as a
// to z (as the find program's search compares). An empty needle occurs at
// data. data must be readable 63 bytes past len (the line engine's pieces
// and runs are). Looks at many places at once, with AVX2 where the line
// engine uses it.
const char* find_text(const char* data, std::size_t len, const char* needle,
                      std::size_t needle_len, bool fold);

// A needle made ready once for many searches of it, as the find program
// searches a file run by run. Its fields are the search's own.
constexpr std::size_t NEEDLE_HEAD = 32;  // bytes compared at once
struct TextNeedle {
  const char* text;
  std::size_t len;
  bool fold;
  // The first and last byte as the vector search looks for them: a byte v
  // may be one when (v | bits) == want.
  char first_want, first_bits, last_want, last_bits;
  // The same for the byte in the middle, which the widest search tests
  // too: fewer places that only look like the needle at its ends.
  std::size_t middle;
  char middle_want, middle_bits;
  // The same for each of the first NEEDLE_HEAD bytes, zeros past the end,
  // and the mask of those that are the needle's.
  char head_want[NEEDLE_HEAD];
  char head_bits[NEEDLE_HEAD];
  std::uint32_t head_mask;
  std::size_t near_break;  // see skip_near_breaks; 0: none
};

// Makes needle ready to find text[0, len) as find_text finds it with fold.
// text must stay as it is while needle is used.
void prepare_needle(TextNeedle* needle, const char* text, std::size_t len,
                    bool fold);

// Makes find_needle pass over the places that lie within `columns` bytes
// (at most NEEDLE_HEAD) after a LF of the data searched: the places of a
// line's first `columns` bytes, where the find program does not take a
// pattern, seen where the line's start is among the data.
void skip_near_breaks(TextNeedle* needle, std::size_t columns);

// find_text for a prepared needle: the same place, on the same terms (but
// for the places skip_near_breaks passes over).
const char* find_needle(const char* data, std::size_t len,
                        const TextNeedle& needle);

// The first place in data[0, len) where any of needles[0, count) occurs,
// as find_needle finds each; every needle at most NEEDLE_HEAD bytes when
// count > 1.
const char* find_any_needle(const char* data, std::size_t len,
                            const TextNeedle* needles, int count);

// find_needle without AVX2, whatever the processor has.
const char* find_needle_baseline(const char* data, std::size_t len,
                                 const TextNeedle& needle);

// Every way find_needle may search on this processor (AVX-512BW, AVX2,
// the baseline), into each: for tests, which hold them all to one answer
// where find_needle takes only the widest. Returns how many.
using NeedleSearch = const char* (*)(const char*, std::size_t,
                                     const TextNeedle&);
int needle_searches(NeedleSearch (&each)[3]);

// The most bytes find_in_column looks at in each line.
constexpr std::size_t COLUMN_WINDOW = 16;

// The first line of a run with places, from line `from` on, that holds the
// needle inside its bytes [column, column + width), width at most
// COLUMN_WINDOW: as find_needle would find it there, but looking at each
// line's window alone, as for a field at a fixed place. Returns the line
// with *where the occurrence's place in it (the first one in the window),
// or run.lines when no line does. A window may reach past its line: the
// caller checks the place against the line's fields.
std::size_t find_in_column(const PlainLines& lines, std::size_t from,
                           std::size_t column, std::size_t width,
                           const TextNeedle& needle, std::size_t* where);


// A pattern of -E: a POSIX extended regular expression, made ready once.
// compiled is the host's own (text_regex_posix.cc, text_regex_win32.cc).
struct TextRegex {
  void* compiled = nullptr;
  RegexLiterals literals = {};  // of which every match holds one
};

// Makes pattern ready to be matched against texts, without regard to case
// unless case_sensitive, by mode's characters (utf8: those of LC_CTYPE).
// Returns 1, or 0 after "Error: Invalid pattern '...': REASON".
[[nodiscard]] int compile_text_regex(TextRegex* regex, const char* pattern,
                                     bool case_sensitive, CharMode mode);

// Whether text[0, len) holds a match of regex. text[len] is readable.
bool text_regex_matches(const TextRegex& regex, const char* text,
                        std::size_t len);

// The leftmost-longest match of regex in text[at, len) after text[0, at),
// which "^" and \b see. Returns whether there is one, with its bytes
// [*from, *to) counted from text.
bool text_regex_find(const TextRegex& regex, const char* text, std::size_t len,
                     std::size_t at, std::size_t* from, std::size_t* to);

// Releases what compile_text_regex took.
void free_text_regex(TextRegex* regex);

// An estimate of how rarely the quick search stops at text[0, len) in
// notes: higher is rarer. It looks at the first and the last byte, which
// the search tests first, by how often letters come in English text, and
// at the length.
int needle_rarity(const char* text, std::size_t len);
