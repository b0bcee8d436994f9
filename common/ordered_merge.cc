#include "ordered_merge.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "growing.h"
#include "messages.h"

void order_key_of(const char* data, std::size_t len, OrderKey* key) {
  key->len = len < ORDER_KEY_LEN ? len : ORDER_KEY_LEN;
  std::memcpy(key->bytes, data, key->len);
  if (key->len < ORDER_KEY_LEN && (len == 0 || data[len - 1] != '\n'))
    key->bytes[key->len++] = '\n';
}

bool order_key_less(const OrderKey& a, const OrderKey& b) {
  std::size_t n = a.len < b.len ? a.len : b.len;
  // memcmp compares as unsigned char, so bytes from 0x80 up sort after ASCII whatever the sign of
  // char.
  int c = std::memcmp(a.bytes, b.bytes, n);
  return c < 0 || (c == 0 && a.len < b.len);
}

static bool line_less(const TextLine& a, const TextLine& b) {
  OrderKey ka, kb;
  order_key_of(a.data, a.len, &ka);
  order_key_of(b.data, b.len, &kb);
  return order_key_less(ka, kb);
}

static int no_memory() {
  print_no_memory();
  return 0;
}

// Merges the sorted from[0, mid) and from[mid, n) into to, the first
// half's first where keys are equal.
static void merge_halves(const TextLine* from, std::size_t mid, std::size_t n,
                         TextLine* to) {
  std::size_t i = 0, j = mid, k = 0;
  while (i < mid && j < n)
    to[k++] = line_less(from[j], from[i]) ? from[j++] : from[i++];
  while (i < mid) to[k++] = from[i++];
  while (j < n) to[k++] = from[j++];
}

int sort_by_order_key(LineList* list) {
  std::size_t n = list->count;
  std::size_t sorted = 1;
  while (sorted < n && !line_less(list->lines[sorted], list->lines[sorted - 1]))
    sorted++;
  if (sorted >= n) return 1;  // mostly: one line, or lines kept in order
  auto* spare = static_cast<TextLine*>(std::malloc(n * sizeof(TextLine)));
  if (spare == nullptr) return no_memory();
  // Runs of width lines merged pairwise, from one buffer into the other.
  TextLine* from = list->lines;
  TextLine* to = spare;
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t at = 0; at < n; at += 2 * width) {
      std::size_t mid = at + width < n ? width : n - at;
      std::size_t len = at + 2 * width < n ? 2 * width : n - at;
      merge_halves(from + at, mid, len, to + at);
    }
    TextLine* t = from;
    from = to;
    to = t;
  }
  if (from != list->lines)
    std::memcpy(list->lines, from, n * sizeof(TextLine));
  std::free(spare);
  return 1;
}

// The incoming lines, the next one waiting with its key.
struct Incoming {
  const LineList* list;
  std::size_t next;
  OrderKey key;
  bool has() const { return next < list->count; }
  void take_key() {
    if (has())
      order_key_of(list->lines[next].data, list->lines[next].len, &key);
  }
};

// Where merge_ordered stands in the copy.
struct MergeState {
  LineReader* base;
  BaseEdits* edits;
  TextWriter* out;
  MergeOutcome* outcome;
  Incoming in;
  std::int64_t written = 0;  // counted pieces
  bool broken = true;        // the last line written ends with its break
  bool counts_broken = false;  // and when not, whether the break that a
                               // line after it adds makes it a counted line
};

// Whether the piece, a file's last line without its break, is a counted
// line once the break is added.
static bool counts_with_break(const TextLine& piece) {
  if (is_counted_line(piece) || piece.len + 1 < MIN_ENTRY_LINE) return false;
  char line[LINE_BUF_SIZE];
  std::memcpy(line, piece.data, piece.len);
  line[piece.len] = '\n';
  return is_counted_line(TextLine{line, piece.len + 1});
}

static void note_put(MergeState* s) {
  if (s->outcome->first_number == 0)
    s->outcome->first_number = static_cast<std::int32_t>(s->written + 1);
}

// Writes the next incoming line whole, with a line break when it has none.
static void put_incoming(MergeState* s) {
  const TextLine& line = s->in.list->lines[s->in.next++];
  note_put(s);
  text_write_line(s->out, line.data, line.len);
  s->written++;
  s->in.take_key();
}

static void put_replacement(MergeState* s) {
  if (s->edits->replace == nullptr) return;
  note_put(s);
  s->edits->replace(s->edits, s->out);
  s->written++;
  s->broken = true;
}

