#include "regex_pattern.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "text_search.h"

// The reasons, in the C library's words where it refuses the same.
static const char UNMATCHED_PAREN[] = "Unmatched ( or \\(";
static const char UNMATCHED_BRACKET[] = "Unmatched [, [^, [:, [., or [=";
static const char UNMATCHED_BRACE[] = "Unmatched \\{";
static const char BAD_INTERVAL[] = "Invalid content of \\{\\}";
static const char BAD_PRECEDING[] = "Invalid preceding regular expression";
static const char BAD_RANGE[] = "Invalid range end";
static const char BAD_CLASS[] = "Invalid character class name";
static const char BAD_COLLATION[] = "Invalid collation character";
static const char TRAILING_BACKSLASH[] = "Trailing backslash";
static const char TOO_BIG[] = "Regular expression too big";
static const char NO_MEMORY[] = "Memory exhausted";
static const char BAD_CHARACTER[] = "Invalid multibyte character";
static const char NESTED[] = "Parentheses nested too deeply";
static const char BACK_REFERENCE[] = "Back-references are not supported";
static const char WORD_EDGE[] = "\\< and \\> are not supported (use \\b)";

// ---- sets of characters ----------------------------------------------

// Bytes in bytes mode, code points in utf8 mode.
static std::uint32_t char_limit(CharMode mode) {
  return mode == CharMode::utf8 ? 0x110000 : 0x100;
}

struct CharSet {
  std::uint64_t* bits;
  std::uint32_t limit;
};

static bool make_set(CharSet* set, CharMode mode) {
  set->limit = char_limit(mode);
  set->bits = static_cast<std::uint64_t*>(
      std::calloc((set->limit + 63) / 64, sizeof(std::uint64_t)));
  return set->bits != nullptr;
}

static bool in_set(const CharSet& set, std::uint32_t c) {
  return c < set.limit && (set.bits[c / 64] >> (c % 64) & 1) != 0;
}

static void put_in_set(CharSet* set, std::uint32_t c, bool on) {
  if (c >= set->limit) return;
  std::uint64_t bit = std::uint64_t{1} << (c % 64);
  set->bits[c / 64] = on ? set->bits[c / 64] | bit : set->bits[c / 64] & ~bit;
}

// The case fold the C library applies to pattern and text alike under
// REG_ICASE: tolower on bytes, towupper on wide characters.
static std::uint32_t fold_char(CharMode mode, std::uint32_t c) {
  if (mode == CharMode::utf8)
    return static_cast<std::uint32_t>(std::towupper(static_cast<wint_t>(c)));
  return static_cast<std::uint32_t>(std::tolower(static_cast<int>(c)));
}

// The characters that fold to another, with what they fold to: found once
// per mode (case pairs lie below U+20000).
struct FoldPair {
  std::uint32_t from, to;
};
struct FoldPairs {
  FoldPair* pairs;
  std::size_t count;
  bool made;
};

static const FoldPairs* fold_pairs(CharMode mode) {
  static FoldPairs by_mode[2];
  FoldPairs& found = by_mode[mode == CharMode::utf8 ? 1 : 0];
  if (found.made) return &found;
  std::uint32_t limit = mode == CharMode::utf8 ? 0x20000 : 0x100;
  std::size_t count = 0;
  for (int pass = 0; pass < 2; pass++) {
    count = 0;
    for (std::uint32_t c = 0; c < limit; c++) {
      std::uint32_t to = fold_char(mode, c);
      if (to == c) continue;
      if (pass == 1) found.pairs[count] = {c, to};
      count++;
    }
    if (pass == 0) {
      found.pairs = static_cast<FoldPair*>(std::malloc((count + 1) * sizeof(FoldPair)));
      if (found.pairs == nullptr) return nullptr;
    }
  }
  found.count = count;
  found.made = true;
  return &found;
}

// Makes set the characters whose fold is in it, as a folded pattern's set
// matches a folded text.
static bool close_under_fold(CharSet* set, CharMode mode) {
  const FoldPairs* pairs = fold_pairs(mode);
  if (pairs == nullptr) return false;
  // Each `from` goes by its `to` alone, as the set was before.
  bool* on = static_cast<bool*>(std::malloc(pairs->count + 1));
  if (on == nullptr) return false;
  for (std::size_t i = 0; i < pairs->count; i++)
    on[i] = in_set(*set, pairs->pairs[i].to);
  for (std::size_t i = 0; i < pairs->count; i++)
    put_in_set(set, pairs->pairs[i].from, on[i]);
  std::free(on);
  return true;
}

