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

template <class Shape, class W = typename Shape::Word> inline W Ror(W x, int n) {
  return static_cast<W>((x >> n) | (x << (8 * sizeof(W) - n)));
}

// The rounds of one block over its message words with the round constants added (Wk). Always inlined,
// so that a caller compiled for more processor extensions (BMI2 rotations) gets them; unrolled, so that
// the eight working variables are renamed instead of moved.
template <class Shape>
__attribute__((always_inline)) inline void Sha2Rounds(typename Shape::Word *Hash,
                                                      const typename Shape::Word *Wk) {
  using W = typename Shape::Word;
  W v[8];
  for (int i = 0; i < 8; ++i)
    v[i] = Hash[i];
  const auto &S0 = Shape::BigSigma0, &S1 = Shape::BigSigma1;
#pragma GCC unroll 80
  for (int i = 0; i < Shape::Rounds; ++i) {
    // Working variable j of this round lives in v[(j - i) & 7].
    W &a = v[(0 - i) & 7], &b = v[(1 - i) & 7], &c = v[(2 - i) & 7], &d = v[(3 - i) & 7];
    W &e = v[(4 - i) & 7], &f = v[(5 - i) & 7], &g = v[(6 - i) & 7], &h = v[(7 - i) & 7];
    // Terms ready early (h, Wk) are added first; Maj uses b ^ c, which is the a ^ b of the round before.
    const W t1 = (h + Wk[i]) + ((e & f) + (~e & g)) +
                 (Ror<Shape>(e, S1[0]) ^ Ror<Shape>(e, S1[1]) ^ Ror<Shape>(e, S1[2]));
    const W t2 =
        (Ror<Shape>(a, S0[0]) ^ Ror<Shape>(a, S0[1]) ^ Ror<Shape>(a, S0[2])) + (b ^ ((a ^ b) & (b ^ c)));
    d += t1;
    h = t1 + t2; // becomes a of the next round
  }
  for (int i = 0; i < 8; ++i)
    Hash[i] += v[i];
}

template <class Shape>
__attribute__((always_inline)) inline void Sha2Compress(typename Shape::Word *Hash, const uint8_t *Data,
                                                        size_t Blocks, const typename Shape::Word *K) {
  using W = typename Shape::Word;
  for (; Blocks--; Data += 16 * sizeof(W)) {
    W w[Shape::Rounds], wk[Shape::Rounds];
    for (int i = 0; i < 16; ++i) {
      if constexpr (sizeof(W) == 4)
        w[i] = GetUInt32BE(Data, 4 * i);
      else
        w[i] = GetUInt64BE(Data, 8 * i);
    }
    const auto &s0 = Shape::SmallSigma0, &s1 = Shape::SmallSigma1;
    for (int i = 16; i < Shape::Rounds; ++i) {
      const W a = w[i - 15], b = w[i - 2];
      w[i] = w[i - 16] + (Ror<Shape>(a, s0[0]) ^ Ror<Shape>(a, s0[1]) ^ (a >> s0[2])) + w[i - 7] +
             (Ror<Shape>(b, s1[0]) ^ Ror<Shape>(b, s1[1]) ^ (b >> s1[2]));
    }
    for (int i = 0; i < Shape::Rounds; ++i)
      wk[i] = w[i] + K[i];
    Sha2Rounds<Shape>(Hash, wk);
  }
}

} // namespace bigcommerce
