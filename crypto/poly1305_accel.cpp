// Vector Poly1305. Limbs stay below 2^28 between steps, so the five-term sums of 32 x 32-bit products
// (with the factor 5 that folds 2^130 back) stay below 2^60. Nothing branches on the key or the data.
#include "crypto/poly1305_accel.h"

#include <immintrin.h>

namespace bigcommerce {

namespace {
constexpr uint64_t Mask26 = (1u << 26) - 1;

// The five 26-bit limbs of a value below 2^131 given in 64-bit limbs.
void ToLimbs26(uint64_t *L, uint64_t H0, uint64_t H1, uint64_t H2) {
  L[0] = H0 & Mask26;
  L[1] = (H0 >> 26) & Mask26;
  L[2] = ((H0 >> 52) | (H1 << 12)) & Mask26;
  L[3] = (H1 >> 14) & Mask26;
  L[4] = (H1 >> 40) | (H2 << 24);
}

// Carries limbs of up to 64 bits down to 26 bits each (the first may keep a small excess), folding
// the part above 2^130 back times 5.
void Carry26(uint64_t *D) {
#pragma GCC unroll 16
  for (int i = 0; i < 4; ++i) {
    D[i + 1] += D[i] >> 26;
    D[i] &= Mask26;
  }
  D[0] += (D[4] >> 26) * 5;
  D[4] &= Mask26;
  D[1] += D[0] >> 26;
  D[0] &= Mask26;
}

// A := A * B modulo 2^130 - 5, both in 26-bit limbs.
void Mul26(uint64_t *A, const uint64_t *B) {
  const uint64_t s1 = B[1] * 5, s2 = B[2] * 5, s3 = B[3] * 5, s4 = B[4] * 5;
  uint64_t d[5] = {A[0] * B[0] + A[1] * s4 + A[2] * s3 + A[3] * s2 + A[4] * s1,
                   A[0] * B[1] + A[1] * B[0] + A[2] * s4 + A[3] * s3 + A[4] * s2,
                   A[0] * B[2] + A[1] * B[1] + A[2] * B[0] + A[3] * s4 + A[4] * s3,
                   A[0] * B[3] + A[1] * B[2] + A[2] * B[1] + A[3] * B[0] + A[4] * s4,
                   A[0] * B[4] + A[1] * B[3] + A[2] * B[2] + A[3] * B[1] + A[4] * B[0]};
  Carry26(d);
#pragma GCC unroll 16
  for (int i = 0; i < 5; ++i)
    A[i] = d[i];
}

#define BC_AVX2 __attribute__((target("avx2")))
#define BC_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

BC_AVX2_INLINE __m256i m(__m256i a, __m256i b) {
  return _mm256_mul_epu32(a, b);
}

// Moves the bits of limb From above 26 into limb To (times 5 when To wraps around to limb 0).
BC_AVX2_INLINE void CarryStep(__m256i *D, int From, int To) {
  const __m256i c = _mm256_srli_epi64(D[From], 26);
  D[From] = _mm256_and_si256(D[From], _mm256_set1_epi64x(Mask26));
  D[To] = _mm256_add_epi64(D[To], To == 0 ? _mm256_add_epi64(c, _mm256_slli_epi64(c, 2)) : c);
}

// H := H * R lane by lane, R in limbs and S = 5 * R; then the carries.
BC_AVX2_INLINE void MulCarry(__m256i *H, const __m256i *R, const __m256i *S) {
  __m256i d[5];
  d[0] = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(m(H[0], R[0]), m(H[1], S[4])),
                                           _mm256_add_epi64(m(H[2], S[3]), m(H[3], S[2]))),
                          m(H[4], S[1]));
  d[1] = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(m(H[0], R[1]), m(H[1], R[0])),
                                           _mm256_add_epi64(m(H[2], S[4]), m(H[3], S[3]))),
                          m(H[4], S[2]));
  d[2] = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(m(H[0], R[2]), m(H[1], R[1])),
                                           _mm256_add_epi64(m(H[2], R[0]), m(H[3], S[4]))),
                          m(H[4], S[3]));
  d[3] = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(m(H[0], R[3]), m(H[1], R[2])),
                                           _mm256_add_epi64(m(H[2], R[1]), m(H[3], R[0]))),
                          m(H[4], S[4]));
  d[4] = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(m(H[0], R[4]), m(H[1], R[3])),
                                           _mm256_add_epi64(m(H[2], R[2]), m(H[3], R[1]))),
                          m(H[4], R[0]));
  // Carries in two interleaved chains (0 to 1 to 2 to 3, and 3 to 4 to 0 to 1), so that the next
  // multiplication waits four steps instead of six.
  CarryStep(d, 0, 1);
  CarryStep(d, 3, 4);
  CarryStep(d, 1, 2);
  CarryStep(d, 4, 0);
  CarryStep(d, 2, 3);
  CarryStep(d, 0, 1);
  CarryStep(d, 3, 4);
