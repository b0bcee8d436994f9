#include "text_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_scan.h"
#include "host.h"

void line_reader_init(LineReader* reader, int fd) {
  reader->fd = fd;
  reader->start = 0;
  reader->end = 0;
  reader->eof = false;
  std::memset(reader->buf, 0, k_scan_slack);
}

// The index of the first LF in p[0, n), or n. Most lines are short: a
// 16-byte compare finds their break without a library call.
static std::size_t find_break(const char* p, std::size_t n) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (std::size_t i = 0; i < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    if (mask != 0) {
      std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(mask));
      return k < n ? k : n;
    }
  }
  return n;
#else
  const void* lf = std::memchr(p, '\n', n);
  return lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
#endif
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
                            k_block_size - reader->end);
    if (n > 0) {
      reader->end += static_cast<std::size_t>(n);
      // The searches look up to 63 bytes past the data: keep them defined.
      std::memset(reader->buf + reader->end, 0, k_scan_slack);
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
    std::size_t k = find_break(p, window);
    if (k < window) {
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

int next_lines(LineReader* reader, TextLine* lines, std::size_t max,
               std::size_t* count) {
  // A line whose break is among its first LINE_MAX_CHARS characters on disk
  // is one piece, whether or not a CR comes before the LF.
  constexpr std::size_t whole_max = LINE_MAX_CHARS;
  std::size_t n = 0;
  std::size_t pos = reader->start;  // where the next piece starts
  std::size_t scan = pos;
  while (n < max && scan < reader->end) {
    std::uint64_t mask = byte_mask(reader->buf + scan, '\n') &
                         low_bytes(reader->end - scan);
    while (mask != 0 && n < max) {
      std::size_t lf = scan + static_cast<std::size_t>(__builtin_ctzll(mask));
      mask &= mask - 1;
      if (lf - pos + 1 > whole_max) goto done;
      char* p = reader->buf + pos;
      std::size_t len = lf - pos + 1;
      if (len > 1 && p[len - 2] == '\r') {
        p[len - 2] = '\n';  // CR LF reads as one LF
        len--;
      }
      lines[n].data = p;
      lines[n].len = len;
      n++;
      pos = lf + 1;
    }
    if (mask != 0) break;
    scan += 64;
    if (scan - pos > whole_max) break;
  }
done:
  reader->start = pos;
  if (n > 0) {
    *count = n;
    return 1;
  }
  // A long line, the end of the data read so far, or of the file.
  int got = next_line(reader, &lines[0]);
  *count = got > 0 ? 1 : 0;
  return got;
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
