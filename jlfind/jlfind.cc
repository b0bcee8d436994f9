// jlfind: streams through the active or the archive file and shows the
// entries that match a text pattern, a category and a date, with their line
// numbers, or only how many match.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <tuple>

#include "color.h"
#include "conflict_copies.h"
#include "dates.h"
#include "entry.h"
#include "host.h"
#include "line_engine.h"
#include "machine_output.h"
#include "messages.h"
#include "notes_transaction.h"
#include "option_texts.h"
#include "options.h"
#include "output.h"
#include "results_table.h"
#include "store_location.h"
#include "tags.h"
#include "text_chars.h"
#include "text_search.h"

// A word of the command line that the text is searched for: a pattern,
// which must be in it, or with exclude one of -x, which must not.
struct SearchWord {
  const char* text;
  bool exclude;
  bool by_chars;     // folds character by character (see FindRequest)
  // Folded by characters, it holds a byte of no valid sequence: a text cut
  // to its 125 bytes may end in such a byte that is part of a whole
  // character on disk, so only the text as the reader keeps it can tell a
  // match.
  bool lone_byte;
  TextRegex regex;   // with -E
};

// What the command line asks for; a null filter is absent. The category,
// the range, the archive and the look of the table are the shared
// options'.
struct FindRequest : SharedOptions {
  SearchWord* words = nullptr;  // word_count of them, in the order given
  const char* date = nullptr;
  bool case_sensitive = false;
  bool count_only = false;
  int word_count = 0;
  bool regex = false;
  // Set once the arguments are read: whether the words and the category
  // fold character by character in the mode chars (find_folded) instead of
  // by the letters A to Z alone.
  CharMode chars = CharMode::bytes;
  bool category_by_chars = false;
  bool marks = false;  // the patterns' matches are marked: colour is on
  LazyCharMode* lazy = nullptr;  // the mode of the tags, asked when needed
};

static void print_usage(std::FILE* out, const char* prog) {
  std::fprintf(out, "Usage: %s [OPTIONS] [PATTERN]\n", prog);
  std::fprintf(
      out,
      "\n"
      "Search notes by text, category, or date.\n"
      "\n"
      "Options:\n"
      "  -c CATEGORY   Filter by category (case-insensitive)\n"
      "  -d DATE       Filter by date (YYYY-MM-DD)\n"
      "  -i            Case-sensitive search (default is case-insensitive)\n"
      "  -n            Show only count of matches\n"
      "  -s, --simple  Simple output (no box borders)\n"
      "  -a, --archive Search archived entries instead of active\n"
      "  --json        One JSON object per match (with -n: the count)\n"
      "  --csv         CSV with a header row (with -n: the count)\n"
      "  -h, --help    Show this help message\n"
      "  -x, --exclude PATTERN  Leave out notes whose text holds PATTERN\n"
      "  -t, --tag TAG Only notes that carry TAG or a tag below it (#tag or\n"
      "                @name; a word is #word); every -t must hold\n"
      "  -E            PATTERNs are extended regular expressions\n"
      "  --from WHEN   From WHEN on: %s\n"
      "  --to WHEN     Up to WHEN, as --from takes it\n"
      "  --category CATEGORY  Same as -c\n"
      "  --date DATE   Same as -d\n"
      "  --wrap        Show a long text whole, on as many rows as it takes\n"
      "  --color WHEN  Colour: auto (on a terminal), always or never\n"
      "\n"
      "Examples:\n",
      WHEN_FORMS);
  std::fprintf(out, "  %s meeting              Search for 'meeting' in text\n", prog);
  std::fprintf(out, "  %s -c Work              Show all entries in Work category\n", prog);
  std::fprintf(out, "  %s -d 2025-01-30        Show all entries from a date\n", prog);
  std::fprintf(out, "  %s -c Work meeting      Search 'meeting' in Work category\n", prog);
  std::fprintf(out, "  %s -a meeting           Search archived entries\n", prog);
}

// Where needle occurs in data[0, len): folded character by character when
// by_chars, else as find_text folds (or not).
static const char* find_in_field(const FindRequest& request, bool by_chars,
                               const char* data, std::size_t len,
                               const char* needle, bool fold) {
  if (by_chars)
    return find_folded(request.chars, data, len, needle, std::strlen(needle));
  return find_text(data, len, needle, std::strlen(needle), fold);
}

// Whether text is given and not empty: an empty one is found in every
// line, so it is no test of a pattern (an empty -x leaves out every line).
static bool given(const char* text) {
  return text != nullptr && text[0] != '\0';
}

