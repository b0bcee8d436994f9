/*
 * Checks the tag functions of tags.h through GoogleTest, mostly with tables of cases that a loop
 * runs one by one. Where the result hangs on the character mode, a case passes through the
 * fixture's in(), which sets the process locale and returns a matching LazyCharMode that the calls
 * then take. Tags to look for go through read_tag_want first, so the filter, descendant and rename
 * tests also lean on that parser. The streamed text after an expectation names the case that
 * failed.
 */
#include "tags.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tags of text, as each found them, in order, every one.
std::vector<std::string> tags_of(LazyCharMode* chars, const std::string& text) {
  std::vector<std::string> found;
  std::size_t at = 0, n = 0;
  // next_tag leaves at on the sigil it found, so the loop must step over the tag itself; without
  // that the same tag would be found for ever.
  while (next_tag(chars, text.data(), text.size(), &at, &n)) {
    found.push_back(text.substr(at, n));
    at += n;
  }
  return found;
}

// Runs in the locale named, known at once, and leaves C behind.
class Tags : public ::testing::Test {
 protected:
  // The locale belongs to the whole process, so one left set here would reach whichever test runs
  // next.
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
  static LazyCharMode in(const char* locale) {
    EXPECT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    bool utf8 = std::strcmp(locale, "C") != 0;
    // With known already true, char_mode_of returns this mode and never reads LC_ALL, LC_CTYPE or
    // LANG, so the results don't hang on the machine's environment. The locale must still be set
    // above, since towlower and iswalpha go by it in utf8 mode. Every name but "C" counts as UTF-8
    // here.
    return {true, utf8 ? CharMode::utf8 : CharMode::bytes};
  }
};

TEST_F(Tags, GrammarFindsWhereTagsStartAndEnd) {
  struct Case {
    const char* locale;
    const char* text;
    std::vector<std::string> want;
  };
  // The same bytes can give different tags by locale: in C, letter_length returns 0 for a byte
  // above 127, so "#caf\xc3\xa9" ends after "#caf". The lone \xc3 at the end of a text is a
  // sequence cut short, which leaves its # with no tag character and so no tag.
  const Case cases[] = {
      // Starts: the text's start, a space, a tab; nothing else.
      {"C", "#flat", {"#flat"}},
      {"C", "rent #flat due", {"#flat"}},
      {"C", "rent\t@anna", {"@anna"}},
      {"C", "a#b email@host x,#y (#z", {}},
      {"C", "# alone ## #", {}},
      {"C", "##a", {}},
      // Ends: before the first other character; a trailing - or / dropped.
      {"C", "#flat, #flat. #flat!", {"#flat", "#flat", "#flat"}},
      {"C", "#tax/2026/ #a-b- #x_y #-- #/", {"#tax/2026", "#a-b", "#x_y"}},
      {"C", "#a#b @a@b", {"#a", "@a"}},
      {"C", "#2026 #a/b/c", {"#2026", "#a/b/c"}},
      // Scripts: letters of any script under UTF-8, ASCII ones in C.
      {"C.UTF-8", "#caf\xc3\xa9 #\xd0\xba\xd0\xb2 @\xe5\xb1\xb1", {"#caf\xc3\xa9", "#\xd0\xba\xd0\xb2", "@\xe5\xb1\xb1"}},
      {"C", "#caf\xc3\xa9 #\xd0\xba\xd0\xb2", {"#caf"}},
      // A sign or an invalid byte is no letter.
      {"C.UTF-8", "#a\xe2\x82\xac #b\xff #\xc3", {"#a", "#b"}},
  };
  for (const Case& c : cases) {
    LazyCharMode chars = in(c.locale);
    EXPECT_EQ(tags_of(&chars, c.text), c.want) << c.locale << ": " << c.text;
  }
}

TEST_F(Tags, FindSigilFindsTheFirstSignAtEveryPlace) {
  // Every length around the sixteen-byte steps, the sign at every place,
  // and a sign just past the end that must not be taken.
  for (std::size_t len = 0; len <= 40; len++) {
    for (std::size_t at = 0; at <= len; at++) {
      for (char sign : {'#', '@'}) {
        // One byte longer than the length passed, so the # at text[len] lies inside the string and
        // a read too far shows as a wrong result. When at equals len no sign is placed in range,
        // and nullptr is due.
        std::string text(len + 1, 'x');
        text[len] = '#';
        if (at < len) text[at] = sign;
        const char* found = find_sigil(text.data(), len);
        if (at < len)
          EXPECT_EQ(found, text.data() + at) << len << " " << at;
        else
          EXPECT_EQ(found, nullptr) << len;
      }
    }
  }
}

