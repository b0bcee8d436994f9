/*
 * Runs rewrites of the notes on real files in a temporary directory and compares what is left on
 * disk: bytes, permission bits, links and temporaries. A test puts the files in place, takes a
 * transaction through notes_lock and notes_open, writes the replacements, and then commits or lets
 * it go. Several tests hold the transaction in an inner block, because its destructor does the
 * undoing and the files can be judged once it has run. Refusals and failures are also checked by
 * the exact text on stderr.
 */
#include "notes_transaction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ordered_merge.h"
#include "temp_dir_test.h"

namespace {

// The times rise from E1 to E3, so a merge puts E2 between the other two. The entries end in CRLF,
// as the files on disk do.
const std::string E1 = "2025-01-30,09:00,Work      ,\"one\"\r\n";
const std::string E2 = "2025-01-30,10:00,Home      ,\"two\"\r\n";
const std::string E3 = "2025-01-30,11:00,Home      ,\"three\"\r\n";
const std::string OLD = "2024-12-31,23:00,General   ,\"old\"\r\n";

class NotesTransactionTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    active_ = path("jotlog.csv");
    archive_ = path("jotlog.arc");
  }
  // Binary mode keeps the CRLF bytes as given. The mode is set after writing, since the umask
  // narrows a new file's mode and an existing file keeps its old one.
  static void put(const std::string& p, const std::string& text,
                  unsigned mode = 0644) {
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    ::chmod(p.c_str(), mode);
  }
  // A missing file reads as "<missing>", so absence can be compared like any other content and
  // differs from an empty file.
  static std::string got(const std::string& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    std::fclose(f);
    return out;
  }
  static unsigned mode_of(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Looks beside the two paths themselves; for a linked file the temporary is made beside the
  // link's target instead.
  bool temps_left() const {
    return std::filesystem::exists(active_ + ".tmp") ||
           std::filesystem::exists(archive_ + ".tmp");
  }
  // The transaction keeps pointers into active_ and archive_, so neither string may change while t
  // is in use.
  void start(NotesTransaction* t, NotesOrder order, bool create = false) {
    t->files.active = active_.c_str();
    t->files.archive = archive_.c_str();
    t->files.order = order;
    t->files.create_active = create;
  }
  // Starts t and takes it to where the caller writes.
  void open_all(NotesTransaction* t, NotesOrder order, bool create = false) {
    start(t, order, create);
    // A failed ASSERT returns from this helper alone, so callers test HasFatalFailure before they
    // touch the writers.
    ASSERT_EQ(notes_lock(t), 1);
    ASSERT_EQ(notes_open(t), 1);
  }
  // Moves E1 from the active file E1 + E2 to the archive.
  void move_first() {
    NotesTransaction t;
    open_all(&t, NotesOrder::archive_first);
    ASSERT_FALSE(HasFatalFailure());
    write(t.archive_out, E1);
    // The replacement holds just what is written here: leaving E1 out is what removes it from the
    // active file.
    write(t.active_out, E2);
    ASSERT_EQ(notes_commit(&t), 1);
  }
  // The writers take lines ending in LF and the files come out with CRLF, so the carriage returns
  // are dropped before writing.
  static void write(TextWriter* out, const std::string& text) {
    std::string lf;
    for (char c : text)
      if (c != '\r') lf += c;
    text_write(out, lf.data(), lf.size());
  }
  std::string active_, archive_;
};

TEST_F(NotesTransactionTest, MoveAppendsToTheArchiveAndKeepsModes) {
  put(active_, E1 + E2, 0640);
  put(archive_, OLD + "no break", 0600);  // edited by hand
  move_first();
  EXPECT_EQ(got(active_), E2);
  // The old last line had no line break; without the one added, E1 would run on in the same line.
  EXPECT_EQ(got(archive_), OLD + "no break\r\n" + E1);
  EXPECT_EQ(mode_of(active_), 0640u);
  EXPECT_EQ(mode_of(archive_), 0600u);
  EXPECT_FALSE(temps_left());
}

