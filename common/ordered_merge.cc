#include "ordered_merge.h"

#include <cerrno>
#include <cstring>

#include "messages.h"

void order_key_of(const char* data, std::size_t len, OrderKey* key) {
  key->len = len < ORDER_KEY_LEN ? len : ORDER_KEY_LEN;
  std::memcpy(key->bytes, data, key->len);
}

bool order_key_less(const OrderKey& a, const OrderKey& b) {
  std::size_t n = a.len < b.len ? a.len : b.len;
  int c = std::memcmp(a.bytes, b.bytes, n);
  return c < 0 || (c == 0 && a.len < b.len);
}

static void list_head(IncomingLines* in, const LineList& list) {
  in->has = list.next < list.count;
  if (in->has) {
    const TextLine& line = list.lines[list.next];
    order_key_of(line.data, line.len, &in->key);
  }
}

static int put_listed(IncomingLines* in, TextWriter* out) {
  auto* list = static_cast<LineList*>(in->source);
  const TextLine& line = list->lines[list->next++];
  text_write(out, line.data, line.len);
  if (line.len == 0 || line.data[line.len - 1] != '\n')
    text_write(out, "\n", 1);
  list_head(in, *list);
  return 1;
}

void incoming_from_list(IncomingLines* in, LineList* list) {
  in->put = put_listed;
  in->source = list;
  list_head(in, *list);
}

static int failed(const char* path) {
  print_read_error(path, errno);
  return 0;
}

int merge_ordered(LineReader* base, const char* base_path, IncomingLines* in,
                  TextWriter* out, bool* inserted) {
  *inserted = false;
  bool broken = true;  // the last line written ends with its break
  for (;;) {
    // Once every incoming line is placed, the rest is copied as it stands.
    PlainRun run;
    if (!in->has && peek_plain_run(base, &run, true) && run.crlf) {
      text_write_raw(out, run.data, run.len);
      skip_plain_run(base, run);
      broken = true;
      continue;
    }
    TextLine piece;
    int r = next_line(base, &piece);
    if (r == 0) break;
    if (r < 0) return failed(base_path);
    if (in->has && is_counted_line(piece)) {
      OrderKey key;
      order_key_of(piece.data, piece.len, &key);
      while (in->has && order_key_less(in->key, key)) {
        if (!in->put(in, out)) return failed(in->path);
        *inserted = true;
      }
    }
    // The rest of a long line follows its first piece.
    for (;;) {
      text_write(out, piece.data, piece.len);
      broken = piece.data[piece.len - 1] == '\n';
      if (ends_line(piece)) break;
      r = next_line(base, &piece);
      if (r == 0) break;
      if (r < 0) return failed(base_path);
    }
  }
  if (in->has && !broken) text_write(out, "\n", 1);
  while (in->has) {
    if (!in->put(in, out)) return failed(in->path);
  }
  return 1;
}
