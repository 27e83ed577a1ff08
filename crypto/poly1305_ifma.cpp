// Poly1305 in radix 2^44 on the AVX-512 52-bit multiply-add instructions: each 44 x 44-bit limb
// product is taken as its low and high 52 bits, and the high halves re-enter at their weight (2^52
// above the low half). Products that pass 2^130 come back times 5 (times 20 for those landing 2^132
// up, since the top limb has 42 bits). Nothing branches on the key or the data.
#include "crypto/poly1305_accel.h"

#include <immintrin.h>

// GCC 12 reports the deliberately undefined upper lanes inside its own 512-bit intrinsics.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"

namespace bigcommerce {

namespace {
constexpr uint64_t Mask44 = (uint64_t(1) << 44) - 1, Mask42 = (uint64_t(1) << 42) - 1;
using u128 = unsigned __int128;

void ToLimbs44(uint64_t *L, uint64_t H0, uint64_t H1, uint64_t H2) {
  L[0] = H0 & Mask44;
  L[1] = ((H0 >> 44) | (H1 << 20)) & Mask44;
  L[2] = (H1 >> 24) | (H2 << 40);
}

#define BC_IFMA __attribute__((target("avx512f,avx512vl,avx512bw,avx512ifma")))
#define BC_IFMA_INLINE __attribute__((target("avx512f,avx512vl,avx512bw,avx512ifma"), always_inline)) inline

// H := H * R lane by lane (S = 20 * R), then one carry step on every limb at once. Inputs may exceed
// their limb width by a few bits (below 2^47 all three); the products of a column then stay below
// 3 * 2^95, their low halves sum below 2^54 and their high halves below 2^44, and after the step each
// limb is again within 2^16 of its width. The multiply-add instructions read 52 bits of each input, so
// nothing is lost. Each column's three products form two chains (two and one deep) instead of one of
// three, and the carries of the three limbs go in parallel instead of in sequence: the step's latency
// is that of the accumulator's dependence from one step to the next.
BC_IFMA_INLINE void MulCarry(__m512i *H, const __m512i *R, const __m512i *S) {
  // Limb i of the product takes H[j] times factor[j][i]: R[i - j], or S[i - j + 3] where the product
  // passes 2^130.
  const __m512i *factor[3][3] = {{&R[0], &R[1], &R[2]}, {&S[2], &R[0], &R[1]}, {&S[1], &S[2], &R[0]}};
  const __m512i zero = _mm512_setzero_si512();
  __m512i lo[3], hi[3];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    const __m512i lo01 = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, H[0], *factor[0][i]), H[1],
                                               *factor[1][i]);
    const __m512i hi01 = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(zero, H[0], *factor[0][i]), H[1],
                                               *factor[1][i]);
    lo[i] = _mm512_add_epi64(lo01, _mm512_madd52lo_epu64(zero, H[2], *factor[2][i]));
    hi[i] = _mm512_add_epi64(hi01, _mm512_madd52hi_epu64(zero, H[2], *factor[2][i]));
  }
  // The high halves weigh 2^52 = 2^44 * 2^8 relative to their low halves; the top one passes 2^130 by
  // 2^10 and comes back to limb 0 times 5 * 2^10.
  const __m512i lo0 = _mm512_add_epi64(lo[0], _mm512_add_epi64(_mm512_slli_epi64(hi[2], 12),
                                                               _mm512_slli_epi64(hi[2], 10)));
  const __m512i lo1 = _mm512_add_epi64(lo[1], _mm512_slli_epi64(hi[0], 8));
  const __m512i lo2 = _mm512_add_epi64(lo[2], _mm512_slli_epi64(hi[1], 8));
  const __m512i m44 = _mm512_set1_epi64(Mask44), m42 = _mm512_set1_epi64(Mask42);
  const __m512i top = _mm512_srli_epi64(lo2, 42);
  H[0] = _mm512_add_epi64(_mm512_and_si512(lo0, m44), _mm512_add_epi64(top, _mm512_slli_epi64(top, 2)));
  H[1] = _mm512_add_epi64(_mm512_and_si512(lo1, m44), _mm512_srli_epi64(lo0, 44));
  H[2] = _mm512_add_epi64(_mm512_and_si512(lo2, m42), _mm512_srli_epi64(lo1, 44));
}

// Limb I of r^(K + 1) as a 64-bit lane for each K (0 to 15) of Order.
BC_IFMA_INLINE __m512i PowerLanes(const TPoly1305Powers44 &Powers, int I, const __m512i Order) {
  return _mm512_permutex2var_epi64(_mm512_loadu_si512(Powers.R[I]), Order, _mm512_loadu_si512(Powers.R[I] + 8));
}

BC_IFMA_INLINE void Times20(__m512i *S, const __m512i *R) {
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i)
    S[i] = _mm512_add_epi64(_mm512_slli_epi64(R[i], 4), _mm512_slli_epi64(R[i], 2));
}

// The eight blocks at Data in the lanes in the order 0, 4, 1, 5, 2, 6, 3, 7, each with its 2^128 bit.
BC_IFMA_INLINE void LoadBlocks(__m512i *M, const uint8_t *Data) {
  const __m512i m44 = _mm512_set1_epi64(Mask44), hibit = _mm512_set1_epi64(uint64_t(1) << 40);
  const __m512i a = _mm512_loadu_si512(Data), b = _mm512_loadu_si512(Data + 64);
  const __m512i lo = _mm512_unpacklo_epi64(a, b), hi = _mm512_unpackhi_epi64(a, b);
  M[0] = _mm512_and_si512(lo, m44);
  M[1] = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 44), _mm512_slli_epi64(hi, 20)), m44);
  M[2] = _mm512_or_si512(_mm512_srli_epi64(hi, 24), hibit);
}