// Whether the text text[0, len) holds every pattern and no word of -x.
static bool text_matches(const FindRequest& request, const char* text,
                         std::size_t len) {
  for (int w = 0; w < request.word_count; w++) {
    const SearchWord& word = request.words[w];
    if (!given(word.text)) {
      if (word.exclude) return false;
      continue;
    }
    bool found = request.regex
                     ? text_regex_matches(word.regex, text, len)
                     : find_in_field(request, word.by_chars, text, len,
                                     word.text, !request.case_sensitive) !=
                           nullptr;
    if (found == word.exclude) return false;
  }
  return true;
}

// Whether the fields the strict reader found in line match the request.
static bool matches(const FindRequest& request, const char* line,
                    const StrictFields& fields) {
  if (request.date != nullptr &&
      std::memcmp(line + DATE_POS, request.date, DATE_LEN) != 0)
    return false;
  if (request.range.given && !in_date_range(request.range, line)) return false;
  // The fields lie in a line buffer or in the reader's: the search may
  // read past them.
  if (request.category != nullptr &&
      find_in_field(request, request.category_by_chars, line + CATEGORY_POS,
                  fields.category_len, request.category, true) == nullptr)
    return false;
  if (request.tags.count > 0 &&
      !carries_tags(request.lazy, line + fields.text_pos,
                    fields.whole_text_len, request.tags))
    return false;
  return text_matches(request, line + fields.text_pos, fields.text_len);
}

// What a piece must hold for the request to have a chance, tested before
// it is parsed: every field of the entry is a run of the line's bytes, so
// a line without the date, the category or the pattern in the right place
// cannot match. piece is a counted line: 10 characters at least, no NUL
// among them.
static bool may_match(const FindRequest& request, const TextLine& piece) {
  if (request.date != nullptr &&
      std::memcmp(piece.data + DATE_POS, request.date, DATE_LEN) != 0)
    return false;
  if (request.range.given && !in_date_range(request.range, piece.data))
    return false;
  if (given(request.category)) {
    if (piece.len <= CATEGORY_POS) return false;
    std::size_t room = piece.len - CATEGORY_POS;
    if (room > CATEGORY_LEN) room = CATEGORY_LEN;
    if (find_in_field(request, request.category_by_chars,
                    piece.data + CATEGORY_POS, room, request.category,
                    true) == nullptr)
      return false;
  }
  if (request.regex) return true;
  for (int w = 0; w < request.word_count; w++) {
    const SearchWord& word = request.words[w];
    if (!word.exclude && !word.lone_byte && given(word.text) &&
        find_in_field(request, word.by_chars, piece.data, piece.len, word.text,
                      !request.case_sensitive) == nullptr)
      return false;
  }
  return true;
}

// The matches found so far, and where they are shown.
struct Matches {
  const FindRequest* request;
  const ResultsTable* table;
  std::int32_t count;
  bool header_printed;
  RecordBuffer* out = nullptr;  // for machine output
};

// Counts a match. Returns whether its row is to be shown, with the
// table's header printed before the first one.
static bool count_match(Matches* found) {
  found->count++;
  if (found->request->count_only) return false;
  if (found->request->format != MachineFormat::none) return true;
  if (!found->header_printed) {
    print_table_header(*found->table, found->request->archive ? 1 : 0);
    found->header_printed = true;
  }
  return true;
}

// The most marks a row's text takes.
constexpr int MAX_MARKS = 64;

// Where a match found at text[at] by find_in_field ends: as long as the
// needle, or by characters as many characters on when by_chars (folding
// maps characters one to one, not always to as many bytes).
static std::size_t match_end(const FindRequest& request, bool by_chars,
                             const char* text, std::size_t len, std::size_t at,
                             const char* needle) {
  std::size_t n = std::strlen(needle);
  if (!by_chars) return at + n;
  for (std::size_t k = 0; k < n; k += char_length(request.chars, needle + k, n - k))
    at += char_length(request.chars, text + at, len - at);
  return at;
}

