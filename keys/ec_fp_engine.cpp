// Fixed-size prime-field curve arithmetic: one template instance per limb count.
#include "keys/ec_fp_engine.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "crypto/cpu_features.h"
#include "keys/limbs.h"
#include "keys/modular.h"
#include "keys/montgomery_mul.h"
#include "rtl/memory.h"

namespace bigcommerce {

namespace {

using limbs::u128;

// The P-256 field p = 2^256 - 2^224 + 2^192 + 2^96 - 1 in Montgomery form (R = 2^256). Since
// -p^-1 = 1 mod 2^64, the reduction multiple of a limb is the limb itself, and adding it times p
// costs one product (its top limb 2^64 - 2^32 + 1) and shifts: q·p + q·2^0 clears the limb and
// carries q, q·(2^32 - 1) then leaves q·2^32 in the next limb, and the third limb of p is zero.
namespace p256 {

constexpr uint64_t P[4] = {0xFFFFFFFFFFFFFFFF, 0x00000000FFFFFFFF, 0, 0xFFFFFFFF00000001};

// R := T[0 .. 8) / 2^256 mod p, T below p·2^256.
[[gnu::always_inline]] inline void Reduce(uint64_t *R, uint64_t *T) {
  uint64_t extra = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint64_t q = T[i];
    const u128 top = static_cast<u128>(q) * P[3];
    u128 c = static_cast<u128>(T[i + 1]) + (q << 32);
    T[i + 1] = static_cast<uint64_t>(c);
    c = static_cast<u128>(T[i + 2]) + (q >> 32) + static_cast<uint64_t>(c >> 64);
    T[i + 2] = static_cast<uint64_t>(c);
    c = static_cast<u128>(T[i + 3]) + static_cast<uint64_t>(top) + static_cast<uint64_t>(c >> 64);
    T[i + 3] = static_cast<uint64_t>(c);
    c = static_cast<u128>(T[i + 4]) + static_cast<uint64_t>(top >> 64) + static_cast<uint64_t>(c >> 64) +
        extra;
    T[i + 4] = static_cast<uint64_t>(c);
    extra = static_cast<uint64_t>(c >> 64);
  }
  uint64_t d[4];
  montgomery::FinalSubtract(montgomery::FixedSize<4>(), R, T + 4, extra, P, d);
}

[[gnu::always_inline]] inline void Mul(uint64_t *R, const uint64_t *A, const uint64_t *B) {
  uint64_t t[8];
  uint64_t carry = 0;
  for (size_t j = 0; j < 4; ++j) {
    const u128 c = static_cast<u128>(A[0]) * B[j] + carry;
    t[j] = static_cast<uint64_t>(c);
    carry = static_cast<uint64_t>(c >> 64);
  }
  t[4] = carry;
  for (size_t i = 1; i < 4; ++i) {
    carry = 0;
    for (size_t j = 0; j < 4; ++j) {
      const u128 c = static_cast<u128>(A[i]) * B[j] + t[i + j] + carry;
      t[i + j] = static_cast<uint64_t>(c);
      carry = static_cast<uint64_t>(c >> 64);
    }
    t[i + 4] = carry;
  }
  Reduce(R, t);
}

#if defined(__x86_64__)
// The same product on mulx/adcx/adox with the whole accumulator in registers (operand scanning:
// each row adds A·B[i] in two carry chains, then reduces one limb as above); only where the
// processor has BMI2 and ADX.
inline void MulAdx(uint64_t *R, const uint64_t *A, const uint64_t *B) {
  uint64_t t0, t1, t2, t3, t4, t5, lo, hi, z;
  asm("xorl %k[z], %k[z]\n\t"
      "xorl %k[t5], %k[t5]\n\t"
      "movq 0(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[t0], %[t1]\n\t"
      "mulxq 8(%[a]), %[lo], %[t2]\n\t"
      "addq %[lo], %[t1]\n\t"
      "mulxq 16(%[a]), %[lo], %[t3]\n\t"
      "adcq %[lo], %[t2]\n\t"
      "mulxq 24(%[a]), %[lo], %[t4]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "adcq $0, %[t4]\n\t"
      "movq %[t0], %%rdx\n\t"
      "mulxq 24(%[p]), %[lo], %[hi]\n\t"
      "shlq $32, %%rdx\n\t"
      "shrq $32, %[t0]\n\t"
      "addq %%rdx, %[t1]\n\t"
      "adcq %[t0], %[t2]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "adcq %[hi], %[t4]\n\t"
      "adcq $0, %[t5]\n\t"
      "xorl %k[t0], %k[t0]\n\t"
      "movq 8(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t1]\n\t"
      "adoxq %[hi], %[t2]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t2]\n\t"
      "adoxq %[hi], %[t3]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t3]\n\t"
      "adoxq %[hi], %[t4]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t4]\n\t"
      "adoxq %[hi], %[t5]\n\t"
      "adcxq %[z], %[t5]\n\t"
      "adoxq %[z], %[t0]\n\t"
      "adcxq %[z], %[t0]\n\t"
      "movq %[t1], %%rdx\n\t"
      "mulxq 24(%[p]), %[lo], %[hi]\n\t"
      "shlq $32, %%rdx\n\t"
      "shrq $32, %[t1]\n\t"
      "addq %%rdx, %[t2]\n\t"
      "adcq %[t1], %[t3]\n\t"
      "adcq %[lo], %[t4]\n\t"
      "adcq %[hi], %[t5]\n\t"
      "adcq $0, %[t0]\n\t"
      "xorl %k[t1], %k[t1]\n\t"
      "movq 16(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t2]\n\t"
      "adoxq %[hi], %[t3]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t3]\n\t"
      "adoxq %[hi], %[t4]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t4]\n\t"
      "adoxq %[hi], %[t5]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t5]\n\t"
      "adoxq %[hi], %[t0]\n\t"
      "adcxq %[z], %[t0]\n\t"
      "adoxq %[z], %[t1]\n\t"
      "adcxq %[z], %[t1]\n\t"
      "movq %[t2], %%rdx\n\t"
      "mulxq 24(%[p]), %[lo], %[hi]\n\t"
      "shlq $32, %%rdx\n\t"
      "shrq $32, %[t2]\n\t"
      "addq %%rdx, %[t3]\n\t"
      "adcq %[t2], %[t4]\n\t"
      "adcq %[lo], %[t5]\n\t"
      "adcq %[hi], %[t0]\n\t"
      "adcq $0, %[t1]\n\t"
      "xorl %k[t2], %k[t2]\n\t"
      "movq 24(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t3]\n\t"
      "adoxq %[hi], %[t4]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t4]\n\t"
      "adoxq %[hi], %[t5]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t5]\n\t"
      "adoxq %[hi], %[t0]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t0]\n\t"
      "adoxq %[hi], %[t1]\n\t"
      "adcxq %[z], %[t1]\n\t"
      "adoxq %[z], %[t2]\n\t"
      "adcxq %[z], %[t2]\n\t"
      "movq %[t3], %%rdx\n\t"
      "mulxq 24(%[p]), %[lo], %[hi]\n\t"
      "shlq $32, %%rdx\n\t"
      "shrq $32, %[t3]\n\t"
      "addq %%rdx, %[t4]\n\t"
      "adcq %[t3], %[t5]\n\t"
      "adcq %[lo], %[t0]\n\t"
      "adcq %[hi], %[t1]\n\t"
      "adcq $0, %[t2]\n\t"
      "movq %[t4], %[lo]\n\t"
      "movq %[t5], %[hi]\n\t"
      "movq %[t0], %[z]\n\t"
      "movq %[t1], %[t3]\n\t"
      "subq $-1, %[lo]\n\t"
      "sbbq 8(%[p]), %[hi]\n\t"
      "sbbq $0, %[z]\n\t"
      "sbbq 24(%[p]), %[t3]\n\t"
      "sbbq $0, %[t2]\n\t"
      "cmovncq %[lo], %[t4]\n\t"
      "cmovncq %[hi], %[t5]\n\t"
      "cmovncq %[z], %[t0]\n\t"
      "cmovncq %[t3], %[t1]"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
        [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z)
      : [a] "r"(A), [b] "r"(B), [p] "r"(P), "m"(*(const uint64_t(*)[4])A), "m"(*(const uint64_t(*)[4])B)
      : "rdx", "cc");
  R[0] = t4;
  R[1] = t5;
  R[2] = t0;
  R[3] = t1;
}

// The square on mulx: the six cross products once, doubled, plus the squares on the diagonal give
// T = H·2^256 + L; the lower half L alone is reduced as in MulAdx (at most p, since L < 2^256), and
// H < p is added, so one conditional subtraction ends it.
inline void SqrAdx(uint64_t *R, const uint64_t *A) {
  uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi;
  const uint64_t *a = A;
  asm(BC_ADX_SQUARE4_PRODUCT
      // Reduce L = t0..t3: each row takes q = the low limb, adds q·2^32 one limb up, q>>32 two limbs
      // up, and q·p[3] three limbs up into a fresh top limb. The tops are hi, t0, t1, t2.
      "movq %[p3], %%rdx\n\t"
      "mulxq %[t0], %[lo], %[hi]\n\t"
      "movq %[t0], %[a]\n\t"
      "shlq $32, %[a]\n\t"
      "shrq $32, %[t0]\n\t"
      "addq %[a], %[t1]\n\t"
      "adcq %[t0], %[t2]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "adcq $0, %[hi]\n\t"
      // value t1, t2, t3, hi
      "mulxq %[t1], %[lo], %[t0]\n\t"
      "movq %[t1], %[a]\n\t"
      "shlq $32, %[a]\n\t"
      "shrq $32, %[t1]\n\t"
      "addq %[a], %[t2]\n\t"
      "adcq %[t1], %[t3]\n\t"
      "adcq %[lo], %[hi]\n\t"
      "adcq $0, %[t0]\n\t"
      // value t2, t3, hi, t0
      "mulxq %[t2], %[lo], %[t1]\n\t"
      "movq %[t2], %[a]\n\t"
      "shlq $32, %[a]\n\t"
      "shrq $32, %[t2]\n\t"
      "addq %[a], %[t3]\n\t"
      "adcq %[t2], %[hi]\n\t"
      "adcq %[lo], %[t0]\n\t"
      "adcq $0, %[t1]\n\t"
      // value t3, hi, t0, t1
      "mulxq %[t3], %[lo], %[t2]\n\t"
      "movq %[t3], %[a]\n\t"
      "shlq $32, %[a]\n\t"
      "shrq $32, %[t3]\n\t"
      "addq %[a], %[hi]\n\t"
      "adcq %[t3], %[t0]\n\t"
      "adcq %[lo], %[t1]\n\t"
      "adcq $0, %[t2]\n\t"
      // value hi, t0, t1, t2; add H = t4..t7, the carry in t3
      "addq %[t4], %[hi]\n\t"
      "adcq %[t5], %[t0]\n\t"
      "adcq %[t6], %[t1]\n\t"
      "adcq %[t7], %[t2]\n\t"
      "movl $0, %k[t3]\n\t"
      "adcq $0, %[t3]\n\t"
      "movq %[hi], %[t4]\n\t"
      "movq %[t0], %[t5]\n\t"
      "movq %[t1], %[t6]\n\t"
      "movq %[t2], %[t7]\n\t"
      "subq $-1, %[t4]\n\t"
      "sbbq %[p1], %[t5]\n\t"
      "sbbq $0, %[t6]\n\t"
      "sbbq %[p3], %[t7]\n\t"
      "sbbq $0, %[t3]\n\t"
      "cmovncq %[t4], %[hi]\n\t"
      "cmovncq %[t5], %[t0]\n\t"
      "cmovncq %[t6], %[t1]\n\t"
      "cmovncq %[t7], %[t2]"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
        [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), [a] "+&r"(a)
      : [p1] "m"(P[1]), [p3] "m"(P[3]), "m"(*(const uint64_t(*)[4])A)
      : "rdx", "cc");
  R[0] = hi;
  R[1] = t0;
  R[2] = t1;
  R[3] = t2;
}

// R := A ± B mod p for A, B below p, the limbs in registers and the correction by conditional moves
// (the generic forms go through memory); taken together with the mulx products.
inline void AddAsm(uint64_t *R, const uint64_t *A, const uint64_t *B) {
  uint64_t r0, r1, r2, r3, s0, s1, s2, s3, c;
  asm("movq 0(%[a]), %[r0]\n\t"
      "movq 8(%[a]), %[r1]\n\t"
      "movq 16(%[a]), %[r2]\n\t"
      "movq 24(%[a]), %[r3]\n\t"
      "xorl %k[c], %k[c]\n\t"
      "addq 0(%[b]), %[r0]\n\t"
      "adcq 8(%[b]), %[r1]\n\t"
      "adcq 16(%[b]), %[r2]\n\t"
      "adcq 24(%[b]), %[r3]\n\t"
      "adcq $0, %[c]\n\t"
      "movq %[r0], %[s0]\n\t"
      "movq %[r1], %[s1]\n\t"
      "movq %[r2], %[s2]\n\t"
      "movq %[r3], %[s3]\n\t"
      "subq 0(%[p]), %[s0]\n\t"
      "sbbq 8(%[p]), %[s1]\n\t"
      "sbbq 16(%[p]), %[s2]\n\t"
      "sbbq 24(%[p]), %[s3]\n\t"
      "sbbq $0, %[c]\n\t"
      "cmovncq %[s0], %[r0]\n\t"
      "cmovncq %[s1], %[r1]\n\t"
      "cmovncq %[s2], %[r2]\n\t"
      "cmovncq %[s3], %[r3]"
      : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [s0] "=&r"(s0), [s1] "=&r"(s1),
        [s2] "=&r"(s2), [s3] "=&r"(s3), [c] "=&r"(c)
      : [a] "r"(A), [b] "r"(B), [p] "r"(P), "m"(*(const uint64_t(*)[4])A), "m"(*(const uint64_t(*)[4])B)
      : "cc");
  R[0] = r0;
  R[1] = r1;
  R[2] = r2;
  R[3] = r3;
}

inline void SubAsm(uint64_t *R, const uint64_t *A, const uint64_t *B) {
  uint64_t r0, r1, r2, r3, s0, s1, s2, s3, c;
  asm("movq 0(%[a]), %[r0]\n\t"
      "movq 8(%[a]), %[r1]\n\t"
      "movq 16(%[a]), %[r2]\n\t"
      "movq 24(%[a]), %[r3]\n\t"
      "subq 0(%[b]), %[r0]\n\t"
      "sbbq 8(%[b]), %[r1]\n\t"
      "sbbq 16(%[b]), %[r2]\n\t"
      "sbbq 24(%[b]), %[r3]\n\t"
      "sbbq %[c], %[c]\n\t"
      "movq 0(%[p]), %[s0]\n\t"
      "movq 8(%[p]), %[s1]\n\t"
      "movq 16(%[p]), %[s2]\n\t"
      "movq 24(%[p]), %[s3]\n\t"
      "andq %[c], %[s0]\n\t"
      "andq %[c], %[s1]\n\t"
      "andq %[c], %[s2]\n\t"
      "andq %[c], %[s3]\n\t"
      "addq %[s0], %[r0]\n\t"
      "adcq %[s1], %[r1]\n\t"
      "adcq %[s2], %[r2]\n\t"
      "adcq %[s3], %[r3]"
      : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [s0] "=&r"(s0), [s1] "=&r"(s1),
        [s2] "=&r"(s2), [s3] "=&r"(s3), [c] "=&r"(c)
      : [a] "r"(A), [b] "r"(B), [p] "r"(P), "m"(*(const uint64_t(*)[4])A), "m"(*(const uint64_t(*)[4])B)
      : "cc");
  R[0] = r0;
  R[1] = r1;
  R[2] = r2;
  R[3] = r3;
}
#endif

[[gnu::always_inline]] inline void Sqr(uint64_t *R, const uint64_t *A) {
  uint64_t t[8];
  montgomery::SquareProduct4(t, A);
  Reduce(R, t);
}

} // namespace p256

// Known is the prime of a curve whose field is fixed when compiling (P-256, P-384, P-521): the
// products then fold its limbs as constants. nullptr takes the prime at run time.
#if defined(__x86_64__)
// The comb's masked scan for four-limb fields on 256-bit vectors: Out (x then y, 8 limbs) := the
// entry of Row[0 .. 32) (8 limbs each) numbered Magnitude - 1, zero when Magnitude is 0, reading
// every entry.
__attribute__((target("avx2"))) void ScanCombRow4Avx2(uint64_t *Out, const uint64_t *Row,
                                                      uint64_t Magnitude) {
  typedef uint64_t V __attribute__((vector_size(32)));
  V x = {0, 0, 0, 0}, y = {0, 0, 0, 0};
  for (uint64_t e = 0; e < 32; ++e) {
    const uint64_t m = 0 - ((((e + 1) ^ Magnitude) - 1) >> 63);
    const V mask = {m, m, m, m};
    V ex, ey;
    std::memcpy(&ex, Row + e * 8, sizeof(V));
    std::memcpy(&ey, Row + e * 8 + 4, sizeof(V));
    x |= ex & mask;
    y |= ey & mask;
  }
  std::memcpy(Out, &x, sizeof(V));
  std::memcpy(Out + 4, &y, sizeof(V));
}
#endif

// Adx (P-256 only) picks the mulx/adcx/adox field arithmetic when compiling, so each instance holds
// one path and no operation asks the processor flag; TP256Engine chooses the instance per call.
template <size_t N, const uint64_t *Known = nullptr, bool Adx = false>
class TFpEngine final : public TFpCurveEngine {
  using Fe = std::array<uint64_t, N>;
  struct Pt {
    Fe X, Y, Z;
  };
  // A four-limb entry fills one cache line; aligned so, the comb's vector scan never splits a load
  // across two lines (the heap's own 16-byte alignment moved with unrelated allocations, and the
  // signing rate by up to a tenth with it).
  struct alignas(N == 4 ? 64 : alignof(uint64_t)) Affine {
    Fe X, Y;
  };
  static constexpr size_t PtLimbs = 3 * N;
  static constexpr bool IsP256 = Known != nullptr && N == 4 && Known[0] == p256::P[0] &&
                                 Known[1] == p256::P[1] && Known[2] == p256::P[2] && Known[3] == p256::P[3];
  static_assert(!Adx || IsP256, "the mulx field arithmetic is P-256's");

public:
  TFpEngine(const TBigInteger &P, const TBigInteger &A, const TBigInteger &B, const TBigInteger &Gx,
            const TBigInteger &Gy) {
    Load(Prime, P);
    N0 = montgomery::NegInverse64(Prime[0]);
    limbs::Limbs r2(2 * N + 1, 0), rem;
    r2[2 * N] = 1;
    limbs::DivMod(r2, P.Magnitude(), nullptr, &rem);
    Load(R2, rem);
    Fe one{};
    one[0] = 1;
    Mul(One, one, R2);
    ACoef = ToFe(A.Modulo(P));
    AIsMinus3 = A.Modulo(P).Equals(P.SubtractInt(3));
    BCoef = ToFe(B.Modulo(P));
    B3 = ToFe(B.MultiplyInt(3).Modulo(P));
    PrimeBits = static_cast<size_t>(P.BitCount());
    Windows = (PrimeBits + 1 + 3) / 4; // covers orders one bit longer than the prime
    Base = {ToFe(Gx), ToFe(Gy), One};
    PMinus2 = P.SubtractInt(2).Magnitude();
    PrimeValue = P;
  }

