#include "text_file.h"

#include <cerrno>
#include <cstring>

#include "host.h"

void line_reader_init(LineReader* reader, int fd) {
  reader->fd = fd;
  reader->start = 0;
  reader->end = 0;
  reader->eof = false;
}

// Moves the unconsumed tail to the front and reads more behind it.
static int refill(LineReader* reader) {
  std::size_t avail = reader->end - reader->start;
  if (reader->start > 0) {
    std::memmove(reader->buf, reader->buf + reader->start, avail);
    reader->start = 0;
    reader->end = avail;
  }
  for (;;) {
    long long n = read_file(reader->fd, reader->buf + reader->end,
                            sizeof reader->buf - reader->end);
    if (n > 0) {
      reader->end += static_cast<std::size_t>(n);
      return 1;
    }
    if (n == 0) {
      reader->eof = true;
      return 1;
    }
    if (errno != EINTR) return -1;
  }
}

int next_line(LineReader* reader, TextLine* line) {
  // A piece of LINE_MAX_CHARS characters spans at most one byte more on
  // disk: its last character may be a CR LF pair.
  constexpr std::size_t window_max = LINE_MAX_CHARS + 1;
  for (;;) {
    char* p = reader->buf + reader->start;
    std::size_t avail = reader->end - reader->start;
    std::size_t window = avail < window_max ? avail : window_max;
    auto* lf = static_cast<char*>(std::memchr(p, '\n', window));
    if (lf != nullptr) {
      std::size_t k = static_cast<std::size_t>(lf - p);
      if (k > 0 && p[k - 1] == '\r') {
        p[k - 1] = '\n';  // CR LF reads as one LF
        line->data = p;
        line->len = k;
        reader->start += k + 1;
        return 1;
      }
      if (k < LINE_MAX_CHARS) {
        line->data = p;
        line->len = k + 1;
        reader->start += k + 1;
        return 1;
      }
      // The LF would be character 500: it starts the next piece.
    }
    if (window == window_max) {
      line->data = p;
      line->len = LINE_MAX_CHARS;
      reader->start += LINE_MAX_CHARS;
      return 1;
    }
    if (reader->eof) {
      if (avail == 0) return 0;
      line->data = p;
      line->len = avail;
      reader->start = reader->end;
      return 1;
    }
    if (refill(reader) < 0) return -1;
  }
}

void copy_line(const TextLine& line, char (&dest)[LINE_BUF_SIZE]) {
  std::size_t n = line.len < LINE_MAX_CHARS ? line.len : LINE_MAX_CHARS;
  std::memcpy(dest, line.data, n);
  dest[n] = '\0';
}

void text_writer_init(TextWriter* writer, int fd) {
  writer->fd = fd;
  writer->len = 0;
  writer->failed = false;
}

static void put_bytes(TextWriter* writer, const char* data, std::size_t len) {
  while (len > 0) {
    if (writer->len == sizeof writer->buf) {
      if (!writer->failed && !write_all(writer->fd, writer->buf, writer->len))
        writer->failed = true;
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

int text_flush(TextWriter* writer) {
  if (!writer->failed && writer->len > 0 &&
      !write_all(writer->fd, writer->buf, writer->len))
    writer->failed = true;
  writer->len = 0;
  if (writer->failed) {
    writer->failed = false;
    return 0;
  }
  return 1;
}

int write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    long long n = write_file(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (n == 0) {
      errno = EIO;
      return 0;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return 1;
}