TEST_F(NotesTransactionTest, AbandonLeavesBothFilesAndNoTemporary) {
  for (NotesOrder order : {NotesOrder::archive_first, NotesOrder::active_first,
                           NotesOrder::active_only}) {
    put(active_, E1);
    put(archive_, OLD);
    {
      NotesTransaction t;
      open_all(&t, order);
      ASSERT_FALSE(HasFatalFailure());
      write(t.active_out, E2);
      // With active_only there is no archive writer.
      if (t.archive_out != nullptr) write(t.archive_out, E3);
    }
    EXPECT_EQ(got(active_), E1);
    EXPECT_EQ(got(archive_), OLD);
    EXPECT_FALSE(temps_left());
  }
}

TEST_F(NotesTransactionTest, ActiveOnlyLeavesTheArchiveAlone) {
  put(active_, E1 + E3);
  // A directory would be refused if the archive were opened, so a successful commit shows that it
  // was not.
  ASSERT_EQ(::mkdir(archive_.c_str(), 0700), 0);  // not even looked at
  NotesTransaction t;
  open_all(&t, NotesOrder::active_only);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(t.archive_out, nullptr);
  LineList one{nullptr, 0};
  const std::string line = "2025-01-30,10:00,Home      ,\"two\"\n";
  // The piece points into line without copying it, so line must outlive the merge.
  TextLine piece{line.data(), line.size()};
  one.lines = &piece;
  one.count = 1;
  ASSERT_EQ(notes_merge_into_active(&t, &one), 1);
  ASSERT_EQ(notes_commit(&t), 1);
  EXPECT_EQ(got(active_), E1 + E2 + E3);
  EXPECT_FALSE(std::filesystem::exists(active_ + ".tmp"));
}

TEST_F(NotesTransactionTest, FollowsLinksToTheFilesTheyName) {
  std::string real = path("real.csv");
  put(real, E1 + E2);
  ASSERT_EQ(::symlink(real.c_str(), active_.c_str()), 0);
  move_first();
  EXPECT_EQ(got(real), E2);
  // The rename goes to the resolved path; renaming onto the link would put a regular file in its
  // place.
  EXPECT_TRUE(std::filesystem::is_symlink(active_));
  EXPECT_EQ(got(archive_), E1);
}