BC_IFMA_INLINE void Add(__m512i *A, const __m512i *B) {
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i)
    A[i] = _mm512_add_epi64(A[i], B[i]);
}
} // namespace

// The powers in the eight lanes, four products deep: r^2 in every lane; then [r, r^2] times [1, r^2]
// gives r .. r^4; times [1, r^4] gives r .. r^8; times r^8 gives r^9 .. r^16.
BC_IFMA void Poly1305Powers44Init(TPoly1305Powers44 &Powers, const uint64_t *R) {
  uint64_t r[3];
  ToLimbs44(r, R[0], R[1], 0);
  __m512i x[3], y[3], s[3], one[3], rv[3];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    rv[i] = x[i] = _mm512_set1_epi64(static_cast<long long>(r[i]));
    one[i] = _mm512_set1_epi64(i == 0 ? 1 : 0);
  }
  Times20(s, rv);
  MulCarry(x, rv, s); // r^2
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    y[i] = _mm512_mask_blend_epi64(0xCC, one[i], x[i]); // 1, 1, r^2, r^2 in each group of four
    x[i] = _mm512_mask_blend_epi64(0xAA, rv[i], x[i]);  // r, r^2 in each pair
  }
  Times20(s, y);
  MulCarry(x, y, s); // r .. r^4 in each half
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i)
    y[i] = _mm512_mask_blend_epi64(0xF0, one[i], _mm512_permutexvar_epi64(_mm512_set1_epi64(3), x[i]));
  Times20(s, y);
  MulCarry(x, y, s); // r .. r^8
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    _mm512_storeu_si512(Powers.R[i], x[i]);
    y[i] = _mm512_permutexvar_epi64(_mm512_set1_epi64(7), x[i]);
  }
  Times20(s, y);
  MulCarry(x, y, s); // r^9 .. r^16
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i)
    _mm512_storeu_si512(Powers.R[i] + 8, x[i]);
}

// Two accumulators of eight lanes take alternate groups of eight blocks, so that two chains of
// multiplications run side by side; each is multiplied by r^16 before its next group is added. At the
// end every lane is multiplied by r to the power of the blocks from its own to the end.
BC_IFMA void Poly1305Ifma(uint64_t *H, const TPoly1305Powers44 &Powers, const uint8_t *Data, size_t Blocks) {
  // Block b of a group sits in lane order 0, 4, 1, 5, 2, 6, 3, 7; the lane holding block b of the last
  // group takes r^(8 - b), of the group before it r^(16 - b).
  const __m512i lastOrder = _mm512_set_epi64(0, 4, 1, 5, 2, 6, 3, 7);
  const __m512i beforeOrder = _mm512_add_epi64(lastOrder, _mm512_set1_epi64(8));
  // With an odd number of groups the last one is a's, else b's.
  const bool odd = (Blocks / 8) % 2 != 0;
  uint64_t h[3];
  ToLimbs44(h, H[0], H[1], H[2]);
  __m512i a[3], b[3], m[3], r16[3], s16[3];
  LoadBlocks(a, Data);
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    a[i] = _mm512_add_epi64(a[i], _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(h[i])));
    b[i] = _mm512_setzero_si512();
    r16[i] = _mm512_set1_epi64(static_cast<long long>(Powers.R[i][15]));
  }
  Times20(s16, r16);
  Data += 128;
  Blocks -= 8;
  if (Blocks) {
    LoadBlocks(b, Data);
    Data += 128;
    Blocks -= 8;
  }
  for (; Blocks >= 16; Blocks -= 16, Data += 256) {
    MulCarry(a, r16, s16);
    MulCarry(b, r16, s16);
    LoadBlocks(m, Data);
    Add(a, m);
    LoadBlocks(m, Data + 128);
    Add(b, m);
  }
  if (Blocks) {
    MulCarry(a, r16, s16);
    LoadBlocks(m, Data);
    Add(a, m);
  }
  __m512i rl[3], sl[3], rb[3], sb[3];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    rl[i] = PowerLanes(Powers, i, lastOrder);
    rb[i] = PowerLanes(Powers, i, beforeOrder);
  }
  Times20(sl, rl);
  Times20(sb, rb);
  if (odd) {
    MulCarry(a, rl, sl);
    MulCarry(b, rb, sb);
  } else {
    MulCarry(a, rb, sb);
    MulCarry(b, rl, sl);
  }
  Add(a, b);
  uint64_t d[3];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i)
    d[i] = static_cast<uint64_t>(_mm512_reduce_add_epi64(a[i]));
  // Carry the lane sums and put them back into 64-bit limbs.
  d[1] += d[0] >> 44;
  d[0] &= Mask44;
  d[2] += d[1] >> 44;
  d[1] &= Mask44;
  d[0] += (d[2] >> 42) * 5;
  d[2] &= Mask42;
  d[1] += d[0] >> 44;
  d[0] &= Mask44;
  u128 t = u128(d[0]) + (u128(d[1]) << 44);
  H[0] = static_cast<uint64_t>(t);
  t = (t >> 64) + (u128(d[2]) << 24);
  H[1] = static_cast<uint64_t>(t);
  H[2] = static_cast<uint64_t>(t >> 64);
}

} // namespace bigcommerce
