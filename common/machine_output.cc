#include "machine_output.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "line_engine.h"
#include "tags.h"
#include "text_chars.h"

// Bit i is set when p[i], of the 16 bytes from p, needs more than a copy
// into a JSON string: below 0x20, the quote, the backslash, DEL, or above
// 0x7F.
static unsigned care_mask(const char* p) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed, the bytes above 0x7F are below 0x20 too.
  __m128i care = _mm_or_si128(
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))));
  return static_cast<unsigned>(_mm_movemask_epi8(care));
#else
  unsigned mask = 0;
  for (int i = 0; i < 16; i++) {
    auto b = static_cast<unsigned char>(p[i]);
    bool care = b < 0x20 || b == '"' || b == '\\' || b >= 0x7F;
    mask |= static_cast<unsigned>(care) << i;
  }
  return mask;
#endif
}

// Bit i is set when p[i], of the 16 bytes from p, is "#" or "@": where a
// tag may start.
static unsigned sigil_mask(const char* p) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('#')),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('@')))));
#else
  unsigned mask = 0;
  for (int i = 0; i < 16; i++)
    mask |= static_cast<unsigned>(p[i] == '#' || p[i] == '@') << i;
  return mask;
#endif
}

// Whether any of the 8 bytes of x needs care, as care_mask tells.
static bool needs_care(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto zero_in = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  std::uint64_t low = (x - ones * 0x20) & ~x;  // below 0x20, where not high
  return ((low | x | zero_in(x ^ (ones * '"')) | zero_in(x ^ (ones * '\\')) |
           zero_in(x ^ (ones * 0x7F))) &
          highs) != 0;
}

// Whether s[0, len), shorter than 16 bytes, needs no care at all: read as
// two words that overlap, for the short fields (the date, the time, the
// category) of every record.
static inline bool short_is_plain(const char* s, std::size_t len) {
  if (len >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + len - 8, 8);
    return !needs_care(a) && !needs_care(b);
  }
  if (len >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + len - 4, 4);
    return !needs_care(a | static_cast<std::uint64_t>(b) << 32);
  }
  for (std::size_t i = 0; i < len; i++) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == '"' || b == '\\' || b >= 0x7F) return false;
  }
  return true;
}

// Copies n bytes, fewer than 16, without a call: as two words that may
// overlap.
static inline void copy_short(char* o, const char* s, std::size_t n) {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(o, &a, 8);
    std::memcpy(o + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(o, &a, 4);
    std::memcpy(o + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; i++) o[i] = s[i];
  }
}

// Writes \u00XX for the code point c (below 0x100).
static std::size_t write_u_escape(char* out, unsigned c) {
  static const char hex[] = "0123456789abcdef";
  std::memcpy(out, "\\u00", 4);
  out[4] = hex[c >> 4];
  out[5] = hex[c & 0xF];
  return 6;
}

// Writes the JSON form of the byte or sequence at s[0, left); sets *used
// to the bytes it took.
static std::size_t write_json_char(char* out, const unsigned char* s,
                                   std::size_t left, std::size_t* used) {
  unsigned char b = s[0];
  *used = 1;
  if (b < 0x80) {
    const char* named = nullptr;
    switch (b) {
      case '"': named = "\\\""; break;
      case '\\': named = "\\\\"; break;
      case '\b': named = "\\b"; break;
      case '\f': named = "\\f"; break;
      case '\n': named = "\\n"; break;
      case '\r': named = "\\r"; break;
      case '\t': named = "\\t"; break;
      default: break;
    }
    if (named != nullptr) {
      std::memcpy(out, named, 2);
      return 2;
    }
    if (b < 0x20 || b == 0x7F) return write_u_escape(out, b);
    out[0] = static_cast<char>(b);
    return 1;
  }
  std::size_t n = utf8_length(reinterpret_cast<const char*>(s), left);
  if (n == 0) {
    std::memcpy(out, "\xEF\xBF\xBD", 3);  // U+FFFD
    return 3;
  }
  *used = n;
  // The C1 controls, U+0080 to U+009F, are control characters too.
  if (n == 2 && b == 0xC2 && s[1] < 0xA0) return write_u_escape(out, s[1]);
  std::memcpy(out, s, n);
  return n;
}

