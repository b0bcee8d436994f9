/*
 * Checks the JSON and CSV writers byte for byte, first on single strings and fields, then on whole
 * note records. json_of and csv_of hand the writer a buffer of exactly its stated bound and cut it
 * to the length returned, so that tables of cases can compare plain strings. The record tests
 * write into arrays sized by note_record_max. The last two hold the ways of writing a record to
 * the same bytes and try line numbers in and out of sequence.
 */
#include "machine_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// For an empty s the bound is 2 bytes, which the two quotes fill.
std::string json_of(const std::string& s) {
  std::string out(json_string_max(s.size()), '\0');
  out.resize(write_json_string(out.data(), s.data(), s.size()));
  return out;
}

std::string csv_of(const std::string& s) {
  std::string out(csv_field_max(s.size()), '\0');
  out.resize(write_csv_field(out.data(), s.data(), s.size()));
  return out;
}

// in and out are std::string, not char pointers, so that a case can hold a NUL by giving its
// length.
struct Case {
  const char* what;
  std::string in;
  std::string out;
};

TEST(MachineOutput, JsonStringsAreValidUtf8WhateverTheBytes) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A broken sequence gives one U+FFFD for each of its bytes: E2 82 before z gives two, the
  // surrogate ED A0 80 three. C2 85 is valid UTF-8 and is still escaped, being a control.
  const Case cases[] = {
      {"plain, longer than a word", "Meeting at 3pm today", "\"Meeting at 3pm today\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other controls and DEL", std::string("\x01\x1f\x7f", 3),
       "\"\\u0001\\u001f\\u007f\""},
      {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"a C1 control", "\xC2\x85", "\"\\u0085\""},
      {"valid sequences of 2, 3 and 4 bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"a lone continuation byte", "a\x80z", "\"a" + fffd + "z\""},
      {"a sequence cut short: a U+FFFD per byte", "\xE2\x82z", "\"" + fffd + fffd + "z\""},
      {"cut short by the end", "ab\xF0\x9F\x98", "\"ab" + fffd + fffd + fffd + "\""},
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF",
       "\"" + fffd + fffd + fffd + fffd + fffd + "\""},
      {"a surrogate", "\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
      {"U+10FFFF itself", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
      {"bytes that never start one", "\xF8\xFF", "\"" + fffd + fffd + "\""},
      {"an escape after eight plain bytes", "12345678\"", "\"12345678\\\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_of(c.in), c.out) << c.what;
}

TEST(MachineOutput, JsonStringStaysWithinItsBound) {
  // Every byte at its widest: a control as \u00XX.
  std::string controls(100, '\x01');
  // 100 controls at 6 bytes each and 2 quotes make 602, exactly json_string_max(100), so the bound
  // is reached and not passed.
  EXPECT_EQ(json_of(controls).size(), json_string_max(controls.size()));
}

TEST(MachineOutput, CsvFieldsQuotedOnlyWhereNeeded) {
  // A CR or a LF brings on the quotes but stays as it is inside them. The byte FF is kept, where
  // JSON would replace it.
  const Case cases[] = {
      {"plain", "Meeting at 3pm", "Meeting at 3pm"},
      {"empty", "", ""},
      {"comma", "a,b", "\"a,b\""},
      {"quotes doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"CR", "a\rb", "\"a\rb\""},
      {"LF", "a\nb", "\"a\nb\""},
      {"other bytes as they are", "\x01\xFF\t ", "\x01\xFF\t "},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_of(c.in), c.out) << c.what;
}

TEST(MachineOutput, NoteRecordsInBothFormats) {
  MachineNote note = {12, "2025-01-30", "09:15", "Work", 4, "Meeting, \"3pm\"", 14};
  // The four fields hold 10 + 5 + 4 + 14 = 33 bytes, within the 64 that size the array.
  char out[note_record_max(64)];
  std::string json(out, write_note_record(MachineFormat::json, note, out));
  EXPECT_EQ(json,
            "{\"line\":12,\"date\":\"2025-01-30\",\"time\":\"09:15\","
            "\"category\":\"Work\",\"text\":\"Meeting, \\\"3pm\\\"\","
            "\"tags\":[]}\n");
  std::string csv(out, write_note_record(MachineFormat::csv, note, out));
  // Without tags the sixth field is empty but still there, hence the comma before CR LF.
  EXPECT_EQ(csv, "12,2025-01-30,09:15,Work,\"Meeting, \"\"3pm\"\"\",\r\n");
}

TEST(MachineOutput, RecordsEndWithTheTextsTagsEachOnce) {
  struct Case {
    const char* text;
    const char* json;  // the record's end
    const char* csv;
  };
  // #Flat differs from #flat only in case, so the first spelling alone is kept. A # or @ inside a
  // word starts no tag, nor does a # with nothing after it. A slash belongs to the tag, a comma
  // ends it.
  const Case cases[] = {
      {"#flat rent @anna #Flat", R"(,"tags":["#flat","@anna"]})", ",#flat @anna"},
      {"a#b email@host #", R"(,"tags":[]})", ","},
      {"#tax/2026, done", R"(,"tags":["#tax/2026"]})", ",#tax/2026"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    MachineNote note = {1, "2025-01-30", "09:15", "W", 1, text.data(), text.size()};
    char out[note_record_max(64)];
    std::string json(out, write_note_record(MachineFormat::json, note, out));
    EXPECT_TRUE(json.ends_with(std::string(c.json) + "\n")) << json;
    std::string csv(out, write_note_record(MachineFormat::csv, note, out));
    EXPECT_TRUE(csv.ends_with(std::string(c.csv) + "\r\n")) << csv;
  }
}

TEST(MachineOutput, FieldsWithSlackWriteTheSameRecord) {
  // Past each field, bytes that would show if they were taken: quotes.
  const std::string texts[] = {"", "a", "Meeting at 3pm", "exactly sixteen!",
                               "seventeen bytes..", std::string(40, 'x') + "\"",
                               "\x01\xff\xe2\x82 tail of more than sixteen bytes",
                               "\xF0\x9F\x98\x80 and \\ back",
                               // Tags: before and after a field that needs
                               // quotes or escapes, and in the last window.
                               "#a", "x, then #tag/sub @anna",
                               "x, " + std::string(20, 'y') + " #late",
                               "@ann \"quoted\" #z", "seventeen bytes #x",
                               // About the 64 bytes of the widest rounds.
                               std::string(63, 'y') + "\"", std::string(64, 'y'),
                               std::string(65, 'y'),
                               std::string(70, 'y') + ", past the first round",
                               std::string(100, 'y') + " #late",
                               std::string(120, 'y') + " @ann",
                               std::string(90, 'y') + "\x7f del",
                               std::string(70, 'y') + "\\ back"};
  for (const std::string& text : texts) {
    // One quote parts the fields, which puts the time at 11, the category at 17 and the text at
    // 22. The 16 quotes at the end keep the bytes past the text readable, as slack promises;
    // without them the wide reads would leave the string.
    std::string line = "2025-01-30\"09:15\"Work\"" + text + std::string(16, '"');
    MachineNote note = {7, line.data(), line.data() + 11, line.data() + 17, 4,
                        line.data() + 22, text.size()};
    for (MachineFormat format : {MachineFormat::json, MachineFormat::csv}) {
      // The longest text is 125 bytes; with 19 for the other fields that is 144, under the 256
      // allowed for.
      char plain[note_record_max(256)], slack[note_record_max(256)];
      note.slack = false;
      std::string want(plain, write_note_record(format, note, plain));
      note.slack = true;
      std::string got(slack, write_note_record(format, note, slack));
      EXPECT_EQ(got, want) << text;
      // slack is still true here, so the narrow way may read past the fields too. The buffer can
      // be reused because got holds its own copy.
      std::string narrow(slack, write_note_record_narrow(format, note, slack));
      EXPECT_EQ(narrow, want) << text;
    }
  }
}

// The line numbers of records in a row are counted on from the last, with
// its carries, and any other number is written as it is.
TEST(MachineOutput, LineNumbersInARowAndOutOfIt) {
  std::string line = "2025-01-30,09:15,Work,text" + std::string(16, ' ');
  MachineNote note = {0, line.data(), line.data() + 11, line.data() + 17, 4,
                      line.data() + 22, 4, true};
  std::vector<std::int64_t> numbers;
  // Counting to 1200 passes 9 to 10, 99 to 100 and 999 to 1000, where the number grows by a digit.
  for (std::int64_t n = 1; n <= 1200; n++) numbers.push_back(n);
  for (std::int64_t n : {7LL, 5LL, 9999999999999999LL, 10000000000000000LL, 99LL, 100LL, 3LL})
    numbers.push_back(n);
  // The order of the calls matters: 7 after 1200 and 5 after 7 break the row, while 100 after 99
  // takes it up again.
  for (std::int64_t n : numbers) {
    note.line = n;
    char out[note_record_max(64)];
    std::string csv(out, write_note_record(MachineFormat::csv, note, out));
    EXPECT_EQ(csv, std::to_string(n) + ",2025-01-30,09:15,Work,text,\r\n");
  }
}

}  // namespace