TEST_F(Tags, WantReadsTheWholeValueAsOneTag) {
  struct Case {
    const char* value;
    bool ok;
    char kind;
    const char* name;
  };
  const Case cases[] = {
      {"flat", true, '#', "flat"},     {"#flat", true, '#', "flat"},
      {"@anna", true, '@', "anna"},    {"tax/2026", true, '#', "tax/2026"},
      {"", false, 0, ""},              {"#", false, 0, ""},
      {"##a", false, 0, ""},           {"#a#b", false, 0, ""},
      {"a b", false, 0, ""},           {"flat-", false, 0, ""},
      {"a/", false, 0, ""},            {"@", false, 0, ""},
  };
  for (const Case& c : cases) {
    TagWant want{};
    // A wrong verdict ends the test here, as the fields checked below mean something only after a
    // successful read.
    ASSERT_EQ(read_tag_want(c.value, &want) == 1, c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(want.kind, c.kind) << c.value;
    // name points into the value and len bounds it, so the two are read together.
    EXPECT_EQ(std::string(want.name, want.len), c.name) << c.value;
  }
}

TEST_F(Tags, WithinTakesTheTagItsDescendantsAndItsKindOnly) {
  struct Case {
    const char* locale;
    const char* tag;
    const char* want;
    bool case_sensitive;
    bool within;
  };
  // The KELVIN SIGN literal is split before "ey" because a hex escape takes in every hex digit
  // that follows, and e is one.
  const Case cases[] = {
      {"C", "#flat", "flat", false, true},
      {"C", "#flatmate", "flat", false, false},
      {"C", "#flat/rent", "flat", false, true},
      {"C", "#flat/rent/2026", "#flat", false, true},
      {"C", "#flat", "flat/rent", false, false},
      {"C", "@flat", "flat", false, false},
      {"C", "#anna", "@anna", false, false},
      {"C", "#FLAT", "flat", false, true},
      {"C", "#FLAT", "flat", true, false},
      {"C", "#Flat/x", "#Flat", true, true},
      {"C.UTF-8", "#\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", false, true},
      {"C.UTF-8", "#\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", true, false},
      // The search never folds into ASCII: KELVIN SIGN stays apart from k.
      {"C.UTF-8", "#\xe2\x84\xaa" "ey", "key", false, false},
  };
  for (const Case& c : cases) {
    LazyCharMode chars = in(c.locale);
    TagWant want{};
    ASSERT_TRUE(read_tag_want(c.want, &want)) << c.want;
    EXPECT_EQ(tag_is_within(&chars, c.tag, std::strlen(c.tag), want,
                            c.case_sensitive),
              c.within)
        << c.tag << " in " << c.want;
  }
}

TEST_F(Tags, CarriesEveryTagOfTheFilter) {
  LazyCharMode chars = in("C");
  TagFilter filter;
  ASSERT_TRUE(read_tag_want("flat", &filter.wants[0]));
  ASSERT_TRUE(read_tag_want("@anna", &filter.wants[1]));
  // The wants are filled in by hand, so count has to be set to match. case_sensitive keeps its
  // default of false, which is why "@Anna" meets the want "@anna".
  filter.count = 2;
  struct Case {
    const char* text;
    bool carries;
  };
  const Case cases[] = {
      {"#flat with @anna", true},   {"@Anna #flat/rent", true},
      {"#flat with anna", false},   {"a#flat @anna", false},
      {"#flatmate @anna", false},   {"email@anna #flat", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(carries_tags(&chars, c.text, std::strlen(c.text), filter),
              c.carries)
        << c.text;
  TagFilter none;
  EXPECT_TRUE(carries_tags(&chars, "no tags", 7, none));
}

TEST_F(Tags, DistinctTagsKeepTheirFirstSpelling) {
  LazyCharMode chars = in("C");
  std::string text = "#Flat @anna #flat #flat/x @Anna #FLAT";
  std::vector<std::string> seen;
  // The callback is a plain function pointer, so the lambda can capture nothing; the list and the
  // text reach it through context, as a pair of pointers.
  auto each = [](void* context, std::size_t at, std::size_t n) {
    auto* pair = static_cast<std::pair<std::vector<std::string>*, std::string*>*>(context);
    pair->first->push_back(pair->second->substr(at, n));
  };
  std::pair<std::vector<std::string>*, std::string*> context = {&seen, &text};
  // Six tags give three: #flat and #FLAT repeat #Flat, @Anna repeats @anna, and #flat/x is a tag
  // of its own.
  EXPECT_EQ(each_distinct_tag(&chars, text.data(), text.size(), each, &context), 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"#Flat", "@anna", "#flat/x"}));
}

TEST_F(Tags, OrderAndHashFollowTheFold) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // of compare_tags
    bool same;
  };
  // "#flat" and "#FLAT" tie once folded, so their bytes decide: f (0x66) is above F (0x46), giving
  // 1. "#apple" comes before "#Flat" by the folded letters, though its bytes alone would put it
  // after. The sigil counts as well: # (0x23) sorts before @ (0x40).
  const Case cases[] = {
      {"#flat", "#FLAT", 1, true},  {"#apple", "#Flat", -1, false},
      {"#a", "#a/b", -1, false},    {"#z", "@a", -1, false},
      {"#flat", "#flat", 0, true},
  };
  for (const Case& c : cases) {
    std::size_t al = std::strlen(c.a), bl = std::strlen(c.b);
    EXPECT_EQ(compare_tags(CharMode::bytes, c.a, al, c.b, bl), c.order)
        << c.a << " " << c.b;
    EXPECT_EQ(same_tag(CharMode::bytes, c.a, al, c.b, bl), c.same);
    // Only equal tags owe equal hashes; different ones may collide, so nothing is asked of them.
    if (c.same) {
      EXPECT_EQ(tag_hash(CharMode::bytes, c.a, al),
                tag_hash(CharMode::bytes, c.b, bl));
    }
  }
}

