/*
 * Opens notes files for reading and words the failures to open, read, write or rename them.
 * open_notes tells a missing archive apart from a real error, and open_notes_to_show turns its
 * result into 1 or 0. The errors go to standard error and the version to standard output.
 */
#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data_file.h"
#include "output.h"

NotesOpen open_notes(const char* path, bool archive, int* fd) {
  if (open_data_file(path, OpenFor::reading, fd)) return NotesOpen::opened;
  *fd = -1;
  // Only an archive that does not exist yet means none; one that exists
  // but cannot be read is an error like any other.
  if (archive && errno == ENOENT) return NotesOpen::no_archive;
  // errno is still as open_data_file left it, since only plain assignments and tests come between.
  print_open_error(path, archive, errno);
  return NotesOpen::failed;
}

int open_notes_to_show(const char* path, bool archive, int* fd) {
  NotesOpen got = open_notes(path, archive, fd);
  if (got == NotesOpen::no_archive)
    std::fputs("No archived entries found.\n", stderr);
  // A failed open needs no message here, as open_notes has printed one; *fd is then -1.
  return got == NotesOpen::opened ? 1 : 0;
}

void print_open_error(const char* path, bool archive, int err) {
  // A missing file is reported without a reason, and a missing archive without the hint too.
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

void print_write_error(const char* step, const char* path, int err) {
  std::fprintf(stderr, "Error: Cannot %s '%s': %s\n", step, path,
               std::strerror(err));
}

void print_rename_error(int err) {
  std::fprintf(stderr, "Error: Cannot rename temporary file: %s\n",
               std::strerror(err));
}

void print_no_memory() { std::fputs("Error: Cannot allocate memory\n", stderr); }

int print_version(const char* program) {
  std::printf("%s (jotlog) %s\n", program, JOTLOG_VERSION);
  return finish_output();
}