// ---- the engine's text -------------------------------------------------

struct Out {
  char* text;
  std::size_t len, cap;
  bool failed;
};

static void put_bytes(Out* out, const char* bytes, std::size_t n) {
  if (out->failed) return;
  if (out->len + n + 1 > out->cap) {
    std::size_t cap = out->cap * 2 + n + 64;
    char* grown = static_cast<char*>(std::realloc(out->text, cap));
    if (grown == nullptr) {
      out->failed = true;
      return;
    }
    out->text = grown;
    out->cap = cap;
  }
  std::memcpy(out->text + out->len, bytes, n);
  out->len += n;
  out->text[out->len] = '\0';
}

static void put_text(Out* out, const char* text) {
  put_bytes(out, text, std::strlen(text));
}

// Puts text before the bytes from `at` on.
static void insert_text(Out* out, std::size_t at, const char* text) {
  std::size_t n = std::strlen(text);
  std::size_t tail = out->len - at;
  put_bytes(out, text, n);  // room, and the zero
  if (out->failed) return;
  std::memmove(out->text + at + n, out->text + at, tail);
  std::memcpy(out->text + at, text, n);
}

// One character as the engine reads it alone: letters and digits as they
// are, every other one by its number.
static void put_char(Out* out, std::uint32_t c) {
  if (c < 0x80 && std::isalnum(static_cast<int>(c))) {
    char byte = static_cast<char>(c);
    put_bytes(out, &byte, 1);
    return;
  }
  char escaped[16];
  std::snprintf(escaped, sizeof escaped, "\\x{%X}", static_cast<unsigned>(c));
  put_text(out, escaped);
}

static bool surrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The set as a class of the engine's (no surrogate in UTF-8).
static void put_set(Out* out, const CharSet& set) {
  std::uint32_t members = 0;
  put_text(out, "[");
  for (std::uint32_t c = 0; c < set.limit;) {
    if (!in_set(set, c) || surrogate(c)) {
      // Whole empty words at once.
      if (c % 64 == 0 && set.bits[c / 64] == 0) c += 64; else c++;
      continue;
    }
    std::uint32_t last = c;
    while (last + 1 < set.limit && in_set(set, last + 1) && !surrogate(last + 1))
      last++;
    put_char(out, c);
    if (last > c) {
      put_text(out, "-");
      put_char(out, last);
    }
    members += last - c + 1;
    c = last + 1;
  }
  if (members == 0) {
    out->len--;  // the "["
    put_text(out, set.limit > 0x100 ? "[^\\x{0}-\\x{10FFFF}]" : "[^\\x{0}-\\x{FF}]");
    return;
  }
  put_text(out, "]");
}

// ---- the literal texts -------------------------------------------------

// A set of texts; count -1: not known (a part matches other texts too).
struct Lits {
  int count;
  unsigned char len[REGEX_LITERALS_MAX];
  char text[REGEX_LITERALS_MAX][REGEX_LITERAL_MAX];
};

// What a part of the pattern is known to match: exactly one of `exact`'s
// texts, when known; at least, somewhere, one of `best`'s (count 0: none).
struct Info {
  Lits exact;
  Lits best;
};

static Lits no_lits() {
  Lits lits;
  lits.count = -1;
  return lits;
}

static Lits empty_text() {
  Lits lits;
  lits.count = 1;
  lits.len[0] = 0;
  return lits;
}

static Info unknown_info() {
  Info info;
  info.exact = no_lits();
  info.best.count = 0;
  return info;
}

static bool holds_empty(const Lits& lits) {
  for (int i = 0; i < lits.count; i++)
    if (lits.len[i] == 0) return true;
  return false;
}

