// RC4 and ChaCha20-Poly1305. Poly1305 runs in radix 2^32 with 32 x 32 -> 64-bit products and no
// branch on secret data.
#include "crypto/stream_ciphers.h"

#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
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

// The carry of a = x + b, without a branch.
inline uint32_t ConstantTimeCarry(uint32_t a, uint32_t b) {
  return (a ^ ((a ^ b) | ((a - b) ^ b))) >> 31;
}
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
  for (int i = 0; i < 16; ++i)
    s[i] = _mm_set1_epi32(static_cast<int>(State[i]));
  s[12] = _mm_add_epi32(s[12], _mm_set_epi32(4, 3, 2, 1));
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
  for (int i = 0; i < 16; ++i)
    x[i] = _mm_add_epi32(x[i], s[i]);
  // Transpose each group of four words so that every register holds 16 bytes of one block.
  for (int g = 0; g < 4; ++g) {
    __m128i a = _mm_unpacklo_epi32(x[4 * g], x[4 * g + 1]),
            b = _mm_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
    __m128i c = _mm_unpackhi_epi32(x[4 * g], x[4 * g + 1]),
            d = _mm_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
    const __m128i rows[4] = {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b), _mm_unpacklo_epi64(c, d),
                             _mm_unpackhi_epi64(c, d)};
    for (int blk = 0; blk < 4; ++blk) {
      __m128i *p = reinterpret_cast<__m128i *>(Data + 64 * blk + 16 * g);
      _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), rows[blk]));
    }
  }
}
} // namespace
#endif

// Whole groups of four blocks go through the four-lane code; the rest through the block loop.
void TCipher_Chacha20Poly1305::GcmKeystream(uint8_t *Data, int Count) {
#if defined(__x86_64__)
  while (Count >= 256) {
    uint32_t state[16];
    for (int i = 0; i < 16; ++i)
      state[i] = GetUInt32LE(IV.data(), 4 * i);
    ChaChaXor4(state, Data);
    PutUInt32LE(state[12] + 4, IV.data(), 48);
    SecureZero(state, sizeof state);
    Data += 256;
    Count -= 256;
  }
#endif
  TSymmetricAlgorithm::GcmKeystream(Data, Count);
}

void TCipher_Chacha20Poly1305::StartAEAD() {
  PutUInt32LE(0, IV.data(), 48);
  std::memcpy(Scratch.data(), IV.data(), 64);
  EncryptBlock(Scratch.data(), 0, 0);
  static const uint32_t clamp[4] = {0x0FFFFFFF, 0x0FFFFFFC, 0x0FFFFFFC, 0x0FFFFFFC};
  for (int i = 0; i < 4; ++i) {
    PolyR[i] = GetUInt32LE(Scratch.data(), 4 * i) & clamp[i];
    PolyS[i] = GetUInt32LE(Scratch.data(), 16 + 4 * i);
  }
  SecureZero(Scratch.data(), Scratch.size());
  std::memset(PolyH, 0, sizeof PolyH);
  if (!AAD.empty())
    UpdateAEAD(AAD.data(), static_cast<int>(AAD.Length()));
}

