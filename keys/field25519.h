// The field GF(2^255 - 19) in radix 2^51: five 64-bit limbs, products in unsigned __int128. Every
// operation runs in constant time; conditional moves and swaps use masks.
#pragma once
#include <cstdint>
#include <cstring>

namespace bigcommerce::f25519 {

struct Fe {
  uint64_t v[5];
};

inline constexpr Fe Zero() {
  return Fe{{0, 0, 0, 0, 0}};
}
inline constexpr Fe One() {
  return Fe{{1, 0, 0, 0, 0}};
}
inline Fe FromSmall(uint64_t x) {
  return Fe{{x, 0, 0, 0, 0}};
}

// Little-endian bytes; bit 255 is ignored. ToBytes gives the unique representative below p.
// Sq, Mul and MulSmall (B below 2^20) take limbs below 2^54; Add and Sub return carried limbs.
// IsNegative is the lowest bit of the canonical encoding. CSwap and CMov act when Flag is 1.
Fe Invert(const Fe &A);   // A^(p - 2)
Fe Pow22523(const Fe &A); // A^((p - 5) / 8)

namespace detail {
using u128 = unsigned __int128;
constexpr uint64_t Mask51 = (uint64_t(1) << 51) - 1;

inline uint64_t Load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Brings every limb below 2^51 plus a small excess (the top carry re-enters limb 0 times 19).
inline Fe Carry(const Fe &A) {
  Fe r = A;
  uint64_t c;
  c = r.v[0] >> 51, r.v[0] &= Mask51, r.v[1] += c;
  c = r.v[1] >> 51, r.v[1] &= Mask51, r.v[2] += c;
  c = r.v[2] >> 51, r.v[2] &= Mask51, r.v[3] += c;
  c = r.v[3] >> 51, r.v[3] &= Mask51, r.v[4] += c;
  c = r.v[4] >> 51, r.v[4] &= Mask51, r.v[0] += c * 19;
  c = r.v[0] >> 51, r.v[0] &= Mask51, r.v[1] += c;
  return r;
}

inline Fe CarryWide(u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
  Fe o;
  r1 += static_cast<uint64_t>(r0 >> 51);
  o.v[0] = static_cast<uint64_t>(r0) & Mask51;
  r2 += static_cast<uint64_t>(r1 >> 51);
  o.v[1] = static_cast<uint64_t>(r1) & Mask51;
  r3 += static_cast<uint64_t>(r2 >> 51);
  o.v[2] = static_cast<uint64_t>(r2) & Mask51;
  r4 += static_cast<uint64_t>(r3 >> 51);
  o.v[3] = static_cast<uint64_t>(r3) & Mask51;
  uint64_t c = static_cast<uint64_t>(r4 >> 51);
  o.v[4] = static_cast<uint64_t>(r4) & Mask51;
  o.v[0] += c * 19;
  o.v[1] += o.v[0] >> 51;
  o.v[0] &= Mask51;
  return o;
}

} // namespace detail
using namespace detail;

inline Fe FromBytes(const uint8_t In[32]) {
  Fe r;
  r.v[0] = Load64(In) & Mask51;
  r.v[1] = (Load64(In + 6) >> 3) & Mask51;
  r.v[2] = (Load64(In + 12) >> 6) & Mask51;
  r.v[3] = (Load64(In + 19) >> 1) & Mask51;
  r.v[4] = (Load64(In + 24) >> 12) & Mask51;
  return r;
}

inline void ToBytes(uint8_t Out[32], const Fe &A) {
  Fe t = Carry(Carry(A));
  // t < 2^255 + small; subtract p when t >= p: q is 1 exactly then.
  uint64_t q = (t.v[0] + 19) >> 51;
  q = (t.v[1] + q) >> 51;
  q = (t.v[2] + q) >> 51;
  q = (t.v[3] + q) >> 51;
  q = (t.v[4] + q) >> 51;
  t.v[0] += 19 * q;
  t.v[1] += t.v[0] >> 51, t.v[0] &= Mask51;
  t.v[2] += t.v[1] >> 51, t.v[1] &= Mask51;
  t.v[3] += t.v[2] >> 51, t.v[2] &= Mask51;
  t.v[4] += t.v[3] >> 51, t.v[3] &= Mask51;
  t.v[4] &= Mask51;
  uint64_t w[4] = {t.v[0] | (t.v[1] << 51), (t.v[1] >> 13) | (t.v[2] << 38), (t.v[2] >> 26) | (t.v[3] << 25),
                   (t.v[3] >> 39) | (t.v[4] << 12)};
  std::memcpy(Out, w, 32);
}

inline Fe Add(const Fe &A, const Fe &B) {
  Fe r;
  for (int i = 0; i < 5; ++i)
    r.v[i] = A.v[i] + B.v[i];
  return Carry(r);
}

inline Fe Sub(const Fe &A, const Fe &B) {
  // A + 4p - B keeps every limb positive for inputs below 2^53.
  Fe r;
  r.v[0] = A.v[0] + 0x1FFFFFFFFFFFB4 - B.v[0];
  for (int i = 1; i < 5; ++i)
    r.v[i] = A.v[i] + 0x1FFFFFFFFFFFFC - B.v[i];
  return Carry(r);
}

// Add and Sub without the carry, for operands of Mul and Sq only: on carried inputs (limbs below
// 2^51 plus a small excess) the limbs stay below 2^54.
inline Fe AddNoCarry(const Fe &A, const Fe &B) {
  Fe r;
  for (int i = 0; i < 5; ++i)
    r.v[i] = A.v[i] + B.v[i];
  return r;
}

inline Fe SubNoCarry(const Fe &A, const Fe &B) {
  Fe r;
  r.v[0] = A.v[0] + 0x1FFFFFFFFFFFB4 - B.v[0];
  for (int i = 1; i < 5; ++i)
    r.v[i] = A.v[i] + 0x1FFFFFFFFFFFFC - B.v[i];
  return r;
}

inline Fe Neg(const Fe &A) {
  return Sub(Zero(), A);
}

inline Fe Mul(const Fe &A, const Fe &B) {
  const uint64_t a0 = A.v[0], a1 = A.v[1], a2 = A.v[2], a3 = A.v[3], a4 = A.v[4];
  const uint64_t b0 = B.v[0], b1 = B.v[1], b2 = B.v[2], b3 = B.v[3], b4 = B.v[4];
  const uint64_t b1_19 = b1 * 19, b2_19 = b2 * 19, b3_19 = b3 * 19, b4_19 = b4 * 19;
  u128 r0 = (u128)a0 * b0 + (u128)a1 * b4_19 + (u128)a2 * b3_19 + (u128)a3 * b2_19 + (u128)a4 * b1_19;
  u128 r1 = (u128)a0 * b1 + (u128)a1 * b0 + (u128)a2 * b4_19 + (u128)a3 * b3_19 + (u128)a4 * b2_19;
  u128 r2 = (u128)a0 * b2 + (u128)a1 * b1 + (u128)a2 * b0 + (u128)a3 * b4_19 + (u128)a4 * b3_19;
  u128 r3 = (u128)a0 * b3 + (u128)a1 * b2 + (u128)a2 * b1 + (u128)a3 * b0 + (u128)a4 * b4_19;
  u128 r4 = (u128)a0 * b4 + (u128)a1 * b3 + (u128)a2 * b2 + (u128)a3 * b1 + (u128)a4 * b0;
  return CarryWide(r0, r1, r2, r3, r4);
}

inline Fe Sq(const Fe &A) {
  const uint64_t a0 = A.v[0], a1 = A.v[1], a2 = A.v[2], a3 = A.v[3], a4 = A.v[4];
  const uint64_t d0 = a0 * 2, d1 = a1 * 2, d2 = a2 * 2 * 19, d4 = a4 * 19, d3 = a3 * 19;
  u128 r0 = (u128)a0 * a0 + (u128)d4 * d1 + (u128)d2 * a3;
  u128 r1 = (u128)d0 * a1 + (u128)d4 * a2 * 2 + (u128)a3 * d3;
  u128 r2 = (u128)d0 * a2 + (u128)a1 * a1 + (u128)d4 * a3 * 2;
  u128 r3 = (u128)d0 * a3 + (u128)d1 * a2 + (u128)a4 * d4;
  u128 r4 = (u128)d0 * a4 + (u128)d1 * a3 + (u128)a2 * a2;
  return CarryWide(r0, r1, r2, r3, r4);
}

inline Fe SqTimes(Fe A, int Count) {
  for (int i = 0; i < Count; ++i)
    A = Sq(A);
  return A;
}

inline Fe MulSmall(const Fe &A, uint64_t B) {
  return CarryWide((u128)A.v[0] * B, (u128)A.v[1] * B, (u128)A.v[2] * B, (u128)A.v[3] * B, (u128)A.v[4] * B);
}

inline int IsNegative(const Fe &A) {
  uint8_t s[32];
  ToBytes(s, A);
  return s[0] & 1;
}

inline int IsZero(const Fe &A) {
  uint8_t s[32];
  ToBytes(s, A);
  uint8_t acc = 0;
  for (uint8_t b : s)
    acc |= b;
  return ((static_cast<unsigned>(acc) - 1) >> 8) & 1;
}

inline void CSwap(Fe &A, Fe &B, uint64_t Flag) {
  const uint64_t mask = 0 - Flag;
  for (int i = 0; i < 5; ++i) {
    uint64_t x = (A.v[i] ^ B.v[i]) & mask;
    A.v[i] ^= x;
    B.v[i] ^= x;
  }
}

inline void CMov(Fe &A, const Fe &B, uint64_t Flag) {
  const uint64_t mask = 0 - Flag;
  for (int i = 0; i < 5; ++i)
    A.v[i] ^= (A.v[i] ^ B.v[i]) & mask;
}

} // namespace bigcommerce::f25519