TEST_F(Tags, RenameTakesTheTagAndItsDescendantsOnce) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    std::size_t room;
    const char* want;  // nullptr: does not fit
    int renamed;
  };
  // The case with room 9 fits its source exactly, but the result "#levy #levy" takes 5 + 1 + 5 =
  // 11 bytes. In "#tax/2026" only "tax" is replaced and "/2026" is kept.
  const Case cases[] = {
      {"pay #tax/2026 now", "tax", "money/tax", 64, "pay #money/tax/2026 now", 1},
      {"#Tax #taxes #tax", "tax", "t", 64, "#t #taxes #t", 2},
      {"#tax @tax a#tax", "tax", "fee", 64, "#fee @tax a#tax", 1},
      // A child of the old name is renamed once, not again and again.
      {"#tax", "tax", "tax/old", 64, "#tax/old", 1},
      {"#tax, done", "#tax", "#levy", 64, "#levy, done", 1},
      {"#tax #tax", "tax", "levy", 9, nullptr, 0},
      {"no tags", "tax", "levy", 64, "no tags", 0},
  };
  LazyCharMode chars = in("C");
  for (const Case& c : cases) {
    TagWant from{}, to{};
    ASSERT_TRUE(read_tag_want(c.from, &from));
    ASSERT_TRUE(read_tag_want(c.to, &to));
    // No case may give a room above 64, the size of this buffer.
    char out[64];
    // Starts at a count no call can give, so the case without tags passes only if rename_tags
    // writes the 0 itself.
    int renamed = -1;
    std::size_t n = rename_tags(&chars, c.text, std::strlen(c.text), from, to,
                                out, c.room, &renamed);
    // When the result does not fit, only the returned SIZE_MAX is checked; out and renamed are
    // left unread.
    if (c.want == nullptr) {
      EXPECT_EQ(n, SIZE_MAX) << c.text;
      continue;
    }
    ASSERT_NE(n, SIZE_MAX) << c.text;
    EXPECT_EQ(std::string(out, n), c.want);
    EXPECT_EQ(renamed, c.renamed) << c.text;
  }
}

}  // namespace
