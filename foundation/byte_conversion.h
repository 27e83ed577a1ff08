// Byte-level vocabulary: the named dynamic array types, value <-> byte conversions, raw memory reads and
// writes, block copies, address arithmetic and 16-bit byte swapping. Every form that is given an array
// or a span knows its size and checks the range, raising EArgumentOutOfRangeException for a read or
// write past the end; the raw-address forms are thin building blocks for memory whose layout the caller
// owns (record buffers), with no checks.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "foundation/method_ref.h"
#include "rtl/dynarray.h"
#include "rtl/exceptions.h"
#include "rtl/interfaces.h"

namespace bigcommerce {

using TAnsiCharArray = DynArray<char>;
using TWideCharArray = DynArray<char16_t>;
using TMethodArray = DynArray<TMethod>;
using ExceptionArray = DynArray<std::shared_ptr<Exception>>;
// Views of someone else's memory: an unbounded run of 32-bit or 64-bit unsigned integers.
using TCardinalArray = uint32_t *;
using TUInt64Array = uint64_t *;

namespace detail {
// Copies sizeof(T) bytes into a local through memcpy, so p needs no alignment for T and no
// aliasing rule is broken. The value comes out in host memory order.
template <class T> inline T LoadRaw(const void *p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
// The write counterpart of LoadRaw: stores the bytes of v at p in host memory order, with no
// alignment needed.
template <class T> inline void StoreRaw(void *p, T v) {
  std::memcpy(p, &v, sizeof(T));
}
// Refuses a range of count bytes at offset that does not lie inside size bytes.
inline void CheckByteRange(size_t size, int64_t offset, int64_t count) {
  // Negative values are refused first, so both operands are below 2^63 and the unsigned sum cannot
  // wrap. Example: size 8, offset 6, count 4 gives 10 > 8 and raises; offset 4, count 4 gives 8
  // and passes. A count of 0 at offset == size also passes.
  if (offset < 0 || count < 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > size)
    throw EArgumentOutOfRangeException("Byte range out of bounds");
}
// Checks that sizeof(T) bytes from index i lie inside b before reading, so a negative i raises as
// well. For example, ToInt32 on a 6-byte array at index 3 needs bytes 3 to 6 and raises.
template <class T> inline T LoadChecked(std::span<const uint8_t> b, int32_t i) {
  CheckByteRange(b.size(), i, sizeof(T));
  return LoadRaw<T>(b.data() + i);
}
// Returns a new array of exactly sizeof(T) bytes in host memory order: 2 for int16, 4 for int32
// and float, 8 for int64 and double.
template <class T> inline TBytes BytesOfValue(T v) {
  TBytes b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}
} // namespace detail

// Reads come in three forms. The span and TBytes forms check bounds through LoadChecked; the
// raw-address forms check nothing. All of them read and write in host memory order.
class BitConverter {
public:
  static TBytes GetBytesInt16(int16_t v) { return detail::BytesOfValue(v); }
  static TBytes GetBytesInt32(int32_t v) { return detail::BytesOfValue(v); }
  static TBytes GetBytesInt64(int64_t v) { return detail::BytesOfValue(v); }
  static TBytes GetBytesSingle(float v) { return detail::BytesOfValue(v); }
  static TBytes GetBytesDouble(double v) { return detail::BytesOfValue(v); }

  static int16_t ToInt16(std::span<const uint8_t> b, int32_t i) { return detail::LoadChecked<int16_t>(b, i); }
  static uint16_t ToUInt16(std::span<const uint8_t> b, int32_t i) {
    return detail::LoadChecked<uint16_t>(b, i);
  }
  static int32_t ToInt32(std::span<const uint8_t> b, int32_t i) { return detail::LoadChecked<int32_t>(b, i); }
  static uint32_t ToUInt32(std::span<const uint8_t> b, int32_t i) {
    return detail::LoadChecked<uint32_t>(b, i);
  }
  static int64_t ToInt64(std::span<const uint8_t> b, int32_t i) { return detail::LoadChecked<int64_t>(b, i); }
  static float ToSingle(std::span<const uint8_t> b, int32_t i) { return detail::LoadChecked<float>(b, i); }
  static double ToDouble(std::span<const uint8_t> b, int32_t i) { return detail::LoadChecked<double>(b, i); }
  // These overloads forward through Span, so they raise exactly as the span forms do.
  static int16_t ToInt16(const TBytes &b, int32_t i) { return ToInt16(Span(b), i); }
  static uint16_t ToUInt16(const TBytes &b, int32_t i) { return ToUInt16(Span(b), i); }
  static int32_t ToInt32(const TBytes &b, int32_t i) { return ToInt32(Span(b), i); }
  static uint32_t ToUInt32(const TBytes &b, int32_t i) { return ToUInt32(Span(b), i); }
  static int64_t ToInt64(const TBytes &b, int32_t i) { return ToInt64(Span(b), i); }
  static float ToSingle(const TBytes &b, int32_t i) { return ToSingle(Span(b), i); }
  static double ToDouble(const TBytes &b, int32_t i) { return ToDouble(Span(b), i); }

