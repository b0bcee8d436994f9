// The groups of a grouped count: the key taken from each entry line, and
// the table that counts lines per key in order of first appearance.
#pragma once

#include <cstdint>

constexpr int MAX_GROUPS = 500;

// A key is a date or a category: at most 10 characters.
constexpr int KEY_LEN = 10;

struct CountGroup {
  char key[KEY_LEN + 1];
  std::int64_t count;
};

// Puts the first 10 characters of line, whatever they are, into key.
// line is zero-ended, as read. Returns 0 when it is shorter than 10.
int extract_date_key(const char* line, char (&key)[KEY_LEN + 1]);

// Puts the category into key: from the 18th character up to a comma, the
// end of line or 10 characters; a line break is kept, trailing spaces are
// removed. Returns 0 when line is shorter than 17 characters.
int extract_category_key(const char* line, char (&key)[KEY_LEN + 1]);

// Returns the index of the group whose key equals key (case matters),
// appending a new group with count 0 when there is none and *group_count
// is below MAX_GROUPS; otherwise -1, with nothing changed.
int find_or_add_group(CountGroup* groups, int* group_count, const char* key);

// qsort comparisons of two CountGroup: ascending key bytes; largest count
// first.
int compare_group_keys(const void* a, const void* b);
int compare_group_counts(const void* a, const void* b);
