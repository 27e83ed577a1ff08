// Fixed-size binary-field curve arithmetic with the López-Dahab Montgomery ladder.
#include "keys/ec_f2m_engine.h"

#include <array>
#include <map>
#include <mutex>
#include <vector>
#include <wmmintrin.h>

#include "crypto/cpu_features.h"
#include "rtl/memory.h"

namespace bigcommerce {

namespace {

// 64 x 64 -> 128-bit carry-less product: one instruction, or 64 masked shifts.
__attribute__((target("pclmul,sse2"))) void ClMulHardware(uint64_t A, uint64_t B, uint64_t &Lo,
                                                          uint64_t &Hi) {
  // Immediate 0 multiplies the low 64-bit halves of both operands, and the 128-bit result is split
  // into its two words.
  __m128i r = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(A)),
                                   _mm_set_epi64x(0, static_cast<long long>(B)), 0);
  Lo = static_cast<uint64_t>(_mm_cvtsi128_si64(r));
  Hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(r, r)));
}

// Each bit of B becomes an all-ones or all-zero mask instead of a branch. For Hi, i = 0 is skipped
// because a shift by 64 is undefined.
void ClMulPortable(uint64_t A, uint64_t B, uint64_t &Lo, uint64_t &Hi) {
  uint64_t lo = 0, hi = 0;
  for (unsigned i = 0; i < 64; ++i) {
    const uint64_t mask = 0 - ((B >> i) & 1);
    lo ^= (A << i) & mask;
    hi ^= (i ? A >> (64 - i) : 0) & mask;
  }
  Lo = lo;
  Hi = hi;
}

