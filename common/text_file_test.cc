#include "text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A temporary file holding data, positioned at its start; the caller
// closes it.
std::FILE* file_holding(const std::string& data) {
  std::FILE* tmp = std::tmpfile();
  EXPECT_NE(tmp, nullptr);
  EXPECT_TRUE(write_all(fileno(tmp), data.data(), data.size()));
  lseek(fileno(tmp), 0, SEEK_SET);
  return tmp;
}

// Reads data back from a file and collects every piece next_line gives.
std::vector<std::string> read_pieces(const std::string& data) {
  std::FILE* tmp = file_holding(data);
  int fd = fileno(tmp);
  static LineReader reader;
  line_reader_init(&reader, fd);
  std::vector<std::string> pieces;
  TextLine line;
  int r;
  while ((r = next_line(&reader, &line)) == 1)
    pieces.emplace_back(line.data, line.len);
  EXPECT_EQ(r, 0);
  std::fclose(tmp);
  return pieces;
}

using Pieces = std::vector<std::string>;

struct ReadCase {
  const char* what;
  std::string data;
  Pieces want;
};

TEST(LineReader, TranslatesBreaksAsTextModeStream) {
  const ReadCase cases[] = {
      {"empty file", "", {}},
      {"CR LF becomes LF", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"lone LF is a break", "ab\ncd\n", {"ab\n", "cd\n"}},
      {"lone CR is a character", "a\rb\r\n", {"a\rb\n"}},
      {"CR before CR LF kept", "a\r\r\n", {"a\r\n"}},
      {"CR at end of file kept", "ab\r", {"ab\r"}},
      {"no final break", "ab\r\ncd", {"ab\n", "cd"}},
      {"empty lines", "\r\n\n", {"\n", "\n"}},
      {"NUL carried along", std::string("a\0b\r\n", 5), {std::string("a\0b\n", 4)}},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(read_pieces(c.data), c.want) << c.what;
}

TEST(LineReader, SplitsLongLinesIn499CharacterPieces) {
  const std::string x498(498, 'x'), x499(499, 'x'), x500(500, 'x');
  const ReadCase cases[] = {
      {"498 and CR LF fill one piece", x498 + "\r\n", {x498 + "\n"}},
      {"498 and LF fill one piece", x498 + "\n", {x498 + "\n"}},
      {"499 leave the break alone", x499 + "\r\n", {x499, "\n"}},
      {"499 and lone LF", x499 + "\n", {x499, "\n"}},
      {"500 split after 499", x500 + "\r\n", {x499, "x\n"}},
      {"1000 without a break", x500 + x500, {x499, x499, "xx"}},
      {"CR as character 499", x498 + "\rz\n", {x498 + "\r", "z\n"}},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(read_pieces(c.data), c.want) << c.what;
}

TEST(LineReader, CrLfStraddlingBlockBoundary) {
  // Put the CR as the last byte of the first block read, the LF first in
  // the next, at several offsets around the boundary.
  for (std::size_t at = k_block_size - 3; at <= k_block_size + 1; at++) {
    std::string data;
    while (data.size() + 100 < at) data += std::string(97, 'a') + "\r\n";
    data += std::string(at - data.size(), 'b');
    data += "\r\nlast\r\n";
    Pieces got = read_pieces(data);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.back(), "last\n") << at;
    for (const std::string& p : got)
      EXPECT_EQ(p.find('\r'), std::string::npos) << "CR leaked at " << at;
    std::string joined;
    for (const std::string& p : got) joined += p;
    std::string want = data;
    for (std::size_t i; (i = want.find("\r\n")) != std::string::npos;)
      want.erase(i, 1);
    EXPECT_EQ(joined, want) << at;
  }
}

TEST(LineReader, EveryTruncationReadsWithoutLoss) {
  // Whatever the file's length, the pieces put together give back the
  // translated bytes, and no piece is longer than a line buffer allows.
  std::string data = "2025-01-30,10:30,Work      ,\"Meeting\"\r\n" +
                     std::string(600, 'y') + "\r\n\r\nz\rq\n";
  for (std::size_t n = 0; n <= data.size(); n++) {
    std::string cut = data.substr(0, n);
    std::string joined;
    for (const std::string& p : read_pieces(cut)) {
      EXPECT_LE(p.size(), LINE_MAX_CHARS);
      joined += p;
    }
    std::string want = cut;
    for (std::size_t i; (i = want.find("\r\n")) != std::string::npos;)
      want.erase(i, 1);
    EXPECT_EQ(joined, want) << n;
  }
}

// The pieces next_lines gives in batches of at most max.
std::vector<std::string> read_batches(const std::string& data, std::size_t max) {
  std::FILE* tmp = file_holding(data);
  int fd = fileno(tmp);
  static LineReader reader;
  line_reader_init(&reader, fd);
  std::vector<std::string> pieces;
  TextLine lines[64];
  std::size_t count = 0;
  int r;
  while ((r = next_lines(&reader, lines, max, &count)) == 1) {
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, max);
    for (std::size_t i = 0; i < count; i++)
      pieces.emplace_back(lines[i].data, lines[i].len);
  }
  EXPECT_EQ(r, 0);
  std::fclose(tmp);
  return pieces;
}