static bool add_text(Lits* lits, const char* text, std::size_t len) {
  for (int i = 0; i < lits->count; i++)
    if (lits->len[i] == len && std::memcmp(lits->text[i], text, len) == 0)
      return true;
  if (lits->count >= REGEX_LITERALS_MAX || len > REGEX_LITERAL_MAX) return false;
  std::memcpy(lits->text[lits->count], text, len);
  lits->len[lits->count++] = static_cast<unsigned char>(len);
  return true;
}

// The texts of a followed by those of b, in *joined; false when too many.
static bool join_lits(const Lits& a, const Lits& b, Lits* joined) {
  Lits both;
  both.count = 0;
  for (int i = 0; i < a.count; i++) {
    for (int j = 0; j < b.count; j++) {
      char text[2 * REGEX_LITERAL_MAX];
      if (a.len[i] + b.len[j] > REGEX_LITERAL_MAX) return false;
      std::memcpy(text, a.text[i], a.len[i]);
      std::memcpy(text + a.len[i], b.text[j], b.len[j]);
      if (!add_text(&both, text, a.len[i] + b.len[j])) return false;
    }
  }
  *joined = both;
  return true;
}

static bool unite_lits(const Lits& a, const Lits& b, Lits* united) {
  Lits both = a;
  for (int j = 0; j < b.count; j++)
    if (!add_text(&both, b.text[j], b.len[j])) return false;
  *united = both;
  return true;
}

// How well lits serve as the quick search's texts: each is a pass over
// the file, and a rarer one stops it less often.
static int lits_score(const Lits& lits) {
  if (lits.count <= 0 || holds_empty(lits)) return -1000;
  int worst = 1000;
  for (int i = 0; i < lits.count; i++) {
    // One byte is a weak test: its first byte is its last.
    int rarity = needle_rarity(lits.text[i], lits.len[i]) +
                 (lits.len[i] >= 2 ? 40 : 0) + 4 * (lits.len[i] < 8 ? lits.len[i] : 8);
    if (rarity < worst) worst = rarity;
  }
  return worst - 24 * (lits.count - 1);
}

// The text that begins (or with `tail`, ends) every text of lits.
static Lits common_end(const Lits& lits, bool tail) {
  std::size_t n = lits.len[0];
  for (int i = 1; i < lits.count; i++) {
    std::size_t k = 0;
    while (k < n && k < lits.len[i] &&
           (tail ? lits.text[i][lits.len[i] - 1 - k] == lits.text[0][lits.len[0] - 1 - k]
                 : lits.text[i][k] == lits.text[0][k]))
      k++;
    n = k;
  }
  Lits one;
  one.count = 1;
  one.len[0] = static_cast<unsigned char>(n);
  std::memcpy(one.text[0], lits.text[0] + (tail ? lits.len[0] - n : 0), n);
  return one;
}

// Keeps in *best whichever serves better: it or cand, or a text that
// begins or ends every text of cand.
static void consider(Lits* best, const Lits& cand) {
  if (cand.count <= 0) return;
  Lits options[3] = {cand, cand, cand};
  int n = 1;
  if (cand.count > 1) {
    options[n++] = common_end(cand, false);
    options[n++] = common_end(cand, true);
  }
  for (int i = 0; i < n; i++)
    if (lits_score(options[i]) > lits_score(*best) && lits_score(options[i]) > -1000)
      *best = options[i];
}

// What every match of a part holds, as a set of texts: its exact texts
// when known, else its best.
static const Lits& required(const Info& info) {
  return info.exact.count >= 0 ? info.exact : info.best;
}

// ---- the reader --------------------------------------------------------

struct Reader {
  const char* at;
  const char* end;
  CharMode mode;
  bool fold;
  Out out;
  const char* reason;
  int depth;
};

static bool fail(Reader* r, const char* reason) {
  if (r->reason == nullptr) r->reason = reason;
  return false;
}

// The character at r->at: its code (a byte in bytes mode) and length.
static bool peek_char(Reader* r, std::uint32_t* c, std::size_t* n) {
  if (r->mode != CharMode::utf8 || static_cast<unsigned char>(*r->at) < 0x80) {
    *c = static_cast<unsigned char>(*r->at);
    *n = 1;
    return true;
  }
  std::mbstate_t state{};
  wchar_t wc;
  std::size_t len = std::mbrtowc(&wc, r->at, static_cast<std::size_t>(r->end - r->at), &state);
  if (len == 0 || len > 4) return fail(r, BAD_CHARACTER);
  *c = static_cast<std::uint32_t>(wc);
  *n = len;
  return true;
}

