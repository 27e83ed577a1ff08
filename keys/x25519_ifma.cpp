// X25519's Montgomery ladder on the 52-bit multiply-add instructions of AVX-512 IFMA.
//
// Four field elements travel together, one per 64-bit lane of a 256-bit register, each as five
// limbs of radix 2^51 (one register per limb). A ladder step is three four-lane products:
//   (D, C, A, B) x (A, B, A, B)                   = (DA, CB, AA, BB)
//   (DA+CB, DA-CB, AA, E) x (DA+CB, DA-CB, BB, F) = (x3, z3 / x1, x2, z2)   E = AA-BB, F = AA+121665E
//   that x (1, x1, 1, 1)                          = (x3, z3, x2, z2)
// with the sums, differences and the small multiple between them done lane by lane after a lane
// shuffle. A limb product a*b (both below 2^52) is taken as its low 52 bits and its high bits; the high
// part weighs 2^52 = 2 * 2^51, so it enters the next limb doubled, and limbs from 2^255 up come back
// times 19. Every value fed to a product has limbs below 2^51 + 2^17 (the instructions read 52 bits of
// each input, so nothing above 2^52 may reach them); products that only meet additions, subtractions
// and a carry afterwards stay uncarried (limbs below 2^60), which shortens the step's chain. The
// ladder's conditional swap is folded into the lane permutation that forms the first product's
// operands: its index vector is picked from two fixed ones by a mask made from the swap bit (a register
// permutation, whose time does not depend on the indexes). Nothing branches on or indexes memory by
// the scalar or the point.
#include <immintrin.h>

#include "keys/x25519_ladder.h"
#include "rtl/memory.h"

namespace bigcommerce::f25519 {

namespace {

#define BC_IFMA __attribute__((target("avx512f,avx512vl,avx512ifma")))
#define BC_IFMA_INLINE __attribute__((target("avx512f,avx512vl,avx512ifma"), always_inline)) inline

using V = __m256i;

// Lane l of limb i is limb i of the l-th element.
struct Fe4 {
  V l[5];
};

BC_IFMA_INLINE V Add(V A, V B) {
  return _mm256_add_epi64(A, B);
}

BC_IFMA_INLINE V Times19(V X) {
  return Add(Add(X, _mm256_slli_epi64(X, 1)), _mm256_slli_epi64(X, 4));
}

// Limbs below 2^63 to limbs below 2^51 + 2^17: every limb passes its carry to the next at once, the
// top one re-entering limb 0 times 19 (below 2^12 * 19, so the low half of the product is exact).
BC_IFMA_INLINE Fe4 Carry(const V (&R)[5]) {
  const V mask = _mm256_set1_epi64x(static_cast<long long>(Mask51)), nineteen = _mm256_set1_epi64x(19);
  V c[5];
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i)
    c[i] = _mm256_srli_epi64(R[i], 51);
  Fe4 o;
  o.l[0] = _mm256_madd52lo_epu64(_mm256_and_si256(R[0], mask), c[4], nineteen);
#pragma GCC unroll 4
  for (int i = 1; i < 5; ++i)
    o.l[i] = Add(_mm256_and_si256(R[i], mask), c[i - 1]);
  return o;
}

// Four products lane by lane. Limb k of the wide product gathers the low halves of a_i b_j with
// i + j = k and twice the high halves with i + j = k - 1 (each sum in two chains to shorten the wait);
// limbs 5..9 are folded into 0..4 times 19. With inputs below 2^51 + 2^17 a wide limb stays below
// 2^55 and a folded one below 2^60. The result is left uncarried where only additions, subtractions
// and a carry follow.
BC_IFMA_INLINE Fe4 Mul4Wide(const Fe4 &A, const Fe4 &B) {
  const V zero = _mm256_setzero_si256();
  V t[10];
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k) {
    V lo0 = zero, lo1 = zero, hi0 = zero, hi1 = zero;
    int n = 0;
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
      const int j = k - i;
      if (j < 0 || j > 4)
        continue;
      if (n++ & 1)
        lo1 = _mm256_madd52lo_epu64(lo1, A.l[i], B.l[j]);
      else
        lo0 = _mm256_madd52lo_epu64(lo0, A.l[i], B.l[j]);
    }
    n = 0;
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
      const int j = k - 1 - i;
      if (j < 0 || j > 4)
        continue;
      if (n++ & 1)
        hi1 = _mm256_madd52hi_epu64(hi1, A.l[i], B.l[j]);
      else
        hi0 = _mm256_madd52hi_epu64(hi0, A.l[i], B.l[j]);
    }
    t[k] = Add(Add(lo0, lo1), _mm256_slli_epi64(Add(hi0, hi1), 1));
  }
  V r[5];
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k)
    r[k] = Add(t[k], Times19(t[k + 5]));
  Fe4 o;
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k)
    o.l[k] = r[k];
  return o;
}

BC_IFMA_INLINE Fe4 Mul4(const Fe4 &A, const Fe4 &B) {
  const Fe4 w = Mul4Wide(A, B);
  return Carry(w.l);
}

// 2^11 p per limb: added before a subtraction so that no limb goes below zero (subtrahends below 2^61,
// results below 2^63).
BC_IFMA_INLINE V BigP(int Limb) {
  return _mm256_set1_epi64x(Limb == 0 ? (0x7FFFFFFFFFFEDll << 11) : (0x7FFFFFFFFFFFFll << 11));
}

