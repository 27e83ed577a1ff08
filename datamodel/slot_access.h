// Reads and writes of values inside record buffers. Slots are packed, so a value may sit at any
// address: every access goes through memcpy.
#pragma once
#include <cstdint>
#include <cstring>

#include "foundation/byte_conversion.h"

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

// The characters (or bytes) of a text or binary slot: kept in the slot itself, or for a heap code at
// the heap value the slot refers to.
template <typename Ch> inline const Ch *SlotChars(const void *slot, bool heap) {
  return heap ? static_cast<const Ch *>(LoadRef(slot)) : static_cast<const Ch *>(slot);
}

// A value handed out by an object attribute or a field mapping: a buffer that is not native belongs
// to the reader and is freed when the holder goes, on every path.
struct TValueBuffer {
  TValueBuffer() = default;
  explicit TValueBuffer(void *data) : Data(data) {}
  TValueBuffer(const TValueBuffer &) = delete;
  TValueBuffer &operator=(const TValueBuffer &) = delete;
  ~TValueBuffer() {
    if (!Native)
      Marshal::FreeMemory(Data);
  }
  void *Data = nullptr;
  bool Native = true;
};

} // namespace bigcommerce