std::size_t write_json_string(char* out, const char* s, std::size_t len) {
  char* o = out;
  *o++ = '"';
  if (len < 16 && short_is_plain(s, len)) {
    copy_short(o, s, len);
    o[len] = '"';
    return len + 2;
  }
  std::size_t i = 0;
  while (i < len) {
    // Most text is plain ASCII: copied 16 bytes at a time up to the next
    // byte that needs care, the last 16 of the string read as one window.
    unsigned care;
    std::size_t at;
    if (len >= 16) {
      at = i + 16 <= len ? i : len - 16;
      care = care_mask(s + at) >> (i - at);
    } else {
      at = i;
      care = 0;
      for (std::size_t k = i; k < len; k++) {
        auto b = static_cast<unsigned char>(s[k]);
        if (b < 0x20 || b == '"' || b == '\\' || b >= 0x7F) {
          care = 1u << (k - i);
          break;
        }
      }
    }
    std::size_t plain = care != 0 ? static_cast<std::size_t>(std::countr_zero(care))
                                  : (len - i < 16 ? len - i : 16);
    if (i + 16 <= len)
      std::memcpy(o, s + i, 16);  // the room holds it: 6 bytes a byte
    else
      copy_short(o, s + i, plain);
    o += plain;
    i += plain;
    if (care == 0 || i >= len) continue;
    std::size_t used = 0;
    o += write_json_char(o, reinterpret_cast<const unsigned char*>(s + i),
                         len - i, &used);
    i += used;
  }
  *o++ = '"';
  return static_cast<std::size_t>(o - out);
}

