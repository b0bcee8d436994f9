// The matching engine of -E between the find program and the module that
// holds it (regex_engine_re2.cc): plain C, so that the C++ runtime the
// engine needs is loaded only by a search with -E.
#pragma once

#include <cstddef>

// Where the module lies, from the folder of the programs: a folder of its
// own, which the dynamic linker's cache has no business with.
#define JOTLOG_REGEX_MODULE "../lib/jotlog/modules/jotlog-regex.so"

// Why a pattern did not compile.
struct RegexReason {
  char text[256];
};

struct RegexEngine {
  // A pattern in the engine's syntax made ready, by UTF-8 characters or by
  // bytes; nullptr with the reason.
  void* (*compile)(const char* pattern, bool utf8, RegexReason* reason);
  // Whether text[at, len) holds a match, text[0, at) seen by "^" and \b;
  // with from, its leftmost-longest one's bytes [*from, *to).
  bool (*find)(const void* compiled, const char* text, std::size_t len,
               std::size_t at, std::size_t* from, std::size_t* to);
  void (*release)(void* compiled);
};

// The engine: the module's one entry.
extern "C" const RegexEngine* jotlog_regex_engine();
