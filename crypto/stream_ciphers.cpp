// RC4 and ChaCha20-Poly1305. Poly1305 runs in radix 2^32 with 32 x 32 -> 64-bit products and no
// branch on secret data.
#include "crypto/stream_ciphers.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "crypto/cpu_features.h"
#include "crypto/poly1305_accel.h"

#if defined(__x86_64__)
// GCC 12 reports the deliberately undefined upper lanes inside its own 512-bit intrinsics.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace bigcommerce {

TCipher_RC4::TCipher_RC4() : TSymmetricAlgorithm(Params) {}

// Key schedule: the working permutation, then the permutation as it was right after key setup.
void TCipher_RC4::ExpandKey(const TBytes &Key, const uint8_t *AIV) {
  CheckKeySize(static_cast<int>(Key.Length()));
  I = J = 0;
  uint8_t *S = KeySchedule.data();
  for (int k = 0; k < 256; ++k)
    S[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + S[i] + Key[i % Key.Length()]);
    std::swap(S[i], S[j]);
  }
  InitIV(AIV);
  std::memcpy(S + 256, S, 256);
  SavedI = I;
  SavedJ = J;
}

void TCipher_RC4::EncryptBlock(uint8_t *Data, int WordOffset, int Count) {
  uint8_t *p = Data + 4 * WordOffset;
  uint8_t *S = KeySchedule.data();
  const int n = Count ? Count : 32;
  uint8_t i = I, j = J;
  for (int k = 0; k < n; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + S[i]);
    std::swap(S[i], S[j]);
    p[k] ^= S[static_cast<uint8_t>(S[i] + S[j])];
  }
  I = i;
  J = j;
}

void TCipher_RC4::Reset() {
  TSymmetricAlgorithm::Reset();
  I = SavedI;
  J = SavedJ;
  std::memcpy(KeySchedule.data(), KeySchedule.data() + 256, 256);
}

// --- ChaCha20-Poly1305 -------------------------------------------------------------------------

namespace {

inline void QuarterRound(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d) {
  a += b;
  d = RotateLeft32(d ^ a, 16);
  c += d;
  b = RotateLeft32(b ^ c, 12);
  a += b;
  d = RotateLeft32(d ^ a, 8);
  c += d;
  b = RotateLeft32(b ^ c, 7);
}

// The words of quarter round K of a double round: the four columns, then the four diagonals.
constexpr int QuarterIndex[8][4] = {{0, 4, 8, 12}, {1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15},
                                    {0, 5, 10, 15}, {1, 6, 11, 12}, {2, 7, 8, 13}, {3, 4, 9, 14}};

} // namespace

TCipher_Chacha20Poly1305::TCipher_Chacha20Poly1305() : TSymmetricAlgorithm(Params) {}

// The state (constant, key, counter, nonce) lives in the IV buffer.
void TCipher_Chacha20Poly1305::ExpandKey(const TBytes &Key, const uint8_t *AIV) {
  CheckKeySize(static_cast<int>(Key.Length()));
  std::memcpy(IV.data(), "expand 32-byte k", 16);
  std::memcpy(IV.data() + 16, Key.data(), 32);
  InitIV(AIV);
}

void TCipher_Chacha20Poly1305::SetIVRange(const uint8_t *Data, int Offset, int Count) {
  if (Count < 12)
    throw Exception("Invalid Initialization Vector");
  PutUInt32LE(0, IV.data(), 48);
  std::memcpy(IV.data() + 52, Data + Offset, 12);
}

void TCipher_Chacha20Poly1305::IncrementCounter() {
  PutUInt32LE(GetUInt32LE(IV.data(), 48) + 1, IV.data(), 48);
}

