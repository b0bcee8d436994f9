/*
 * Feeds lists of tags through a whole table life, from init to free, and compares the sorted rows
 * with the expected spellings and counts. One test checks folding and order on small lists, the
 * other checks that rows survive growth.
 */
#include "tag_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The rows of a table fed tags, sorted, as (spelling, count).
std::vector<std::pair<std::string, long>> rows_of(
    const std::vector<std::string>& tags) {
  TagCounts table;
  tag_counts_init(&table);
  LazyCharMode chars = {true, CharMode::bytes};
  for (const std::string& tag : tags)
    EXPECT_TRUE(tag_counts_add(&table, &chars, tag.data(), tag.size()));
  sort_tag_counts(&table, &chars);
  // Spellings are copied into strings because tag_spelling points into table.bytes, which
  // tag_counts_free releases.
  std::vector<std::pair<std::string, long>> rows;
  for (std::size_t r = 0; r < table.count; r++)
    rows.emplace_back(std::string(tag_spelling(table, table.rows[r]),
                                  table.rows[r].len),
                      static_cast<long>(table.rows[r].count));
  tag_counts_free(&table);
  return rows;
}

TEST(TagCounts, OneRowATagMostUsedFirstTiesAToZ) {
  struct Case {
    std::vector<std::string> tags;
    std::vector<std::pair<std::string, long>> want;
  };
  // In the third list #B joins the row of #b, making 2, so #b leads the two single tags.
  const Case cases[] = {
      {{}, {}},
      {{"#Flat", "#flat", "#FLAT"}, {{"#Flat", 3}}},
      {{"#b", "#a", "#B", "@a"}, {{"#b", 2}, {"#a", 1}, {"@a", 1}}},
      {{"#Zoo", "#apple", "#flat/x", "#flat"},
       {{"#apple", 1}, {"#flat", 1}, {"#flat/x", 1}, {"#Zoo", 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows_of(c.tags), c.want);
}

TEST(TagCounts, ManyTagsKeepTheirRowsAsTheTableGrows) {
  std::vector<std::string> tags;
  // Whole rounds put 4999 other tags between repeats, more than the 256 cache slots can hold, so
  // repeats also probe the slots, which grow from 512 to 16384.
  for (int round = 0; round < 3; round++)
    for (int i = 0; i < 5000; i++) tags.push_back("#t" + std::to_string(i));
  auto rows = rows_of(tags);
  ASSERT_EQ(rows.size(), 5000u);
  for (const auto& row : rows) EXPECT_EQ(row.second, 3);
}

}  // namespace
