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

int open_notes_for_reading(const char* path) {
  int fd = -1;
  return open_data_file(path, OpenFor::reading, &fd) ? fd : -1;
}

NotesOpen open_notes(const char* path, bool archive, int* fd) {
  *fd = open_notes_for_reading(path);
  if (*fd >= 0) return NotesOpen::opened;
  // Only an archive that does not exist yet means none; one that exists
  // but cannot be read is an error like any other.
  if (archive && errno == ENOENT) return NotesOpen::no_archive;
  print_open_error(path, archive, errno);
  return NotesOpen::failed;
}

int open_notes_to_show(const char* path, bool archive, int* fd) {
  NotesOpen got = open_notes(path, archive, fd);
  if (got == NotesOpen::no_archive)
    std::fputs("No archived entries found.\n", stderr);
  return got == NotesOpen::opened ? 1 : 0;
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
