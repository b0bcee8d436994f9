#include "text_search.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "text_chars.h"

namespace {

using Search = const char* (*)(const char*, std::size_t, const char*,
                               std::size_t, bool);

// find_text without AVX2, whatever the processor has.
const char* find_text_baseline(const char* data, std::size_t len,
                               const char* needle, std::size_t needle_len,
                               bool fold) {
  TextNeedle prepared;
  prepare_needle(&prepared, needle, needle_len, fold);
  return find_needle_baseline(data, len, prepared);
}

// Where a search finds needle, or -1. It may read 63 bytes past the end:
// it gets a copy with room.
long search_with(Search find, std::string hay, const std::string& needle,
                 bool fold) {
  std::size_t len = hay.size();
  hay.append(63, '\xff');
  const char* at = find(hay.data(), len, needle.data(), needle.size(), fold);
  return at != nullptr ? at - hay.data() : -1;
}

long search(const std::string& hay, const std::string& needle, bool fold) {
  return search_with(find_text, hay, needle, fold);
}

char folded(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The plain definition the quick search must agree with.
long naive_find(const std::string& hay, const std::string& needle, bool fold) {
  for (std::size_t i = 0; i + needle.size() <= hay.size(); i++) {
    std::size_t k = 0;
    while (k < needle.size() &&
           (fold ? folded(hay[i + k]) == folded(needle[k])
                 : hay[i + k] == needle[k]))
      k++;
    if (k == needle.size()) return static_cast<long>(i);
  }
  return -1;
}

struct SearchCase {
  const char* hay;
  const char* needle;
  bool fold;
  bool want;
};

TEST(FindText, FoldsOnlyTheLettersAToZ) {
  const SearchCase cases[] = {
      {"Send the INVOICE today", "invoice", true, true},
      {"Send the INVOICE today", "invoice", false, false},
      {"Send the invoice today", "INVOICE", true, true},
      {"a [ b", "{", true, false},  // '[' is not the other case of '{'
      {"caf\xc3\x89", "caf\xc3\xa9", true, false},  // nor bytes above 127
      {"anything", "", true, true},
      {"", "", false, true},
      {"short", "longer than it", true, false},
      {"at the very end: Zz", "zz", true, true},
  };
  for (const SearchCase& c : cases) {
    std::string hay = c.hay, needle = c.needle;
    EXPECT_EQ(search(hay, needle, c.fold) >= 0, c.want)
        << c.hay << " / " << c.needle;
  }
}

TEST(FindText, AgreesWithThePlainSearchAtEveryPlace) {
  // A needle put at every place of haystacks of every length up to 100
  // (across the 16- and 32-byte groups), among near misses of it, by the
  // search this processor takes and by the baseline one.
  const std::string needles[] = {"a", "Ab", "xYz", std::string("n\0l", 3), "meeting",
                                 "aaaaaaaaaaaaaaaaaaab"};
  for (const std::string& needle : needles) {
    for (std::size_t len = 0; len <= 100; len++) {
      for (std::size_t at = 0; at <= len; at++) {
        std::string hay(len, 'a');
        for (std::size_t i = 0; i < len; i++) hay[i] = "aAbByYzZ\0"[(i * 7 + at) % 9];
        if (at + needle.size() <= len) hay.replace(at, needle.size(), needle);
        for (bool fold : {false, true}) {
          long want = naive_find(hay, needle, fold);
          for (Search find : {find_text, find_text_baseline})
            ASSERT_EQ(search_with(find, hay, needle, fold), want)
                << needle << " in " << hay << " fold " << fold;
        }
      }
    }
  }
}

TEST(FindNeedle, AgreesWithThePlainSearchForNeedlesOfEveryLength) {
  // Up to past the bytes compared at once; with '@' and '`', '[' and '{',
  // which differ in bit 0x20 alone and are no letters, among the letters.
  const std::string pool = "aA@`bB[{";
  for (std::size_t n = 1; n <= NEEDLE_HEAD + 8; n++) {
    std::string needle;
    for (std::size_t i = 0; i < n; i++) needle += pool[(i * 5 + n) % pool.size()];
    // Over two rounds of the widest search's 64 places and its last.
    for (std::size_t at = 0; at + n <= 160; at++) {
      std::string hay(160, 'a');
      for (std::size_t i = 0; i < hay.size(); i++) hay[i] = pool[(i * 3 + at) % pool.size()];
      hay.replace(at, n, needle);
      // A near miss of it just before, in its last byte or its middle one.
      if (at >= n + 1) {
        hay.replace(at - n - 1, n, needle);
        hay[at - 2 - (at % 2 ? 0 : n / 2)] ^= 0x20;
      }
      for (bool fold : {false, true}) {
        TextNeedle prepared;
        prepare_needle(&prepared, needle.data(), n, fold);
        long want = naive_find(hay, needle, fold);
        std::string room = hay + std::string(63, '\xff');
        NeedleSearch each[3];
        for (int k = needle_searches(each); k-- > 0;) {
          const char* got = each[k](room.data(), hay.size(), prepared);
          ASSERT_EQ(got != nullptr ? got - room.data() : -1, want)
              << needle << " in " << hay << " fold " << fold << " way " << k;
        }
      }
    }
  }
}

TEST(FindNeedle, PassesOverPlacesNearABreakOnlyWhenAsked) {
  // The needle at every column of a line after first lines of every
  // length up to past the bytes looked at once, and again far into a
  // last line.
  const std::string needle = "Meet";
  for (std::size_t columns : {0u, 1u, 17u, 19u, 32u}) {
    for (std::size_t first = 0; first < 40; first += 3) {
      for (std::size_t column = 0; column < 45; column++) {
        std::string hay = std::string(first, 'x') + "\n" +
                          std::string(column, 'y') + needle + "\r\n" +
                          std::string(40, 'z') + "meet";
        // The plain rule: the first occurrence with no LF among the
        // `columns` bytes before it.
        long want = -1;
        for (std::size_t at = 0; want < 0 && at + needle.size() <= hay.size(); at++) {
          bool near = false;
          for (std::size_t k = 1; k <= columns && k <= at; k++)
            near |= hay[at - k] == '\n';
          if (!near && naive_find(hay.substr(at, needle.size()), needle, true) == 0)
            want = static_cast<long>(at);
        }
        TextNeedle prepared;
        prepare_needle(&prepared, needle.data(), needle.size(), true);
        if (columns > 0) skip_near_breaks(&prepared, columns);
        std::string room = hay + std::string(63, '\xff');
        NeedleSearch each[3];
        for (int k = needle_searches(each); k-- > 0;) {
          const char* got = each[k](room.data(), hay.size(), prepared);
          ASSERT_EQ(got != nullptr ? got - room.data() : -1, want)
              << columns << " " << first << " " << column << " way " << k;
        }
      }
    }
  }
}

// The lines of data after its first, as a plain run with places.
struct RunOf {
  std::FILE* file;
  LineReader reader;
  PlainLines lines;
  explicit RunOf(const std::string& data) : file(std::tmpfile()) {
    EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    std::fflush(file);
    std::rewind(file);
    line_reader_init(&reader, fileno(file));
    TextLine first;
    EXPECT_EQ(next_line(&reader, &first), 1);  // fills the buffer
    EXPECT_EQ(peek_plain_lines(&reader, &lines), 1);
  }
  ~RunOf() { std::fclose(file); }
};

TEST(FindInColumn, LooksOnlyAtEachLinesWindow) {
  const std::string lines[] = {
      "2025-01-30,10:30,Home      ,\"work at home\"\r\n",  // in the text only
      "2025-01-30,10:30,Homework  ,\"x\"\r\n",             // at 21
      "2025-01-30,10:31,WORK      ,\"x\"\r\n",             // at 17
      "2025-01-30,10:30,Netwo     ,\"rk\"\r\n",            // parted
      "2025-01-30,10:30,Fieldwork,\"x\"\r\n",              // at 22
      "2025-01-30,10:30,Fieldsswork,\"x\"\r\n",            // ends past 27
      "2025-01-31,10:30,Home      ,\"x\"\n",
  };
  std::string data = "first line of the file\r\n";
  for (const std::string& line : lines) data += line;
  auto owner = std::make_unique<RunOf>(data);  // a block of 64 KiB
  const RunOf& run = *owner;
  ASSERT_EQ(run.lines.run.lines, 7);
  const struct {
    const char* needle;
    bool fold;
    std::size_t column, width, from;
    std::size_t line, where;  // line 7: none
  } cases[] = {
      {"work", true, 17, 10, 0, 1, 21},  {"work", true, 17, 10, 2, 2, 17},
      {"work", false, 17, 10, 2, 4, 22}, {"work", true, 17, 10, 3, 4, 22},
      {"work", true, 17, 10, 5, 7, 0},   {"2025-01-31", false, 0, 10, 0, 6, 0},
      {"10:31", false, 11, 5, 0, 2, 11}, {"home", true, 17, 4, 0, 0, 17},
      {"homew", true, 17, 4, 0, 7, 0},
  };
  for (const auto& c : cases) {
    TextNeedle needle;
    prepare_needle(&needle, c.needle, std::strlen(c.needle), c.fold);
    std::size_t where = 0;
    std::size_t got = find_in_column(run.lines, c.from, c.column, c.width, needle, &where);
    EXPECT_EQ(got, c.line) << c.needle << " from " << c.from;
    if (got == c.line && got < 7) {
      EXPECT_EQ(where, c.where) << c.needle;
    }
  }
}

TEST(FindText, AsciiNeedlesMatchAsTheCharacterFoldDoes) {
  // What lets an ASCII needle keep the quick search in a UTF-8 locale.
  const char* hays[] = {
      "K\xe2\x84\xaak \xc4\xb0i I",  // KELVIN SIGN and dotted I near k and i
      "Caf\xc3\x89 KIOSK \xd0\x9a\xd0\xb8\xd0\xbe\xd1\x81\xd0\xba",
      ("\x80ki\xff" "KI\xe6\x97"),
      "\xe6\x97\xa5 ab AB aB",
  };
  const char* needles[] = {"k", "ki", "i i", "kiosk", "ab", " ", "\x7f"};
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr)
      << "the test needs the C.UTF-8 locale";
  for (const char* hay : hays) {
    std::size_t len = std::strlen(hay);
    for (const char* needle : needles) {
      std::size_t needle_len = std::strlen(needle);
      ASSERT_FALSE(needs_char_fold(CharMode::utf8, needle, needle_len));
      const char* folded =
          find_folded(CharMode::utf8, hay, len, needle, needle_len);
      EXPECT_EQ(search_with(find_text, hay, needle, true),
                folded != nullptr ? folded - hay : -1)
          << hay << " / " << needle;
    }
  }
  std::setlocale(LC_CTYPE, "C");
}

// The word that several are searched by: the one with rarer end bytes,
// whatever their case; a word with a space at an end stops the search at
// every gap between words.
TEST(NeedleRarity, RarerEndsWin) {
  const struct {
    const char* rarer;
    const char* commoner;
  } cases[] = {
      {"march", "rent"}, {"MARCH", "rent"}, {"quiz", "the"},
      {"2025", "note"},  {"flat", " at "},  {"x", ""},
  };
  for (const auto& c : cases)
    EXPECT_GT(needle_rarity(c.rarer, std::strlen(c.rarer)),
              needle_rarity(c.commoner, std::strlen(c.commoner)))
        << c.rarer << " / " << c.commoner;
}

}  // namespace

