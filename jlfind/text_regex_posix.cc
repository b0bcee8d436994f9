// -E's patterns through RE2, whose time is linear in the text and whose
// memory is bounded: read first as the C library reads an extended
// expression, then matched leftmost-longest as POSIX matches.

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "text_search.h"

// The engine's program and its cache of states, at most.
constexpr std::int64_t ENGINE_MEMORY = 16 << 20;

int compile_text_regex(TextRegex* regex, const char* pattern,
                       bool case_sensitive, CharMode mode) {
  RegexReading reading;
  if (!read_regex_pattern(pattern, mode, !case_sensitive, &reading)) {
    std::fprintf(stderr, "Error: Invalid pattern '%s': %s\n", pattern,
                 reading.reason);
    return 0;
  }
  RE2::Options options;
  options.set_encoding(mode == CharMode::utf8 ? RE2::Options::EncodingUTF8
                                              : RE2::Options::EncodingLatin1);
  options.set_longest_match(true);
  options.set_log_errors(false);
  options.set_never_capture(true);
  options.set_max_mem(ENGINE_MEMORY);
  auto* compiled = new (std::nothrow) RE2(reading.engine, options);
  free_regex_reading(&reading);
  if (compiled == nullptr) {
    std::fputs("Error: Cannot allocate memory\n", stderr);
    return 0;
  }
  if (!compiled->ok()) {
    // The reader refused what it knows: what is left is size.
    bool size = compiled->error_code() == RE2::ErrorPatternTooLarge ||
                compiled->error_code() == RE2::ErrorRepeatSize;
    std::fprintf(stderr, "Error: Invalid pattern '%s': %s\n", pattern,
                 size ? "Regular expression too big" : compiled->error().c_str());
    delete compiled;
    return 0;
  }
  regex->compiled = compiled;
  regex->literals = reading.literals;
  return 1;
}

bool text_regex_matches(const TextRegex& regex, const char* text,
                        std::size_t len) {
  const auto& compiled = *static_cast<const RE2*>(regex.compiled);
  return compiled.Match(re2::StringPiece(text, len), 0, len, RE2::UNANCHORED,
                        nullptr, 0);
}

bool text_regex_find(const TextRegex& regex, const char* text, std::size_t len,
                     std::size_t at, std::size_t* from, std::size_t* to) {
  const auto& compiled = *static_cast<const RE2*>(regex.compiled);
  re2::StringPiece match;
  if (!compiled.Match(re2::StringPiece(text, len), at, len, RE2::UNANCHORED,
                      &match, 1))
    return false;
  *from = static_cast<std::size_t>(match.data() - text);
  *to = *from + match.size();
  return true;
}

void free_text_regex(TextRegex* regex) {
  delete static_cast<RE2*>(regex->compiled);
  regex->compiled = nullptr;
}
