// The formats for other programs: JSON Lines or one JSON object, and RFC
// 4180 CSV, which the find, dump and count programs print instead of their
// tables. JSON is UTF-8 whatever the bytes; CSV keeps the bytes as stored.
#pragma once

#include <cstddef>
#include <cstdint>

enum class MachineFormat { none, json, csv };

// Writes s[0, len) to out as a JSON string, quotes included: control
// characters, the quote and the backslash escaped, each byte that is no
// part of a valid UTF-8 sequence as U+FFFD. Returns the bytes written, at
// most json_string_max(len).
std::size_t write_json_string(char* out, const char* s, std::size_t len);
constexpr std::size_t json_string_max(std::size_t len) { return 6 * len + 2; }

// Writes s[0, len) to out as a CSV field: its bytes, in quotes with each
// quote doubled when it holds a comma, a quote, a CR or a LF. Returns the
// bytes written, at most csv_field_max(len).
std::size_t write_csv_field(char* out, const char* s, std::size_t len);
constexpr std::size_t csv_field_max(std::size_t len) { return 2 * len + 2; }

// A note as a reader found it: the date and the time at their fixed
// lengths (10 and 5), the category without its padding, the whole text.
struct MachineNote {
  std::int64_t line;
  const char* date;
  const char* time;
  const char* category;
  std::size_t category_len;
  const char* text;
  std::size_t text_len;
  // Every field is readable 16 bytes past its end, as a piece in the line
  // reader's buffer is: the writer then reads in whole steps of 16.
  bool slack = false;
};

// The room a note's record needs when its fields lie in one line of at
// most field_bytes bytes: its tags, each of two bytes or more and apart
// from the next, take at most three bytes for two of the text's.
constexpr std::size_t note_record_max(std::size_t field_bytes) {
  return json_string_max(field_bytes) + 4 * 2 + 80 + 16 + 2 * field_bytes + 16;
}

// Writes the record of note to out, which has note_record_max of the
// fields' bytes together of room: a JSON object and "\n", or a CSV row and
// CR LF. Its last field is the text's tags (see tags.h), each once, as
// first written: a JSON array, or a CSV field of them apart by spaces.
// Returns the bytes of the record (past them, out may be changed).
std::size_t write_note_record(MachineFormat format, const MachineNote& note,
                              char* out);

// write_note_record as it writes without AVX-512BW, whatever the processor
// has: for tests, which hold both ways to one record.
std::size_t write_note_record_narrow(MachineFormat format,
                                     const MachineNote& note, char* out);

// Records gathered into blocks on their way to standard output: one write
// a block rather than a stdio call a record.
constexpr std::size_t RECORD_BLOCK = 64 * 1024;
struct RecordBuffer {
  std::size_t used;
  char data[RECORD_BLOCK];
};

// Adds the record of note to buffer, first writing out what it holds when
// the record might not fit (errors show in finish_output).
void put_note_record(RecordBuffer* buffer, MachineFormat format,
                     const MachineNote& note);

// Writes out what buffer holds, leaving it empty.
void flush_records(RecordBuffer* buffer);

// Prints what comes before the notes: the CSV header row; nothing in JSON.
void print_notes_header(MachineFormat format);

// Prints the number of matches alone: {"matches":N}, or its CSV header and
// row.
void print_match_count(MachineFormat format, std::int64_t matches);

// A count's output in three steps: print_count_start, print_count_group
// for each group in order (grouped only), print_count_end. JSON:
// {"total":N} or {"total":N,"groups":[{"key":K,"count":N},...]}; CSV: the
// header "key,count", then "total,N", or grouped a row per group alone
// (the groups must add up to the total).
void print_count_start(MachineFormat format, std::int64_t total, bool grouped);
void print_count_group(MachineFormat format, const char* key, std::size_t len,
                       std::int64_t count, bool first);
void print_count_end(MachineFormat format, std::int64_t total, bool grouped);
