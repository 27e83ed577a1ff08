// A bounds-checked cursor over bytes from outside: every read checks the bytes that remain first, and a
// read past the end raises JSONException instead of touching memory beyond the span.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>

#include "foundation/framework_exceptions.h"

namespace bigcommerce {

class TByteCursor {
public:
  TByteCursor() = default;
  explicit TByteCursor(std::span<const uint8_t> data) : Data(data) {}

  size_t Position() const { return Pos; }
  size_t Remaining() const { return Data.size() - Pos; }
  bool AtEnd() const { return Pos >= Data.size(); }
  void Seek(size_t pos) {
    Require(pos <= Data.size());
    Pos = pos;
  }
  // The next `count` bytes, which the cursor moves past.
  std::span<const uint8_t> Take(size_t count) {
    Require(count <= Remaining());
    auto r = Data.subspan(Pos, count);
    Pos += count;
    return r;
  }
  uint8_t Byte() { return Take(1)[0]; }
  template <class T> T LittleEndian() {
    auto b = Take(sizeof(T));
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return static_cast<T>(v);
  }
  int32_t Int32() { return LittleEndian<int32_t>(); }
  int64_t Int64() { return LittleEndian<int64_t>(); }
  double Double() {
    uint64_t bits = LittleEndian<uint64_t>();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Offset of the next zero byte from the cursor, or Remaining() when there is none.
  size_t FindZero() const {
    const void *z = std::memchr(Data.data() + Pos, 0, Remaining());
    return z ? static_cast<size_t>(static_cast<const uint8_t *>(z) - (Data.data() + Pos)) : Remaining();
  }

private:
  static void Require(bool ok) {
    if (!ok)
      throw JSONException("Unexpected end of data");
  }

  std::span<const uint8_t> Data;
  size_t Pos = 0;
};

} // namespace bigcommerce