#if defined(__SSE2__)
// Bit i is set when byte i of v makes a CSV field quoted.
static unsigned csv_quoting_bytes(__m128i v) {
  __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

static unsigned csv_quoting_bytes(const char* p) {
  return csv_quoting_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
#endif

// Whether s[0, len) holds a byte that makes a CSV field quoted.
static bool csv_needs_quotes(const char* s, std::size_t len) {
#if defined(__SSE2__)
  if (len >= 16) {
    // The last window overlaps the one before.
    for (std::size_t i = 0; i + 16 < len; i += 16) {
      if (csv_quoting_bytes(s + i) != 0) return true;
    }
    return csv_quoting_bytes(s + len - 16) != 0;
  }
#endif
  for (std::size_t i = 0; i < len; i++) {
    if (s[i] == ',' || s[i] == '"' || s[i] == '\r' || s[i] == '\n') return true;
  }
  return false;
}

std::size_t write_csv_field(char* out, const char* s, std::size_t len) {
  if (!csv_needs_quotes(s, len)) {
    std::memcpy(out, s, len);
    return len;
  }
  char* o = out;
  *o++ = '"';
  for (std::size_t i = 0; i < len; i++) {
    if (s[i] == '"') *o++ = '"';
    *o++ = s[i];
  }
  *o++ = '"';
  return static_cast<std::size_t>(o - out);
}

// Writes s[0, len) as a JSON string, as write_json_string does, from a
// string readable 16 bytes past its end into room for 16 bytes past what
// it writes. Returns the end of what it wrote. With Sigils, *sigils tells
// whether s holds a "#" or "@", found in the same pass.
template <bool Sigils = false>
static char* put_json_slack(char* o, const char* s, std::size_t len,
                            bool* sigils = nullptr) {
  *o++ = '"';
  std::size_t i = 0;
  [[maybe_unused]] unsigned found = 0;
  while (i < len) {
    std::size_t left = len - i;
    unsigned care = care_mask(s + i);
    unsigned tail = left < 16 ? (1u << left) - 1 : 0xFFFF;
    if constexpr (Sigils) found |= sigil_mask(s + i) & tail;
    care &= tail;
    std::memcpy(o, s + i, 16);
    if (care == 0) {
      std::size_t step = left < 16 ? left : 16;
      o += step;
      i += step;
      continue;
    }
    auto plain = static_cast<std::size_t>(std::countr_zero(care));
    o += plain;
    i += plain;
    std::size_t used = 0;
    o += write_json_char(o, reinterpret_cast<const unsigned char*>(s + i),
                         len - i, &used);
    i += used;
  }
  if constexpr (Sigils) *sigils = found != 0;
  *o++ = '"';
  return o;
}

// Writes a field of the JSON record: from a string with slack or not.
static char* put_json(char* o, const char* s, std::size_t len, bool slack) {
  return slack ? put_json_slack(o, s, len) : o + write_json_string(o, s, len);
}

// Writes n in decimal.
static std::size_t write_number(char* out, std::int64_t n) {
  return static_cast<std::size_t>(std::to_chars(out, out + 20, n).ptr - out);
}

// Writes the literal text s.
template <std::size_t N>
static std::size_t write_text(char* out, const char (&s)[N]) {
  std::memcpy(out, s, N - 1);
  return N - 1;
}

// Where the tags of a text go, as each_distinct_tag finds them.
struct TagsOut {
  char* o;
  const char* text;
  bool json;
  bool first;
};

static void put_tag(void* context, std::size_t at, std::size_t len) {
  auto* out = static_cast<TagsOut*>(context);
  // A tag is letters, digits and "_-/": nothing to escape or quote.
  if (!out->first) *out->o++ = out->json ? ',' : ' ';
  out->first = false;
  if (out->json) *out->o++ = '"';
  std::memcpy(out->o, out->text + at, len);
  out->o += len;
  if (out->json) *out->o++ = '"';
}

// Writes the tags of text[0, len): a JSON array, or a CSV field. Most
// texts hold no sign (sigils false, when the caller's scan found none):
// then the field is empty at once.
static char* put_tags(char* o, bool json, const char* text, std::size_t len,
                      bool sigils = true) {
  static LazyCharMode chars = lazy_char_mode();
  TagsOut out = {o, text, json, true};
  if (json) *out.o++ = '[';
  if (sigils && find_sigil(text, len) != nullptr)
    (void)each_distinct_tag(&chars, text, len, put_tag, &out);
  if (json) *out.o++ = ']';
  return out.o;
}

// A line number kept in decimal: the records come in order, so the next
// one is most often the last one plus one, a carry through its digits
// rather than a division per digit.
struct DecimalCounter {
  std::int64_t value = -1;
  std::size_t len = 0;
  char digits[24];
};

// Writes n in decimal, as write_number does, by way of counter.
static std::size_t write_counted(char* out, DecimalCounter* counter,
                                 std::int64_t n) {
  std::size_t last = counter->len - 1;
  if (n == counter->value + 1 && n > 1 && counter->digits[last] != '9') {
    // The digits are copied before the last one changes: a load of all
    // of them right after a store of one would wait for the store.
    std::memcpy(out, counter->digits, 16);
    out[last] = ++counter->digits[last];
    counter->value = n;
    return counter->len;
  }
  if (n == counter->value + 1 && n > 0) {
    std::size_t i = counter->len;
    while (i > 0 && counter->digits[i - 1] == '9') counter->digits[--i] = '0';
    if (i > 0) {
      counter->digits[i - 1]++;
    } else {
      std::memmove(counter->digits + 1, counter->digits, counter->len++);
      counter->digits[0] = '1';
    }
  } else {
    counter->len = write_number(counter->digits, n);
  }
  counter->value = n;
  std::memcpy(out, counter->digits, 16);  // the room holds it
  if (counter->len > 16) std::memcpy(out + 16, counter->digits + 16, 8);
  return counter->len;
}

#if !defined(__SSE2__)
// Copies s[0, len) 16 bytes at a time: s readable, and out writable, up to
// 16 bytes past len.
static inline char* copy_slack(char* o, const char* s, std::size_t len) {
  for (std::size_t i = 0; i < len; i += 16) std::memcpy(o + i, s + i, 16);
  return o + len;
}
#endif

// Writes a CSV field as write_csv_field does, from a string with slack
// into room for 16 bytes past it. With Sigils, *sigils tells whether s
// holds a "#" or "@", found in the same pass as far as it goes.
template <bool Sigils = false>
static char* put_csv_slack(char* o, const char* s, std::size_t len,
                           bool* sigils = nullptr) {
#if defined(__SSE2__)
  [[maybe_unused]] unsigned found = 0;
  for (std::size_t i = 0; i < len; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned mask = csv_quoting_bytes(v);
    unsigned tail = len - i < 16 ? (1u << (len - i)) - 1 : 0xFFFF;
    if constexpr (Sigils) found |= sigil_mask(s + i) & tail;
    mask &= tail;
    if (mask != 0) {
      if constexpr (Sigils)
        *sigils = found != 0 || find_sigil(s + i, len - i) != nullptr;
      return o + write_csv_field(o, s, len);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), v);
  }
  if constexpr (Sigils) *sigils = found != 0;
  return o + len;
#else
  if constexpr (Sigils) *sigils = find_sigil(s, len) != nullptr;
  if (csv_needs_quotes(s, len)) return o + write_csv_field(o, s, len);
  return copy_slack(o, s, len);
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
// The mask of the bytes a round of 64 takes when `left` are left.
[[gnu::target("bmi2")]] static inline std::uint64_t round_bytes(std::size_t left) {
  return left >= 64 ? ~std::uint64_t{0} : _bzhi_u64(~std::uint64_t{0}, left);
}

// The places of "#" and "@" among the 64 bytes of v.
[[gnu::target("avx512f,avx512bw")]] static inline std::uint64_t sigil_bytes(__m512i v) {
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('#')) |
         _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('@'));
}