void TCipher_Chacha20Poly1305::EncryptBlock(uint8_t *Data, int WordOffset, int) {
  uint8_t *p = Data + 4 * WordOffset;
  uint32_t x[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
    x[i] = GetUInt32LE(p, 4 * i);
  for (int r = 0; r < 10; ++r) {
    QuarterRound(x[0], x[4], x[8], x[12]);
    QuarterRound(x[1], x[5], x[9], x[13]);
    QuarterRound(x[2], x[6], x[10], x[14]);
    QuarterRound(x[3], x[7], x[11], x[15]);
    QuarterRound(x[0], x[5], x[10], x[15]);
    QuarterRound(x[1], x[6], x[11], x[12]);
    QuarterRound(x[2], x[7], x[8], x[13]);
    QuarterRound(x[3], x[4], x[9], x[14]);
  }
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
    PutUInt32LE(x[i] + GetUInt32LE(IV.data(), 4 * i), p, 4 * i);
}

#if defined(__x86_64__)
namespace {
inline __m128i Rotl(__m128i v, int n) {
  return _mm_or_si128(_mm_slli_epi32(v, n), _mm_srli_epi32(v, 32 - n));
}
inline void QuarterRound4(__m128i &a, __m128i &b, __m128i &c, __m128i &d) {
  a = _mm_add_epi32(a, b);
  d = Rotl(_mm_xor_si128(d, a), 16);
  c = _mm_add_epi32(c, d);
  b = Rotl(_mm_xor_si128(b, c), 12);
  a = _mm_add_epi32(a, b);
  d = Rotl(_mm_xor_si128(d, a), 8);
  c = _mm_add_epi32(c, d);
  b = Rotl(_mm_xor_si128(b, c), 7);
}

// Four ChaCha20 blocks side by side (block i of the four in lane i), for the counters after
// State[12]; the 256 keystream bytes are XORed into Data.
void ChaChaXor4(const uint32_t *State, uint8_t *Data) {
  __m128i x[16], s[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
    s[i] = _mm_set1_epi32(static_cast<int>(State[i]));
  s[12] = _mm_add_epi32(s[12], _mm_set_epi32(4, 3, 2, 1));
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
    x[i] = s[i];
  for (int r = 0; r < 10; ++r) {
    QuarterRound4(x[0], x[4], x[8], x[12]);
    QuarterRound4(x[1], x[5], x[9], x[13]);
    QuarterRound4(x[2], x[6], x[10], x[14]);
    QuarterRound4(x[3], x[7], x[11], x[15]);
    QuarterRound4(x[0], x[5], x[10], x[15]);
    QuarterRound4(x[1], x[6], x[11], x[12]);
    QuarterRound4(x[2], x[7], x[8], x[13]);
    QuarterRound4(x[3], x[4], x[9], x[14]);
  }
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
    x[i] = _mm_add_epi32(x[i], s[i]);
    // Transpose each group of four words so that every register holds 16 bytes of one block.
#pragma GCC unroll 16
  for (int g = 0; g < 4; ++g) {
    __m128i a = _mm_unpacklo_epi32(x[4 * g], x[4 * g + 1]),
            b = _mm_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
    __m128i c = _mm_unpackhi_epi32(x[4 * g], x[4 * g + 1]),
            d = _mm_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
    const __m128i rows[4] = {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b), _mm_unpacklo_epi64(c, d),
                             _mm_unpackhi_epi64(c, d)};
#pragma GCC unroll 16
    for (int blk = 0; blk < 4; ++blk) {
      __m128i *p = reinterpret_cast<__m128i *>(Data + 64 * blk + 16 * g);
      _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), rows[blk]));
    }
  }
}
} // namespace
#endif

