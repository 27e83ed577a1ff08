// The 64-byte-block digests: MD4 (RFC 1320), MD5 (RFC 1321), SHA-1, SHA-224 and SHA-256 (FIPS 180-4).
// Whole blocks are compressed straight from the caller's data; only partial blocks are buffered.
#include <cstring>

#include "crypto/hash_algorithm.h"
#include "crypto/sha1_accel.h"
#include "crypto/sha256_accel.h"
#include "crypto/sha2_compress.h"

namespace bigcommerce {

void THash_MD4::Initialize() {
  ByteCount = 0;
  // The MD4 and MD5 rounds read only Hash[0..3], while SHA1Portable also reads Hash[4]. The SHA-2
  // Initialize methods call this first and then overwrite all eight words.
  std::memset(Buffer, 0, sizeof Buffer);
  std::memset(Hash, 0, sizeof Hash);
  Hash[0] = 0x67452301;
  Hash[1] = 0xEFCDAB89;
  Hash[2] = 0x98BADCFE;
  Hash[3] = 0x10325476;
  Hash[4] = 0xC3D2E1F0;
}

void THash_MD4::HashCore(const uint8_t *Data, int Offset, int Count) {
  if (!Data || Count < 1)
    return;
  // FeedBlocks is given the count from before this call, with whole 64-byte blocks going to
  // Transform; the total is advanced only after it returns.
  FeedBlocks(Buffer, 64, ByteCount, Data + Offset, static_cast<size_t>(Count),
             [this](const uint8_t *p, size_t n) { Transform(p, n); });
  ByteCount += static_cast<size_t>(Count);
}

// Padding with the bit length little-endian; the digest is the state words little-endian.
void THash_MD4::ProcessFinalBlock() {
  // The false flag goes with the little-endian length; THash_SHA passes true. All eight words are
  // written, and HashFinal keeps the first GetHashSize() bytes.
  PadBlocks(Buffer, 64, ByteCount, false, [this](const uint8_t *p, size_t n) { Transform(p, n); });
  for (int i = 0; i < 8; ++i)
    PutUInt32LE(Hash[i], Digest, 4 * i);
}

TBytes THash_MD4::HashFinal() {
  ProcessFinalBlock();
  return TBytes(Digest, static_cast<size_t>(GetHashSize()));
}

// Same padding, but the flag is true and the state words are written big-endian, as SHA-1 and
// SHA-2 require.
void THash_SHA::ProcessFinalBlock() {
  PadBlocks(Buffer, 64, ByteCount, true, [this](const uint8_t *p, size_t n) { Transform(p, n); });
  for (int i = 0; i < 8; ++i)
    PutUInt32BE(Hash[i], Digest, 4 * i);
}

namespace {
inline uint32_t Rol(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}
} // namespace

void THash_MD4::Transform(const uint8_t *Data, size_t Blocks) {
  for (; Blocks--; Data += 64) {
    uint32_t X[16];
    for (int i = 0; i < 16; ++i)
      X[i] = GetUInt32LE(Data, 4 * i);
    uint32_t a = Hash[0], b = Hash[1], c = Hash[2], d = Hash[3];
    // Per-step rotation amounts for each of the three rounds, picked by i & 3; o3 is the third
    // round's message order.
    static const int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
    static const int o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
      // Instead of naming a different target each step, the registers shift along: the new word
      // moves into b and the old d into a. After every four steps this leaves all of them in their
      // original roles.
      uint32_t t = Rol(a + ((b & c) | (~b & d)) + X[i], r1[i & 3]);
      a = d;
      d = c;
      c = b;
      b = t;
    }
    for (int i = 0; i < 16; ++i) {
      // The second round reads the message column-wise: (i & 3) * 4 + (i >> 2) gives 0, 4, 8, 12,
      // 1, 5 for i = 0 to 5.
      uint32_t t = Rol(a + ((b & c) | (b & d) | (c & d)) + X[(i & 3) * 4 + (i >> 2)] + 0x5A827999, r2[i & 3]);
      a = d;
      d = c;
      c = b;
      b = t;
    }
    for (int i = 0; i < 16; ++i) {
      uint32_t t = Rol(a + (b ^ c ^ d) + X[o3[i]] + 0x6ED9EBA1, r3[i & 3]);
      a = d;
      d = c;
      c = b;
      b = t;
    }
    Hash[0] += a;
    Hash[1] += b;
    Hash[2] += c;
    Hash[3] += d;
  }
}

