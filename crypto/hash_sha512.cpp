// SHA-512 and SHA-384 (FIPS 180-4): 128-byte blocks, 64-bit words and a 64-bit byte count.
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "crypto/cpu_features.h"
#include "crypto/hash_algorithm.h"
#include "crypto/sha2_compress.h"

namespace bigcommerce {

namespace {
const uint64_t K512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

} // namespace

void THash_SHA2_512::Initialize() {
  ByteCount = 0;
  std::memset(Buffer, 0, sizeof Buffer);
  static const uint64_t iv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                 0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  std::memcpy(Hash, iv, sizeof iv);
}

void THash_SHA2_384::Initialize() {
  THash_SHA2_512::Initialize();
  static const uint64_t iv[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                 0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  std::memcpy(Hash, iv, sizeof iv);
}

namespace {
void SHA512Portable(uint64_t *Hash, const uint8_t *Data, size_t Blocks) {
  Sha2Compress<Sha512Shape>(Hash, Data, Blocks, K512);
}
#if defined(__x86_64__)
#define BC_AVX2 __attribute__((target("avx2,bmi,bmi2")))
BC_AVX2 inline __m256i Ror64(__m256i x, int n) {
  return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

// Words 2j and 2j + 1 of both blocks with their round constants added, each block to its own array.
BC_AVX2 inline void StoreWk(uint64_t (*Wk)[80], int J, __m256i W) {
  W = _mm256_add_epi64(
      W, _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(K512 + 2 * J))));
  _mm_store_si128(reinterpret_cast<__m128i *>(Wk[0] + 2 * J), _mm256_castsi256_si128(W));
  _mm_store_si128(reinterpret_cast<__m128i *>(Wk[1] + 2 * J), _mm256_extracti128_si256(W, 1));
}

// One round, written out in instructions in an order the compiler would otherwise rearrange: the new e
// is ((d + h + Wk) + Ch(e, f, g)) + Sigma1(e), four steps from e (rotations, two XORs, the last
// addition; Ch's two halves are added as they never share a bit); t1 is summed beside it rather than
// taken back out of the new e. Maj(a, b, c) = (a & (b ^ c)) + (b & c), again two halves without a
// common bit, so that the new a is four steps from a as well (Sigma0, then one addition). Working
// variable j of round I lives in V[(j - I) & 7].
__attribute__((always_inline)) inline void Sha512Round(uint64_t *V, int I, const uint64_t *Wk) {
  uint64_t &a = V[(0 - I) & 7], &b = V[(1 - I) & 7], &c = V[(2 - I) & 7], &d = V[(3 - I) & 7];
  uint64_t &e = V[(4 - I) & 7], &f = V[(5 - I) & 7], &g = V[(6 - I) & 7], &h = V[(7 - I) & 7];
  uint64_t t0, t1, t2;
  __asm__("add    %[wk], %[h]\n\t"       // h + Wk
          "mov    %[f], %[t0]\n\t"
          "and    %[e], %[t0]\n\t"       // e & f
          "andn   %[g], %[e], %[t1]\n\t" // ~e & g
          "add    %[h], %[d]\n\t"        // d + h + Wk
          "add    %[t1], %[t0]\n\t"      // Ch
          "rorx   $14, %[e], %[t1]\n\t"
          "rorx   $18, %[e], %[t2]\n\t"
          "add    %[t0], %[d]\n\t"
          "add    %[t0], %[h]\n\t"
          "xor    %[t2], %[t1]\n\t"
          "rorx   $41, %[e], %[t2]\n\t"
          "xor    %[t2], %[t1]\n\t" // Sigma1(e)
          "add    %[t1], %[d]\n\t"  // the new e
          "add    %[t1], %[h]\n\t"  // t1
          "mov    %[b], %[t0]\n\t"
          "xor    %[c], %[t0]\n\t"
          "and    %[a], %[t0]\n\t" // a & (b ^ c)
          "mov    %[b], %[t1]\n\t"
          "and    %[c], %[t1]\n\t" // b & c
          "add    %[t1], %[h]\n\t"
          "add    %[t0], %[h]\n\t" // t1 + Maj
          "rorx   $28, %[a], %[t0]\n\t"
          "rorx   $34, %[a], %[t1]\n\t"
          "xor    %[t1], %[t0]\n\t"
          "rorx   $39, %[a], %[t1]\n\t"
          "xor    %[t1], %[t0]\n\t" // Sigma0(a)
          "add    %[t0], %[h]"        // the new a
          : [d] "+r"(d), [h] "+r"(h), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
          : [a] "r"(a), [b] "r"(b), [c] "r"(c), [e] "r"(e), [f] "r"(f), [g] "r"(g), [wk] "m"(Wk[I])
          : "cc");
}

// The small sigmas of the message schedule on four words: on AVX2 each rotation is two shifts and an
// or; on AVX-512 VL one instruction, and one more merges the three terms.
struct Avx2Sigmas {
  BC_AVX2 static inline __m256i Sigma0(__m256i x) {
    return _mm256_xor_si256(_mm256_xor_si256(Ror64(x, 1), Ror64(x, 8)), _mm256_srli_epi64(x, 7));
  }
  BC_AVX2 static inline __m256i Sigma1(__m256i x) {
    return _mm256_xor_si256(_mm256_xor_si256(Ror64(x, 19), Ror64(x, 61)), _mm256_srli_epi64(x, 6));
  }
};

#define BC_AVX512 __attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl")))
struct Avx512Sigmas {
  BC_AVX512 static inline __m256i Sigma0(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 1), _mm256_ror_epi64(x, 8), _mm256_srli_epi64(x, 7),
                                     0x96);
  }
  BC_AVX512 static inline __m256i Sigma1(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 19), _mm256_ror_epi64(x, 61),
                                     _mm256_srli_epi64(x, 6), 0x96);
  }
};