#if defined(__x86_64__)
namespace {
#define BC_AVX2 __attribute__((target("avx2")))
#define BC_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

BC_AVX2 __attribute__((always_inline)) inline __m256i Rotl8(__m256i v, int n) {
  if (n == 16)
    return _mm256_shuffle_epi8(v, _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13,
                                                  12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
  if (n == 8)
    return _mm256_shuffle_epi8(v, _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14,
                                                  13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3));
  return _mm256_or_si256(_mm256_slli_epi32(v, n), _mm256_srli_epi32(v, 32 - n));
}

BC_AVX2 __attribute__((always_inline)) inline void QuarterRound8(__m256i &a, __m256i &b, __m256i &c,
                                                                 __m256i &d) {
  a = _mm256_add_epi32(a, b);
  d = Rotl8(_mm256_xor_si256(d, a), 16);
  c = _mm256_add_epi32(c, d);
  b = Rotl8(_mm256_xor_si256(b, c), 12);
  a = _mm256_add_epi32(a, b);
  d = Rotl8(_mm256_xor_si256(d, a), 8);
  c = _mm256_add_epi32(c, d);
  b = Rotl8(_mm256_xor_si256(b, c), 7);
}

// The ten double rounds over the lanes in x, and with WithBlock0 over the general-purpose block in y
// beside them, whose keystream then goes to Block0 (see ChaChaXor16). Written once for the 256- and
// 512-bit lane code, whose quarter rounds carry different processor targets.
#define BC_CHACHA_ROUNDS(QUARTER_ROUND)                                                                      \
  for (int r = 0; r < 10; ++r) {                                                                             \
    _Pragma("GCC unroll 8") for (int k = 0; k < 8; ++k) {                                                    \
      const int *q = QuarterIndex[k];                                                                        \
      QUARTER_ROUND(x[q[0]], x[q[1]], x[q[2]], x[q[3]]);                                                     \
      if constexpr (WithBlock0)                                                                              \
        QuarterRound(y[q[0]], y[q[1]], y[q[2]], y[q[3]]);                                                    \
    }                                                                                                        \
  }                                                                                                          \
  if constexpr (WithBlock0) {                                                                                \
    _Pragma("GCC unroll 16") for (int i = 0; i < 16; ++i) PutUInt32LE(y[i] + State[i], Block0, 4 * i);      \
    WipeSmall(y, sizeof y);                                                                                 \
  }

// Eight blocks side by side on 256-bit registers, as ChaChaXor4; 512 bytes of Data. With a Block0
// buffer, also the block of State's own counter, as ChaChaXor16 does. Raw stores the keystream into
// Data instead of XORing it in.
template <bool WithBlock0, bool Raw = false>
BC_AVX2 void ChaChaXor8(const uint32_t *State, uint8_t *Data, uint8_t *Block0) {
  // The input words are broadcast again at the end rather than held, so the rounds keep the registers.
  const __m256i counters = _mm256_set_epi32(8, 7, 6, 5, 4, 3, 2, 1);
  __m256i x[16];
  uint32_t y[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    x[i] = _mm256_set1_epi32(static_cast<int>(State[i]));
    y[i] = State[i];
  }
  x[12] = _mm256_add_epi32(x[12], counters);
  BC_CHACHA_ROUNDS(QuarterRound8)
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
    x[i] = _mm256_add_epi32(x[i], _mm256_set1_epi32(static_cast<int>(State[i])));
  x[12] = _mm256_add_epi32(x[12], counters);
  // A 4x4 transpose within each 128-bit half: the low half then serves block b, the high half block b + 4.
#pragma GCC unroll 16
  for (int g = 0; g < 4; ++g) {
    __m256i a = _mm256_unpacklo_epi32(x[4 * g], x[4 * g + 1]),
            b = _mm256_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
    __m256i c = _mm256_unpackhi_epi32(x[4 * g], x[4 * g + 1]),
            d = _mm256_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
    const __m256i rows[4] = {_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b),
                             _mm256_unpacklo_epi64(c, d), _mm256_unpackhi_epi64(c, d)};
#pragma GCC unroll 16
    for (int blk = 0; blk < 4; ++blk) {
      __m128i *p = reinterpret_cast<__m128i *>(Data + 64 * blk + 16 * g);
      __m128i *q = reinterpret_cast<__m128i *>(Data + 64 * (blk + 4) + 16 * g);
      const __m128i lo = _mm256_castsi256_si128(rows[blk]), hi = _mm256_extracti128_si256(rows[blk], 1);
      _mm_storeu_si128(p, Raw ? lo : _mm_xor_si128(_mm_loadu_si128(p), lo));
      _mm_storeu_si128(q, Raw ? hi : _mm_xor_si128(_mm_loadu_si128(q), hi));
    }
  }
}

BC_AVX512 __attribute__((always_inline)) inline void QuarterRound16(__m512i &a, __m512i &b, __m512i &c,
                                                                    __m512i &d) {
  a = _mm512_add_epi32(a, b);
  d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 16);
  c = _mm512_add_epi32(c, d);
  b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 12);
  a = _mm512_add_epi32(a, b);
  d = _mm512_rol_epi32(_mm512_xor_si512(d, a), 8);
  c = _mm512_add_epi32(c, d);
  b = _mm512_rol_epi32(_mm512_xor_si512(b, c), 7);
}

