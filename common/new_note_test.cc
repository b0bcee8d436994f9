/*
 * Checks how a note's entry line is formed: breaks and NULs as spaces, cuts at the byte limits and
 * between characters, words joined, and the messages printed. formed takes the text through
 * note_text_of and then form_note at a fixed date and time, so the cases differ only in category
 * and text. It does not call check_category, so its categories must hold no comma.
 */
#include "new_note.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

NewNote formed(const char* category, const std::string& text) {
  NoteText message;
  note_text_of(text.data(), text.size(), &message);
  NewNote note;
  form_note("2025-01-30", "09:05", category, message, &note);
  return note;
}

TEST(NewNote, LineOfTheFieldsWithBreaksAsSpaces) {
  NewNote note = formed("Work", "a\r\nb\nc\rd");
  EXPECT_EQ(std::string(note.line, note.len),
            "2025-01-30,09:05,Work      ,\"a  b c d\"\n");
  EXPECT_EQ(note.line[note.len], '\0');
  EXPECT_FALSE(note.category_cut);
  EXPECT_FALSE(note.text_cut);
  note = formed("a\nb", std::string("x\0y", 3));
  EXPECT_EQ(std::string(note.line, note.len),
            "2025-01-30,09:05,a b       ,\"x y\"\n");
}

TEST(NewNote, CutsAtTheLimitsInBytes) {
  // At 126 bytes NoteText still holds the whole text and the cut shows from its length; at 500 it
  // keeps 129 and sets longer.
  const struct {
    std::string text;
    std::size_t kept;
    bool cut;
  } cases[] = {
      {std::string(125, 'x'), 125, false},
      {std::string(126, 'x'), 125, true},
      {std::string(500, 'x'), 125, true},
  };
  for (const auto& c : cases) {
    NewNote note = formed("Categories", c.text);
    // The 2 are the closing quote and the LF; the zero after them is not counted.
    EXPECT_EQ(note.len, TEXT_POS + c.kept + 2) << c.text.size();
    EXPECT_EQ(note.text_cut, c.cut) << c.text.size();
    EXPECT_FALSE(note.category_cut);
  }
  NewNote note = formed("Categories!", "x");
  EXPECT_TRUE(note.category_cut);
  EXPECT_EQ(std::string(note.line + CATEGORY_POS, CATEGORY_LEN + 1),
            "Categories,");
}

// Whole characters where the locale is UTF-8, bytes in C.
TEST(NewNote, CutsKeepWholeCharactersUnderUtf8) {
  const char* saved = std::getenv("LC_ALL");
  std::string old = saved ? saved : "";
  // The last character takes bytes 125 and 126, across the limit of 125. UTF-8 drops it whole and
  // keeps 124 bytes, C keeps its first byte. The category splits likewise at 10, and under UTF-8 a
  // space fills the byte left over.
  std::string text = std::string(124, 'x') + "\xc3\xa9";
  setenv("LC_ALL", "C.UTF-8", 1);
  NewNote utf8 = formed("Kategorie\xc3\xa9", text);
  setenv("LC_ALL", "C", 1);
  NewNote bytes = formed("Kategorie\xc3\xa9", text);
  if (saved) setenv("LC_ALL", old.c_str(), 1); else unsetenv("LC_ALL");
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(std::string(utf8.line + CATEGORY_POS, CATEGORY_LEN), "Kategorie ");
  EXPECT_EQ(utf8.len, TEXT_POS + 124 + 2);
  EXPECT_EQ(std::string(bytes.line + CATEGORY_POS, CATEGORY_LEN),
            "Kategorie\xc3");
  EXPECT_EQ(bytes.len, TEXT_POS + 125 + 2);
  EXPECT_TRUE(utf8.text_cut && utf8.category_cut && bytes.text_cut);
}

TEST(NewNote, WordsJoinedAndLongWordsKeptAsFarAsACutSees) {
  char a[] = "one", b[] = "", c[] = "three";
  char* words[] = {a, b, c};
  NoteText message;
  join_words(words, 3, &message);
  // The empty word still brings its own space, hence two in a row.
  EXPECT_EQ(std::string(message.text, message.len), "one  three");
  EXPECT_FALSE(message.longer);
  std::string big(300, 'w');
  char* long_words[] = {big.data()};
  join_words(long_words, 1, &message);
  EXPECT_EQ(message.len, sizeof message.text);
  EXPECT_TRUE(message.longer);
}

TEST(NewNote, CommaRefusedAndNoticesNameTheProgram) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_category("a,b"), 0);
  EXPECT_EQ(check_category("ab"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Category cannot contain a comma\n");
  testing::internal::CaptureStderr();
  print_cut_notices("jledit", formed("Categories!", std::string(126, 'x')));
  // Nothing was cut from this note, so it adds no notice to the output.
  print_cut_notices("jladd", formed("ok", "ok"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "jledit: category cut to 10 bytes\n"
            "jledit: message cut to 125 bytes\n");
}

}  // namespace
