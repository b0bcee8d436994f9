#include "text_chars.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#ifndef _WIN32
// The locale name that setlocale(LC_CTYPE, "") goes by.
static const char* ctype_locale_name() {
  const char* const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* variable : variables) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

// "UTF-8" as glibc names it; "utf8" and "UTF8" as other systems may.
static bool is_utf8_codeset(const char* codeset) {
  const char* want = "utf8";
  for (const char* c = codeset; *c != '\0'; c++) {
    if (*c == '-') continue;
    char lower = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
    if (*want == '\0' || lower != *want) return false;
    want++;
  }
  return *want == '\0';
}
#endif

CharMode char_mode_from_environment() {
#ifdef _WIN32
  // No wcwidth in the Windows C library: characters stay bytes there.
  return CharMode::bytes;
#else
  const char* name = ctype_locale_name();
  // Setting C is cheap where loading a locale is not; a script under C
  // starts as fast as it always has.
  if (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
    std::setlocale(LC_CTYPE, "C");
    return CharMode::bytes;
  }
  if (std::setlocale(LC_CTYPE, "") != nullptr &&
      is_utf8_codeset(nl_langinfo(CODESET)))
    return CharMode::utf8;
  std::setlocale(LC_CTYPE, "C");
  return CharMode::bytes;
#endif
}

bool is_ascii(const char* p, std::size_t len) {
  if (len < 8) {
    for (std::size_t i = 0; i < len; i++)
      if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
  }
  // Words gathered up and asked about once, the last one ending at len
  // (over the one before, where len is no multiple of 8).
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i + 8 < len; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    seen |= word;
  }
  std::uint64_t last;
  std::memcpy(&last, p + len - 8, 8);
  return ((seen | last) & 0x8080808080808080ULL) == 0;
}

// The code point of the valid UTF-8 sequence at p[0, len) to *cp, and its
// length; 0 when p starts no valid sequence.
static std::size_t decode(const unsigned char* p, std::size_t len,
                          char32_t* cp) {
  unsigned char lead = p[0];
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  // The second byte's range also rules out overlong forms, surrogates and
  // code points past U+10FFFF.
  std::size_t n;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (len < n || p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  *cp = value;
  return n;
}

std::size_t char_length(CharMode mode, const char* p, std::size_t len) {
  if (mode == CharMode::bytes) return 1;
  char32_t cp;
  std::size_t n = decode(reinterpret_cast<const unsigned char*>(p), len, &cp);
  return n == 0 ? 1 : n;
}

std::size_t whole_chars_within(CharMode mode, const char* p, std::size_t len,
                               std::size_t max) {
  if (len <= max) return len;
  if (mode == CharMode::bytes) return max;
  std::size_t kept = 0;
  for (;;) {
    std::size_t n = char_length(mode, p + kept, len - kept);
    if (kept + n > max) return kept;
    kept += n;
  }
}

static std::size_t code_point_width(char32_t cp) {
  if (cp < 0x80) return 1;
#ifdef _WIN32
  return 1;
#else
  int width = wcwidth(static_cast<wchar_t>(cp));
  if (width >= 0) return static_cast<std::size_t>(width);
  // Planes 2 and 3 hold only ideographs, wide by Unicode's default, also
  // those newer than the C library's data.
  if (cp >= 0x20000 && cp <= 0x3FFFD) return 2;
  return 1;  // a control character or one not yet assigned
#endif
}

// The length of the character at p[0, len) in utf8 mode, its columns to
// *width.
static std::size_t measure_char(const char* p, std::size_t len,
                                std::size_t* width) {
  char32_t cp;
  std::size_t n = decode(reinterpret_cast<const unsigned char*>(p), len, &cp);
  if (n == 0) {
    *width = 1;
    return 1;
  }
  *width = code_point_width(cp);
  return n;
}

std::size_t display_width(CharMode mode, const char* p, std::size_t len) {
  if (mode == CharMode::bytes) return len;
  std::size_t columns = 0;
  std::size_t i = 0;
  while (i < len) {
    if (static_cast<unsigned char>(p[i]) < 0x80) {
      columns++;
      i++;
      continue;
    }
    std::size_t width;
    i += measure_char(p + i, len - i, &width);
    columns += width;
  }
  return columns;
}

std::size_t cut_to_columns(CharMode mode, const char* p, std::size_t len,
                           std::size_t columns, std::size_t* width) {
  if (mode == CharMode::bytes) {
    std::size_t kept = len < columns ? len : columns;
    *width = kept;
    return kept;
  }
  std::size_t kept = 0, used = 0;
  while (kept < len) {
    std::size_t w;
    std::size_t n = measure_char(p + kept, len - kept, &w);
    if (used + w > columns) break;
    used += w;
    kept += n;
  }
  *width = used;
  return kept;
}

bool needs_char_fold(CharMode mode, const char* needle,
                     std::size_t needle_len) {
  return mode == CharMode::utf8 && !is_ascii(needle, needle_len);
}

// An invalid byte's key: past every code point, so it equals only itself.
constexpr char32_t k_invalid_byte_key = 0x110000;

// The lower-case form of the character at p[0, len) to *key, and its
// length.
static std::size_t next_key(CharMode mode, const char* p, std::size_t len,
                            char32_t* key) {
  auto lead = static_cast<unsigned char>(p[0]);
  if (lead < 0x80) {
    *key = lead >= 'A' && lead <= 'Z' ? lead - 'A' + 'a' : lead;
    return 1;
  }
  if (mode == CharMode::bytes) {
    *key = lead;
    return 1;
  }
  char32_t cp;
  std::size_t n = decode(reinterpret_cast<const unsigned char*>(p), len, &cp);
  if (n == 0) {
    *key = k_invalid_byte_key + lead;
    return 1;
  }
  auto lower = static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp)));
  *key = lower < 0x80 ? cp : lower;
  return n;
}

