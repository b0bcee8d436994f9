/*
 * Checks the pure text helpers of the sync with tables of literal inputs, so no git program or
 * repository is needed. Line counting goes through a small wrapper that can also collect the
 * gained lines; the commit message and the push verdict are compared directly.
 */
#include "git_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::int64_t gained(const std::string& from, const std::string& to,
                    std::vector<std::string>* lines = nullptr) {
  return count_gained(
      from.data(), from.size(), to.data(), to.size(),
      [](void* c, const char* p, std::size_t n) {
        // The lambda captures nothing, so it converts to the plain function pointer; the vector
        // travels as context, null when only the count is wanted. The length is passed on because
        // a line inside the data has no NUL after it.
        if (c != nullptr) static_cast<std::vector<std::string>*>(c)->emplace_back(p, n);
      },
      lines);
}

TEST(CountGained, CountsEachLineOnceAgainstEveryOldOne) {
  struct Case {
    const char* from;
    const char* to;
    std::int64_t gained;
  } cases[] = {
      {"", "", 0},
      {"", "a\r\nb\r\n", 2},
      {"a\r\nb\r\n", "a\nb\n", 0},      // the line end is not the line's
      {"a\r\n", "a\r\na\r\n", 1},       // a second one is gained
      {"a\r\nb\r\n", "b\r\n", 0},       // lost lines count not
      {"a\r\n", "b\r\na\r\nc", 2},      // a last line without its break
      {"a\r\n", "a\r\n\r\n\n", 0},      // empty lines are no notes
  };
  for (const Case& c : cases)
    EXPECT_EQ(gained(c.from, c.to), c.gained) << c.from << " -> " << c.to;
  std::vector<std::string> lines;
  // The old x cancels the new one, leaving c and a in the new text's order, not sorted.
  EXPECT_EQ(gained("x\n", "c\nx\na\n", &lines), 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"c", "a"}));
}

TEST(CommitMessage, NamesTheCountsAndTheHost) {
  struct Case {
    // One active line gained with one archive line lost reads as restored, not added; two active
    // lines lost with no gain elsewhere get the general wording.
    LineGains gained, lost;
    const char* message;
  } cases[] = {
      {{3, 1}, {1, 0}, "jotlog: 3 added, 1 archived on laptop"},
      {{1, 0}, {0, 1}, "jotlog: 1 restored on laptop"},
      {{1, 1}, {1, 0}, "jotlog: 1 added, 1 archived on laptop"},  // an edit
      {{0, 0}, {2, 0}, "jotlog: notes changed on laptop"},
  };
  for (const Case& c : cases) {
    char message[200];
    commit_message(c.gained, c.lost, "laptop", message, sizeof message);
    EXPECT_STREQ(message, c.message);
  }
}

TEST(PushRefused, TellsARefusedRefFromAnAcceptedOne) {
  // The ref's line starts with '!' here and with a space when accepted.
  std::string refused = "To ../origin.git\n!\tHEAD:refs/heads/main\t[rejected] (fetch first)\nDone\n";
  std::string accepted = "To ../origin.git\n \tHEAD:refs/heads/main\tabc..def\nDone\n";
  EXPECT_TRUE(push_was_refused(refused.data(), refused.size()));
  EXPECT_FALSE(push_was_refused(accepted.data(), accepted.size()));
  EXPECT_FALSE(push_was_refused("", 0));
}

}  // namespace
