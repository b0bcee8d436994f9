// -E's engine: RE2, whose time is linear in the text and whose memory is
// bounded, matching leftmost-longest as POSIX does.

#include <re2/re2.h>

#include <cstdio>
#include <new>

#include "regex_engine.h"

// The program and its cache of states, at most.
constexpr std::int64_t ENGINE_MEMORY = 16 << 20;

static void* compile(const char* pattern, bool utf8, RegexReason* reason) {
  RE2::Options options;
  options.set_encoding(utf8 ? RE2::Options::EncodingUTF8
                            : RE2::Options::EncodingLatin1);
  options.set_longest_match(true);
  options.set_log_errors(false);
  options.set_never_capture(true);
  options.set_max_mem(ENGINE_MEMORY);
  auto* compiled = new (std::nothrow) RE2(pattern, options);
  if (compiled == nullptr) {
    std::snprintf(reason->text, sizeof reason->text, "%.200s", "Memory exhausted");
    return nullptr;
  }
  if (!compiled->ok()) {
    // The reader refused what it knows: what is left is size.
    bool size = compiled->error_code() == RE2::ErrorPatternTooLarge ||
                compiled->error_code() == RE2::ErrorRepeatSize;
    std::snprintf(reason->text, sizeof reason->text, "%.200s",
                  size ? "Regular expression too big" : compiled->error().c_str());
    delete compiled;
    return nullptr;
  }
  return compiled;
}

static bool find(const void* compiled, const char* text, std::size_t len,
                 std::size_t at, std::size_t* from, std::size_t* to) {
  const auto& regex = *static_cast<const RE2*>(compiled);
  re2::StringPiece match;
  if (!regex.Match(re2::StringPiece(text, len), at, len, RE2::UNANCHORED,
                   from != nullptr ? &match : nullptr, from != nullptr ? 1 : 0))
    return false;
  if (from != nullptr) {
    *from = static_cast<std::size_t>(match.data() - text);
    *to = *from + match.size();
  }
  return true;
}

static void release(void* compiled) { delete static_cast<RE2*>(compiled); }

extern "C" const RegexEngine* jotlog_regex_engine() {
  static const RegexEngine engine = {compile, find, release};
  return &engine;
}