// The matches of every pattern (not of -x) in the zero-ended text[0, len),
// readable 63 bytes past it, in order and merged where they meet, into
// marks. Returns how many.
static int find_marks(const FindRequest& request, const char* text,
                      std::size_t len, TextSpan* marks) {
  int count = 0;
  for (int w = 0; w < request.word_count && count < MAX_MARKS; w++) {
    const SearchWord& word = request.words[w];
    if (word.exclude || !given(word.text)) continue;
    std::size_t at = 0;
    while (at < len && count < MAX_MARKS) {
      std::size_t from, to;
      if (request.regex) {
        if (!text_regex_find(word.regex, text, len, at, &from, &to)) break;
      } else {
        const char* hit = find_in_field(request, word.by_chars, text + at,
                                        len - at, word.text,
                                        !request.case_sensitive);
        if (hit == nullptr) break;
        from = static_cast<std::size_t>(hit - text);
        to = match_end(request, word.by_chars, text, len, from, word.text);
      }
      // An empty match marks nothing; the next try starts a character on.
      if (to > from)
        marks[count++] = {static_cast<std::uint16_t>(from),
                          static_cast<std::uint16_t>(to)};
      at = to > from ? to : from + char_length(request.chars, text + from, len - from);
    }
  }
  std::sort(marks, marks + count, [](const TextSpan& a, const TextSpan& b) {
    return a.from < b.from;
  });
  int merged = 0;
  for (int k = 0; k < count; k++) {
    if (merged > 0 && marks[k].from <= marks[merged - 1].to)
      marks[merged - 1].to = std::max(marks[merged - 1].to, marks[k].to);
    else
      marks[merged++] = marks[k];
  }
  return merged;
}

// Shows the row of a matching line: the piece in a line buffer, as read.
static void show_row(const Matches& found, const char (&line)[LINE_BUF_SIZE],
                     std::int64_t number) {
  NumberedEntry entry;
  (void)parse_entry_strict(line, &entry.entry);
  entry.line_number = static_cast<std::int32_t>(number);
  const FindRequest& request = *found.request;
  if (!request.marks && !found.table->wrap) {
    print_table_row(*found.table, entry);
    return;
  }
  TextSpan marks[MAX_MARKS];
  int count = 0;
  if (request.marks) {
    // The quick search reads past the text's end.
    char text[LINE_BUF_SIZE + 64] = {};
    std::size_t len = std::strlen(entry.entry.text);
    std::memcpy(text, entry.entry.text, len);
    count = find_marks(request, text, len, marks);
  }
  print_table_row(*found.table, entry, marks, count);
}

// Puts the record of a matching line, whose fields the strict reader
// found, into the machine output. slack: the line lies in the reader's
// buffer.
static void put_match(Matches* found, const char* line,
                      const StrictFields& fields, std::int64_t number,
                      bool slack) {
  MachineNote note = {number,
                      line + DATE_POS,
                      line + TIME_POS,
                      line + CATEGORY_POS,
                      fields.category_len,
                      line + fields.text_pos,
                      fields.whole_text_len,
                      slack};
  put_note_record(found->out, found->request->format, note);
}

// Counts a matching line and shows it, unless only the count is asked
// for. line is the piece in a line buffer, as read.
static void take_match(Matches* found, const char (&line)[LINE_BUF_SIZE],
                       std::int64_t number) {
  if (!count_match(found)) return;
  if (found->request->format == MachineFormat::none) {
    show_row(*found, line, number);
    return;
  }
  StrictFields fields;
  (void)find_strict_fields(line, std::strlen(line), &fields);
  put_match(found, line, fields, number, false);
}

// Takes a counted line (in a line buffer, as read) and shows it or counts
// it when it matches.
static void take_line(Matches* found, const char (&line)[LINE_BUF_SIZE],
                      std::size_t len, std::int64_t number) {
  StrictFields fields;
  if (!find_strict_fields(line, len, &fields)) return;
  if (!matches(*found->request, line, fields)) return;
  take_match(found, line, number);
}

// The field of an entry that the probe below looks for its text in.
enum class ProbeField { every_line, text, tag, category, date, range };

// The one text looked for in whole runs of lines, and where in its line an
// occurrence must lie: from `from` to `to`, counted from the line's start.
// With no needle, every line is a candidate. alone: the request asks for
// nothing else, so that an occurrence inside the field is the answer. A
// needle folded by characters (by_chars) may match more or fewer bytes
// than its own: its hits only name their lines, whose parse decides.
struct Probe {
  const char* needle;
  std::size_t len;
  bool fold;
  TextNeedle prepared[REGEX_LITERALS_MAX];  // by make_probe: needle and
  int needles;                              // those of a set of -E's
  std::size_t from;
  std::size_t to;
  ProbeField field;
  bool alone;
  bool by_chars = false;
  CharMode chars = CharMode::bytes;
};

// needle_rarity of the word as the probe looks for it: with -E, of the
// texts its every match holds, one pass over the file each.
static int word_rarity(const FindRequest& request, const SearchWord& word) {
  if (!request.regex) return needle_rarity(word.text, std::strlen(word.text));
  const RegexLiterals& texts = word.regex.literals;
  int rarest = 1000;
  for (int i = 0; i < texts.count; i++)
    rarest = std::min(rarest, needle_rarity(texts.text[i], texts.len[i]));
  return rarest - 24 * (texts.count - 1);
}

