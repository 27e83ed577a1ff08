// DES (FIPS 46-3) and two- or three-key triple DES in EDE form (NIST SP 800-67). The round function
// uses eight combined S-box and permutation tables built once from the published tables.
#include <cstring>

#include "crypto/block_ciphers.h"

namespace bigcommerce {

namespace {

// Entries are 1-based bit positions counted from the most significant bit, as Bit reads them.
const uint8_t IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                        62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                        57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                        61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const uint8_t PBox[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                          2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Picks 56 of the 64 key bits, leaving out the parity bits.
const uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                         35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                         46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const uint8_t PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                         26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                         51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so C and D are back at their starting values after the sixteen rounds.
const uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each row of 64 is four S-box rows of 16, indexed 16 * row + col.
const uint8_t SBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit n (1 = most significant) of a 64-bit value.
inline uint64_t Bit(uint64_t v, int n, int width) {
  return (v >> (width - n)) & 1;
}

// Output bit i, counted from the top, is input bit table[i]. The result fills the low outWidth
// bits.
uint64_t Permute(uint64_t v, int inWidth, const uint8_t *table, int outWidth) {
  uint64_t r = 0;
  for (int i = 0; i < outWidth; ++i)
    r = (r << 1) | Bit(v, table[i], inWidth);
  return r;
}

struct DesTables {
  uint32_t SP[8][64]; // S-box output for each 6-bit input, already through P
  uint8_t FP[64];
  DesTables() {
    for (int b = 0; b < 8; ++b)
      for (int v = 0; v < 64; ++v) {
        // The row comes from the outer bits of the 6-bit input and the column from the middle
        // four. For v = 33 (100001), row = 3 and col = 0, so the entry is SBox[b][48].
        int row = ((v >> 4) & 2) | (v & 1), col = (v >> 1) & 15;
        // Box b's 4-bit output goes into nibble b counted from the top, and then passes through P.
        // Because P is a permutation, the eight SP entries of one round occupy disjoint bits and
        // can be ORed together.
        uint64_t s = uint64_t(SBox[b][16 * row + col]) << (28 - 4 * b);
        SP[b][v] = static_cast<uint32_t>(Permute(s, 32, PBox, 32));
      }
    // Inverts IP. IP[0] = 58 gives FP[57] = 1.
    for (int i = 0; i < 64; ++i)
      FP[IP[i] - 1] = static_cast<uint8_t>(i + 1);
  }
};

const DesTables &T() {
  static const DesTables tables;
  return tables;
}

inline uint32_t RoundF(uint32_t R, const uint32_t *k) {
  const DesTables &t = T();
  uint32_t out = 0;
  for (int b = 0; b < 8; ++b) {
    // Performs the expansion E without a table. Rotating by 4b - 1 and keeping the top 6 bits
    // gives group b. For b = 0 this is bit 32 followed by bits 1 to 5; for b = 7 it is bits 28 to
    // 32 followed by bit 1.
    uint32_t chunk = RotateLeft32(R, (4 * b + 31) & 31) >> 26;
    // Group b is the low 6 bits of byte b & 3 of word b >> 2, as DESKeySchedule packs it.
    uint32_t key = (k[b >> 2] >> (24 - 8 * (b & 3))) & 63;
    out |= t.SP[b][chunk ^ key];
  }
  return out;
}

} // namespace

// Each round key is eight 6-bit groups, one per byte, in two words (groups 1-4, then 5-8).
void DESKeySchedule(const uint8_t *Key, uint32_t *Schedule, bool Decrypt) {
  // The key is read big-endian. C holds the top 28 bits of PC1's output and D the low 28.
  uint64_t cd = Permute(GetUInt64BE(Key, 0), 64, PC1, 56);
  uint32_t c = static_cast<uint32_t>(cd >> 28), d = static_cast<uint32_t>(cd & 0xFFFFFFF);
  for (int r = 0; r < 16; ++r) {
    for (int s = 0; s < Shifts[r]; ++s) {
      // A 28-bit left rotation, masked back to 28 bits.
      c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
    }
    uint64_t k = Permute((uint64_t(c) << 28) | d, 56, PC2, 48);
    uint32_t w[2] = {0, 0};
    for (int b = 0; b < 8; ++b)
      w[b >> 2] |= uint32_t((k >> (42 - 6 * b)) & 63) << (24 - 8 * (b & 3));
    // The decrypt schedule is stored in reverse order, so DESCore performs both directions
    // unchanged.
    int slot = Decrypt ? 15 - r : r;
    Schedule[2 * slot] = w[0];
    Schedule[2 * slot + 1] = w[1];
  }
}

// Works in place on 8 bytes and reads 32 schedule words.
void DESCore(uint8_t *Block, const uint32_t *Schedule) {
  uint64_t v = Permute(GetUInt64BE(Block, 0), 64, IP, 64);
  uint32_t L = static_cast<uint32_t>(v >> 32), R = static_cast<uint32_t>(v);
  for (int r = 0; r < 16; ++r) {
    uint32_t t = L ^ RoundF(R, Schedule + 2 * r);
    L = R;
    R = t;
  }
  // R and L are swapped back before FP to undo the swap of the last round.
  PutUInt64BE(Permute((uint64_t(R) << 32) | L, 64, T().FP, 64), Block, 0);
}

TCipher_1DES::TCipher_1DES() : TSymmetricAlgorithm(Params) {}
TCipher_1DES::TCipher_1DES(const TAlgorithmParams &AParams) : TSymmetricAlgorithm(AParams) {}

// Schedules for both directions are built at key setup, so each block call does no key work.
void TCipher_1DES::ExpandKey(const TBytes &Key, const uint8_t *AIV) {
  CheckKeySize(static_cast<int>(Key.Length()));
  DESKeySchedule(Key.data(), Schedule(0), false);
  DESKeySchedule(Key.data(), Schedule(1), true);
  InitIV(AIV);
}

// The third argument is not used.
void TCipher_1DES::EncryptBlock(uint8_t *Data, int WordOffset, int) {
  DESCore(Data + 4 * WordOffset, Schedule(0));
}
void TCipher_1DES::DecryptBlock(uint8_t *Data, int WordOffset, int) {
  DESCore(Data + 4 * WordOffset, Schedule(1));
}

TCipher_3DES::TCipher_3DES() : TCipher_1DES(Params) {}

// Schedules: E(K1), D(K2), E(K3), D(K3), E(K2), D(K1); a 16-byte key uses K1 as K3.
void TCipher_3DES::ExpandKey(const TBytes &Key, const uint8_t *AIV) {
  CheckKeySize(static_cast<int>(Key.Length()));
  // Any key length other than 24 takes K3 from K1.
  const uint8_t *k1 = Key.data(), *k2 = Key.data() + 8, *k3 = Key.Length() == 24 ? Key.data() + 16 : k1;
  DESKeySchedule(k1, Schedule(0), false);
  DESKeySchedule(k2, Schedule(1), true);
  DESKeySchedule(k3, Schedule(2), false);
  DESKeySchedule(k3, Schedule(3), true);
  DESKeySchedule(k2, Schedule(4), false);
  DESKeySchedule(k1, Schedule(5), true);
  InitIV(AIV);
}

// Encrypt with K1, decrypt with K2, encrypt with K3.
void TCipher_3DES::EncryptBlock(uint8_t *Data, int WordOffset, int) {
  uint8_t *p = Data + 4 * WordOffset;
  DESCore(p, Schedule(0));
  DESCore(p, Schedule(1));
  DESCore(p, Schedule(2));
}

// Exact inverse of EncryptBlock: decrypt with K3, encrypt with K2, decrypt with K1.
void TCipher_3DES::DecryptBlock(uint8_t *Data, int WordOffset, int) {
  uint8_t *p = Data + 4 * WordOffset;
  DESCore(p, Schedule(3));
  DESCore(p, Schedule(4));
  DESCore(p, Schedule(5));
}

} // namespace bigcommerce