// The message schedules of two blocks at once (one per 128-bit half, two words per vector step) in
// x[j % 8], words 2j and 2j + 1 of both blocks. Loading the first sixteen words of blocks P0 and P1
// (the same block twice where there is only one) is step 0 to 7; each later step J (8 to 39) makes two
// words of each from earlier ones. Both store the words plus their constants to WK.
#define BC_SHA512_LOAD(P0, P1, WK)                                                                           \
  _Pragma("GCC unroll 8") for (int j = 0; j < 8; ++j) {                                                      \
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>((P0) + 16 * j));                    \
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>((P1) + 16 * j));                    \
    x[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bswap);           \
    StoreWk(WK, j, x[j]);                                                                                    \
  }
#define BC_SHA512_STEP(SIGMAS, J, WK)                                                                        \
  {                                                                                                          \
    /* words 2j - 15 and 2j - 14, 2j - 7 and 2j - 6, 2j - 2 and 2j - 1 */                                    \
    const __m256i w15 = _mm256_alignr_epi8(x[((J)-7) & 7], x[((J)-8) & 7], 8);                               \
    const __m256i w7 = _mm256_alignr_epi8(x[((J)-3) & 7], x[((J)-4) & 7], 8);                                \
    const __m256i s0 = SIGMAS::Sigma0(w15), s1 = SIGMAS::Sigma1(x[((J)-1) & 7]);                             \
    x[(J)&7] = _mm256_add_epi64(_mm256_add_epi64(x[(J)&7], s0), _mm256_add_epi64(w7, s1));                   \
    StoreWk(WK, J, x[(J)&7]);                                                                                \
  }