// The archive cannot take part: nothing is created, nothing changes.
TEST_F(NotesTransactionTest, RefusesAnArchiveThatCannotTakePart) {
  struct {
    const char* name;
    void (*make)(const std::string& active, const std::string& archive);
    const char* reason;
  } cases[] = {
      {"a directory",
       [](const std::string&, const std::string& a) { ::mkdir(a.c_str(), 0700); },
       ": Is a directory"},
      {"the active file by a hard link",
       [](const std::string& f, const std::string& a) {
         ASSERT_EQ(::link(f.c_str(), a.c_str()), 0);
       },
       ""},
      {"the active file by a symbolic link",
       [](const std::string& f, const std::string& a) {
         ASSERT_EQ(::symlink(f.c_str(), a.c_str()), 0);
       },
       ""},
      {"the active file's temporary",
       [](const std::string& f, const std::string& a) {
         // The link dangles when made, but it leads to the name that notes_open would use for the
         // new active file.
         ASSERT_EQ(::symlink((f + ".tmp").c_str(), a.c_str()), 0);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves a directory here, and for a link this removes the link, not its
    // target.
    std::filesystem::remove_all(archive_);
    put(active_, E1);
    c.make(active_, archive_);
    NotesTransaction t;
    start(&t, NotesOrder::archive_first);
    ASSERT_EQ(notes_lock(&t), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(notes_open(&t), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Cannot open archive file '" + archive_ + "'" + c.reason +
                  "\n");
    EXPECT_EQ(got(active_), E1);
    EXPECT_FALSE(std::filesystem::exists(active_ + ".tmp"));
  }
}

TEST_F(NotesTransactionTest, MissingActiveFileIsCreatedAndRemovedAgain) {
  std::string real = path("real.csv");
  ASSERT_EQ(::symlink(real.c_str(), active_.c_str()), 0);  // dangling
  // 0604 differs from the default create_mode of 0600, so finding it on the new file shows that it
  // came from the archive.
  put(archive_, OLD, 0604);
  {
    NotesTransaction t;
    start(&t, NotesOrder::active_first, true);
    bool exists = false;
    // This must come before notes_lock, which creates the file with the mode found here.
    ASSERT_EQ(notes_find_archive(&t, &exists), 1);
    EXPECT_TRUE(exists);
    ASSERT_EQ(notes_lock(&t), 1);
    EXPECT_EQ(mode_of(real), 0604u);
  }
  EXPECT_FALSE(std::filesystem::exists(real));
  EXPECT_TRUE(std::filesystem::is_symlink(active_));
}

// The second file's rename fails (its temporary has gone): the first,
// already renamed in, is put back as it was.
TEST_F(NotesTransactionTest, UndoesTheFirstWhenTheSecondFails) {
  struct {
    const char* name;
    NotesOrder order;
    bool active_exists;
    bool archive_exists;
    // It starts in the archive after OLD. E3 sorts after E2, so the merged file is E2 + E3 and
    // cutting its tail restores it; E1 sorts before E2, so the old content has to be written back.
    std::string incoming;  // restored into the active file
    const char* message;
  } cases[] = {
      {"move: the archive is cut back", NotesOrder::archive_first, true, true,
       "", "Error: Cannot rename temporary file: No such file or directory\n"},
      {"move: a new archive is removed", NotesOrder::archive_first, true,
       false, "", "Error: Cannot rename temporary file: No such file or directory\n"},
      {"restore at the end: the active file is cut back",
       NotesOrder::active_first, true, true, E3, nullptr},
      {"restore in the middle: the active file is written back",
       NotesOrder::active_first, true, true, E1, nullptr},
      {"restore into a created active file: it is removed",
       NotesOrder::active_first, false, true, E3, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(active_);
    std::filesystem::remove(archive_);
    if (c.active_exists) put(active_, E2);
    if (c.archive_exists) put(archive_, OLD + c.incoming);
    {
      NotesTransaction t;
      open_all(&t, c.order, !c.active_exists);
      ASSERT_FALSE(HasFatalFailure());
      std::string second;
      if (c.order == NotesOrder::archive_first) {
        write(t.archive_out, E2);
        second = active_ + ".tmp";
      } else {
        write(t.archive_out, OLD);
        // Turns the final CRLF into LF by dropping two characters, so the active_first cases need
        // a nonempty incoming.
        std::string lf = c.incoming.substr(0, c.incoming.size() - 2) + "\n";
        TextLine piece{lf.data(), lf.size()};
        LineList list{&piece, 1};
        ASSERT_EQ(notes_merge_into_active(&t, &list), 1);
        second = archive_ + ".tmp";
      }
      // The open descriptor outlives the name, so writing still works and the rename is what
      // fails.
      ASSERT_EQ(::unlink(second.c_str()), 0);
      testing::internal::CaptureStderr();
      EXPECT_EQ(notes_commit(&t), 0);
      std::string expected =
          c.message != nullptr
              ? c.message
              : "Error: Cannot write archive file '" + archive_ +
                    "': No such file or directory\n";
      EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    }
    EXPECT_EQ(got(active_), c.active_exists ? E2 : "<missing>");
    EXPECT_EQ(got(archive_),
              c.archive_exists ? OLD + c.incoming : "<missing>");
    EXPECT_FALSE(temps_left());
  }
}

}  // namespace
