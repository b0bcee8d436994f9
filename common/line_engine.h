// The line engine: reads a data file in blocks and hands it back as every
// program must see it. A line break on disk is CR LF (a lone LF is one
// too) and reads as one LF; a line of more than LINE_MAX_CHARS characters
// reads as several pieces; a piece of MIN_ENTRY_LINE characters or more,
// measured as the C string a line buffer would hold (a NUL ends it), is a
// counted line: it takes a line number.
//
// Two views of the same bytes, which callers may mix at will:
// - pieces (next_line, next_lines): exact for any file;
// - plain runs (peek_plain_run, and with the place of each line
//   peek_plain_lines): stretches of whole lines each of which is one
//   counted piece, for callers that work on whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// The line buffer: a piece holds at most LINE_MAX_CHARS characters, its
// line break included.
constexpr std::size_t LINE_BUF_SIZE = 500;
constexpr std::size_t LINE_MAX_CHARS = LINE_BUF_SIZE - 1;

// Pieces shorter than this, line break included, are not counted: the
// find, archive and count programs skip them and give them no number.
constexpr std::size_t MIN_ENTRY_LINE = 10;

// What the reader asks of the system at a time.
constexpr std::size_t BLOCK_SIZE = 64 * 1024;

// Bytes past the data held that the engine's scans may read (and ignore):
// they compare whole groups of 64 bytes.
constexpr std::size_t SCAN_SLACK = 64;

// One piece as read: CR LF already turned into one LF. Not zero-ended; may
// hold NUL bytes. Lies in the reader's buffer, so SCAN_SLACK bytes past its
// end are readable.
struct TextLine {
  const char* data;
  std::size_t len;
};

// The reader's state. Callers hold one (static: it carries a block) and
// pass it to the calls below; its fields are the engine's own. The reader
// does not own the fd, nor the bytes it reads from memory.
struct LineReader {
  int fd;
  const char* held;      // the bytes read instead of fd's, or nullptr
  std::size_t held_len;
  std::size_t held_pos;  // the next of them to go into buf
  std::size_t start;  // first unconsumed byte of buf
  std::size_t end;    // one past the last byte read into buf
  bool eof;
  bool markers;  // a git conflict marker was delivered (see git_markers.h)
  char buf[BLOCK_SIZE + SCAN_SLACK];
};

// Starts reading fd at its current position.
void line_reader_init(LineReader* reader, int fd);

// Starts reading the bytes of a file held in memory, data[0, len), from
// their start, as the file itself would read; they must outlive the
// reader's use and stay as they are (the reader works on a copy).
void line_reader_init_held(LineReader* reader, const char* data,
                           std::size_t len);

// Where a piece that a reader of held bytes has just delivered starts in
// those bytes. Its characters lie there as they stand, but for a CR LF
// break, which the piece holds as one LF.
const char* held_place(const LineReader* reader, const TextLine& piece);

// Whether the break that ends a piece a reader of held bytes has just
// delivered is CR LF in those bytes (else a lone LF).
bool held_break_is_crlf(const LineReader* reader, const TextLine& piece);

// Delivers the next piece: up to and including the next line break, or
// LINE_MAX_CHARS characters, or what is left before the end of the file.
// Returns 1 with a piece, 0 at the end of the file, -1 on a read error
// (errno set; nothing printed). The piece is valid until the next call on
// the reader.
[[nodiscard]] int next_line(LineReader* reader, TextLine* line);

// Delivers the next pieces, exactly those that as many calls of next_line
// would, up to max of them (max >= 1), and sets *count. Returns 1 with at
// least one piece, 0 at the end of the file, -1 on a read error. The pieces
// are valid until the next call on the reader; where two of them lie in
// the buffer is not promised.
[[nodiscard]] int next_lines(LineReader* reader, TextLine* lines,
                             std::size_t max, std::size_t* count);

// Whether a piece is a counted line: one of MIN_ENTRY_LINE characters or
// more that is no git conflict marker.
bool is_counted_line(const TextLine& line);

// Whether a piece ends its physical line: it holds the line break, or is
// shorter than a full piece (the end of the file came first). The pieces
// after one that does not belong to the same line.
bool ends_line(const TextLine& piece);

// Copies a piece into a zero-ended line buffer, as fgets would hold it. A
// NUL inside the piece ends the C string early.
void copy_line(const TextLine& line, char (&dest)[LINE_BUF_SIZE]);

// A run of plain lines: whole lines as they stand on disk, each of 11 to
// LINE_MAX_CHARS bytes with its break, without a NUL and no conflict
// marker, so that each reads as exactly one counted piece (its bytes, with a final CR LF as one LF).
struct PlainRun {
  const char* data;    // the first line's first byte, in the reader's buffer
  std::size_t len;     // bytes; the last one is a LF
  std::int64_t lines;  // the number of lines: of line breaks
  bool crlf;           // every break is CR LF (only when asked for)
};

