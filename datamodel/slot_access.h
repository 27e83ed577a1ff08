// Reads and writes of values inside record buffers. Slots are packed, so a value may sit at any
// address: every access goes through memcpy.
#pragma once
#include <cstdint>
#include <cstring>

namespace bigcommerce {

template <typename T> inline T LoadSlot(const void *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T> inline void StoreSlot(void *p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A reference (heap value, shared object) kept in a slot.
inline void *LoadRef(const void *slot) {
  return LoadSlot<void *>(slot);
}
inline void StoreRef(void *slot, const void *ref) {
  StoreSlot<const void *>(slot, ref);
}

} // namespace bigcommerce
