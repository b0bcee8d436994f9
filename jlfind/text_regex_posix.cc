// -E's patterns through the C library's regcomp and regexec.

#include <regex.h>

#include <cstdio>
#include <cstdlib>

#include "text_search.h"

// Compiles a pattern into a heap-allocated regex_t kept in regex->compiled, which both searches
// cast back and free_text_regex releases. Text_regex_find needs a pattern compiled with places
// true, since REG_NOSUB leaves the match offsets unset. On failure a message goes to stderr and
// regex->compiled keeps its old value.
int compile_text_regex(TextRegex* regex, const char* pattern,
                       bool case_sensitive, bool places) {
  auto* compiled = static_cast<regex_t*>(std::malloc(sizeof(regex_t)));
  if (compiled == nullptr) {
    std::fputs("Error: Cannot allocate memory\n", stderr);
    return 0;
  }
  // Without places a match is found faster.
  int flags = REG_EXTENDED | (places ? 0 : REG_NOSUB) |
              (case_sensitive ? 0 : REG_ICASE);
  int err = regcomp(compiled, pattern, flags);
  if (err != 0) {
    char reason[256];
    regerror(err, compiled, reason, sizeof reason);
    std::fprintf(stderr, "Error: Invalid pattern '%s': %s\n", pattern, reason);
    std::free(compiled);
    return 0;
  }
  regex->compiled = compiled;
  return 1;
}

bool text_regex_matches(const TextRegex& regex, const char* text) {
  return regexec(static_cast<const regex_t*>(regex.compiled), text, 0, nullptr,
                 0) == 0;
}

bool text_regex_find(const TextRegex& regex, const char* text, bool line_start,
                     std::size_t* from, std::size_t* to) {
  regmatch_t match;
  // Offsets count from text, not from the line's start. With REG_NOTBOL, ^b finds nothing in "b"
  // when that is the tail of "ab".
  if (regexec(static_cast<const regex_t*>(regex.compiled), text, 1, &match,
              line_start ? 0 : REG_NOTBOL) != 0)
    return false;
  *from = static_cast<std::size_t>(match.rm_so);
  *to = static_cast<std::size_t>(match.rm_eo);
  return true;
}

void free_text_regex(TextRegex* regex) {
  if (regex->compiled == nullptr) return;
  // regfree releases what regcomp allocated inside the regex_t, not the block itself, so it must
  // come before free.
  regfree(static_cast<regex_t*>(regex->compiled));
  std::free(regex->compiled);
  regex->compiled = nullptr;
}
