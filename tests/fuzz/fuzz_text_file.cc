// The text-file layer on arbitrary bytes: the pieces read back are the file
// with each CR LF as one LF, none longer than the line buffer holds, a line
// break only at a piece's end; writing turns every LF into CR LF.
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
  check_writer(data);
  return 0;
}
