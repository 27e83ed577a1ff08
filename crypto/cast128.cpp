// CAST-128 (RFC 2144): 12 rounds for keys of 80 bits or less, 16 otherwise.
#include <cstring>

#include "crypto/block_ciphers.h"
#include "crypto/cipher_tables.h"

namespace bigcommerce {

namespace {

// S[0]..S[3] serve the round function and S[4]..S[7] the key schedule.
const uint32_t (&S)[8][256] = Cast128SBox;

inline uint32_t F(int round, uint32_t D, uint32_t Km, uint32_t Kr) {
  uint32_t I;
  // The three round-function types repeat by round index: rounds 0, 3, 6… use the first, and round
  // 4 gives 4 % 3 = 1, the second.
  switch (round % 3) {
  case 0:
    I = RotateLeft32(Km + D, Kr);
    return ((S[0][I >> 24] ^ S[1][(I >> 16) & 255]) - S[2][(I >> 8) & 255]) + S[3][I & 255];
  case 1:
    I = RotateLeft32(Km ^ D, Kr);
    return ((S[0][I >> 24] - S[1][(I >> 16) & 255]) + S[2][(I >> 8) & 255]) ^ S[3][I & 255];
  default:
    I = RotateLeft32(Km - D, Kr);
    return ((S[0][I >> 24] + S[1][(I >> 16) & 255]) ^ S[2][(I >> 8) & 255]) - S[3][I & 255];
  }
}

// Byte i (0 = most significant of word 0) of a 16-byte block held as four words.
inline uint8_t B(const uint32_t *w, int i) {
  // Bytes are numbered big-endian across the words; for example i = 5 reads word 1 shifted right
  // by 16, its second byte.
  return static_cast<uint8_t>(w[i >> 2] >> (24 - 8 * (i & 3)));
}

// The z words are computed in order, and each later one reads bytes of the z words already
// written.
void ZFromX(const uint32_t *x, uint32_t *z) {
  const auto &S5 = S[4], &S6 = S[5], &S7 = S[6], &S8 = S[7];
  z[0] = x[0] ^ S5[B(x, 13)] ^ S6[B(x, 15)] ^ S7[B(x, 12)] ^ S8[B(x, 14)] ^ S7[B(x, 8)];
  z[1] = x[2] ^ S5[B(z, 0)] ^ S6[B(z, 2)] ^ S7[B(z, 1)] ^ S8[B(z, 3)] ^ S8[B(x, 10)];
  z[2] = x[3] ^ S5[B(z, 7)] ^ S6[B(z, 6)] ^ S7[B(z, 5)] ^ S8[B(z, 4)] ^ S5[B(x, 9)];
  z[3] = x[1] ^ S5[B(z, 10)] ^ S6[B(z, 9)] ^ S7[B(z, 11)] ^ S8[B(z, 8)] ^ S6[B(x, 11)];
}

// The inverse direction, with the same in-order dependency on the x words already written.
void XFromZ(uint32_t *x, const uint32_t *z) {
  const auto &S5 = S[4], &S6 = S[5], &S7 = S[6], &S8 = S[7];
  x[0] = z[2] ^ S5[B(z, 5)] ^ S6[B(z, 7)] ^ S7[B(z, 4)] ^ S8[B(z, 6)] ^ S7[B(z, 0)];
  x[1] = z[0] ^ S5[B(x, 0)] ^ S6[B(x, 2)] ^ S7[B(x, 1)] ^ S8[B(x, 3)] ^ S8[B(z, 2)];
  x[2] = z[1] ^ S5[B(x, 7)] ^ S6[B(x, 6)] ^ S7[B(x, 5)] ^ S8[B(x, 4)] ^ S5[B(z, 1)];
  x[3] = z[3] ^ S5[B(x, 10)] ^ S6[B(x, 9)] ^ S7[B(x, 11)] ^ S8[B(x, 8)] ^ S6[B(z, 3)];
}

// Byte indexes of the 16 subkeys: S5 to S8 of the first four, then the extra box (S5, S6, S7, S8
// in turn) of the fifth; keys 0-3 and 8-11 are read from z, 4-7 and 12-15 from x.
const uint8_t KeyBytes[16][5] = {
    {8, 9, 7, 6, 2},   {10, 11, 5, 4, 6},  {12, 13, 3, 2, 9}, {14, 15, 1, 0, 12},
    {3, 2, 12, 13, 8}, {1, 0, 14, 15, 13}, {7, 6, 8, 9, 3},   {5, 4, 10, 11, 7},
    {3, 2, 12, 13, 9}, {1, 0, 14, 15, 12}, {7, 6, 8, 9, 2},   {5, 4, 10, 11, 6},
    {8, 9, 7, 6, 3},   {10, 11, 5, 4, 7},  {12, 13, 3, 2, 8}, {14, 15, 1, 0, 13}};

// Sixteen subkeys of the RFC 2144 schedule, continuing from the working words x.
void ScheduleRound(uint32_t *x, uint32_t *z, uint32_t *K) {
  // Even quarters derive z from x and take four subkeys from z; odd quarters derive x from z and
  // take subkeys from x. Because x is updated, a second call continues the chain with the next
  // sixteen subkeys.
  for (int q = 0; q < 4; ++q) {
    if (q % 2 == 0)
      ZFromX(x, z);
    else
      XFromZ(x, z);
    const uint32_t *w = q % 2 == 0 ? z : x;
    for (int i = 4 * q; i < 4 * q + 4; ++i) {
      const uint8_t *k = KeyBytes[i];
      // The fifth S-box cycles S5 to S8 with i % 4.
      K[i] = S[4][B(w, k[0])] ^ S[5][B(w, k[1])] ^ S[6][B(w, k[2])] ^ S[7][B(w, k[3])] ^
             S[4 + i % 4][B(w, k[4])];
    }
  }
}
} // namespace

TCipher_Cast128::TCipher_Cast128() : TSymmetricAlgorithm(Params) {}

// Key schedule: Km1..Km16, then Kr1..Kr16.
void TCipher_Cast128::ExpandKey(const TBytes &Key, const uint8_t *AIV) {
  CheckKeySize(static_cast<int>(Key.Length()));
  // Keys shorter than 11 bytes (80 bits or less) use 12 rounds: a 10-byte key gives 12, an 11-byte
  // key gives 16.
  Rounds = Key.Length() < 11 ? 12 : 16;
  // A shorter key is zero-padded to 16 bytes before the schedule reads it.
  uint8_t padded[16] = {};
  std::memcpy(padded, Key.data(), Key.Length());
  uint32_t x[4], z[4], K[32];
  for (int i = 0; i < 4; ++i)
    x[i] = GetUInt32BE(padded, 4 * i);
  ScheduleRound(x, z, K);
  // The second set of sixteen subkeys supplies the rotation amounts.
  ScheduleRound(x, z, K + 16);
  uint32_t *ks = reinterpret_cast<uint32_t *>(KeySchedule.data());
  for (int i = 0; i < 16; ++i) {
    ks[i] = K[i];
    // Only the low five bits are kept, giving rotations of 0 to 31.
    ks[16 + i] = K[16 + i] & 31;
  }
  // Clears the key-derived intermediates from the stack.
  SecureZero(padded, sizeof padded);
  SecureZero(x, sizeof x);
  SecureZero(z, sizeof z);
  SecureZero(K, sizeof K);
  InitIV(AIV);
}

void TCipher_Cast128::EncryptBlock(uint8_t *Data, int WordOffset, int) {
  uint8_t *p = Data + 4 * WordOffset;
  const uint32_t *ks = reinterpret_cast<const uint32_t *>(KeySchedule.data());
  uint32_t L = GetUInt32BE(p, 0), R = GetUInt32BE(p, 4);
  // Rounds beyond Rounds are never used, though all sixteen subkeys are stored.
  for (int i = 0; i < Rounds; ++i) {
    uint32_t t = L ^ F(i, R, ks[i], ks[16 + i]);
    L = R;
    R = t;
  }
  // The halves are written back swapped, R then L.
  PutUInt32BE(R, p, 0);
  PutUInt32BE(L, p, 4);
}

void TCipher_Cast128::DecryptBlock(uint8_t *Data, int WordOffset, int) {
  uint8_t *p = Data + 4 * WordOffset;
  const uint32_t *ks = reinterpret_cast<const uint32_t *>(KeySchedule.data());
  uint32_t L = GetUInt32BE(p, 0), R = GetUInt32BE(p, 4);
  // Decryption runs the same round function with the same index-based type and keys, in reverse
  // order, which undoes the Feistel rounds.
  for (int i = Rounds - 1; i >= 0; --i) {
    uint32_t t = L ^ F(i, R, ks[i], ks[16 + i]);
    L = R;
    R = t;
  }
  PutUInt32BE(R, p, 0);
  PutUInt32BE(L, p, 4);
}

} // namespace bigcommerce