  // Raw-address forms have no bounds check. The address is p plus i bytes, and i may be negative.
  static int16_t ToInt16(const void *p, int32_t i) { return detail::LoadRaw<int16_t>(Addr(p, i)); }
  static uint16_t ToUInt16(const void *p, int32_t i) { return detail::LoadRaw<uint16_t>(Addr(p, i)); }
  static int32_t ToInt32(const void *p, int32_t i) { return detail::LoadRaw<int32_t>(Addr(p, i)); }
  static uint32_t ToUInt32(const void *p, int32_t i) { return detail::LoadRaw<uint32_t>(Addr(p, i)); }
  static int64_t ToInt64(const void *p, int32_t i) { return detail::LoadRaw<int64_t>(Addr(p, i)); }
  static float ToSingle(const void *p, int32_t i) { return detail::LoadRaw<float>(Addr(p, i)); }
  static double ToDouble(const void *p, int32_t i) { return detail::LoadRaw<double>(Addr(p, i)); }

  // Reinterprets the 64 bits rather than converting the number: under IEEE 754, 1.0 gives
  // 0x3FF0000000000000. Int64BitsToDouble is the exact inverse, so a round trip keeps every bit.
  static int64_t DoubleToInt64Bits(double v) { return detail::LoadRaw<int64_t>(&v); }
  static double Int64BitsToDouble(int64_t v) { return detail::LoadRaw<double>(&v); }
  // A constant. None of the conversions above consult it; they all use the memcpy order.
  static constexpr bool IsLittleEndian() { return true; }

  // The view points into b's storage and stays valid only while b lives and is not resized.
  static std::span<const uint8_t> Span(const TBytes &b) { return {b.data(), b.Length()}; }

private:
  // Plain pointer arithmetic in bytes, used only by the unchecked overloads.
  static const uint8_t *Addr(const void *p, int32_t i) { return static_cast<const uint8_t *>(p) + i; }
};

class CRBitConverter {
public:
  // Same-size bit reinterpretation between float and int32, done through memcpy like the 64-bit
  // pair in BitConverter.
  static float Int32BitsToSingle(int32_t v) { return detail::LoadRaw<float>(&v); }
  static int32_t SingleToInt32Bits(float v) { return detail::LoadRaw<int32_t>(&v); }
  // 10 bytes: 8 of mantissa (least significant first), then sign and 15-bit exponent.
  static TBytes ExtendedToBytes(long double v);
  static long double BytesToExtended(const TBytes &b);
};

// Expands to four static members per kind: Read<Name>, Read<Name>At, Write<Name> and
// Write<Name>At. For example, (Int16, int16_t) gives ReadInt16, ReadInt16At, WriteInt16 and
// WriteInt16At. ofs counts bytes, and nothing is bounds-checked or alignment-bound.
#define BC_MARSHAL_KIND(Name, T)                                                                             \
  static T Read##Name(const void *p) {                                                                       \
    return detail::LoadRaw<T>(p);                                                                            \
  }                                                                                                          \
  static T Read##Name##At(const void *p, int32_t ofs) {                                                      \
    return detail::LoadRaw<T>(static_cast<const uint8_t *>(p) + ofs);                                        \
  }                                                                                                          \
  static void Write##Name(void *p, T v) {                                                                    \
    detail::StoreRaw<T>(p, v);                                                                               \
  }                                                                                                          \
  static void Write##Name##At(void *p, int32_t ofs, T v) {                                                   \
    detail::StoreRaw<T>(static_cast<uint8_t *>(p) + ofs, v);                                                 \
  }

class Marshal {
public:
  static void *AllocMemory(size_t size);
  static void *ReallocMemory(void *p, size_t newSize);
  static void FreeMemory(void *p);
  // Pairs with StringToPtr, whose address points into a string that owns the memory.
  static void FreeStringPtr(const void *) {}