  bool Multiply(const TBigInteger &X, const TBigInteger &Y, const TBigInteger &Scalar, TBigInteger &RX,
                TBigInteger &RY) const override {
    Pt point{ToFe(X), ToFe(Y), One};
    return ToAffine(MultiplyProjective(point, Scalar), RX, RY);
  }

  bool MultiplyBase(const TBigInteger &Scalar, TBigInteger &RX, TBigInteger &RY) const override {
    Pt jacobian;
    if (static_cast<size_t>(Scalar.BitCount()) <= PrimeBits + 1 && BaseJacobian(jacobian, Scalar))
      return ToAffineJacobian(jacobian, RX, RY);
    return ToAffine(BaseProjective(Scalar), RX, RY);
  }

  // Public scalars only (signature verification): Jacobian coordinates and interleaved width-5
  // signed digits of both scalars, in variable time.
  bool MultiplyTwo(const TBigInteger &U1, const TBigInteger &U2, const TBigInteger &X, const TBigInteger &Y,
                   TBigInteger &RX, TBigInteger &RY) const override {
    Pt r;
    SumJacobian(r, U1, U2, X, Y);
    return ToAffineJacobian(r, RX, RY);
  }

  bool SumHasX(const TBigInteger &U1, const TBigInteger &U2, const TBigInteger &X, const TBigInteger &Y,
               const TBigInteger &R, const TBigInteger &Order) const override {
    Pt r;
    SumJacobian(r, U1, U2, X, Y);
    if (IsZero(r.Z))
      return false;
    Fe zz;
    Sqr(zz, r.Z);
    TBigInteger c = R;
    for (int j = 0; j < MaxXCandidates && c.LessThan(PrimeValue); ++j, c = c.Add(Order)) {
      Fe cz;
      Mul(cz, ToFe(c), zz);
      if (cz == r.X)
        return true;
    }
    if (!c.LessThan(PrimeValue))
      return false; // every candidate compared
    // An order far below the prime (explicit parameters with a large cofactor): the affine x.
    TBigInteger x, y;
    return ToAffineJacobian(r, x, y) && x.Modulo(Order).Equals(R);
  }

private:
  static constexpr int MaxXCandidates = 4;

