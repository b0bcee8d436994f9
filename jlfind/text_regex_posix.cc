// -E's patterns read as the C library reads an extended expression, then
// matched by the engine module, loaded from beside the programs at the
// first pattern (or linked in, in a static build).

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "regex_engine.h"
#include "text_search.h"

// The engine, or nullptr after a message.
static const RegexEngine* load_engine() {
#if defined(JOTLOG_REGEX_BUILTIN)
  return jotlog_regex_engine();
#else
  // Set only on success, so later calls return at once, while a failed load is tried again at the
  // next call.
  static const RegexEngine* engine = nullptr;
  if (engine != nullptr) return engine;
  char path[4096];
  // readlink adds no ending zero, so one byte is held back for it. On failure path becomes empty,
  // dir is 0 and the module's bare name goes to dlopen.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) n = 0;
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  // For "/opt/x/jl" the last slash is at 6, so dir is 7 and the module's name overwrites "jl".
  std::size_t dir = slash != nullptr ? static_cast<std::size_t>(slash - path) + 1 : 0;
  std::snprintf(path + dir, sizeof path - dir, "%s", JOTLOG_REGEX_MODULE);
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  auto* entry = module != nullptr
                    ? reinterpret_cast<const RegexEngine* (*)()>(
                          dlsym(module, "jotlog_regex_engine"))
                    : nullptr;
  if (entry == nullptr) {
    std::fprintf(stderr, "Error: Cannot load the pattern engine: %s\n", dlerror());
    return nullptr;
  }
  engine = entry();
  return engine;
#endif
}

int compile_text_regex(TextRegex* regex, const char* pattern,
                       bool case_sensitive, CharMode mode) {
  RegexReading reading;
  if (!read_find_pattern(pattern, mode, !case_sensitive, &reading)) return 0;
  const RegexEngine* engine = load_engine();
  RegexReason reason;
  void* compiled = engine != nullptr
                       ? engine->compile(reading.engine, mode == CharMode::utf8,
                                         &reason)
                       : nullptr;
  // Freed ahead of the checks, so that each return below is covered.
  free_regex_reading(&reading);
  // load_engine has printed its message by now, and reason was never filled in.
  if (engine == nullptr) return 0;
  if (compiled == nullptr) {
    print_invalid_pattern(pattern, reason.text);
    return 0;
  }
  regex->compiled = compiled;
  regex->literals = reading.literals;
  return 1;
}

bool text_regex_matches(const TextRegex& regex, const char* text,
                        std::size_t len) {
  // Needs a regex that compile_text_regex accepted: the engine was loaded then, so the pointer is
  // used unchecked.
  return load_engine()->find(regex.compiled, text, len, 0, nullptr, nullptr);
}

bool text_regex_find(const TextRegex& regex, const char* text, std::size_t len,
                     std::size_t at, std::size_t* from, std::size_t* to) {
  // The whole text goes in with at, so from and to count from the text's start, not from at.
  return load_engine()->find(regex.compiled, text, len, at, from, to);
}

void free_text_regex(TextRegex* regex) {
  // A null compiled makes a second call harmless.
  if (regex->compiled == nullptr) return;
  load_engine()->release(regex->compiled);
  regex->compiled = nullptr;
}
