#include "results_table.h"

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(TextColumnWidth, FollowsTheTerminalWithinTheBounds) {
  struct Case {
    TableVariant variant;
    std::int16_t terminal;
    std::int16_t expected;
  };
  const Case cases[] = {
      {TableVariant::numbered, 80, 30},    {TableVariant::unnumbered, 80, 39},
      {TableVariant::numbered, 70, 20},    {TableVariant::unnumbered, 61, 20},
      {TableVariant::numbered, 71, 21},    {TableVariant::unnumbered, 62, 21},
      {TableVariant::numbered, 60, 10},    {TableVariant::unnumbered, 51, 10},
      {TableVariant::numbered, 59, 10},    {TableVariant::unnumbered, 50, 10},
      {TableVariant::numbered, 0, 10},     {TableVariant::unnumbered, -100, 10},
      {TableVariant::numbered, 174, 124},  {TableVariant::unnumbered, 165, 124},
      {TableVariant::numbered, 175, 125},  {TableVariant::unnumbered, 166, 125},
      {TableVariant::numbered, 32767, 125}};
  for (const Case& c : cases) {
    EXPECT_EQ(text_column_width(c.variant, c.terminal), c.expected)
        << "terminal " << c.terminal;
  }
}

static ResultsTable table_of(TableVariant variant, std::int16_t simple,
                             std::int16_t width) {
  ResultsTable table = make_results_table(variant);
  table.simple_output = simple;
  table.text_width = width;
  return table;
}

static NoteEntry entry_with_text(const char* text) {
  NoteEntry entry;
  std::strcpy(entry.date, "2025-01-30");
  std::strcpy(entry.time, "09:15");
  std::strcpy(entry.category, "Work");
  std::strcpy(entry.text, text);
  return entry;
}

template <typename Print>
static std::string printed(Print print) {
  testing::internal::CaptureStdout();
  print();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The lengths of the lines of out.
static std::vector<std::size_t> line_lengths(const std::string& out) {
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos;
       start = nl + 1)
    lengths.push_back(nl - start);
  return lengths;
}

// Every boxed line of a table has one length, whatever the text width, and
// a wider text column widens them all by as much. (The lengths themselves
// are pinned by the programs' command-line cases.)
TEST(ResultsTable, BoxedLinesShareOneLengthAtEveryWidth) {
  for (TableVariant variant : {TableVariant::numbered, TableVariant::unnumbered}) {
    std::size_t at_20 = 0;
    for (std::int16_t width : {20, 30, 39, 125}) {
      ResultsTable table = table_of(variant, 0, width);
      NumberedEntry numbered{entry_with_text(std::string(125, 'x').c_str()), 7};
      std::string out = printed([&] {
        print_table_header(table, 1);
        if (variant == TableVariant::numbered)
          print_table_row(table, numbered);
        else
          print_table_row(table, numbered.entry);
        print_table_footer(table);
      });
      std::vector<std::size_t> lengths = line_lengths(out);
      ASSERT_EQ(lengths.size(), 5u);
      for (std::size_t len : lengths) EXPECT_EQ(len, lengths[0]) << "width " << width;
      if (width == 20) at_20 = lengths[0];
      EXPECT_EQ(lengths[0] - at_20, static_cast<std::size_t>(width - 20))
          << "width " << width;
    }
  }
}

// The simple layout's rule follows the text column one for one.
TEST(ResultsTable, SimpleRuleFollowsTheTextColumn) {
  for (TableVariant variant : {TableVariant::numbered, TableVariant::unnumbered}) {
    std::string narrow = printed([&] { print_simple_rule(table_of(variant, 1, 20)); });
    std::string wide = printed([&] { print_simple_rule(table_of(variant, 1, 125)); });
    EXPECT_EQ(narrow.find_first_not_of('-'), narrow.size() - 1);
    EXPECT_EQ(narrow.back(), '\n');
    EXPECT_EQ(wide.size() - narrow.size(), 125u - 20u);
    EXPECT_EQ(wide.find_first_not_of('-'), wide.size() - 1);
  }
}