// One ladder step on R = (x3, z3, x2, z2) (limbs below 2^61) with the swap folded into the lane
// indexes: T = (R0 + R1, R0 - R1, R2 + R3, R2 - R3) gives (A, B, C, D) as (T2, T3, T0, T1) without the
// swap and (T0, T1, T2, T3) with it. Returns (x3', z3', x2', z2') uncarried.
BC_IFMA_INLINE Fe4 Step(const Fe4 &R, V IndexU, V IndexV, const Fe4 &X1) {
  V raw[5];
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    const V s = R.l[i], p = _mm256_shuffle_epi32(s, 0x4E); // (R1, R0, R3, R2)
    raw[i] = _mm256_blend_epi32(Add(s, p), _mm256_sub_epi64(Add(p, BigP(i)), s), 0xCC);
  }
  const Fe4 t = Carry(raw);
  Fe4 u, v;
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    u.l[i] = _mm256_permutexvar_epi64(IndexU, t.l[i]); // (D, C, A, B)
    v.l[i] = _mm256_permutexvar_epi64(IndexV, t.l[i]); // (A, B, A, B)
  }
  const Fe4 m = Mul4Wide(u, v); // (DA, CB, AA, BB)
  // g = (DA + CB, DA - CB, AA, AA - BB)
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    const V x = m.l[i], q = _mm256_shuffle_epi32(x, 0x4E); // (CB, DA, BB, AA)
    raw[i] = _mm256_blend_epi32(_mm256_blend_epi32(Add(x, q), _mm256_sub_epi64(Add(q, BigP(i)), x), 0xCC), x,
                                0x30);
  }
  const Fe4 g = Carry(raw);
  // y = (DA + CB, DA - CB, BB, AA + 121665 E): g times (1, 1, 0, 121665) plus (0, 0, BB, AA); the high
  // halves (below 2^17) enter the next limb doubled, the top one limb 0 times 38.
  const V small = _mm256_set_epi64x(121665, 0, 1, 1), zero = _mm256_setzero_si256();
  V hi[5];
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    raw[i] = _mm256_madd52lo_epu64(_mm256_maskz_permutex_epi64(0xC, m.l[i], 0xB0), g.l[i], small);
    hi[i] = _mm256_madd52hi_epu64(zero, g.l[i], small);
  }
  raw[0] = _mm256_madd52lo_epu64(raw[0], hi[4], _mm256_set1_epi64x(38));
#pragma GCC unroll 4
  for (int i = 1; i < 5; ++i)
    raw[i] = Add(raw[i], _mm256_slli_epi64(hi[i - 1], 1));
  const Fe4 y = Carry(raw);
  return Mul4Wide(Mul4(g, y), X1);
}

// R where Mask is all ones, else R with its halves exchanged ((a, b, c, d) -> (c, d, a, b)).
BC_IFMA_INLINE Fe4 Select(const Fe4 &R, V Mask) {
  Fe4 s;
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    const V halves = _mm256_permute4x64_epi64(R.l[i], 0x4E);
    s.l[i] = _mm256_ternarylogic_epi64(Mask, R.l[i], halves, 0xCA); // Mask ? R : halves
  }
  return s;
}

} // namespace

BC_IFMA void LadderIfma(const Fe &X1, const uint8_t K[32], Fe &X2, Fe &Z2) {
  // The loop keeps R = (x3, z3, x2, z2), the state with its halves exchanged; the swap flag picks
  // which half pair plays (x2, z2) in the next step, and after the last one.
  Fe4 x1, r;
  for (int i = 0; i < 5; ++i) {
    const long long one = i == 0 ? 1 : 0, x = static_cast<long long>(X1.v[i]);
    x1.l[i] = _mm256_set_epi64x(one, one, x, one); // (1, x1, 1, 1)
    r.l[i] = _mm256_set_epi64x(0, one, one, x);    // (x1, 1, 1, 0): x2 = 1, z2 = 0, x3 = x1, z3 = 1
  }
  // Lane indexes of U = (D, C, A, B) and V = (A, B, A, B) in T, without and with the swap.
  const V plainU = _mm256_set_epi64x(3, 2, 0, 1), swapU = _mm256_set_epi64x(1, 0, 2, 3);
  const V plainV = _mm256_set_epi64x(3, 2, 3, 2), swapV = _mm256_set_epi64x(1, 0, 1, 0);
  uint64_t swap = 0;
  for (int t = 254; t >= 0; --t) {
    const uint64_t bit = (K[t >> 3] >> (t & 7)) & 1;
    swap ^= bit;
    const V mask = _mm256_set1_epi64x(-static_cast<long long>(swap));
    swap = bit;
    r = Step(r, _mm256_ternarylogic_epi64(mask, swapU, plainU, 0xCA),
             _mm256_ternarylogic_epi64(mask, swapV, plainV, 0xCA), x1);
  }
  const Fe4 sw = Select(r, _mm256_set1_epi64x(-static_cast<long long>(swap)));
  const Fe4 s = Carry(sw.l);
  alignas(32) uint64_t lanes[4];
  for (int i = 0; i < 5; ++i) {
    _mm256_store_si256(reinterpret_cast<V *>(lanes), s.l[i]);
    X2.v[i] = lanes[0];
    Z2.v[i] = lanes[1];
  }
  SecureZero(lanes, sizeof(lanes));
}

} // namespace bigcommerce::f25519