// The pattern to look for in whole runs: the one the quick search should
// find least often, as its bytes tell; nullptr when none is searched so.
// Sets *others when any other word is to be tested.
static const SearchWord* probe_word(const FindRequest& request, bool* others) {
  const SearchWord* best = nullptr;
  int tested = 0;
  for (int w = 0; w < request.word_count; w++) {
    const SearchWord& word = request.words[w];
    if (!given(word.text) && !word.exclude) continue;
    tested++;
    if (word.exclude || (request.regex && word.regex.literals.count == 0))
      continue;
    if (best == nullptr || word_rarity(request, word) > word_rarity(request, *best))
      best = &word;
  }
  *others = tested > (best != nullptr ? 1 : 0);
  return best;
}

// Makes the texts of which every match of -E holds one the probe's
// needles; the shortest stands for them in the checks of a hit's place,
// which only let more lines on to the match.
static void prepare_literals(const RegexLiterals& texts, Probe* probe) {
  probe->needles = texts.count;
  for (int i = 0; i < texts.count; i++) {
    prepare_needle(&probe->prepared[i], texts.text[i], texts.len[i], probe->fold);
    if (i == 0 || texts.len[i] < probe->len) {
      probe->needle = texts.text[i];
      probe->len = texts.len[i];
    }
  }
}

// The probe of the request: the rarest pattern, else the category, else
// the date, else the range. Returns 0 when runs cannot be searched on disk
// at all: a CR or a LF in a searched text may stand for the line's break,
// which reads otherwise.
// Whether a probe can serve the request: no value holds a line break, and
// no word is a lone byte.
static bool probe_serves(const FindRequest& request) {
  const char* texts[] = {request.category, request.date};
  for (const char* text : texts) {
    if (text != nullptr && std::strpbrk(text, "\r\n") != nullptr) return false;
  }
  for (int w = 0; w < request.word_count; w++) {
    const SearchWord& word = request.words[w];
    if (word.lone_byte || std::strpbrk(word.text, "\r\n") != nullptr) return false;
  }
  return true;
}

// Readies the probe's needles: the regular expression's literals or its
// one text, passed over where they cannot start.
static void prepare_probe(const FindRequest& request, const SearchWord* word,
                          Probe* probe) {
  if (probe->field == ProbeField::text && request.regex) {
    prepare_literals(word->regex.literals, probe);
  } else if (probe->needle != nullptr) {
    prepare_needle(&probe->prepared[0], probe->needle, probe->len, probe->fold);
  }
  // Before its first possible column a pattern is no use (as when it is
  // the name of a category too): the search passes over it there.
  if (probe->field == ProbeField::text || probe->field == ProbeField::tag)
    for (int i = 0; i < probe->needles; i++)
      skip_near_breaks(&probe->prepared[i], probe->from);
}

static int make_probe(const FindRequest& request, Probe* probe) {
  if (!probe_serves(request)) return 0;
  constexpr std::size_t anywhere = ~std::size_t{0};
  bool others = false;
  const SearchWord* word = probe_word(request, &others);
  bool no_date = request.date == nullptr && !request.range.given;
  TextNeedle none = {};
  // A tag with its sigil is rarer than most words: its lines are the few
  // to parse, and the parse tells a tag from a longer word.
  static char tag_needle[LINE_BUF_SIZE];
  const TagWant* tag = request.tags.count > 0 ? &request.tags.wants[0] : nullptr;
  if (tag != nullptr && tag->len < sizeof tag_needle) {
    tag_needle[0] = tag->kind;
    std::memcpy(tag_needle + 1, tag->name, tag->len);
    std::size_t len = tag->len + 1;
    bool fold = !request.case_sensitive;
    CharMode mode = char_mode_for(request.lazy, tag_needle, len);
    *probe = {tag_needle, len, fold, {none}, 1, TEXT_POS_MIN, anywhere,
              ProbeField::tag, false,
              fold && needs_char_fold(mode, tag_needle, len), mode};
  } else if (word != nullptr)
    *probe = {word->text,        std::strlen(word->text),
              !request.case_sensitive, {none}, 1, TEXT_POS_MIN, anywhere,
              ProbeField::text,
              no_date && !given(request.category) && !others && !request.regex,
              word->by_chars, request.chars};
  else if (given(request.category))
    *probe = {request.category, std::strlen(request.category),
              true,             {none}, 1,
              CATEGORY_POS,     CATEGORY_POS + CATEGORY_LEN,
              ProbeField::category, no_date && !others,
              request.category_by_chars, request.chars};
  else if (request.date != nullptr)
    *probe = {request.date, DATE_LEN, false, {none}, 1, DATE_POS,
              DATE_POS + DATE_LEN, ProbeField::date, !others};
  else if (request.range.given)
    *probe = {nullptr, 0, false, {none}, 1, DATE_POS, DATE_POS + DATE_LEN,
              ProbeField::range, !others};
  else
    *probe = {nullptr, 0, false, {none}, 1, 0, 0, ProbeField::every_line, false};
  prepare_probe(request, word, probe);
  return 1;
}

