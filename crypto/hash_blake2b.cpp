// BLAKE2b (RFC 7693) with a settable output length and an optional key. The last block held is
// always kept back for the final compression.
#include <cstring>

#include "crypto/hash_algorithm.h"

namespace bigcommerce {

namespace {
// Chaining-value start words. Initialize copies them into Chain, and Compress also loads them into
// v[8..15].
const uint64_t Blake2bIV[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                               0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                               0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
// Message word order for each of the twelve rounds. Compress indexes Sigma[r] for r < 12, so rows
// 10 and 11 repeat rows 0 and 1.
const uint8_t Sigma[12][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                               {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
                               {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
                               {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
                               {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
                               {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
                               {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
                               {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
                               {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
                               {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
                               {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                               {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

// Callers pass only 32, 24, 16 and 63, so the left shift count stays between 1 and 48.
inline uint64_t Ror(uint64_t x, int n) {
  return (x >> n) | (x << (64 - n));
}
// Mixes four of the sixteen working words in place: x is added before the 32 and 24 rotations, y
// before the 16 and 63 ones.
inline void G(uint64_t *v, int a, int b, int c, int d, uint64_t x, uint64_t y) {
  v[a] = v[a] + v[b] + x;
  v[d] = Ror(v[d] ^ v[a], 32);
  v[c] = v[c] + v[d];
  v[b] = Ror(v[b] ^ v[c], 24);
  v[a] = v[a] + v[b] + y;
  v[d] = Ror(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = Ror(v[b] ^ v[c], 63);
}
} // namespace

void THash_Blake2b::Initialize() {
  ByteCount = 0;
  Fill = 0;
  std::memset(Buffer, 0, sizeof Buffer);
  std::memcpy(Chain, Blake2bIV, sizeof Chain);
  // 0x01010000 sets fanout and depth to 1, and the low byte holds the digest length; e.g. 64 bytes
  // gives IV[0] ^ 0x01010040. SetKey later adds the key length in byte 1.
  Chain[0] ^= 0x01010000ULL ^ static_cast<uint64_t>(OutputLength);
}

void THash_Blake2b::SetHashSize(int Size) {
  if (Size < 1 || Size > 64)
    throw Exception("Invalid input arguments");
  OutputLength = Size;
  Initialize();
}

void THash_Blake2b::SetKey(const TBytes &Key) {
  if (Key.Length() > 64)
    throw Exception("Invalid input arguments");
  if (Key.empty())
    return;
  // The zero-padded key block is held as a full buffer. HashCore compresses it with counter 128 if
  // data follows; otherwise HashFinal compresses it as the final block. It replaces Buffer, Fill
  // and ByteCount, so it belongs between Initialize and the first HashCore.
  Chain[0] ^= static_cast<uint64_t>(Key.Length()) << 8;
  std::memset(Buffer, 0, sizeof Buffer);
  std::memcpy(Buffer, Key.data(), Key.Length());
  Fill = 128;
  ByteCount = 128;
}

void THash_Blake2b::Compress(const uint8_t *Block, bool Final) {
  uint64_t m[16], v[16];
  for (int i = 0; i < 16; ++i)
    m[i] = GetUInt64LE(Block, 8 * i);
  for (int i = 0; i < 8; ++i) {
    v[i] = Chain[i];
    v[i + 8] = Blake2bIV[i];
  }
  // Only the low 64 bits of the byte counter are mixed in; v[13], its high half, keeps its IV
  // word.
  v[12] ^= ByteCount;
  if (Final)
    v[14] = ~v[14];
  for (int r = 0; r < 12; ++r) {
    const uint8_t *s = Sigma[r];
    G(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    G(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    G(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    G(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    G(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    G(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    G(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    G(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  for (int i = 0; i < 8; ++i)
    Chain[i] ^= v[i] ^ v[i + 8];
}

// ByteCount counts the bytes compressed or held; a full held block is compressed only when more
// bytes follow it, with the counter at the bytes up to its end.
void THash_Blake2b::HashCore(const uint8_t *Data, int Offset, int Count) {
  if (!Data || Count < 1)
    return;
  const uint8_t *p = Data + Offset;
  size_t n = static_cast<size_t>(Count);
  while (n > 0) {
    if (Fill == 128) {
      Compress(Buffer, false);
      Fill = 0;
    }
    // A block is taken straight from the input only when more than 128 bytes remain, so the last
    // block is always held. E.g. 300 bytes from empty compress two blocks (counter 128, then 256)
    // and hold 44 with ByteCount 300.
    if (Fill == 0 && n > 128) {
      ByteCount += 128;
      Compress(p, false);
      p += 128;
      n -= 128;
      continue;
    }
    size_t take = std::min(n, static_cast<size_t>(128 - Fill));
    std::memcpy(Buffer + Fill, p, take);
    Fill += static_cast<int>(take);
    ByteCount += take;
    p += take;
    n -= take;
  }
}

TBytes THash_Blake2b::HashFinal() {
  // Nothing is cleared when Fill is 128. The final compression uses the total byte count, and only
  // the first OutputLength bytes of the little-endian chain are returned.
  std::memset(Buffer + Fill, 0, 128 - Fill);
  Compress(Buffer, true);
  uint8_t out[64];
  for (int i = 0; i < 8; ++i)
    PutUInt64LE(Chain[i], out, 8 * i);
  return TBytes(out, static_cast<size_t>(OutputLength));
}

} // namespace bigcommerce
