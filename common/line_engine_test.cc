#include "line_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "text_file.h"

namespace {

// A temporary file holding data, positioned at its start; the caller
// closes it.
std::FILE* file_holding(const std::string& data) {
  std::FILE* tmp = std::tmpfile();
  EXPECT_NE(tmp, nullptr);
  EXPECT_TRUE(write_all(fileno(tmp), data.data(), data.size()));
  // The write leaves the descriptor at the end of the data, and a reader starts at the current
  // position: without the seek it would see an empty file.
  lseek(fileno(tmp), 0, SEEK_SET);
  return tmp;
}

// Reads data back from a file and collects every piece next_line gives.
std::vector<std::string> read_pieces(const std::string& data) {
  std::FILE* tmp = file_holding(data);
  int fd = fileno(tmp);
  // Static keeps the 64 KB block off the stack. The same reader serves call after call, so
  // line_reader_init has to come before the first read.
  static LineReader reader;
  line_reader_init(&reader, fd);
  std::vector<std::string> pieces;
  TextLine line;
  int r;
  // A piece points into the reader's buffer and is valid until the next call, so its bytes are
  // copied out before the loop reads on. The explicit length keeps NUL bytes.
  while ((r = next_line(&reader, &line)) == 1)
    pieces.emplace_back(line.data, line.len);
  // 0 is the end of the file; a read error would have ended the loop with -1 and passed for a
  // short file.
  EXPECT_EQ(r, 0);
  std::fclose(tmp);
  return pieces;
}

using Pieces = std::vector<std::string>;

struct ReadCase {
  const char* what;
  // A std::string, since the bytes may hold a NUL; such cases give their length, or the string
  // would stop at it.
  std::string data;
  Pieces want;
};

// A CR goes only when a LF follows it directly: a, CR, CR, LF reads as a, CR, LF, and a CR that
// ends the file stays a character.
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
      {"NUL carried along",
       std::string("a\0b\r\n", 5),
       {std::string("a\0b\n", 4)}},
  };
  for (const ReadCase& c : cases)
    EXPECT_EQ(read_pieces(c.data), c.want) << c.what;
}

// The limit applies to characters as read, not to bytes on disk. 498 x and CR LF are 500 bytes but
// read as 499 characters, one full piece; with 499 x the piece is full before the break, which
// then becomes a piece of one character.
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
  for (const ReadCase& c : cases)
    EXPECT_EQ(read_pieces(c.data), c.want) << c.what;
}

