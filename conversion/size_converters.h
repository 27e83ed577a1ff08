// Length and scale functions of converter entries: how a mapped field's size follows from the stored
// field's size when a mapping rule leaves it open.
#pragma once
#include <cstdint>

namespace bigcommerce {

class TSizeConverters {
public:
  TSizeConverters() = delete;
  static int32_t SameSize(int32_t size) { return size; }
  // UTF-16 code units to bytes.
  static int32_t DoubleSize(int32_t size) { return static_cast<int32_t>(static_cast<uint32_t>(size) * 2u); }
  // Bytes to UTF-16 code units; the length is taken as unsigned.
  static int32_t HalfSize(int32_t size) { return static_cast<int32_t>(static_cast<uint32_t>(size) / 2u); }
  static int32_t ZeroSize(int32_t) { return 0; }
  // Characters of a GUID's braced text form.
  static int32_t GuidTextSize(int32_t) { return 38; }
};

} // namespace bigcommerce
