// The common layer under every cipher and digest: the transform interfaces through which a cipher or
// hash is driven without knowing its class, the cipher modes, and small word and byte-range routines
// (rotations, byte order, XOR into word-addressed blocks, comparisons, the LCG byte mixer).
// No routine checks bounds: callers guarantee that every range lies inside its buffer.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>

#include "rtl/dynarray.h"
#include "rtl/interfaces.h"
#include "rtl/memory.h"

namespace bigcommerce {

enum TCipherMode : uint8_t { cmECB, cmCBC, cmCTR, cmGCM };

// Cipher transform, served by TSymmetricAlgorithm. {AE5FFE08-1D09-4452-91C8-122B05513FEB}
class ICryptoTransform : public virtual IInterface {
public:
  virtual void TransformBlock(TBytes &Data, int Offset, int Count) = 0;
  virtual int TransformBlockTo(const TBytes &Input, int InOffset, int Count, TBytes &Output,
                               int OutOffset) = 0;
  virtual void TransformFinalBlock(TBytes &Data, int Offset, int Count) = 0;
  virtual void SetIVRange(const uint8_t *Data, int Offset, int Count) = 0;
  virtual void IncrementCounter() = 0;
  virtual void IncrementNonce() = 0;
  virtual TBytes ComputeTag(const uint8_t *Data, int Offset, int Count) = 0;
  virtual void SetAAD(const TBytes &AAD) = 0;
  virtual void SetAADRange(const uint8_t *Data, int Offset, int Count) = 0;
  virtual void SetTag(const uint8_t *Data, int Offset, int Count) = 0;
  virtual TCipherMode GetMode() const = 0;
  virtual void SetMode(TCipherMode Value) = 0;
  virtual TBytes GetTag() const = 0;
  virtual int GetTransformBlockSize() const = 0;
};

// Digest transform, served by THashAlgorithm. {2FA7F01B-FBAF-4357-A302-596DA966CD45}
class IHashTransform : public virtual IInterface {
public:
  virtual TBytes ComputeHash(const TBytes &Data) = 0;
  virtual TBytes ComputeHashRange(const TBytes &Data, int Offset, int Count) = 0;
  virtual int GetHashSize() const = 0;
};

inline uint32_t RotateLeft32(uint32_t Value, unsigned Count) {
  Count &= 31;
  return Count ? (Value << Count) | (Value >> (32 - Count)) : Value;
}
inline uint32_t ReverseBits4(uint32_t Value) {
  return ((Value & 1) << 3) | ((Value & 2) << 1) | ((Value & 4) >> 1) | ((Value & 8) >> 3);
}
inline uint32_t ByteSwap32(uint32_t Value) {
  return __builtin_bswap32(Value);
}
inline uint64_t ByteSwap64(uint64_t Value) {
  return __builtin_bswap64(Value);
}
void ByteSwap32Array(const void *Src, void *Dst, int Count);
void ByteSwap64Array(const void *Src, void *Dst, int Count);

// Dest[4 * DestWordOffset + i] ^= Src[i] for i below Count; nothing when Dest is null.
void XorBuffer(void *Dest, int DestWordOffset, const void *Src, int Count);

// State := ((Data[i] xor State) * 134775813 + 1) mod 2^32, Data[i] := State shr 24, per byte.
uint32_t LCGMixBytes(uint32_t State, uint8_t *Data, int Count);
inline uint32_t LCGMixBytesEx(uint32_t State, uint8_t *Data, int Count) {
  return LCGMixBytes(State, Data, Count);
}

// 0 when equal (or Count < 1), else B[i] - A[i] at the first differing index.
int CompareBytes(const void *A, const void *B, int Count);
inline int CompareBytesEx(const void *A, const void *B, int Count) {
  return CompareBytes(A, B, Count);
}
// Zeroes a few dozen bytes of secrets in place with inline stores that the compiler keeps: the empty
// assembly statement tells it the memory is read afterwards. For small stack buffers on hot paths,
// where the library call of SecureZero would cost more than the stores.
inline void WipeSmall(void *P, size_t Size) {
  std::memset(P, 0, Size);
  __asm__ __volatile__("" : : "r"(P) : "memory");
}

// OR of A[i] xor B[i] over all Count pairs, without early exit.
int ConstantTimeCompare(const void *A, const void *B, int Count);

void ReverseBytes(void *Data, int Offset, int Count);

inline uint32_t GetUInt32LE(const void *Data, int Offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(Data) + Offset, 4);
  return v;
}
inline void PutUInt32LE(uint32_t Value, TBytes &Buffer, int Offset) {
  std::memcpy(Buffer.data() + Offset, &Value, 4);
}
inline void PutUInt32LE(uint32_t Value, void *Data, int Offset) {
  std::memcpy(static_cast<uint8_t *>(Data) + Offset, &Value, 4);
}
inline uint32_t GetUInt32BE(const void *Data, int Offset) {
  return ByteSwap32(GetUInt32LE(Data, Offset));
}
inline void PutUInt32BE(uint32_t Value, void *Data, int Offset) {
  PutUInt32LE(ByteSwap32(Value), Data, Offset);
}
inline uint64_t GetUInt64LE(const void *Data, int Offset) {
  uint64_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(Data) + Offset, 8);
  return v;
}
inline void PutUInt64LE(uint64_t Value, void *Data, int Offset) {
  std::memcpy(static_cast<uint8_t *>(Data) + Offset, &Value, 8);
}
inline uint64_t GetUInt64BE(const void *Data, int Offset) {
  return ByteSwap64(GetUInt64LE(Data, Offset));
}
inline void PutUInt64BE(uint64_t Value, void *Data, int Offset) {
  PutUInt64LE(ByteSwap64(Value), Data, Offset);
}

} // namespace bigcommerce