// Field elements are N 64-bit words, least significant first, for a polynomial of degree at most
// 64·N; Terms[0] is the degree.
template <size_t N> class TF2mEngine final : public TF2mCurveEngine {
  using Fe = std::array<uint64_t, N>;

public:
  TF2mEngine(std::vector<int32_t> Exponents, const TBigInteger &B, size_t Bits)
      : Terms(std::move(Exponents)), Degree(Terms[0]), LadderBits(Bits) {
    Bc = Load(B);
  }

  bool Multiply(const TBigInteger &X, const TBigInteger &Y, const TBigInteger &Scalar, TBigInteger &RX,
                TBigInteger &RY) const override {
    // Hardware is a per-thread static because it is set inside a const method of an engine shared
    // between threads.
    Hardware = CpuHasPclmul(); // read per call: the portable product can be chosen at run time
    const Fe x = Load(X), y = Load(Y);
    const std::vector<uint64_t> &k = Scalar.Magnitude();
    const size_t bits = std::max(LadderBits, static_cast<size_t>(Scalar.BitCount()));
    // R0 = O, R1 = P; R1 - R0 = P throughout.
    Fe x1{}, z1{}, x2 = x, z2{};
    x1[0] = 1;
    z2[0] = 1;
    uint64_t swap = 0;
    // The loop runs at least LadderBits times, whatever the scalar's leading zeros. swap holds the
    // previous bit, so the pair swaps only when consecutive bits differ. Example: bits 1 then 1
    // swap once and stay swapped. The swap after the loop undoes the last state.
    for (size_t i = bits; i-- > 0;) {
      const uint64_t bit = i / 64 < k.size() ? (k[i / 64] >> (i % 64)) & 1 : 0;
      swap ^= bit;
      CSwap(x1, x2, swap);
      CSwap(z1, z2, swap);
      swap = bit;
      // R1 := R0 + R1 (difference x), R0 := 2·R0.
      Fe t1, t2, s;
      // Addition with the fixed difference x: Z2 = (X1·Z2 + X2·Z1)^2 and X2 = x·Z2 +
      // (X1·Z2)·(X2·Z1).
      Mul(t1, x1, z2);
      Mul(t2, x2, z1);
      Fe sum = AddF(t1, t2);
      Mul(z2, sum, sum);
      Mul(s, t1, t2);
      Mul(x2, x, z2);
      x2 = AddF(x2, s);
      Fe xx, zz;
      // Doubling: Z1 = X1^2·Z1^2 and X1 = X1^4 + b·Z1^4, with squarings done through Mul.
      Mul(xx, x1, x1);
      Mul(zz, z1, z1);
      Mul(z1, xx, zz);
      Mul(xx, xx, xx);
      Mul(zz, zz, zz);
      Mul(zz, zz, Bc);
      x1 = AddF(xx, zz);
    }
    CSwap(x1, x2, swap);
    CSwap(z1, z2, swap);
    if (IsZero(z1))
      return false;   // k·P = O
    if (IsZero(z2)) { // (k + 1)·P = O, so k·P = -P = (x, x + y)
      RX = Store(x);
      RY = Store(AddF(x, y));
      return true;
    }
    // y-recovery: with D = x·Z1·Z2, x3 = X1·x·Z2 / D and
    // y3 = (x + x3)·((X1 + x·Z1)(X2 + x·Z2) + (x^2 + y)·Z1·Z2) / D + y.
    Fe z1z2, d, inv, x3, a, b, c, xsq;
    Mul(z1z2, z1, z2);
    Mul(d, x, z1z2);
    // d is nonzero here: both Z values were just tested, and Ladder sends x = 0 to the generic
    // method.
    inv = Invert(d);
    Mul(x3, x1, x);
    Mul(x3, x3, z2);
    Mul(x3, x3, inv);
    Mul(a, x, z1);
    a = AddF(a, x1);
    Mul(b, x, z2);
    b = AddF(b, x2);
    Mul(a, a, b);
    Mul(xsq, x, x);
    c = AddF(xsq, y);
    Mul(c, c, z1z2);
    a = AddF(a, c);
    Mul(a, a, inv);
    Mul(a, a, AddF(x, x3));
    RX = Store(x3);
    RY = Store(AddF(a, y));
    return true;
  }

private:
  static Fe Load(const TBigInteger &V) {
    Fe f{};
    const std::vector<uint64_t> &m = V.Magnitude();
    for (size_t i = 0; i < m.size() && i < N; ++i)
      f[i] = m[i];
    return f;
  }
  static TBigInteger Store(const Fe &V) {
    return TBigInteger::FromLimbs(std::vector<uint64_t>(V.begin(), V.end()));
  }
  static Fe AddF(const Fe &A, const Fe &B) {
    Fe r;
    for (size_t i = 0; i < N; ++i)
      r[i] = A[i] ^ B[i];
    return r;
  }
  static bool IsZero(const Fe &A) {
    uint64_t acc = 0;
    for (uint64_t w : A)
      acc |= w;
    return acc == 0;
  }
  // Flag must be 0 or 1. It becomes an all-zero or all-ones mask, so both arrays are read and
  // written either way.
  static void CSwap(Fe &A, Fe &B, uint64_t Flag) {
    const uint64_t mask = 0 - Flag;
    for (size_t i = 0; i < N; ++i) {
      const uint64_t t = (A[i] ^ B[i]) & mask;
      A[i] ^= t;
      B[i] ^= t;
    }
  }

  // z ^= W·x^Pos over 2N words; Pos is public and at least 0.
  static void XorAt(uint64_t *Z, uint64_t W, size_t Pos) {
    // sh = 0 needs no spill into the next word, and a shift by 64 would be undefined. Bits that
    // would pass word 2N - 1 are dropped.
    const size_t word = Pos / 64, sh = Pos % 64;
    Z[word] ^= W << sh;
    if (sh && word + 1 < 2 * N)
      Z[word + 1] ^= W >> (64 - sh);
  }

  // A schoolbook product of N×N word pairs goes into 2N words. Reduction then uses x^Degree = sum
  // of x^Terms[t], moving a bit at p to p - (Degree - Terms[t]) for each t. Example: Degree 163
  // gives N = 3, and word 2 keeps bits 128..162 while folding 163..191.
  void Mul(Fe &R, const Fe &A, const Fe &B) const {
    uint64_t z[2 * N] = {};
    for (size_t i = 0; i < N; ++i)
      for (size_t j = 0; j < N; ++j) {
        uint64_t lo, hi;
        if (Hardware)
          ClMulHardware(A[i], B[j], lo, hi);
        else
          ClMulPortable(A[i], B[j], lo, hi);
        z[i + j] ^= lo;
        z[i + j + 1] ^= hi;
      }
    // Fold every bit at or above the degree down by the polynomial's other terms, top word first;
    // every term lies at least 64 below the degree, so one pass per word is enough.
    for (size_t j = 2 * N; j-- > 0;) {
      const size_t base = j * 64;
      if (base + 63 < Degree)
        break;
      const uint64_t mask = base >= Degree ? ~uint64_t(0) : ~((uint64_t(1) << (Degree - base)) - 1);
      const uint64_t w = z[j] & mask;
      z[j] ^= w;
      for (size_t t = 1; t < Terms.size(); ++t) {
        const size_t shiftDown = Degree - static_cast<size_t>(Terms[t]);
        if (base >= shiftDown)
          XorAt(z, w, base - shiftDown);
        else
          z[0] ^= w >> (shiftDown - base); // only the bits at or above the degree move, never below 0
      }
    }
    for (size_t i = 0; i < N; ++i)
      R[i] = z[i];
    SecureZero(z, sizeof(z));
  }

  // A^(2^m - 2) = (A^(2^(m-1) - 1))^2.
  Fe Invert(const Fe &A) const {
    // The loop runs Degree - 2 times, each step turning A^(2^i - 1) into A^(2^(i+1) - 1). r ends
    // at A^(2^(Degree-1) - 1) before the last squaring; a zero input gives zero.
    Fe r = A;
    for (size_t i = 1; i + 1 < Degree; ++i) {
      Mul(r, r, r);
      Mul(r, r, A);
    }
    Mul(r, r, r);
    return r;
  }

  std::vector<int32_t> Terms;
  size_t Degree;
  size_t LadderBits;
  static thread_local bool Hardware;
  Fe Bc{};
};