// put_csv_slack<true> for a text, 64 bytes a round where the processor has
// AVX-512BW: most texts in one round, each round's bytes loaded and stored
// under a mask, so that nothing past the text is read or written.
[[gnu::target("avx2,avx512f,avx512bw,bmi2")]] static char* put_csv_text_wide(
    char* o, const char* s, std::size_t len, bool* sigils) {
  std::uint64_t found = 0;
  for (std::size_t i = 0; i < len; i += 64) {
    __mmask64 tail = round_bytes(len - i);
    __m512i v = _mm512_maskz_loadu_epi8(tail, s + i);
    // Masked off, a byte reads as NUL, which is none of these.
    __mmask64 quoting = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(',')) |
                        _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"')) |
                        _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')) |
                        _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    found |= sigil_bytes(v);
    if (quoting != 0) {
      *sigils = found != 0 || find_sigil(s + i, len - i) != nullptr;
      return o + write_csv_field(o, s, len);
    }
    _mm512_mask_storeu_epi8(o + i, tail, v);
  }
  *sigils = found != 0;
  return o + len;
}

// put_json_slack<true> in the same way for a text that needs no escape;
// any other is left to it whole.
[[gnu::target("avx2,avx512f,avx512bw,bmi2")]] static char* put_json_text_wide(
    char* o, const char* s, std::size_t len, bool* sigils) {
  char* start = o;
  *o++ = '"';
  std::uint64_t found = 0;
  for (std::size_t i = 0; i < len; i += 64) {
    __mmask64 tail = round_bytes(len - i);
    __m512i v = _mm512_maskz_loadu_epi8(tail, s + i);
    __mmask64 care = _mm512_mask_cmplt_epu8_mask(tail, v, _mm512_set1_epi8(0x20)) |
                     _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(0x7F)) |
                     _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"')) |
                     _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
    if (care != 0) return put_json_slack<true>(start, s, len, sigils);
    found |= sigil_bytes(v);
    _mm512_mask_storeu_epi8(o + i, tail, v);
  }
  *sigils = found != 0;
  o += len;
  *o++ = '"';
  return o;
}

#endif

// A JSON record's text, as put_json_slack<true> writes it.
static char* put_json_text(char* o, const char* s, std::size_t len,
                           bool* sigils, [[maybe_unused]] bool wide) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide) return put_json_text_wide(o, s, len, sigils);
#endif
  return put_json_slack<true>(o, s, len, sigils);
}

// A CSV record's text, with *sigils whether it holds a "#" or "@".
static char* put_csv_text(char* o, const char* s, std::size_t len,
                          bool* sigils, [[maybe_unused]] bool wide) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide) return put_csv_text_wide(o, s, len, sigils);
