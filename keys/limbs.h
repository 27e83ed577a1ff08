// Magnitude arithmetic on vectors of 64-bit limbs (least significant first): the building blocks of
// TBigInteger and of the modular and polynomial units. Products use unsigned __int128.
#pragma once
#include <atomic>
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

// Whether the Montgomery products may use the BMI2 and ADX instructions (mulx, adcx, adox): the
// processor is asked once; switching it off makes every product take the portable code (tests run
// both).
bool CpuHasMulxAdx();
void SetMulxAdxEnabled(bool Enabled);
namespace detail {
extern std::atomic<int> MulxAdxState; // -1 until first asked, then 0 or 1
int DetectMulxAdx();
} // namespace detail
inline bool MulxAdxEnabled() {
  const int state = detail::MulxAdxState.load(std::memory_order_relaxed);
  return state < 0 ? detail::DetectMulxAdx() != 0 : state != 0;
}

} // namespace bigcommerce::limbs