// Finds the run of plain lines at the reader's position among the bytes it
// holds: as long as may be, though a plain line may be left to the pieces.
// Reads nothing and consumes nothing. Returns 1 with *run set, or 0 when
// the next line is not plain or not whole in the buffer (next_lines then
// moves on). With check_crlf, run->crlf tells whether every break in the
// run is CR LF; otherwise it is false. The run stays valid, byte for byte,
// until the next call on the reader other than skip_plain_run.
[[nodiscard]] int peek_plain_run(LineReader* reader, PlainRun* run,
                                 bool check_crlf);

// Consumes the run just peeked: the reader goes on after its last line.
void skip_plain_run(LineReader* reader, const PlainRun& run);

// The length of the piece that a plain line of len bytes on disk reads
// as: a final CR LF counts as one LF.
std::size_t plain_piece_len(const char* line, std::size_t len);

// Copies a plain line (as a run's places give it) into a line buffer as
// its piece reads: zero-ended, a final CR LF as one LF. Returns the piece's
// length.
std::size_t copy_plain_line(const char* line, std::size_t len,
                            char (&dest)[LINE_BUF_SIZE]);

// Whether the first n bytes of a plain line of len bytes on disk are its
// piece's first n characters: a CR LF break reads as one LF, so only the
// bytes before the break are sure to.
constexpr bool holds_as_read(std::size_t len, std::size_t n) {
  return len >= n + 2;
}

// A plain run with the place of each of its lines, both found in one pass
// over its bytes. Line i of the run is run.data[at[i], at[i + 1]), its
// break included: at[0] is 0 and at[run.lines] is run.len.
constexpr std::size_t RUN_MAX = 16 * 1024;  // the most bytes a run holds
struct PlainLines {
  PlainRun run;  // run.crlf is false: not asked for
  std::uint16_t at[RUN_MAX + 4];
};
static_assert(RUN_MAX + 64 <= 0xFFFF, "a line's place fits its slot");

// peek_plain_run without the CR LF check, with the places of the lines:
// finds the run at the reader's position, reading and consuming nothing.
// Returns 1 with lines set, or 0 when there is none (next_lines then moves
// on). skip_plain_run(reader, lines->run) consumes it; until then it stays
// valid byte for byte, as peek_plain_run's run does.
[[nodiscard]] int peek_plain_lines(LineReader* reader, PlainLines* lines);

// The line of a run with places that holds the byte at offset (from
// run.data, within the run), looked for from line `from` on, which must
// not lie past it: for a search that goes through a run hit by hit.
std::size_t plain_line_at(const PlainLines& lines, std::size_t from,
                          std::size_t offset);

// Whole lines as they stand on disk, from the reader's position to the
// last line break it holds and before a conflict marker's line, as a plain
// run stops: unlike a run's, its lines are not looked at, for a caller
// that looks only at the few lines a search finds in it (plain_line_around
// tells whether each is one a run would hold).
struct WholeLines {
  const char* data;  // in the reader's buffer
  std::size_t len;   // bytes; the last one is a LF
};

// Finds the whole lines at the reader's position, reading and consuming
// nothing. Returns 1 with *block set, or 0 when there are none (next_lines
// then moves on). skip_whole_lines consumes them; until then they stay
// valid byte for byte, as a peeked run does.
[[nodiscard]] int peek_whole_lines(LineReader* reader, WholeLines* block);

// Consumes the first len bytes of the block just peeked, which end at the
// start of one of its lines or at its end.
void skip_whole_lines(LineReader* reader, std::size_t len);

// The line of a block that holds the byte at offset: sets *start to its
// place in the block and returns its length on disk, its break included,
// when it is plain as a run's lines are (11 to LINE_MAX_CHARS bytes, no
// NUL); else 0, the pieces being then the only exact reading of it.
std::size_t plain_line_around(const WholeLines& block, std::size_t offset,
                              std::size_t* start);

// Whether the engine's block scans use AVX2 on this processor; other block
// searches follow its choice.
bool wide_scans();

// Whether, besides, the processor has AVX-512BW, which the searches that
// gain from it use.
bool widest_scans();

// Counts the counted lines from the reader's position to the end of the
// file into *count. Returns 1, or 0 on a read error (errno set; nothing
// printed).
[[nodiscard]] int count_lines(LineReader* reader, std::int64_t* count);

// The offset in the file of the reader's next unconsumed byte. Returns it,
// or -1 when the file cannot tell its position.
[[nodiscard]] long long line_reader_offset(const LineReader* reader);

// Starts reading again at offset. Returns 1, or 0 when the file cannot be
// positioned there.
[[nodiscard]] int line_reader_seek(LineReader* reader, long long offset);