  // U1·G + U2·(X, Y) in Jacobian coordinates (Z = 0 for the point at infinity).
  void SumJacobian(Pt &Out, const TBigInteger &U1, const TBigInteger &U2, const TBigInteger &X,
                   const TBigInteger &Y) const {
    std::call_once(OddOnce, [this] { BuildBaseOddMultiples(); });
    const Pt q{ToFe(X), ToFe(Y), One};
    Pt table[8], twice;
    table[0] = q;
    JDouble(twice, q);
    for (int i = 1; i < 8; ++i)
      JAdd(table[i], table[i - 1], twice);
    std::vector<int8_t> d1 = SignedDigits(U1, BaseWidth), d2 = SignedDigits(U2, 5);
    Pt r{One, One, Fe{}};
    for (size_t i = std::max(d1.size(), d2.size()); i-- > 0;) {
      JDouble(r, r);
      if (i < d1.size() && d1[i]) {
        const Pt &g = BaseOdd[(d1[i] > 0 ? d1[i] : -d1[i]) / 2];
        JAddMixed(r, r, g, d1[i] < 0);
      }
      if (i < d2.size() && d2[i]) {
        Pt t = table[(d2[i] > 0 ? d2[i] : -d2[i]) / 2];
        if (d2[i] < 0)
          SubF(t.Y, Fe{}, t.Y);
        JAdd(r, r, t);
      }
    }
    Out = r;
  }

  bool ToAffineJacobian(const Pt &P, TBigInteger &RX, TBigInteger &RY) const {
    if (IsZero(P.Z))
      return false;
    Fe zi = Invert(P.Z), zi2, x, y;
    Sqr(zi2, zi);
    Mul(x, P.X, zi2);
    Mul(zi2, zi2, zi);
    Mul(y, P.Y, zi2);
    RX = FromFe(x);
    RY = FromFe(y);
    return true;
  }