  // Ten kinds, which gives forty accessors. IntPtr follows the width of intptr_t.
  BC_MARSHAL_KIND(Int8, int8_t)
  BC_MARSHAL_KIND(Byte, uint8_t)
  BC_MARSHAL_KIND(Int16, int16_t)
  BC_MARSHAL_KIND(UInt16, uint16_t)
  BC_MARSHAL_KIND(Int32, int32_t)
  BC_MARSHAL_KIND(UInt32, uint32_t)
  BC_MARSHAL_KIND(Int64, int64_t)
  BC_MARSHAL_KIND(UInt64, uint64_t)
  BC_MARSHAL_KIND(Double, double)
  BC_MARSHAL_KIND(IntPtr, intptr_t)

  static std::string PtrToAnsiString(const void *p);
  static std::string PtrToAnsiStringLen(const void *p, int32_t len);
  static std::u16string PtrToWideString(const void *p);
  static std::u16string PtrToWideStringLen(const void *p, int32_t len);
  // The address of the first character, never null: an empty string gives a shared empty text.
  static const char *StringToPtr(const std::string &s);
  static const char16_t *StringToPtr(const std::u16string &s);

  static void CopyBytesToPtr(const TBytes &source, int32_t startIndex, void *dest, int32_t count);
  static void CopyPtrToBytes(const void *source, TBytes &dest, int32_t startIndex, int32_t count);

  // The interface view of a reference-counted object, with one reference added for the caller.
  static IInterface *GetInterfacePtr(TInterfacedObject *obj) {
    // A null obj returns null and leaves every count alone; otherwise the caller owns one
    // reference and must Release it once.
    if (obj)
      obj->_AddRef();
    return obj;
  }
  // The interface's new reference count.
  static int32_t AddRef(IInterface *i) { return i->_AddRef(); }
  // Both AddRef and Release call through i without a null test, so i must not be null.
  static int32_t Release(IInterface *i) { return i->_Release(); }
};
#undef BC_MARSHAL_KIND

// Block copies between arrays and raw addresses; offsets and counts in bytes; overlapping ranges move
// correctly. "Array" forms take any dynamic array or std container holding plain values.
class Buffer {
public:
  template <class A, class B>
  static void CopyArrayToArray(const A &src, int32_t srcOffset, B &dst, int32_t dstOffset, int32_t count) {
    // Each side's byte size is its element count times its element size, and offsets and count are
    // in bytes. Example: a 4-element uint32_t array spans 16 bytes, so srcOffset 12 with count 4
    // copies its last element.
    Move(Bytes(src), srcOffset, BytesOf(dst), dstOffset, count);
  }
  template <class A>
  static void CopyArrayToBytes(const A &src, int32_t srcOffset, TBytes &dst, int32_t dstOffset,
                               int32_t count) {
    Move(Bytes(src), srcOffset, BytesOf(dst), dstOffset, count);
  }
  template <class A>
  static void CopyArrayToPtr(const A &src, int32_t srcOffset, void *dst, int32_t dstOffset, int32_t count) {
    // Only the array side is range-checked. dstOffset is added to the raw address before Move, so
    // the caller answers for the destination.
    Move(Bytes(src), srcOffset, BytePtr(dst) + dstOffset, count);
  }
  static void CopyBytes(const TBytes &src, int32_t srcOffset, TBytes &dst, int32_t dstOffset, int32_t count) {
    Move(Bytes(src), srcOffset, BytesOf(dst), dstOffset, count);
  }
  static void CopyBytesToPtr(const TBytes &src, int32_t srcOffset, void *dst, int32_t dstOffset,
                             int32_t count) {
    // The source TBytes is range-checked; the destination address plus dstOffset is not.
    Move(Bytes(src), srcOffset, BytePtr(dst) + dstOffset, count);
  }
  template <class B>
  static void CopyPtrToArray(const void *src, int32_t srcOffset, B &dst, int32_t dstOffset, int32_t count) {
    // The raw source is unchecked; only the destination array's range is tested.
    Move(BytePtr(src) + srcOffset, BytesOf(dst), dstOffset, count);
  }
  static void CopyPtrToBytes(const void *src, int32_t srcOffset, TBytes &dst, int32_t dstOffset,
                             int32_t count) {
    Move(BytePtr(src) + srcOffset, BytesOf(dst), dstOffset, count);
  }
  // Neither side is checked. memmove keeps overlapping ranges correct, and a count of 0 or less
  // copies nothing.
  static void CopyPtrToPtr(const void *src, int32_t srcOffset, void *dst, int32_t dstOffset, int32_t count) {
    if (count > 0)
      std::memmove(BytePtr(dst) + dstOffset, BytePtr(src) + srcOffset, static_cast<size_t>(count));
  }
  // GetByte and SetByte do no range check; index is a byte offset from p and may be negative.
  static uint8_t GetByte(const void *p, int32_t index) { return BytePtr(p)[index]; }
  static void SetByte(void *p, int32_t index, uint8_t value) { BytePtr(p)[index] = value; }

private:
  static const uint8_t *BytePtr(const void *p) { return static_cast<const uint8_t *>(p); }
  static uint8_t *BytePtr(void *p) { return static_cast<uint8_t *>(p); }
  // The bytes of an array of plain values.
  template <class A> static std::span<const uint8_t> Bytes(const A &a) {
    // An empty array gives a zero-length span, so any positive count against it raises.
    return {reinterpret_cast<const uint8_t *>(a.data()), a.size() * sizeof(*a.data())};
  }
  template <class A> static std::span<uint8_t> BytesOf(A &a) {
    return {reinterpret_cast<uint8_t *>(a.data()), a.size() * sizeof(*a.data())};
  }
  // A count of zero or less copies nothing, as before; otherwise each array side is checked.
  static void Move(std::span<const uint8_t> src, int32_t srcOffset, std::span<uint8_t> dst, int32_t dstOffset,
                   int32_t count) {
    // The early return comes before any range check, so bad offsets go unnoticed when count is 0
    // or less.
    if (count <= 0)
      return;
    // Both ranges are checked before anything moves, so a failed check leaves dst untouched.
    detail::CheckByteRange(src.size(), srcOffset, count);
    detail::CheckByteRange(dst.size(), dstOffset, count);
    // memmove rather than memcpy because src and dst may be one array: CopyBytes(b, 0, b, 1, 3)
    // shifts three bytes one place right.
    std::memmove(dst.data() + dstOffset, src.data() + srcOffset, static_cast<size_t>(count));
  }
  static void Move(std::span<const uint8_t> src, int32_t srcOffset, uint8_t *dst, int32_t count) {
    if (count <= 0)
      return;
    detail::CheckByteRange(src.size(), srcOffset, count);
    std::memmove(dst, src.data() + srcOffset, static_cast<size_t>(count));
  }
  static void Move(const uint8_t *src, std::span<uint8_t> dst, int32_t dstOffset, int32_t count) {
    if (count <= 0)
      return;
    detail::CheckByteRange(dst.size(), dstOffset, count);
    std::memmove(dst.data() + dstOffset, src, static_cast<size_t>(count));
  }
};