#endif
  return put_csv_slack<true>(o, s, len, sigils);
}

// The JSON record of a note whose fields have slack and lie in a line as
// a reader found them, its date and time next to each other ("D,T"): in
// the usual case, every field plain, copied in steps of 16.
static char* put_json_line(char* o, const MachineNote& note) {
  // The date, the comma and the time are the line's first 16 bytes.
  constexpr unsigned date_and_time = 0xFBFF;
  if ((care_mask(note.date) & date_and_time) != 0) {
    o += write_text(o, ",\"date\":");
    o = put_json_slack(o, note.date, 10);
    o += write_text(o, ",\"time\":");
    return put_json_slack(o, note.time, 5);
  }
  o += write_text(o, ",\"date\":\"");
  std::memcpy(o, note.date, 16);
  o += 10;
  o += write_text(o, "\",\"time\":\"");
  std::memcpy(o, note.time, 16);
  o += 5;
  *o++ = '"';
  return o;
}

// The JSON record of a note whose fields lie in its line, with slack after
// it: the line number from the counter, the fields copied in blocks.
static char* put_json_in_line(char* o, const MachineNote& note,
                              DecimalCounter* counter, bool wide) {
  o += write_text(o, "{\"line\":");
  o += write_counted(o, counter, note.line);
  o = put_json_line(o, note);
  o += write_text(o, ",\"category\":");
  o = put_json_slack(o, note.category, note.category_len);
  o += write_text(o, ",\"text\":");
  bool sigils = false;
  o = put_json_text(o, note.text, note.text_len, &sigils, wide);
  o += write_text(o, ",\"tags\":");
  o = put_tags(o, true, note.text, note.text_len, sigils);
  return o + write_text(o, "}\n");
}

// The CSV record of a note whose fields have slack after them.
static char* put_csv_with_slack(char* o, const MachineNote& note,
                                DecimalCounter* counter, bool wide) {
  o += write_counted(o, counter, note.line);
  *o++ = ',';
#if defined(__SSE2__)
  // The date, the comma and the time next to each other, as a line holds
  // them, and nothing in them to quote: the line's 16 bytes as they are.
  constexpr unsigned comma_alone = 1u << 10;
  if (note.time == note.date + 11 && note.date[10] == ',' &&
      csv_quoting_bytes(note.date) == comma_alone) {
    std::memcpy(o, note.date, 16);
    o += 16;
  } else
#endif
  {
    o = put_csv_slack(o, note.date, 10);
    *o++ = ',';
    o = put_csv_slack(o, note.time, 5);
  }
  *o++ = ',';
  o = put_csv_slack(o, note.category, note.category_len);
  *o++ = ',';
  bool sigils = false;
  o = put_csv_text(o, note.text, note.text_len, &sigils, wide);
  *o++ = ',';
  o = put_tags(o, false, note.text, note.text_len, sigils);
  return o + write_text(o, "\r\n");
}

static char* put_json_record(char* o, const MachineNote& note) {
  o += write_text(o, "{\"line\":");
  o += write_number(o, note.line);
  o += write_text(o, ",\"date\":");
  o = put_json(o, note.date, 10, note.slack);
  o += write_text(o, ",\"time\":");
  o = put_json(o, note.time, 5, note.slack);
  o += write_text(o, ",\"category\":");
  o = put_json(o, note.category, note.category_len, note.slack);
  o += write_text(o, ",\"text\":");
  o = put_json(o, note.text, note.text_len, note.slack);
  o += write_text(o, ",\"tags\":");
  o = put_tags(o, true, note.text, note.text_len);
  return o + write_text(o, "}\n");
}

static char* put_csv_record(char* o, const MachineNote& note) {
  o += write_number(o, note.line);
  *o++ = ',';
  o += write_csv_field(o, note.date, 10);
  *o++ = ',';
  o += write_csv_field(o, note.time, 5);
  *o++ = ',';
  o += write_csv_field(o, note.category, note.category_len);
  *o++ = ',';
  o += write_csv_field(o, note.text, note.text_len);
  *o++ = ',';
  o = put_tags(o, false, note.text, note.text_len);
  return o + write_text(o, "\r\n");
}

