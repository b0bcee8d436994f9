#include "text_chars.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Sets an environment variable for one case; nullptr unsets it.
void set_variable(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// The UTF-8 cases run in C.UTF-8, which every Debian system has; the byte
// cases in C. Each test leaves C and the environment it found.
class TextChars : public ::testing::Test {
 protected:
  static constexpr const char* VARIABLES[] = {"LC_ALL", "LC_CTYPE", "LANG",
                                                "COLUMNS"};
  std::string saved_[4];
  bool was_set_[4] = {};

  void SetUp() override {
    for (int i = 0; i < 4; i++) {
      const char* value = std::getenv(VARIABLES[i]);
      was_set_[i] = value != nullptr;
      if (value != nullptr) saved_[i] = value;
    }
  }
  void TearDown() override {
    std::setlocale(LC_CTYPE, "C");
    for (int i = 0; i < 4; i++)
      set_variable(VARIABLES[i], was_set_[i] ? saved_[i].c_str() : nullptr);
  }
  static void use_utf8() {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr)
        << "the tests need the C.UTF-8 locale";
  }
  static void use_c() { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(TextChars, ModeFollowsLcAllThenLcCtypeThenLang) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    CharMode want;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, CharMode::bytes},
      {"C.UTF-8", nullptr, nullptr, CharMode::utf8},
      {nullptr, "C.UTF-8", nullptr, CharMode::utf8},
      {nullptr, nullptr, "C.UTF-8", CharMode::utf8},
      {"C", "C.UTF-8", "C.UTF-8", CharMode::bytes},
      {"POSIX", nullptr, "C.UTF-8", CharMode::bytes},
      {nullptr, "C", "C.UTF-8", CharMode::bytes},
      {"", "", "C.UTF-8", CharMode::utf8},  // empty counts as unset
      {nullptr, "C.UTF-8", "C", CharMode::utf8},
      {"xx_YY.UTF-8", nullptr, nullptr, CharMode::bytes},  // not installed
      {nullptr, "xx_YY.UTF-8", "C.UTF-8", CharMode::bytes},
  };
  for (const Case& c : cases) {
    std::string label = std::string(c.lc_all ? c.lc_all : "-") + " / " +
                        (c.lc_ctype ? c.lc_ctype : "-") + " / " +
                        (c.lang ? c.lang : "-");
    use_utf8();  // a bytes answer must also leave C behind
    set_variable("LC_ALL", c.lc_all);
    set_variable("LC_CTYPE", c.lc_ctype);
    set_variable("LANG", c.lang);
    EXPECT_EQ(char_mode_from_environment(), c.want) << label;
    if (c.want == CharMode::bytes) {
      EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << label;
    }
    LazyCharMode lazy = lazy_char_mode();
    EXPECT_EQ(char_mode_of(&lazy), c.want) << label << ", taken lazily";
  }
}

TEST_F(TextChars, IsAsciiSeesAHighByteAtEveryPlace) {
  EXPECT_TRUE(is_ascii("", 0));
  for (std::size_t len = 1; len <= 20; len++) {
    std::string text(len, 'a');
    EXPECT_TRUE(is_ascii(text.data(), len));
    for (std::size_t at = 0; at < len; at++) {
      std::string marked = text;
      marked[at] = '\x80';
      EXPECT_FALSE(is_ascii(marked.data(), len)) << len << " " << at;
    }
  }
}

TEST_F(TextChars, CharLengthTakesValidSequencesWholeAndBadBytesAlone) {
  struct Case {
    const char* text;
    std::size_t len;  // of the buffer, from the start of text
    std::size_t want;
  };
  const Case cases[] = {
      {"a", 1, 1},
      {"\xc3\xa9t\xc3\xa9", 5, 2},         // é (Latin)
      {"\xd0\x96", 2, 2},                  // Ж (Cyrillic)
      {"\xe6\x97\xa5\xe6\x9c\xac", 6, 3},  // 日 (CJK)
      {"\xf0\x9f\x98\x80", 4, 4},          // 😀 (emoji)
      {"\xcc\x81", 2, 2},                  // a combining acute accent
      {"\x80", 1, 1},                      // a lone continuation byte
      {"\xc0\xaf", 2, 1},                  // an overlong '/'
      {"\xe0\x80\xaf", 3, 1},              // another
      {"\xed\xa0\x80", 3, 1},              // a surrogate
      {"\xf4\x90\x80\x80", 4, 1},          // past U+10FFFF
      {"\xff", 1, 1},
      {"\xe6\x97", 2, 1},                  // cut short by the buffer's end
      {"\xe6\x97" "a", 3, 1},              // cut short by another character
      {"\xf0\x9f\x98\x80", 3, 1},          // the buffer ends inside it
  };
  use_utf8();
  for (const Case& c : cases) {
    EXPECT_EQ(char_length(CharMode::utf8, c.text, c.len), c.want) << c.text;
    EXPECT_EQ(char_length(CharMode::bytes, c.text, c.len), 1u) << c.text;
  }
}

