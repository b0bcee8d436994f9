#include "count_groups.h"

#include <cstring>

#include "entry.h"

// The category starts after the date, the time and their commas.
constexpr std::size_t CATEGORY_POS = DATE_LEN + 1 + TIME_LEN + 1;

int extract_date_key(const char* line, char (&key)[KEY_LEN + 1]) {
  if (std::strlen(line) < DATE_LEN) return 0;
  std::memcpy(key, line, DATE_LEN);
  key[DATE_LEN] = '\0';
  return 1;
}

int extract_category_key(const char* line, char (&key)[KEY_LEN + 1]) {
  if (std::strlen(line) < CATEGORY_POS) return 0;
  const char* p = line + CATEGORY_POS;
  int n = 0;
  while (n < KEY_LEN && p[n] != ',' && p[n] != '\0') {
    key[n] = p[n];
    n++;
  }
  while (n > 0 && key[n - 1] == ' ') n--;
  key[n] = '\0';
  return 1;
}

int find_or_add_group(CountGroup* groups, int* group_count, const char* key) {
  for (int i = 0; i < *group_count; i++) {
    if (std::strcmp(groups[i].key, key) == 0) return i;
  }
  if (*group_count >= MAX_GROUPS) return -1;
  CountGroup* group = &groups[*group_count];
  std::size_t n = strnlen(key, KEY_LEN);
  std::memcpy(group->key, key, n);
  group->key[n] = '\0';
  group->count = 0;
  return (*group_count)++;
}

int compare_group_keys(const void* a, const void* b) {
  return std::strcmp(static_cast<const CountGroup*>(a)->key,
                     static_cast<const CountGroup*>(b)->key);
}

int compare_group_counts(const void* a, const void* b) {
  std::int64_t ca = static_cast<const CountGroup*>(a)->count;
  std::int64_t cb = static_cast<const CountGroup*>(b)->count;
  // No subtraction: the difference of two counts need not fit an int.
  return (cb > ca) - (cb < ca);
}
