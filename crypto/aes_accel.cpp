// AES-NI block functions and a PCLMULQDQ GHASH (multiplication of bit-reflected operands followed
// by the shift and reduction modulo x^128 + x^7 + x^2 + x + 1).
#include "crypto/aes_accel.h"

#include <cstring>
#include <immintrin.h>

namespace bigcommerce {

__attribute__((target("aes,sse4.1"))) void AesNiEncryptBlock(uint8_t *Block, const uint8_t *Keys,
                                                             int Rounds) {
  const __m128i *k = reinterpret_cast<const __m128i *>(Keys);
  __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Block)), _mm_loadu_si128(k));
  for (int r = 1; r < Rounds; ++r)
    x = _mm_aesenc_si128(x, _mm_loadu_si128(k + r));
  x = _mm_aesenclast_si128(x, _mm_loadu_si128(k + Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(Block), x);
}

__attribute__((target("aes,sse4.1"))) void AesNiDecryptBlock(uint8_t *Block, const uint8_t *Keys,
                                                             int Rounds) {
  const __m128i *k = reinterpret_cast<const __m128i *>(Keys);
  __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Block)), _mm_loadu_si128(k));
  for (int r = 1; r < Rounds; ++r)
    x = _mm_aesdec_si128(x, _mm_loadu_si128(k + r));
  x = _mm_aesdeclast_si128(x, _mm_loadu_si128(k + Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(Block), x);
}

__attribute__((target("aes,sse4.1"))) void AesNiGcmKeystream(uint8_t *Data, size_t Count, uint8_t *Counter,
                                                             const uint8_t *Keys, int Rounds) {
  const __m128i *k = reinterpret_cast<const __m128i *>(Keys);
  uint32_t ctr = (uint32_t(Counter[12]) << 24) | (uint32_t(Counter[13]) << 16) |
                 (uint32_t(Counter[14]) << 8) | Counter[15];
  alignas(16) uint8_t blocks[4][16];
  const __m128i base = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Counter));
  const __m128i k0 = _mm_loadu_si128(k);
  while (Count >= 64) {
    __m128i x0 = _mm_xor_si128(_mm_insert_epi32(base, static_cast<int>(__builtin_bswap32(ctr + 1)), 3), k0);
    __m128i x1 = _mm_xor_si128(_mm_insert_epi32(base, static_cast<int>(__builtin_bswap32(ctr + 2)), 3), k0);
    __m128i x2 = _mm_xor_si128(_mm_insert_epi32(base, static_cast<int>(__builtin_bswap32(ctr + 3)), 3), k0);
    __m128i x3 = _mm_xor_si128(_mm_insert_epi32(base, static_cast<int>(__builtin_bswap32(ctr + 4)), 3), k0);
    ctr += 4;
    for (int r = 1; r < Rounds; ++r) {
      const __m128i rk = _mm_loadu_si128(k + r);
      x0 = _mm_aesenc_si128(x0, rk);
      x1 = _mm_aesenc_si128(x1, rk);
      x2 = _mm_aesenc_si128(x2, rk);
      x3 = _mm_aesenc_si128(x3, rk);
    }
    const __m128i rl = _mm_loadu_si128(k + Rounds);
    __m128i *d = reinterpret_cast<__m128i *>(Data);
    _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), _mm_aesenclast_si128(x0, rl)));
    _mm_storeu_si128(d + 1, _mm_xor_si128(_mm_loadu_si128(d + 1), _mm_aesenclast_si128(x1, rl)));
    _mm_storeu_si128(d + 2, _mm_xor_si128(_mm_loadu_si128(d + 2), _mm_aesenclast_si128(x2, rl)));
    _mm_storeu_si128(d + 3, _mm_xor_si128(_mm_loadu_si128(d + 3), _mm_aesenclast_si128(x3, rl)));
    Data += 64;
    Count -= 64;
  }
  while (Count > 0) { // the last blocks, up to three and a partial one
    const size_t n = (Count + 15) / 16;
    __m128i x[4];
    for (size_t b = 0; b < n; ++b)
      x[b] = _mm_xor_si128(_mm_insert_epi32(base, static_cast<int>(__builtin_bswap32(++ctr)), 3), k0);
    for (int r = 1; r < Rounds; ++r) {
      const __m128i rk = _mm_loadu_si128(k + r);
      for (size_t b = 0; b < n; ++b)
        x[b] = _mm_aesenc_si128(x[b], rk);
    }
    const __m128i last = _mm_loadu_si128(k + Rounds);
    for (size_t b = 0; b < n; ++b) {
      x[b] = _mm_aesenclast_si128(x[b], last);
      const size_t len = Count >= 16 ? 16 : Count;
      if (len == 16) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Data));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Data), _mm_xor_si128(d, x[b]));
      } else {
        _mm_store_si128(reinterpret_cast<__m128i *>(blocks[b]), x[b]);
        for (size_t i = 0; i < len; ++i)
          Data[i] ^= blocks[b][i];
      }
      Data += len;
      Count -= len;
    }
  }
  Counter[12] = static_cast<uint8_t>(ctr >> 24);
  Counter[13] = static_cast<uint8_t>(ctr >> 16);
  Counter[14] = static_cast<uint8_t>(ctr >> 8);
  Counter[15] = static_cast<uint8_t>(ctr);
}

namespace {
__attribute__((target("pclmul,ssse3"))) inline __m128i GfMul(__m128i a, __m128i b) {
  __m128i lo = _mm_clmulepi64_si128(a, b, 0x00);
  __m128i mid = _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01));
  __m128i hi = _mm_clmulepi64_si128(a, b, 0x11);
  lo = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
  hi = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
  // The reflected product is one bit short: shift the 256-bit value hi:lo left by one.
  __m128i c1 = _mm_srli_epi32(lo, 31), c2 = _mm_srli_epi32(hi, 31);
  lo = _mm_slli_epi32(lo, 1);
  hi = _mm_slli_epi32(hi, 1);
  __m128i c3 = _mm_srli_si128(c1, 12);
  c2 = _mm_slli_si128(c2, 4);
  c1 = _mm_slli_si128(c1, 4);
  lo = _mm_or_si128(lo, c1);
  hi = _mm_or_si128(_mm_or_si128(hi, c2), c3);
  // Reduction.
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
} // namespace

__attribute__((target("pclmul,ssse3"))) void GHashClmul(uint8_t *X, const uint8_t *H, const uint8_t *Data,
                                                        size_t Blocks) {
  const __m128i rev = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i h = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(H)), rev);
  __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(X)), rev);
  for (size_t i = 0; i < Blocks; ++i) {
    __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Data + 16 * i)), rev);
    x = GfMul(_mm_xor_si128(x, d), h);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(X), _mm_shuffle_epi8(x, rev));
}

} // namespace bigcommerce
