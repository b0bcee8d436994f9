/*
 * Drives read_command_line and parse_line_number with literal arguments and compares the exit
 * status, the captured output and a textual record of what was accepted. The run helper builds an
 * argv, captures both streams around one call and returns the outcome as a Read. During that call
 * the take callback appends one string per option or operand to a Taken, while shared options and
 * words land in the SharedOptions beside it. The cases are mostly tables, so a new one is usually
 * just another row.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These ids show up as digits in the expected strings: "1:x" is TEXT with the value x, "0" a bare
// FLAG. Reordering them breaks those strings, and they must stay clear of the shared ids, which
// start at 1000.
enum { FLAG, TEXT, DATE, LINE, YEAR };

// The first five rows reach take; the shared rows after them are read into SharedOptions and leave
// no entry in met.
const OptionRow kRows[] = {
    {"-f", "--flag", ValueKind::none, FLAG, nullptr},
    {"-t", "--text", ValueKind::text, TEXT, "requires a word"},
    {"-d", nullptr, ValueKind::date, DATE, "requires a date (YYYY-MM-DD)"},
    {"-n", nullptr, ValueKind::line_number, LINE, "requires a line number"},
    {nullptr, "--year", ValueKind::year, YEAR, "requires a year"},
    AT_ROW,
    FROM_ROW,
    TO_ROW,
    COLOR_ROW,
    JSON_ROW,
    CSV_ROW,
};

// What the reader handed to take, one word each, and the shared options.
struct Taken {
  std::vector<std::string> met;
  SharedOptions shared;
  bool refuse_checked = false;
};

// Encodes each call as text: the id, or "=" for an operand, then a colon and the value. Operand a
// becomes "=:a", line number " +7" becomes "3:7", and a flag stays "0".
const char* take(void* request, const MetOption& met) {
  auto* taken = static_cast<Taken*>(request);
  // The id, then what the value was read as.
  std::string word = met.id == OPERAND ? "=" : std::to_string(met.id);
  // LINE and YEAR get the colon whatever value holds, because their number is printed instead; a
  // year not given thus reads "4:-1".
  if (met.id == LINE || met.id == YEAR || met.value != nullptr) word += ':';
  if (met.id == LINE)
    word += std::to_string(met.number);
  else if (met.id == YEAR)
    word += std::to_string(met.year);
  else if (met.value != nullptr)
    word += met.value;
  // Recorded before the refusal below, so a refused operand still appears in met as the last
  // entry, "=:bad".
  taken->met.push_back(word);
  if (met.id == OPERAND && std::string(met.arg) == "bad") return "bad operand";
  return nullptr;
}

const char* check(void* request) {
  auto* taken = static_cast<Taken*>(request);
  return taken->refuse_checked ? "refused by the check" : nullptr;
}

void usage(std::FILE* out, const char* prog) {
  std::fprintf(out, "Usage: %s\n", prog);
}

// The rows and callbacks are the same for every test; only the operand kind and the prefix vary.
CommandLine line_of(Operands operands, const char* prefix = nullptr) {
  return {"prog", usage, kRows, sizeof kRows / sizeof kRows[0], operands,
          take, check, prefix};
}

struct Read {
  int status;
  SharedOptions shared;
  std::vector<std::string> met;
  std::string out, err;
};

// Runs one command line from a fresh Taken, so nothing carries over between cases. refuse_checked
// makes the check callback refuse a line that was otherwise read without fault.
Read run(const CommandLine& line, std::vector<const char*> args,
         bool refuse_checked = false) {
  std::vector<char*> argv;
  // Differs from the program name "prog" on purpose of comparison: the usage text shows "./prog",
  // while messages begin with "prog: ".
  argv.push_back(const_cast<char*>("./prog"));
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  Taken taken;
  taken.refuse_checked = refuse_checked;
  Read read{};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  read.status = read_command_line(line, static_cast<int>(argv.size()),
                                  argv.data(), &taken, &taken.shared);
  read.out = testing::internal::GetCapturedStdout();
  read.err = testing::internal::GetCapturedStderr();
  read.met = taken.met;
  read.shared = taken.shared;
  // The words are joined into one entry while the local argv still exists, and always come last in
  // met: -x and -f give "words:-x:-f". With no words there is no entry at all, as after a lone
  // "--".
  if (taken.shared.text_word_count > 0) {
    std::string words = "words";
    for (int w = 0; w < taken.shared.text_word_count; w++)
      words += std::string(":") + taken.shared.text_words[w];
    read.met.push_back(words);
  }
  return read;
}

const std::string kUsage = "Usage: ./prog\n";

struct OperandCase {
  Operands operands;
  std::vector<const char*> args;
  int status;                    // -1: goes on
  std::vector<std::string> met;
  std::string err;
};

TEST(CommandLine, OperandsOfEachKind) {
  // A lone dash is refused for words and patterns, but is an ordinary operand for paths.
  const std::string unknown_dash = "prog: unknown option '-'\n" + kUsage;
  const OperandCase cases[] = {
      {Operands::none, {"-f", "word"}, 1, {"0"},
       "prog: unknown option 'word'\n" + kUsage},
      {Operands::none, {""}, 1, {}, "prog: unknown option ''\n" + kUsage},
      {Operands::none, {"--"}, 1, {}, "prog: unknown option '--'\n" + kUsage},
      // A message begins at the first word that is no option, whatever it
      // holds; help counts only first.
      {Operands::message, {"-t", "x", "-x", "-f"}, -1, {"1:x", "words:-x:-f"}, ""},
      {Operands::message, {"-f", "-h"}, -1, {"0", "words:-h"}, ""},
      {Operands::message, {"--", "-f"}, -1, {"words:-f"}, ""},
      {Operands::message, {"--"}, -1, {}, ""},
      {Operands::message, {"word", "--version"}, -1, {"words:word:--version"}, ""},
      {Operands::message, {}, -1, {}, ""},
      // Words begin at the first argument without a dash, or after --.
      {Operands::words, {"-f", "a", "-f"}, -1, {"0", "words:a:-f"}, ""},
      {Operands::words, {"", "a"}, -1, {"words::a"}, ""},
      {Operands::words, {"-f", "--", "-x"}, -1, {"0", "words:-x"}, ""},
      {Operands::words, {"-f", "-x", "a"}, 1, {"0"},
       "prog: unknown option '-x'\n" + kUsage},
      {Operands::words, {"-"}, 1, {}, unknown_dash},
      // Patterns anywhere, in order among the options.
      {Operands::patterns, {"a", "-t", "b", "c"}, -1, {"=:a", "1:b", "=:c"}, ""},
      {Operands::patterns, {"-"}, 1, {}, unknown_dash},
      {Operands::patterns, {"--", "a"}, 1, {}, "prog: unknown option '--'\n" + kUsage},
      // Paths anywhere, "-" one of them, and all of them after --.
      {Operands::paths, {"a", "-f", "-", "--", "-f", "--"}, -1,
       {"=:a", "0", "=:-", "=:-f", "=:--"}, ""},
      {Operands::paths, {"a", "bad", "c"}, 1, {"=:a", "=:bad"},
       "prog: bad operand\n" + kUsage},
      {Operands::paths, {"--", "bad", "c"}, 1, {"=:bad"}, "prog: bad operand\n" + kUsage},
  };
  // The label spells out the operand kind and each argument in brackets, so that a failure, which
  // does not stop the loop, points to its row.
  for (const OperandCase& c : cases) {
    std::string label = std::to_string(static_cast<int>(c.operands));
    for (const char* a : c.args) label += std::string(" [") + a + "]";
    Read read = run(line_of(c.operands), c.args);
    EXPECT_EQ(read.status, c.status) << label;
    EXPECT_EQ(read.met, c.met) << label;
    EXPECT_EQ(read.err, c.err) << label;
  }
}

struct RefusalCase {
  std::vector<const char*> args;
  std::string err;  // the whole of standard error; the status is 1
};

// The first faulty argument ends the run: a later -h is never reached.
TEST(CommandLine, ValuesCheckedWhenMet) {
  // A missing value and an empty one differ: "--color" alone says "requires", while "--color=" is
  // an invalid ''. The empty range has no -h after it, since the range is made only once the whole
  // line is read: 2025-02 starts on 2025-02-01, past 2025-01-31.
  const RefusalCase cases[] = {
      {{"-t"}, "prog: -t requires a word\n" + kUsage},
      {{"--text"}, "prog: --text requires a word\n" + kUsage},
      {{"-d", "2025-1-30", "-h"},
       "prog: invalid date format '2025-1-30' (use YYYY-MM-DD)\n"},
      {{"-n", "0", "-h"}, "prog: invalid line number '0'\n"},
      {{"--from", "x", "-h"}, "Error: Invalid date 'x' (use YYYY-MM-DD)\n"},
      {{"--to", "2025-02-29", "-h"},
       "Error: Invalid date '2025-02-29' (use YYYY-MM-DD)\n"},
      {{"--at", "24:00", "-h"},
       "Error: Invalid time '24:00' (use YYYY-MM-DD HH:MM)\n"},
      {{"--color", "yes", "-h"},
       "prog: invalid --color 'yes' (use auto, always or never)\n" + kUsage},
      {{"--color=", "-h"}, "prog: invalid --color '' (use auto, always or never)\n" + kUsage},
      {{"--color"}, "prog: --color requires auto, always or never\n" + kUsage},
      {{"--year", "25", "-h"}, "prog: invalid year '25' (use YYYY)\n" + kUsage},
      {{"--json", "--csv", "-h"}, "prog: cannot use both --json and --csv\n" + kUsage},
      {{"--from", "2025-02", "--to", "2025-01-31"}, "Error: Empty date range\n"},
      {{"-x", "-h"}, "prog: unknown option '-x'\n" + kUsage},
      {{"--flag=1"}, "prog: unknown option '--flag=1'\n" + kUsage},
  };
  for (const RefusalCase& c : cases) {
    std::string label;
    for (const char* a : c.args) label += std::string(" [") + a + "]";
    Read read = run(line_of(Operands::none), c.args);
    EXPECT_EQ(read.status, 1) << label;
    EXPECT_EQ(read.out, "") << label;
    EXPECT_EQ(read.err, c.err) << label;
  }
}

TEST(CommandLine, ValuesAsTaken) {
  // "-t" takes the next "-t" as its text, giving "1:-t", but the second --year leaves "-f" alone
  // because it begins with a dash. Repeating --json is accepted, unlike --json with --csv.
  Read read = run(line_of(Operands::none),
                  {"-n", " +7", "--year", "2025", "--year", "-f", "--at",
                   "2025-01-30T09:05", "-t", "-t", "--color=never", "--json",
                   "--json", "--from", "2025-02", "--to", "2025-02"});
  EXPECT_EQ(read.status, -1) << read.err;
  const std::vector<std::string> want = {"3:7", "4:2025", "4:-1", "0", "1:-t"};
  EXPECT_EQ(read.met, want);
  EXPECT_TRUE(read.shared.at_given);
  EXPECT_STREQ(read.shared.at.date, "2025-01-30");
  EXPECT_STREQ(read.shared.at.time, "09:05");
  EXPECT_EQ(read.shared.color, ColorWhen::never);
  EXPECT_EQ(read.shared.format, MachineFormat::json);
  EXPECT_TRUE(read.shared.range.given);
  // A month given as WHEN widens to its first day in from and its last day in to, 28 in February
  // 2025.
  EXPECT_STREQ(read.shared.range.from, "2025-02-01");
  EXPECT_STREQ(read.shared.range.to, "2025-02-28");
}

TEST(CommandLine, HelpVersionAndRefusals) {
  // The unknown -x after --help is never reached, so the status is 0 and the usage goes to
  // standard output.
  Read help = run(line_of(Operands::none), {"-f", "--help", "-x"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kUsage);
  EXPECT_EQ(help.err, "");
  Read version = run(line_of(Operands::words), {"--version", "-x"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 matches only at the start, leaving the version text after the prefix
  // unchecked.
  EXPECT_EQ(version.out.rfind("prog (jotlog) ", 0), 0u) << version.out;
  Read checked = run(line_of(Operands::none), {"-f"}, true);
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.err, "prog: refused by the check\n" + kUsage);
  // The given prefix replaces "prog: " in the message, but the usage line keeps its own name.
  Read prefixed = run(line_of(Operands::message, "Error: "), {"-t"});
  EXPECT_EQ(prefixed.err, "Error: -t requires a word\n" + kUsage);
}

TEST(LineNumber, DigitsAloneWithinRange) {
  // 2147483647 is INT32_MAX, so one more is refused. White space may lead but not follow: " 7" is
  // read as 7, "2 " is refused.
  const struct {
    const char* arg;
    std::int32_t want;  // 0: refused
  } cases[] = {
      {"1", 1},          {" 7", 7},  {"+3", 3},         {"2147483647", 2147483647},
      {"2147483648", 0}, {"0", 0},   {"-2", 0},         {"2,3", 0},
      {"1-2", 0},        {"2 ", 0},  {"", 0},           {"0x2", 0},
  };
  for (const auto& c : cases) {
    std::int32_t number = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_line_number("prog", c.arg, &number), c.want != 0 ? 1 : 0)
        << c.arg;
    std::string err = testing::internal::GetCapturedStderr();
    if (c.want != 0) {
      EXPECT_EQ(number, c.want) << c.arg;
    } else {
      EXPECT_EQ(err, std::string("prog: invalid line number '") + c.arg + "'\n");
    }
  }
}

}  // namespace