TEST_F(TextChars, CharLengthAgreesWithTheCLibraryOnEveryLeadAndSecondByte) {
  // The C library's decoder is the reference, except that it also takes
  // sequences past U+10FFFF, which are no characters.
  use_utf8();
  const unsigned char tails[] = {0x41, 0x7F, 0x80, 0x8F, 0x90,
                                 0x9F, 0xA0, 0xBF, 0xC0};
  for (int lead = 0; lead < 256; lead++) {
    for (int second = 0; second < 256; second++) {
      for (unsigned char third : tails) {
        for (unsigned char fourth : tails) {
          const char buffer[4] = {static_cast<char>(lead),
                                  static_cast<char>(second),
                                  static_cast<char>(third),
                                  static_cast<char>(fourth)};
          std::mbstate_t state{};
          wchar_t wc = 0;
          std::size_t r = std::mbrtowc(&wc, buffer, 4, &state);
          std::size_t want = 1;
          if (r != static_cast<std::size_t>(-1) &&
              r != static_cast<std::size_t>(-2) && r != 0 && wc <= 0x10FFFF)
            want = r;
          ASSERT_EQ(char_length(CharMode::utf8, buffer, 4), want)
              << std::hex << lead << " " << second << " " << int{third} << " "
              << int{fourth};
        }
      }
    }
  }
}

TEST_F(TextChars, WholeCharsWithinNeverSplitsACharacter) {
  const std::string b124(124, 'b');
  struct Case {
    std::string text;
    std::size_t max;
    std::size_t utf8;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x82\xab\xe3\x83\x86", 10, 9,
       10},                                          // 日本語カテ
      {b124 + "\xc3\xa9", 125, 124, 125},            // 124 b and é
      {b124 + "\xc3\xa9", 126, 126, 126},            // fits whole
      {"Caf\xc3\xa9", 10, 5, 5},
      {"\xd0\x96\xd0\x96\xd0\x96", 5, 4, 5},         // ЖЖЖ
      {"ab\xf0\x9f\x98\x80", 5, 2, 5},               // ab😀
      {"e\xcc\x81", 2, 1, 2},                        // a mark may be parted
      {"ab\x80\xff" "cdefgh", 4, 4, 4},              // bad bytes one by one
      {"abcdefgh\xe6\x97", 9, 9, 9},                 // a cut-short sequence
      {"\xe6\x97\xa5", 0, 0, 0},
  };
  use_utf8();
  for (const Case& c : cases) {
    EXPECT_EQ(whole_chars_within(CharMode::utf8, c.text.data(), c.text.size(),
                                 c.max),
              c.utf8)
        << c.text << " in " << c.max;
  }
  use_c();
  for (const Case& c : cases) {
    EXPECT_EQ(whole_chars_within(CharMode::bytes, c.text.data(), c.text.size(),
                                 c.max),
              c.bytes)
        << c.text << " in " << c.max;
  }
}

TEST_F(TextChars, DisplayWidthCountsColumnsInUtf8AndBytesOtherwise) {
  struct Case {
    const char* text;
    std::size_t columns;
  };
  const Case cases[] = {
      {"", 0},
      {"Caf\xc3\xa9", 4},
      {"R\xc3\xa9union \xc3\xa0 Z\xc3\xbcrich", 16},
      {"\xd0\x96\xd1\x83\xd1\x80\xd0\xbd\xd0\xb0\xd0\xbb", 6},  // Журнал
      {"\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xa7", 6},              // 東京で
      {"\xef\xbc\xa1", 2},                                      // fullwidth A
      {"\xf0\x9f\x98\x80!", 3},                                 // 😀!
      {"e\xcc\x81", 1},                             // e and a combining mark
      {"a\xe2\x80\x8b" "b", 2},                     // a zero-width space
      {"\xf0\xb1\x8d\x90", 2},  // an ideograph newer than the C library
      {"a\tb\x07", 4},          // control characters as they are printed
      {"\xc2\x85", 1},          // a C1 control
      {"\x80\xff", 2},          // bad bytes
      {"\xe6\x97", 2},          // a cut-short sequence: two bad bytes
  };
  use_utf8();
  for (const Case& c : cases) {
    EXPECT_EQ(display_width(CharMode::utf8, c.text, std::strlen(c.text)),
              c.columns)
        << c.text;
  }
  use_c();
  for (const Case& c : cases) {
    EXPECT_EQ(display_width(CharMode::bytes, c.text, std::strlen(c.text)),
              std::strlen(c.text))
        << c.text;
  }
}

