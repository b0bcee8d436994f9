/*
 * Pins down what the strict and the splitting reader make of the same entry lines, above all where
 * they differ. The strict one trims the category and takes a text that no quote closes; the
 * splitting one keeps the padding, cuts an over-long category and insists on a second quote. One
 * table drives both copying readers and the check that copies nothing. The later tests cut lines
 * at each length, try many shapes of category and hold find_plain_fields to the results of
 * find_strict_fields.
 */
#include "entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The category starts at 17, its comma is at 27, the opening quote at 28 and the text at 29. The
// closing quote is at 43, and the line has 45 characters with its break.
const char WRITTEN[] = "2025-01-30,10:30,Work      ,\"Meeting at 3pm\"\n";

struct ReaderCase {
  const char* what;
  std::string line;
  // Expected category and text from each reader; nullptr: rejected.
  const char* strict_category;
  // This field alone tells whether the strict reader should accept the line, as fields_text does
  // for the splitting one; an empty string means accepted with an empty text.
  const char* strict_text;
  const char* fields_category;
  const char* fields_text;
};

TEST(EntryReaders, HowTheTwoReadersDiffer) {
  const std::string x130(130, 'x');
  const std::string x125(125, 'x');
  const std::string x60(60, 'y');
  // 60 letters, the quote and 64 more make 125. The cut must come after the search for the last
  // quote: the inner quote stays in the text and does not end it.
  const std::string quoted125 = (x60 + "\"" + x130).substr(0, 125);
  const ReaderCase cases[] = {
      {"written line", WRITTEN, "Work", "Meeting at 3pm", "Work      ",
       "Meeting at 3pm"},
      {"empty category", "2025-01-30,10:30,          ,\"t\"\n", "", "t",
       "          ", "t"},
      // A text runs from the opening quote to the last quote of its line.
      {"quotes inside the text are kept",
       "2025-01-30,10:30,Work      ,\"say \"hi\" now\"\n", "Work",
       "say \"hi\" now", "Work      ", "say \"hi\" now"},
      {"a quote as the text's last character",
       "2025-01-30,10:30,W,\"say \"hi\"\"\n", "W", "say \"hi\"", "W",
       "say \"hi\""},
      {"a text of quotes only", "2025-01-30,10:30,W,\"\"\"\"\n", "W",
       "\"\"", "W", "\"\""},
      {"an empty text", "2025-01-30,10:30,W,\"\"\n", "W", "", "W", ""},
      {"no closing quote, one inside: the text ends at it",
       "2025-01-30,10:30,W,\"open \"x\n", "W", "open ", "W", "open "},
      {"what follows the last quote is left out",
       "2025-01-30,10:30,W,\"a\" b \"c\" d\n", "W", "a\" b \"c", "W",
       "a\" b \"c"},
      {"a quote in the category comes before the text",
       "2025-01-30,10:30,a\"b,\"t\"\n", "a\"b", "t", "a\"b", "t"},
      {"over-long text with quotes inside: its first 125 characters",
       "2025-01-30,10:30,W,\"" + x60 + "\"" + x130 + "\"\n", "W",
       quoted125.c_str(), "W", quoted125.c_str()},
      {"commas inside the text",
       "2025-01-30,10:30,Work      ,\"a, b, c\"\n", "Work", "a, b, c",
       "Work      ", "a, b, c"},
      {"comma inside the category",
       "2025-01-30,10:30,a,b       ,\"t\"\n", nullptr, nullptr, nullptr,
       nullptr},
      {"no closing quote: the text ends before the line break",
       "2025-01-30,10:30,Work      ,\"open\n", "Work", "open", nullptr,
       nullptr},
      {"no closing quote and no line break: the text runs to the end",
       "2025-01-30,10:30,Work      ,\"open", "Work", "open", nullptr,
       nullptr},
      {"no closing quote, a lone CR before the break stays in the text",
       "2025-01-30,10:30,Work      ,\"open\r\n", "Work", "open\r", nullptr,
       nullptr},
      {"11-character category", "2025-01-30,10:30,ABCDEFGHIJK,\"t\"\n",
       nullptr, nullptr, "ABCDEFGHIJ", "t"},
      {"over-long text", "2025-01-30,10:30,W,\"" + x130 + "\"\n", "W",
       x125.c_str(), "W", x125.c_str()},
      {"no final line break", "2025-01-30,10:30,W,\"t\"", "W", "t", "W", "t"},
      {"date and time not validated", "abcdefghij,klmno,W,\"t\"\n", "W", "t",
       "W", "t"},
      {"9 characters and break", "123456789\n", nullptr, nullptr, nullptr,
       nullptr},
      {"empty line", "\n", nullptr, nullptr, nullptr, nullptr},
      {"no comma after date", "2025-01-30;10:30,W,\"t\"\n", nullptr, nullptr,
       nullptr, nullptr},
      {"short time", "2025-01-30,10:3", nullptr, nullptr, nullptr, nullptr},
      {"no comma after time", "2025-01-30,10:30;W,\"t\"\n", nullptr, nullptr,
       nullptr, nullptr},
      {"line ends in the category", "2025-01-30,10:30,Work\n", nullptr,
       nullptr, nullptr, nullptr},
      {"no opening quote", "2025-01-30,10:30,Work,text\"\n", nullptr, nullptr,
       nullptr, nullptr},
  };
  for (const ReaderCase& c : cases) {
    NoteEntry e;
    int ok = parse_entry_strict(c.line.c_str(), &e);
    EXPECT_EQ(ok, c.strict_text != nullptr) << "strict: " << c.what;
    // A rejected line leaves the entry's fields unset or partly filled, so they are compared only
    // after a success. The second test keeps a null pointer out of the comparison when a reader
    // accepts a line it should refuse.
    if (ok && c.strict_text) {
      EXPECT_STREQ(e.category, c.strict_category) << "strict: " << c.what;
      EXPECT_STREQ(e.text, c.strict_text) << "strict: " << c.what;
    }
    ok = parse_entry_fields(c.line.c_str(), &e);
    EXPECT_EQ(ok, c.fields_text != nullptr) << "fields: " << c.what;
    // Takes the length instead of relying on a terminating zero, and must give the same verdict as
    // parse_entry_fields.
    EXPECT_EQ(accepts_entry_fields(c.line.data(), c.line.size()), ok)
        << "fields' check: " << c.what;
    // The check also takes a line as it stands on disk.
    if (!c.line.empty() && c.line.back() == '\n') {
      // The added CR comes after the last quote, where the splitting reader ignores what it finds,
      // so the verdict must not change.
      const std::string on_disk =
          c.line.substr(0, c.line.size() - 1) + "\r\n";
      EXPECT_EQ(accepts_entry_fields(on_disk.data(), on_disk.size()), ok)
          << "fields' check on disk: " << c.what;
    }
    if (ok && c.fields_text) {
      EXPECT_STREQ(e.category, c.fields_category) << "fields: " << c.what;
      EXPECT_STREQ(e.text, c.fields_text) << "fields: " << c.what;
    }
  }
}

