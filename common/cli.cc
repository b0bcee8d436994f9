#include "cli.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dates.h"

bool is_option(const char* arg, const char* short_form, const char* long_form) {
  return std::strcmp(arg, short_form) == 0 || std::strcmp(arg, long_form) == 0;
}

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

int take_date_arg(const char* program, PrintUsage usage, int argc, char** argv,
                  int* i, const char** date) {
  if (*i + 1 >= argc) {
    std::fprintf(stderr, "%s: -d requires a date (YYYY-MM-DD)\n", program);
    usage(stderr, argv[0]);
    return 0;
  }
  *date = argv[++*i];
  if (is_date(*date)) return 1;
  std::fprintf(stderr, "%s: invalid date format '%s' (use YYYY-MM-DD)\n",
               program, *date);
  return 0;
}

int take_range_arg(const char* program, PrintUsage usage, int argc,
                   char** argv, int* i, const char** from, const char** to) {
  const char* arg = argv[*i];
  bool is_from = std::strcmp(arg, "--from") == 0;
  if (!is_from && std::strcmp(arg, "--to") != 0) return 0;
  if (*i + 1 >= argc) {
    std::fprintf(stderr, "%s: %s requires a date\n", program, arg);
    usage(stderr, argv[0]);
    return -1;
  }
  *(is_from ? from : to) = argv[++*i];
  return 1;
}