#pragma GCC unroll 16
  for (int i = 0; i < 5; ++i)
    H[i] = d[i];
}
} // namespace

// r^2, then r^3 and r^4 from it, then r^5 .. r^8 from r^4: three products deep instead of seven.
void Poly1305PowersInit(TPoly1305Powers &Powers, const uint64_t *R) {
  uint64_t p[8][5];
  ToLimbs26(p[0], R[0], R[1], 0);
  auto product = [&](int To, int A, int B) {
#pragma GCC unroll 16
    for (int i = 0; i < 5; ++i)
      p[To][i] = p[A][i];
    Mul26(p[To], p[B]);
  };
  product(1, 0, 0);
  product(2, 1, 0);
  product(3, 1, 1);
  for (int k = 4; k < 8; ++k)
    product(k, 3, k - 4);
  for (int k = 0; k < 8; ++k)
#pragma GCC unroll 16
    for (int i = 0; i < 5; ++i)
      Powers.R[k][i] = static_cast<uint32_t>(p[k][i]);
}

namespace {
// Adds four blocks (64 bytes) to the accumulator limbs; the lanes take blocks 0, 2, 1, 3.
BC_AVX2_INLINE void AddBlocks(__m256i *Acc, const uint8_t *Data) {
  const __m256i mask = _mm256_set1_epi64x(Mask26), hibit = _mm256_set1_epi64x(1u << 24);
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Data));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Data + 32));
  const __m256i lo = _mm256_unpacklo_epi64(a, b), hi = _mm256_unpackhi_epi64(a, b);
  Acc[0] = _mm256_add_epi64(Acc[0], _mm256_and_si256(lo, mask));
  Acc[1] = _mm256_add_epi64(Acc[1], _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask));
  Acc[2] = _mm256_add_epi64(
      Acc[2], _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), mask));
  Acc[3] = _mm256_add_epi64(Acc[3], _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask));
  Acc[4] = _mm256_add_epi64(Acc[4], _mm256_or_si256(_mm256_srli_epi64(hi, 40), hibit));
}
} // namespace

BC_AVX2 void Poly1305Avx2(uint64_t *H, const TPoly1305Powers &Powers, const uint8_t *Data, size_t Blocks) {
  // Two accumulators of four lanes take the first and second half of each eight-block group; each step
  // multiplies them by r^8, the last by r to the power of the blocks that follow each lane, plus one.
  const auto &P = Powers.R;
  __m256i r8[5], s8[5], ra[5], sa[5], rb[5], sb[5];
#pragma GCC unroll 16
  for (int i = 0; i < 5; ++i) {
    r8[i] = _mm256_set1_epi64x(P[7][i]);
    s8[i] = _mm256_set1_epi64x(5 * uint64_t(P[7][i]));
    ra[i] = _mm256_set_epi64x(P[4][i], P[6][i], P[5][i], P[7][i]);
    rb[i] = _mm256_set_epi64x(P[0][i], P[2][i], P[1][i], P[3][i]);
    sa[i] = _mm256_add_epi64(ra[i], _mm256_slli_epi64(ra[i], 2));
    sb[i] = _mm256_add_epi64(rb[i], _mm256_slli_epi64(rb[i], 2));
  }
  uint64_t h[5];
  ToLimbs26(h, H[0], H[1], H[2]);
  __m256i a[5], b[5];
#pragma GCC unroll 16
  for (int i = 0; i < 5; ++i) {
    a[i] = _mm256_set_epi64x(0, 0, 0, static_cast<long long>(h[i]));
    b[i] = _mm256_setzero_si256();
  }
  for (; Blocks; Blocks -= 8, Data += 128) {
    AddBlocks(a, Data);
    AddBlocks(b, Data + 64);
    if (Blocks > 8) {
      MulCarry(a, r8, s8);
      MulCarry(b, r8, s8);
    } else {
      MulCarry(a, ra, sa);
      MulCarry(b, rb, sb);
    }
  }
  // The sum of all lanes, carried and put back into 64-bit limbs.
  uint64_t d[5];
#pragma GCC unroll 16
  for (int i = 0; i < 5; ++i) {
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), _mm256_add_epi64(a[i], b[i]));
    d[i] = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  Carry26(d);
  using u128 = unsigned __int128;
  u128 t = u128(d[0]) + (u128(d[1]) << 26) + (u128(d[2]) << 52);
  H[0] = static_cast<uint64_t>(t);
  t = (t >> 64) + (u128(d[3]) << 14) + (u128(d[4]) << 40);
  H[1] = static_cast<uint64_t>(t);
  H[2] = static_cast<uint64_t>(t >> 64);
}

} // namespace bigcommerce