TEST(ResultsTable, TextIsCutOnlyWhenWiderThanItsColumn) {
  struct Case {
    std::size_t length;
    std::string shown;
  };
  std::string digits = "12345678901234567890123";
  const Case cases[] = {{0, ""},
                        {19, digits.substr(0, 19)},
                        {20, digits.substr(0, 20)},
                        {21, digits.substr(0, 17) + "..."},
                        {23, digits.substr(0, 17) + "..."}};
  for (const Case& c : cases) {
    NoteEntry entry = entry_with_text(digits.substr(0, c.length).c_str());
    ResultsTable simple = table_of(TableVariant::unnumbered, 1, 20);
    EXPECT_EQ(printed([&] { print_table_row(simple, entry); }),
              "2025-01-30  09:15  Work        " + c.shown + "\n");
    ResultsTable boxed = table_of(TableVariant::unnumbered, 0, 20);
    std::string cell = c.shown + std::string(20 - c.shown.size(), ' ');
    EXPECT_EQ(printed([&] { print_table_row(boxed, entry); }),
              "| 2025-01-30 | 09:15 | Work       | " + cell + " |\n");
  }
}

TEST(ResultsTable, WideLineNumbersArePrintedInFull) {
  struct Case {
    std::int32_t line_number;
    const char* boxed;
    const char* simple;
  };
  const Case cases[] = {
      {999, "| 999 | ", "999  "},
      {1000, "| 1000 | ", "1000  "},
      {32768, "| 32768 | ", "32768  "},
      {2147483647, "| 2147483647 | ", "2147483647  "},
  };
  for (const Case& c : cases) {
    NumberedEntry entry{entry_with_text("x"), c.line_number};
    std::string boxed = printed(
        [&] { print_table_row(table_of(TableVariant::numbered, 0, 30), entry); });
    EXPECT_EQ(boxed.substr(0, std::strlen(c.boxed)), c.boxed);
    std::string simple = printed(
        [&] { print_table_row(table_of(TableVariant::numbered, 1, 30), entry); });
    EXPECT_EQ(simple, std::string(c.simple) + "2025-01-30  09:15  Work        x\n");
  }
}

// Under UTF-8 a cell is measured in terminal columns: a text is cut after
// whole characters within the column less three (marks that follow the
// last one stay), and padded by the columns it takes, not its bytes.
class ResultsTableUtf8 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr)
        << "the tests need the C.UTF-8 locale";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
  LazyCharMode chars_ = {true, CharMode::utf8};
};

static std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

TEST_F(ResultsTableUtf8, TextIsCutAndPaddedByColumns) {
  const std::string kanji = "\xE6\x9D\xB1";  // 2 columns
  const std::string acute = "\xCC\x81";      // 0 columns
  struct Case {
    const char* what;
    std::string text;
    std::string cell;  // as the boxed row shows it, padded
  };
  const Case cases[] = {
      {"wide characters filling the column", repeat(kanji, 10),
       repeat(kanji, 10)},
      {"one column more: the last wide one that fits leaves a gap",
       repeat(kanji, 10) + "a", repeat(kanji, 8) + "... "},
      {"a two-byte letter takes one column", std::string(19, 'a') + "\xC3\xA9",
       std::string(19, 'a') + "\xC3\xA9"},
      {"a mark after the last kept letter stays",
       std::string(17, 'a') + acute + "bcdef",
       std::string(17, 'a') + acute + "..."},
      {"marks take no column: 125 bytes, 17 columns",
       std::string(17, 'a') + repeat(acute, 54),
       std::string(17, 'a') + repeat(acute, 54) + "   "},
      {"a byte that is no UTF-8 is one column", "\xFF\xFE",
       "\xFF\xFE" + std::string(18, ' ')},
  };
  for (const Case& c : cases) {
    ResultsTable boxed = table_of(TableVariant::unnumbered, 0, 20);
    boxed.chars = &chars_;
    NoteEntry entry = entry_with_text(c.text.c_str());
    EXPECT_EQ(printed([&] { print_table_row(boxed, entry); }),
              "| 2025-01-30 | 09:15 | Work       | " + c.cell + " |\n")
        << c.what;
  }
}

