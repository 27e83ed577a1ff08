// The byte buffer with a position.
#include "foundation/string_builder.h"

namespace bigcommerce {

void MemoryStream::SetLength(int32_t newLength) {
  int32_t cap = Capacity();
  if (newLength > cap) Data.SetLength(size_t(std::max(newLength, cap + cap / 2)));
  Length = newLength;
}

void MemoryStream::SetPosition(int32_t newPosition) {
  if (Length < newPosition) SetLength(newPosition);
  Position = newPosition;
}

int32_t MemoryStream::Read(void *buffer, int32_t offset, int32_t count) {
  if (Position < 0 || count < 1) return 0;
  int32_t n = std::min(count, Capacity() - Position);
  if (n <= 0) return 0;
  std::memcpy(static_cast<uint8_t *>(buffer) + offset, Data.data() + Position, size_t(n));
  Position += n;
  return n;
}

void MemoryStream::Write(const void *buffer, int32_t offset, int32_t count) {
  if (Position < 0 || count < 1) return;
  if (Length < Position + count) SetLength(Position + count);
  std::memcpy(Data.data() + Position, static_cast<const uint8_t *>(buffer) + offset, size_t(count));
  Position += count;
}

void MemoryStream::WriteByte(uint8_t value) {
  if (Length < Position + 1) SetLength(Position + 1);
  Data[size_t(Position++)] = value;
}

int32_t MemoryStream::Seek(int32_t offset, int origin) {
  switch (origin) {
  case 0: Position = offset; break;
  case 1: Position += offset; break;
  case 2: Position = Capacity() - offset; break;
  default: break;
  }
  if (Position > Capacity()) Position = Capacity();
  if (Position < 0) Position = 0;
  return Position;
}

TBytes MemoryStream::ToArray() const {
  return Position > 0 ? TBytes(Data.data(), size_t(Position)) : TBytes();
}

} // namespace bigcommerce