TEST_F(TextChars, CutToColumnsKeepsWholeCharactersAndTheirMarks) {
  struct Case {
    const char* text;
    std::size_t columns;
    std::size_t kept;  // bytes, utf8
    std::size_t width;
  };
  const Case cases[] = {
      {"abc", 5, 3, 3},
      {"abcdef", 3, 3, 3},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 5, 6, 4},  // 日本|語
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6, 9, 6},
      {"a\xf0\x9f\x98\x80", 2, 1, 1},                     // a|😀
      {"Caf\xc3\xa9!", 4, 5, 4},
      {"Cafe\xcc\x81!", 4, 6, 4},   // the mark after the last kept letter
      {"ab\xcc\x81", 1, 1, 1},      // a mark goes with its dropped letter
      {"\xcc\x81" "a", 0, 2, 0},    // a leading mark takes no column
      {"\x80\xff\xfe", 2, 2, 2},
      {"", 4, 0, 0},
  };
  use_utf8();
  for (const Case& c : cases) {
    std::size_t width = 99;
    EXPECT_EQ(cut_to_columns(CharMode::utf8, c.text, std::strlen(c.text),
                             c.columns, &width),
              c.kept)
        << c.text << " to " << c.columns;
    EXPECT_EQ(width, c.width) << c.text << " to " << c.columns;
  }
  use_c();
  for (const Case& c : cases) {
    std::size_t len = std::strlen(c.text);
    std::size_t want = len < c.columns ? len : c.columns;
    std::size_t width = 99;
    EXPECT_EQ(cut_to_columns(CharMode::bytes, c.text, len, c.columns, &width),
              want)
        << c.text;
    EXPECT_EQ(width, want) << c.text;
  }
}

// Where find_folded finds needle, or -1.
long folded_at(CharMode mode, const std::string& hay, const std::string& needle) {
  const char* at =
      find_folded(mode, hay.data(), hay.size(), needle.data(), needle.size());
  return at != nullptr ? at - hay.data() : -1;
}

TEST_F(TextChars, FindFoldedComparesLowerCaseForms) {
  struct Case {
    const char* hay;
    const char* needle;
    long utf8;   // where it matches, or -1
    long bytes;
  };
  const Case cases[] = {
      {"CAF\xc3\x89 noir", "caf\xc3\xa9", 0, -1},             // CAFÉ / café
      {"\xc3\x9c" "ber", "\xc3\xbc" "ber", 0, -1},            // Über / über
      {"a \xd0\x96\xd0\xa3\xd0\xa0", "\xd0\xb6\xd1\x83", 2, -1},  // ЖУР / жу
      {"STRA\xe1\xba\x9e" "E", "stra\xc3\x9f" "e", 0, -1},    // STRAẞE
      {"\xce\xa3\xce\xb1", "\xcf\x83", 0, -1},                // Σα / σ
      {"\xce\xa3", "\xcf\x82", -1, -1},                       // final ς apart
      {"R\xc3\xa9union \xc3\xa0 Z\xc3\xbcrich", "Z\xc3\x9cRICH", 12, -1},
      {"\xc3\xa9" "a \xc3\xa9" "b", "\xc3\x89" "B", 4, -1},   // a second try
      {"\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xa7\xe4\xbc\x9a", "\xe4\xbc\x9a", 9,
       9},                                                   // no case: exact
      {"\xe2\x84\xaa", "k", -1, -1},         // KELVIN SIGN stays apart from k
      {"k", "\xe2\x84\xaa", -1, -1},
      {"\xc4\xb0", "i", -1, -1},             // and dotted I from i
      {"a\xe9" "b", "\xe9", 1, 1},           // a bad byte matches itself
      {"a\xe9" "b", "\xc3\xa9", -1, -1},     // but not the letter of its value
      {"\xc3\xa9", "\xc3", -1, 0},           // matches begin on a character
      {"\xe6\x97\xa5", "\x97\xa5", -1, 1},
      {"\xc3\xa9", "\xc3\xa9\xc3\xa9", -1, -1},  // longer than the hay
      {"Send the INVOICE", "invoice", 9, 9},
      {"anything", "", 0, 0},
      {"", "", 0, 0},
      {"", "a", -1, -1},
  };
  use_utf8();
  for (const Case& c : cases)
    EXPECT_EQ(folded_at(CharMode::utf8, c.hay, c.needle), c.utf8)
        << c.hay << " / " << c.needle;
  use_c();
  for (const Case& c : cases)
    EXPECT_EQ(folded_at(CharMode::bytes, c.hay, c.needle), c.bytes)
        << c.hay << " / " << c.needle;
}