// A class name of [:name:] into set; false for no such name.
static bool add_class(CharSet* set, CharMode mode, const char* name,
                      std::size_t len, bool fold) {
  static const char* const names[] = {"alpha", "upper", "lower", "digit",
                                      "xdigit", "space", "print", "punct",
                                      "graph", "cntrl", "blank", "alnum"};
  char wanted[16];
  if (len >= sizeof wanted) return false;
  std::memcpy(wanted, name, len);
  wanted[len] = '\0';
  bool known = false;
  for (const char* known_name : names) known = known || std::strcmp(known_name, wanted) == 0;
  if (!known) return false;
  // Folded, either case stands for the letters.
  if (fold && (std::strcmp(wanted, "upper") == 0 || std::strcmp(wanted, "lower") == 0))
    std::strcpy(wanted, "alpha");
  if (mode == CharMode::utf8) {
    std::wctype_t type = std::wctype(wanted);
    for (std::uint32_t c = 0; c < set->limit; c++)
      if (!surrogate(c) && std::iswctype(static_cast<wint_t>(c), type))
        put_in_set(set, c, true);
    return true;
  }
  int (*test)(int) = nullptr;
  static const struct {
    const char* name;
    int (*test)(int);
  } tests[] = {{"alpha", isalpha}, {"upper", isupper}, {"lower", islower},
               {"digit", isdigit}, {"xdigit", isxdigit}, {"space", isspace},
               {"print", isprint}, {"punct", ispunct}, {"graph", isgraph},
               {"cntrl", iscntrl}, {"blank", isblank}, {"alnum", isalnum}};
  for (const auto& t : tests)
    if (std::strcmp(t.name, wanted) == 0) test = t.test;
  for (std::uint32_t c = 0; c < set->limit; c++)
    if (test(static_cast<int>(c))) put_in_set(set, c, true);
  return true;
}

// One end of a range or a single member of a bracket: a character, or
// [.c.] or [=c=] of one character. Sets *c, folded as the pattern is.
static bool bracket_char(Reader* r, std::uint32_t* c) {
  if (r->at + 1 < r->end && r->at[0] == '[' && (r->at[1] == '.' || r->at[1] == '=')) {
    char kind = r->at[1];
    r->at += 2;
    std::size_t n;
    if (r->at >= r->end) return fail(r, UNMATCHED_BRACKET);
    if (!peek_char(r, c, &n)) return false;
    r->at += n;
    if (r->at + 1 >= r->end) return fail(r, UNMATCHED_BRACKET);
    if (r->at[0] != kind || r->at[1] != ']') return fail(r, BAD_COLLATION);
    r->at += 2;
  } else {
    std::size_t n;
    if (!peek_char(r, c, &n)) return false;
    r->at += n;
  }
  if (r->fold) *c = fold_char(r->mode, *c);
  return true;
}

// Reads a bracket expression after its "[" into set.
static bool read_bracket(Reader* r, CharSet* set, bool* negated) {
  *negated = r->at < r->end && *r->at == '^';
  if (*negated) r->at++;
  bool first = true;
  for (;;) {
    if (r->at >= r->end) return fail(r, UNMATCHED_BRACKET);
    if (*r->at == ']' && !first) {
      r->at++;
      return true;
    }
    first = false;
    if (r->at + 1 < r->end && r->at[0] == '[' && r->at[1] == ':') {
      const char* name = r->at + 2;
      const char* close = name;
      while (close + 1 < r->end && !(close[0] == ':' && close[1] == ']')) close++;
      if (close + 1 >= r->end) return fail(r, UNMATCHED_BRACKET);
      if (!add_class(set, r->mode, name, static_cast<std::size_t>(close - name), r->fold))
        return fail(r, BAD_CLASS);
      r->at = close + 2;
      if (r->at + 1 < r->end && r->at[0] == '-' && r->at[1] != ']')
        return fail(r, BAD_RANGE);
      continue;
    }
    std::uint32_t from;
    if (!bracket_char(r, &from)) return false;
    if (r->at + 1 < r->end && r->at[0] == '-' && r->at[1] != ']') {
      r->at++;
      if (r->at + 1 < r->end && r->at[0] == '[' && r->at[1] == ':')
        return fail(r, BAD_RANGE);
      std::uint32_t to;
      if (!bracket_char(r, &to)) return false;
      if (to < from) return fail(r, BAD_RANGE);
      for (std::uint32_t c = from; c <= to && c < set->limit; c++) put_in_set(set, c, true);
    } else {
      put_in_set(set, from, true);
    }
  }
}

