// The vector Poly1305 block functions at the edges of their limb arithmetic: the largest clamped r,
// blocks of all ones, an accumulator that enters above 2^130, against Python's integers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/cpu_features.h"
#include "crypto/poly1305_accel.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;
using u128 = unsigned __int128;

// The accumulator reduced modulo 2^130 - 5, as 34 hexadecimal digits.
std::string Reduced(const uint64_t *H) {
  uint64_t h0 = H[0], h1 = H[1], h2 = H[2];
  // Fold the bits from 2^130 up (times 5), twice, then take away p once if the value still reaches it.
  for (int i = 0; i < 2; ++i) {
    // 2^130 is congruent to 5 modulo p, so the bits from 2^130 up, times 5, are added to h0 and
    // carried upward, and h2 keeps its low two bits plus the carry. A second pass absorbs a carry
    // that the first pass pushed back above 2^130.
    u128 t = u128(h0) + (h2 >> 2) * 5;
    h0 = static_cast<uint64_t>(t);
    t = u128(h1) + static_cast<uint64_t>(t >> 64);
    h1 = static_cast<uint64_t>(t);
    h2 = (h2 & 3) + static_cast<uint64_t>(t >> 64);
  }
  // g = h + 5 reaches 2^130 exactly when h >= p. In that case h - p equals g with bit 130 dropped,
  // so g is kept.
  u128 t = u128(h0) + 5;
  const uint64_t g0 = static_cast<uint64_t>(t);
  t = u128(h1) + static_cast<uint64_t>(t >> 64);
  const uint64_t g1 = static_cast<uint64_t>(t), g2 = h2 + static_cast<uint64_t>(t >> 64);
  if (g2 >> 2) {
    h0 = g0;
    h1 = g1;
    h2 = g2 & 3;
  }
  char text[40];
  // Two digits for h2 (at most 3) plus sixteen each for h1 and h0 gives the 34 digits of Python's
  // '%034x'.
  std::snprintf(text, sizeof text, "%02llx%016llx%016llx", static_cast<unsigned long long>(h2),
                static_cast<unsigned long long>(h1), static_cast<unsigned long long>(h0));
  return text;
}

// R holds r as two 64-bit halves and H holds the accumulator as three limbs, least significant
// first.
struct Case {
  uint64_t R[2];
  uint64_t H[3];
  int Fill; // byte value of every data byte, or -1 for a counting pattern
  size_t Blocks;
};

TEST(Poly1305Vector, LimbEdgesAgreeWithPython) {
  const uint64_t maxR[2] = {0x0FFFFFFC0FFFFFFFULL, 0x0FFFFFFC0FFFFFFCULL};
  // H {~0, ~0, 7} is 2^131 - 1, and H {~0, ~0, 3} is 2^130 - 1. Some cases set only one half of r.
  const std::vector<Case> cases = {
      {{maxR[0], maxR[1]}, {~0ULL, ~0ULL, 7}, 0xFF, 8},
      {{maxR[0], maxR[1]}, {~0ULL, ~0ULL, 7}, 0xFF, 64},
      {{maxR[0], maxR[1]}, {0, 0, 0}, 0xFF, 1024},
      {{maxR[0], maxR[1]}, {~0ULL, ~0ULL, 3}, 0x00, 16},
      {{maxR[0], maxR[1]}, {5, 0, 4}, -1, 72},
      {{1, 0}, {~0ULL, ~0ULL, 7}, 0xFF, 24},
      {{0x0FFFFFFC0FFFFFFFULL, 0}, {0x123456789ABCDEF0ULL, ~0ULL, 1}, 0xFF, 40},
      {{0, 0x0FFFFFFC0FFFFFFCULL}, {~0ULL, 0, 6}, 0xFF, 32},
  };
  std::string script = "p = (1 << 130) - 5\n";
  for (const Case &c : cases) {
    script += "r = " + std::to_string(c.R[0]) + " + (" + std::to_string(c.R[1]) + " << 64)\n";
    script += "h = " + std::to_string(c.H[0]) + " + (" + std::to_string(c.H[1]) + " << 64) + (" +
              std::to_string(c.H[2]) + " << 128)\n";
    script += "for i in range(" + std::to_string(c.Blocks) + "):\n";
    if (c.Fill >= 0)
      script += " m = int.from_bytes(bytes([" + std::to_string(c.Fill) + "]) * 16, 'little')\n";
    else
      script += " m = int.from_bytes(bytes((16 * i + k) * 37 & 255 for k in range(16)), 'little')\n";
    // Each full 16-byte block is added with the 2^128 bit above it, then multiplied by r modulo p.
    script += " h = (h + m + (1 << 128)) * r % p\n";
    script += "print('%034x' % h)\n";
  }
  const std::vector<std::string> expected = Lines(RunPython(script));
  ASSERT_EQ(expected.size(), cases.size());

  struct Path {
    const char *Name;
    bool Present;
    void (*Run)(uint64_t *, const uint64_t *, const uint8_t *, size_t);
  };
  const Path paths[] = {
      {"AVX2, radix 2^26", CpuHasAvx2(),
       [](uint64_t *H, const uint64_t *R, const uint8_t *Data, size_t Blocks) {
         // The powers of r are computed before the blocks are processed.
         TPoly1305Powers powers;
         Poly1305PowersInit(powers, R);
         Poly1305Avx2(H, powers, Data, Blocks);
       }},
      {"AVX-512 multiply-add, radix 2^44", CpuHasAvx512Ifma(),
       [](uint64_t *H, const uint64_t *R, const uint8_t *Data, size_t Blocks) {
         TPoly1305Powers44 powers;
         Poly1305Powers44Init(powers, R);
         Poly1305Ifma(H, powers, Data, Blocks);
       }},
  };
  // Counts the paths this processor has, so the test is skipped rather than passed when it has
  // none.
  int ran = 0;
  for (const Path &path : paths) {
    if (!path.Present)
      continue;
    ++ran;
    for (size_t k = 0; k < cases.size(); ++k) {
      const Case &c = cases[k];
      std::vector<uint8_t> data(16 * c.Blocks);
      for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(c.Fill >= 0 ? c.Fill : i * 37);
      // A fresh copy of the starting accumulator for each case and path.
      uint64_t h[3] = {c.H[0], c.H[1], c.H[2]};
      path.Run(h, c.R, data.data(), c.Blocks);
      // Python prints h fully reduced, so the path's accumulator goes through Reduced first.
      EXPECT_EQ(Reduced(h), expected[k]) << path.Name << ", case " << k;
    }
  }
  if (!ran)
    GTEST_SKIP() << "no vector Poly1305 path on this processor";
}

} // namespace
} // namespace bigcommerce