// Whether the probe's occurrence at `where` lies inside its field, as the
// strict reader found the fields: then the field matches, for the search
// of matches() is the probe's own.
static bool inside_field(const Probe& probe, const StrictFields& fields,
                         std::size_t where) {
  std::size_t end = where + probe.len;
  switch (probe.field) {
    case ProbeField::text:
      return where >= fields.text_pos &&
             end <= fields.text_pos + fields.text_len;
    case ProbeField::tag:
      return where >= fields.text_pos &&
             end <= fields.text_pos + fields.whole_text_len;
    case ProbeField::category:
      return where >= CATEGORY_POS && end <= CATEGORY_POS + fields.category_len;
    case ProbeField::date:
      return where == DATE_POS && end == DATE_POS + DATE_LEN;
    case ProbeField::range:
      return true;  // its lines were picked by their date field
    case ProbeField::every_line:
      break;
  }
  return false;
}

// Takes a line of a plain run, len bytes on disk from start, in which the
// probe found its text at `where`. Returns where the search goes on. The
// fields of a line lie before its break, where its bytes on disk are its
// piece's own: they are found and tested in place, and only a line shown,
// or one whose text runs into its break, is copied.
static const char* take_hit(Matches* found, const Probe& probe,
                            const char* start, std::size_t len,
                            std::size_t where, std::int64_t number) {
  const char* stop = start + len;
  std::size_t read_len = plain_piece_len(start, len);
  char line[LINE_BUF_SIZE];
  StrictFields fields;
  if (!find_plain_fields(start, read_len, &fields)) return stop;
  // Machine output takes the whole text, the table its first TEXT_LEN.
  bool machine = found->request->format != MachineFormat::none;
  if (fields.text_pos + (machine ? fields.whole_text_len : fields.text_len) >=
      read_len) {
    take_line(found, line, copy_plain_line(start, len, line), number);
    return stop;
  }
  if (!inside_field(probe, fields, where)) {
    // Only a text found before its field may be found again inside it.
    bool before = (probe.field == ProbeField::text ||
                   probe.field == ProbeField::tag) &&
                  where < fields.text_pos;
    return before ? start + fields.text_pos : stop;
  }
  if (!probe.alone && !matches(*found->request, start, fields)) return stop;
  if (!count_match(found)) return stop;
  if (machine) {
    put_match(found, start, fields, number, true);
    return stop;
  }
  if (!print_ascii_row(*found->table, static_cast<std::int32_t>(number), start,
                       fields)) {
    (void)copy_plain_line(start, len, line);
    show_row(*found, line, number);
  }
  return stop;
}

// The strategies of search_run below, one for each kind of probe; each
// takes the lines of a plain run that its probe finds, first being the
// line number of the run's first line.

// A range alone: the date field of each line, at its fixed place; only the
// lines in the range are parsed.
static void search_run_range(Matches* found, const Probe& probe,
                             const PlainLines& lines, std::int64_t first) {
  const PlainRun& run = lines.run;
  const std::uint16_t* at = lines.at;
  const DateRange& range = found->request->range;
  for (std::int64_t i = 0; i < run.lines; i++) {
    const char* start = run.data + at[i];
    if (!in_date_range(range, start)) continue;
    (void)take_hit(found, probe, start, at[i + 1] - at[i], DATE_POS, first + i);
  }
}

// Nothing to look for in the run: every line is parsed.
static void search_run_every_line(Matches* found, const PlainLines& lines,
                                  std::int64_t first) {
  const PlainRun& run = lines.run;
  const std::uint16_t* at = lines.at;
  char line[LINE_BUF_SIZE];
  for (std::int64_t i = 0; i < run.lines; i++) {
    std::size_t len =
        copy_plain_line(run.data + at[i], at[i + 1] - at[i], line);
    take_line(found, line, len, first + i);
  }
}

// A needle folded by characters: a hit names its line only, whose parse
// decides.
static void search_run_by_chars(Matches* found, const Probe& probe,
                                const PlainLines& lines, std::int64_t first) {
  const PlainRun& run = lines.run;
  const std::uint16_t* at = lines.at;
  char line[LINE_BUF_SIZE];
  const char* end = run.data + run.len;
  std::size_t i = 0;
  for (const char* pos = run.data; pos < end;) {
    const char* hit =
        find_folded(probe.chars, pos, static_cast<std::size_t>(end - pos),
                    probe.needle, probe.len);
    if (hit == nullptr) return;
    i = plain_line_at(lines, i, static_cast<std::size_t>(hit - run.data));
    std::size_t len =
        copy_plain_line(run.data + at[i], at[i + 1] - at[i], line);
    take_line(found, line, len, first + static_cast<std::int64_t>(i));
    pos = run.data + at[i + 1];
  }
}

