#include "count_groups.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <string>

namespace {

// The zero-ended forms of the extractors, as a line buffer holds a line:
// 1 with key set, or 0 where the piece form finds no key.
int copy_key(int len, const char (&padded)[KEY_SIZE], char (&key)[KEY_LEN + 1]) {
  if (len < 0) return 0;
  std::memcpy(key, padded, static_cast<std::size_t>(len) + 1);
  return 1;
}

int extract_date_key(const char* line, char (&key)[KEY_LEN + 1]) {
  char padded[KEY_SIZE];
  return copy_key(date_key_of(line, std::strlen(line), padded), padded, key);
}

int extract_category_key(const char* line, char (&key)[KEY_LEN + 1]) {
  char padded[KEY_SIZE];
  return copy_key(category_key_of(line, std::strlen(line), padded), padded,
                  key);
}

// The table's oracle: the same groups, by a search of every group, up to
// limit of them.
int find_or_add_group(CountGroup* groups, int* group_count, const char* key,
                      int limit = MAX_GROUPS) {
  for (int i = 0; i < *group_count; i++) {
    if (std::strcmp(groups[i].key, key) == 0) return i;
  }
  if (*group_count >= limit) return -1;
  CountGroup& added = groups[(*group_count)++];
  added = CountGroup{};
  for (int n = 0; n < KEY_LEN && key[n] != '\0'; n++) added.key[n] = key[n];
  return *group_count - 1;
}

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

// A padded key as the piece extractors leave it.
struct PaddedKey {
  char bytes[KEY_SIZE];
  int len;
};

PaddedKey padded(const char* key) {
  PaddedKey k;
  std::memset(k.bytes, 0, sizeof k.bytes);
  k.len = static_cast<int>(std::strlen(key));
  std::memcpy(k.bytes, key, static_cast<std::size_t>(k.len));
  return k;
}

// The group of a key in the table, or -1; the lookup must succeed.
std::int64_t group_in(GroupTable* table, const PaddedKey& k) {
  std::int64_t group = -7;
  EXPECT_EQ(group_of_key(table, k.bytes, k.len, &group), 1);
  return group;
}

TEST(GroupOfKey, GivesTheLinearLookupsResultsAndTableWithAndWithoutLimit) {
  // 3000 distinct keys (more than the printed table holds, and than the
  // table's first allocation), each asked many times in a scrambled
  // order, through both lookups side by side.
  constexpr int keys = 3000;
  for (std::int64_t limit : {std::int64_t{MAX_GROUPS}, NO_GROUP_LIMIT}) {
    int most = limit == NO_GROUP_LIMIT ? keys : MAX_GROUPS;
    static CountGroup linear[keys];
    GroupTable table;
    group_table_init(&table, limit);
    int linear_count = 0;
    unsigned state = 12345;
    for (int i = 0; i < 60000; i++) {
      state = state * 1103515245u + 12345u;
      char key[KEY_LEN + 1];
      std::snprintf(key, sizeof key, "%u", (state >> 8) % keys);
      int want = find_or_add_group(linear, &linear_count, key, most);
      ASSERT_EQ(group_in(&table, padded(key)), want) << key << " " << limit;
    }
    ASSERT_EQ(table.count, most);
    ASSERT_EQ(linear_count, most);
    for (int g = 0; g < most; g++)
      EXPECT_STREQ(table.groups[g].key, linear[g].key);
    group_table_free(&table);
  }
}

TEST(GroupOfKey, TellsKeysApartThatShareTheirStart) {
  GroupTable table;
  group_table_init(&table, MAX_GROUPS);
  const char* keys[] = {"", " ", "Work", "Work ", "work", "Workshop",
                        "2025-01-30", "2025-01-3", "\n", "Work\n"};
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 10; i++)
      EXPECT_EQ(group_in(&table, padded(keys[i])), i) << keys[i];
  }
  EXPECT_EQ(table.count, 10);
  group_table_free(&table);
}

