/*
 * Checks the search, field reading, comparison and replacement of a note line against files in a
 * temporary directory. The fixture's find runs find_line over a given text; replaced calls it
 * first, then runs the ordered merge over the same text and returns the bytes written. Lines on
 * disk usually end in CR LF but in memory in LF, so expected values are converted between the two.
 */
#include "edit_note.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "temp_dir_test.h"

namespace {

// The category is fixed and padded to 10 characters, so the text starts at byte 29; E1, with its
// three-letter text, takes 35 bytes.
std::string entry(const char* date, const char* time, const char* text,
                  const char* end = "\r\n") {
  return std::string(date) + "," + time + ",General   ,\"" + text + "\"" + end;
}

const std::string E1 = entry("2025-01-30", "09:00", "one");
const std::string E2 = entry("2025-01-30", "10:00", "two");
const std::string E3 = entry("2025-01-31", "08:00", "three");
// Long enough that the engine reads it in pieces, the second one counted.
const std::string LONG = entry("2025-01-30", "11:00",
                               std::string(600, 'x').c_str());

// Many plain lines, so that the runs of the engine are taken whole.
std::string bulk(int n) {
  // The lines share one minute, earlier than E1 to E3, so a text with those appended stays in time
  // order.
  std::string out;
  for (int i = 0; i < n; i++)
    out += entry("2025-01-15", "12:00", ("bulk " + std::to_string(i)).c_str());
  return out;
}

class EditNoteTest : public TempDirTest {
 protected:
  int open_with(const std::string& text) { return file_with("notes", text); }
  // find_line on text; returns its result.
  int find(const std::string& text, std::int32_t number, FoundLine* found,
           std::int32_t* count) {
    // Being static, the reader keeps its state between calls, so it must be initialized before
    // each search.
    static LineReader reader;
    int fd = open_with(text);
    line_reader_init(&reader, fd);
    int r = find_line(&reader, number, found, count);
    ::close(fd);
    return r;
  }
  // What the ordered merge writes for line number in text, replaced by
  // line (as on disk) in its place or, ordered, in its own.
  std::string replaced(const std::string& text, std::int32_t number,
                       const std::string& line, bool ordered,
                       std::int32_t* new_number) {
    FoundLine found;
    std::int32_t count = 0;
    EXPECT_EQ(find(text, number, &found, &count), 1);
    static LineReader reader;
    // The merge needs a reader at the first byte, so the text is opened afresh; found.place still
    // fits because the content is the same.
    int fd = open_with(text);
    int out_fd = file_with("out");
    static TextWriter out;
    text_writer_init(&out, out_fd);
    line_reader_init(&reader, fd);
    // Needs a line that ends in CR LF: the last two bytes are cut and one LF is added. The edits
    // and new_line point into as_read, so it has to live through the merge.
    const std::string as_read = line.substr(0, line.size() - 2) + "\n";
    LineReplacement edits;
    replace_found_line(&edits, found, ordered ? nullptr : as_read.data(),
                       as_read.size());
    TextLine new_line = {as_read.data(), as_read.size()};
    // The new line arrives by one route only: in place, through the edits with an empty list;
    // ordered, through the list, with edits that just remove the old line.
    LineList incoming = {&new_line, ordered ? 1u : 0u};
    MergeOutcome outcome;
    EXPECT_EQ(merge_ordered(&reader, "notes", &edits.edits, &incoming, &out,
                            &outcome),
              1);
    *new_number = outcome.first_number;
    // What the writer still holds must reach the file before its contents are read.
    EXPECT_EQ(text_flush(&out), 1);
    std::string got = contents_of(out_fd);
    ::close(fd);
    ::close(out_fd);
    return got;
  }
};

TEST_F(EditNoteTest, FindsTheLineAndItsBytesOnDisk) {
  // The bulk takes numbers 1 to 3000, E1 3001, the two pieces of LONG 3002 and 3003, and E2 3004.
  std::string head = bulk(3000);
  std::string text = head + E1 + LONG + E2;
  FoundLine found;
  std::int32_t count = 0;
  ASSERT_EQ(find(text, 3001, &found, &count), 1);
  EXPECT_EQ(found.start, static_cast<long long>(head.size()));
  EXPECT_EQ(found.end, static_cast<long long>(head.size() + E1.size()));
  // E1 spans 35 bytes on disk, but the kept piece has 34, as its break is a single LF; start and
  // end count disk bytes.
  EXPECT_EQ(std::string(found.line, found.len), E1.substr(0, E1.size() - 2) + "\n");
  EXPECT_EQ(found.pieces, 1);
  // Either numbered piece of a long line finds all of it.
  for (std::int32_t n : {3002, 3003}) {
    ASSERT_EQ(find(text, n, &found, &count), 1) << n;
    EXPECT_EQ(found.start, static_cast<long long>(head.size() + E1.size()));
    EXPECT_EQ(found.pieces, 2);
  }
  ASSERT_EQ(find(text, 3004, &found, &count), 1);
  EXPECT_EQ(found.end, static_cast<long long>(text.size()));
  EXPECT_EQ(find(text, 3005, &found, &count), 0);
  EXPECT_EQ(count, 3004);
  // Short lines take no number.
  ASSERT_EQ(find("\r\nshort\r\n" + E2, 1, &found, &count), 1);
  // The empty line takes 2 bytes and the short one 7 with its break, so E2 starts at 9.
  EXPECT_EQ(found.start, 9);
}

TEST_F(EditNoteTest, ReadsOnlyWholeNotes) {
  // The line with a NUL is built with its length, 35, because a plain C string would end at the
  // NUL. In the line that stops after its opening quote, that quote must not also count as the
  // closing one.
  struct Case {
    std::string line;
    bool valid;
  } cases[] = {
      {E1, true},
      {entry("2025-01-30", "09:00", "no break", ""), true},
      {entry("2025-01-30", "09:00", "LF", "\n"), true},
      {entry("2025-01-30", "09:00", "a \"quoted\" word"), true},
      {entry("2025-01-30", "09:00", ""), true},
      {entry("2025-13-30", "09:00", "bad month"), false},
      {entry("2025-01-30", "24:00", "bad hour"), false},
      {entry("2025-01-30", "9:00 ", "bad time"), false},
      {"2025-01-30,09:00,General   ,\"unclosed\r\n", false},
      {"2025-01-30,09:00,General   ,\"closed\" then\r\n", false},
      {"2025-01-30,09:00,General   ,\"\r\n", false},
      {"2025-01-30,09:00,Elevenchars,\"text\"\r\n", false},
      {"2025-01-30,09:00,General   ,text\r\n", false},
      {std::string("2025-01-30,09:00,General   ,\"a\0b\"\r\n", 35), false},
      {LONG, false},
  };
  for (const Case& c : cases) {
    FoundLine found;
    std::int32_t count = 0;
    ASSERT_EQ(find(c.line, 1, &found, &count), 1) << c.line;
    NoteFields fields;
    EXPECT_EQ(read_note_fields(found, &fields), c.valid ? 1 : 0) << c.line;
  }
  FoundLine found;
  std::int32_t count = 0;
  // With an unpadded category of 4 characters the text starts at byte 23, not 29, so the positions
  // must follow the category's real length.
  ASSERT_EQ(find("2025-01-30,09:00,Work,\"short category\"\n", 1, &found,
                 &count),
            1);
  NoteFields fields;
  ASSERT_EQ(read_note_fields(found, &fields), 1);
  EXPECT_STREQ(fields.date, "2025-01-30");
  EXPECT_STREQ(fields.time, "09:00");
  EXPECT_STREQ(fields.category, "Work");
  EXPECT_EQ(std::string(fields.text, fields.text_len), "short category");
}

TEST_F(EditNoteTest, SameNoteWhateverItsBreak) {
  FoundLine found;
  std::int32_t count = 0;
  std::string line = E1.substr(0, E1.size() - 2);
  for (const char* end : {"\r\n", "\n", ""}) {
    ASSERT_EQ(find(line + end, 1, &found, &count), 1);
    const std::string e1 = line + "\n";
    // E2 is as long as E1, so the bytes decide the mismatch, not the lengths.
    const std::string e2 = E2.substr(0, E2.size() - 2) + "\n";
    EXPECT_TRUE(same_note(found, e1.data(), e1.size())) << end;
    EXPECT_FALSE(same_note(found, e2.data(), e2.size())) << end;
  }
}

TEST_F(EditNoteTest, NewLineInTheOldOnesPlaceOrItsOwn) {
  // NEW shares its minute with E2, to show which of the two comes first; FIRST is earlier than
  // even the bulk lines.
  const std::string NEW = entry("2025-01-30", "10:00", "new");
  const std::string EARLY = entry("2025-01-29", "07:00", "early");
  const std::string LATE = entry("2026-01-01", "00:00", "late");
  const std::string FIRST = entry("2024-12-31", "23:59", "first");
  std::string head = bulk(2000);
  struct Case {
    const char* name;
    std::string text;
    std::int32_t number;
    std::string line;
    bool ordered;
    std::string want;
    // Counts numbered pieces, not lines: after the long line's 1 and 2, E3 is 3 and LATE 4. The
    // line "a" takes no number, so the note after it is 1.
    std::int32_t want_number;
  } cases[] = {
      {"in place", E1 + E2 + E3, 2, NEW, false, E1 + NEW + E3, 2},
      {"in place after plain runs", head + E1 + E2, 2001, NEW, false,
       head + NEW + E2, 2001},
      {"last line without its break", E1 + E2.substr(0, E2.size() - 2), 2,
       NEW, false, E1 + NEW, 2},
      {"LF breaks become CR LF", "a\n" + entry("2025-01-30", "09:00", "one", "\n"),
       1, NEW, false, "a\r\n" + NEW, 1},
      // After every note of its minute, as the ordered insertion puts it.
      {"ordered, earlier", E1 + E2 + E3, 3, EARLY, true, EARLY + E1 + E2, 1},
      {"ordered, same minute", E1 + E2 + E3, 1, NEW, true, E2 + NEW + E3, 2},
      {"ordered, to the end", E1 + E2 + E3, 1, LATE, true, E2 + E3 + LATE, 3},
      {"ordered, onto a last line without its break",
       E1 + E3.substr(0, E3.size() - 2), 1, LATE, true, E3 + LATE, 2},
      {"ordered, past a long line", E1 + LONG + E3, 1, LATE, true,
       LONG + E3 + LATE, 4},
      {"ordered, from a run", head + E3, 2001, FIRST, true, FIRST + head, 1},
  };
  for (const Case& c : cases) {
    std::int32_t number = 0;
    EXPECT_EQ(replaced(c.text, c.number, c.line, c.ordered, &number), c.want)
        << c.name;
    EXPECT_EQ(number, c.want_number) << c.name;
  }
}

}  // namespace
