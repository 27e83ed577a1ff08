// Growable text buffers for 8-bit (native) and UTF-16 text, and a growable byte buffer with a position.
// Positions are 0-based. Growth: when an addition of n units does not fit the free space, the capacity
// becomes n + length + capacity div 2, so appends are amortized without doubling.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "rtl/dynarray.h"

namespace bigcommerce {

// Derived is the concrete builder, which Create, CreateFromString and Insert return.
template <class CharT, class Derived> class TStringBuilderBase {
public:
  using String = std::basic_string<CharT>;

  static Derived Create(int32_t capacity) { return Derived(capacity); }
  static Derived CreateFromString(const String &value, int32_t capacity) {
    Derived b(capacity);
    b.Append(value);
    return b;
  }
  // Inserts value before position index.
  Derived &Insert(int32_t index, const String &value) {
    InsertRaw(index, value);
    return static_cast<Derived &>(*this);
  }

  explicit TStringBuilderBase(int32_t capacity) : Buffer(capacity > 0 ? size_t(capacity) : 0) {}
  // The buffer would be shared by a copy; builders move instead.
  TStringBuilderBase(const TStringBuilderBase &) = delete;
  TStringBuilderBase &operator=(const TStringBuilderBase &) = delete;
  TStringBuilderBase(TStringBuilderBase &&) = default;
  TStringBuilderBase &operator=(TStringBuilderBase &&) = default;

  void Append(const String &value) { AppendRaw(value.data(), static_cast<int32_t>(value.size())); }
  void AppendRange(const String &value, int32_t startIndex, int32_t count) {
    if (count > 0)
      AppendRaw(value.data() + startIndex, count);
  }
  void AppendCharRepeat(CharT ch, int32_t repeatCount) {
    if (repeatCount <= 0)
      return;
    Grow(repeatCount);
    for (int32_t i = 0; i < repeatCount; ++i)
      Buffer[size_t(Length + i)] = ch;
    Length += repeatCount;
  }
  void AppendBuilder(const TStringBuilderBase *other) {
    if (other && other->Length > 0)
      AppendRaw(other->Buffer.data(), other->Length);
  }
  // The characters beyond Length are kept, so shortening and lengthening again shows them.
  void SetLengthRaw(int32_t newLength) {
    Grow(newLength);
    Length = newLength;
  }
  // The character at index when 0 <= index < capacity (not Length), otherwise the zero character.
  CharT GetChar(int32_t index) const {
    return index >= 0 && size_t(index) < Buffer.Length() ? Buffer[size_t(index)] : CharT(0);
  }
  String GetString() const { return Length > 0 ? String(Buffer.data(), size_t(Length)) : String(); }
  int32_t GetLength() const { return Length; }
  int32_t Capacity() const { return static_cast<int32_t>(Buffer.Length()); }

  // Replaces every occurrence of oldValue (not empty); text just inserted is not searched again.
  void Replace(const String &oldValue, const String &newValue);

  DynArray<CharT> Buffer;
  int32_t Length = 0;

protected:
  void AppendRaw(const CharT *p, int32_t n) {
    if (n <= 0)
      return;
    Grow(n);
    std::memcpy(Buffer.data() + Length, p, size_t(n) * sizeof(CharT));
    Length += n;
  }
  void InsertRaw(int32_t index, const String &value);
  void Grow(int32_t n) {
    int32_t cap = Capacity();
    if (cap - Length < n)
      Buffer.SetLength(size_t(n + Length + cap / 2));
  }

private:
  // Moves the text from `from` to the end so that it starts at `to`.
  void MoveTail(int32_t from, int32_t to);
  void Copy(const CharT *src, int32_t at, int32_t n);
  int32_t Find(const String &what, int32_t start) const;
};

class AnsiStringBuilder : public TStringBuilderBase<char, AnsiStringBuilder> {
public:
  explicit AnsiStringBuilder(int32_t capacity) : TStringBuilderBase(capacity) {}
  void AppendChars(const char *chars, int32_t startIndex, int32_t count) {
    if (count > 0)
      AppendRaw(chars + startIndex, count);
  }
  void AppendChar(char ch) { AppendRaw(&ch, 1); }
  void SetLength(int32_t newLength) { SetLengthRaw(newLength); }
};

class WideStringBuilder : public TStringBuilderBase<char16_t, WideStringBuilder> {
public:
  explicit WideStringBuilder(int32_t capacity) : TStringBuilderBase(capacity) {}
  WideStringBuilder &AppendChar(char16_t ch) {
    AppendRaw(&ch, 1);
    return *this;
  }
  WideStringBuilder &SetLength(int32_t newLength) {
    SetLengthRaw(newLength);
    return *this;
  }
};

// A byte buffer with a position. Reads and seeks are bounded by the capacity, not Length: bytes between
// Length and the capacity read as zero until written.
extern template class TStringBuilderBase<char, AnsiStringBuilder>;
extern template class TStringBuilderBase<char16_t, WideStringBuilder>;

class MemoryStream {
public:
  explicit MemoryStream(int32_t capacity) : Data(capacity > 0 ? size_t(capacity) : 0) {}
  MemoryStream(const MemoryStream &) = delete;
  MemoryStream &operator=(const MemoryStream &) = delete;
  MemoryStream(MemoryStream &&) = default;
  MemoryStream &operator=(MemoryStream &&) = default;
  static MemoryStream Create(int32_t capacity) { return MemoryStream(capacity); }

  void Close() { Data = TBytes(); }
  void SetLength(int32_t newLength);
  void SetPosition(int32_t newPosition);
  int32_t GetPosition() const { return Position; }
  int32_t GetLength() const { return Length; }
  int32_t Capacity() const { return static_cast<int32_t>(Data.Length()); }

  int32_t Read(TBytes &buffer, int32_t offset, int32_t count) { return Read(buffer.data(), offset, count); }
  int32_t Read(void *buffer, int32_t offset, int32_t count);
  uint8_t ReadByte() { return Data[size_t(Position++)]; }
  void Write(const TBytes &buffer, int32_t offset, int32_t count) { Write(buffer.data(), offset, count); }
  void Write(const void *buffer, int32_t offset, int32_t count);
  void WriteByte(uint8_t value);
  // Origin 0: from the start, 1: from the position, 2: back from the capacity.
  int32_t Seek(int32_t offset, int origin);
  // The data array itself (shared).
  TBytes GetBuffer() const { return Data; }
  // A copy of the first Position bytes.
  TBytes ToArray() const;

  TBytes Data;
  int32_t Position = 0;
  int32_t Length = 0;
};

} // namespace bigcommerce