// Sixteen blocks side by side on 512-bit registers; 1024 bytes of Data. With a Block0 buffer, the
// block of State's own counter (the one before the sixteen) is computed too, in general-purpose
// registers between the vector rounds: the two use different execution units, so the extra block
// (a message's one-time authenticator key) costs little more than its instructions. Raw as in
// ChaChaXor8.
template <bool WithBlock0, bool Raw = false>
BC_AVX512 void ChaChaXor16(const uint32_t *State, uint8_t *Data, uint8_t *Block0) {
  const __m512i counters = _mm512_set_epi32(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  __m512i x[16];
  uint32_t y[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    x[i] = _mm512_set1_epi32(static_cast<int>(State[i]));
    y[i] = State[i];
  }
  x[12] = _mm512_add_epi32(x[12], counters);
  BC_CHACHA_ROUNDS(QuarterRound16)
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
    x[i] = _mm512_add_epi32(x[i], _mm512_set1_epi32(static_cast<int>(State[i])));
  x[12] = _mm512_add_epi32(x[12], counters);
  // A 4x4 transpose within each 128-bit lane: lane L of rows[g][b] then holds bytes 16g to 16g + 15 of
  // block b + 4L. A 4x4 transpose of the 128-bit lanes of rows[0..3][b] then gives whole blocks.
  __m512i rows[4][4];
#pragma GCC unroll 16
  for (int g = 0; g < 4; ++g) {
    __m512i a = _mm512_unpacklo_epi32(x[4 * g], x[4 * g + 1]),
            b = _mm512_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
    __m512i c = _mm512_unpackhi_epi32(x[4 * g], x[4 * g + 1]),
            d = _mm512_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
    rows[g][0] = _mm512_unpacklo_epi64(a, b);
    rows[g][1] = _mm512_unpackhi_epi64(a, b);
    rows[g][2] = _mm512_unpacklo_epi64(c, d);
    rows[g][3] = _mm512_unpackhi_epi64(c, d);
  }
#pragma GCC unroll 16
  for (int blk = 0; blk < 4; ++blk) {
    const __m512i t0 = _mm512_shuffle_i64x2(rows[0][blk], rows[1][blk], 0x44); // lanes 0, 1 of each
    const __m512i t1 = _mm512_shuffle_i64x2(rows[0][blk], rows[1][blk], 0xEE); // lanes 2, 3 of each
    const __m512i t2 = _mm512_shuffle_i64x2(rows[2][blk], rows[3][blk], 0x44);
    const __m512i t3 = _mm512_shuffle_i64x2(rows[2][blk], rows[3][blk], 0xEE);
    const __m512i out[4] = {_mm512_shuffle_i64x2(t0, t2, 0x88), _mm512_shuffle_i64x2(t0, t2, 0xDD),
                            _mm512_shuffle_i64x2(t1, t3, 0x88), _mm512_shuffle_i64x2(t1, t3, 0xDD)};
#pragma GCC unroll 16
    for (int L = 0; L < 4; ++L) {
      uint8_t *p = Data + 64 * (blk + 4 * L);
      _mm512_storeu_si512(p, Raw ? out[L] : _mm512_xor_si512(_mm512_loadu_si512(p), out[L]));
    }
  }
}
#undef BC_CHACHA_ROUNDS

// Data ^= Keystream over Count bytes, then wipes the KeystreamSize bytes (a multiple of 32, at least
// Count) of Keystream.
BC_AVX2 void XorAndWipe(uint8_t *Data, uint8_t *Keystream, int Count, int KeystreamSize) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= Count; i += 32) {
    __m256i *d = reinterpret_cast<__m256i *>(Data + i), *k = reinterpret_cast<__m256i *>(Keystream + i);
    _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), _mm256_loadu_si256(k)));
  }
  for (; i < Count; ++i)
    Data[i] ^= Keystream[i];
  for (i = 0; i < KeystreamSize; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(Keystream + i), zero);
  __asm__ __volatile__("" : : "r"(Keystream) : "memory");
}
} // namespace
#endif