// write_note_record, the texts copied by AVX-512BW when wide.
static std::size_t write_record(MachineFormat format, const MachineNote& note,
                                char* out, bool wide) {
  static DecimalCounter counter;
  bool line = note.slack && note.time == note.date + 11;
  char* o;
  if (format == MachineFormat::json && line)
    o = put_json_in_line(out, note, &counter, wide);
  else if (format == MachineFormat::csv && note.slack)
    o = put_csv_with_slack(out, note, &counter, wide);
  else if (format == MachineFormat::json)
    o = put_json_record(out, note);
  else
    o = put_csv_record(out, note);
  return static_cast<std::size_t>(o - out);
}

std::size_t write_note_record(MachineFormat format, const MachineNote& note,
                              char* out) {
  return write_record(format, note, out, widest_scans());
}

std::size_t write_note_record_narrow(MachineFormat format,
                                     const MachineNote& note, char* out) {
  return write_record(format, note, out, false);
}

void put_note_record(RecordBuffer* buffer, MachineFormat format,
                     const MachineNote& note) {
  // The fields lie in one line of the line engine: under 512 bytes.
  constexpr std::size_t most = note_record_max(512);
  static_assert(most <= RECORD_BLOCK);
  if (buffer->used + most > RECORD_BLOCK) flush_records(buffer);
  buffer->used += write_note_record(format, note, buffer->data + buffer->used);
}

void flush_records(RecordBuffer* buffer) {
  std::fwrite(buffer->data, 1, buffer->used, stdout);
  buffer->used = 0;
}

void print_notes_header(MachineFormat format) {
  if (format == MachineFormat::csv)
    std::fputs("line,date,time,category,text,tags\r\n", stdout);
}

void print_match_count(MachineFormat format, std::int64_t matches) {
  char out[64];
  char* o = out;
  o += format == MachineFormat::json ? write_text(o, "{\"matches\":")
                                     : write_text(o, "matches\r\n");
  o += write_number(o, matches);
  o += format == MachineFormat::json ? write_text(o, "}\n")
                                     : write_text(o, "\r\n");
  std::fwrite(out, 1, static_cast<std::size_t>(o - out), stdout);
}

void print_count_start(MachineFormat format, std::int64_t total,
                       bool grouped) {
  if (format == MachineFormat::csv) {
    std::fputs("key,count\r\n", stdout);
    return;
  }
  char out[64];
  char* o = out;
  o += write_text(o, "{\"total\":");
  o += write_number(o, total);
  if (grouped) o += write_text(o, ",\"groups\":[");
  std::fwrite(out, 1, static_cast<std::size_t>(o - out), stdout);
}

void print_count_group(MachineFormat format, const char* key, std::size_t len,
                       std::int64_t count, bool first) {
  // A key is a date, a category or a tag: at most a line's bytes.
  char out[json_string_max(512) + 64];
  char* o = out;
  if (len > 512) len = 512;
  if (format == MachineFormat::json) {
    if (!first) *o++ = ',';
    o += write_text(o, "{\"key\":");
    o += write_json_string(o, key, len);
    o += write_text(o, ",\"count\":");
    o += write_number(o, count);
    *o++ = '}';
  } else {
    o += write_csv_field(o, key, len);
    *o++ = ',';
    o += write_number(o, count);
    o += write_text(o, "\r\n");
  }
  std::fwrite(out, 1, static_cast<std::size_t>(o - out), stdout);
}

void print_count_end(MachineFormat format, std::int64_t total, bool grouped) {
  if (format == MachineFormat::json) {
    std::fputs(grouped ? "]}\n" : "}\n", stdout);
    return;
  }
  // A total row beside groups could be taken for a group named total.
  if (grouped) return;
  char out[64];
  char* o = out;
  o += write_text(o, "total,");
  o += write_number(o, total);
  o += write_text(o, "\r\n");
  std::fwrite(out, 1, static_cast<std::size_t>(o - out), stdout);
}
