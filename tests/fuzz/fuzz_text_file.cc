// The line engine and the text writer on arbitrary bytes: the pieces read
// back are the file with each CR LF as one LF, none longer than the line
// buffer holds, a line break only at a piece's end; the plain runs hold
// exactly the pieces they stand for, with or without the places of their
// lines, and every way of counting agrees;
// writing turns every LF into CR LF.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text_file.h"

static int memory_file(const std::string& data) {
  int fd = memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0 || !write_all(fd, data.data(), data.size()) ||
      lseek(fd, 0, SEEK_SET) != 0)
    std::abort();
  return fd;
}

static std::string file_bytes(int fd) {
  std::string out;
  char block[4096];
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) out.append(block, n);
  return out;
}

static void check_reader(const std::string& data) {
  std::string expected;
  for (std::size_t i = 0; i < data.size(); i++) {
    bool crlf = data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n';
    expected += crlf ? '\n' : data[i];
    if (crlf) i++;
  }
  int fd = memory_file(data);
  static LineReader reader;
  line_reader_init(&reader, fd);
  std::string joined;
  TextLine line;
  int r;
  while ((r = next_line(&reader, &line)) == 1) {
    if (line.len == 0 || line.len > LINE_MAX_CHARS) std::abort();
    if (std::memchr(line.data, '\n', line.len - 1) != nullptr) std::abort();
    bool ends = line.data[line.len - 1] == '\n';
    // A piece cut short of the limit without a break must be the last.
    if (!ends && line.len < LINE_MAX_CHARS &&
        joined.size() + line.len != expected.size())
      std::abort();
    joined.append(line.data, line.len);
  }
  close(fd);
  if (r != 0 || joined != expected) std::abort();
}

// A plain run line of len bytes at `at` must be the next piece that check
// gives, and a counted one.
static void expect_plain_piece(LineReader* check, const char* at,
                               std::size_t len) {
  char line[LINE_BUF_SIZE];
  std::size_t n = copy_plain_line(at, len, line);
  TextLine piece;
  if (next_line(check, &piece) != 1 || !is_counted_line(piece) ||
      piece.len != n || std::memcmp(piece.data, line, n) != 0)
    std::abort();
}

// Takes a batch of pieces from reader, each as long as the next piece that
// check gives, adding the counted ones of reader's to *counted and of
// check's to *checked. Returns 0 at the end of the file.
static int take_batch(LineReader* reader, LineReader* check,
                      std::int64_t* counted, std::int64_t* checked) {
  TextLine batch[64];
  std::size_t n = 0;
  if (next_lines(reader, batch, 64, &n) != 1) return 0;
  for (std::size_t i = 0; i < n; i++) {
    TextLine piece;
    *counted += is_counted_line(batch[i]);
    if (next_line(check, &piece) != 1 || piece.len != batch[i].len)
      std::abort();
    *checked += is_counted_line(piece);
  }
  return 1;
}

// Counts the counted lines three ways: piece by piece, with count_lines,
// and by plain runs where there are some, each run line checked against
// the piece a second reader gives.
static void check_counts(const std::string& data) {
  int fd = memory_file(data);
  static LineReader reader;
  line_reader_init(&reader, fd);
  TextLine piece;
  std::int64_t pieces = 0;
  while (next_line(&reader, &piece) == 1) pieces += is_counted_line(piece);

  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  line_reader_init(&reader, fd);
  std::int64_t total = 0;
  if (count_lines(&reader, &total) != 1 || total != pieces) std::abort();

  int again = memory_file(data);
  static LineReader check;
  line_reader_init(&check, again);
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  line_reader_init(&reader, fd);
  std::int64_t runs = 0;
  for (;;) {
    PlainRun run;
    if (peek_plain_run(&reader, &run, true)) {
      // Its lines, found byte by byte.
      std::int64_t lines = 0;
      std::size_t start = 0;
      bool crlf = true;
      for (std::size_t i = 0; i < run.len; i++) {
        if (run.data[i] != '\n') continue;
        crlf &= i > start && run.data[i - 1] == '\r';
        expect_plain_piece(&check, run.data + start, i + 1 - start);
        start = i + 1;
        lines++;
      }
      if (start != run.len || lines != run.lines || crlf != run.crlf)
        std::abort();
      runs += lines;
      skip_plain_run(&reader, run);
      continue;
    }
    std::int64_t checked = 0;
    if (!take_batch(&reader, &check, &runs, &checked)) break;
  }
  if (runs != pieces || next_line(&check, &piece) != 0) std::abort();
  close(again);
  close(fd);
}

// Reads by plain runs with the places of their lines where there are
// some: each placed line must be the piece a second reader gives, and the
// count the pieces' count.
static void check_places(const std::string& data) {
  int fd = memory_file(data);
  int again = memory_file(data);
  static LineReader reader, check;
  static PlainLines lines;
  line_reader_init(&reader, fd);
  line_reader_init(&check, again);
  TextLine piece;
  std::int64_t counted = 0, pieces = 0;
  for (;;) {
    if (peek_plain_lines(&reader, &lines)) {
      const PlainRun& run = lines.run;
      if (lines.at[0] != 0 || lines.at[run.lines] != run.len ||
          run.data[run.len - 1] != '\n')
        std::abort();
      for (std::int64_t i = 0; i < run.lines; i++) {
        expect_plain_piece(&check, run.data + lines.at[i],
                           lines.at[i + 1] - lines.at[i]);
        pieces++;
      }
      counted += run.lines;
      skip_plain_run(&reader, run);
      continue;
    }
    if (!take_batch(&reader, &check, &counted, &pieces)) break;
  }
  if (counted != pieces || next_line(&check, &piece) != 0) std::abort();
  close(again);
  close(fd);
}

static void check_writer(const std::string& data) {
  std::string expected;
  for (char c : data) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  int fd = memory_file("");
  static TextWriter writer;
  text_writer_init(&writer, fd);
  // Written in two calls, so that a pair may be split between them.
  std::size_t half = data.size() / 2;
  text_write(&writer, data.data(), half);
  text_write(&writer, data.data() + half, data.size() - half);
  if (!text_flush(&writer) || file_bytes(fd) != expected) std::abort();
  close(fd);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string data(reinterpret_cast<const char*>(bytes), size);
  check_reader(data);
  check_counts(data);
  check_places(data);
  check_writer(data);
  return 0;
}
