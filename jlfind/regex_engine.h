// The matching engine of -E between the find program and the module that
// holds it (regex_engine_re2.cc): plain C, so that the C++ runtime the
// engine needs is loaded only by a search with -E.
#pragma once

#include <cstddef>

// Where the module lies, from the folder of the programs.
#define JOTLOG_REGEX_MODULE "../lib/jotlog/jotlog-regex.so"

struct RegexEngine {
  // A pattern in the engine's syntax made ready, by UTF-8 characters or by
  // bytes; nullptr with a reason of at most reason_size bytes.
  void* (*compile)(const char* pattern, bool utf8, char* reason,
                   std::size_t reason_size);
  // Whether text[at, len) holds a match, text[0, at) seen by "^" and \b;
  // with from, its leftmost-longest one's bytes [*from, *to).
  bool (*find)(const void* compiled, const char* text, std::size_t len,
               std::size_t at, std::size_t* from, std::size_t* to);
  void (*release)(void* compiled);
};

// The engine: the module's one entry.
extern "C" const RegexEngine* jotlog_regex_engine();
