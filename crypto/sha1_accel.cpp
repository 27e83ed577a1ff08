// SHA-1 over the x86 SHA extensions (sha1rnds4, sha1nexte and the message-schedule instructions),
// chosen at run time; the portable compression serves every other processor.
#include "crypto/sha1_accel.h"

#include "crypto/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define BC_HAVE_SHA_NI 1
#endif

namespace bigcommerce {

#ifdef BC_HAVE_SHA_NI
namespace {
#define BC_SHA __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds; the round function and constant change every twenty rounds (five groups).
BC_SHA inline __m128i Rounds4(__m128i Abcd, __m128i E, int Group) {
  switch (Group / 5) {
  case 0:
    return _mm_sha1rnds4_epu32(Abcd, E, 0);
  case 1:
    return _mm_sha1rnds4_epu32(Abcd, E, 1);
  case 2:
    return _mm_sha1rnds4_epu32(Abcd, E, 2);
  default:
    return _mm_sha1rnds4_epu32(Abcd, E, 3);
  }
}
} // namespace

BC_SHA static void SHA1Ni(uint32_t *Hash, const uint8_t *Data, size_t Blocks) {
  const __m128i mask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Hash)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(Hash[4]), 0, 0, 0);
  for (; Blocks--; Data += 64) {
    const __m128i abcdSaved = abcd, eSaved = e0;
    __m128i w[4], e = e0, prev = e0;
    // Group g holds the message words of rounds 4g to 4g+3 in slot g % 4; later groups are built in
    // the slot of the group four earlier as soon as it has been used.
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
      if (g < 4)
        w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Data + 16 * g)), mask);
      e = g == 0 ? _mm_add_epi32(e, w[0]) : _mm_sha1nexte_epu32(prev, w[g & 3]);
      prev = abcd;
      if (g >= 3 && g <= 18)
        w[(g + 1) & 3] = _mm_sha1msg2_epu32(w[(g + 1) & 3], w[g & 3]);
      abcd = Rounds4(abcd, e, g);
      if (g >= 1 && g <= 16)
        w[(g + 3) & 3] = _mm_sha1msg1_epu32(w[(g + 3) & 3], w[g & 3]);
      if (g >= 2 && g <= 17)
        w[(g + 2) & 3] = _mm_xor_si128(w[(g + 2) & 3], w[g & 3]);
    }
    e0 = _mm_sha1nexte_epu32(prev, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(Hash), _mm_shuffle_epi32(abcd, 0x1B));
  Hash[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
#endif

void SHA1Compress(uint32_t *Hash, const uint8_t *Data, size_t Blocks) {
#ifdef BC_HAVE_SHA_NI
  if (CpuHasSha()) {
    SHA1Ni(Hash, Data, Blocks);
    return;
  }
#endif
  SHA1Portable(Hash, Data, Blocks);
}

} // namespace bigcommerce