// Puts the class that a bracket, or a character when fold, stands for.
static bool finish_set(Reader* r, CharSet* set, bool negated) {
  if (r->fold && !close_under_fold(set, r->mode)) return fail(r, NO_MEMORY);
  if (negated)
    for (std::uint32_t w = 0; w < (set->limit + 63) / 64; w++) set->bits[w] = ~set->bits[w];
  put_set(&r->out, *set);
  return true;
}

static bool read_alternatives(Reader* r, Info* info);

// A character of the pattern, matched as itself or, with fold, as any
// that folds as it does. It is a literal for the quick search when that
// finds just these: itself, or with fold the two cases of an ASCII letter.
static bool put_literal(Reader* r, const char* bytes, std::size_t n,
                        std::uint32_t c, Info* info) {
  *info = unknown_info();
  if (!r->fold) {
    put_char(&r->out, c);
    info->exact = empty_text();
    info->exact.len[0] = static_cast<unsigned char>(n);
    std::memcpy(info->exact.text[0], bytes, n);
    return true;
  }
  CharSet set;
  if (!make_set(&set, r->mode)) return fail(r, NO_MEMORY);
  put_in_set(&set, fold_char(r->mode, c), true);
  if (!close_under_fold(&set, r->mode)) {
    std::free(set.bits);
    return fail(r, NO_MEMORY);
  }
  std::uint32_t members = 0, only = 0;
  bool ascii_pair = c < 0x80;
  for (std::uint32_t w = 0; w < (set.limit + 63) / 64; w++) {
    for (std::uint64_t bits = set.bits[w]; bits != 0; bits &= bits - 1) {
      std::uint32_t m = w * 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits));
      members++;
      only = m;
      ascii_pair = ascii_pair && m < 0x80 &&
                   fold_letter(static_cast<char>(m)) == fold_letter(static_cast<char>(c));
    }
  }
  if (members == 1) put_char(&r->out, only);
  else put_set(&r->out, set);
  std::free(set.bits);
  if (ascii_pair && members == (std::isalpha(static_cast<int>(c)) ? 2u : 1u)) {
    info->exact = empty_text();
    info->exact.len[0] = 1;
    info->exact.text[0][0] = static_cast<char>(c);
  }
  return true;
}

// \w, \W, \s, \S: a class of the C library's.
static bool put_escape_class(Reader* r, char letter) {
  CharSet set;
  if (!make_set(&set, r->mode)) return fail(r, NO_MEMORY);
  bool word = letter == 'w' || letter == 'W';
  (void)add_class(&set, r->mode, word ? "alnum" : "space", 5, false);
  if (word) put_in_set(&set, '_', true);
  bool ok = finish_set(r, &set, letter == 'W' || letter == 'S');
  std::free(set.bits);
  return ok;
}

// A backslash at r->at and what follows it, when that is the C library's
// anchor or class (*done), a refusal, or else left as a character of its
// own for the caller, the backslash read.
static bool read_escape(Reader* r, Info* info, bool* width_only, bool* done) {
  r->at++;
  if (r->at >= r->end) return fail(r, TRAILING_BACKSLASH);
  char e = *r->at;
  if (e >= '1' && e <= '9') return fail(r, BACK_REFERENCE);
  if (e == '<' || e == '>') return fail(r, WORD_EDGE);
  const char* anchor = e == 'b' ? "\\b" : e == 'B' ? "\\B" : e == '`' ? "\\A"
                       : e == '\'' ? "\\z" : nullptr;
  if (anchor != nullptr) {
    r->at++;
    put_text(&r->out, anchor);
    info->exact = empty_text();
    *width_only = true;
    *done = true;
    return true;
  }
  if (e == 'w' || e == 'W' || e == 's' || e == 'S') {
    r->at++;
    *done = true;
    return put_escape_class(r, e);
  }
  return true;
}

