#include "ordered_merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "temp_dir_test.h"

namespace {

std::string entry(const char* date_time, const char* text) {
  return std::string(date_time) + ",General   ,\"" + text + "\"\r\n";
}

// An entry line of more than one piece; its second piece starts with a
// key later than any other, which must not be compared.
std::string long_entry(const char* date_time) {
  std::string line = std::string(date_time) + ",General   ,\"";
  line += std::string(LINE_MAX_CHARS - line.size(), 'x');
  return line + "2099-12-31,23:59 rest\"\r\n";
}

std::string in_memory(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != '\r') out += c;
  return out;
}

struct MergeCase {
  const char* name;
  std::string base;  // as on disk
  std::vector<std::string> incoming;  // as on disk; given with LF breaks
  std::string merged;
  bool inserted;
  BaseEdits* edits = nullptr;
};

class MergeOrderedTest : public TempDirTest {
 protected:
  std::string run(const MergeCase& c, bool* inserted) {
    int base_fd = file_with("base", c.base);
    std::vector<std::string> held;
    for (const std::string& line : c.incoming) held.push_back(in_memory(line));
    std::vector<TextLine> lines;
    for (const std::string& line : held)
      lines.push_back({line.data(), line.size()});
    LineList list{lines.data(), lines.size()};

    static LineReader reader;
    static TextWriter writer;
    int out_fd = file_with("out");
    line_reader_init(&reader, base_fd);
    text_writer_init(&writer, out_fd);
    MergeOutcome outcome;
    EXPECT_EQ(merge_ordered(&reader, "base", c.edits, &list, &writer, &outcome),
              1);
    *inserted = outcome.inserted;
    EXPECT_EQ(text_flush(&writer), 1);
    std::string result = contents_of(out_fd);
    ::close(base_fd);
    ::close(out_fd);
    return result;
  }
};

TEST_F(MergeOrderedTest, PutsEachLineBeforeTheFirstLaterEntry) {
  const std::string e9 = entry("2025-01-30,09:00", "nine");
  const std::string e10 = entry("2025-01-30,10:00", "ten");
  const std::string e10b = entry("2025-01-30,10:00", "ten again");
  const std::string e11 = entry("2025-01-30,11:00", "eleven");
  const std::string short_line = "note\r\n";
  const std::string long9 = long_entry("2025-01-30,09:30");
  const MergeCase cases[] = {
      {"empty base", "", {e10}, e10, false},
      {"nothing incoming", e9 + e11, {}, e9 + e11, false},
      {"lone LF breaks become CR LF", "2025-01-30,09:00 x\n", {},
       "2025-01-30,09:00 x\r\n", false},
      {"into the middle", e9 + e11, {e10}, e9 + e10 + e11, true},
      {"before everything", e10 + e11, {e9}, e9 + e10 + e11, true},
      {"at the end", e9 + e10, {e11}, e9 + e10 + e11, false},
      {"equal keys go after", e10 + e11, {e10b}, e10 + e10b + e11, true},
      {"several, in their places", e10, {e9, e10b, e11},
       e9 + e10 + e10b + e11, true},
      {"short lines stay where they are", e9 + short_line + e11, {e10},
       e9 + short_line + e10 + e11, true},
      {"a short first line is not compared", short_line + e11, {e10},
       short_line + e10 + e11, true},
      {"the base's last line gets its break",
       e9 + "2025-01-30,09:30 no break", {e10},
       e9 + "2025-01-30,09:30 no break\r\n" + e10, false},
      {"an incoming line without its break gets one", e9,
       {"2025-01-30,10:00 no break"}, e9 + "2025-01-30,10:00 no break\r\n",
       false},
      {"a long line moves whole, its later pieces not compared", e9 + long9,
       {e10}, e9 + long9 + e10, false},
      {"before a long line", long9 + e10, {e9}, e9 + long9 + e10, true},
      {"a long incoming line", e9 + e11, {long9}, e9 + long9 + e11, true},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool inserted = !c.inserted;
    EXPECT_EQ(run(c, &inserted), c.merged);
    EXPECT_EQ(inserted, c.inserted);
  }
}

TEST(OrderKey, ComparesTheDateAndTimeAsBytes) {
  struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"2025-01-30,09:00,A", "2025-01-30,10:00,A", true},
      {"2025-01-30,10:00,B", "2025-01-30,10:00,A", false},  // beyond the key
      {"2025-01-30", "2025-01-30,10:00", true},             // a prefix
      {"2025-01-30,10:00", "2025-01-30", false},
      {"\xC3\xA9", "z", false},                             // unsigned bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    OrderKey a, b;
    order_key_of(c.a, std::strlen(c.a), &a);
    order_key_of(c.b, std::strlen(c.b), &b);
    EXPECT_EQ(order_key_less(a, b), c.less);
  }
}

}  // namespace
