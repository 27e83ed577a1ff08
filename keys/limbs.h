// Magnitude arithmetic on vectors of 64-bit limbs (least significant first): the building blocks of
// TBigInteger and of the modular and polynomial units. Products use unsigned __int128.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bigcommerce::limbs {

using Limbs = std::vector<uint64_t>;
using u128 = unsigned __int128;

inline void Trim(Limbs &a) {
  while (!a.empty() && a.back() == 0)
    a.pop_back();
}

// -1, 0 or 1 comparing two trimmed magnitudes.
int Compare(const Limbs &a, const Limbs &b);
Limbs Add(const Limbs &a, const Limbs &b);
// a - b for a >= b.
Limbs Sub(const Limbs &a, const Limbs &b);
Limbs Mul(const Limbs &a, const Limbs &b);
Limbs ShiftLeft(const Limbs &a, unsigned bits);
Limbs ShiftRight(const Limbs &a, unsigned bits);
// Quotient and remainder of a by a non-zero b (Knuth's algorithm D).
void DivMod(const Limbs &a, const Limbs &b, Limbs *q, Limbs *r);
// Divides a in place by a single non-zero limb and returns the remainder.
uint64_t DivSmall(Limbs &a, uint64_t d);
// a := a * m + add.
void MulAddSmall(Limbs &a, uint64_t m, uint64_t add);
size_t BitLength(const Limbs &a);

} // namespace bigcommerce::limbs