  // --- field -------------------------------------------------------------------------------------
  static void Load(Fe &Out, const limbs::Limbs &Value) {
    Out.fill(0);
    for (size_t i = 0; i < Value.size() && i < N; ++i)
      Out[i] = Value[i];
  }
  static void Load(Fe &Out, const TBigInteger &Value) { Load(Out, Value.Magnitude()); }

  Fe ToFe(const TBigInteger &Value) const {
    limbs::Limbs p(Prime.begin(), Prime.end()), v = Value.Magnitude();
    limbs::Trim(p);
    if (limbs::Compare(v, p) >= 0)
      limbs::DivMod(limbs::Limbs(v), p, nullptr, &v);
    Fe raw, out;
    Load(raw, v);
    Mul(out, raw, R2);
    SecureZero(raw.data(), sizeof(raw));
    SecureZero(v.data(), v.size() * sizeof(uint64_t));
    return out;
  }

  TBigInteger FromFe(const Fe &Value) const {
    Fe one{}, out;
    one[0] = 1;
    Mul(out, Value, one);
    return TBigInteger::FromLimbs(std::vector<uint64_t>(out.begin(), out.end()));
  }

  [[gnu::always_inline]] void Mul(Fe &R, const Fe &A, const Fe &B) const {
    if constexpr (IsP256) {
#if defined(__x86_64__)
      if constexpr (Adx) {
        p256::MulAdx(R.data(), A.data(), B.data());
        return;
      }
#endif
      p256::Mul(R.data(), A.data(), B.data());
    } else
      montgomery::MulFixed<N>(R.data(), A.data(), B.data(), Modulus(), Inverse());
  }

  // P-256 has its own square; at the other sizes a product of the value with itself is as fast as the
  // portable dedicated square.
  [[gnu::always_inline]] void Sqr(Fe &R, const Fe &A) const {
    if constexpr (IsP256) {
#if defined(__x86_64__)
      if constexpr (Adx) {
        p256::SqrAdx(R.data(), A.data());
        return;
      }
#endif
      p256::Sqr(R.data(), A.data());
    } else
      Mul(R, A, A);
  }
  const uint64_t *Modulus() const {
    if constexpr (Known != nullptr)
      return Known;
    else
      return Prime.data();
  }
  uint64_t Inverse() const {
    if constexpr (Known != nullptr)
      return montgomery::NegInverse64(Known[0]);
    else
      return N0;
  }

  [[gnu::always_inline]] void AddF(Fe &R, const Fe &A, const Fe &B) const {
#if defined(__x86_64__)
    if constexpr (Adx) {
      p256::AddAsm(R.data(), A.data(), B.data());
      return;
    }
#endif
    uint64_t s[N], d[N];
    montgomery::AddModCore(montgomery::FixedSize<N>(), R.data(), A.data(), B.data(), Modulus(), s, d);
  }

  [[gnu::always_inline]] void SubF(Fe &R, const Fe &A, const Fe &B) const {
#if defined(__x86_64__)
    if constexpr (Adx) {
      p256::SubAsm(R.data(), A.data(), B.data());
      return;
    }
#endif
    montgomery::SubModCore(montgomery::FixedSize<N>(), R.data(), A.data(), B.data(), Modulus());
  }

  // Value^(p - 2) by fixed 4-bit windows over the public exponent (on P-256 by a fixed addition
  // chain); the value never steers anything.
  Fe Invert(const Fe &Value) const {
    if constexpr (IsP256)
      return InvertP256(Value);
    Fe table[16];
    table[0] = One;
    table[1] = Value;
    for (int i = 2; i < 16; ++i)
      Mul(table[i], table[i - 1], Value);
    Fe r = One;
    for (size_t w = (limbs::BitLength(PMinus2) + 3) / 4; w-- > 0;) {
      for (int k = 0; k < 4; ++k)
        Sqr(r, r);
      const uint64_t digit = Digit(PMinus2, w);
      if (digit)
        Mul(r, r, table[digit]);
    }
    return r;
  }

  // r := r^(2^Count) · Factor.
  void SqrNMul(Fe &R, size_t Count, const Fe &Factor) const {
    for (size_t i = 0; i < Count; ++i)
      Sqr(R, R);
    Mul(R, R, Factor);
  }

  // p - 2 = 2^256 - 2^224 + 2^192 + 2^96 - 3: 32 ones, 31 zeros, a one, 96 zeros, 94 ones, then 01,
  // from x^(2^k - 1) for k = 2, 4, 8, 16, 32 (255 squares and 13 products).
  Fe InvertP256(const Fe &X) const {
    Fe x2, x4, x8, x16, x32, r;
    Sqr(x2, X);
    Mul(x2, x2, X);
    x4 = x2;
    SqrNMul(x4, 2, x2);
    x8 = x4;
    SqrNMul(x8, 4, x4);
    x16 = x8;
    SqrNMul(x16, 8, x8);
    x32 = x16;
    SqrNMul(x32, 16, x16);
    r = x32;
    SqrNMul(r, 32, X);
    SqrNMul(r, 96 + 32, x32);
    SqrNMul(r, 32, x32);
    SqrNMul(r, 16, x16);
    SqrNMul(r, 8, x8);
    SqrNMul(r, 4, x4);
    SqrNMul(r, 2, x2);
    SqrNMul(r, 2, X);
    return r;
  }

  static bool IsZero(const Fe &V) {
    uint64_t acc = 0;
    for (uint64_t x : V)
      acc |= x;
    return acc == 0;
  }

  // --- points: complete projective formulas for y^2 = x^3 + a x + b ----------------------------------
  void Add(Pt &R, const Pt &P1, const Pt &P2) const {
    if (AIsMinus3) {
      AddMinus3(R, P1, P2);
      return;
    }
    Fe t0, t1, t2, t3, t4, t5, x3, y3, z3;
    Mul(t0, P1.X, P2.X);
    Mul(t1, P1.Y, P2.Y);
    Mul(t2, P1.Z, P2.Z);
    AddF(t3, P1.X, P1.Y);
    AddF(t4, P2.X, P2.Y);
    Mul(t3, t3, t4);
    AddF(t4, t0, t1);
    SubF(t3, t3, t4);
    AddF(t4, P1.X, P1.Z);
    AddF(t5, P2.X, P2.Z);
    Mul(t4, t4, t5);
    AddF(t5, t0, t2);
    SubF(t4, t4, t5);
    AddF(t5, P1.Y, P1.Z);
    AddF(x3, P2.Y, P2.Z);
    Mul(t5, t5, x3);
    AddF(x3, t1, t2);
    SubF(t5, t5, x3);
    Mul(z3, ACoef, t4);
    Mul(x3, B3, t2);
    AddF(z3, x3, z3);
    SubF(x3, t1, z3);
    AddF(z3, t1, z3);
    Mul(y3, x3, z3);
    AddF(t1, t0, t0);
    AddF(t1, t1, t0);
    Mul(t2, ACoef, t2);
    Mul(t4, B3, t4);
    AddF(t1, t1, t2);
    SubF(t2, t0, t2);
    Mul(t2, ACoef, t2);
    AddF(t4, t4, t2);
    Mul(t0, t1, t4);
    AddF(y3, y3, t0);
    Mul(t0, t5, t4);
    Mul(x3, t3, x3);
    SubF(x3, x3, t0);
    Mul(t0, t3, t1);
    Mul(z3, t5, z3);
    AddF(z3, z3, t0);
    R.X = x3;
    R.Y = y3;
    R.Z = z3;
  }

