// lookup3 hashing over bytes and strings.
#include "foundation/hash_lookup3.h"

namespace bigcommerce {

namespace {

inline uint32_t Rot(uint32_t x, int k) {
  // k is between 4 and 25 at every call here, so both shift counts stay below 32.
  return (x << k) | (x >> (32 - k));
}

// Mixes the three state words after each full 12-byte block. The shift amounts and the order of
// steps are part of every hash value, so changing any step changes all stored hashes.
inline void Mix(uint32_t &a, uint32_t &b, uint32_t &c) {
  a -= c;
  a ^= Rot(c, 4);
  c += b;
  b -= a;
  b ^= Rot(a, 6);
  a += c;
  c -= b;
  c ^= Rot(b, 8);
  b += a;
  a -= c;
  a ^= Rot(c, 16);
  c += b;
  b -= a;
  b ^= Rot(a, 19);
  a += c;
  c -= b;
  c ^= Rot(b, 4);
  b += a;
}

// The final avalanche, applied once after the tail is added; c alone becomes the result.
inline void Final(uint32_t &a, uint32_t &b, uint32_t &c) {
  c ^= b;
  c -= Rot(b, 14);
  a ^= c;
  a -= Rot(c, 11);
  b ^= a;
  b -= Rot(a, 25);
  c ^= b;
  c -= Rot(b, 16);
  a ^= c;
  a -= Rot(c, 4);
  b ^= a;
  b -= Rot(a, 14);
  c ^= b;
  c -= Rot(b, 24);
}

// Little-endian word of up to four bytes.
inline uint32_t Word(const uint8_t *k, uint32_t n) {
  uint32_t v = 0;
  // Builds the word little-endian whatever the host order, and reads only n bytes, so a short tail
  // never reads past the input.
  for (uint32_t i = 0; i < n; ++i)
    v |= uint32_t(k[i]) << (8 * i);
  return v;
}

} // namespace

uint32_t HashLookup3(const void *data, uint32_t length, uint32_t initValue) {
  const uint8_t *k = static_cast<const uint8_t *>(data);
  uint32_t a, b, c;
  // For a 5-byte input with initValue 0, each word starts at 0xDEADBEEF + 20.
  a = b = c = 0xDEADBEEFu + 4u * length + initValue;
  // Strictly greater than 12, so a last block of exactly 12 bytes goes through the tail path and
  // Final, not Mix.
  while (length > 12) {
    a += Word(k, 4);
    b += Word(k + 4, 4);
    c += Word(k + 8, 4);
    Mix(a, b, c);
    length -= 12;
    k += 12;
  }
  // Only an empty input reaches here with nothing left, and it returns the seed without Final.
  if (length == 0)
    return c;
  // A tail of 1 to 12 bytes: 7 bytes add bytes 0 to 3 to a and bytes 4 to 6 to b, and leave c as
  // it is.
  a += Word(k, length < 4 ? length : 4);
  if (length > 4)
    b += Word(k + 4, length < 8 ? length - 4 : 4);
  if (length > 8)
    c += Word(k + 8, length - 8);
  Final(a, b, c);
  return c;
}

uint32_t HashAnsiString(const std::string &s, uint32_t initValue) {
  return HashLookup3(s.data(), static_cast<uint32_t>(s.size()), initValue);
}

uint32_t HashUTF8String(const std::string &s, uint32_t initValue) {
  return HashAnsiString(s, initValue);
}

uint32_t HashWideString(const std::u16string &w, uint32_t initValue) {
  // char16_t units are stored little-endian on this platform.
  return HashLookup3(w.data(), static_cast<uint32_t>(w.size() * 2), initValue);
}

int32_t GetSmoothDivisor(int32_t n, int32_t limit) {
  // Larger factors are tried first. For n = 360 and limit 100: 5 gives 5; 3 gives 15, then 45, and
  // another 3 would make 135, so that stops; 2 gives 90, and another 2 would make 180; the result
  // is 90.
  static const int32_t kFactors[] = {7, 5, 3, 2};
  int32_t result = 1;
  for (int32_t p : kFactors) {
    while (n > 1 && n % p == 0) {
      int64_t next = int64_t(result) * p;
      if (next < limit) {
        n /= p;
        result = static_cast<int32_t>(next);
      } else if (next == limit) {
        return limit;
      } else {
        break;
      }
    }
    // Stops early once n has no factors left.
    if (n <= 1)
      break;
  }
  return result;
}

} // namespace bigcommerce