// h := (h + block + 2^128) * r, partially reduced modulo 2^130 - 5.
void TCipher_Chacha20Poly1305::PolyBlock(const uint8_t *Block) {
  const uint64_t r0 = PolyR[0], r1 = PolyR[1], r2 = PolyR[2], r3 = PolyR[3];
  const uint64_t rr1 = (r1 >> 2) + r1, rr2 = (r2 >> 2) + r2, rr3 = (r3 >> 2) + r3; // r_i * 5/4
  uint64_t t = uint64_t(PolyH[0]) + GetUInt32LE(Block, 0);
  uint32_t h0 = static_cast<uint32_t>(t);
  t = uint64_t(PolyH[1]) + GetUInt32LE(Block, 4) + (t >> 32);
  uint32_t h1 = static_cast<uint32_t>(t);
  t = uint64_t(PolyH[2]) + GetUInt32LE(Block, 8) + (t >> 32);
  uint32_t h2 = static_cast<uint32_t>(t);
  t = uint64_t(PolyH[3]) + GetUInt32LE(Block, 12) + (t >> 32);
  uint32_t h3 = static_cast<uint32_t>(t);
  uint32_t h4 = PolyH[4] + static_cast<uint32_t>(t >> 32) + 1;

  // Products at 2^128 and above come back as r_i * 5/4; h4 * r0 stays in the fifth limb.
  uint64_t d0 = uint64_t(h0) * r0 + uint64_t(h1) * rr3 + uint64_t(h2) * rr2 + uint64_t(h3) * rr1;
  uint64_t d1 =
      uint64_t(h0) * r1 + uint64_t(h1) * r0 + uint64_t(h2) * rr3 + uint64_t(h3) * rr2 + uint64_t(h4) * rr1;
  uint64_t d2 =
      uint64_t(h0) * r2 + uint64_t(h1) * r1 + uint64_t(h2) * r0 + uint64_t(h3) * rr3 + uint64_t(h4) * rr2;
  uint64_t d3 =
      uint64_t(h0) * r3 + uint64_t(h1) * r2 + uint64_t(h2) * r1 + uint64_t(h3) * r0 + uint64_t(h4) * rr3;
  uint32_t d4 = h4 * static_cast<uint32_t>(r0);

  d1 += d0 >> 32;
  d2 += d1 >> 32;
  d3 += d2 >> 32;
  d4 += static_cast<uint32_t>(d3 >> 32);
  // Fold the bits above 2^130 back as a multiple of 5.
  uint64_t fold = uint64_t(d4 >> 2) * 5;
  uint32_t n0 = static_cast<uint32_t>(d0), n1 = static_cast<uint32_t>(d1), n2 = static_cast<uint32_t>(d2),
           n3 = static_cast<uint32_t>(d3);
  uint32_t a = n0 + static_cast<uint32_t>(fold);
  uint32_t c = ConstantTimeCarry(a, static_cast<uint32_t>(fold));
  PolyH[0] = a;
  a = n1 + c;
  c = ConstantTimeCarry(a, c);
  PolyH[1] = a;
  a = n2 + c;
  c = ConstantTimeCarry(a, c);
  PolyH[2] = a;
  a = n3 + c;
  c = ConstantTimeCarry(a, c);
  PolyH[3] = a;
  PolyH[4] = (d4 & 3) + c;
}

void TCipher_Chacha20Poly1305::UpdateAEAD(const uint8_t *Data, int Count) {
  while (Count >= 16) {
    PolyBlock(Data);
    Data += 16;
    Count -= 16;
  }
  if (Count > 0) {
    uint8_t last[16] = {};
    std::memcpy(last, Data, Count);
    PolyBlock(last);
  }
}

void TCipher_Chacha20Poly1305::FinishAEAD(int Count) {
  if (!AAD.empty()) {
    uint8_t len[16];
    PutUInt64LE(AAD.Length(), len, 0);
    PutUInt64LE(static_cast<uint32_t>(Count), len, 8);
    PolyBlock(len);
  }
  // Full reduction: take h + 5 when it reaches 2^130, chosen by a mask.
  uint32_t g[5];
  uint64_t t = uint64_t(PolyH[0]) + 5;
  g[0] = static_cast<uint32_t>(t);
  for (int i = 1; i < 4; ++i) {
    t = uint64_t(PolyH[i]) + (t >> 32);
    g[i] = static_cast<uint32_t>(t);
  }
  g[4] = PolyH[4] + static_cast<uint32_t>(t >> 32);
  const uint32_t mask = 0 - (g[4] >> 2); // all ones when h + 5 >= 2^130
  uint32_t h[4];
  for (int i = 0; i < 4; ++i)
    h[i] = (g[i] & mask) | (PolyH[i] & ~mask);
  t = 0;
  for (int i = 0; i < 4; ++i) {
    t = uint64_t(h[i]) + PolyS[i] + (t >> 32);
    PutUInt32LE(static_cast<uint32_t>(t), Tag.data(), 4 * i);
  }
}

} // namespace bigcommerce
