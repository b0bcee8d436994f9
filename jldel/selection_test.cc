/*
 * Runs the selection functions on small files in a temporary directory and compares the bytes and
 * counts they give with expected ones. The first test splits a file into a kept and a taken part,
 * then rewinds it and lists the same selection, so that both passes must agree on the print and on
 * the number of pieces. The second checks what makes two prints equal or different, the third that
 * held lines come back whole and in order. The builders at the top make the lines that inputs and
 * expectations share.
 */
#include "selection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "temp_dir_test.h"

namespace {

std::string entry(const char* date, int n) {
  return std::string(date) + ",09:00,General   ,\"note " + std::to_string(n) +
         "\"\r\n";
}

// A line of three pieces, each counted.
std::string long_line(const char* date) {
  // The text alone is twice LINE_MAX_CHARS, so the date, time, category and quotes push the line
  // into a third piece.
  std::string line = std::string(date) + ",10:00,General   ,\"";
  line += std::string(2 * LINE_MAX_CHARS, 'x');
  return line + "\"\r\n";
}

class SelectionTest : public TempDirTest {
 protected:
  int open_with(const std::string& text) { return file_with("notes", text); }
};

// The selection of the lines from `from` to `to`, as --from and --to give.
Selection in_range(const char* from, const char* to) {
  // The fixed date keeps the range from depending on the day the test runs. EXPECT is used because
  // a gtest ASSERT cannot stand in a function that returns a value. A null from or to leaves that
  // end open.
  Selection select;
  EXPECT_EQ(make_date_range(from, to, {2025, 6, 1}, &select.range), 1);
  return select;
}

// One split to try: keep and take are the exact bytes expected in the two output files. numbered
// counts pieces, not lines, so a long line adds 3.
struct SplitCase {
  const char* name;
  std::string file;
  Selection select;
  std::string keep;
  std::string take;
  std::int32_t numbered;
};

TEST_F(SelectionTest, SplitsTheSelectedLinesFromTheRest) {
  const char* d1 = "2025-01-30";
  const char* d2 = "2025-01-31";
  std::string many;
  for (int i = 1; i <= 3000; i++) many += entry(d1, i);
  std::string many_but_500;
  for (int i = 1; i <= 3000; i++)
    if (i != 500) many_but_500 += entry(d1, i);
  const std::string e1 = entry(d1, 1), e2 = entry(d1, 2), e3 = entry(d2, 3);
  const std::string lone = "2025-01-31,09:00,General   ,\"lf\"\n";
  // Three months a day at a time, in plain runs, with lines of no date.
  std::string months, months_kept, months_taken;
  for (int m = 1; m <= 3; m++) {
    // Stopping at day 28 keeps each date valid in February too. February then holds 28 * 40 = 1120
    // entries, with other months in front of and behind it.
    for (int d = 1; d <= 28; d++) {
      char date[11];
      std::snprintf(date, sizeof date, "2025-%02d-%02d", m, d);
      for (int i = 0; i < 40; i++) {
        std::string e = entry(date, i);
        months += e;
        (m == 2 ? months_taken : months_kept) += e;
      }
    }
    months += "no date at all\r\n";
    months_kept += "no date at all\r\n";
  }
  // The braces set target_line and target_date and leave the other members at their defaults. In
  // the long line case e1 is number 1 and the pieces are 2, 3 and 4, so asking for 3 hits the
  // middle piece, yet all three must move. In the short line case "x" is not counted, so e2 is
  // number 2.
  const SplitCase cases[] = {
      {"by number", e1 + e2 + e3, {2, nullptr}, e1 + e3, e2, 1},
      {"a number past the end", e1 + e2, {3, nullptr}, e1 + e2, "", 0},
      {"by date", e1 + e3 + e2, {-1, d1}, e3, e1 + e2, 2},
      {"short lines take no number and stay", e1 + "x\r\n" + e2,
       {2, nullptr}, e1 + "x\r\n", e2, 1},
      {"a taken last line gets its break",
       e1 + e2.substr(0, e2.size() - 2), {2, nullptr}, e1, e2, 1},
      {"a lone LF break is written as CR LF", e1 + lone, {1, nullptr},
       lone.substr(0, lone.size() - 1) + "\r\n", e1, 1},
      {"any piece of a long line takes it whole", e1 + long_line(d2) + e2,
       {3, nullptr}, e1 + e2, long_line(d2), 3},
      {"in the middle of plain runs", many, {500, nullptr}, many_but_500,
       entry(d1, 500), 1},
      {"by a range", e1 + e3 + e2, in_range("2025-01-31", nullptr), e1 + e2,
       e3, 1},
      {"a range of a month among plain runs", months,
       in_range("2025-02", "2025-02"), months_kept, months_taken, 28 * 40},
      {"a line without a date stays, whatever the range", "no date here\r\n" + e1,
       in_range(nullptr, "9999"), "no date here\r\n", e1, 1},
      {"a range takes a long line whole by its first piece",
       e1 + long_line(d2) + e2, in_range("2025-01-31", "2025-01-31"), e1 + e2,
       long_line(d2), 3},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = open_with(c.file);
    int keep_fd = file_with("keep");
    int take_fd = file_with("take");
    // Shared by all cases, so each must be initialised again before use.
    static LineReader reader;
    static TextWriter keep, take;
    line_reader_init(&reader, fd);
    text_writer_init(&keep, keep_fd);
    text_writer_init(&take, take_fd);
    SelectionPrint taken;
    std::int32_t numbered = 0;
    ASSERT_EQ(split_selected(&reader, c.select, &keep, &take, &taken,
                             &numbered),
              1);
    // The writers buffer, so both are flushed before the files are compared.
    ASSERT_EQ(text_flush(&keep), 1);
    ASSERT_EQ(text_flush(&take), 1);
    EXPECT_EQ(contents_of(keep_fd), c.keep);
    EXPECT_EQ(contents_of(take_fd), c.take);
    EXPECT_EQ(numbered, c.numbered);

    // The listing sees the same lines: the same print, every piece.
    ::lseek(fd, 0, SEEK_SET);
    // The split left the reader at the end of the file; moving the descriptor alone would not
    // reset it.
    line_reader_init(&reader, fd);
    SelectionPrint shown;
    std::int32_t count = 0, listed = 0;
    std::vector<std::int32_t> numbers;
    // Without captures the lambda converts to the plain function pointer ListPiece, so the vector
    // travels through context.
    auto note = [](void* ctx, std::int32_t number, const TextLine&, bool) {
      static_cast<std::vector<std::int32_t>*>(ctx)->push_back(number);
    };
    ASSERT_EQ(list_selected(&reader, c.select, note, &numbers, &shown, &count,
                            &listed),
              1);
    EXPECT_TRUE(same_print(shown, taken));
    EXPECT_EQ(listed, c.numbered);
    EXPECT_EQ(static_cast<std::int32_t>(numbers.size()), c.numbered);
    ::close(fd);
    ::close(keep_fd);
    ::close(take_fd);
  }
}

TEST_F(SelectionTest, PrintsDifferWhenTheLinesDo) {
  const char* d = "2025-01-30";
  auto print_of = [&](const std::string& file) {
    int fd = open_with(file);
    static LineReader reader;
    line_reader_init(&reader, fd);
    SelectionPrint print;
    std::int32_t count = 0, listed = 0;
    auto none = [](void*, std::int32_t, const TextLine&, bool) {};
    EXPECT_EQ(list_selected(&reader, {-1, d}, none, nullptr, &print, &count,
                            &listed),
              1);
    ::close(fd);
    return print;
  };
  SelectionPrint a = print_of(entry(d, 1) + entry(d, 2));
  EXPECT_TRUE(same_print(a, print_of(entry(d, 1) + entry(d, 2))));
  EXPECT_FALSE(same_print(a, print_of(entry(d, 1))));
  // Both files select two lines, so only the hash, which depends on their order, can tell them
  // apart.
  EXPECT_FALSE(same_print(a, print_of(entry(d, 2) + entry(d, 1))));
  // Lines that only moved up still match.
  EXPECT_TRUE(same_print(
      a, print_of("2025-01-29,09:00,General   ,\"x\"\r\n" + entry(d, 1) +
                  entry(d, 2))));
}

// The selected lines are held whole, in their order, a long one read
// again from the disk.
TEST_F(SelectionTest, HoldsTheSelectedLines) {
  // The first and last lines carry other dates and must be left out on either side of the selected
  // pair.
  const std::string archive = entry("2025-01-29", 1) +
                              long_line("2025-01-30") +
                              entry("2025-01-30", 2) + entry("2025-02-01", 3);
  int fd = open_with(archive);
  static LineReader reader;
  HeldLines held;
  Selection select{-1, "2025-01-30"};
  ASSERT_EQ(hold_selected(&reader, fd, select, "arc", &held), 1);
  LineList list;
  ASSERT_EQ(list_held_lines(&held, &list), 1);
  // Two lines, not four pieces: the long one counts once here. The check also guards the indexing
  // below.
  ASSERT_EQ(list.count, 2u);
  auto as_read = [](std::string s) {
    // Erases the second last character, the CR, so s must end in CR LF.
    s.erase(s.size() - 2, 1);  // CR LF reads as LF
    return s;
  };
  EXPECT_EQ(std::string(list.lines[0].data, list.lines[0].len),
            as_read(long_line("2025-01-30")));
  EXPECT_EQ(std::string(list.lines[1].data, list.lines[1].len),
            as_read(entry("2025-01-30", 2)));
  ::close(fd);
}

}  // namespace
