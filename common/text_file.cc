/*
 * Text gathers in the writer's buffer and reaches the descriptor through write_all, when the
 * buffer overflows or at text_flush. A writer must pass through text_writer_init first, and bytes
 * still buffered are lost unless text_flush follows the last append. The append functions return
 * nothing, so a failed write is remembered in the writer until that flush.
 */
#include "text_file.h"

#include <cerrno>
#include <cstring>

#include "host.h"

void text_writer_init(TextWriter* writer, int fd) {
  writer->fd = fd;
  writer->len = 0;
  writer->failed = false;
}

static void put_bytes(TextWriter* writer, const char* data, std::size_t len) {
  while (len > 0) {
    // A full buffer is written only once another byte needs room, so text that just fills it still
    // goes out in one write at the flush.
    if (writer->len == sizeof writer->buf) {
      if (!writer->failed && !write_all(writer->fd, writer->buf, writer->len))
        writer->failed = true;
      // Emptied even after a failure, or room would be 0 and the loop would never end.
      writer->len = 0;
    }
    std::size_t room = sizeof writer->buf - writer->len;
    std::size_t n = len < room ? len : room;
    std::memcpy(writer->buf + writer->len, data, n);
    writer->len += n;
    data += n;
    len -= n;
  }
}

void text_write_raw(TextWriter* writer, const char* data, std::size_t len) {
  put_bytes(writer, data, len);
}

void text_write(TextWriter* writer, const char* data, std::size_t len) {
  while (len > 0) {
    auto* lf = static_cast<const char*>(std::memchr(data, '\n', len));
    if (lf == nullptr) {
      put_bytes(writer, data, len);
      return;
    }
    std::size_t n = static_cast<std::size_t>(lf - data);
    put_bytes(writer, data, n);
    put_bytes(writer, "\r\n", 2);
    data += n + 1;
    len -= n + 1;
  }
}

void text_write_line(TextWriter* writer, const char* data, std::size_t len) {
  text_write(writer, data, len);
  // The test for len == 0 comes first, as data[len - 1] would lie before the data; an empty line
  // becomes a bare break.
  if (len == 0 || data[len - 1] != '\n') put_bytes(writer, "\r\n", 2);
}

int text_flush(TextWriter* writer) {
  if (!writer->failed && writer->len > 0 &&
      !write_all(writer->fd, writer->buf, writer->len))
    writer->failed = true;
  writer->len = 0;
  if (writer->failed) {
    // Cleared so that the next flush reports only failures after this one.
    writer->failed = false;
    return 0;
  }
  return 1;
}

int write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    long long n = write_file(fd, data, len);
    if (n < 0) {
      // Nothing was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) {
      // A write of 0 bytes sets no errno, and retrying it could loop forever.
      errno = EIO;
      return 0;
    }
    // After 4 of 10 bytes, the next round writes the remaining 6.
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return 1;
}
