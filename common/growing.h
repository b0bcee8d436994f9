// Tables that grow as they fill: one block, reallocated to twice its size.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

// Gives *block room for need items of size bytes, its capacity (in items)
// doubled from 1024 until they fit; the items in it are kept. Returns 1,
// or 0 after the message (memory) with the block as it was.
[[nodiscard]] int grow_block(void** block, std::size_t* capacity,
                             std::size_t need, std::size_t size);

// grow_block for a table of T.
template <typename T>
[[nodiscard]] int grow_items(T** items, std::size_t* capacity,
                             std::size_t need) {
  void* block = *items;
  int grown = grow_block(&block, capacity, need, sizeof(T));
  *items = static_cast<T*>(block);
  return grown;
}

// n records of T (n at least 1) made in one block from calloc, each
// constructed; nullptr when there is no memory. The C++ runtime's array new would tie every
// program to its library.
template <typename T>
[[nodiscard]] T* make_records(std::size_t n) {
  auto* items = static_cast<T*>(std::calloc(n, sizeof(T)));
  if (items == nullptr) return nullptr;
  for (std::size_t i = 0; i < n; i++) new (&items[i]) T;
  return items;
}

// Destroys the n records of make_records, last first, and frees them.
template <typename T>
void free_records(T* items, std::size_t n) {
  if (items == nullptr) return;
  for (std::size_t i = n; i-- > 0;) items[i].~T();
  std::free(items);
}
