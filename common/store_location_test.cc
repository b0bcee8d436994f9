/*
 * Checks how the environment becomes a path and how the notes directory is made on disk. The
 * resolving tests first set the four variables through set_env, then call the resolvers and
 * compare result, path and captured stderr, mostly row by row from tables. They only build
 * strings, so the folders they name need not exist. The directory tests work on real folders below
 * root_, which the fixture makes anew for each test, and compare the reported number of created
 * levels with what stat finds.
 */
#include "store_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "temp_dir_test.h"

namespace {

// A null value unsets the variable while "" sets it empty. The resolver tells the two apart: an
// empty JOTLOG_HOME is used, an unset one leads to the default folder. The last argument of setenv
// makes it replace the value left by an earlier case.
void set_var(const char* name, const char* value) {
  if (value) setenv(name, value, 1); else unsetenv(name);
}

// Sets or unsets the variables for one test and restores nothing: each test
// states the whole environment it needs. xdg and user_home are the places
// of the default folder.
void set_env(const char* path, const char* home, const char* xdg = nullptr,
             const char* user_home = nullptr) {
  set_var("JOTLOG_PATH", path);
  set_var("JOTLOG_HOME", home);
  set_var("XDG_DATA_HOME", xdg);
  set_var("HOME", user_home);
}

struct ResolveCase {
  const char* what;
  const char* path;
  const char* home;
  const char* xdg;
  const char* user_home;
  const char* want;  // nullptr: refused
  // The exact stderr text of resolve_notes_file; empty when it must print nothing.
  const char* message;
  // Compared only where resolve_notes_dir succeeds, so its value in the refused rows has no
  // effect.
  bool by_default;
};

const char NOT_SET[] =
    "Error: JOTLOG_HOME environment variable not set\n"
    "Hint: Set JOTLOG_PATH to specify notes directory\n";

TEST(StoreLocation, ResolvesFromEnvironment) {
  const ResolveCase cases[] = {
      {"path wins over home", "/notes", "/home", "/x", "/u", "/notes/jotlog.csv", "", false},
      {"empty path falls back to home", "", "/home", "/x", "/u", "/home/jotlog.csv", "", false},
      {"home alone", nullptr, "/home", nullptr, nullptr, "/home/jotlog.csv", "", false},
      {"empty home is used as it stands", nullptr, "", "/x", "/u", "/jotlog.csv", "", false},
      {"trailing separator kept", "n/", nullptr, nullptr, nullptr, "n//jotlog.csv", "", false},
      {"default: XDG_DATA_HOME wins over HOME", nullptr, nullptr, "/x", "/u",
       "/x/jotlog/jotlog.csv", "", true},
      {"default after an empty path", "", nullptr, "/x/", nullptr,
       "/x//jotlog/jotlog.csv", "", true},
      {"default: a relative XDG_DATA_HOME gives way to HOME", nullptr, nullptr,
       "x", "/u", "/u/.local/share/jotlog/jotlog.csv", "", true},
      {"default: an empty XDG_DATA_HOME gives way to HOME", nullptr, nullptr,
       "", "/u", "/u/.local/share/jotlog/jotlog.csv", "", true},
      {"default: a relative HOME is used as it stands", nullptr, nullptr,
       nullptr, "u", "u/.local/share/jotlog/jotlog.csv", "", true},
      {"nothing set", nullptr, nullptr, nullptr, nullptr, nullptr, NOT_SET, false},
      {"empty path, no home, relative XDG_DATA_HOME, empty HOME", "", nullptr,
       "x", "", nullptr, NOT_SET, false},
  };
  for (const ResolveCase& c : cases) {
    set_env(c.path, c.home, c.xdg, c.user_home);
    char dest[MAX_PATH_LEN];
    testing::internal::CaptureStderr();
    int ok = resolve_notes_file(dest, sizeof dest, ACTIVE_FILE_NAME);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(ok, c.want != nullptr) << c.what;
    // A refused call returns before it writes to dest, so the buffer is compared on success only.
    if (ok && c.want) {
      EXPECT_STREQ(dest, c.want) << c.what;
    }
    char dir[MAX_DIR_LEN];
    // Starts as the opposite of the expected value, so the check fails if resolve_notes_dir leaves
    // it unwritten.
    bool by_default = !c.by_default;
    // Captured again only to keep the refused rows from printing; the text was already compared
    // above.
    testing::internal::CaptureStderr();
    ok = resolve_notes_dir(dir, sizeof dir, &by_default);
    testing::internal::GetCapturedStderr();
    if (ok) {
      EXPECT_EQ(by_default, c.by_default) << c.what;
    }
  }
}

enum class Source { path, home, user_home };

struct LimitCase {
  bool dir;           // resolve_notes_dir instead of resolve_notes_file
  Source source;      // the variable that holds the value
  std::size_t length; // of the value
  bool accepted;
};

// Each pair of rows straddles a limit. For a file, 588 + separator + 10 for the name + terminating
// zero = 600 = MAX_PATH_LEN, and 589 is one too many. For a directory, 511 + zero = 512 =
// MAX_DIR_LEN. With the default folder both limits drop by 20, to 568 and 491.
TEST(StoreLocation, LengthLimits) {
  // The default folder adds "/.local/share/jotlog", 20 characters.
  const LimitCase cases[] = {
      {false, Source::path, 588, true}, {false, Source::path, 589, false},
      {false, Source::home, 588, true}, {false, Source::home, 589, false},
      {true, Source::path, 511, true},  {true, Source::path, 512, false},
      {true, Source::home, 511, true},  {true, Source::home, 512, false},
      {false, Source::user_home, 568, true},
      {false, Source::user_home, 569, false},
      {true, Source::user_home, 491, true},
      {true, Source::user_home, 492, false},
  };
  for (const LimitCase& c : cases) {
    std::string value(c.length, 'd');
    const char* v = value.c_str();
    set_env(c.source == Source::path ? v : nullptr,
            c.source == Source::home ? v : nullptr, nullptr,
            c.source == Source::user_home ? v : nullptr);
    char dest[MAX_PATH_LEN];
    bool by_default = false;
    testing::internal::CaptureStderr();
    // dest holds 600 characters in both calls, so in the directory rows it is the capacity passed,
    // 512, that sets the limit.
    int ok = c.dir ? resolve_notes_dir(dest, MAX_DIR_LEN, &by_default)
                   : resolve_notes_file(dest, MAX_PATH_LEN, ARCHIVE_FILE_NAME);
    std::string err = testing::internal::GetCapturedStderr();
    // Adds the row's inputs to a failure reported in the rest of this loop pass.
    SCOPED_TRACE(testing::Message() << "dir " << c.dir << " source "
                                    << static_cast<int>(c.source) << " length "
                                    << c.length);
    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(err, c.accepted ? "" : "Error: Path too long\n");
    if (ok) {
      std::string want = value;
      if (c.source == Source::user_home) want += "/.local/share/jotlog";
      if (!c.dir) want += "/jotlog.arc";
      EXPECT_EQ(dest, want);
    }
  }
}

// The source is chosen before the length is measured: 589 + 1 + 10 + 1 = 601 is refused although
// "/home/jotlog.csv" would fit. Falling back would put notes in a folder the user did not choose.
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
  int created = 0;
  EXPECT_EQ(ensure_notes_dir(dir.c_str(), false, &created), 1);
  EXPECT_EQ(created, 1);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // created still holds 1 from the first call, so the 0 below shows that it is reset when the
  // directory is already there.
  EXPECT_EQ(ensure_notes_dir(dir.c_str(), false, &created), 1);
  EXPECT_EQ(created, 0);
}

