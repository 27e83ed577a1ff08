// Word and byte-range routines shared by the ciphers, digests and random generators.
#include "crypto/crypto_utils.h"

namespace bigcommerce {

// Count is in words. Each word is read before it is written, so Src and Dst may be the same
// buffer.
void ByteSwap32Array(const void *Src, void *Dst, int Count) {
  for (int i = 0; i < Count; ++i)
    PutUInt32LE(ByteSwap32(GetUInt32LE(Src, 4 * i)), Dst, 4 * i);
}

void ByteSwap64Array(const void *Src, void *Dst, int Count) {
  for (int i = 0; i < Count; ++i)
    PutUInt64LE(ByteSwap64(GetUInt64LE(Src, 8 * i)), Dst, 8 * i);
}

// The offset is in 32-bit words but Count is in bytes. For example, Count 13 takes one 8-byte
// step, one 4-byte step and one single byte. Only Dest is checked for null.
void XorBuffer(void *Dest, int DestWordOffset, const void *Src, int Count) {
  if (!Dest || Count < 1)
    return;
  uint8_t *d = static_cast<uint8_t *>(Dest) + 4 * static_cast<size_t>(DestWordOffset);
  const uint8_t *s = static_cast<const uint8_t *>(Src);
  int i = 0;
  for (; i + 8 <= Count; i += 8)
    PutUInt64LE(GetUInt64LE(d, i) ^ GetUInt64LE(s, i), d, i);
  for (; i + 4 <= Count; i += 4)
    PutUInt32LE(GetUInt32LE(d, i) ^ GetUInt32LE(s, i), d, i);
  for (; i < Count; ++i)
    d[i] ^= s[i];
}

uint32_t LCGMixBytes(uint32_t State, uint8_t *Data, int Count) {
  if (!Data || Count < 1)
    return State;
  for (int i = 0; i < Count; ++i) {
    // Unsigned arithmetic wraps, which gives the mod 2^32 at no cost.
    State = (Data[i] ^ State) * 134775813u + 1u;
    Data[i] = static_cast<uint8_t>(State >> 24);
  }
  return State;
}

int CompareBytes(const void *A, const void *B, int Count) {
  const uint8_t *a = static_cast<const uint8_t *>(A), *b = static_cast<const uint8_t *>(B);
  for (int i = 0; i < Count; ++i)
    if (a[i] != b[i])
      return int(b[i]) - int(a[i]);
  return 0;
}

int ConstantTimeCompare(const void *A, const void *B, int Count) {
  // Volatile reads and the missing early exit make the time depend only on Count. The result is 0
  // only when every pair matches.
  const volatile uint8_t *a = static_cast<const uint8_t *>(A);
  const volatile uint8_t *b = static_cast<const uint8_t *>(B);
  uint8_t r = 0;
  for (int i = 0; i < Count; ++i)
    r |= a[i] ^ b[i];
  return r;
}

void ReverseBytes(void *Data, int Offset, int Count) {
  uint8_t *p = static_cast<uint8_t *>(Data) + Offset;
  // Does nothing when Count is below 2.
  for (int i = 0, j = Count - 1; i < j; ++i, --j)
    std::swap(p[i], p[j]);
}

} // namespace bigcommerce
