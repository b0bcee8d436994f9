// -E's patterns on Windows, whose C library has no regcomp: the standard
// library's POSIX extended grammar, on patterns read first as regcomp
// reads them, so that its limits hold here too. It reports a pattern it
// cannot compile only by throwing, so this one file is built with
// exceptions, and none leaves it.

#include <cstdio>
#include <new>
#include <regex>

#include "text_search.h"

// nosubs keeps the whole match's place: marks need nothing more.
int compile_text_regex(TextRegex* regex, const char* pattern,
                       bool case_sensitive, CharMode mode) {
  RegexReading reading;
  if (!read_find_pattern(pattern, mode, !case_sensitive, &reading)) return 0;
  free_regex_reading(&reading);
  auto flags = std::regex::extended | std::regex::nosubs;
  if (!case_sensitive) flags |= std::regex::icase;
  try {
    regex->compiled = new std::regex(pattern, flags);
  } catch (const std::regex_error& e) {
    print_invalid_pattern(pattern, e.what());
    return 0;
  } catch (const std::bad_alloc&) {
    std::fputs("Error: Cannot allocate memory\n", stderr);
    return 0;
  }
  regex->literals = reading.literals;
  return 1;
}

bool text_regex_matches(const TextRegex& regex, const char* text,
                        std::size_t len) {
  // A match that takes more than the library's stack or steps ends as no
  // match rather than as an exception out of this file.
  try {
    return std::regex_search(text, text + len,
                             *static_cast<const std::regex*>(regex.compiled));
  } catch (...) {
    return false;
  }
}

bool text_regex_find(const TextRegex& regex, const char* text, std::size_t len,
                     std::size_t at, std::size_t* from, std::size_t* to) {
  try {
    std::cmatch match;
    auto flags = at == 0 ? std::regex_constants::match_default
                         : std::regex_constants::match_not_bol |
                               std::regex_constants::match_prev_avail;
    if (!std::regex_search(text + at, text + len, match,
                           *static_cast<const std::regex*>(regex.compiled),
                           flags))
      return false;
    *from = at + static_cast<std::size_t>(match.position(0));
    *to = *from + static_cast<std::size_t>(match.length(0));
    return true;
  } catch (...) {
    return false;
  }
}

void free_text_regex(TextRegex* regex) {
  delete static_cast<std::regex*>(regex->compiled);
  regex->compiled = nullptr;
}
