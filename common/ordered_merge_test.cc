/*
 * Checks merge_ordered by writing a base to a temporary file, merging lines held in memory into
 * it, and comparing the bytes of the output file with the expected text. Three tables of cases go
 * through MergeOrderedTest::run: placement, incoming lines out of order, and edits that drop or
 * replace base lines. For the edits, keep_listed and put_with are callbacks that share one
 * DropLines through the context pointer. Expected texts carry CR LF, while in_memory makes the LF
 * form that incoming and replacement lines take. The last test compares order keys directly,
 * without files.
 */
#include "ordered_merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "temp_dir_test.h"

namespace {

// The category is padded to ten characters, so that the quoted text starts at the same offset in
// each entry.
std::string entry(const char* date_time, const char* text) {
  return std::string(date_time) + ",General   ,\"" + text + "\"\r\n";
}

// An entry line of more than one piece; its second piece starts with a
// key later than any other, which must not be compared.
std::string long_entry(const char* date_time) {
  std::string line = std::string(date_time) + ",General   ,\"";
  // Fills the first piece to exactly LINE_MAX_CHARS, so the later date opens the second one. A
  // 16-character date_time makes a prefix of 29, leaving LINE_MAX_CHARS - 29 to fill; a prefix
  // longer than the limit would wrap the unsigned subtraction.
  line += std::string(LINE_MAX_CHARS - line.size(), 'x');
  return line + "2099-12-31,23:59 rest\"\r\n";
}

// Drops each CR wherever it stands, which turns CR LF into LF; one edit case also uses it to build
// a base with LF breaks.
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
  // True when an incoming line lands ahead of some base line, false when lines are only added
  // after the last one or none come in.
  bool inserted;
  BaseEdits* edits = nullptr;
};

class MergeOrderedTest : public TempDirTest {
 protected:
  // Kept after run returns, so that a test can check fields run does not hand back, such as
  // first_number.
  MergeOutcome last_outcome_;
  std::string run(const MergeCase& c, bool* inserted) {
    int base_fd = file_with("base", c.base);
    std::vector<std::string> held;
    for (const std::string& line : c.incoming) held.push_back(in_memory(line));
    // Filled only once held is complete: each TextLine points into a string of held, and a
    // push_back that reallocates could leave those pointers dangling.
    std::vector<TextLine> lines;
    for (const std::string& line : held)
      lines.push_back({line.data(), line.size()});
    LineList list{lines.data(), lines.size()};

    // The reader and writer are shared by all calls, so both must be initialised on this call's
    // files before the merge.
    static LineReader reader;
    static TextWriter writer;
    int out_fd = file_with("out");
    line_reader_init(&reader, base_fd);
    text_writer_init(&writer, out_fd);
    MergeOutcome& outcome = last_outcome_;
    EXPECT_EQ(merge_ordered(&reader, "base", c.edits, &list, &writer, &outcome),
              1);
    *inserted = outcome.inserted;
    // Flushed before the output is read back, or text still in the writer would be missing from
    // the result.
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
    // Starts as the opposite of what is expected, so a flag left unset fails the check.
    bool inserted = !c.inserted;
    EXPECT_EQ(run(c, &inserted), c.merged);
    EXPECT_EQ(inserted, c.inserted);
  }
}

TEST_F(MergeOrderedTest, SortsWhatGoesInEqualKeysInTheirOrder) {
  const std::string e9 = entry("2025-01-30,09:00", "nine");
  const std::string e10 = entry("2025-01-30,10:00", "ten");
  // Three entries with one key and different texts, so the output shows the order among equals:
  // late, b, a comes out as b, a, late.
  const std::string a = entry("2025-01-30,09:30", "a");
  const std::string b = entry("2025-01-30,09:30", "b");
  const std::string c = entry("2025-01-30,09:30", "c");
  const std::string late = entry("2025-02-01,00:00", "late");
  const MergeCase cases[] = {
      {"reversed", e9 + e10, {late, b, a}, e9 + b + a + e10 + late, true},
      {"equal keys keep their order, after the base's", e9 + b + e10,
       {c, late, a}, e9 + b + c + a + e10 + late, true},
      {"many, merged in runs", e10,
       {late, c, e9, b, late, a, e9}, e9 + e9 + c + b + a + e10 + late + late,
       true},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool inserted = false;
    EXPECT_EQ(run(c, &inserted), c.merged);
  }
}

// Edits that drop the entry lines at the listed places (from 0), each
// replaced by with when it is given.
struct DropLines {
  BaseEdits edits;
  // Places count entry lines only, a long line once: in "x", e9, "yy", e10, place 1 is e10.
  std::vector<std::int64_t> drop;
  std::string with;
  // The place of the next entry line to be asked about, carried from call to call.
  std::int64_t next = 0;
  std::vector<std::int64_t> asked;  // the n of each call
};

