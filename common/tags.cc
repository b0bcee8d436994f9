#include "tags.h"

#include <bit>
#include <cstring>

#include "byte_scan.h"

static bool is_sigil(char c) { return c == '#' || c == '@'; }

// fold_key in bytes mode, where only A to Z fold: inline, for the tags of
// an ASCII text, which are most.
static inline std::size_t key_of(CharMode mode, const char* p, std::size_t len,
                                 char32_t* key) {
  if (mode == CharMode::bytes) {
    auto b = static_cast<unsigned char>(p[0]);
    *key = b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
    return 1;
  }
  return fold_key(mode, p, len, key);
}

// Whether each ASCII byte is a tag character: a letter, a digit, "_",
// "-" or "/".
static constexpr struct AsciiTagChars {
  bool is[128] = {};
  constexpr AsciiTagChars() {
    for (int c = 0; c < 128; c++)
      is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '/';
  }
} ASCII_TAG_CHARS;

// The length of the tag character at p[0, len), len > 0, or 0.
static inline std::size_t tag_char_length(LazyCharMode* chars, const char* p,
                                          std::size_t len) {
  auto b = static_cast<unsigned char>(p[0]);
  if (b < 0x80) return ASCII_TAG_CHARS.is[b] ? 1 : 0;
  return letter_length(char_mode_of(chars), p, len);
}

std::size_t tag_at(LazyCharMode* chars, const char* text, std::size_t len,
                   std::size_t at) {
  if (at >= len || !is_sigil(text[at])) return 0;
  if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\t') return 0;
  std::size_t end = at + 1;
  while (end < len) {
    std::size_t n = tag_char_length(chars, text + end, len - end);
    if (n == 0) break;
    end += n;
  }
  while (end > at + 1 && (text[end - 1] == '-' || text[end - 1] == '/')) end--;
  return end > at + 1 ? end - at : 0;
}

const char* find_sigil(const char* p, std::size_t len) {
  // Signs are rare in a text and rarer in a file: passed over 16 bytes at
  // a time, the tail as the last 16, which overlap those before.
  std::size_t i = 0;
  auto hits16 = [&](std::size_t from) {
    return byte_mask16(p + from, '#') | byte_mask16(p + from, '@');
  };
  if (len >= 16) {
    for (; i + 16 <= len; i += 16) {
      std::uint32_t hits = hits16(i);
      if (hits != 0) return p + i + std::countr_zero(hits);
    }
    std::uint32_t hits = hits16(len - 16) >> (i - (len - 16));
    return hits != 0 ? p + i + std::countr_zero(hits) : nullptr;
  }
  for (; i < len; i++)
    if (is_sigil(p[i])) return p + i;
  return nullptr;
}

int next_tag(LazyCharMode* chars, const char* text, std::size_t len,
             std::size_t* at, std::size_t* tag_len) {
  for (std::size_t i = *at; i < len; i++) {
    const char* sigil = find_sigil(text + i, len - i);
    if (sigil == nullptr) break;
    i = static_cast<std::size_t>(sigil - text);
    std::size_t n = tag_at(chars, text, len, i);
    if (n == 0) continue;
    *at = i;
    *tag_len = n;
    return 1;
  }
  return 0;
}

int read_tag_want(const char* value, TagWant* want) {
  std::size_t len = std::strlen(value);
  bool bare = len == 0 || !is_sigil(value[0]);
  // A bare name reads as it would after a "#".
  const char* name = bare ? value : value + 1;
  std::size_t name_len = bare ? len : len - 1;
  if (name_len == 0 || is_sigil(name[0])) return 0;
  LazyCharMode chars = lazy_char_mode();
  std::size_t end = 0;
  while (end < name_len) {
    std::size_t n = tag_char_length(&chars, name + end, name_len - end);
    if (n == 0) return 0;
    end += n;
  }
  if (name[name_len - 1] == '-' || name[name_len - 1] == '/') return 0;
  *want = {bare ? '#' : value[0], name, name_len};
  return 1;
}

CharMode tag_mode(LazyCharMode* chars, const char* text, std::size_t len) {
  return char_mode_for(chars, text, len);
}

// How many bytes of name[0, name_len) the start of tag[0, tag_len) matches
// as a whole: 0 when it does not begin with name, folded or not.
static std::size_t matched_prefix(CharMode mode, const char* tag,
                                  std::size_t tag_len, const char* name,
                                  std::size_t name_len, bool case_sensitive) {
  if (case_sensitive) {
    if (tag_len < name_len || std::memcmp(tag, name, name_len) != 0) return 0;
    return name_len;
  }
  std::size_t i = 0, k = 0;
  while (k < name_len) {
    if (i == tag_len) return 0;
    char32_t want, got;
    k += key_of(mode, name + k, name_len - k, &want);
    i += key_of(mode, tag + i, tag_len - i, &got);
    if (got != want) return 0;
  }
  return i;
}

// The bytes of the tag tag[0, tag_len) that want names (sigil included):
// the whole tag, or its part before a "/"; 0 when it is not within want.
static std::size_t within_length(LazyCharMode* chars, const char* tag,
                                 std::size_t tag_len, const TagWant& want,
                                 bool case_sensitive) {
  if (tag_len < 2 || tag[0] != want.kind) return 0;
  CharMode mode = CharMode::bytes;
  if (!case_sensitive && (!is_ascii(tag, tag_len) || !is_ascii(want.name, want.len)))
    mode = char_mode_of(chars);
  std::size_t n = matched_prefix(mode, tag + 1, tag_len - 1, want.name,
                                 want.len, case_sensitive);
  if (n == 0) return 0;
  if (n + 1 < tag_len && tag[n + 1] != '/') return 0;
  return n + 1;
}

