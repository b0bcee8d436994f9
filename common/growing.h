// Tables that grow as they fill: one block, reallocated to twice its size.
#pragma once

#include <cstddef>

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