// A field at a fixed place (the category, the date): each line's own few
// bytes are looked at.
static void search_run_column(Matches* found, const Probe& probe,
                              const PlainLines& lines, std::int64_t first) {
  static_assert(CATEGORY_LEN <= COLUMN_WINDOW && DATE_LEN <= COLUMN_WINDOW);
  const PlainRun& run = lines.run;
  const std::uint16_t* at = lines.at;
  auto count = static_cast<std::size_t>(run.lines);
  std::size_t where = 0;
  for (std::size_t i = 0;; i++) {
    i = find_in_column(lines, i, probe.from, probe.to - probe.from,
                       probe.prepared[0], &where);
    if (i == count) return;
    (void)take_hit(found, probe, run.data + at[i], at[i + 1] - at[i], where,
                   first + static_cast<std::int64_t>(i));
  }
}

// Takes a hit of a text probe in its plain line, len bytes on disk from
// start, when it lies where the probe's field may. Returns where the
// search goes on.
static const char* take_text_hit(Matches* found, const Probe& probe,
                                 const char* start, std::size_t len,
                                 const char* hit, std::int64_t number) {
  auto where = static_cast<std::size_t>(hit - start);
  // A later one in this line may still do.
  if (where < probe.from) return probe.from < len ? start + probe.from : start + len;
  if (where + probe.len > probe.to) return start + len;  // and no later one does
  return take_hit(found, probe, start, len, where, number);
}

// A text: looked for across the whole run at once, each hit taken in its
// line when it lies where the probe's field may.
static void search_run_text(Matches* found, const Probe& probe,
                            const PlainLines& lines, std::int64_t first) {
  const PlainRun& run = lines.run;
  const std::uint16_t* at = lines.at;
  const char* end = run.data + run.len;
  std::size_t i = 0;  // the line that holds pos
  for (const char* pos = run.data; pos < end;) {
    const char* hit = find_any_needle(pos, static_cast<std::size_t>(end - pos),
                                      probe.prepared, probe.needles);
    if (hit == nullptr) return;
    i = plain_line_at(lines, i, static_cast<std::size_t>(hit - run.data));
    pos = take_text_hit(found, probe, run.data + at[i], at[i + 1] - at[i], hit,
                        first + static_cast<std::int64_t>(i));
  }
}

// A text when only the count is asked for: looked for across a block of
// whole lines, of which only those it is found in are looked at, so that
// no line is numbered (a count needs no number). Returns how many of the
// block's bytes are taken: all, or those before a line found that a run
// would not hold, which is left to the pieces.
static std::size_t count_block_text(Matches* found, const Probe& probe,
                                    const WholeLines& block) {
  const char* end = block.data + block.len;
  for (const char* pos = block.data; pos < end;) {
    const char* hit = find_any_needle(pos, static_cast<std::size_t>(end - pos),
                                      probe.prepared, probe.needles);
    if (hit == nullptr) break;
    std::size_t start = 0;
    std::size_t len = plain_line_around(
        block, static_cast<std::size_t>(hit - block.data), &start);
    if (len == 0) return start;
    pos = take_text_hit(found, probe, block.data + start, len, hit, 0);
  }
  return block.len;
}

// Takes the lines of a plain run that the probe finds; first is the line
// number of the run's first line. Only the few candidates are parsed; the
// places of the run's lines give each its start, end and number.
static void search_run(Matches* found, const Probe& probe,
                       const PlainLines& lines, std::int64_t first) {
  if (probe.field == ProbeField::range)
    search_run_range(found, probe, lines, first);
  else if (probe.needle == nullptr)
    search_run_every_line(found, lines, first);
  else if (probe.by_chars)
    search_run_by_chars(found, probe, lines, first);
  else if (probe.field != ProbeField::text && probe.field != ProbeField::tag)
    search_run_column(found, probe, lines, first);
  else
    search_run_text(found, probe, lines, first);
}

// Pieces taken from the reader at a time.
constexpr std::size_t BATCH = 64;

