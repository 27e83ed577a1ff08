// The field GF(2^255 - 19) in radix 2^51: five 64-bit limbs, products in unsigned __int128. Every
// operation runs in constant time; conditional moves and swaps use masks.
#pragma once
#include <cstdint>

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

// Little-endian bytes; bit 255 is ignored.
Fe FromBytes(const uint8_t In[32]);
// The unique representative below p, little-endian.
void ToBytes(uint8_t Out[32], const Fe &A);

Fe Add(const Fe &A, const Fe &B);
Fe Sub(const Fe &A, const Fe &B);
Fe Neg(const Fe &A);
Fe Mul(const Fe &A, const Fe &B);
Fe Sq(const Fe &A);
Fe MulSmall(const Fe &A, uint64_t B); // B below 2^20
Fe Invert(const Fe &A);               // A^(p - 2)
Fe Pow22523(const Fe &A);             // A^((p - 5) / 8)

// 1 when the canonical encoding's lowest bit is set.
int IsNegative(const Fe &A);
int IsZero(const Fe &A);
// Swap or move when Flag is 1, leave alone when 0.
void CSwap(Fe &A, Fe &B, uint64_t Flag);
void CMov(Fe &A, const Fe &B, uint64_t Flag);

} // namespace bigcommerce::f25519
