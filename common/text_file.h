// Writing data files: every line break goes to disk as CR LF.
#pragma once

#include <cstddef>

// Reading is the line engine's: this header brings it along.
#include "line_engine.h"

// Buffers text for a file descriptor, writing each LF as CR LF.
struct TextWriter {
  int fd;
  std::size_t len;
  bool failed;  // a write has failed; later writes are dropped
  char buf[BLOCK_SIZE];
};

void text_writer_init(TextWriter* writer, int fd);

// Appends data, turning every LF into CR LF. Failures show up in the next
// flush.
void text_write(TextWriter* writer, const char* data, std::size_t len);

// Appends a line: data, then a line break unless data ends with one.
void text_write_line(TextWriter* writer, const char* data, std::size_t len);

// Appends data as it stands: for text whose every LF already follows a CR,
// the same bytes as text_write, without looking for line breaks. The
// writes to the system fall where text_write's would.
void text_write_raw(TextWriter* writer, const char* data, std::size_t len);

// Hands everything buffered to the system. Returns 1 on success, 0 when any
// write since the last flush failed (errno set; nothing printed). Does not
// sync: durability is the caller's separate step (sync_file).
[[nodiscard]] int text_flush(TextWriter* writer);

// Writes all of data with write(2), retrying short writes and EINTR.
// Returns 1 on success, 0 on failure (errno set).
[[nodiscard]] int write_all(int fd, const char* data, std::size_t len);