// Prints the matching entries of the open file as they are read, and the
// table's closing line. Returns 1 with *count set, 0 on a read error.
static int show_matches(int fd, const FindRequest& request,
                        const ResultsTable& table, RecordBuffer* out,
                        std::int32_t* count) {
  static LineReader reader;
  line_reader_init(&reader, fd);
  Matches found = {&request, &table, 0, false, out};
  static Probe probe;
  bool runs = make_probe(request, &probe);
  static PlainLines lines;
  char line[LINE_BUF_SIZE];
  TextLine pieces[BATCH];
  std::size_t n = 0;
  std::int64_t line_number = 0;
  int got;
  // Counted, a text's hits need no line numbers, nor its other lines a
  // look: line_number then stays behind, and only the count is used.
  bool blocks = runs && request.count_only &&
                (probe.field == ProbeField::text ||
                 probe.field == ProbeField::tag) &&
                !probe.by_chars;
  static WholeLines block;
  for (;;) {
    if (blocks && peek_whole_lines(&reader, &block)) {
      std::size_t taken = count_block_text(&found, probe, block);
      skip_whole_lines(&reader, taken);
      if (taken == block.len) continue;
    } else if (runs && peek_plain_lines(&reader, &lines)) {
      search_run(&found, probe, lines, line_number + 1);
      line_number += lines.run.lines;
      skip_plain_run(&reader, lines.run);
      continue;
    }
    got = next_lines(&reader, pieces, BATCH, &n);
    if (got <= 0) break;
    for (std::size_t i = 0; i < n; i++) {
      const TextLine& piece = pieces[i];
      if (!is_counted_line(piece)) continue;
      line_number++;
      if (!may_match(request, piece)) continue;
      copy_line(piece, line);
      take_line(&found, line, piece.len, line_number);
    }
  }
  if (found.header_printed) print_table_footer(table);
  *count = found.count;
  return got == 0 ? 1 : 0;
}

// Sets which needles fold character by character: the pattern (unless
// -i) and the category, where needs_char_fold says so. The locale is asked
// only for a needle with a byte above 127; chars keeps its answer.
// Whether text holds a byte beyond ASCII that begins no valid sequence of
// mode's characters.
static bool holds_lone_byte(CharMode mode, const char* text) {
  std::size_t len = std::strlen(text);
  for (std::size_t i = 0; i < len;) {
    std::size_t n = char_length(mode, text + i, len - i);
    if (n == 1 && static_cast<unsigned char>(text[i]) >= 0x80) return true;
    i += n;
  }
  return false;
}

static void choose_folding(FindRequest* request, LazyCharMode* chars) {
  auto by_chars = [&](const char* text) {
    if (text == nullptr) return false;
    std::size_t len = std::strlen(text);
    CharMode mode = char_mode_for(chars, text, len);
    if (!needs_char_fold(mode, text, len)) return false;
    request->chars = mode;
    return true;
  };
  for (int w = 0; w < request->word_count; w++) {
    SearchWord& word = request->words[w];
    word.by_chars = !request->case_sensitive && !request->regex &&
                    by_chars(word.text);
    word.lone_byte = word.by_chars && holds_lone_byte(request->chars, word.text);
  }
  request->category_by_chars = by_chars(request->category);
}

// Makes the words of -E ready, in the locale's characters. Returns 1, or
// 0 after a message.
static int compile_words(FindRequest* request, LazyCharMode* chars) {
  CharMode mode = char_mode_of(chars);  // sets LC_CTYPE as it says
  for (int w = 0; w < request->word_count; w++) {
    SearchWord& word = request->words[w];
    if (given(word.text) &&
        !compile_text_regex(&word.regex, word.text, request->case_sensitive,
                            mode))
      return 0;
  }
  return 1;
}

// Rows come by the ten thousand: to a file or a pipe they go in blocks of
// this size rather than of a page. A terminal keeps its lines.
constexpr std::size_t OUTPUT_BLOCK = 64 * 1024;

// Runs the search and prints its result. Returns the exit status.
// The table the matches are shown in, on standard output.
static ResultsTable numbered_table(const FindRequest& request,
                                   LazyCharMode* chars, bool color) {
  ResultsTable table = make_results_table(TableVariant::numbered);
  table.simple_output = request.simple_output;
  table.chars = chars;
  table.text_width = text_column_width(table.variant, terminal_width());
  table.hide_controls = masks_controls(1);
  table.wrap = request.wrap;
  table.color = color;
  return table;
}

// What follows the matches: their number, in the form asked for.
static void print_count(const FindRequest& request, std::int32_t count) {
  if (request.format != MachineFormat::none) {
    if (request.count_only) print_match_count(request.format, count);
  } else if (request.count_only) {
    std::printf("%ld\n", static_cast<long>(count));
  } else {
    std::printf("\n%ld match(es) found%s.\n", static_cast<long>(count),
                request.archive ? " in archive" : "");
  }
}