// The bytes of the first lines of a plain run.
static std::size_t run_prefix(const PlainRun& run, std::int64_t lines) {
  const char* p = run.data;
  const char* end = run.data + run.len;
  for (std::int64_t i = 0; i < lines; i++)
    p = static_cast<const char*>(
            std::memchr(p, '\n', static_cast<std::size_t>(end - p))) + 1;
  return static_cast<std::size_t>(p - run.data);
}

// Copies a run of plain lines, each with CR LF, as it stands, up to the
// first line that goes, which is passed over and replaced.
static void copy_run(MergeState* s, const PlainRun& run) {
  std::int64_t kept =
      s->edits != nullptr ? s->edits->keep(s->edits, run.lines) : run.lines;
  std::size_t len = kept == run.lines ? run.len : run_prefix(run, kept);
  text_write_raw(s->out, run.data, len);
  s->written += kept;
  s->broken = true;
  if (kept == run.lines) {
    skip_plain_run(s->base, run);
    return;
  }
  // The line after them goes.
  std::size_t gone = run_prefix({run.data + len, run.len - len, 1, true}, 1);
  skip_plain_run(s->base, {run.data, len + gone, kept + 1, true});
  put_replacement(s);
}

// Reads on to the end of the physical line whose first piece is at hand,
// writing its pieces when write. Returns 1, 0 at the end of the file, or
// -1 on a read error.
static int finish_line(MergeState* s, TextLine piece, bool write) {
  for (;;) {
    if (write) {
      text_write(s->out, piece.data, piece.len);
      s->written += is_counted_line(piece);
      s->broken = piece.data[piece.len - 1] == '\n';
      s->counts_broken = !s->broken && counts_with_break(piece);
    }
    if (ends_line(piece)) return 1;
    int r = next_line(s->base, &piece);
    if (r <= 0) return r;
  }
}

// Takes the physical line that starts with piece: left out when edits say
// so, else written after the incoming lines that go before it. Returns 1,
// or -1 on a read error.
static int take_line(MergeState* s, const TextLine& piece) {
  bool entry = is_counted_line(piece);
  if (entry && s->edits != nullptr && s->edits->keep(s->edits, 1) == 0) {
    if (finish_line(s, piece, false) < 0) return -1;
    put_replacement(s);
    return 1;
  }
  if (entry && s->in.has()) {
    OrderKey key;
    order_key_of(piece.data, piece.len, &key);
    while (s->in.has() && order_key_less(s->in.key, key)) {
      put_incoming(s);
      s->outcome->inserted = true;
    }
  }
  return finish_line(s, piece, true) < 0 ? -1 : 1;
}

int merge_ordered(LineReader* base, const char* base_path, BaseEdits* edits,
                  LineList* incoming, TextWriter* out, MergeOutcome* outcome) {
  *outcome = {};
  if (!sort_by_order_key(incoming)) return 0;
  MergeState s = {base, edits, out, outcome, {incoming, 0, {}}};
  s.in.take_key();
  for (;;) {
    // Once every incoming line is placed, runs are copied as they stand.
    PlainRun run;
    if (!s.in.has() && peek_plain_run(base, &run, true) && run.crlf) {
      copy_run(&s, run);
      continue;
    }
    TextLine piece;
    int r = next_line(base, &piece);
    if (r == 0) break;
    if (r < 0 || take_line(&s, piece) < 0) {
      print_read_error(base_path, errno);
      return 0;
    }
  }
  if (s.in.has() && !s.broken) {
    text_write(out, "\n", 1);
    s.written += s.counts_broken;
  }
  while (s.in.has()) put_incoming(&s);
  return 1;
}

HeldLines::~HeldLines() {
  std::free(bytes);
  std::free(starts);
  std::free(lines);
}

int hold_piece(HeldLines* held, const TextLine& piece, bool starts_line) {
  if (!grow_items(&held->bytes, &held->capacity, held->len + piece.len))
    return 0;
  if (starts_line) {
    if (!grow_items(&held->starts, &held->starts_capacity, held->count + 1))
      return 0;
    held->starts[held->count++] = held->len;
  }
  std::memcpy(held->bytes + held->len, piece.data, piece.len);
  held->len += piece.len;
  return 1;
}

int list_held_lines(HeldLines* held, LineList* list) {
  std::free(held->lines);
  held->lines = nullptr;
  if (held->count > 0) {
    held->lines =
        static_cast<TextLine*>(std::malloc(held->count * sizeof(TextLine)));
    if (held->lines == nullptr) return no_memory();
  }
  for (std::size_t i = 0; i < held->count; i++) {
    std::size_t end = i + 1 < held->count ? held->starts[i + 1] : held->len;
    held->lines[i] = {held->bytes + held->starts[i], end - held->starts[i]};
  }
  *list = {held->lines, held->count};
  return 1;
}