template <size_t N> thread_local bool TF2mEngine<N>::Hardware = false;

template <size_t N>
std::shared_ptr<const TF2mCurveEngine> Make(std::vector<int32_t> Terms, const TBigInteger &B, size_t Bits) {
  return std::make_shared<const TF2mEngine<N>>(std::move(Terms), B, Bits);
}

} // namespace

// Returns null for fewer than two terms, a gap under 64 between the top two exponents (Mul's
// one-pass folding needs it), or more than 9 words. Engines are cached under a mutex by
// hexadecimal polynomial, b and ScalarBits, and built once per key. Example: degree 163 gives (163
// + 63) / 64 = 3 words and Make<3>.
std::shared_ptr<const TF2mCurveEngine> TF2mCurveEngine::Get(const TBigInteger &Poly, const TBigInteger &B,
                                                            int32_t ScalarBits) {
  TIntArr termArray;
  Poly.GetPolynomialExponents(termArray);
  std::vector<int32_t> terms = termArray.ToVector();
  if (terms.size() < 2 || terms[0] - terms[1] < 64)
    return nullptr;
  const size_t words = (static_cast<size_t>(terms[0]) + 63) / 64;
  using Maker = std::shared_ptr<const TF2mCurveEngine> (*)(std::vector<int32_t>, const TBigInteger &, size_t);
  static constexpr Maker makers[] = {&Make<1>, &Make<2>, &Make<3>, &Make<4>, &Make<5>,
                                     &Make<6>, &Make<7>, &Make<8>, &Make<9>};
  if (words < 1 || words > 9)
    return nullptr;
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<const TF2mCurveEngine>> engines;
  const std::string key =
      Poly.ToStringRadix(16) + ':' + B.ToStringRadix(16) + ':' + std::to_string(ScalarBits);
  std::lock_guard<std::mutex> guard(lock);
  auto &slot = engines[key];
  if (!slot)
    slot = makers[words - 1](std::move(terms), B, static_cast<size_t>(ScalarBits));
  return slot;
}

} // namespace bigcommerce