// The scalar rounds (BMI2 rotations) of each pair of blocks run with the vector schedule of the next
// pair between them, one step every five rounds, so that the vector unit works while the scalar
// rounds wait on their own chains: steps 8 to 23 beside the first block's rounds, 24 to 39 beside the
// second's (the same code: a step's registers depend on its number modulo 8). After the last pair
// the schedule runs over the current data again and goes unused. A last odd block fills both halves.
// Written once for both sets of sigmas: a template cannot carry the wider processor target of the
// second.
#define BC_SHA512_VECTOR(SIGMAS)                                                                             \
  const __m256i bswap =                                                                                      \
      _mm256_broadcastsi128_si256(_mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));       \
  alignas(16) uint64_t wk[2][2][80]; /* two pairs of blocks: the one in the rounds and the next */           \
  __m256i x[8];                                                                                              \
  if (!Blocks)                                                                                               \
    return;                                                                                                  \
  BC_SHA512_LOAD(Data, Blocks >= 2 ? Data + 128 : Data, wk[0])                                               \
  _Pragma("GCC unroll 32") for (int j = 8; j < 40; ++j) BC_SHA512_STEP(SIGMAS, j, wk[0]);                    \
  for (size_t pair = 0; Blocks; ++pair) {                                                                    \
    const size_t n = Blocks >= 2 ? 2 : 1, rest = Blocks - n;                                                 \
    const uint8_t *next0 = rest ? Data + 128 * n : Data;                                                     \
    const uint8_t *next1 = rest >= 2 ? next0 + 128 : next0;                                                  \
    uint64_t(*cur)[80] = wk[pair & 1], (*nxt)[80] = wk[(pair + 1) & 1];                                      \
    BC_SHA512_LOAD(next0, next1, nxt)                                                                        \
    for (size_t blk = 0; blk < n; ++blk) {                                                                   \
      uint64_t v[8];                                                                                         \
      _Pragma("GCC unroll 8") for (int i = 0; i < 8; ++i) v[i] = Hash[i];                                    \
      uint64_t(*const stepWk)[80] = nxt;                                                                     \
      const int stepBase = 8 + 16 * static_cast<int>(blk);                                                   \
      _Pragma("GCC unroll 80") for (int i = 0; i < 80; ++i) {                                                \
        Sha512Round(v, i, cur[blk]);                                                                         \
        if (i % 5 == 4)                                                                                      \
          BC_SHA512_STEP_AT(SIGMAS, i / 5, stepBase, stepWk)                                                 \
      }                                                                                                      \
      _Pragma("GCC unroll 8") for (int i = 0; i < 8; ++i) Hash[i] += v[i];                                   \
    }                                                                                                        \
    Data += 128 * n;                                                                                         \
    Blocks = rest;                                                                                           \
  }

// Step Base + K where Base is a multiple of 8 known only at run time: the registers follow from K.
#define BC_SHA512_STEP_AT(SIGMAS, K, BASE, WK)                                                               \
  {                                                                                                          \
    const __m256i w15 = _mm256_alignr_epi8(x[((K)-7) & 7], x[((K)-8) & 7], 8);                              \
    const __m256i w7 = _mm256_alignr_epi8(x[((K)-3) & 7], x[((K)-4) & 7], 8);                                \
    const __m256i s0 = SIGMAS::Sigma0(w15), s1 = SIGMAS::Sigma1(x[((K)-1) & 7]);                             \
    x[(K)&7] = _mm256_add_epi64(_mm256_add_epi64(x[(K)&7], s0), _mm256_add_epi64(w7, s1));                   \
    StoreWk(WK, (BASE) + (K), x[(K)&7]);                                                                     \
  }

BC_AVX2 void SHA512Avx2(uint64_t *Hash, const uint8_t *Data, size_t Blocks) {
  BC_SHA512_VECTOR(Avx2Sigmas)
}
BC_AVX512 void SHA512Avx512(uint64_t *Hash, const uint8_t *Data, size_t Blocks) {
  BC_SHA512_VECTOR(Avx512Sigmas)
}
#undef BC_SHA512_VECTOR
#undef BC_SHA512_STEP_AT
#undef BC_SHA512_STEP
#undef BC_SHA512_LOAD

#endif
} // namespace

void THash_SHA2_512::Transform(const uint8_t *Data, size_t Blocks) {
#if defined(__x86_64__)
  if (CpuHasAvx512()) {
    SHA512Avx512(Hash, Data, Blocks);
    return;
  }
  if (CpuHasAvx2()) {
    SHA512Avx2(Hash, Data, Blocks);
    return;
  }
#endif
  SHA512Portable(Hash, Data, Blocks);
}

void THash_SHA2_512::HashCore(const uint8_t *Data, int Offset, int Count) {
  if (!Data || Count < 1)
    return;
  FeedBlocks(Buffer, 128, ByteCount, Data + Offset, static_cast<size_t>(Count),
             [this](const uint8_t *p, size_t n) { Transform(p, n); });
  ByteCount += static_cast<size_t>(Count);
}

// The 16-byte length field's upper half stays zero.
TBytes THash_SHA2_512::HashFinal() {
  PadBlocks(Buffer, 128, ByteCount, true, [this](const uint8_t *p, size_t n) { Transform(p, n); });
  uint8_t out[64];
  for (int i = 0; i < 8; ++i)
    PutUInt64BE(Hash[i], out, 8 * i);
  return TBytes(out, static_cast<size_t>(GetHashSize()));
}

} // namespace bigcommerce
