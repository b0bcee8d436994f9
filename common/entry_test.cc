#include "entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

const char k_written[] = "2025-01-30,10:30,Work      ,\"Meeting at 3pm\"\n";

struct ReaderCase {
  const char* what;
  std::string line;
  // Expected category and text from each reader; nullptr: rejected.
  const char* strict_category;
  const char* strict_text;
  const char* fields_category;
  const char* fields_text;
};

TEST(EntryReaders, HowTheTwoReadersDiffer) {
  const std::string x130(130, 'x');
  const std::string x125(125, 'x');
  const ReaderCase cases[] = {
      {"written line", k_written, "Work", "Meeting at 3pm", "Work      ",
       "Meeting at 3pm"},
      {"empty category", "2025-01-30,10:30,          ,\"t\"\n", "", "t",
       "          ", "t"},
      {"quote inside the text cuts it",
       "2025-01-30,10:30,Work      ,\"say \"hi\" now\"\n", "Work", "say ",
       "Work      ", "say "},
      {"commas inside the text",
       "2025-01-30,10:30,Work      ,\"a, b, c\"\n", "Work", "a, b, c",
       "Work      ", "a, b, c"},
      {"comma inside the category",
       "2025-01-30,10:30,a,b       ,\"t\"\n", nullptr, nullptr, nullptr,
       nullptr},
      {"no closing quote", "2025-01-30,10:30,Work      ,\"open\n", "Work",
       "open\n", nullptr, nullptr},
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
    if (ok && c.strict_text) {
      EXPECT_STREQ(e.category, c.strict_category) << "strict: " << c.what;
      EXPECT_STREQ(e.text, c.strict_text) << "strict: " << c.what;
    }
    ok = parse_entry_fields(c.line.c_str(), &e);
    EXPECT_EQ(ok, c.fields_text != nullptr) << "fields: " << c.what;
    if (ok && c.fields_text) {
      EXPECT_STREQ(e.category, c.fields_category) << "fields: " << c.what;
      EXPECT_STREQ(e.text, c.fields_text) << "fields: " << c.what;
    }
  }
}

TEST(EntryReaders, DateAndTimeFromBothReaders) {
  NoteEntry e;
  ASSERT_EQ(parse_entry_strict(k_written, &e), 1);
  EXPECT_STREQ(e.date, "2025-01-30");
  EXPECT_STREQ(e.time, "10:30");
  ASSERT_EQ(parse_entry_fields(k_written, &e), 1);
  EXPECT_STREQ(e.date, "2025-01-30");
  EXPECT_STREQ(e.time, "10:30");
}

TEST(EntryReaders, EveryTruncationStaysInBounds) {
  // Each prefix lies in a buffer of exactly its size, so a reader that
  // looks past the terminating zero trips the address sanitizer.
  std::string line = k_written;
  for (std::size_t n = 0; n <= line.size(); n++) {
    std::string cut = line.substr(0, n);
    NoteEntry e;
    (void)parse_entry_strict(cut.c_str(), &e);
    (void)parse_entry_fields(cut.c_str(), &e);
  }
}

TEST(EntryLines, CountedLinesAreTenCharactersOrMore) {
  struct Case {
    std::string line;
    bool counted;
  } cases[] = {
      {"12345678\n", false},
      {"123456789\n", true},
      {"\n", false},
      {std::string("1234\0" "6789\n", 10), false},
      {k_written, true},
  };
  for (const Case& c : cases) {
    TextLine line{c.line.data(), c.line.size()};
    EXPECT_EQ(is_counted_line(line), c.counted) << c.line;
  }
}

// Counts the counted lines of data two ways: piece by piece with
// is_counted_line, and with count_counted_lines. Returns {pieces, fast}.
std::pair<std::int64_t, std::int64_t> count_both(const std::string& data) {
  std::int64_t counts[2] = {0, 0};
  for (int way = 0; way < 2; way++) {
    std::FILE* tmp = std::tmpfile();
    EXPECT_NE(tmp, nullptr);
    EXPECT_TRUE(write_all(fileno(tmp), data.data(), data.size()));
    lseek(fileno(tmp), 0, SEEK_SET);
    static LineReader reader;
    line_reader_init(&reader, fileno(tmp));
    if (way == 0) {
      TextLine line;
      while (next_line(&reader, &line) == 1) counts[0] += is_counted_line(line);
    } else {
      EXPECT_EQ(count_counted_lines(&reader, &counts[1]), 1);
    }
    std::fclose(tmp);
  }
  return {counts[0], counts[1]};
}

TEST(EntryLines, CountingByBreaksGivesThePieceCount) {
  // Around every edge of the plain runs counted by their breaks alone:
  // lines of 9 to 12 bytes with either break, NUL bytes, lines around the
  // 499-character limit, and no final break.
  std::string x498(498, 'x');
  const std::string edges[] = {
      "123456789\r\n", "123456789\n", "1234567890\r\n", "12345678\r\n",
      std::string("12345\0" "7890123\r\n", 14), std::string("1234567890\0\r\n", 13),
      x498 + "\r\n", x498 + "y\r\n", x498 + "yz\r\n", x498 + "\n",
      x498 + "yy\n", std::string(1200, 'w') + "\r\n", "\r\n", "\n",
      k_written,
  };
  std::string ordinary, few;
  for (int i = 0; i < 2000; i++) ordinary += k_written;
  for (int i = 0; i < 3; i++) few += k_written;
  for (const std::string& edge : edges) {
    // The odd line at the start, the middle and the end (of blocks too),
    // and alone.
    for (const std::string& data :
         {edge + ordinary, ordinary + edge + ordinary, ordinary + edge,
          ordinary + edge + edge + "tail without break", edge}) {
      auto [pieces, fast] = count_both(data);
      ASSERT_EQ(fast, pieces) << edge.size() << " " << data.size();
    }
    // And at every place in a 64-byte group.
    for (std::size_t shift = 0; shift < 64; shift++) {
      std::string data = std::string(11 + shift, 'p') + "\n" + edge + few;
      auto [pieces, fast] = count_both(data);
      ASSERT_EQ(fast, pieces) << edge.size() << " at " << shift;
    }
  }
  // Lines of every length from 1 to 130 in turn, so that breaks fall at
  // every distance and place in the 64-byte groups.
  std::string lengths;
  for (int round = 0; round < 3; round++) {
    for (int len = 1; len <= 130; len++) {
      lengths += std::string(static_cast<std::size_t>(len), 'a');
      lengths += (len + round) % 2 ? "\r\n" : "\n";
    }
  }
  auto [pieces, fast] = count_both(lengths);
  EXPECT_EQ(fast, pieces);
}

}  // namespace