TEST(LineReader, CrLfStraddlingBlockBoundary) {
  // Put the CR as the last byte of the first block read, the LF first in
  // the next, at several offsets around the boundary.
  for (std::size_t at = BLOCK_SIZE - 3; at <= BLOCK_SIZE + 1; at++) {
    // The CR lands at offset `at`. The filler lines are 99 bytes each and stop while 2 to 100
    // bytes are still missing, so the subtraction that sizes the stretch of b cannot wrap, and the
    // last line before the break stays well under a full piece.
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
    // Each pass drops the CR of the first CR LF left. This matches the reader as long as the data
    // has no CR before a CR LF: the search starts over from the front, and CR CR LF would lose
    // both.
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
  // Cutting at n, from 0 to the whole size, also cuts between a CR and its LF, where the CR must
  // survive as a character, and inside the 600 y, which need more than one piece.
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
std::vector<std::string> read_batches(const std::string& data,
                                      std::size_t max) {
  std::FILE* tmp = file_holding(data);
  int fd = fileno(tmp);
  static LineReader reader;
  line_reader_init(&reader, fd);
  std::vector<std::string> pieces;
  // Room for 64 pieces, so max must not be larger than that.
  TextLine lines[64];
  std::size_t count = 0;
  int r;
  // The whole batch is copied before the next call, which may reuse the buffer that the pieces lie
  // in.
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
  // A linear congruential generator: unsigned overflow wraps by definition, and the shift drops
  // the low bits, whose periods are short. A seed gives the same data on every run, so a failure
  // can be repeated from the seed it prints.
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  // Nine characters, the NUL among them; sizeof less one leaves out just the zero that ends the
  // literal. A random line may hold breaks of its own and so read as several.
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
    std::string data = mixed_data(seed, 3 * BLOCK_SIZE + seed * 977);
    data += std::string(seed * 61, 'T');  // sometimes no final break
    Pieces want = read_pieces(data);
    // A batch of 1 has to act as next_line does, 3 makes the reader stop and resume amid the data
    // it holds, and 64 fills the array of read_batches.
    for (std::size_t max : {1u, 3u, 64u})
      EXPECT_EQ(read_batches(data, max), want) << seed << " " << max;
  }
  // 498 characters leave room for one more: a break fits into the piece, while a y or a CR not
  // followed by LF fills it and pushes the rest into the next. Each edge is doubled so that it is
  // also met right after itself.
  const std::string x(498, 'x');
  for (const std::string& edge :
       {x + "\r\n", x + "y\n", x + "y\r\n", x + "yz\r\n", x + "\ry\n",
        std::string("\r"), std::string("\n\n\r\n"), std::string()})
    EXPECT_EQ(read_batches(edge + edge + "end", 64),
              read_pieces(edge + edge + "end"));
}

// Bytes held in memory read as the same file on disk: the same pieces,
// each found in place, offsets and seeks alike.
TEST(LineReader, HeldBytesReadAsTheirFile) {
  for (unsigned seed = 1; seed <= 3; seed++) {
    std::string data = mixed_data(seed, 2 * BLOCK_SIZE + seed * 577);
    data += std::string(seed * 7, 'T');
    static LineReader reader;
    line_reader_init_held(&reader, data.data(), data.size());
    Pieces got;
    TextLine piece;
    std::size_t at = 0;  // where the next piece starts in data
    int r;
    while ((r = next_line(&reader, &piece)) == 1) {
      got.emplace_back(piece.data, piece.len);
      const char* place = held_place(&reader, piece);
      ASSERT_EQ(place, data.data() + at) << seed;
      // Its characters but a CR LF break, which is one LF on disk less.
      bool crlf = piece.data[piece.len - 1] == '\n' &&
                  data.compare(at + piece.len - 1, 2, "\r\n") == 0;
      EXPECT_EQ(std::memcmp(place, piece.data, piece.len - crlf), 0);
      at += piece.len + crlf;
      ASSERT_EQ(line_reader_offset(&reader), static_cast<long long>(at));
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(at, data.size());
    EXPECT_EQ(got, read_pieces(data)) << seed;
  }
  static LineReader reader;
  const std::string data = "first line\r\nsecond line\r\n";
  line_reader_init_held(&reader, data.data(), data.size());
  ASSERT_EQ(line_reader_seek(&reader, 12), 1);
  TextLine piece;
  ASSERT_EQ(next_line(&reader, &piece), 1);
  EXPECT_EQ(std::string(piece.data, piece.len), "second line\n");
  EXPECT_EQ(line_reader_seek(&reader, 100), 0);
  line_reader_init_held(&reader, nullptr, 0);  // a missing file
  EXPECT_EQ(next_line(&reader, &piece), 0);
}

TEST(LineReader, ReportsReadError) {
  static LineReader reader;
  // Reading from descriptor -1 fails, which gives a read error without a damaged file.
  line_reader_init(&reader, -1);
  TextLine line;
  EXPECT_EQ(next_line(&reader, &line), -1);
  // Starts at a value that is not 0, so the check below proves that a failed call clears the
  // count. The call also shows that an error is reported again, not turned into an end of file.
  std::size_t count = 9;
  EXPECT_EQ(next_lines(&reader, &line, 1, &count), -1);
  EXPECT_EQ(count, 0u);
}

// The three ways through a file that the programs take, with what each
// counted.
struct Counted {
  std::int64_t pieces;  // next_line, piece by piece
  std::int64_t total;   // count_lines
  std::int64_t runs;    // plain runs where there are some, else batches
};

// Counts the counted lines of data every way. The way by runs also checks
// each line of each run against the piece a second reader gives for it.
Counted count_every_way(const std::string& data) {
  Counted counted = {0, 0, 0};
  std::FILE* tmp = file_holding(data);
  int fd = fileno(tmp);
  static LineReader reader;
  line_reader_init(&reader, fd);
  TextLine piece;
  while (next_line(&reader, &piece) == 1)
    counted.pieces += is_counted_line(piece);

  // Both steps are needed for a second way through: the seek rewinds the file, and the init drops
  // what the reader still holds from the first.
  lseek(fd, 0, SEEK_SET);
  line_reader_init(&reader, fd);
  EXPECT_EQ(count_lines(&reader, &counted.total), 1);

  lseek(fd, 0, SEEK_SET);
  line_reader_init(&reader, fd);
  static LineReader check;
  // The second reader follows on its own descriptor, piece by piece.
  std::FILE* again = file_holding(data);
  // It needs a file of its own: two readers on one descriptor would share its position and take
  // bytes from each other.
  line_reader_init(&check, fileno(again));
  for (;;) {
    PlainRun run;
    // On the first round the reader holds nothing, so there is no run and next_lines below fills
    // the buffer. After that, runs are taken for as long as there are some, and a batch gets past
    // whatever line stopped them.
    if (peek_plain_run(&reader, &run, true)) {
      std::int64_t seen = 0;
      bool crlf = true;
      const char* end = run.data + run.len;
      for (const char* at = run.data, *next; at < end; at = next) {
        // memchr cannot return null here, because the last byte of a run is a LF; adding 1 makes
        // the line include its break.
        next = static_cast<const char*>(std::memchr(
            at, '\n', static_cast<std::size_t>(end - at))) + 1;
        auto len = static_cast<std::size_t>(next - at);
        seen++;
        // Works out afresh what run.crlf claims: one lone LF turns it false for good. The test on
        // len comes first, so that a line of a single byte does not look in front of itself.
        crlf &= len >= 2 && at[len - 2] == '\r';
        char line[LINE_BUF_SIZE];
        std::size_t n = copy_plain_line(at, len, line);
        // One plain line must use up exactly one piece of the second reader; if it read as two,
        // every later comparison would be out of step.
        EXPECT_EQ(next_line(&check, &piece), 1);
        EXPECT_EQ(std::string(line, n), std::string(piece.data, piece.len));
        EXPECT_TRUE(is_counted_line(piece)) << std::string(line, n);
      }
      EXPECT_EQ(seen, run.lines);
      EXPECT_EQ(crlf, run.crlf);
      EXPECT_EQ(std::count(run.data, run.data + run.len, '\n'), run.lines);
      counted.runs += run.lines;
      skip_plain_run(&reader, run);
      continue;
    }
    TextLine pieces[64];
    std::size_t n = 0;
    if (next_lines(&reader, pieces, 64, &n) != 1) break;
    for (std::size_t i = 0; i < n; i++) {
      counted.runs += is_counted_line(pieces[i]);
      // Moves the second reader along for uncounted pieces too, or it would fall behind before the
      // next run.
      EXPECT_EQ(next_line(&check, &piece), 1);
    }
  }
  // Both readers must finish together: a piece left over here means that the runs or batches
  // skipped something.
  EXPECT_EQ(next_line(&check, &piece), 0);
  std::fclose(again);
  std::fclose(tmp);
  return counted;
}

// 46 bytes on disk, 45 characters as read. 1200 of them make 55,200 bytes, under the 65,536 of a
// block.
const char ENTRY[] = "2025-01-30,10:30,Work      ,\"Meeting at 3pm\"\r\n";

struct RuleCase {
  const char* what;
  std::string line;  // on disk
  int counted;       // its counted pieces
};

// The rule every program shares: a piece of 10 characters or more as read
// is counted, and a line reads in pieces of at most 499.
std::vector<RuleCase> rule_cases() {
  // Lengths are on disk. For example, 507 x and CR LF read as 499 and 9 characters, so one is
  // counted; one x more makes the second piece 10 and both count. The literals with a NUL are
  // split in two because a digit right after \0 would be taken into the octal escape.
  auto x = [](std::size_t n) { return std::string(n, 'x'); };
  return {
      {"9 characters read (8 and CR LF)", x(8) + "\r\n", 0},
      {"9 characters read (8 and LF)", x(8) + "\n", 0},
      {"10 characters read (9 and CR LF)", x(9) + "\r\n", 1},
      {"10 characters read (9 and LF)", x(9) + "\n", 1},
      {"11 characters read (10 and CR LF)", x(10) + "\r\n", 1},
      {"11 characters read (10 and LF)", x(10) + "\n", 1},
      {"an empty line", "\r\n", 0},
      {"a lone LF", "\n", 0},
      {"a NUL among the first ten",
       std::string("1234\0"
                   "6789012\r\n",
                   14),
       0},
      {"a NUL after the first ten",
       std::string("1234567890\0"
                   "2\r\n",
                   14),
       1},
      {"a lone CR is a character", "12345678\r9\r\n", 1},
      {"498 characters read", x(497) + "\r\n", 1},
      {"499 characters read: one whole piece", x(498) + "\r\n", 1},
      {"499 and LF", x(498) + "\n", 1},
      {"500 read: the break is a piece of its own", x(499) + "\r\n", 1},
      {"500 read, LF alone", x(499) + "\n", 1},
      {"a tail of 9 after 499", x(499 + 8) + "\r\n", 1},
      {"a tail of 10 after 499", x(499 + 9) + "\r\n", 2},
      {"998 read", x(997) + "\r\n", 2},
      {"999 read", x(998) + "\r\n", 2},
      {"1000 read", x(999) + "\r\n", 2},
      {"a third piece of 10", x(998 + 9) + "\r\n", 3},
      {"an entry as written", ENTRY, 1},
  };
}

TEST(CountedLines, EveryEdgeOfTheRuleEveryWay) {
  std::string ordinary;
  for (int i = 0; i < 1200; i++) ordinary += ENTRY;  // 56 KB: one block
  for (const RuleCase& c : rule_cases()) {
    struct Placed {
      const char* where;
      std::string data;
      std::int64_t counted;
    };
    // Short entries up to the end of the first block, so that the line
    // straddles it.
    std::string up_to_block = ordinary;
    // Counts the lines placed before the case's own. The filler entries are 27 bytes long, so each
    // is a counted line itself.
    std::int64_t before_block = 1200;
    // Fills until half the line would reach the block's end. A line of 500 bytes then starts at
    // 65,298, after 374 fillers, and ends beyond 65,536.
    for (; up_to_block.size() + c.line.size() / 2 < BLOCK_SIZE; before_block++)
      up_to_block += "2025-01-30,10:30,Work,\"x\"\r\n";
    const Placed places[] = {
        {"alone", c.line, c.counted},
        {"first", c.line + ordinary, c.counted + 1200},
        {"in the middle", ordinary + c.line + ordinary, c.counted + 2400},
        {"last", ordinary + c.line, c.counted + 1200},
        {"twice", c.line + c.line, 2 * c.counted},
        {"across the block boundary", up_to_block + c.line + ENTRY,
         before_block + c.counted + 1},
    };
    for (const Placed& p : places) {
      // The expected number is checked against the pieces alone; the other two ways are checked
      // against the pieces, so a failure tells whether the rule or one way is off.
      Counted got = count_every_way(p.data);
      EXPECT_EQ(got.pieces, p.counted) << c.what << ", " << p.where;
      EXPECT_EQ(got.total, got.pieces) << c.what << ", " << p.where;
      EXPECT_EQ(got.runs, got.pieces) << c.what << ", " << p.where;
    }
    // At every place in a 64-byte group.
    for (std::size_t shift = 0; shift < 64; shift++) {
      // The first line takes 13 to 76 bytes, so over the 64 shifts the case's line starts once at
      // each place in a group. It is at least 12 characters as read and therefore counted, which
      // with ENTRY gives the 2 added below.
      std::string data = std::string(11 + shift, 'p') + "\r\n" + c.line + ENTRY;
      Counted got = count_every_way(data);
      ASSERT_EQ(got.pieces, c.counted + 2) << c.what << " at " << shift;
      ASSERT_EQ(got.total, got.pieces) << c.what << " at " << shift;
      ASSERT_EQ(got.runs, got.pieces) << c.what << " at " << shift;
    }
  }
}

// Without a LF a final CR is a character: 12345678 and CR make 9 and are not counted, one digit
// more makes 10. 520 u split into 499 and 21, both counted. A run holds whole lines only, so such
// a tail has to come through next_lines.
TEST(CountedLines, AnUnfinishedLastLineCountsByItsLength) {
  const struct {
    std::string tail;
    int counted;
  } cases[] = {{"123456789", 0},
               {"1234567890", 1},
               {"12345678\r", 0},
               {"123456789\r", 1},
               {std::string(520, 'u'), 2}};
  for (const auto& c : cases) {
    std::string data = std::string(ENTRY) + ENTRY + c.tail;
    Counted got = count_every_way(data);
    EXPECT_EQ(got.pieces, 2 + c.counted) << c.tail.size();
    EXPECT_EQ(got.total, got.pieces) << c.tail.size();
    EXPECT_EQ(got.runs, got.pieces) << c.tail.size();
  }
}

// No answer is known beforehand for random data; next_line, tied to fixed answers by the other
// tests, serves as the reference.
TEST(CountedLines, RandomMixturesAgreeEveryWay) {
  for (unsigned seed = 1; seed <= 4; seed++) {
    Counted got =
        count_every_way(mixed_data(seed, 2 * BLOCK_SIZE + seed * 331));
    EXPECT_EQ(got.total, got.pieces) << seed;
    EXPECT_EQ(got.runs, got.pieces) << seed;
  }
}

// The first run peek_plain_run finds in data: its lines and whether it
// saw only CR LF, or -1 lines for none.
std::pair<std::int64_t, bool> first_run(const std::string& data) {
  std::FILE* tmp = file_holding(data);
  static LineReader reader;
  line_reader_init(&reader, fileno(tmp));
  TextLine first;
  // Reading the first piece fills the buffer; the run starts after it.
  EXPECT_EQ(next_line(&reader, &first), 1);
  PlainRun run;
  // Stays at -1 lines when nothing is found, which the cases below use for "no run".
  std::pair<std::int64_t, bool> got = {-1, false};
  if (peek_plain_run(&reader, &run, true)) got = {run.lines, run.crlf};
  std::fclose(tmp);
  return got;
}

TEST(PlainRun, HoldsOnlyLinesThatReadAsOneCountedPiece) {
  // A run may end a few lines short of an odd one, never past it; entries
  // as written are all in it.
  const std::string e = ENTRY;
  const std::string lf_only = "2025-01-30,10:30,Work      ,\"lf\"\n";
  const struct {
    const char* what;
    std::string data;    // after a first line that the reader takes
    std::int64_t lines;  // -1: no run
    // False where an odd line follows: peek_plain_run may leave some plain lines to the pieces, so
    // only an upper bound can be asked for.
    bool all;            // all of them, or at most that many
    bool crlf;
  } cases[] = {
      {"entries as written", e + e + e, 3, true, true},
      {"one of them with a LF alone", e + lf_only + e, 3, true, false},
      {"an unfinished last line is not in it", e + e + "2025-01-30,10", 2, true,
       true},
      {"a short line first: no run", "short\r\n" + e, -1, true, false},
      {"an empty line first: no run", "\r\n" + e, -1, true, false},
      {"a line of 10 bytes first: no run", "12345678\r\n" + e, -1, true, false},
      {"a NUL first: no run", std::string("2025\0-01-30\r\n", 13) + e, -1, true,
       false},
      {"nothing after the first line", "", -1, true, false},
      {"a short line stops it", e + e + e + "short\r\n" + e, 3, false, true},
      {"a NUL stops it", e + e + std::string("2025\0-01-30\r\n", 13) + e, 2,
       false, true},
      {"a long line stops it", e + e + std::string(600, 'l') + "\r\n" + e, 2,
       false, true},
  };
  for (const auto& c : cases) {
    auto [lines, crlf] = first_run(e + c.data);
    if (c.all) {
      EXPECT_EQ(lines, c.lines) << c.what;
    } else {
      EXPECT_LE(lines, c.lines) << c.what;
    }
    // Without a run there is no break to judge, and a run cut short may be missing altogether.
    if (lines > 0) {
      EXPECT_EQ(crlf, c.crlf) << c.what;
    }
  }
}

TEST(PlainRun, PeekingReadsNothingAndSkippingGoesOnAfterTheRun) {
  std::string data;
  for (int i = 0; i < 6; i++) data += ENTRY;
  data += "short\r\n";
  data += ENTRY;
  std::FILE* tmp = file_holding(data);
  static LineReader reader;
  line_reader_init(&reader, fileno(tmp));
  TextLine piece;
  ASSERT_EQ(next_line(&reader, &piece), 1);
  PlainRun run, again;
  ASSERT_EQ(peek_plain_run(&reader, &run, false), 1);
  // The second peek must find the same run at the same address, which shows that the first
  // consumed nothing.
  ASSERT_EQ(peek_plain_run(&reader, &again, false), 1);
  EXPECT_EQ(again.data, run.data);
  EXPECT_EQ(again.len, run.len);
  EXPECT_FALSE(run.crlf);  // not asked for
  skip_plain_run(&reader, run);
  // The entries the run left, then the short line.
  std::int64_t left = 0;
  while (next_line(&reader, &piece) == 1 && piece.len > 6) left++;
  // "short" and its LF are the 6 characters that end the loop, so piece still holds that line
  // here.
  EXPECT_EQ(std::string(piece.data, piece.len), "short\n");
  // Of six entries the first was read to fill the buffer; the run and the loop must share the
  // other five without gap or overlap.
  EXPECT_EQ(left, 5 - run.lines);
  std::fclose(tmp);
}

TEST(LineReader, TellsItsOffsetAndStartsAgainAtOne) {
  std::string data = std::string(ENTRY) + std::string(700, 'y') + "\r\nend\r\n";
  std::FILE* tmp = file_holding(data);
  static LineReader reader;
  line_reader_init(&reader, fileno(tmp));
  TextLine piece;
  ASSERT_EQ(next_line(&reader, &piece), 1);
  // The reader has read ahead, so the descriptor stands beyond this point; the offset must be that
  // of the next unconsumed byte. It counts bytes on disk: 46 after ENTRY, not the 45 read.
  long long second = line_reader_offset(&reader);
  EXPECT_EQ(second, static_cast<long long>(std::strlen(ENTRY)));
  ASSERT_EQ(next_line(&reader, &piece), 1);
  ASSERT_EQ(next_line(&reader, &piece), 1);
  // Two pieces of the long line, 499 y and then 201 with the break, have been consumed by now;
  // going back must discard the read-ahead and give the first of them again.
  ASSERT_EQ(line_reader_seek(&reader, second), 1);
  ASSERT_EQ(next_line(&reader, &piece), 1);
  EXPECT_EQ(std::string(piece.data, piece.len),
            std::string(LINE_MAX_CHARS, 'y'));
  static LineReader closed;
  line_reader_init(&closed, -1);
  EXPECT_EQ(line_reader_offset(&closed), -1);
  EXPECT_EQ(line_reader_seek(&closed, 0), 0);
  std::fclose(tmp);
}

TEST(LineReader, CountReportsReadError) {
  static LineReader reader;
  line_reader_init(&reader, -1);
  std::int64_t count = 0;
  EXPECT_EQ(count_lines(&reader, &count), 0);
}

// Reads data by runs with their line places where there are some, else by
// batches, and checks each line a run places against the piece a second
// reader gives for it. Returns the counted lines seen.
std::int64_t count_by_places(const std::string& data) {
  std::FILE* tmp = file_holding(data);
  std::FILE* again = file_holding(data);
  static LineReader reader, check;
  // Static for its table of places, which alone takes over 32 KB.
  static PlainLines lines;
  line_reader_init(&reader, fileno(tmp));
  line_reader_init(&check, fileno(again));
  std::int64_t counted = 0;
  TextLine piece;
  for (;;) {
    if (peek_plain_lines(&reader, &lines)) {
      const PlainRun& run = lines.run;
      EXPECT_EQ(lines.at[0], 0u);
      // The place after the last line is the run's length, so at[i + 1] is valid for the last line
      // too and no line needs a case of its own.
      EXPECT_EQ(lines.at[run.lines], run.len);
      EXPECT_EQ(std::count(run.data, run.data + run.len, '\n'), run.lines);
      for (std::int64_t i = 0; i < run.lines; i++) {
        char line[LINE_BUF_SIZE];
        std::size_t n = copy_plain_line(run.data + lines.at[i],
                                        lines.at[i + 1] - lines.at[i], line);
        EXPECT_EQ(next_line(&check, &piece), 1);
        EXPECT_EQ(std::string(line, n), std::string(piece.data, piece.len));
        EXPECT_TRUE(is_counted_line(piece)) << std::string(line, n);
      }
      counted += run.lines;
      skip_plain_run(&reader, run);
      continue;
    }
    TextLine pieces[64];
    std::size_t n = 0;
    if (next_lines(&reader, pieces, 64, &n) != 1) break;
    for (std::size_t i = 0; i < n; i++) {
      counted += is_counted_line(pieces[i]);
      EXPECT_EQ(next_line(&check, &piece), 1);
    }
  }
  EXPECT_EQ(next_line(&check, &piece), 0);
  std::fclose(again);
  std::fclose(tmp);
  return counted;
}

TEST(PlainLines, EachPlacedLineReadsAsItsPiece) {
  std::string ordinary;
  for (int i = 0; i < 1200; i++) ordinary += ENTRY;
  for (const RuleCase& c : rule_cases()) {
    const struct {
      std::string data;
      std::int64_t counted;
    } places[] = {
        {c.line + ordinary, c.counted + 1200},
        {ordinary + c.line + ordinary, c.counted + 2400},
        {ordinary + c.line, c.counted + 1200},
    };
    for (const auto& p : places)
      EXPECT_EQ(count_by_places(p.data), p.counted) << c.what;
    for (std::size_t shift = 0; shift < 64; shift++) {
      std::string data = std::string(11 + shift, 'p') + "\r\n" + c.line + ENTRY;
      ASSERT_EQ(count_by_places(data), c.counted + 2) << c.what << " at " << shift;
    }
  }
  for (unsigned seed = 1; seed <= 4; seed++) {
    std::string data = mixed_data(seed, 2 * BLOCK_SIZE + seed * 331);
    // count_every_way counts the same bytes by next_line, which gives the reference for data
    // without a known answer.
    EXPECT_EQ(count_by_places(data), count_every_way(data).pieces) << seed;
  }
}

// Stricter than the test of peek_plain_run: the run must end exactly before the odd line. The
// bounds are bytes on disk: at least 11, so that 10 characters remain when CR LF shrinks to LF,
// and at most 499. 498 x and CR LF read as one piece but are 500 bytes, so they are left to
// next_lines.
TEST(PlainLines, EndJustBeforeTheFirstLineThatIsNotPlain) {
  const std::string e = ENTRY;
  const std::string x = "2025-01-30,10:30,";
  const struct {
    const char* what;
    std::string data;    // after a first line that the reader takes
    std::int64_t lines;  // in the run found there; 0: none
  } cases[] = {
      {"entries as written", e + e + e, 3},
      {"an unfinished last line is not in it", e + e + "2025-01-30,10", 2},
      {"a line of 11 bytes is", e + std::string(10, 'x') + "\n" + e, 3},
      {"a line of 10 bytes is not", e + std::string(9, 'x') + "\n" + e, 1},
      {"a line of 499 bytes is", e + std::string(497, 'x') + "\r\n" + e, 3},
      {"a line of 500 bytes is not", e + e + std::string(498, 'x') + "\r\n" + e,
       2},
      {"an empty line is not", e + "\r\n" + e, 1},
      {"a NUL stops it at its line",
       e + e + std::string("2025\0-01-30\r\n", 13) + e, 2},
      {"a NUL just before the break", e + std::string("2025-01-30\0\n", 12) + e,
       1},
      {"a short line first: none", "short\r\n" + e, 0},
      {"a line longer than a run first: none",
       std::string(RUN_MAX + 10, 'l') + "\n" + e, 0},
  };
  for (const auto& c : cases) {
    std::FILE* tmp = file_holding(e + c.data);
    static LineReader reader;
    static PlainLines lines;
    line_reader_init(&reader, fileno(tmp));
    TextLine first;
    ASSERT_EQ(next_line(&reader, &first), 1) << c.what;
    std::int64_t got = peek_plain_lines(&reader, &lines) ? lines.run.lines : 0;
    EXPECT_EQ(got, c.lines) << c.what;
    std::fclose(tmp);
  }
}

// The line that holds data[offset], found the slow way: its start and its
// length on disk, break included, when it is plain as a run's lines are.
std::size_t plain_line_by_hand(const std::string& data, std::size_t offset,
                               std::size_t* start) {
  std::size_t from = offset;
  while (from > 0 && data[from - 1] != '\n') from--;
  *start = from;
  std::size_t len = data.find('\n', offset) - from + 1;
  bool nul = data.find('\0', from) < from + len;
  return len >= 11 && len <= LINE_MAX_CHARS && !nul ? len : 0;
}

TEST(WholeLines, EachFoundLineIsPlainAsARunWouldHoldIt) {
  std::string ordinary;
  for (int i = 0; i < 4; i++) ordinary += ENTRY;
  std::vector<std::string> lines;
  for (const RuleCase& c : rule_cases()) lines.push_back(c.line);
  lines.push_back(std::string(140, 'w') + "\n");  // further than one side looks
  lines.push_back(std::string(260, 'w') + "\r\n");
  lines.push_back(std::string(130, 'w') + std::string(1, '\0') + "w\n");
  for (const std::string& odd : lines) {
    // First and after ordinary lines, so that both sides of a place are
    // looked at near the block's ends and far from them.
    for (std::size_t shift : {0, 1, 63, 127, 128, 200}) {
      std::string data = odd + ordinary + std::string(shift + 10, 'p') +
                         "\n" + odd + std::string(shift + 10, 'q') + "\n";
      // A first line read fills the block; the rest is peeked.
      std::FILE* tmp = file_holding(ENTRY + data);
      static LineReader reader;
      line_reader_init(&reader, fileno(tmp));
      TextLine first;
      ASSERT_EQ(next_line(&reader, &first), 1);
      static WholeLines block;
      ASSERT_EQ(peek_whole_lines(&reader, &block), 1);
      ASSERT_EQ(std::string(block.data, block.len), data);
      for (std::size_t at = 0; at < data.size(); at++) {
        if (data[at] == '\n') continue;
        std::size_t start = 0, want_start = 0;
        std::size_t want = plain_line_by_hand(data, at, &want_start);
        ASSERT_EQ(plain_line_around(block, at, &start), want)
            << odd.size() << " at " << at << " shifted " << shift;
        if (want != 0) {
          ASSERT_EQ(start, want_start) << at;
        }
      }
      std::fclose(tmp);
    }
  }
}

TEST(PlainLines, RunsHoldAtMostTheirSizeAndGoOnWhereTheLastEnded) {
  std::string data;
  while (data.size() < 3 * RUN_MAX) data += ENTRY;
  std::FILE* tmp = file_holding(data);
  static LineReader reader;
  static PlainLines lines;
  line_reader_init(&reader, fileno(tmp));
  TextLine first;
  ASSERT_EQ(next_line(&reader, &first), 1);
  std::int64_t seen = 1;
  // Only peeks and skips, with no next_lines to refill, so the whole data must be in the buffer
  // after the first read: 1069 entries are 49,174 bytes, less than a block.
  while (peek_plain_lines(&reader, &lines)) {
    EXPECT_LE(lines.run.len, RUN_MAX);
    // A run that did not start right after the one before would not begin with a whole entry. 356
    // entries, 16,376 bytes, are the most that fit into RUN_MAX.
    EXPECT_EQ(std::memcmp(lines.run.data, ENTRY, std::strlen(ENTRY)), 0);
    seen += lines.run.lines;
    skip_plain_run(&reader, lines.run);
  }
  // seen started at 1 for the entry that next_line took, so the total must be all entries of the
  // data.
  EXPECT_EQ(seen, static_cast<std::int64_t>(data.size() / std::strlen(ENTRY)));
  std::fclose(tmp);
}

}  // namespace
