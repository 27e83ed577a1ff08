// Inserting and replacing in the text builders, and the byte buffer with a position.
#include "foundation/string_builder.h"

namespace bigcommerce {

template <class CharT, class Derived>
void TStringBuilderBase<CharT, Derived>::Replace(const String &oldValue, const String &newValue) {
  const int32_t oldLen = static_cast<int32_t>(oldValue.size()),
                newLen = static_cast<int32_t>(newValue.size());
  int32_t start = 0;
  while (true) {
    int32_t at = Find(oldValue, start);
    if (at < 0)
      return;
    if (newLen == oldLen) {
      Copy(newValue.data(), at, newLen);
    } else if (newLen > oldLen) {
      Copy(newValue.data(), at, oldLen);
      int32_t extra = newLen - oldLen;
      Grow(extra);
      MoveTail(at + oldLen, at + newLen);
      Copy(newValue.data() + oldLen, at + oldLen, extra);
      Length += extra;
    } else {
      Copy(newValue.data(), at, newLen);
      MoveTail(at + oldLen, at + newLen);
      Length -= oldLen - newLen;
    }
    start = at + newLen;
  }
}

template <class CharT, class Derived>
void TStringBuilderBase<CharT, Derived>::InsertRaw(int32_t index, const String &value) {
  int32_t n = static_cast<int32_t>(value.size());
  if (n <= 0)
    return;
  Grow(n);
  MoveTail(index, index + n);
  Copy(value.data(), index, n);
  Length += n;
}

template <class CharT, class Derived>
void TStringBuilderBase<CharT, Derived>::MoveTail(int32_t from, int32_t to) {
  if (Length > from)
    std::memmove(Buffer.data() + to, Buffer.data() + from, size_t(Length - from) * sizeof(CharT));
}

template <class CharT, class Derived>
void TStringBuilderBase<CharT, Derived>::Copy(const CharT *src, int32_t at, int32_t n) {
  if (n > 0)
    std::memcpy(Buffer.data() + at, src, size_t(n) * sizeof(CharT));
}

template <class CharT, class Derived>
int32_t TStringBuilderBase<CharT, Derived>::Find(const String &what, int32_t start) const {
  const int32_t n = static_cast<int32_t>(what.size());
  for (int32_t i = start; i <= Length - n; ++i)
    if (std::memcmp(Buffer.data() + i, what.data(), size_t(n) * sizeof(CharT)) == 0)
      return i;
  return -1;
}

template class TStringBuilderBase<char, AnsiStringBuilder>;
template class TStringBuilderBase<char16_t, WideStringBuilder>;

void MemoryStream::SetLength(int32_t newLength) {
  int32_t cap = Capacity();
  if (newLength > cap)
    Data.SetLength(size_t(std::max(newLength, cap + cap / 2)));
  Length = newLength;
}

void MemoryStream::SetPosition(int32_t newPosition) {
  if (Length < newPosition)
    SetLength(newPosition);
  Position = newPosition;
}

int32_t MemoryStream::Read(void *buffer, int32_t offset, int32_t count) {
  if (Position < 0 || count < 1)
    return 0;
  int32_t n = std::min(count, Capacity() - Position);
  if (n <= 0)
    return 0;
  std::memcpy(static_cast<uint8_t *>(buffer) + offset, Data.data() + Position, size_t(n));
  Position += n;
  return n;
}

void MemoryStream::Write(const void *buffer, int32_t offset, int32_t count) {
  if (Position < 0 || count < 1)
    return;
  if (Length < Position + count)
    SetLength(Position + count);
  std::memcpy(Data.data() + Position, static_cast<const uint8_t *>(buffer) + offset, size_t(count));
  Position += count;
}

void MemoryStream::WriteByte(uint8_t value) {
  if (Length < Position + 1)
    SetLength(Position + 1);
  Data[size_t(Position++)] = value;
}

int32_t MemoryStream::Seek(int32_t offset, int origin) {
  switch (origin) {
  case 0:
    Position = offset;
    break;
  case 1:
    Position += offset;
    break;
  case 2:
    Position = Capacity() - offset;
    break;
  default:
    break;
  }
  if (Position > Capacity())
    Position = Capacity();
  if (Position < 0)
    Position = 0;
  return Position;
}

TBytes MemoryStream::ToArray() const {
  return Position > 0 ? TBytes(Data.data(), size_t(Position)) : TBytes();
}

} // namespace bigcommerce