// Whole groups of sixteen, eight or four blocks go through the widest lane code the processor has;
// the rest through the block loop. A message's one-time key, when still to be made, comes with the
// first group of sixteen or eight; on AVX-512 a message below sixteen blocks takes key and keystream
// from one call of the sixteen-block code (KeystreamAhead).
void TCipher_Chacha20Poly1305::GcmKeystream(uint8_t *Data, int Count) {
#if defined(__x86_64__)
  if (PolyKeyPending && Count > 0 && Count < 1024 && CpuHasAvx512() &&
      GetUInt32LE(IV.data(), 48) == 0) {
    alignas(64) uint8_t ahead[1024];
    KeystreamAhead(ahead, Count);
    XorAndWipe(Data, ahead, Count, sizeof ahead);
    PutUInt32LE(static_cast<uint32_t>((Count + 63) / 64), IV.data(), 48);
    return;
  }
  if (Count >= 256) {
    uint32_t state[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
      state[i] = GetUInt32LE(IV.data(), 4 * i);
    const bool avx512 = CpuHasAvx512(), avx2 = CpuHasAvx2();
    if (PolyKeyPending && state[12] == 0) {
      const int n = FirstGroupWithKey(state, Data, Count, false);
      Count -= n;
      Data += n;
      state[12] += n / 64;
    }
    for (; avx512 && Count >= 1024; Count -= 1024, Data += 1024, state[12] += 16)
      ChaChaXor16<false>(state, Data, nullptr);
    for (; avx2 && Count >= 512; Count -= 512, Data += 512, state[12] += 8)
      ChaChaXor8<false>(state, Data, nullptr);
    for (; Count >= 256; Count -= 256, Data += 256, state[12] += 4)
      ChaChaXor4(state, Data);
    PutUInt32LE(state[12], IV.data(), 48);
    WipeSmall(state, sizeof state);
  }
#endif
  TSymmetricAlgorithm::GcmKeystream(Data, Count);
}

// The first keystream group together with the message's one-time key (State's counter is 0), where
// Count bytes hold a whole group of the vector code: sixteen blocks on AVX-512, else eight on AVX2.
// XORs the group's keystream into Data (with Raw, stores it there), takes the key and returns the
// group's length; returns 0, doing nothing, when the key has to be made on its own.
int TCipher_Chacha20Poly1305::FirstGroupWithKey(const uint32_t *State, uint8_t *Data, int Count, bool Raw) {
#if defined(__x86_64__)
  const int n = CpuHasAvx512() && Count >= 1024 ? 1024 : CpuHasAvx2() && Count >= 512 ? 512 : 0;
  if (!n)
    return 0;
  uint8_t block0[64];
  if (n == 1024)
    Raw ? ChaChaXor16<true, true>(State, Data, block0) : ChaChaXor16<true>(State, Data, block0);
  else
    Raw ? ChaChaXor8<true, true>(State, Data, block0) : ChaChaXor8<true>(State, Data, block0);
  PolyKeyFromBlock(block0);
  return n;
#else
  return 0;
#endif
}

// The message's first keystream bytes (counter 0 in the IV) made raw into Ahead (1024 bytes) together
// with its one-time key; returns how many bytes of a Count-byte message they cover, 0 when the key is
// to be made on its own. On AVX-512 a message shorter than sixteen blocks takes one call of the
// sixteen-block code: its rounds are bound by latency, not by the number of lanes, so it costs no
// more than two blocks made one after the other (the key block and the first). Else a whole group
// of the vector code, as FirstGroupWithKey.
int TCipher_Chacha20Poly1305::KeystreamAhead(uint8_t *Ahead, int Count) {
  uint32_t state[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
    state[i] = GetUInt32LE(IV.data(), 4 * i);
  int n = 0;
#if defined(__x86_64__)
  if (Count > 0 && Count < 1024 && CpuHasAvx512()) {
    uint8_t block0[64];
    ChaChaXor16<true, true>(state, Ahead, block0);
    PolyKeyFromBlock(block0);
    n = Count;
  } else {
    n = FirstGroupWithKey(state, Ahead, Count, true);
  }
#endif
  WipeSmall(state, sizeof state);
  return n;
}

// Decryption makes its first keystream bytes ahead, beside the one-time key, into a buffer of its
// own; they are XORed in only once the tag has been checked, and wiped either way.
void TCipher_Chacha20Poly1305::DecryptAEAD(uint8_t *Data, int Count) {
#if defined(__x86_64__)
  if (Count > 0) {
    StartAEAD();
    alignas(64) uint8_t ahead[1024];
    const int n = KeystreamAhead(ahead, Count);
    if (n) {
      UpdateAEAD(Data, Count);
      FinishAEAD(Count);
      CheckTag(ahead, sizeof ahead);
      XorAndWipe(Data, ahead, n, sizeof ahead);
      PutUInt32LE(static_cast<uint32_t>((n + 63) / 64), IV.data(), 48);
      GcmKeystream(Data + n, Count - n);
      return;
    }
  }
#endif
  TSymmetricAlgorithm::DecryptAEAD(Data, Count);
}

// The one-time key (block 0 of the message's keystream) is made when first needed: with the first
// vector keystream blocks where those go through the vector code (GcmKeystream, DecryptAEAD), else
// on its own.
void TCipher_Chacha20Poly1305::StartAEAD() {
  PutUInt32LE(0, IV.data(), 48);
  PolyKeyPending = true;
}

// Block 0 of the keystream, whatever the counter stands at now.
void TCipher_Chacha20Poly1305::MakePolyKey() {
  if (!PolyKeyPending)
    return;
  const uint32_t counter = GetUInt32LE(IV.data(), 48);
  PutUInt32LE(0, IV.data(), 48);
  std::memcpy(Scratch.data(), IV.data(), 64);
  EncryptBlock(Scratch.data(), 0, 0);
  PutUInt32LE(counter, IV.data(), 48);
  PolyKeyFromBlock(Scratch.data());
}

// Takes r and s from the first 32 bytes of Block (which is then wiped), starts the accumulator and
// authenticates the associated data.
void TCipher_Chacha20Poly1305::PolyKeyFromBlock(uint8_t *Block) {
  PolyR[0] = GetUInt64LE(Block, 0) & 0x0FFFFFFC0FFFFFFFULL;
  PolyR[1] = GetUInt64LE(Block, 8) & 0x0FFFFFFC0FFFFFFCULL;
  PolyS[0] = GetUInt64LE(Block, 16);
  PolyS[1] = GetUInt64LE(Block, 24);
  WipeSmall(Block, 64);
  std::memset(PolyH, 0, sizeof PolyH);
  PolyPowersReady = PolyPowers44Ready = false;
  PolyKeyPending = false;
  if (!AAD.empty())
    UpdateAEAD(AAD.data(), static_cast<int>(AAD.Length()));
}

namespace {
// One 16-byte block (M0, M1): h := (h + block + 2^128) * r, partially reduced modulo 2^130 - 5. The
// product of two 64-bit limbs is one 128-bit multiplication; r1 is a multiple of 4 after clamping, so a
// product at 2^128 folds back as r1 * 5/4 at 2^0 without a remainder. Nothing branches on the data.
inline void PolyStep(uint64_t *H, const uint64_t *R, uint64_t M0, uint64_t M1) {
  using u128 = unsigned __int128;
  const uint64_t r0 = R[0], r1 = R[1], s1 = r1 + (r1 >> 2);
  u128 t = u128(H[0]) + M0;
  const uint64_t h0 = static_cast<uint64_t>(t);
  t = u128(H[1]) + M1 + static_cast<uint64_t>(t >> 64);
  const uint64_t h1 = static_cast<uint64_t>(t);
  const uint64_t h2 = H[2] + static_cast<uint64_t>(t >> 64) + 1;
  const u128 d0 = u128(h0) * r0 + u128(h1) * s1;
  u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2 * s1);
  d1 += static_cast<uint64_t>(d0 >> 64);
  const uint64_t d2 = h2 * r0 + static_cast<uint64_t>(d1 >> 64);
  // The bits from 2^130 up come back multiplied by 5.
  t = u128(static_cast<uint64_t>(d0)) + (d2 >> 2) * 5;
  H[0] = static_cast<uint64_t>(t);
  t = u128(static_cast<uint64_t>(d1)) + static_cast<uint64_t>(t >> 64);
  H[1] = static_cast<uint64_t>(t);
  H[2] = (d2 & 3) + static_cast<uint64_t>(t >> 64);
}
// The N (1 to 15) bytes at P zero-padded to 16, as two little-endian words, from loads that overlap
// instead of a byte loop or a padded copy read back (whose several stores the load would wait for).
inline void LoadPartialBlock(const uint8_t *P, int N, uint64_t &W0, uint64_t &W1) {
  W1 = 0;
  if (N >= 8) {
    W0 = GetUInt64LE(P, 0);
    if (N > 8)
      W1 = GetUInt64LE(P, N - 8) >> (8 * (16 - N));
  } else if (N >= 4) {
    W0 = GetUInt32LE(P, 0) | (uint64_t(GetUInt32LE(P, N - 4)) << (8 * (N - 4)));
  } else {
    W0 = P[0] | (uint64_t(P[N / 2]) << (8 * (N / 2))) | (uint64_t(P[N - 1]) << (8 * (N - 1)));
  }
}
} // namespace

void TCipher_Chacha20Poly1305::PolyBlocks(const uint8_t *Data, size_t Blocks) {
  uint64_t h[3] = {PolyH[0], PolyH[1], PolyH[2]};
  const uint64_t r[2] = {PolyR[0], PolyR[1]};
  for (; Blocks--; Data += 16)
    PolyStep(h, r, GetUInt64LE(Data, 0), GetUInt64LE(Data, 8));
  PolyH[0] = h[0];
  PolyH[1] = h[1];
  PolyH[2] = h[2];
}

// Whole groups of eight blocks through a vector path, its powers of r made on first use per message.
template <class Powers>
void TCipher_Chacha20Poly1305::PolyVector(Powers &P, bool &Ready, void (*Init)(Powers &, const uint64_t *),
                                          void (*Run)(uint64_t *, const Powers &, const uint8_t *, size_t),
                                          const uint8_t *&Data, int &Count) {
  if (!Ready) {
    Init(P, PolyR);
    Ready = true;
  }
  const int vector = Count / 128 * 128;
  Run(PolyH, P, Data, static_cast<size_t>(vector) / 16);
  Data += vector;
  Count -= vector;
}

void TCipher_Chacha20Poly1305::UpdateAEAD(const uint8_t *Data, int Count) {
  MakePolyKey();
#if defined(__x86_64__)
  // Long runs go eight blocks per step through the vector code, the rest one block at a time.
  if (Count >= 256 && CpuHasAvx512Ifma())
    PolyVector(PolyPowers44, PolyPowers44Ready, Poly1305Powers44Init, Poly1305Ifma, Data, Count);
  else if (Count >= 256 && CpuHasAvx2())
    PolyVector(PolyPowers, PolyPowersReady, Poly1305PowersInit, Poly1305Avx2, Data, Count);
#endif
  if (Count >= 16)
    PolyBlocks(Data, static_cast<size_t>(Count) / 16);
  if (Count % 16) {
    uint64_t w0, w1;
    LoadPartialBlock(Data + Count / 16 * 16, Count % 16, w0, w1);
    PolyStep(PolyH, PolyR, w0, w1);
  }
}

void TCipher_Chacha20Poly1305::FinishAEAD(int Count) {
  MakePolyKey();
  if (!AAD.empty())
    PolyStep(PolyH, PolyR, AAD.Length(), static_cast<uint32_t>(Count));
  // Full reduction: take h + 5 - 2^130 when h + 5 reaches 2^130, chosen by a mask; then add s.
  using u128 = unsigned __int128;
  u128 t = u128(PolyH[0]) + 5;
  const uint64_t g0 = static_cast<uint64_t>(t);
  t = u128(PolyH[1]) + static_cast<uint64_t>(t >> 64);
  const uint64_t g1 = static_cast<uint64_t>(t);
  const uint64_t mask = 0 - ((PolyH[2] + static_cast<uint64_t>(t >> 64)) >> 2);
  const uint64_t h0 = (g0 & mask) | (PolyH[0] & ~mask), h1 = (g1 & mask) | (PolyH[1] & ~mask);
  t = u128(h0) + PolyS[0];
  PutUInt64LE(static_cast<uint64_t>(t), Tag.data(), 0);
  PutUInt64LE(h1 + PolyS[1] + static_cast<uint64_t>(t >> 64), Tag.data(), 8);
}

} // namespace bigcommerce