// Returns how many of the next n lines stay before the first dropped one, or n when all stay. The
// dropped line is counted in next too, so the following call must begin just after it: with drop
// {1} and n = 3, it returns 1 and leaves next at 2.
std::int64_t keep_listed(BaseEdits* edits, std::int64_t n) {
  auto* d = static_cast<DropLines*>(edits->context);
  d->asked.push_back(n);
  for (std::int64_t i = 0; i < n; i++) {
    bool dropped = false;
    for (std::int64_t at : d->drop) dropped |= at == d->next;
    d->next++;
    if (dropped) return i;
  }
  return n;
}

// Writes the LF form; the expected files show it coming out with CR LF.
void put_with(BaseEdits* edits, TextWriter* out) {
  auto* d = static_cast<DropLines*>(edits->context);
  text_write(out, d->with.data(), d->with.size());
}

TEST_F(MergeOrderedTest, LeavesOutAndReplacesWhatTheEditsSay) {
  const std::string e9 = entry("2025-01-30,09:00", "nine");
  const std::string e10 = entry("2025-01-30,10:00", "ten");
  const std::string e11 = entry("2025-01-30,11:00", "eleven");
  const std::string e12 = entry("2025-01-30,12:00", "twelve");
  const std::string mid = entry("2025-01-30,10:30", "in between");
  const std::string long9 = long_entry("2025-01-30,09:30");
  std::string bulk;  // plain lines enough for runs
  for (int i = 0; i < 300; i++) bulk += e9;
  struct EditCase {
    const char* name;
    std::string base;
    std::vector<std::int64_t> drop;
    std::string with;  // as on disk
    std::vector<std::string> incoming;
    std::string merged;
    // The number, from 1, in the merged output of the first line that came in or replaced another;
    // 0 when lines were only dropped or kept.
    std::int32_t first_number;
  } cases[] = {
      {"one goes", e9 + e10 + e11, {1}, "", {}, e9 + e11, 0},
      {"replaced in its place", e9 + e10 + e11, {1}, mid, {}, e9 + mid + e11,
       2},
      {"the first and the last go", e9 + e10 + e11, {0, 2}, "", {}, e10, 0},
      {"a long line goes whole", e9 + long9 + e10, {1}, "", {}, e9 + e10, 0},
      {"short lines are not asked about", "x\r\n" + e9 + "yy\r\n" + e10, {1},
       "", {}, "x\r\n" + e9 + "yy\r\n", 0},
      {"a line that goes holds no place for what comes in",
       e9 + e12 + e10, {1}, "", {e11}, e9 + e10 + e11, 3},
      {"inside a run, the lines around kept as they stand", bulk + e10 + bulk,
       {300}, mid, {}, bulk + mid + bulk, 301},
      {"every line of a run goes", e9 + e9 + e9, {0, 1, 2}, "", {}, "", 0},
      {"what comes in after lines that went", e9 + e9 + e9, {0, 1, 2}, "",
       {e10}, e10, 1},
      {"a replaced last line without its break gets one",
       e9 + e10.substr(0, e10.size() - 2), {1}, mid, {e12}, e9 + mid + e12, 2},
      {"LF breaks: pieces asked about one by one", in_memory(e9 + e10 + e11),
       {1}, mid, {}, e9 + mid + e11, 2},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so next starts at 0. The edits hold its address as context, so it
    // must outlive the run.
    DropLines d;
    // A null second callback means the dropped lines get no replacement.
    d.edits = {keep_listed, c.with.empty() ? nullptr : put_with, &d};
    d.drop = c.drop;
    d.with = in_memory(c.with);
    MergeCase m = {c.name, c.base, c.incoming, c.merged, false, &d.edits};
    bool inserted = false;
    EXPECT_EQ(run(m, &inserted), c.merged);
    EXPECT_EQ(last_outcome_.first_number, c.first_number);
    // The merge must not ask about an empty run of lines.
    for (std::int64_t n : d.asked) EXPECT_GE(n, 1);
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
      // A line given without its break is keyed as it is written.
      {"2025-01-30,10:0", "2025-01-30,10:0\n", false},
      {"2025-01-30,10:0\n", "2025-01-30,10:0", false},
  };
  // Less is strict, so equal keys give false both ways round; the two cases with and without a
  // line break show that equality by swapping their sides.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    OrderKey a, b;
    order_key_of(c.a, std::strlen(c.a), &a);
    order_key_of(c.b, std::strlen(c.b), &b);
    EXPECT_EQ(order_key_less(a, b), c.less);
  }
}

}  // namespace
