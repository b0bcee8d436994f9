// The command lines of the programs: each describes its options as rows of a
// table and what else it takes, and read_command_line reads argv by them.
// Exact words only: no abbreviation, no clustering, no reordering. Help,
// version, "--", unknown options and missing values are answered here, the
// same way for every program; every value is checked as it is met, so the
// first faulty argument ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "color.h"
#include "dates.h"
#include "machine_output.h"
#include "tags.h"

// A program's usage text, printed to out under the name prog.
using PrintUsage = void (*)(std::FILE* out, const char* prog);

// What an option takes after it, and how that is checked.
enum class ValueKind {
  none,         // a flag
  text,         // the next argument, whatever it holds
  date,         // YYYY-MM-DD as -d takes it (is_date)
  when,         // a WHEN of --from and --to
  stamp,        // a WHEN of --at: YYYY-MM-DD HH:MM, YYYY-MM-DD or HH:MM
  line_number,  // as parse_line_number reads it
  color,        // auto, always or never; also as --color=WHEN
  year,         // an optional YYYY: the next argument unless it begins with -
  tag,          // a tag as read_tag_want reads it
  tag_pair,     // two such tags, the next two arguments
};

// One option: its short and long form (either may be nullptr), what it
// takes, the program's id for it, and the end of the message when its value
// is missing ("requires a category").
struct OptionRow {
  const char* short_form;
  const char* long_form;
  ValueKind value;
  int id;
  const char* missing;
};

// What a program takes besides its options.
enum class Operands {
  none,      // nothing: every other argument is an unknown option
  message,   // words from the first other argument on, whatever it holds
             // ("--" before them is dropped); -h, --help and --version
             // count only as the first argument
  words,     // words from the first argument without a leading dash on, or
             // from after "--"
  patterns,  // words anywhere, each without a leading dash
  paths,     // paths anywhere, "-" among them; after "--" every argument
};

// The ids take is given for an operand (patterns and paths), and for the
// words of message and words, all at once.
constexpr int OPERAND = -1;
constexpr int WORDS = -2;

// The ids of the options several programs share, which read_command_line
// takes into SharedOptions. One word means one thing in every program that
// has it.
enum SharedOption {
  ARCHIVE_OPTION = 1000,
  SIMPLE_OPTION,
  WRAP_OPTION,
  COLOR_OPTION,
  JSON_OPTION,
  CSV_OPTION,
  FROM_OPTION,
  TO_OPTION,
  CATEGORY_OPTION,
  AT_OPTION,
  TAG_OPTION,
};

inline constexpr OptionRow ARCHIVE_ROW = {"-a", "--archive", ValueKind::none,
                                          ARCHIVE_OPTION, nullptr};
inline constexpr OptionRow SIMPLE_ROW = {"-s", "--simple", ValueKind::none,
                                         SIMPLE_OPTION, nullptr};
inline constexpr OptionRow WRAP_ROW = {nullptr, "--wrap", ValueKind::none,
                                       WRAP_OPTION, nullptr};
inline constexpr OptionRow COLOR_ROW = {nullptr, "--color", ValueKind::color,
                                        COLOR_OPTION,
                                        "requires auto, always or never"};
inline constexpr OptionRow JSON_ROW = {nullptr, "--json", ValueKind::none,
                                       JSON_OPTION, nullptr};
inline constexpr OptionRow CSV_ROW = {nullptr, "--csv", ValueKind::none,
                                      CSV_OPTION, nullptr};
inline constexpr OptionRow FROM_ROW = {nullptr, "--from", ValueKind::when,
                                       FROM_OPTION, "requires a date"};
inline constexpr OptionRow TO_ROW = {nullptr, "--to", ValueKind::when,
                                     TO_OPTION, "requires a date"};
// A category to take or to look for (not jldump's and jlcount's -c).
inline constexpr OptionRow CATEGORY_ROW = {"-c", "--category", ValueKind::text,
                                           CATEGORY_OPTION,
                                           "requires a category"};
inline constexpr OptionRow AT_ROW = {nullptr, "--at", ValueKind::stamp,
                                     AT_OPTION, "requires a time"};

// A tag the notes must carry; repeated, every one.
inline constexpr OptionRow TAG_ROW = {"-t", "--tag", ValueKind::tag,
                                      TAG_OPTION, "requires a tag"};

// An option or an operand as the reader met it, its value checked.
struct MetOption {
  int id;                  // the row's, OPERAND or WORDS
  const char* arg;         // the argument that named it, or the operand
  const char* value;       // the value as given; nullptr for a flag and a
                           // year not given
  std::int32_t number;     // line_number
  int year;                // year: -1 when none was given
  ColorWhen color;         // color
  NoteStamp stamp;         // stamp
  CivilDate today;         // when and stamp: the day they count back from
  TagWant tag;             // tag, and tag_pair's first
  const char* value2;      // tag_pair's second as given
  TagWant tag2;            // and as read
  char** words;            // WORDS: word_count of them
  int word_count;
};

// What a program's take and check say: nullptr to go on, a refusal that
// the reader prints as "PROGRAM: REFUSAL" with the usage after it, or
// REFUSED after a message of their own.
extern const char REFUSED[];

// A program's command line: its name for messages, its usage, its rows, its
// operands, what takes each option and operand met into its request, and
// what checks the request once the whole line is read (nullptr: nothing).
// prefix, when not nullptr, stands for "PROGRAM: " before the refusals and
// the missing values.
struct CommandLine {
  const char* program;
  PrintUsage usage;
  const OptionRow* rows;
  std::size_t row_count;
  Operands operands;
  const char* (*take)(void* request, const MetOption& met);
  const char* (*check)(void* request);
  const char* prefix = nullptr;
};

// The options several programs share, and the words of a note's text, as
// read_command_line takes them; range is made of from and to.
struct SharedOptions {
  bool archive = false;
  std::int16_t simple_output = 0;
  bool wrap = false;
  ColorWhen color = ColorWhen::automatic;
  MachineFormat format = MachineFormat::none;
  const char* from = nullptr;
  const char* to = nullptr;
  CivilDate today = {0, 1, 1};  // the day from and to count back from
  DateRange range = DateRange{};
  const char* category = nullptr;
  bool at_given = false;  // and at the time of --at
  NoteStamp at = {};
  char** text_words = nullptr;  // WORDS: text_word_count of them
  int text_word_count = 0;
  TagFilter tags;  // -t's, every one
};

// Reads argv[1..argc) into request as line says: the shared options and
// the words into *shared (nullptr: the program has none), every other option
// and operand through the line's take. Then checks the request and makes
// shared->range. Returns -1 to go on, or the status to exit with: 0 after
// the help or the version, 1 after a message on a refused line (the usage
// after it where the refusal is the line's).
[[nodiscard]] int read_command_line(const CommandLine& line, int argc,
                                    char** argv, void* request,
                                    SharedOptions* shared);

// Reads a line number as strtol does, white space and a sign first, then
// digits and nothing after them, from 1 to INT32_MAX. Returns 1 with
// *number set, or 0 after "PROGRAM: invalid line number '...'".
[[nodiscard]] int parse_line_number(const char* program, const char* arg,
                                    std::int32_t* number);
