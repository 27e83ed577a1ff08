// Out-of-line parts of the byte helpers: heap blocks, string copies from raw memory, 16-bit swaps and
// the 10-byte extended layout.
#include "foundation/byte_conversion.h"

#include "rtl/memory.h"

namespace bigcommerce {

static_assert(sizeof(long double) >= 10, "the extended value needs the x87 80-bit format");

TBytes CRBitConverter::ExtendedToBytes(long double v) {
  TBytes b(10);
  std::memcpy(b.data(), &v, 10); // x87 layout: mantissa, then sign and exponent
  return b;
}

long double CRBitConverter::BytesToExtended(const TBytes &b) {
  detail::CheckByteRange(b.Length(), 0, 10);
  long double v = 0;
  std::memcpy(&v, b.data(), 10);
  return v;
}

void *Marshal::AllocMemory(size_t size) {
  return GetMem(size);
}

void *Marshal::ReallocMemory(void *p, size_t newSize) {
  ReallocMem(p, newSize);
  return p;
}

void Marshal::FreeMemory(void *p) {
  FreeMem(p);
}

std::string Marshal::PtrToAnsiString(const void *p) {
  return p ? std::string(static_cast<const char *>(p)) : std::string();
}

std::string Marshal::PtrToAnsiStringLen(const void *p, int32_t len) {
  if (len <= 0)
    return std::string();
  return std::string(static_cast<const char *>(p), static_cast<size_t>(len));
}

std::u16string Marshal::PtrToWideString(const void *p) {
  return p ? std::u16string(static_cast<const char16_t *>(p)) : std::u16string();
}

std::u16string Marshal::PtrToWideStringLen(const void *p, int32_t len) {
  if (len <= 0)
    return std::u16string();
  std::u16string w(static_cast<size_t>(len), u'\0');
  std::memcpy(w.data(), p, static_cast<size_t>(len) * 2);
  return w;
}

// std::string and std::u16string always keep a terminating zero, so c_str() of an empty string is
// already a valid address of a zero unit.
const char *Marshal::StringToPtr(const std::string &s) {
  return s.c_str();
}
const char16_t *Marshal::StringToPtr(const std::u16string &s) {
  return s.c_str();
}

void Marshal::CopyBytesToPtr(const TBytes &source, int32_t startIndex, void *dest, int32_t count) {
  Buffer::CopyBytesToPtr(source, startIndex, dest, 0, count);
}

void Marshal::CopyPtrToBytes(const void *source, TBytes &dest, int32_t startIndex, int32_t count) {
  Buffer::CopyPtrToBytes(source, 0, dest, startIndex, count);
}

void CopySwapByteOrder16(const void *source, void *dest, int32_t byteCount) {
  const uint8_t *s = static_cast<const uint8_t *>(source);
  uint8_t *d = static_cast<uint8_t *>(dest);
  int32_t units = byteCount / 2;
  // Eight bytes per step while they last, then the odd 16-bit units.
  int32_t i = 0;
  for (; i + 4 <= units; i += 4) {
    uint64_t v;
    std::memcpy(&v, s + 2 * i, 8);
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    std::memcpy(d + 2 * i, &v, 8);
  }
  for (; i < units; ++i) {
    uint8_t a = s[2 * i], b = s[2 * i + 1];
    d[2 * i] = b;
    d[2 * i + 1] = a;
  }
}

void SwapByteOrder16(void *p, int32_t byteCount) {
  CopySwapByteOrder16(p, p, byteCount);
}

bool ByteInArray(uint8_t b, const TBytes &bytes) {
  return bytes.Length() && std::memchr(bytes.data(), b, bytes.Length()) != nullptr;
}

} // namespace bigcommerce
