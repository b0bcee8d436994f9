#include "text_chars.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "host.h"

// The locale name that setlocale(LC_CTYPE, "") goes by.
static const char* ctype_locale_name() {
  const char* const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* variable : variables) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

static bool is_c_locale(const char* name) {
  return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

CharMode char_mode_from_environment() {
  const char* name = ctype_locale_name();
  // Setting C is cheap where loading a locale is not; a script under C
  // starts as fast as it always has.
  if (is_c_locale(name)) {
    std::setlocale(LC_CTYPE, "C");
    return CharMode::bytes;
  }
  if (use_environment_ctype()) return CharMode::utf8;
  std::setlocale(LC_CTYPE, "C");
  return CharMode::bytes;
}

LazyCharMode lazy_char_mode() {
  // A program starts in C: nothing to set.
  return {is_c_locale(ctype_locale_name()), CharMode::bytes};
}

CharMode char_mode_of(LazyCharMode* lazy) {
  if (!lazy->known) {
    lazy->mode = char_mode_from_environment();
    lazy->known = true;
  }
  return lazy->mode;
}

CharMode char_mode_for(LazyCharMode* lazy, const char* p, std::size_t len) {
  if (lazy == nullptr || (lazy->known && lazy->mode == CharMode::bytes) ||
      is_ascii(p, len))
    return CharMode::bytes;
  return char_mode_of(lazy);
}

bool is_ascii(const char* p, std::size_t len) {
  // The words ORed together without a branch each: texts are short and
  // mostly ASCII. A last word overlapping the one before covers the tail.
  std::uint64_t bits = 0, word;
  if (len < 8) {
    for (std::size_t i = 0; i < len; i++)
      bits |= static_cast<unsigned char>(p[i]);
    return (bits & 0x80) == 0;
  }
  for (std::size_t i = 0; i + 8 <= len; i += 8) {
    std::memcpy(&word, p + i, 8);
    bits |= word;
  }
  std::memcpy(&word, p + len - 8, 8);
  return ((bits | word) & 0x8080808080808080ULL) == 0;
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

std::size_t utf8_length(const char* p, std::size_t len) {
  char32_t cp;
  return decode(reinterpret_cast<const unsigned char*>(p), len, &cp);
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
  int width = char_columns(cp);
  if (width >= 0) return static_cast<std::size_t>(width);
  // Planes 2 and 3 hold only ideographs, wide by Unicode's default, also
  // those newer than the C library's data.
  if (cp >= 0x20000 && cp <= 0x3FFFD) return 2;
  return 1;  // a control character or one not yet assigned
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
constexpr char32_t INVALID_BYTE_KEY = 0x110000;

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
    *key = INVALID_BYTE_KEY + lead;
    return 1;
  }
  auto lower = static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp)));
  *key = lower < 0x80 ? cp : lower;
  return n;
}

std::size_t fold_key(CharMode mode, const char* p, std::size_t len,
                     char32_t* key) {
  return next_key(mode, p, len, key);
}

std::size_t letter_length(CharMode mode, const char* p, std::size_t len) {
  auto lead = static_cast<unsigned char>(p[0]);
  if (lead < 0x80)
    return (lead | 0x20) >= 'a' && (lead | 0x20) <= 'z' ? 1 : 0;
  if (mode == CharMode::bytes) return 0;
  char32_t cp;
  std::size_t n = decode(reinterpret_cast<const unsigned char*>(p), len, &cp);
  return n > 0 && std::iswalpha(static_cast<wint_t>(cp)) ? n : 0;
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

std::size_t control_length(CharMode mode, const char* p, std::size_t len) {
  auto lead = static_cast<unsigned char>(p[0]);
  if (lead < 0x20 || lead == 0x7F) return 1;
  // U+0080 to U+009F: C2 80 to C2 9F.
  if (mode == CharMode::utf8 && lead == 0xC2 && len >= 2) {
    auto next = static_cast<unsigned char>(p[1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

std::size_t mask_controls(CharMode mode, const char* p, std::size_t len,
                          char* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < len;) {
    std::size_t control = control_length(mode, p + i, len - i);
    if (control > 0) {
      out[n++] = '?';
      i += control;
    } else {
      out[n++] = p[i++];
    }
  }
  return n;
}

bool masks_controls(int fd) { return is_terminal(fd); }

void write_note_text(std::FILE* stream, const char* p, std::size_t len,
                     bool mask, LazyCharMode* lazy) {
  if (!mask) {
    std::fwrite(p, 1, len, stream);
    return;
  }
  CharMode mode = char_mode_for(lazy, p, len);
  char shown[512];
  while (len > 0) {
    // A piece that ends inside a character is cut before it.
    std::size_t n = whole_chars_within(mode, p, len, sizeof shown);
    std::fwrite(shown, 1, mask_controls(mode, p, n, shown), stream);
    p += n;
    len -= n;
  }
}

// COLUMNS as a positive decimal number to *columns; 0 when it is not one.
static int columns_variable(int* columns) {
  const char* value = std::getenv("COLUMNS");
  if (value == nullptr || value[0] == '\0') return 0;
  int n = 0;
  for (const char* c = value; *c != '\0'; c++) {
    if (*c < '0' || *c > '9') return 0;
    if (n <= MAX_TERMINAL_COLUMNS) n = n * 10 + (*c - '0');
  }
  if (n == 0) return 0;
  *columns = n > MAX_TERMINAL_COLUMNS ? MAX_TERMINAL_COLUMNS : n;
  return 1;
}

int terminal_columns(int fd) {
  int size = terminal_size(fd);
  if (size < 0) return 80;
  int columns;
  if (columns_variable(&columns)) return columns;
  if (size == 0) return 80;
  return size > MAX_TERMINAL_COLUMNS ? MAX_TERMINAL_COLUMNS : size;
}