TEST(EntryReaders, DateAndTimeFromBothReaders) {
  NoteEntry e;
  ASSERT_EQ(parse_entry_strict(WRITTEN, &e), 1);
  EXPECT_STREQ(e.date, "2025-01-30");
  EXPECT_STREQ(e.time, "10:30");
  ASSERT_EQ(parse_entry_fields(WRITTEN, &e), 1);
  EXPECT_STREQ(e.date, "2025-01-30");
  EXPECT_STREQ(e.time, "10:30");
}

TEST(EntryReaders, EveryTruncationStaysInBoundsAndEndsWhereItShould) {
  // Each prefix lies in a heap block of exactly its size, so a reader that
  // looks past the terminating zero trips the address sanitizer. The
  // strict reader needs the line up to the opening quote, the splitting
  // reader up to a second quote, the first one inside the text when it
  // holds one.
  const std::string lines[] = {
      WRITTEN, "2025-01-30,10:30,Work      ,\"say \"hi\" now\"\n"};
  for (const std::string& line : lines) {
    const std::size_t open_quote = line.find('"');
    const std::size_t second_quote = line.find('"', open_quote + 1);
    // The length runs from 0 to the whole line, so both the empty string and the uncut line are
    // tried.
    for (std::size_t n = 0; n <= line.size(); n++) {
      std::unique_ptr<char[]> cut(new char[n + 1]);
      std::memcpy(cut.get(), line.data(), n);
      cut[n] = '\0';
      NoteEntry e;
      // The opening quote is at 28, so a cut of 29 characters is the first the strict reader
      // takes, with an empty text.
      EXPECT_EQ(parse_entry_strict(cut.get(), &e), n > open_quote ? 1 : 0)
          << line << n;
      // In the second line the quote before "hi" is at 33, so the splitting reader accepts from 34
      // characters on, with "say " as the text. Until a second quote is there, the line is
      // refused.
      EXPECT_EQ(parse_entry_fields(cut.get(), &e), n > second_quote ? 1 : 0)
          << line << n;
      EXPECT_EQ(accepts_entry_fields(cut.get(), n), n > second_quote ? 1 : 0)
          << line << n;
    }
  }
}