// Drops const on the way, so the result can be written through. Whether that is allowed is the
// caller's matter. The int32_t and int64_t overloads differ only in offset width.
inline void *PtrOffset(const void *p, int32_t offset) {
  return const_cast<uint8_t *>(static_cast<const uint8_t *>(p) + offset);
}
inline void *PtrOffset(const void *p, int64_t offset) {
  return const_cast<uint8_t *>(static_cast<const uint8_t *>(p) + offset);
}
inline intptr_t PtrSubtract(const void *p1, const void *p2) {
  // The subtraction runs in uintptr_t and wraps, and the cast back to signed yields the byte
  // distance: p1 = p2 + 16 gives 16, and the reverse gives -16.
  return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(p1) - reinterpret_cast<uintptr_t>(p2));
}
inline int PtrCompare(const void *p1, const void *p2) {
  // Compares the integer values of the addresses, so pointers into unrelated objects are ordered
  // too. The result is -1, 0 or 1.
  uintptr_t a = reinterpret_cast<uintptr_t>(p1), b = reinterpret_cast<uintptr_t>(p2);
  return a < b ? -1 : (a > b ? 1 : 0);
}
inline int PtrCompare(const void *p1, int32_t offset1, const void *p2, int32_t offset2) {
  // Compares p1 + offset1 with p2 + offset2, as byte offsets.
  return PtrCompare(PtrOffset(p1, offset1), PtrOffset(p2, offset2));
}
inline int PtrCompare(const void *p1, int64_t offset1, const void *p2, int64_t offset2) {
  return PtrCompare(PtrOffset(p1, offset1), PtrOffset(p2, offset2));
}

// Swap the two bytes of every 16-bit unit; a trailing odd byte is left alone (and not copied).
void SwapByteOrder16(void *p, int32_t byteCount);
void CopySwapByteOrder16(const void *source, void *dest, int32_t byteCount);
inline uint32_t SwapByteOrder32(uint32_t v) {
  // A GCC/Clang builtin that reverses the four bytes: 0x11223344 becomes 0x44332211.
  return __builtin_bswap32(v);
}
bool ByteInArray(uint8_t b, const TBytes &bytes);

} // namespace bigcommerce
