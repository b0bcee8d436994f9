// Reading a pattern of -E, a POSIX extended regular expression as the C
// library reads it: checked against limits that keep matching linear and
// its memory bounded, written out for the matching engine, and searched
// for the literal text that every match must hold.
#pragma once

#include <cstddef>

#include "text_chars.h"

// Groups within groups, and the largest count of a {m,n}, that a pattern
// may have.
constexpr int REGEX_NESTING_MAX = 100;
constexpr int REGEX_REPEAT_MAX = 1000;

// The texts of which every match holds one; none (count 0) when no such
// set of texts is known. Bytes as they stand in the pattern; with fold,
// letters A to Z stand for both cases and no other byte folds.
constexpr int REGEX_LITERALS_MAX = 4;
constexpr std::size_t REGEX_LITERAL_MAX = 32;
struct RegexLiterals {
  int count;
  std::size_t len[REGEX_LITERALS_MAX];
  char text[REGEX_LITERALS_MAX][REGEX_LITERAL_MAX];
};

// What reading a pattern gives: the engine's form (an expression in RE2's
// syntax, zero-ended, malloc'd), or the reason it is refused.
struct RegexReading {
  char* engine;
  const char* reason;  // set when read_regex_pattern returns 0
  RegexLiterals literals;
};

// Reads pattern as the C library's regcomp reads an extended expression
// in mode (bytes: the C locale; utf8: LC_CTYPE's UTF-8 characters),
// without regard to case when fold. Its engine form matches the same text
// at the same place, leftmost-longest, except that back-references,
// \< and \>, deeper nesting and larger counts are refused. Returns 1, or 0
// with reading->reason set and nothing to free.
[[nodiscard]] int read_regex_pattern(const char* pattern, CharMode mode,
                                     bool fold, RegexReading* reading);

// read_regex_pattern for the find program: a refusal printed as "Error:
// Invalid pattern 'PATTERN': REASON" (see print_invalid_pattern).
[[nodiscard]] int read_find_pattern(const char* pattern, CharMode mode,
                                    bool fold, RegexReading* reading);

// Prints "Error: Invalid pattern 'PATTERN': REASON" on stderr.
void print_invalid_pattern(const char* pattern, const char* reason);

// Releases what read_regex_pattern took.
void free_regex_reading(RegexReading* reading);
