// Storage for the value objects of JSON trees. Documents are made of millions of small values that are
// created and freed together; a pool of fixed-size blocks per size, with a cache per thread, makes
// that cheaper than the general heap and frees a tree without the heap's coalescing work.
#pragma once
#include <cstddef>

namespace bigcommerce {

// A block of at least `size` bytes; large sizes go to the general heap.
void *JSONValueAlloc(size_t size);
// Gives back a block that JSONValueAlloc handed out for the same `size`. A block may be given back on
// another thread than the one it came from. Blocks are kept for reuse by any thread, not returned to
// the system.
void JSONValueFree(void *block, size_t size) noexcept;
// False in sanitizer builds, where every block comes from the general heap so that use after free
// is caught.
bool JSONValuePoolInUse();

} // namespace bigcommerce
