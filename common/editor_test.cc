/*
 * Runs edit_text with shell scripts as the editor and checks the line returned, the messages and
 * the removal of the temporary. The fixture points TMPDIR at the test's own directory, so
 * temporaries land where the tests can look for them. Each script records its arguments and the
 * file it found in "seen" before it acts, and seen() reads that record back.
 */
#include "editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir_test.h"

namespace {

// Each case's editor is a shell script that writes down what it was given
// (its arguments, then the file it found) and then does its part.
class Editor : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Saved before anything is changed, as the variables belong to the whole process and later
    // tests would otherwise inherit the changes.
    for (const char* name : {"VISUAL", "EDITOR", "TMPDIR"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? value : "", value != nullptr});
    }
    setenv("TMPDIR", root_.c_str(), 1);
    // A VISUAL from the user's own environment would win over the EDITOR that the cases set.
    unsetenv("VISUAL");
  }
  void TearDown() override {
    for (const auto& v : saved_) {
      if (v.set) setenv(v.name, v.value.c_str(), 1);
      else unsetenv(v.name);
    }
    TempDirTest::TearDown();
  }
  // The first redirection empties "seen", so it describes the latest run only. The errors of cat
  // are dropped because the first argument may be an option such as --wait and not the file.
  std::string script(const char* name, const std::string& body) {
    std::string p = path(name);
    std::ofstream(p) << "#!/bin/sh\n"
                     << "for a; do echo \"arg:$a\"; done > '" << path("seen")
                     << "'\ncat \"$1\" >> '" << path("seen") << "' 2>/dev/null"
                     << "\n" << body << "\n";
    chmod(p.c_str(), 0755);
    return p;
  }
  std::string seen() {
    std::ifstream in(path("seen"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  struct Saved {
    const char* name;
    std::string value;
    // Tells a variable that was unset from one that was empty, so that TearDown can restore
    // either.
    bool set;
  };
  std::vector<Saved> saved_;
};

TEST_F(Editor, FirstLineSavedAndTheTemporaryRemoved) {
  // A nullptr line marks the two long cases. Their 300 and 700 digits are zeros up to a final 7,
  // so the 128 characters that fit are all zeros.
  const struct {
    const char* text;
    const char* body;
    const char* line;
    bool empty;
  } cases[] = {
      {"old text", "printf 'new text\\r\\nsecond\\n' > \"$1\"", "new text",
       false},
      {"old text", "true", "old text", false},
      {"", "printf 'from nothing' > \"$1\"", "from nothing", false},
      {"old text", ": > \"$1\"", "", true},
      {"old text", "printf ' \\t\\n' > \"$1\"", " \t", true},
      {"old text", "printf 'a\\000b\\n' > \"$1\"", "a b", false},
      {"old text", "printf '\\000\\t\\000\\n' > \"$1\"", " \t ", true},
      {"old", "printf '%0300d\\n' 7 > \"$1\"", nullptr, false},
      // A lone CR is no break; a long line reads in pieces, its CR LF one.
      {"old", "printf 'a\\rb\\r\\n' > \"$1\"", "a\rb", false},
      {"old", "printf '%0700d\\r\\nnext\\n' 7 > \"$1\"", nullptr, false},
  };
  for (const auto& c : cases) {
    setenv("EDITOR", script("ed.sh", c.body).c_str(), 1);
    char line[129];
    // Starts as the opposite of what is expected, so the check fails if edit_text leaves it alone.
    bool empty = !c.empty;
    ASSERT_EQ(edit_text(c.text, line, sizeof line, &empty), 1) << c.body;
    if (c.line != nullptr)
      EXPECT_STREQ(line, c.line) << c.body;
    else
      EXPECT_EQ(std::string(line), std::string(127, '0') + "0") << c.body;
    EXPECT_EQ(empty, c.empty) << c.body;
    std::string s = seen();
    // The record's first line is "arg:" and the temporary's path, so the path starts at index 4.
    // What follows that line is the file as the editor found it.
    std::string file = s.substr(4, s.find('\n') - 4);
    EXPECT_EQ(s.substr(s.find('\n') + 1),
              c.text[0] ? std::string(c.text) + "\n" : "") << c.body;
    // rfind from position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(file.rfind(root_ + "/jotlog-", 0), 0u) << file;
    EXPECT_NE(access(file.c_str(), F_OK), 0) << file;
  }
}

TEST_F(Editor, VisualBeforeEditorAndAValueWithArguments) {
  std::string ed = script("ed.sh", "printf 'by ed\\n' > \"$1\"");
  std::string vis = script("vis.sh", "printf 'by visual %s\\n' \"$1\" > \"$2\"");
  setenv("EDITOR", ed.c_str(), 1);
  // The quotes and the option show that the value is read as a command line: --wait becomes $1 and
  // the temporary follows as $2.
  setenv("VISUAL", ("'" + vis + "' --wait").c_str(), 1);
  char line[64];
  bool empty = true;
  ASSERT_EQ(edit_text("x", line, sizeof line, &empty), 1);
  EXPECT_STREQ(line, "by visual --wait");
  // The last of the 12 characters is the 'a' of the next "arg:", which shows that a second
  // argument came after --wait.
  EXPECT_EQ(seen().substr(0, 12), "arg:--wait\na");
  setenv("VISUAL", "", 1);
  ASSERT_EQ(edit_text("x", line, sizeof line, &empty), 1);
  EXPECT_STREQ(line, "by ed");
}

TEST_F(Editor, FailingEditorsAreErrorsAndLeaveNoTemporary) {
  const struct {
    const char* editor;
    const char* message;
  } cases[] = {
      {"exit 3", "Editor '%s' exited with status 3"},
      {"kill -TERM $$", "Editor '%s' exited with status 143"},
  };
  for (const auto& c : cases) {
    std::string ed = script("ed.sh", c.editor);
    setenv("EDITOR", ed.c_str(), 1);
    char line[64];
    bool empty = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(edit_text("x", line, sizeof line, &empty), 0);
    char want[512];
    std::snprintf(want, sizeof want, c.message, ed.c_str());
    // The shell may say first how the editor ended.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("Error: ") + want + "\n"), std::string::npos)
        << err;
  }
  // The shell that looks for the command does start, and ends with 127 when it finds none. A
  // missing editor is thus reported by its exit status and not as one that cannot be run.
  setenv("EDITOR", path("no-such-editor").c_str(), 1);
  char line[64];
  bool empty = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(edit_text("x", line, sizeof line, &empty), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("exited with status 127"), std::string::npos) << err;
  // grep -q succeeds only on a match, so a status other than 0 means that none of the three failed
  // runs left a temporary.
  std::string left = "ls '" + root_ + "' | grep -q '^jotlog-'";
  EXPECT_NE(std::system(left.c_str()), 0);
}

}  // namespace