TEST_F(TextChars, OnlyANonAsciiNeedleInUtf8NeedsTheCharacterFold) {
  struct Case {
    const char* needle;
    bool utf8;
  };
  const Case cases[] = {
      {"", false}, {"invoice", false}, {"caf\xc3\xa9", true}, {"\xff", true}};
  for (const Case& c : cases) {
    std::size_t len = std::strlen(c.needle);
    EXPECT_EQ(needs_char_fold(CharMode::utf8, c.needle, len), c.utf8)
        << c.needle;
    EXPECT_FALSE(needs_char_fold(CharMode::bytes, c.needle, len)) << c.needle;
  }
}

// A pseudo-terminal whose size can be set.
struct Terminal {
  int master = -1;
  int slave = -1;
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Terminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void resize(unsigned short columns) const {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
  }
};

TEST_F(TextChars, TerminalColumnsTakeColumnsThenTheTerminalsSize) {
  struct Case {
    unsigned short size;  // as the terminal reports it
    const char* columns;  // COLUMNS, or nullptr for unset
    int want;
  };
  const Case cases[] = {
      {132, nullptr, 132},
      {132, "100", 100},
      {132, "0100", 100},
      {132, "0", 132},
      {132, "", 132},
      {132, "-5", 132},
      {132, "+90", 132},
      {132, " 90", 132},
      {132, "90x", 132},
      {132, "99999999999999999999", MAX_TERMINAL_COLUMNS},
      {0, nullptr, 80},
      {0, "120", 120},
      {65535, nullptr, MAX_TERMINAL_COLUMNS},
  };
  Terminal terminal;
  ASSERT_GE(terminal.slave, 0) << "no pseudo-terminal";
  for (const Case& c : cases) {
    terminal.resize(c.size);
    set_variable("COLUMNS", c.columns);
    EXPECT_EQ(terminal_columns(terminal.slave), c.want)
        << c.size << " / " << (c.columns ? c.columns : "unset");
  }
}

TEST_F(TextChars, TerminalColumnsAre80OffATerminal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  for (const char* columns : {static_cast<const char*>(nullptr), "120"}) {
    set_variable("COLUMNS", columns);
    EXPECT_EQ(terminal_columns(ends[1]), 80);
  }
  close(ends[0]);
  close(ends[1]);
}

}  // namespace

namespace {

// C0 bytes and DEL are control characters in both modes; U+0080 to U+009F
// only in utf8 mode, and only as whole sequences.
TEST_F(TextChars, MaskControlsShowsEachControlCharacterAsOneQuestionMark) {
  struct Case {
    const char* what;
    std::string text;
    const char* bytes;
    const char* utf8;
  };
  const Case cases[] = {
      {"escape sequence", "\x1b[31mred\x1b[0m", "?[31mred?[0m", "?[31mred?[0m"},
      {"lone CR, tab, LF, NUL", std::string("a\rb\tc\nd\0e", 9), "a?b?c?d?e",
       "a?b?c?d?e"},
      {"DEL", "x\x7fy", "x?y", "x?y"},
      {"C1 CSI and NEL", "a\xc2\x9b" "b\xc2\x85", "a\xc2\x9b" "b\xc2\x85",
       "a?b?"},
      {"U+00A0 is no control", "a\xc2\xa0", "a\xc2\xa0", "a\xc2\xa0"},
      {"a lone C1 byte is no sequence", "a\x9b\xc2", "a\x9b\xc2", "a\x9b\xc2"},
      {"a continuation byte of another character", "\xe2\x80\x9d",
       "\xe2\x80\x9d", "\xe2\x80\x9d"},
      {"plain text", "Caf\xc3\xa9 ok", "Caf\xc3\xa9 ok", "Caf\xc3\xa9 ok"},
  };
  for (const Case& c : cases) {
    for (CharMode mode : {CharMode::bytes, CharMode::utf8}) {
      std::string out(c.text.size(), '#');
      std::size_t n = mask_controls(mode, c.text.data(), c.text.size(), out.data());
      const char* want = mode == CharMode::bytes ? c.bytes : c.utf8;
      EXPECT_EQ(out.substr(0, n), want) << c.what;
      // What the table measured is what the terminal gets.
      if (mode == CharMode::utf8) {
        use_utf8();
        EXPECT_EQ(display_width(mode, out.data(), n),
                  display_width(mode, c.text.data(), c.text.size()))
            << c.what;
        use_c();
      }
    }
  }
}

TEST_F(TextChars, MaskControlsWorksInPlace) {
  char text[] = "a\xc2\x9b\x1b[0m\xc2\x85z";
  std::size_t n = mask_controls(CharMode::utf8, text, std::strlen(text), text);
  EXPECT_EQ(std::string(text, n), "a??[0m?z");
}

}  // namespace
