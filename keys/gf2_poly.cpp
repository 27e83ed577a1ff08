// Polynomials over GF(2) held in TBigInteger bit strings (bit i is the coefficient of x^i): the term
// list of a trinomial or pentanomial field polynomial, reduction by it, products, squares, inverses
// and quotients, and the 32-bit carry-less word products.
#include <algorithm>
#include <utility>

#include "keys/big_integer.h"
#include "keys/limbs.h"

namespace bigcommerce {

using limbs::u128;

struct TPolynomialTerms {
  std::vector<int32_t> Exponents; // highest first, the constant term's 0 last
};

namespace {
using Limbs = std::vector<uint64_t>;

// Carry-less 64 x 64 -> 128-bit product with a 4-bit window.
u128 ClMul64(uint64_t a, uint64_t b) {
  u128 table[16];
  table[0] = 0;
  table[1] = a;
  for (int i = 2; i < 16; i += 2) {
    table[i] = table[i / 2] << 1;
    table[i + 1] = table[i] ^ a;
  }
  u128 r = 0;
  for (int shift = 60; shift >= 0; shift -= 4)
    r = (r << 4) ^ table[(b >> shift) & 15];
  return r;
}

// z ^= w * x^pos, for a pos that may reach below 0 (then only bits of w at or above -pos are set).
void XorAt(Limbs &z, uint64_t w, int64_t pos) {
  if (pos < 0) {
    z[0] ^= w >> (-pos);
    return;
  }
  size_t word = static_cast<size_t>(pos / 64);
  unsigned sh = static_cast<unsigned>(pos % 64);
  z[word] ^= w << sh;
  if (sh && word + 1 < z.size())
    z[word + 1] ^= w >> (64 - sh);
}

const TPolynomialTerms &TermsOf(const std::shared_ptr<const TPolynomialTerms> &Terms) {
  if (!Terms)
    throw EScError(seInvalidInputArgs);
  return *Terms;
}
} // namespace

void TBigInteger::PreparePolynomial() const {
  if (std::atomic_load_explicit(&Polynomial, std::memory_order_acquire))
    return;
  auto terms = std::make_shared<TPolynomialTerms>();
  for (size_t i = limbs::BitLength(Mag); i-- > 0;)
    if ((Mag[i / 64] >> (i % 64)) & 1)
      terms->Exponents.push_back(static_cast<int32_t>(i));
  // A trinomial or pentanomial with a constant term; anything else has no usable reduction.
  if ((terms->Exponents.size() != 3 && terms->Exponents.size() != 5) || terms->Exponents.back() != 0 || Neg)
    throw EScError(seInvalidInputArgs);
  std::atomic_store_explicit(&Polynomial, std::shared_ptr<const TPolynomialTerms>(std::move(terms)),
                             std::memory_order_release);
  ReductionBuilt.store(true, std::memory_order_release);
}

void TBigInteger::GetPolynomialExponents(TIntArr &Result) const {
  PreparePolynomial();
  Result = TIntArr(std::atomic_load(&Polynomial)->Exponents);
}

TBigInteger TBigInteger::F2mReduce(const TBigInteger &Poly) const {
  const TPolynomialTerms &terms = TermsOf(std::atomic_load(&Poly.Polynomial));
  const int64_t m = terms.Exponents[0];
  Limbs z = Mag;
  for (size_t j = z.size(); j-- > 0;) {
    const int64_t base = static_cast<int64_t>(j) * 64;
    if (base + 63 < m)
      break;
    const uint64_t mask = base >= m ? ~uint64_t(0) : ~((uint64_t(1) << (m - base)) - 1);
    // Folding can set bits of this limb again when a term lies within 64 of the degree.
    while (uint64_t w = z[j] & mask) {
      z[j] &= ~mask;
      for (size_t t = 1; t < terms.Exponents.size(); ++t)
        XorAt(z, w, base - m + terms.Exponents[t]);
    }
  }
  return FromLimbs(std::move(z));
}

TBigInteger TBigInteger::F2mMultiply(const TBigInteger &Other, const TBigInteger &Poly) const {
  TermsOf(std::atomic_load(&Poly.Polynomial));
  Limbs r(Mag.size() + Other.Mag.size() + 1, 0);
  for (size_t i = 0; i < Mag.size(); ++i)
    for (size_t j = 0; j < Other.Mag.size(); ++j) {
      u128 p = ClMul64(Mag[i], Other.Mag[j]);
      r[i + j] ^= static_cast<uint64_t>(p);
      r[i + j + 1] ^= static_cast<uint64_t>(p >> 64);
    }
  return FromLimbs(std::move(r)).F2mReduce(Poly);
}

TBigInteger TBigInteger::F2mSquare(const TBigInteger &Poly) const {
  TermsOf(std::atomic_load(&Poly.Polynomial));
  Limbs r(2 * Mag.size() + 1, 0);
  for (size_t i = 0; i < Mag.size(); ++i) {
    uint32_t lo = static_cast<uint32_t>(Mag[i]), hi = static_cast<uint32_t>(Mag[i] >> 32);
    r[2 * i] = static_cast<uint64_t>(SpreadLow16(lo)) | (static_cast<uint64_t>(SpreadHigh16(lo)) << 32);
    r[2 * i + 1] = static_cast<uint64_t>(SpreadLow16(hi)) | (static_cast<uint64_t>(SpreadHigh16(hi)) << 32);
  }
  return FromLimbs(std::move(r)).F2mReduce(Poly);
}

TBigInteger TBigInteger::F2mInverse(const TBigInteger &Poly) const {
  // Extended Euclid over GF(2)[x]: u = g1 * Self, v = g2 * Self (mod Poly).
  TBigInteger u = F2mReduce(Poly), v = Poly.Abs();
  TBigInteger g1 = FromLimbs({1}), g2 = FromLimbs({});
  for (;;) {
    if (u.IsZero())
      throw EScError(seInvalidInputArgs);
    if (u.IsOne())
      break;
    int32_t j = u.BitCount() - v.BitCount();
    if (j < 0) {
      std::swap(u, v);
      std::swap(g1, g2);
      j = -j;
    }
    u.XorWith(v.ShiftLeft(j));
    g1.XorWith(g2.ShiftLeft(j));
  }
  return g1.F2mReduce(Poly);
}

TBigInteger TBigInteger::F2mDivide(const TBigInteger &Other, const TBigInteger &Poly) const {
  return F2mMultiply(Other.F2mInverse(Poly), Poly);
}

void TBigInteger::CarrylessMul1x1(uint32_t &Hi, uint32_t &Lo, uint32_t A, uint32_t B) {
  u128 p = ClMul64(A, B);
  Lo = static_cast<uint32_t>(p);
  Hi = static_cast<uint32_t>(p >> 32);
}

void TBigInteger::CarrylessMul2x2(uint32_t R[4], uint32_t A1, uint32_t A0, uint32_t B1, uint32_t B0) {
  u128 p = ClMul64((static_cast<uint64_t>(A1) << 32) | A0, (static_cast<uint64_t>(B1) << 32) | B0);
  for (int i = 0; i < 4; ++i)
    R[i] = static_cast<uint32_t>(p >> (32 * i));
}

uint32_t TBigInteger::SpreadLow16(uint32_t W) {
  static const uint32_t spread[16] = {0, 1, 4, 5, 16, 17, 20, 21, 64, 65, 68, 69, 80, 81, 84, 85};
  return spread[W & 15] | (spread[(W >> 4) & 15] << 8) | (spread[(W >> 8) & 15] << 16) |
         (spread[(W >> 12) & 15] << 24);
}

uint32_t TBigInteger::SpreadHigh16(uint32_t W) {
  return SpreadLow16(W >> 16);
}

int TBigInteger::WordBitLength(uint32_t W) {
  return W ? 32 - __builtin_clz(W) : 0;
}

} // namespace bigcommerce
