#include "regex_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Read {
  bool ok;
  std::string reason;
  std::vector<std::string> literals;
};

Read read(const std::string& pattern, bool fold = false) {
  RegexReading reading;
  Read got;
  got.ok = read_regex_pattern(pattern.c_str(), CharMode::bytes, fold, &reading) == 1;
  if (!got.ok) {
    got.reason = reading.reason;
    return got;
  }
  for (int i = 0; i < reading.literals.count; i++)
    got.literals.emplace_back(reading.literals.text[i], reading.literals.len[i]);
  free_regex_reading(&reading);
  return got;
}

// The texts the quick search looks for: each match holds one of them.
TEST(RegexLiterals, TextsEveryMatchHolds) {
  struct Case {
    const char* pattern;
    std::vector<std::string> literals;
  };
  const Case cases[] = {
      {"meeting", {"meeting"}},
      {"meet(ing)?s? [a-z]+", {"meet"}},
      {"(meeting|xylophone)", {"meeting", "xylophone"}},
      {"^flat (rent|viewing)", {"flat rent", "flat viewing"}},
      {"r.nt", {"nt"}},
      {"(ab){2}x", {"ababx"}},
      {"x+yz", {"yz"}},
      {"[a-z]+[0-9]", {}},
      {"a|[b]", {}},           // a branch holds no literal
      {"(invoice)?", {}},      // may match the empty text
      {"a*", {}},
      {"", {}},
      {"a\\.b", {"a.b"}},
      {"ab|cd|ef|gh|ij", {}},  // too many to look for
      {"x)", {"x)"}},          // an unmatched ")" stands for itself
  };
  for (const Case& c : cases) {
    Read got = read(c.pattern);
    ASSERT_TRUE(got.ok) << c.pattern << ": " << got.reason;
    EXPECT_EQ(got.literals, c.literals) << c.pattern;
  }
}

// Folded, a letter is a literal only where the quick search's folding of
// A to Z finds every text that matches it.
TEST(RegexLiterals, FoldedLettersStayLiterals) {
  Read got = read("Meet(ing)", true);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.literals, std::vector<std::string>{"Meeting"});
}

// Patterns refused before any engine sees them, each with its reason; the
// first three made the C library crash, run for minutes or take gigabytes.
TEST(RegexLimits, HostilePatternsAreRefused) {
  struct Case {
    std::string pattern;
    const char* reason;
  };
  const Case cases[] = {
      {std::string(20000, '('), "Parentheses nested too deeply"},
      {"(.*)*(.*)*(.*)*\\1\\2\\3z", "Back-references are not supported"},
      {"a{1,32767}", "Regular expression too big"},
      {"a{1001}", "Regular expression too big"},
      {"\\<word\\>", "\\< and \\> are not supported (use \\b)"},
      {"(rent", "Unmatched ( or \\("},
      {"*a", "Invalid preceding regular expression"},
      {"^*", "Invalid preceding regular expression"},
      {"a{", "Unmatched \\{"},
      {"a{x}", "Invalid content of \\{\\}"},
      {"a{3,2}", "Invalid content of \\{\\}"},
      {"[abc", "Unmatched [, [^, [:, [., or [="},
      {"[[:nope:]]", "Invalid character class name"},
      {"[z-a]", "Invalid range end"},
      {"[[.ab.]]", "Invalid collation character"},
      {"a\\", "Trailing backslash"},
  };
  for (const Case& c : cases) {
    Read got = read(c.pattern);
    EXPECT_FALSE(got.ok) << c.pattern;
    EXPECT_EQ(got.reason, c.reason) << c.pattern;
  }
  std::string deep(REGEX_NESTING_MAX, '(');
  EXPECT_TRUE(read(deep + "a" + std::string(REGEX_NESTING_MAX, ')')).ok);
  EXPECT_TRUE(read("a{1,1000}").ok);
}

}  // namespace
