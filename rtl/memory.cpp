// Raw memory and secure zeroing.
#include "rtl/memory.h"

#include <cstdlib>
#include <cstring>

namespace bigcommerce {

void *GetMem(size_t size) {
  // Zero bytes returns nullptr without allocating. An allocation failure throws instead of
  // returning null.
  if (size == 0) return nullptr;
  void *p = std::malloc(size);
  if (!p) throw EOutOfMemory("Out of memory");
  return p;
}
void *AllocMem(size_t size) {
  if (size == 0) return nullptr;
  void *p = std::calloc(1, size);
  if (!p) throw EOutOfMemory("Out of memory");
  return p;
}
void ReallocMem(void *&p, size_t newSize) {
  if (newSize == 0) {
    std::free(p);
    p = nullptr;
    return;
  }
  // p is updated only on success, so after a throw it still holds the old block. A size of 0 frees
  // the block and nulls p.
  void *q = std::realloc(p, newSize);
  if (!q) throw EOutOfMemory("Out of memory");
  p = q;
}
void FreeMem(void *p) { std::free(p); }

long double ReadExtended(const void *p) {
  long double v = 0;
  // Exactly 10 bytes are copied into a zeroed value, so any bytes beyond them stay zero.
  std::memcpy(&v, p, 10);
  return v;
}
void WriteExtended(void *p, long double value) { std::memcpy(p, &value, 10); }

void SecureZero(void *p, size_t size) {
  // A null pointer or zero size does nothing.
  if (p && size) explicit_bzero(p, size);
}
void SecureZero(std::string &s) {
  SecureZero(s.data(), s.size());
  s.clear();
}
void SecureZero(std::u16string &s) {
  SecureZero(s.data(), s.size() * sizeof(char16_t));
  s.clear();
}
// Keeps the vector's length and zeroes only its bytes, unlike the string overloads, which also
// empty the string.
void SecureZero(std::vector<uint8_t> &v) { SecureZero(v.data(), v.size()); }
void SecureZero(TBytes &b) { SecureZero(b.data(), b.Length()); }

} // namespace bigcommerce
