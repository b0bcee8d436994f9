#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "messages.h"
#include "output.h"

const char REFUSED[] = "";

// Nothing may follow the digits: "2,3" or "1-2" would select a note the
// user did not mean.
int parse_line_number(const char* program, const char* arg,
                      std::int32_t* number) {
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(arg, &end, 10);
  if (end == arg || *end != '\0' || errno == ERANGE || value < 1 ||
      value > INT32_MAX) {
    std::fprintf(stderr, "%s: invalid line number '%s'\n", program, arg);
    return 0;
  }
  *number = static_cast<std::int32_t>(value);
  return 1;
}

namespace {

// One run of the reader over a command line.
struct Reader {
  const CommandLine& line;
  int argc;
  char** argv;
  void* request;
  SharedOptions* shared;
  const char* prog;  // the name the usage is printed under
  bool have_today = false;
  CivilDate today = {0, 1, 1};
};

bool same(const char* arg, const char* form) {
  return form != nullptr && std::strcmp(arg, form) == 0;
}

// The row arg names, or nullptr. value: set to what follows "--color=".
const OptionRow* find_row(const CommandLine& line, const char* arg,
                          const char** value) {
  *value = nullptr;
  for (std::size_t r = 0; r < line.row_count; r++) {
    const OptionRow& row = line.rows[r];
    if (same(arg, row.short_form) || same(arg, row.long_form)) return &row;
    if (row.value != ValueKind::color || row.long_form == nullptr) continue;
    std::size_t n = std::strlen(row.long_form);
    if (std::strncmp(arg, row.long_form, n) == 0 && arg[n] == '=') {
      *value = arg + n + 1;
      return &row;
    }
  }
  return nullptr;
}

// Prints the prefix: "PROGRAM: " unless the line names its own.
void print_prefix(const CommandLine& line) {
  if (line.prefix != nullptr)
    std::fputs(line.prefix, stderr);
  else
    std::fprintf(stderr, "%s: ", line.program);
}

// Refuses the command line for arg: the message of format, which names it
// with %s, then the usage. Returns 1.
int refuse_arg(const Reader& r, const char* format, const char* arg) {
  print_prefix(r.line);
  std::fprintf(stderr, format, arg);
  r.line.usage(stderr, r.prog);
  return 1;
}

// What a take or a check said, as the reader's status: -1 to go on, else 1.
int answer(const Reader& r, const char* said) {
  if (said == nullptr) return -1;
  return said == REFUSED ? 1 : refuse_arg(r, "%s\n", said);
}

// Takes a shared option or WORDS into *shared. Returns nullptr, or the
// refusal of --json and --csv together.
const char* take_shared(SharedOptions* shared, const MetOption& met) {
  switch (met.id) {
    case ARCHIVE_OPTION:
      shared->archive = true;
      break;
    case SIMPLE_OPTION:
      shared->simple_output = 1;
      break;
    case WRAP_OPTION:
      shared->wrap = true;
      break;
    case COLOR_OPTION:
      shared->color = met.color;
      break;
    case JSON_OPTION:
    case CSV_OPTION: {
      MachineFormat wanted =
          met.id == JSON_OPTION ? MachineFormat::json : MachineFormat::csv;
      if (shared->format != MachineFormat::none && shared->format != wanted)
        return "cannot use both --json and --csv";
      shared->format = wanted;
      break;
    }
    case FROM_OPTION:
    case TO_OPTION:
      *(met.id == FROM_OPTION ? &shared->from : &shared->to) = met.value;
      shared->today = met.today;
      break;
    case CATEGORY_OPTION:
      shared->category = met.value;
      break;
    case AT_OPTION:
      shared->at_given = true;
      shared->at = met.stamp;
      break;
    case TAG_OPTION:
      if (shared->tags.count == MAX_TAG_WANTS)
        return "at most 16 tags with -t";
      shared->tags.wants[shared->tags.count++] = met.tag;
      break;
    case WORDS:
      shared->text_words = met.words;
      shared->text_word_count = met.word_count;
      break;
  }
  return nullptr;
}

// Makes shared->range of --from and --to, when either was given. Returns
// 1, or 0 after "Error: Empty date range".
int make_shared_range(SharedOptions* shared) {
  if (shared->from == nullptr && shared->to == nullptr) return 1;
  return make_date_range(shared->from, shared->to, shared->today,
                         &shared->range);
}

// Hands met to take_shared when it is shared, else to the program's take.
int hand_over(const Reader& r, const MetOption& met) {
  bool shared = met.id == WORDS || met.id >= ARCHIVE_OPTION;
  if (shared && r.shared != nullptr) return answer(r, take_shared(r.shared, met));
  return answer(r, r.line.take(r.request, met));
}

int help(const Reader& r) {
  r.line.usage(stdout, r.prog);
  return finish_output() ? 0 : 1;
}

int version(const Reader& r) {
  return print_version(r.line.program) ? 0 : 1;
}

// The day a WHEN counts back from, read once a run. Returns 1, or 0 after
// a message.
int today_of(Reader* r, CivilDate* today) {
  if (!r->have_today && !local_today(&r->today)) return 0;
  r->have_today = true;
  *today = r->today;
  return 1;
}

bool is_year(const char* text) {
  return std::strlen(text) == 4 && std::strspn(text, "0123456789") == 4;
}

// Checks the value of met, of the row's kind, into met. Returns -1 when it
// holds, else 1 after the message.
// Checks a WHEN of --from or --to, or of --at, against today. Returns -1
// to go on, or 1 after the message.
int check_day_value(Reader* r, const OptionRow& row, MetOption* met) {
  if (!today_of(r, &met->today)) return 1;
  if (row.value == ValueKind::stamp)
    return parse_when(met->value, met->today, &met->stamp) ? -1 : 1;
  bool from = row.id != TO_OPTION;
  DateRange unused;
  return make_date_range(from ? met->value : nullptr,
                         from ? nullptr : met->value, met->today, &unused)
             ? -1
             : 1;
}

// Checks the tag, or both tags of a pair. Returns -1 to go on, or 1 after
// "Error: Invalid tag '...'".
int check_tag_values(const OptionRow& row, MetOption* met) {
  const char* bad = nullptr;
  if (!read_tag_want(met->value, &met->tag))
    bad = met->value;
  else if (row.value == ValueKind::tag_pair &&
           !read_tag_want(met->value2, &met->tag2))
    bad = met->value2;
  if (bad == nullptr) return -1;
  std::fprintf(stderr, "Error: Invalid tag '%s'\n", bad);
  return 1;
}

int check_value(Reader* r, const OptionRow& row, MetOption* met) {
  const char* program = r->line.program;
  const char* value = met->value;
  switch (row.value) {
    case ValueKind::none:
    case ValueKind::text:
      return -1;
    case ValueKind::date:
      if (is_date(value)) return -1;
      std::fprintf(stderr, "%s: invalid date format '%s' (use YYYY-MM-DD)\n",
                   program, value);
      return 1;
    case ValueKind::when:
    case ValueKind::stamp:
      return check_day_value(r, row, met);
    case ValueKind::line_number:
      return parse_line_number(program, value, &met->number) ? -1 : 1;
    case ValueKind::color:
      if (read_color_when(value, &met->color)) return -1;
      return refuse_arg(*r, "invalid --color '%s' (use auto, always or never)\n",
                        value);
    case ValueKind::year:
      if (value != nullptr && !is_year(value))
        return refuse_arg(*r, "invalid year '%s' (use YYYY)\n", value);
      if (value != nullptr) met->year = std::atoi(value);
      return -1;
    case ValueKind::tag:
    case ValueKind::tag_pair:
      return check_tag_values(row, met);
  }
  return -1;
}

// Takes the option of row at argv[*i], and its value after it (or in it,
// inline). Returns -1 to go on, with *i on the last argument it took, or
// the status to exit with.
int take_option(Reader* r, const OptionRow& row, const char* inline_value,
                int* i) {
  MetOption met = {row.id, r->argv[*i], inline_value, 0, -1,
                   ColorWhen::automatic, {}, {0, 1, 1}, {}, nullptr, {},
                   nullptr, 0};
  bool more = *i + (row.value == ValueKind::tag_pair ? 2 : 1) < r->argc;
  if (row.value == ValueKind::year) {
    if (more && r->argv[*i + 1][0] != '-') met.value = r->argv[++*i];
  } else if (row.value != ValueKind::none && inline_value == nullptr) {
    if (!more) {
      print_prefix(r->line);
      std::fprintf(stderr, "%s %s\n", met.arg, row.missing);
      r->line.usage(stderr, r->prog);
      return 1;
    }
    met.value = r->argv[++*i];
    if (row.value == ValueKind::tag_pair) met.value2 = r->argv[++*i];
  }
  int status = check_value(r, row, &met);
  if (status >= 0) return status;
  return hand_over(*r, met);
}

// Hands over the operand argv[i], or with WORDS the words from it on.
int take_operand(Reader* r, int id, int i) {
  const char* arg = i < r->argc ? r->argv[i] : nullptr;
  MetOption met = {id, arg, arg, 0, -1, ColorWhen::automatic, {}, {0, 1, 1},
                   {}, nullptr, {}, r->argv + i, r->argc - i};
  return hand_over(*r, met);
}

// Whether arg is an operand where an option could stand.
bool is_operand(Operands operands, const char* arg) {
  switch (operands) {
    case Operands::none:
      return false;
    case Operands::message:
      return true;
    case Operands::words:
    case Operands::patterns:
      return arg[0] != '-';
    case Operands::paths:
      return arg[0] != '-' || arg[1] == '\0';
  }
  return false;
}

// Whether the operands, once begun, run to the end of the line.
bool operands_end_line(Operands operands) {
  return operands == Operands::message || operands == Operands::words;
}

// Reads one argument that is no row's. Returns -1 to go on, -2 when the
// options end at argv[*i] (its words begin there, or after it for "--"),
// or the status to exit with.
int read_other(Reader* r, int i) {
  const char* arg = r->argv[i];
  Operands operands = r->line.operands;
  // A message's words may be anything: only its first argument can ask.
  bool may_ask = operands != Operands::message || i == 1;
  if (may_ask && (same(arg, "-h") || same(arg, "--help"))) return help(*r);
  if (may_ask && same(arg, "--version")) return version(*r);
  bool ends = same(arg, "--") && (operands_end_line(operands) ||
                                  operands == Operands::paths);
  if (ends || (is_operand(operands, arg) && operands_end_line(operands)))
    return -2;
  if (is_operand(operands, arg)) return take_operand(r, OPERAND, i);
  return refuse_arg(*r, "unknown option '%s'\n", arg);
}

// Hands over the operands from argv[first] on: as the words, or one by one
// (paths). Returns -1 to go on, or the status to exit with.
int take_rest(Reader* r, int first) {
  if (r->line.operands != Operands::paths)
    return first < r->argc ? take_operand(r, WORDS, first) : -1;
  for (int i = first; i < r->argc; i++) {
    int status = take_operand(r, OPERAND, i);
    if (status >= 0) return status;
  }
  return -1;
}

}  // namespace

int read_command_line(const CommandLine& line, int argc, char** argv,
                      void* request, SharedOptions* shared) {
  Reader r = {line,   argc,
              argv,   request,
              shared, argc > 0 ? argv[0] : line.program};
  for (int i = 1; i < argc; i++) {
    const char* inline_value = nullptr;
    const OptionRow* row = find_row(line, argv[i], &inline_value);
    int status = row != nullptr ? take_option(&r, *row, inline_value, &i)
                                : read_other(&r, i);
    if (status == -2) {
      status = take_rest(&r, same(argv[i], "--") ? i + 1 : i);
      if (status >= 0) return status;
      break;
    }
    if (status >= 0) return status;
  }
  int status = line.check != nullptr ? answer(r, line.check(request)) : -1;
  if (status < 0 && shared != nullptr && !make_shared_range(shared)) return 1;
  return status;
}
