/*
 * Runs the writer against a temporary file, read back whole, and against a descriptor that cannot
 * be written.
 */
#include "text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(TextWriter, WritesLfAsCrLf) {
  std::FILE* tmp = std::tmpfile();
  ASSERT_NE(tmp, nullptr);
  static TextWriter writer;
  text_writer_init(&writer, fileno(tmp));
  // After the 4 bytes of "a\r\nb", this overfills the buffer and leaves 14 bytes for later.
  std::string big(BLOCK_SIZE + 10, 'q');
  text_write(&writer, "a\nb", 3);
  text_write(&writer, big.data(), big.size());
  text_write(&writer, "\n", 1);
  ASSERT_EQ(text_flush(&writer), 1);
  // The file should hold BLOCK_SIZE + 16 bytes; the spare 4 would reveal extra output.
  std::string got(BLOCK_SIZE + 20, '\0');
  ssize_t n = pread(fileno(tmp), got.data(), got.size(), 0);
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(got, "a\r\nb" + big + "\r\n");
  std::fclose(tmp);
}

TEST(TextWriter, FlushReportsFailedWrite) {
  static TextWriter writer;
  text_writer_init(&writer, -1);
  text_write(&writer, "a\n", 2);
  EXPECT_EQ(text_flush(&writer), 0);
}

}  // namespace