  // The complete formulas for a = -3 (Renes, Costello and Batina, algorithms 4 and 6).
  void AddMinus3(Pt &R, const Pt &P1, const Pt &P2) const {
    Fe t0, t1, t2, t3, t4, x3, y3;
    Mul(t0, P1.X, P2.X);
    Mul(t1, P1.Y, P2.Y);
    Mul(t2, P1.Z, P2.Z);
    AddF(t3, P1.X, P1.Y);
    AddF(t4, P2.X, P2.Y);
    Mul(t3, t3, t4);
    AddF(t4, t0, t1);
    SubF(t3, t3, t4);
    AddF(t4, P1.Y, P1.Z);
    AddF(x3, P2.Y, P2.Z);
    Mul(t4, t4, x3);
    AddF(x3, t1, t2);
    SubF(t4, t4, x3);
    AddF(x3, P1.X, P1.Z);
    AddF(y3, P2.X, P2.Z);
    Mul(x3, x3, y3);
    AddF(y3, t0, t2);
    SubF(y3, x3, y3);
    AddMinus3Tail(R, t0, t1, t2, t3, t4, y3);
  }

  // P1 + (X2, Y2, 1) (algorithm 5 of the same paper): the products with Z2 fall away.
  void AddMixedMinus3(Pt &R, const Pt &P1, const Affine &P2) const {
    Fe t0, t1, t3, t4, y3;
    Mul(t0, P1.X, P2.X);
    Mul(t1, P1.Y, P2.Y);
    AddF(t3, P2.X, P2.Y);
    AddF(t4, P1.X, P1.Y);
    Mul(t3, t3, t4);
    AddF(t4, t0, t1);
    SubF(t3, t3, t4);
    Mul(t4, P2.Y, P1.Z);
    AddF(t4, t4, P1.Y);
    Mul(y3, P2.X, P1.Z);
    AddF(y3, y3, P1.X);
    Fe t2 = P1.Z;
    AddMinus3Tail(R, t0, t1, t2, t3, t4, y3);
  }

  // P1 + (X2, Y2, 1), complete: the mixed formulas where the curve has them, else the general ones.
  void AddAffine(Pt &R, const Pt &P1, const Affine &P2) const {
    if (AIsMinus3)
      AddMixedMinus3(R, P1, P2);
    else
      Add(R, P1, Pt{P2.X, P2.Y, One});
  }

  // The common end of the two: t0 = X1·X2, t1 = Y1·Y2, t2 = Z1·Z2, t3 = X1·Y2 + X2·Y1,
  // t4 = Y1·Z2 + Y2·Z1, y3 = X1·Z2 + X2·Z1.
  [[gnu::always_inline]] void AddMinus3Tail(Pt &R, Fe &t0, Fe &t1, Fe &t2, Fe &t3, Fe &t4, Fe &y3) const {
    Fe x3, z3;
    Mul(z3, BCoef, t2);
    SubF(x3, y3, z3);
    AddF(z3, x3, x3);
    AddF(x3, x3, z3);
    SubF(z3, t1, x3);
    AddF(x3, t1, x3);
    Mul(y3, BCoef, y3);
    AddF(t1, t2, t2);
    AddF(t2, t1, t2);
    SubF(y3, y3, t2);
    SubF(y3, y3, t0);
    AddF(t1, y3, y3);
    AddF(y3, t1, y3);
    AddF(t1, t0, t0);
    AddF(t0, t1, t0);
    SubF(t0, t0, t2);
    Mul(t1, t4, y3);
    Mul(t2, t0, y3);
    Mul(y3, x3, z3);
    AddF(y3, y3, t2);
    Mul(x3, t3, x3);
    SubF(x3, x3, t1);
    Mul(z3, t4, z3);
    Mul(t1, t3, t0);
    AddF(z3, z3, t1);
    R = Pt{x3, y3, z3};
  }

  void DoubleMinus3(Pt &R, const Pt &P) const {
    Fe t0, t1, t2, t3, x3, y3, z3;
    Sqr(t0, P.X);
    Sqr(t1, P.Y);
    Sqr(t2, P.Z);
    Mul(t3, P.X, P.Y);
    AddF(t3, t3, t3);
    Mul(z3, P.X, P.Z);
    AddF(z3, z3, z3);
    Mul(y3, BCoef, t2);
    SubF(y3, y3, z3);
    AddF(x3, y3, y3);
    AddF(y3, x3, y3);
    SubF(x3, t1, y3);
    AddF(y3, t1, y3);
    Mul(y3, x3, y3);
    Mul(x3, x3, t3);
    AddF(t3, t2, t2);
    AddF(t2, t2, t3);
    Mul(z3, BCoef, z3);
    SubF(z3, z3, t2);
    SubF(z3, z3, t0);
    AddF(t3, z3, z3);
    AddF(z3, z3, t3);
    AddF(t3, t0, t0);
    AddF(t0, t3, t0);
    SubF(t0, t0, t2);
    Mul(t0, t0, z3);
    AddF(y3, y3, t0);
    Mul(t0, P.Y, P.Z);
    AddF(t0, t0, t0);
    Mul(z3, t0, z3);
    SubF(x3, x3, z3);
    Mul(z3, t0, t1);
    AddF(z3, z3, z3);
    AddF(z3, z3, z3);
    R = Pt{x3, y3, z3};
  }

  void Double(Pt &R, const Pt &P) const {
    if (AIsMinus3) {
      DoubleMinus3(R, P);
      return;
    }
    Fe t0, t1, t2, t3, x3, y3, z3;
    Sqr(t0, P.X);
    Sqr(t1, P.Y);
    Sqr(t2, P.Z);
    Mul(t3, P.X, P.Y);
    AddF(t3, t3, t3);
    Mul(z3, P.X, P.Z);
    AddF(z3, z3, z3);
    Mul(x3, ACoef, z3);
    Mul(y3, B3, t2);
    AddF(y3, x3, y3);
    SubF(x3, t1, y3);
    AddF(y3, t1, y3);
    Mul(y3, x3, y3);
    Mul(x3, t3, x3);
    Mul(z3, B3, z3);
    Mul(t2, ACoef, t2);
    SubF(t3, t0, t2);
    Mul(t3, ACoef, t3);
    AddF(t3, t3, z3);
    AddF(z3, t0, t0);
    AddF(t0, z3, t0);
    AddF(t0, t0, t2);
    Mul(t0, t0, t3);
    AddF(y3, y3, t0);
    Mul(t2, P.Y, P.Z);
    AddF(t2, t2, t2);
    Mul(t0, t2, t3);
    SubF(x3, x3, t0);
    Mul(z3, t2, t1);
    AddF(z3, z3, z3);
    AddF(z3, z3, z3);
    R.X = x3;
    R.Y = y3;
    R.Z = z3;
  }

  Pt Infinity() const {
    return Pt{Fe{}, One, Fe{}};
  }