void THash_MD5::Transform(const uint8_t *Data, size_t Blocks) {
  // Additive constants, one per step, indexed by i.
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  // Rotation amounts, picked by i >> 4 and i & 3.
  static const int R[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  for (; Blocks--; Data += 64) {
    uint32_t X[16];
    for (int i = 0; i < 16; ++i)
      X[i] = GetUInt32LE(Data, 4 * i);
    uint32_t a = Hash[0], b = Hash[1], c = Hash[2], d = Hash[3];
    // Unrolled, so that every message index, constant and shift is an immediate.
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each group of 16 steps has its own function and message order. E.g. in the second group, i
      // = 16 gives g = (80 + 1) & 15 = 1, and i = 17 gives 6.
      switch (i >> 4) {
      case 0:
        // Equals (b & c) | (~b & d), in one fewer operation.
        f = d ^ (b & (c ^ d));
        g = i;
        break;
      case 1:
        f = (d & b) + (~d & c); // the two terms never share a bit; only d & b waits for b
        g = (5 * i + 1) & 15;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
        break;
      }
      uint32_t t = d;
      d = c;
      c = b;
      // Unlike MD4, the rotated sum is added to the old b to form the new b.
      b = b + Rol((a + K[i] + X[g]) + f, R[i >> 4][i & 3]);
      a = t;
    }
    Hash[0] += a;
    Hash[1] += b;
    Hash[2] += c;
    Hash[3] += d;
  }
}

void THash_SHA1::Transform(const uint8_t *Data, size_t Blocks) {
  // Hands every block and the state array to SHA1Compress; buffering and padding stay in HashCore
  // and ProcessFinalBlock.
  SHA1Compress(Hash, Data, Blocks);
}

// Updates the five words of Hash in place over Blocks consecutive 64-byte blocks.
void SHA1Portable(uint32_t *Hash, const uint8_t *Data, size_t Blocks) {
  for (; Blocks--; Data += 64) {
    uint32_t W[80];
    for (int i = 0; i < 16; ++i)
      W[i] = GetUInt32BE(Data, 4 * i);
    // Each later word is the rotate-left-by-1 of four earlier ones; e.g. W[16] comes from W[13],
    // W[8], W[2] and W[0].
    for (int i = 16; i < 80; ++i)
      W[i] = Rol(W[i - 3] ^ W[i - 8] ^ W[i - 14] ^ W[i - 16], 1);
    uint32_t a = Hash[0], b = Hash[1], c = Hash[2], d = Hash[3], e = Hash[4];
#pragma GCC unroll 80
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      uint32_t t = Rol(a, 5) + f + e + k + W[i];
      e = d;
      d = c;
      c = Rol(b, 30);
      b = a;
      a = t;
    }
    Hash[0] += a;
    Hash[1] += b;
    Hash[2] += c;
    Hash[3] += d;
    Hash[4] += e;
  }
}

// Round constants that SHA256Portable hands to the shared SHA-2 compression.
const uint32_t SHA256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void SHA256Portable(uint32_t *Hash, const uint8_t *Data, size_t Blocks) {
  Sha2Compress<Sha256Shape>(Hash, Data, Blocks, SHA256K);
}

void THash_SHA2_256::Initialize() {
  // Resets ByteCount and Buffer through the base method, then replaces all eight start words.
  THash_MD4::Initialize();
  static const uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(Hash, iv, sizeof iv);
}

void THash_SHA2_224::Initialize() {
  // Only the start words differ from SHA-256's here.
  THash_MD4::Initialize();
  static const uint32_t iv[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  std::memcpy(Hash, iv, sizeof iv);
}

void THash_SHA2_256::Transform(const uint8_t *Data, size_t Blocks) {
  SHA256Compress(Hash, Data, Blocks);
}

} // namespace bigcommerce