// The default folder: every missing level is made, private to the user;
// what was there keeps its mode.
TEST_F(EnsureNotesDir, CreatesMissingParents) {
  ASSERT_EQ(mkdir(path("home").c_str(), 0755), 0);
  // The doubled and trailing separators must not count as levels: .local, share and jotlog make
  // three.
  std::string dir = root_ + "/home/.local//share/jotlog/";
  // A fixed mask keeps the modes checked below independent of the caller's. It applies to the
  // whole process, so it is put back right after the call.
  mode_t old_mask = umask(022);
  int created = 0;
  EXPECT_EQ(ensure_notes_dir(dir.c_str(), true, &created), 1);
  umask(old_mask);
  EXPECT_EQ(created, 3);
  const std::pair<const char*, mode_t> modes[] = {
      {"home", 0755}, {"home/.local", 0700}, {"home/.local/share", 0700},
      {"home/.local/share/jotlog", 0700}};
  for (const auto& [name, mode] : modes) {
    struct stat st;
    ASSERT_EQ(stat(path(name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << name;
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
  EXPECT_EQ(ensure_notes_dir(dir.c_str(), true, &created), 1);
  EXPECT_EQ(created, 0);
}

// "/a//b//" goes from 7 to 5 without its trailing separators, to 4 without b, and to 2 without the
// separators before it. "/a" gives 0 rather than 1, which ends the upward walk in make_dirs before
// the root.
TEST(StoreLocation, ParentDirLength) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"/a/b", 2}, {"/a//b//", 2}, {"a/b", 1}, {"a", 0}, {"/a", 0}, {"", 0}};
  for (const auto& [dir, want] : cases)
    EXPECT_EQ(parent_dir_length(dir, std::strlen(dir)), want) << dir;
}

// Without parents a missing parent is an error, not something to create. Below a plain file,
// making the level "a" is what fails, yet the message names the whole directory asked for.
TEST_F(EnsureNotesDir, RefusesWhatItCannotUse) {
  std::string file = root_ + "/file";
  ASSERT_EQ(std::system(("touch '" + file + "'").c_str()), 0);
  std::string deep = root_ + "/missing/notes";
  std::string below_file = file + "/a/notes";
  struct Case {
    std::string dir;
    bool parents;
    std::string message;
  } cases[] = {
      {file, false, "Error: " + file + " exists but is not a directory\n"},
      {file, true, "Error: " + file + " exists but is not a directory\n"},
      {deep, false,
       "Error: Cannot create directory " + deep + ": No such file or directory\n"},
      {"", false, "Error: Cannot create directory : No such file or directory\n"},
      {below_file, true,
       "Error: Cannot create directory " + below_file + ": Not a directory\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // The -1 shows that created is set to 0 on the refused paths too.
    int created = -1;
    EXPECT_EQ(ensure_notes_dir(c.dir.c_str(), c.parents, &created), 0);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

}  // namespace