  // --- Jacobian formulas (x = X/Z^2, y = Y/Z^3), for public data only --------------------------------
  void JDouble(Pt &R, const Pt &P) const { // dbl-2007-bl, or dbl-2001-b when a = -3
    if (AIsMinus3) {
      Fe delta, gamma, beta, alpha, t, x3, y3, z3;
      Sqr(delta, P.Z);
      Sqr(gamma, P.Y);
      Mul(beta, P.X, gamma);
      SubF(t, P.X, delta);
      AddF(alpha, P.X, delta);
      Mul(alpha, alpha, t);
      AddF(t, alpha, alpha);
      AddF(alpha, alpha, t);
      Sqr(x3, alpha);
      AddF(t, beta, beta);
      AddF(t, t, t);
      AddF(beta, t, t); // 8 beta
      SubF(x3, x3, beta);
      Mul(z3, P.Y, P.Z); // Z3 = 2 Y Z (the same as (Y + Z)^2 - gamma - delta, with less to add)
      AddF(z3, z3, z3);
      SubF(t, t, x3); // 4 beta - X3
      Mul(y3, alpha, t);
      Sqr(gamma, gamma);
      AddF(gamma, gamma, gamma);
      AddF(gamma, gamma, gamma);
      AddF(gamma, gamma, gamma);
      SubF(y3, y3, gamma);
      R = Pt{x3, y3, z3};
      return;
    }
    Fe xx, yy, yyyy, zz, s, m, t, u;
    Sqr(xx, P.X);
    Sqr(yy, P.Y);
    Sqr(yyyy, yy);
    Sqr(zz, P.Z);
    AddF(t, P.X, yy);
    Sqr(t, t);
    SubF(t, t, xx);
    SubF(t, t, yyyy);
    AddF(s, t, t);
    Sqr(u, zz);
    Mul(u, u, ACoef);
    AddF(m, xx, xx);
    AddF(m, m, xx);
    AddF(m, m, u);
    Fe z3;
    AddF(z3, P.Y, P.Z);
    Sqr(z3, z3);
    SubF(z3, z3, yy);
    SubF(z3, z3, zz);
    Fe x3;
    Sqr(x3, m);
    SubF(x3, x3, s);
    SubF(x3, x3, s);
    Fe y3;
    SubF(t, s, x3);
    Mul(y3, m, t);
    AddF(yyyy, yyyy, yyyy);
    AddF(yyyy, yyyy, yyyy);
    AddF(yyyy, yyyy, yyyy);
    SubF(y3, y3, yyyy);
    R = Pt{x3, y3, z3};
  }

  void JFinish(Pt &R, const Pt &P, const Fe &H, const Fe &Rr, const Fe &U1, const Fe &S1,
               const Fe &ZH) const {
    Fe hh, hhh, v, x3, y3, t;
    Sqr(hh, H);
    Mul(hhh, hh, H);
    Mul(v, U1, hh);
    Sqr(x3, Rr);
    SubF(x3, x3, hhh);
    SubF(x3, x3, v);
    SubF(x3, x3, v);
    SubF(t, v, x3);
    Mul(y3, Rr, t);
    Mul(t, S1, hhh);
    SubF(y3, y3, t);
    (void)P;
    R = Pt{x3, y3, ZH};
  }

  // With equal x the sum is 2P when y agrees too and the point at infinity otherwise; true when so.
  bool SameX(Pt &R, const Pt &P, const Fe &H, const Fe &Rr) const {
    if (!IsZero(H))
      return false;
    if (IsZero(Rr))
      JDouble(R, P);
    else
      R = Pt{One, One, Fe{}};
    return true;
  }

  void JAdd(Pt &R, const Pt &P, const Pt &Q) const { // add-1998-cmo-2
    if (IsZero(P.Z)) {
      R = Q;
      return;
    }
    if (IsZero(Q.Z)) {
      R = P;
      return;
    }
    Fe z1z1, z2z2, u1, u2, s1, s2, h, rr, zh;
    Sqr(z1z1, P.Z);
    Sqr(z2z2, Q.Z);
    Mul(u1, P.X, z2z2);
    Mul(u2, Q.X, z1z1);
    Mul(s1, P.Y, Q.Z);
    Mul(s1, s1, z2z2);
    Mul(s2, Q.Y, P.Z);
    Mul(s2, s2, z1z1);
    SubF(h, u2, u1);
    SubF(rr, s2, s1);
    if (SameX(R, P, h, rr))
      return;
    Mul(zh, P.Z, Q.Z);
    Mul(zh, zh, h);
    JFinish(R, P, h, rr, u1, s1, zh);
  }

  void JAddMixed(Pt &R, const Pt &P, const Pt &Q, bool NegateQ) const { // Q affine
    Fe qy = Q.Y;
    if (NegateQ)
      SubF(qy, Fe{}, qy);
    if (IsZero(P.Z)) {
      R = Pt{Q.X, qy, One};
      return;
    }
    Fe z1z1, u2, s2, h, rr, zh;
    Sqr(z1z1, P.Z);
    Mul(u2, Q.X, z1z1);
    Mul(s2, qy, P.Z);
    Mul(s2, s2, z1z1);
    SubF(h, u2, P.X);
    SubF(rr, s2, P.Y);
    if (SameX(R, P, h, rr))
      return;
    Mul(zh, P.Z, h);
    JFinish(R, P, h, rr, P.X, P.Y, zh);
  }

  // Width-W signed digits, least significant first: every non-zero digit is odd, within
  // -(2^(W-1) - 1) .. 2^(W-1) - 1.
  // Walks the bits once: a run of bits equal to the carry gives zero digits; elsewhere the next W bits
  // plus the carry make an odd digit, taken negative (carrying one up) from 2^(W-1) on.
  static std::vector<int8_t> SignedDigits(const TBigInteger &Scalar, int W) {
    const std::vector<uint64_t> &k = Scalar.Magnitude();
    const size_t length = static_cast<size_t>(Scalar.BitCount()) + 1;
    auto bits = [&](size_t Bit, size_t Count) {
      const size_t i = Bit / 64, shift = Bit % 64;
      uint64_t v = i < k.size() ? k[i] >> shift : 0;
      if (shift + Count > 64 && i + 1 < k.size())
        v |= k[i + 1] << (64 - shift);
      return v & ((uint64_t(1) << Count) - 1);
    };
    std::vector<int8_t> out(length, 0);
    size_t used = 0;
    uint64_t carry = 0;
    for (size_t bit = 0; bit < length;) {
      if (bits(bit, 1) == carry) {
        ++bit;
        continue;
      }
      const size_t now = std::min(static_cast<size_t>(W), length - bit);
      int word = static_cast<int>(bits(bit, now) + carry);
      carry = (static_cast<uint64_t>(word) >> (W - 1)) & 1;
      word -= static_cast<int>(carry << W);
      out[bit] = static_cast<int8_t>(word);
      used = bit + 1;
      bit += now;
    }
    out.resize(used);
    return out;
  }

  // G, 3G, ..., 63G in affine form, for the verification (G's digits are width 7, built once; the
  // other point's table is made per call, so its digits stay width 5).
  static constexpr int BaseWidth = 7;
  static constexpr int BaseOddCount = 1 << (BaseWidth - 2);
  void BuildBaseOddMultiples() const {
    Pt twice;
    BaseOdd[0] = Base;
    Add(twice, Base, Base);
    for (int i = 1; i < BaseOddCount; ++i) {
      Add(BaseOdd[i], BaseOdd[i - 1], twice);
      Normalize(BaseOdd[i]);
    }
  }

  // Keeps the entry of Table[0 .. 15] whose index is Digit, reading all of them.
  static void Select(Pt &Out, const Pt *Table, uint64_t Digit) {
    Out = Table[0];
    for (uint64_t e = 1; e < 16; ++e) {
      const uint64_t equal = ((e ^ Digit) - 1) >> 63;
      montgomery::Select(Out.X.data(), Table[e].X.data(), Out.X.data(), N, equal);
      montgomery::Select(Out.Y.data(), Table[e].Y.data(), Out.Y.data(), N, equal);
      montgomery::Select(Out.Z.data(), Table[e].Z.data(), Out.Z.data(), N, equal);
    }
  }

  static uint64_t Digit(const std::vector<uint64_t> &K, size_t Window) {
    const size_t bit = Window * 4;
    return bit / 64 < K.size() ? (K[bit / 64] >> (bit % 64)) & 15 : 0;
  }

  size_t WindowsFor(const TBigInteger &Scalar) const {
    return std::max(Windows, (static_cast<size_t>(Scalar.BitCount()) + 3) / 4);
  }

  Pt MultiplyProjective(const Pt &Point, const TBigInteger &Scalar) const {
    Pt table[16];
    table[0] = Infinity();
    table[1] = Point;
    for (int i = 2; i < 16; ++i)
      Add(table[i], table[i - 1], Point);
    const std::vector<uint64_t> &k = Scalar.Magnitude();
    Pt acc = Infinity(), chosen;
    for (size_t w = WindowsFor(Scalar); w-- > 0;) {
      for (int i = 0; i < 4; ++i)
        Double(acc, acc);
      Select(chosen, table, Digit(k, w));
      Add(acc, acc, chosen);
    }
    SecureZero(table, sizeof(table));
    SecureZero(&chosen, sizeof(chosen));
    return acc;
  }