// One atom at r->at. Sets *width_only for an anchor, which takes no
// repetition.
static bool read_atom(Reader* r, Info* info, bool* width_only) {
  *width_only = false;
  *info = unknown_info();
  char c = *r->at;
  if (c == '(') {
    if (++r->depth > REGEX_NESTING_MAX) return fail(r, NESTED);
    r->at++;
    put_text(&r->out, "(?:");
    if (!read_alternatives(r, info)) return false;
    if (r->at >= r->end || *r->at != ')') return fail(r, UNMATCHED_PAREN);
    r->at++;
    r->depth--;
    put_text(&r->out, ")");
    return true;
  }
  if (c == '*' || c == '+' || c == '?' || c == '{') return fail(r, BAD_PRECEDING);
  if (c == '^' || c == '$') {
    r->at++;
    put_text(&r->out, c == '^' ? "^" : "$");
    info->exact = empty_text();
    *width_only = true;
    return true;
  }
  if (c == '.') {
    r->at++;
    put_text(&r->out, "(?s:.)");
    return true;
  }
  if (c == '[') {
    r->at++;
    CharSet set;
    if (!make_set(&set, r->mode)) return fail(r, NO_MEMORY);
    bool negated = false;
    bool ok = read_bracket(r, &set, &negated) && finish_set(r, &set, negated);
    std::free(set.bits);
    return ok;
  }
  if (c == '\\') {
    bool done = false;
    if (!read_escape(r, info, width_only, &done)) return false;
    if (done) return true;
  }
  std::uint32_t code;
  std::size_t n;
  if (!peek_char(r, &code, &n)) return false;
  const char* bytes = r->at;
  r->at += n;
  return put_literal(r, bytes, n, code, info);
}

// A count of {m,n}: its digits at r->at, if any.
static bool read_count(Reader* r, int* count, bool* given) {
  *given = false;
  long value = 0;
  while (r->at < r->end && *r->at >= '0' && *r->at <= '9') {
    *given = true;
    if (value <= 100000) value = value * 10 + (*r->at - '0');
    r->at++;
  }
  if (value > REGEX_REPEAT_MAX) return fail(r, TOO_BIG);
  *count = static_cast<int>(value);
  return true;
}

// A repetition at r->at, "{" read: its bounds; max -1 for none.
static bool read_interval(Reader* r, int* min, int* max) {
  bool given_min, given_max;
  if (!read_count(r, min, &given_min)) return false;
  *max = *min;
  if (r->at < r->end && *r->at == ',') {
    r->at++;
    if (!read_count(r, max, &given_max)) return false;
    if (!given_max) *max = -1;
    if (!given_min) *min = 0;
  } else if (!given_min) {
    return fail(r, r->at >= r->end ? UNMATCHED_BRACE : BAD_INTERVAL);
  }
  if (r->at >= r->end) return fail(r, UNMATCHED_BRACE);
  if (*r->at != '}') return fail(r, BAD_INTERVAL);
  r->at++;
  if (*max >= 0 && *max < *min) return fail(r, BAD_INTERVAL);
  return true;
}

// What a part repeated min to max times (max -1: no bound) is known to
// match.
static Info repeated(const Info& part, int min, int max) {
  Info info = unknown_info();
  if (min == 0) {
    if (max == 1 && part.exact.count >= 0 &&
        unite_lits(part.exact, empty_text(), &info.exact))
      return info;
    info.exact = no_lits();
    return info;
  }
  consider(&info.best, required(part));
  if (part.exact.count >= 0 && min == max) {
    Lits all = empty_text();
    for (int i = 0; i < min && all.count >= 0; i++)
      if (!join_lits(all, part.exact, &all)) all = no_lits();
    info.exact = all;
  }
  return info;
}

