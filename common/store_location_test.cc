#include "store_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "temp_dir_test.h"

namespace {

// Sets or unsets the two variables for one test and restores nothing: each
// test states the whole environment it needs.
void set_env(const char* path, const char* home) {
  if (path) setenv("JOTLOG_PATH", path, 1); else unsetenv("JOTLOG_PATH");
  if (home) setenv("JOTLOG_HOME", home, 1); else unsetenv("JOTLOG_HOME");
}

struct ResolveCase {
  const char* what;
  const char* path;
  const char* home;
  const char* want;  // nullptr: refused
  const char* message;
};

const char NOT_SET[] =
    "Error: JOTLOG_HOME environment variable not set\n"
    "Hint: Set JOTLOG_PATH to specify notes directory\n";

TEST(StoreLocation, ResolvesFromEnvironment) {
  const ResolveCase cases[] = {
      {"path wins over home", "/notes", "/home", "/notes/jotlog.csv", ""},
      {"empty path falls back to home", "", "/home", "/home/jotlog.csv", ""},
      {"home alone", nullptr, "/home", "/home/jotlog.csv", ""},
      {"empty home is used as it stands", nullptr, "", "/jotlog.csv", ""},
      {"trailing separator kept", "n/", nullptr, "n//jotlog.csv", ""},
      {"neither set", nullptr, nullptr, nullptr, NOT_SET},
      {"empty path and no home", "", nullptr, nullptr, NOT_SET},
  };
  for (const ResolveCase& c : cases) {
    set_env(c.path, c.home);
    char dest[MAX_PATH_LEN];
    testing::internal::CaptureStderr();
    int ok = resolve_notes_file(dest, sizeof dest, ACTIVE_FILE_NAME);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(ok, c.want != nullptr) << c.what;
    if (ok && c.want) {
      EXPECT_STREQ(dest, c.want) << c.what;
    }
  }
}

struct LimitCase {
  bool dir;           // resolve_notes_dir instead of resolve_notes_file
  bool via_home;      // the value in JOTLOG_HOME instead of JOTLOG_PATH
  std::size_t length; // of the value
  bool accepted;
};

TEST(StoreLocation, LengthLimits) {
  const LimitCase cases[] = {
      {false, false, 588, true}, {false, false, 589, false},
      {false, true, 588, true},  {false, true, 589, false},
      {true, false, 511, true},  {true, false, 512, false},
      {true, true, 511, true},   {true, true, 512, false},
  };
  for (const LimitCase& c : cases) {
    std::string value(c.length, 'd');
    if (c.via_home) set_env(nullptr, value.c_str());
    else set_env(value.c_str(), nullptr);
    char dest[MAX_PATH_LEN];
    testing::internal::CaptureStderr();
    int ok = c.dir ? resolve_notes_dir(dest, MAX_DIR_LEN)
                   : resolve_notes_file(dest, MAX_PATH_LEN, ARCHIVE_FILE_NAME);
    std::string err = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(testing::Message() << "dir " << c.dir << " home " << c.via_home
                                    << " length " << c.length);
    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(err, c.accepted ? "" : "Error: Path too long\n");
    if (ok) {
      std::string want = c.dir ? value : value + "/jotlog.arc";
      EXPECT_EQ(dest, want);
    }
  }
}

TEST(StoreLocation, TooLongPathDoesNotFallBackToHome) {
  std::string value(589, 'p');
  set_env(value.c_str(), "/home");
  char dest[MAX_PATH_LEN];
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_notes_file(dest, sizeof dest, ACTIVE_FILE_NAME), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Path too long\n");
}

class EnsureNotesDir : public TempDirTest {};

TEST_F(EnsureNotesDir, CreatesOneLevel) {
  std::string dir = root_ + "/notes";
  bool created = false;
  EXPECT_EQ(ensure_notes_dir(dir.c_str(), &created), 1);
  EXPECT_TRUE(created);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(ensure_notes_dir(dir.c_str(), &created), 1);
  EXPECT_FALSE(created);
}

TEST_F(EnsureNotesDir, RefusesWhatItCannotUse) {
  std::string file = root_ + "/file";
  ASSERT_EQ(std::system(("touch '" + file + "'").c_str()), 0);
  std::string deep = root_ + "/missing/notes";
  struct Case {
    std::string dir, message;
  } cases[] = {
      {file, "Error: " + file + " exists but is not a directory\n"},
      {deep, "Error: Cannot create directory " + deep + "\n"},
      {"", "Error: Cannot create directory \n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    bool created = true;
    EXPECT_EQ(ensure_notes_dir(c.dir.c_str(), &created), 0);
    EXPECT_FALSE(created);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

}  // namespace
