// Data files on disk: CR LF line breaks, read back the way a DOS text-mode
// stream with a 500-character fgets buffer delivers them.
#pragma once

#include <cstddef>


// The line buffer of the readers: a piece holds at most LINE_BUF_SIZE - 1
// characters, its line break included.
constexpr std::size_t LINE_BUF_SIZE = 500;
constexpr std::size_t LINE_MAX_CHARS = LINE_BUF_SIZE - 1;

constexpr std::size_t k_block_size = 64 * 1024;

// Bytes past a block that the line-break search may look at (and ignore):
// it compares whole groups of 64 bytes.
constexpr std::size_t k_scan_slack = 64;

// One piece of a line as delivered by next_line: CR LF already turned into
// one LF. Not zero-ended; may hold NUL bytes. Valid until the next call.
struct TextLine {
  const char* data;
  std::size_t len;
};

// Reads an open file descriptor in blocks. The reader does not own the fd.
struct LineReader {
  int fd;
  std::size_t start;  // first unconsumed byte of buf
  std::size_t end;    // one past the last byte read into buf
  bool eof;
  char buf[k_block_size + k_scan_slack];
};

void line_reader_init(LineReader* reader, int fd);

// Delivers the next piece: up to and including the next line break, or
// LINE_MAX_CHARS characters, or what is left before the end of the file.
// Returns 1 with a piece, 0 at the end of the file, -1 on a read error
// (errno set; nothing printed).
[[nodiscard]] int next_line(LineReader* reader, TextLine* line);

// Delivers the next pieces, exactly those that as many calls of next_line
// would, up to max of them (max >= 1) into lines, and sets *count. Whole
// short lines are found 64 bytes at a time; the rest goes through
// next_line. Returns 1 with at least one piece, 0 at the end of the file,
// -1 on a read error. The pieces are valid until the next call.
[[nodiscard]] int next_lines(LineReader* reader, TextLine* lines,
                             std::size_t max, std::size_t* count);

// Copies a piece into a zero-ended line buffer of LINE_BUF_SIZE characters,
// as fgets would hold it. A NUL inside the piece ends the C string early.
void copy_line(const TextLine& line, char (&dest)[LINE_BUF_SIZE]);

// Buffers text for a file descriptor, writing each LF as CR LF.
struct TextWriter {
  int fd;
  std::size_t len;
  bool failed;  // a write has failed; later writes are dropped
  char buf[k_block_size];
};

void text_writer_init(TextWriter* writer, int fd);

// Appends data, turning every LF into CR LF. Failures show up in the next
// flush.
void text_write(TextWriter* writer, const char* data, std::size_t len);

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

