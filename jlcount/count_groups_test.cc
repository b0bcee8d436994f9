#include "count_groups.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

struct KeyCase {
  const char* line;
  int result;
  const char* key;  // ignored when result is 0
};

TEST(ExtractCategoryKey, TakesTheFieldAfterDateAndTime) {
  const KeyCase cases[] = {
      {"2025-01-30,10:30,Work      ,\"Meeting\"\n", 1, "Work"},
      {"2025-01-30,10:30,          ,\"x\"\n", 1, ""},
      {"2025-01-30,10:30,Work,\"x\"\n", 1, "Work"},
      {"2025-01-30,10:30, a b  ,\"x\"\n", 1, " a b"},
      // An overlong category is cut at 10 characters, not refused.
      {"2025-01-30,10:30,ABCDEFGHIJKL,\"x\"\n", 1, "ABCDEFGHIJ"},
      // The line break is not a stopping point.
      {"2025-01-30,10:30,Work\n", 1, "Work\n"},
      {"2025-01-30,10:30,", 1, ""},
      {"2025-01-30,10:30", 0, nullptr},
      {"2025-01-30\n", 0, nullptr},
  };
  for (const KeyCase& c : cases) {
    char key[KEY_LEN + 1];
    std::memset(key, 'z', sizeof key);
    ASSERT_EQ(extract_category_key(c.line, key), c.result) << c.line;
    if (c.result) {
      EXPECT_STREQ(key, c.key) << c.line;
    }
  }
}

TEST(ExtractDateKey, TakesTheFirstTenCharactersWhateverTheyAre) {
  const KeyCase cases[] = {
      {"2025-01-30,10:30,Work      ,\"x\"\n", 1, "2025-01-30"},
      {"not a date line\n", 1, "not a date"},
      {"123456789\n", 1, "123456789\n"},
      {"12345678\n", 0, nullptr},
  };
  for (const KeyCase& c : cases) {
    char key[KEY_LEN + 1];
    ASSERT_EQ(extract_date_key(c.line, key), c.result) << c.line;
    if (c.result) {
      EXPECT_STREQ(key, c.key) << c.line;
    }
  }
}

TEST(FindOrAddGroup, KeepsFirstAppearanceOrderAndStopsAtCapacity) {
  static CountGroup groups[MAX_GROUPS];
  int count = 0;
  EXPECT_EQ(find_or_add_group(groups, &count, "Work"), 0);
  EXPECT_EQ(find_or_add_group(groups, &count, "work"), 1);
  EXPECT_EQ(find_or_add_group(groups, &count, "Work"), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(groups[1].count, 0);
  for (int i = count; i < MAX_GROUPS; i++) {
    char key[16];
    std::snprintf(key, sizeof key, "k%d", i);
    EXPECT_EQ(find_or_add_group(groups, &count, key), i);
  }
  EXPECT_EQ(find_or_add_group(groups, &count, "one more"), -1);
  EXPECT_EQ(count, MAX_GROUPS);
  EXPECT_EQ(find_or_add_group(groups, &count, "k499"), MAX_GROUPS - 1);
}

TEST(CompareGroupCounts, OrdersCountsWhoseDifferenceDoesNotFitAnInt) {
  // 2^32 apart: a subtraction cut to int would call these equal.
  CountGroup groups[] = {{"small", 1}, {"huge", (std::int64_t{1} << 32) + 1},
                         {"mid", 40000}, {"max", INT64_MAX}, {"zero", 0}};
  std::qsort(groups, 5, sizeof groups[0], compare_group_counts);
  const char* order[] = {"max", "huge", "mid", "small", "zero"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(groups[i].key, order[i]);
  EXPECT_EQ(compare_group_counts(&groups[0], &groups[0]), 0);
}

TEST(CompareGroupKeys, PutsTheOldestDateFirst) {
  CountGroup groups[] = {{"2025-02-01", 1}, {"2024-12-31", 1},
                         {"2025-01-30", 1}};
  std::qsort(groups, 3, sizeof groups[0], compare_group_keys);
  EXPECT_STREQ(groups[0].key, "2024-12-31");
  EXPECT_STREQ(groups[1].key, "2025-01-30");
  EXPECT_STREQ(groups[2].key, "2025-02-01");
}

}  // namespace
