// SHA-256 over the x86 SHA extensions (sha256rnds2 and the message-schedule instructions), chosen at
// run time; the portable compression serves every other processor.
#include "crypto/sha256_accel.h"

#include "crypto/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define BC_HAVE_SHA_NI 1
#endif

namespace bigcommerce {

#ifdef BC_HAVE_SHA_NI
__attribute__((target("sha,sse4.1,ssse3"))) static void SHA256Ni(uint32_t *Hash, const uint8_t *Data,
                                                                 size_t Blocks) {
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Hash));        // DCBA
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Hash + 4)); // HGFE
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                                            // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);                                      // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);                              // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);                                   // CDGH
  for (; Blocks--; Data += 64) {
    const __m128i abef = state0, cdgh = state1;
    __m128i w[4];
    // Group g holds the message words of rounds 4g to 4g+3; slot g % 4 is reused as the schedule runs.
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g < 4)
        w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Data + 16 * g)), mask);
      __m128i msg =
          _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i *>(SHA256K + 4 * g)));
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      if (g >= 3 && g <= 14) {
        __m128i t = _mm_alignr_epi8(w[g & 3], w[(g + 3) & 3], 4);
        w[(g + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(w[(g + 1) & 3], t), w[g & 3]);
      }
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      if (g >= 1 && g <= 12)
        w[(g + 3) & 3] = _mm_sha256msg1_epu32(w[(g + 3) & 3], w[g & 3]);
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);       // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);    // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0); // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);    // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i *>(Hash), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(Hash + 4), state1);
}
#endif

void SHA256Compress(uint32_t *Hash, const uint8_t *Data, size_t Blocks) {
#ifdef BC_HAVE_SHA_NI
  if (CpuHasSha()) {
    SHA256Ni(Hash, Data, Blocks);
    return;
  }
#endif
  SHA256Portable(Hash, Data, Blocks);
}

} // namespace bigcommerce