TEST_F(ResultsTableUtf8, CategoryIsPaddedByColumns) {
  ResultsTable simple = table_of(TableVariant::unnumbered, 1, 20);
  simple.chars = &chars_;
  NoteEntry entry = entry_with_text("x");
  std::strcpy(entry.category,
              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");  // 6 columns
  EXPECT_EQ(printed([&] { print_table_row(simple, entry); }),
            "2025-01-30  09:15  \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E      x\n");
}

// The locale is looked up at the first cell that is not all ASCII, and
// only then.
TEST(ResultsTable, AsksForTheLocaleOnlyAtTheFirstNonAsciiCell) {
  LazyCharMode chars = {false, CharMode::bytes};
  ResultsTable table = table_of(TableVariant::unnumbered, 1, 20);
  table.chars = &chars;
  printed([&] { print_table_row(table, entry_with_text("plain")); });
  EXPECT_FALSE(chars.known);
  printed([&] { print_table_row(table, entry_with_text("caf\xC3\xA9")); });
  EXPECT_TRUE(chars.known);
  std::setlocale(LC_CTYPE, "C");
}

// The quick row of ASCII entries, against the general row of the same
// entry read from the line: every layout, text widths around the cut,
// numbers of every width, categories of every length.
TEST(ResultsTable, AsciiRowsAreTheGeneralRowsByteForByte) {
  const std::string texts[] = {"", "x", std::string(19, 'a'), std::string(20, 'b'),
                               std::string(21, 'c'), "Meeting at 3pm",
                               std::string(125, 'd'), "tab\there, ctrl\x01 too"};
  const char* categories[] = {"", "W", "Work", "Work      ", "ABCDEFGHIJ", " a b"};
  const std::int32_t numbers[] = {1, 42, 999, 1000, 2147483647};
  for (const std::string& text : texts) {
    for (const char* category : categories) {
      std::string line = std::string("2025-01-30,09:15,") + category + ",\"" +
                         text + "\"\r\n";
      std::string room = line + std::string(64, ' ');
      StrictFields fields;
      ASSERT_EQ(find_strict_fields(room.data(), line.size(), &fields), 1) << line;
      NumberedEntry entry;
      ASSERT_EQ(parse_entry_strict(line.c_str(), &entry.entry), 1);
      for (std::int16_t simple : {0, 1}) {
        for (std::int16_t width : {20, 30, 125}) {
          ResultsTable table = table_of(TableVariant::numbered, simple, width);
          for (std::int32_t number : numbers) {
            entry.line_number = number;
            std::string general = printed([&] { print_table_row(table, entry); });
            int quick = 0;
            std::string ascii = printed(
                [&] { quick = print_ascii_row(table, number, room.data(), fields); });
            EXPECT_EQ(quick, 1);
            EXPECT_EQ(ascii, general) << line << " simple " << simple
                                      << " width " << width;
          }
        }
      }
    }
  }
}

// Bytes beyond ASCII go to the general row while the locale may still
// make characters of them; where a byte is known to be a column, the quick
// row prints them as the general row does.
TEST(ResultsTable, AsciiRowsLeaveOtherEntriesToTheGeneralRow) {
  const char* lines[] = {"2025-01-30,09:15,Work,\"caf\xc3\xa9\"\n",
                         "2025-01-30,09:15,Caf\xc3\xa9,\"x\"\n",
                         ("2025-01-30,09:\xff" "5,Work,\"x\"\n")};
  for (const char* line : lines) {
    std::string room = std::string(line) + std::string(64, ' ');
    StrictFields fields;
    ASSERT_EQ(find_strict_fields(room.data(), std::strlen(line), &fields), 1);
    NumberedEntry entry;
    ASSERT_EQ(parse_entry_strict(line, &entry.entry), 1);
    entry.line_number = 7;
    for (bool known : {false, true}) {
      LazyCharMode chars = {known, CharMode::bytes};
      ResultsTable table = table_of(TableVariant::numbered, 0, 30);
      table.chars = &chars;
      int quick = 1;
      std::string out = printed([&] {
        quick = print_ascii_row(table, 7, room.data(), fields);
      });
      EXPECT_EQ(quick, known ? 1 : 0) << line;
      std::string general =
          known ? printed([&] { print_table_row(table, entry); }) : "";
      EXPECT_EQ(out, general) << line;
    }
  }
}


// On a terminal a note's control characters are "?", in every cell, on the
// quick ASCII row's path too; the row keeps its width and its line break.
TEST(ResultsTable, HiddenControlsKeepTheRowsColumns) {
  const char* line = "2025-01-30,09:15,a\x1b" "b,\"over\rwrite\x1b[2J\x7f\"\r\n";
  std::string room = std::string(line) + std::string(64, ' ');
  StrictFields fields;
  ASSERT_EQ(find_strict_fields(room.data(), std::strlen(line), &fields), 1);
  NumberedEntry entry;
  ASSERT_EQ(parse_entry_strict(line, &entry.entry), 1);
  entry.line_number = 3;
  for (std::int16_t simple : {0, 1}) {
    ResultsTable table = table_of(TableVariant::numbered, simple, 30);
    std::string raw = printed([&] { print_table_row(table, entry); });
    table.hide_controls = true;
    std::string shown = printed([&] { print_table_row(table, entry); });
    std::string want = raw;
    for (char& c : want)
      if ((c < 0x20 && c != '\n') || c == 0x7f) c = '?';
    EXPECT_EQ(shown, want);
    EXPECT_NE(shown.find("a?b"), std::string::npos);
    int quick = 1;
    std::string ascii = printed(
        [&] { quick = print_ascii_row(table, 3, room.data(), fields); });
    EXPECT_EQ(quick, 0) << "left to the general row";
    EXPECT_EQ(ascii, "");
  }
}

// A mark keeps to the bytes it names in every row a wrapped text takes,
// stops where a cut text does (never on the "..."), and its sequences take
// no room from the cell.
TEST(ResultsTable, MarksFollowWrappedAndCutTexts) {
  const std::string m = "\x1b[1;31m", r = "\x1b[m";
  NumberedEntry entry{entry_with_text("abc defghij klm"), 4};
  const TextSpan across[] = {{2, 6}, {13, 15}};  // "c de" and "lm"
  struct Case {
    const char* what;
    bool wrap;
    const char* want;
  };
  // Joined by append: GCC 12 takes a chain of + for overlapping copies.
  const std::string lead = "  4  2025-01-30  09:15  Work        ";
  const std::string indent(36, ' ');
  std::string wrapped, cut;
  for (const std::string& part :
       {lead, std::string("ab"), m, std::string("c"), r, std::string("\n"),
        indent, m, std::string("de"), r, std::string("fghij\n"), indent,
        std::string("k"), m, std::string("lm"), r, std::string("\n")})
    wrapped.append(part);
  for (const std::string& part : {lead, std::string("ab"), m,
                                  std::string("c de"), r, std::string("f...\n")})
    cut.append(part);
  for (bool wrap : {true, false}) {
    ResultsTable table = table_of(TableVariant::numbered, 1, 10);
    table.wrap = wrap;
    table.color = true;
    std::string out =
        printed([&] { print_table_row(table, entry, across, 2); });
    EXPECT_EQ(out, wrap ? wrapped : cut);
  }
}

// A break goes at the last space that fits, or at the column's edge, never
// inside a character: a wide one that does not fit starts the next row.
TEST_F(ResultsTableUtf8, WrapBreaksBetweenCharacters) {
  const std::string kanji = "\xE6\x9D\xB1";  // 2 columns
  ResultsTable table = table_of(TableVariant::unnumbered, 0, 10);
  table.chars = &chars_;
  table.wrap = true;
  struct Case {
    std::string text;
    std::vector<std::string> rows;  // the text cell of each row, padded
  };
  const Case cases[] = {
      {std::string("x").append(repeat(kanji, 6)),
       {std::string("x").append(repeat(kanji, 4)).append(" "),
        repeat(kanji, 2).append(6, ' ')}},
      {"one two three", {"one two   ", "three     "}},
      {"exactly10c", {"exactly10c"}},
      {"elevenchars", {"elevenchar", "s         "}},
      {"", {"          "}},
  };
  for (const Case& c : cases) {
    std::string out =
        printed([&] { print_table_row(table, entry_with_text(c.text.c_str()), nullptr, 0); });
    std::string want;
    for (std::size_t i = 0; i < c.rows.size(); i++) {
      want.append(i == 0 ? "| 2025-01-30 | 09:15 | Work       | "
                         : "|            |       |            | ");
      want.append(c.rows[i]);
      want.append(" |\n");
    }
    EXPECT_EQ(out, want) << c.text;
  }
}