static int find_entries(FindRequest request) {
  static char output[OUTPUT_BLOCK];
  if (!is_terminal(1)) std::setvbuf(stdout, output, _IOFBF, sizeof output);
  LazyCharMode chars = lazy_char_mode();
  bool color = uses_color(request.color, 1);
  request.marks = color && !request.count_only;
  request.lazy = &chars;
  request.tags.case_sensitive = request.case_sensitive;
  choose_folding(&request, &chars);
  if (request.regex && !compile_words(&request, &chars)) return 1;
  char path[MAX_PATH_LEN];
  if (!resolve_notes_file(path, MAX_PATH_LEN,
                          request.archive ? ARCHIVE_FILE_NAME
                                          : ACTIVE_FILE_NAME))
    return 1;
  notice_conflict_copies_of(path);
  if (!notes_settle_of(path)) return 1;
  int fd = -1;
  if (!open_notes_to_show(path, request.archive, &fd)) return 1;
  ResultsTable table = numbered_table(request, &chars, color);
  std::int32_t count = 0;
  static RecordBuffer out;
  if (request.format != MachineFormat::none) write_stdout_as_bytes();
  if (request.format != MachineFormat::none && !request.count_only)
    print_notes_header(request.format);
  int read_ok = show_matches(fd, request, table, &out, &count);
  int read_errno = errno;
  flush_records(&out);
  (void)close_file(fd);
  if (!read_ok) {
    // A partial count would pass for the whole answer.
    print_read_error(path, read_errno);
    std::ignore = finish_output();
    return 1;
  }
  print_count(request, count);
  if (!finish_output()) return 1;
  return count > 0 ? 0 : 1;
}

enum FindOption { DATE, CASE_SENSITIVE, COUNT_ONLY, EXCLUDE, REGEX };

static const OptionRow OPTIONS[] = {
    CATEGORY_ROW,
    {"-d", "--date", ValueKind::date, DATE, "requires a date (YYYY-MM-DD)"},
    {"-i", nullptr, ValueKind::none, CASE_SENSITIVE, nullptr},
    {"-n", nullptr, ValueKind::none, COUNT_ONLY, nullptr},
    SIMPLE_ROW,
    ARCHIVE_ROW,
    JSON_ROW,
    CSV_ROW,
    {"-x", "--exclude", ValueKind::text, EXCLUDE, "requires a pattern"},
    {"-E", nullptr, ValueKind::none, REGEX, nullptr},
    TAG_ROW,
    FROM_ROW,
    TO_ROW,
    WRAP_ROW,
    COLOR_ROW,
};

static const char* take_option(void* request, const MetOption& met) {
  auto* req = static_cast<FindRequest*>(request);
  switch (met.id) {
    case OPERAND:
    case EXCLUDE:
      req->words[req->word_count++] = {met.value, met.id == EXCLUDE, false,
                                       false, {}};
      return nullptr;
    case DATE:
      req->date = met.value;
      return nullptr;
    case CASE_SENSITIVE:
      req->case_sensitive = true;
      return nullptr;
    case COUNT_ONLY:
      req->count_only = true;
      return nullptr;
    case REGEX:
      req->regex = true;
      return nullptr;
  }
  return nullptr;
}

// What a search needs besides its options: something to look for, and one
// kind of date.
static const char* check_request(void* request) {
  auto* req = static_cast<FindRequest*>(request);
  bool patterns = false;
  for (int w = 0; w < req->word_count; w++)
    patterns = patterns || !req->words[w].exclude;
  bool ranged = req->from != nullptr || req->to != nullptr;
  if (!patterns && req->category == nullptr && req->date == nullptr &&
      !ranged && req->tags.count == 0)
    return "must specify a search pattern, -c CATEGORY, or -d DATE";
  if (req->date != nullptr && ranged)
    return "cannot combine -d with --from or --to";
  return nullptr;
}

static const CommandLine COMMAND_LINE = {
    "jlfind", print_usage, OPTIONS, std::size(OPTIONS), Operands::patterns,
    take_option, check_request};

int main(int argc, char** argv) {
  FindRequest request;
  // Every word may be a pattern or a -x's.
  request.words = static_cast<SearchWord*>(
      std::malloc(static_cast<std::size_t>(argc) * sizeof(SearchWord)));
  if (request.words == nullptr) {
    print_no_memory();
    return 1;
  }
  int status = read_command_line(COMMAND_LINE, argc, argv, &request, &request);
  if (status < 0) status = find_entries(request);
  for (int w = 0; w < request.word_count; w++)
    free_text_regex(&request.words[w].regex);
  std::free(request.words);
  return status;
}
