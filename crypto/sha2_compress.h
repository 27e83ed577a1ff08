// The SHA-2 compression function of FIPS 180-4, shared by SHA-256 (32-bit words, 64 rounds) and
// SHA-512 (64-bit words, 80 rounds), which differ only in word size, rotations and constants.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/crypto_utils.h"

namespace bigcommerce {

struct Sha256Shape {
  using Word = uint32_t;
  static constexpr int Rounds = 64;
  static constexpr int BigSigma0[3] = {2, 13, 22}, BigSigma1[3] = {6, 11, 25};
  static constexpr int SmallSigma0[3] = {7, 18, 3}, SmallSigma1[3] = {17, 19, 10}; // two rotations, a shift
};

struct Sha512Shape {
  using Word = uint64_t;
  static constexpr int Rounds = 80;
  static constexpr int BigSigma0[3] = {28, 34, 39}, BigSigma1[3] = {14, 18, 41};
  static constexpr int SmallSigma0[3] = {1, 8, 7}, SmallSigma1[3] = {19, 61, 6};
};

template <class Shape>
void Sha2Compress(typename Shape::Word *Hash, const uint8_t *Data, size_t Blocks,
                  const typename Shape::Word *K) {
  using W = typename Shape::Word;
  constexpr int bits = 8 * sizeof(W);
  auto ror = [](W x, int n) { return static_cast<W>((x >> n) | (x << (bits - n))); };
  for (; Blocks--; Data += 16 * sizeof(W)) {
    W w[Shape::Rounds];
    for (int i = 0; i < 16; ++i) {
      if constexpr (sizeof(W) == 4)
        w[i] = GetUInt32BE(Data, 4 * i);
      else
        w[i] = GetUInt64BE(Data, 8 * i);
    }
    for (int i = 16; i < Shape::Rounds; ++i) {
      const auto &a = Shape::SmallSigma0, &b = Shape::SmallSigma1;
      W s0 = ror(w[i - 15], a[0]) ^ ror(w[i - 15], a[1]) ^ (w[i - 15] >> a[2]);
      W s1 = ror(w[i - 2], b[0]) ^ ror(w[i - 2], b[1]) ^ (w[i - 2] >> b[2]);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    W a = Hash[0], b = Hash[1], c = Hash[2], d = Hash[3], e = Hash[4], f = Hash[5], g = Hash[6], h = Hash[7];
    const auto &S0 = Shape::BigSigma0, &S1 = Shape::BigSigma1;
    for (int i = 0; i < Shape::Rounds; ++i) {
      W t1 = h + (ror(e, S1[0]) ^ ror(e, S1[1]) ^ ror(e, S1[2])) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      W t2 = (ror(a, S0[0]) ^ ror(a, S0[1]) ^ ror(a, S0[2])) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const W v[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i)
      Hash[i] += v[i];
  }
}

} // namespace bigcommerce