  // The comb for k·G: signed 6-bit digits (-31 .. 32), so window w holds the affine x and y of
  // j·64^w·G for j = 1 .. 32, and a digit costs one table scan and one complete addition.
  static constexpr size_t CombBits = 6, CombEntries = 32;

  size_t CombWindows() const {
    return (PrimeBits + 1) / CombBits + 2;
  }

  void BuildComb() const {
    const size_t windows = CombWindows();
    std::vector<Pt> points(windows * CombEntries);
    Pt step = Base;
    for (size_t w = 0; w < windows; ++w) {
      Pt *row = &points[w * CombEntries];
      row[0] = step;
      for (size_t j = 1; j < CombEntries; ++j)
        Add(row[j], row[j - 1], step);
      Add(step, row[CombEntries - 1], row[CombEntries - 1]); // 64·step
      Normalize(step);
    }
    // One inversion for all entries (Montgomery's trick).
    std::vector<Fe> prefix(points.size());
    Fe acc = One;
    for (size_t i = 0; i < points.size(); ++i) {
      prefix[i] = acc;
      Mul(acc, acc, points[i].Z);
    }
    Fe inv = Invert(acc);
    Comb.resize(points.size());
    for (size_t i = points.size(); i-- > 0;) {
      Fe zi;
      Mul(zi, inv, prefix[i]);
      Mul(inv, inv, points[i].Z);
      Mul(Comb[i].X, points[i].X, zi);
      Mul(Comb[i].Y, points[i].Y, zi);
    }
  }

  void Normalize(Pt &P) const {
    if (IsZero(P.Z))
      return;
    Fe zi = Invert(P.Z);
    Mul(P.X, P.X, zi);
    Mul(P.Y, P.Y, zi);
    P.Z = One;
  }

  // Bits [Bit, Bit + Count) of K.
  static uint64_t Bits(const std::vector<uint64_t> &K, size_t Bit, size_t Count) {
    uint64_t v = 0;
    for (size_t b = 0; b < Count; ++b) {
      const size_t i = Bit + b;
      v |= (i / 64 < K.size() ? (K[i / 64] >> (i % 64)) & 1 : 0) << b;
    }
    return v;
  }

  // The comb's digit of window W (-31 .. 32, signed) from K and the carry out of the window below,
  // without branches: Magnitude (0 .. 32), Negative (0 or 1), and the carry into the next window.
  static void CombDigit(const std::vector<uint64_t> &K, size_t W, uint64_t &Carry, uint64_t &Magnitude,
                        uint64_t &Negative) {
    const uint64_t raw = Bits(K, W * CombBits, CombBits) + Carry; // 0 .. 64
    const uint64_t high = ((32 - raw) >> 63) & 1;                 // raw > 32
    Magnitude = (raw & (0 - (high ^ 1))) | ((64 - raw) & (0 - high));
    Negative = high;
    Carry = high;
  }

  // Chosen := the entry of window W for the digit (zero for digit 0), negated when Negative; every
  // entry of the row is read and masked.
  void CombEntry(Affine &Chosen, size_t W, uint64_t Magnitude, uint64_t Negative, bool Avx2) const {
    static_assert(sizeof(Affine) == 2 * N * sizeof(uint64_t), "comb entries are x then y, unpadded");
    Chosen = Affine{Fe{}, Fe{}};
    const Affine *row = &Comb[W * CombEntries];
#if defined(__x86_64__)
    if (N == 4 && Avx2) {
      uint64_t both[8];
      ScanCombRow4Avx2(both, row[0].X.data(), Magnitude);
      std::copy(both, both + 4, Chosen.X.begin());
      std::copy(both + 4, both + 8, Chosen.Y.begin());
    } else
#endif
      for (uint64_t e = 0; e < CombEntries; ++e) {
        const uint64_t mask = 0 - ((((e + 1) ^ Magnitude) - 1) >> 63);
        for (size_t i = 0; i < N; ++i) {
          Chosen.X[i] |= row[e].X[i] & mask;
          Chosen.Y[i] |= row[e].Y[i] & mask;
        }
      }
    Fe negY;
    SubF(negY, Fe{}, Chosen.Y);
    montgomery::Select(Chosen.Y.data(), negY.data(), Chosen.Y.data(), N, Negative);
  }

  // The comb with the complete formulas (projective x = X/Z): correct for every scalar.
  Pt BaseProjective(const TBigInteger &Scalar) const {
    if (static_cast<size_t>(Scalar.BitCount()) > PrimeBits + 1)
      return MultiplyProjective(Base, Scalar);
    std::call_once(CombOnce, [this] { BuildComb(); });
    const std::vector<uint64_t> &k = Scalar.Magnitude();
    Pt acc = Infinity(), sum;
    uint64_t carry = 0;
    const bool avx2 = N == 4 && CpuHasAvx2();
    for (size_t w = 0; w < CombWindows(); ++w) {
      uint64_t magnitude, negative;
      CombDigit(k, w, carry, magnitude, negative);
      Affine chosen;
      CombEntry(chosen, w, magnitude, negative, avx2);
      AddAffine(sum, acc, chosen);
      // A zero digit keeps the accumulator (the table has no entry for it).
      const uint64_t nonZero = ((0 - magnitude) >> 63) & 1;
      montgomery::Select(acc.X.data(), sum.X.data(), acc.X.data(), 3 * N, nonZero);
    }
    return acc;
  }

  // 1 when V is zero, else 0, without a branch.
  static uint64_t ZeroFlag(const Fe &V) {
    uint64_t acc = 0;
    for (uint64_t x : V)
      acc |= x;
    return ((acc | (0 - acc)) >> 63) ^ 1;
  }

  // R := P + (X2, Y2) in Jacobian coordinates (madd-2007-bl with Z3 = 2·Z1·H: 8 products and 3
  // squares, against 13 products for the complete mixed formulas). Right only when P is finite and
  // X2 differs from P's x; SameX is 1 when they agree (H = 0), for the caller to notice.
  void JAddAffine(Pt &R, const Pt &P, const Affine &Q, uint64_t &SameX) const {
    Fe z1z1, u2, s2, h, hh, i, j, rr, v, x3, y3, z3, t;
    Sqr(z1z1, P.Z);
    Mul(u2, Q.X, z1z1);
    Mul(t, P.Z, z1z1);
    Mul(s2, Q.Y, t);
    SubF(h, u2, P.X);
    SameX = ZeroFlag(h);
    SubF(rr, s2, P.Y);
    AddF(rr, rr, rr);
    Sqr(hh, h);
    AddF(i, hh, hh);
    AddF(i, i, i);
    Mul(j, h, i);
    Mul(v, P.X, i);
    Sqr(x3, rr);
    SubF(x3, x3, j);
    SubF(x3, x3, v);
    SubF(x3, x3, v);
    SubF(t, v, x3);
    Mul(y3, rr, t);
    Mul(t, P.Y, j);
    AddF(t, t, t);
    SubF(y3, y3, t);
    Mul(z3, P.Z, h);
    AddF(z3, z3, z3);
    R = Pt{x3, y3, z3};
  }

