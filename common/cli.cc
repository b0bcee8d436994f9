#include "cli.h"

#include <cstdio>
#include <cstring>

#include "data_file.h"

bool is_option(const char* arg, const char* short_form, const char* long_form) {
  return std::strcmp(arg, short_form) == 0 || std::strcmp(arg, long_form) == 0;
}

int open_notes_for_reading(const char* path) {
  int fd = -1;
  return open_data_file(path, OpenFor::reading, &fd) ? fd : -1;
}

void print_open_error(const char* path, bool archive) {
  std::fprintf(stderr, "Error: Cannot open file '%s'\n", path);
  if (!archive)
    std::fputs("Hint: Use 'jladd' to create your first entry\n", stderr);
}

void print_read_error(const char* path) {
  std::fprintf(stderr, "Error: Cannot read file '%s'\n", path);
}

void print_no_memory() { std::fputs("Error: Cannot allocate memory\n", stderr); }