// Whether needle's keys follow at data: 1, 0, or -1 when data ends first
// (so that no later place can hold them either).
static int keys_follow(CharMode mode, const char* data, std::size_t len,
                       const char* needle, std::size_t needle_len) {
  std::size_t i = 0, k = 0;
  while (k < needle_len) {
    if (i == len) return -1;
    char32_t want, got;
    k += next_key(mode, needle + k, needle_len - k, &want);
    i += next_key(mode, data + i, len - i, &got);
    if (got != want) return 0;
  }
  return 1;
}

const char* find_folded(CharMode mode, const char* data, std::size_t len,
                        const char* needle, std::size_t needle_len) {
  if (needle_len == 0) return data;
  char32_t first;
  std::size_t first_len = next_key(mode, needle, needle_len, &first);
  std::size_t i = 0;
  while (i < len) {
    // An ASCII byte is a character of its own with an ASCII key, and no
    // other byte starts one: a scan for either kind steps over the other.
    bool ascii = static_cast<unsigned char>(data[i]) < 0x80;
    if (ascii != (first < 0x80)) {
      i++;
      continue;
    }
    char32_t key;
    std::size_t n = next_key(mode, data + i, len - i, &key);
    if (key == first) {
      int follow = keys_follow(mode, data + i + n, len - i - n,
                               needle + first_len, needle_len - first_len);
      if (follow > 0) return data + i;
      if (follow < 0) return nullptr;
    }
    i += n;
  }
  return nullptr;
}

// COLUMNS as a positive decimal number to *columns; 0 when it is not one.
static int columns_variable(int* columns) {
  const char* value = std::getenv("COLUMNS");
  if (value == nullptr || value[0] == '\0') return 0;
  int n = 0;
  for (const char* c = value; *c != '\0'; c++) {
    if (*c < '0' || *c > '9') return 0;
    if (n <= k_max_terminal_columns) n = n * 10 + (*c - '0');
  }
  if (n == 0) return 0;
  *columns = n > k_max_terminal_columns ? k_max_terminal_columns : n;
  return 1;
}

// The columns of the terminal at fd, 0 when it does not say, or -1 when
// fd is not a terminal.
static int terminal_size(int fd) {
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (handle == INVALID_HANDLE_VALUE ||
      !GetConsoleScreenBufferInfo(handle, &info))
    return -1;
  return info.srWindow.Right - info.srWindow.Left + 1;
#else
  if (!isatty(fd)) return -1;
  struct winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
#endif
}

int terminal_columns(int fd) {
  int size = terminal_size(fd);
  if (size < 0) return 80;
  int columns;
  if (columns_variable(&columns)) return columns;
  if (size == 0) return 80;
  return size > k_max_terminal_columns ? k_max_terminal_columns : size;
}