  // The comb with Jacobian mixed additions (x = X/Z^2), for scalars of at most PrimeBits + 1 bits.
  // An accumulator at infinity (before the first non-zero digit) is handled by masks. The one case
  // the formulas get wrong, an entry with the accumulator's x (the same or the opposite point), needs
  // the partial sum of the lower windows to be congruent to ±digit·64^w modulo the order, which only
  // the top windows allow and only a handful of scalars meet: it is recorded without a branch, and
  // false then sends the caller to the complete formulas.
  bool BaseJacobian(Pt &Out, const TBigInteger &Scalar) const {
    std::call_once(CombOnce, [this] { BuildComb(); });
    const std::vector<uint64_t> &k = Scalar.Magnitude();
    Pt acc{One, One, Fe{}}, sum;
    uint64_t carry = 0, exceptional = 0;
    const bool avx2 = N == 4 && CpuHasAvx2();
    for (size_t w = 0; w < CombWindows(); ++w) {
      uint64_t magnitude, negative, sameX;
      CombDigit(k, w, carry, magnitude, negative);
      Affine chosen;
      CombEntry(chosen, w, magnitude, negative, avx2);
      JAddAffine(sum, acc, chosen, sameX);
      // From infinity the sum is the entry itself.
      const uint64_t atInfinity = ZeroFlag(acc.Z);
      montgomery::Select(sum.X.data(), chosen.X.data(), sum.X.data(), N, atInfinity);
      montgomery::Select(sum.Y.data(), chosen.Y.data(), sum.Y.data(), N, atInfinity);
      montgomery::Select(sum.Z.data(), One.data(), sum.Z.data(), N, atInfinity);
      const uint64_t nonZero = ((0 - magnitude) >> 63) & 1;
      exceptional |= sameX & (atInfinity ^ 1) & nonZero;
      montgomery::Select(acc.X.data(), sum.X.data(), acc.X.data(), 3 * N, nonZero);
    }
    Out = acc;
    SecureZero(&acc, sizeof(acc));
    SecureZero(&sum, sizeof(sum));
    return exceptional == 0;
  }

  bool ToAffine(const Pt &P, TBigInteger &RX, TBigInteger &RY) const {
    if (IsZero(P.Z))
      return false;
    Fe zi = Invert(P.Z), x, y;
    Mul(x, P.X, zi);
    Mul(y, P.Y, zi);
    RX = FromFe(x);
    RY = FromFe(y);
    return true;
  }

  Fe Prime{}, R2{}, One{}, ACoef{}, B3{}, BCoef{};
  bool AIsMinus3 = false; // the NIST curves: cheaper formulas
  uint64_t N0 = 0;
  size_t PrimeBits = 0, Windows = 0;
  Pt Base{};
  std::vector<uint64_t> PMinus2;
  TBigInteger PrimeValue;
  mutable std::once_flag CombOnce, OddOnce;
  mutable Pt BaseOdd[BaseOddCount];
  mutable std::vector<Affine> Comb;
};

constexpr uint64_t P256Prime[4] = {0xFFFFFFFFFFFFFFFF, 0x00000000FFFFFFFF, 0, 0xFFFFFFFF00000001};
constexpr uint64_t P384Prime[6] = {0x00000000FFFFFFFF, 0xFFFFFFFF00000000, 0xFFFFFFFFFFFFFFFE,
                                   0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
constexpr uint64_t P521Prime[9] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, 0x1FF};

// P-256 with both field paths: each call takes the mulx instance where the processor has BMI2 and
// ADX (and they are switched on), the portable one otherwise. Each builds its tables on first use.
class TP256Engine final : public TFpCurveEngine {
public:
  TP256Engine(const TBigInteger &P, const TBigInteger &A, const TBigInteger &B, const TBigInteger &Gx,
              const TBigInteger &Gy)
      : Portable(P, A, B, Gx, Gy)
#if defined(__x86_64__)
        ,
        Fast(P, A, B, Gx, Gy)
#endif
  {
  }
  bool Multiply(const TBigInteger &X, const TBigInteger &Y, const TBigInteger &Scalar, TBigInteger &RX,
                TBigInteger &RY) const override {
    return Pick().Multiply(X, Y, Scalar, RX, RY);
  }
  bool MultiplyBase(const TBigInteger &Scalar, TBigInteger &RX, TBigInteger &RY) const override {
    return Pick().MultiplyBase(Scalar, RX, RY);
  }
  bool MultiplyTwo(const TBigInteger &U1, const TBigInteger &U2, const TBigInteger &X, const TBigInteger &Y,
                   TBigInteger &RX, TBigInteger &RY) const override {
    return Pick().MultiplyTwo(U1, U2, X, Y, RX, RY);
  }
  bool SumHasX(const TBigInteger &U1, const TBigInteger &U2, const TBigInteger &X, const TBigInteger &Y,
               const TBigInteger &R, const TBigInteger &Order) const override {
    return Pick().SumHasX(U1, U2, X, Y, R, Order);
  }

private:
  const TFpCurveEngine &Pick() const {
#if defined(__x86_64__)
    if (limbs::MulxAdxEnabled())
      return Fast;
#endif
    return Portable;
  }
  TFpEngine<4, P256Prime, false> Portable;
#if defined(__x86_64__)
  TFpEngine<4, P256Prime, true> Fast;
#endif
};

template <size_t N, const uint64_t *Known> bool IsKnown(const TBigInteger &P) {
  const std::vector<uint64_t> &m = P.Magnitude();
  return m.size() == N && std::equal(m.begin(), m.end(), Known);
}

template <size_t N>
std::shared_ptr<const TFpCurveEngine> Make(const TBigInteger &P, const TBigInteger &A, const TBigInteger &B,
                                           const TBigInteger &Gx, const TBigInteger &Gy) {
  if constexpr (N == 4) {
    if (IsKnown<4, P256Prime>(P))
      return std::make_shared<const TP256Engine>(P, A, B, Gx, Gy);
  } else if constexpr (N == 6) {
    if (IsKnown<6, P384Prime>(P))
      return std::make_shared<const TFpEngine<6, P384Prime>>(P, A, B, Gx, Gy);
  } else if constexpr (N == 9) {
    if (IsKnown<9, P521Prime>(P))
      return std::make_shared<const TFpEngine<9, P521Prime>>(P, A, B, Gx, Gy);
  }
  return std::make_shared<const TFpEngine<N>>(P, A, B, Gx, Gy);
}

} // namespace

namespace {

std::mutex &EngineCacheLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::shared_ptr<const TFpCurveEngine>> &EngineCache() {
  static std::map<std::string, std::shared_ptr<const TFpCurveEngine>> engines;
  return engines;
}

} // namespace

std::shared_ptr<const TFpCurveEngine> TFpCurveEngine::Get(const TBigInteger &P, const TBigInteger &A,
                                                          const TBigInteger &B, const TBigInteger &Gx,
                                                          const TBigInteger &Gy) {
  if (!P.IsOdd() || P.IsNegative() || P.BitCount() < 3)
    throw EScError(seWrongEllipticCurvesParameters);
  const std::string key = P.ToStringRadix(16) + ':' + A.ToStringRadix(16) + ':' + B.ToStringRadix(16) + ':' +
                          Gx.ToStringRadix(16) + ':' + Gy.ToStringRadix(16);
  std::lock_guard<std::mutex> guard(EngineCacheLock());
  auto &engines = EngineCache();
  auto found = engines.find(key);
  if (found != engines.end())
    return found->second;
  using Maker =
      std::shared_ptr<const TFpCurveEngine> (*)(const TBigInteger &, const TBigInteger &, const TBigInteger &,
                                                const TBigInteger &, const TBigInteger &);
  static constexpr Maker makers[] = {&Make<1>, &Make<2>, &Make<3>, &Make<4>, &Make<5>,
                                     &Make<6>, &Make<7>, &Make<8>, &Make<9>};
  const size_t limbCount = P.Magnitude().size();
  if (limbCount < 1 || limbCount > 9)
    throw EScError(seWrongEllipticCurvesParameters);
  std::shared_ptr<const TFpCurveEngine> engine = makers[limbCount - 1](P, A, B, Gx, Gy);
  if (engines.size() < MaxCachedEngines)
    engines.emplace(key, engine);
  return engine;
}

size_t TFpCurveEngine::CachedEngineCount() {
  std::lock_guard<std::mutex> guard(EngineCacheLock());
  return EngineCache().size();
}

} // namespace bigcommerce