// An atom and the repetitions after it, each around what came before.
static bool read_repeated(Reader* r, Info* info) {
  std::size_t start = r->out.len;
  bool width_only;
  if (!read_atom(r, info, &width_only)) return false;
  while (r->at < r->end) {
    char c = *r->at;
    int min, max;
    if (c == '*') min = 0, max = -1;
    else if (c == '+') min = 1, max = -1;
    else if (c == '?') min = 0, max = 1;
    else if (c != '{') break;
    r->at++;
    if (width_only) return fail(r, BAD_PRECEDING);
    if (c == '{' && !read_interval(r, &min, &max)) return false;
    insert_text(&r->out, start, "(?:");
    char count[40];
    if (max < 0) std::snprintf(count, sizeof count, "){%d,}", min);
    else std::snprintf(count, sizeof count, "){%d,%d}", min, max);
    put_text(&r->out, count);
    *info = repeated(*info, min, max);
  }
  return true;
}

// A run of atoms up to "|", a ")" closing a group, or the end.
static bool read_sequence(Reader* r, Info* info) {
  Info whole = unknown_info();
  Lits run = empty_text();
  bool all_exact = true;
  while (r->at < r->end && *r->at != '|' && !(*r->at == ')' && r->depth > 0)) {
    Info part;
    if (!read_repeated(r, &part)) return false;
    if (part.exact.count >= 0 && join_lits(run, part.exact, &run)) continue;
    consider(&whole.best, run);
    all_exact = false;
    if (part.exact.count >= 0) {
      run = part.exact;
    } else {
      consider(&whole.best, part.best);
      run = empty_text();
    }
  }
  consider(&whole.best, run);
  whole.exact = all_exact ? run : no_lits();
  *info = whole;
  return true;
}

static bool read_alternatives(Reader* r, Info* info) {
  if (!read_sequence(r, info)) return false;
  bool any = true;  // every branch holds one of info->best
  Lits need = required(*info);
  if (need.count <= 0 || holds_empty(need)) any = false;
  while (r->at < r->end && *r->at == '|') {
    r->at++;
    // RE2 (2022-06) loses bytes above 127 from a text that begins two
    // branches when it takes it out in front of them: an empty group
    // keeps each branch's own.
    put_text(&r->out, r->mode == CharMode::bytes ? "|(?:)" : "|");
    Info branch;
    if (!read_sequence(r, &branch)) return false;
    if (info->exact.count >= 0 && branch.exact.count >= 0 &&
        unite_lits(info->exact, branch.exact, &info->exact)) {
    } else {
      info->exact = no_lits();
    }
    const Lits& more = required(branch);
    if (any && (more.count <= 0 || holds_empty(more) || !unite_lits(need, more, &need)))
      any = false;
  }
  info->best.count = 0;
  if (info->exact.count >= 0) consider(&info->best, info->exact);
  else if (any) consider(&info->best, need);
  return true;
}

int read_regex_pattern(const char* pattern, CharMode mode, bool fold,
                       RegexReading* reading) {
  Reader r = {pattern, pattern + std::strlen(pattern), mode, fold,
              {nullptr, 0, 0, false}, nullptr, 0};
  put_text(&r.out, "");
  Info info;
  bool ok = read_alternatives(&r, &info);
  if (ok && r.at < r.end) ok = fail(&r, UNMATCHED_PAREN);
  if (ok && r.out.failed) ok = fail(&r, NO_MEMORY);
  if (!ok) {
    std::free(r.out.text);
    reading->engine = nullptr;
    reading->reason = r.reason;
    reading->literals.count = 0;
    return 0;
  }
  reading->engine = r.out.text;
  reading->reason = nullptr;
  Lits best = info.best;
  if (info.exact.count >= 0) consider(&best, info.exact);
  reading->literals.count = lits_score(best) > -1000 ? best.count : 0;
  for (int i = 0; i < reading->literals.count; i++) {
    reading->literals.len[i] = best.len[i];
    std::memcpy(reading->literals.text[i], best.text[i], best.len[i]);
  }
  return 1;
}

void print_invalid_pattern(const char* pattern, const char* reason) {
  std::fprintf(stderr, "Error: Invalid pattern '%s': %s\n", pattern, reason);
}

int read_find_pattern(const char* pattern, CharMode mode, bool fold,
                      RegexReading* reading) {
  if (read_regex_pattern(pattern, mode, fold, reading)) return 1;
  print_invalid_pattern(pattern, reading->reason);
  return 0;
}

void free_regex_reading(RegexReading* reading) {
  std::free(reading->engine);
  reading->engine = nullptr;
}
