// Carry-less GHASH. Operands are byte-reversed so that the bit-reflected field maps onto ordinary
// polynomial multiplication; the 256-bit products of several blocks with descending powers of H are
// summed unreduced (shift and reduction are linear), and one shift and reduction serves the group.
#include "crypto/ghash_accel.h"

#include <immintrin.h>

#include "crypto/cpu_features.h"

// GCC 12 reports the deliberately undefined upper lanes inside its own 512-bit intrinsics.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"

namespace bigcommerce {

namespace {

#define BC_CLMUL __attribute__((target("pclmul,ssse3")))
#define BC_VCLMUL __attribute__((target("pclmul,ssse3,avx512f,avx512bw,avx512vl,vpclmulqdq")))

// Unreduced product terms: low, middle (both cross products) and high 128-bit halves.
struct Wide {
  __m128i lo, mid, hi;
};

BC_CLMUL inline void MulAdd(Wide &W, __m128i a, __m128i b) {
  W.lo = _mm_xor_si128(W.lo, _mm_clmulepi64_si128(a, b, 0x00));
  W.mid =
      _mm_xor_si128(W.mid, _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01)));
  W.hi = _mm_xor_si128(W.hi, _mm_clmulepi64_si128(a, b, 0x11));
}

BC_CLMUL inline __m128i Reduce(const Wide &W) {
  __m128i lo = _mm_xor_si128(W.lo, _mm_slli_si128(W.mid, 8));
  __m128i hi = _mm_xor_si128(W.hi, _mm_srli_si128(W.mid, 8));
  // The reflected product is one bit short: shift the 256-bit value hi:lo left by one.
  __m128i c1 = _mm_srli_epi32(lo, 31), c2 = _mm_srli_epi32(hi, 31);
  lo = _mm_slli_epi32(lo, 1);
  hi = _mm_slli_epi32(hi, 1);
  __m128i c3 = _mm_srli_si128(c1, 12);
  c2 = _mm_slli_si128(c2, 4);
  c1 = _mm_slli_si128(c1, 4);
  lo = _mm_or_si128(lo, c1);
  hi = _mm_or_si128(_mm_or_si128(hi, c2), c3);
  // Reduction modulo x^128 + x^7 + x^2 + x + 1.
  __m128i t =
      _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
  __m128i t2 = _mm_srli_si128(t, 4);
  lo = _mm_xor_si128(lo, _mm_slli_si128(t, 12));
  __m128i u =
      _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
  u = _mm_xor_si128(u, t2);
  lo = _mm_xor_si128(lo, u);
  return _mm_xor_si128(hi, lo);
}

BC_CLMUL inline __m128i GfMul(__m128i a, __m128i b) {
  Wide w{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  MulAdd(w, a, b);
  return Reduce(w);
}

BC_CLMUL inline __m128i Rev() {
  return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

BC_CLMUL inline __m128i Power(const TGHashPowers &P, int Exponent) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(P.Power[16 - Exponent]));
}

// The XOR of the four 128-bit lanes.
BC_VCLMUL inline __m128i FoldLanes(__m512i v) {
  __m256i y = _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
  return _mm_xor_si128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
}

// Sixteen blocks per reduction: four registers of four blocks, each lane times its own power of H.
BC_VCLMUL __m128i GHash16(__m128i x, const TGHashPowers &P, const uint8_t *&Data, size_t &Blocks) {
  const __m512i rev = _mm512_broadcast_i32x4(Rev());
  __m512i h[4];
#pragma GCC unroll 16
  for (int j = 0; j < 4; ++j)
    h[j] = _mm512_loadu_si512(P.Power[4 * j]);
  for (; Blocks >= 16; Blocks -= 16, Data += 256) {
    __m512i lo = _mm512_setzero_si512(), mid = lo, hi = lo;
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
      __m512i d = _mm512_shuffle_epi8(_mm512_loadu_si512(Data + 64 * j), rev);
      if (j == 0)
        d = _mm512_xor_si512(d, _mm512_zextsi128_si512(x));
      lo = _mm512_xor_si512(lo, _mm512_clmulepi64_epi128(d, h[j], 0x00));
      mid = _mm512_ternarylogic_epi64(mid, _mm512_clmulepi64_epi128(d, h[j], 0x10),
                                      _mm512_clmulepi64_epi128(d, h[j], 0x01), 0x96);
      hi = _mm512_xor_si512(hi, _mm512_clmulepi64_epi128(d, h[j], 0x11));
    }
    x = Reduce(Wide{FoldLanes(lo), FoldLanes(mid), FoldLanes(hi)});
  }
  return x;
}

} // namespace

BC_CLMUL void GHashClmulInit(TGHashPowers &Powers, const uint8_t *H) {
  const __m128i h = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(H)), Rev());
  __m128i p = h;
  for (int e = 1; e <= 16; ++e) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Powers.Power[16 - e]), p);
    p = GfMul(p, h);
  }
}

BC_CLMUL void GHashClmul(uint8_t *X, const TGHashPowers &Powers, const uint8_t *Data, size_t Blocks) {
  const __m128i rev = Rev();
  __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(X)), rev);
  if (Blocks >= 16 && CpuHasVaes())
    x = GHash16(x, Powers, Data, Blocks);
  for (; Blocks >= 8; Blocks -= 8, Data += 128) {
    Wide w{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
#pragma GCC unroll 16
    for (int i = 0; i < 8; ++i) {
      __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Data + 16 * i)), rev);
      MulAdd(w, i ? d : _mm_xor_si128(d, x), Power(Powers, 8 - i));
    }
    x = Reduce(w);
  }
  const __m128i h = Power(Powers, 1);
  for (; Blocks; --Blocks, Data += 16)
    x = GfMul(
        _mm_xor_si128(x, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Data)), rev)), h);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(X), _mm_shuffle_epi8(x, rev));
}

} // namespace bigcommerce
