#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data_file.h"

bool is_option(const char* arg, const char* short_form, const char* long_form) {
  return std::strcmp(arg, short_form) == 0 || std::strcmp(arg, long_form) == 0;
}

// The number of the two digits at p, or -1 when they are not both digits.
static int two_digits(const char* p) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

bool is_date(const char* arg) {
  if (std::strlen(arg) != 10 || arg[4] != '-' || arg[7] != '-') return false;
  if (two_digits(arg) < 0 || two_digits(arg + 2) < 0) return false;
  int month = two_digits(arg + 5);
  int day = two_digits(arg + 8);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

int open_notes_for_reading(const char* path) {
  int fd = -1;
  return open_data_file(path, OpenFor::reading, &fd) ? fd : -1;
}

void print_open_error(const char* path, bool archive, int err) {
  if (err != ENOENT) {
    std::fprintf(stderr, "Error: Cannot open file '%s': %s\n", path,
                 data_file_reason(err));
    return;
  }
  std::fprintf(stderr, "Error: Cannot open file '%s'\n", path);
  if (!archive)
    std::fputs("Hint: Use 'jladd' to create your first entry\n", stderr);
}

void print_read_error(const char* path, int err) {
  std::fprintf(stderr, "Error: Cannot read file '%s': %s\n", path,
               std::strerror(err));
}

void print_no_memory() { std::fputs("Error: Cannot allocate memory\n", stderr); }

int print_version(const char* program) {
  std::printf("%s (jotlog) %s\n", program, JOTLOG_VERSION);
  return finish_output();
}