// Lines of every length from 0 to 520 and of random bytes weighted
// towards CR, LF and NUL, so that breaks fall at every place in the 64-byte
// groups, around the 499-character limit and across block boundaries.
std::string mixed_data(unsigned seed, std::size_t size) {
  std::string data;
  unsigned state = seed;
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  const char alphabet[] = "ab,\"\r\n\0 x";
  while (data.size() < size) {
    std::size_t len = next() % 521;
    if (next() % 4 == 0) {
      for (std::size_t i = 0; i < len; i++)
        data += alphabet[next() % (sizeof alphabet - 1)];
    } else {
      data += std::string(len, 'e');
    }
    data += next() % 3 == 0 ? "\n" : "\r\n";
  }
  return data;
}

TEST(LineReader, BatchesGiveTheSamePiecesAsSingleReads) {
  for (unsigned seed = 1; seed <= 6; seed++) {
    std::string data = mixed_data(seed, 3 * k_block_size + seed * 977);
    data += std::string(seed * 61, 'T');  // sometimes no final break
    Pieces want = read_pieces(data);
    for (std::size_t max : {1u, 3u, 64u})
      EXPECT_EQ(read_batches(data, max), want) << seed << " " << max;
  }
  const std::string x(498, 'x');
  for (const std::string& edge : {x + "\r\n", x + "y\n", x + "y\r\n",
                                  x + "yz\r\n", x + "\ry\n", std::string("\r"),
                                  std::string("\n\n\r\n"), std::string()})
    EXPECT_EQ(read_batches(edge + edge + "end", 64), read_pieces(edge + edge + "end"));
}

TEST(LineReader, ReportsReadError) {
  static LineReader reader;
  line_reader_init(&reader, -1);
  TextLine line;
  EXPECT_EQ(next_line(&reader, &line), -1);
  std::size_t count = 9;
  EXPECT_EQ(next_lines(&reader, &line, 1, &count), -1);
  EXPECT_EQ(count, 0u);
}

TEST(TextWriter, WritesLfAsCrLf) {
  std::FILE* tmp = std::tmpfile();
  ASSERT_NE(tmp, nullptr);
  static TextWriter writer;
  text_writer_init(&writer, fileno(tmp));
  std::string big(k_block_size + 10, 'q');
  text_write(&writer, "a\nb", 3);
  text_write(&writer, big.data(), big.size());
  text_write(&writer, "\n", 1);
  ASSERT_EQ(text_flush(&writer), 1);
  std::string got(k_block_size + 20, '\0');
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