TEST(CategoryGroupOf, GivesTheGroupsOfTheKeysItSkips) {
  // Lines whose category fields differ in a byte anywhere, hold NUL bytes
  // or commas, or end early, counted through the cache and key by key.
  GroupTable cached, exact;
  group_table_init(&cached, MAX_GROUPS);
  group_table_init(&exact, MAX_GROUPS);
  static RawKeyCache cache;
  raw_key_cache_init(&cache);
  const char alphabet[] = "Wwork ,\0\n";
  unsigned state = 99;
  for (int i = 0; i < 30000; i++) {
    state = state * 1103515245u + 12345u;
    std::string line = "2025-01-30,10:30,";
    if ((state >> 9) % 50 == 0) line[12] = '\0';
    for (int k = 0; k < 10; k++)
      line += alphabet[(state >> (k + 4)) % 3 == 0 ? (state >> (k * 2)) % 9 : k % 4];
    line += ",\"x\"\n";
    std::size_t len = 17 + (state >> 20) % (line.size() - 16);
    line.append(16, 'p');  // readable past the piece, as in a reader
    std::int64_t want = -1;
    char key[KEY_SIZE];
    int key_len = category_key_of(line.data(), len, key);
    if (key_len >= 0) {
      ASSERT_EQ(group_of_key(&exact, key, key_len, &want), 1);
    }
    std::int64_t got = -7;
    ASSERT_EQ(category_group_of(&cache, &cached, line.data(), len, &got), 1);
    ASSERT_EQ(got, want) << i;
  }
  ASSERT_EQ(cached.count, exact.count);
  EXPECT_GT(exact.count, 20);
  group_table_free(&cached);
  group_table_free(&exact);
}

struct PieceKeyCase {
  std::string piece;  // as read: not zero-ended, may hold NUL
  int date_len;       // -1: no key
  const char* date;
  int category_len;
  const char* category;
};

TEST(PieceKeys, ReadTheLineAsItsLineBufferWouldHoldIt) {
  const PieceKeyCase cases[] = {
      {"2025-01-30,10:30,Work      ,\"x\"\n", 10, "2025-01-30", 4, "Work"},
      // A NUL ends the line as the line buffer holds it.
      {std::string("2025-01-30,10:30,Wo\0rk     ,\"x\"\n", 32), 10,
       "2025-01-30", 2, "Wo"},
      {std::string("2025-01-30,10\0:30,Work,\"x\"\n", 26), 10, "2025-01-30",
       -1, nullptr},
      {std::string("2025-01\0-30,10:30,Work,\"x\"\n", 26), -1, nullptr, -1,
       nullptr},
      // The piece's end is the end of the line: nothing read past it.
      {"2025-01-30,10:30,Wor", 10, "2025-01-30", 3, "Wor"},
      {"2025-01-30,10:30,", 10, "2025-01-30", 0, ""},
  };
  for (const PieceKeyCase& c : cases) {
    char key[KEY_SIZE];
    std::string buffer = c.piece + "kkkkkkkkkkkkkkkk";  // bytes past the piece
    EXPECT_EQ(date_key_of(buffer.data(), c.piece.size(), key), c.date_len);
    if (c.date_len >= 0) {
      EXPECT_STREQ(key, c.date);
    }
    EXPECT_EQ(category_key_of(buffer.data(), c.piece.size(), key),
              c.category_len);
    if (c.category_len >= 0) {
      EXPECT_STREQ(key, c.category);
      for (int i = c.category_len; i < KEY_SIZE; i++) EXPECT_EQ(key[i], '\0');
    }
  }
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

// Thousands of groups, most of them tied: the sort keeps ties in the order
// the keys first came, as the table does, with no buffer of its own.
TEST(SortGroups, KeepsTiesInFirstAppearanceOrder) {
  GroupTable table;
  group_table_init(&table, NO_GROUP_LIMIT);
  const int keys = 3000;
  for (int i = 0; i < keys; i++) {
    char key[KEY_SIZE] = {};
    int len = std::snprintf(key, sizeof key, "k%d", (i * 7919) % keys);
    // Every tenth key twice: ten times fewer groups of two than of one.
    for (int n = 0; n < (i % 10 == 0 ? 2 : 1); n++) {
      std::int64_t group;
      ASSERT_EQ(group_of_key(&table, key, len, &group), 1);
      table.groups[group].count++;
    }
  }
  std::string first_seen[keys];
  for (int g = 0; g < table.count; g++) first_seen[g] = table.groups[g].key;
  sort_groups(&table, compare_group_counts);
  ASSERT_EQ(table.count, keys);
  int at = 0;
  for (std::int64_t count : {2, 1}) {
    for (int g = 0; g < keys; g++) {
      if ((g % 10 == 0 ? 2 : 1) != count) continue;
      EXPECT_EQ(table.groups[at].key, first_seen[g]) << "place " << at;
      EXPECT_EQ(table.groups[at].count, count);
      at++;
    }
  }
  group_table_free(&table);
}
