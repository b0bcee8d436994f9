#include "new_note.h"

#include <cstdio>
#include <cstring>

#include "text_chars.h"

void join_words(char** words, int count, NoteText* message) {
  message->len = 0;
  message->longer = false;
  for (int i = 0; i < count; i++) {
    const char* word = words[i];
    std::size_t n = std::strlen(word) + (i > 0 ? 1 : 0);
    std::size_t room = sizeof message->text - message->len;
    if (n > room) {
      message->longer = true;
      n = room;
    }
    if (i > 0 && n > 0) {
      message->text[message->len++] = ' ';
      n--;
    }
    std::memcpy(message->text + message->len, word, n);
    message->len += n;
  }
}

void note_text_of(const char* data, std::size_t len, NoteText* message) {
  message->longer = len > sizeof message->text;
  message->len = message->longer ? sizeof message->text : len;
  std::memcpy(message->text, data, message->len);
}

int check_category(const char* category) {
  if (std::strchr(category, ',') == nullptr) return 1;
  std::fputs("Error: Category cannot contain a comma\n", stderr);
  return 0;
}

// The bytes of text[0, len) that a field of max bytes keeps: all of it when
// it fits, else the longest run of whole characters of the locale. The
// locale is looked up only for a cut, so that an add starts fast.
static std::size_t kept_bytes(const char* text, std::size_t len,
                              std::size_t max) {
  if (len <= max) return len;
  return whole_chars_within(char_mode_from_environment(), text, len, max);
}

// Copies n characters of src into dest, each CR or LF as a space, so that
// the entry stays one line; a NUL (from a pipe or an editor) too, as the
// readers would end the line there.
static void copy_field(char* dest, const char* src, std::size_t n) {
  for (std::size_t i = 0; i < n; i++) {
    char c = src[i];
    dest[i] = (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
  }
}

void form_note(const char* date, const char* time, const char* category,
               const NoteText& text, NewNote* note) {
  char* p = note->line;
  std::memcpy(p, date, DATE_LEN);
  p += DATE_LEN;
  *p++ = ',';
  std::memcpy(p, time, TIME_LEN);
  p += TIME_LEN;
  *p++ = ',';
  // The category field stays CATEGORY_LEN bytes whatever a cut keeps.
  std::size_t cat_len = std::strlen(category);
  std::size_t n = kept_bytes(category, cat_len, CATEGORY_LEN);
  copy_field(p, category, n);
  std::memset(p + n, ' ', CATEGORY_LEN - n);
  p += CATEGORY_LEN;
  *p++ = ',';
  *p++ = '"';
  n = kept_bytes(text.text, text.len, TEXT_LEN);
  copy_field(p, text.text, n);
  p += n;
  std::memcpy(p, "\"\n", 3);
  note->len = static_cast<std::size_t>(p + 2 - note->line);
  note->category_cut = cat_len > CATEGORY_LEN;
  note->text_cut = text.longer || text.len > TEXT_LEN;
}

void print_cut_notices(const char* program, const NewNote& note) {
  if (note.category_cut)
    std::fprintf(stderr, "%s: category cut to %d bytes\n", program,
                 CATEGORY_LEN);
  if (note.text_cut)
    std::fprintf(stderr, "%s: message cut to %d bytes\n", program, TEXT_LEN);
}