TEST(EntryFields, TheCategoryAsTheStrictReaderTakesIt) {
  const struct {
    // A std::string, so that the last case can hold a NUL inside; it gives its length of 26
    // outright, since the constructor would otherwise stop at that NUL. The category ends there,
    // after "Wo".
    std::string line;
    const char* category;
    // Counts the characters before trailing spaces are dropped: " a b  " passes 6 and keeps the 4
    // of " a b".
    std::size_t passed;
  } cases[] = {
      {WRITTEN, "Work", 10},
      {"2025-01-30,10:30,Work,\"t\"\n", "Work", 4},
      {"2025-01-30,10:30,          ,\"t\"\n", "", 10},
      {"2025-01-30,10:30,ABCDEFGHIJK,\"t\"\n", "ABCDEFGHIJ", 10},
      {"2025-01-30,10:30, a b  ,\"t\"\n", " a b", 6},
      {"2025-01-30,10:30,Wo", "Wo", 2},
      {"2025-01-30,10:30,", "", 0},
      {std::string("2025-01-30,10:30,Wo\0rk,\"t\"\n", 26), "Wo", 2},
  };
  for (const auto& c : cases) {
    char category[CATEGORY_LEN + 1];
    // Filled with a letter, so a missing terminating zero shows up as extra characters in the
    // comparison.
    std::memset(category, 'z', sizeof category);
    EXPECT_EQ(read_category(c.line.data(), c.line.size(), category), c.passed)
        << c.line;
    EXPECT_STREQ(category, c.category) << c.line;
  }
}

TEST(EntryFields, EveryShapeOfCategoryOnALineThatGoesOn) {
  // Categories of up to 11 characters, with spaces and commas at every
  // kind of place, before a long text, so that the field is taken a word
  // at a time; and each of them padded to the field's width.
  const std::string shapes[] = {
      "",           "W",           "Work",       " a b ",      "ABCDEFGH",
      "ABCDEFGHI",  "ABCDEFGHIJ",  "ABCDEFGHIJK", "a,b",       "        x ",
      "          ", ",",           "abcdefgh,ij", "abcdefghi,j", "abcdefghij,",
      "abcdefg ,i", "abcdefgh  j"};
  // Taken by value, since the second pass below pads the string in place.
  for (std::string shape : shapes) {
    // The unpadded pass has to come first, as the padding stays in shape once added.
    for (bool padded : {false, true}) {
      if (padded && shape.size() < CATEGORY_LEN)
        shape += std::string(CATEGORY_LEN - shape.size(), ' ');
      // The 40 letters keep at least 16 characters after CATEGORY_POS even for an empty category;
      // with fewer, category_span would go byte by byte instead of using its masks.
      std::string line = "2025-01-30,10:30," + shape + ",\"" +
                         std::string(40, 't') + "\"\n";
      // The expected count is the smallest of three limits: the first comma, the field's width and
      // the shape's own length. Without a comma, find returns npos, the largest value, which drops
      // out of the minimum. "abcdefg ,i" gives 8, and "ABCDEFGHIJK" is held to 10.
      std::size_t passed = std::min(shape.find(','), std::size_t{CATEGORY_LEN});
      passed = std::min(passed, shape.size());
      std::string kept = shape.substr(0, passed);
      // For a category of nothing but spaces, find_last_not_of returns npos; adding 1 wraps to 0,
      // so the whole string is erased.
      kept.erase(kept.find_last_not_of(' ') + 1);
      char category[CATEGORY_LEN + 1];
      EXPECT_EQ(read_category(line.data(), line.size(), category), passed)
          << "[" << shape << "]";
      EXPECT_EQ(std::string(category), kept) << "[" << shape << "]";
    }
  }
}

TEST(EntryFields, PlainLinesGiveTheFieldsOfTheStrictReader) {
  // Every cut of each line, in a buffer with room past it, as a plain run
  // holds one.
  const std::string lines[] = {
      WRITTEN,
      "2025-01-30,10:30,Work,\"say \"hi\" now\"\n",
      "2025-01-30,10:30,          ,\"open " + std::string(140, 'o') + "\n",
      "2025-01-30,10:30,a,b       ,\"t\"\n",
      "2025-01-30,10:30,ABCDEFGHIJK,\"t\"\n",
  };
  for (const std::string& line : lines) {
    for (std::size_t n = 0; n <= line.size(); n++) {
      // The 64 characters cover the 63 bytes past the end that find_plain_fields may read. They
      // are quotes because a reader that counted them as part of the line would find a false
      // opening or closing quote and give another result.
      std::string room = line.substr(0, n) + std::string(64, '"');
      StrictFields strict = {9, 9, 9}, plain = {9, 9, 9};
      int want = find_strict_fields(room.data(), n, &strict);
      ASSERT_EQ(find_plain_fields(room.data(), n, &plain), want) << line << n;
      // On a rejected line category_len may already be written while the rest is not, so there is
      // nothing to compare.
      if (!want) continue;
      EXPECT_EQ(plain.category_len, strict.category_len) << line << n;
      EXPECT_EQ(plain.text_pos, strict.text_pos) << line << n;
      EXPECT_EQ(plain.text_len, strict.text_len) << line << n;
    }
  }
}

}  // namespace
