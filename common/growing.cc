/*
 * Grows a caller's table through realloc, storing the new pointer and capacity only once it
 * succeeds.
 */
#include "growing.h"

#include <cstdlib>

#include "messages.h"

int grow_block(void** block, std::size_t* capacity, std::size_t need,
               std::size_t size) {
  if (need <= *capacity) return 1;
  // Capacity 1024 with need 3000 doubles to 2048, then 4096.
  std::size_t n = *capacity < 1024 ? 1024 : *capacity;
  while (n < need) n *= 2;
  void* bigger = std::realloc(*block, n * size);
  if (bigger == nullptr) {
    print_no_memory();
    return 0;
  }
  *block = bigger;
  *capacity = n;
  return 1;
}