bool tag_is_within(LazyCharMode* chars, const char* tag, std::size_t tag_len,
                   const TagWant& want, bool case_sensitive) {
  return within_length(chars, tag, tag_len, want, case_sensitive) > 0;
}

bool carries_tags(LazyCharMode* chars, const char* text, std::size_t len,
                  const TagFilter& filter) {
  for (int w = 0; w < filter.count; w++) {
    const TagWant& want = filter.wants[w];
    bool found = false;
    // Only a sigil of the tag's kind can start it.
    const char* p = text;
    const char* end = text + len;
    while (!found && p < end) {
      p = static_cast<const char*>(
          std::memchr(p, want.kind, static_cast<std::size_t>(end - p)));
      if (p == nullptr) break;
      auto at = static_cast<std::size_t>(p - text);
      std::size_t n = tag_at(chars, text, len, at);
      found = n > 0 && tag_is_within(chars, p, n, want, filter.case_sensitive);
      p++;
    }
    if (!found) return false;
  }
  return true;
}

int compare_tags(CharMode mode, const char* a, std::size_t a_len,
                 const char* b, std::size_t b_len) {
  std::size_t i = 0, k = 0;
  while (i < a_len && k < b_len) {
    char32_t x, y;
    i += key_of(mode, a + i, a_len - i, &x);
    k += key_of(mode, b + k, b_len - k, &y);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a_len || k < b_len) return i < a_len ? 1 : -1;
  int c = std::memcmp(a, b, a_len < b_len ? a_len : b_len);
  if (c != 0) return c < 0 ? -1 : 1;
  return a_len == b_len ? 0 : (a_len < b_len ? -1 : 1);
}

bool same_tag(CharMode mode, const char* a, std::size_t a_len, const char* b,
              std::size_t b_len) {
  if (mode == CharMode::bytes && a_len != b_len) return false;
  std::size_t i = 0, k = 0;
  while (i < a_len && k < b_len) {
    char32_t x, y;
    i += key_of(mode, a + i, a_len - i, &x);
    k += key_of(mode, b + k, b_len - k, &y);
    if (x != y) return false;
  }
  return i == a_len && k == b_len;
}

std::uint64_t tag_hash(CharMode mode, const char* tag, std::size_t len) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the keys
  for (std::size_t i = 0; i < len;) {
    char32_t key;
    i += key_of(mode, tag + i, len - i, &key);
    hash = (hash ^ key) * 1099511628211ull;
  }
  return hash;
}

// Whether p[0, n) is all ASCII, for a tag's few bytes.
static inline bool ascii_only(const char* p, std::size_t n) {
  unsigned char bits = 0;
  for (std::size_t i = 0; i < n; i++) bits |= static_cast<unsigned char>(p[i]);
  return bits < 0x80;
}

bool first_of_tag(TextTags* tags, LazyCharMode* chars, std::size_t at,
                  std::size_t tag_len) {
  if (tags->count == LINE_TAGS_MAX) return false;
  const char* tag = tags->text + at;
  // Two ASCII tags compare alike in both modes; the mode is asked only of
  // a text whose tags are not, and once.
  bool ascii = ascii_only(tag, tag_len);
  for (int s = 0; s < tags->count; s++) {
    const char* other = tags->text + tags->at[s];
    CharMode mode = CharMode::bytes;
    if (!ascii || !ascii_only(other, tags->tag_len[s])) {
      if (!tags->mode_known) tags->mode = tag_mode(chars, tags->text, tags->len);
      tags->mode_known = true;
      mode = tags->mode;
    }
    if (same_tag(mode, other, tags->tag_len[s], tag, tag_len)) return false;
  }
  tags->at[tags->count] = static_cast<std::uint16_t>(at);
  tags->tag_len[tags->count++] = static_cast<std::uint16_t>(tag_len);
  return true;
}

int each_distinct_tag(LazyCharMode* chars, const char* text, std::size_t len,
                      void (*each)(void* context, std::size_t at,
                                   std::size_t tag_len),
                      void* context) {
  TextTags tags;
  tags.text = text;
  tags.len = len;
  tags.count = 0;
  tags.mode_known = false;
  std::size_t at = 0, n = 0;
  while (tags.count < LINE_TAGS_MAX && next_tag(chars, text, len, &at, &n)) {
    if (first_of_tag(&tags, chars, at, n)) each(context, at, n);
    at += n;
  }
  return tags.count;
}

std::size_t rename_tags(LazyCharMode* chars, const char* text, std::size_t len,
                        const TagWant& from, const TagWant& to, char* out,
                        std::size_t room, int* renamed) {
  std::size_t o = 0, copied = 0, at = 0, n = 0;
  *renamed = 0;
  auto put = [&](const char* p, std::size_t k) {
    if (o + k > room) return false;
    std::memcpy(out + o, p, k);
    o += k;
    return true;
  };
  while (next_tag(chars, text, len, &at, &n)) {
    std::size_t named = within_length(chars, text + at, n, from, false);
    if (named > 0) {
      // The sigil stays; the name that from matched becomes to's.
      if (!put(text + copied, at + 1 - copied) || !put(to.name, to.len))
        return SIZE_MAX;
      copied = at + named;
      ++*renamed;
    }
    at += n;
  }
  if (!put(text + copied, len - copied)) return SIZE_MAX;
  return o;
}
