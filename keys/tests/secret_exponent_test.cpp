// Secret exponents take the same steps whatever their value: the number of exponentiation windows
// that DSA key derivation, DSA signing and the RSA private operation run is counted and must not
// follow the length of the private value, the nonce or the CRT exponents. The results are checked
// against the plain exponentiation and the public operation.
#include <gtest/gtest.h>

#include "key_test_support.h"
#include "keys/modular.h"
#include "keys/sc_key.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

uint64_t WindowsOf(const std::function<void()> &Body) {
  const uint64_t before = TMontgomeryContext::WindowsRun();
  Body();
  return TMontgomeryContext::WindowsRun() - before;
}

TBytes Digest(int Seed) {
  TBytes h(32);
  for (size_t i = 0; i < h.Length(); ++i)
    h[i] = static_cast<uint8_t>(Seed * 31 + static_cast<int>(i) * 7);
  return h;
}

TEST(SecretExponents, DSAPublicValueTakesTheSameWindowsForShortPrivateValues) {
  EnsureRandom();
  TScKey key;
  key.Generate(aaDSA, 1024);
  TScDSAData &d = key.DSAData();
  const TBigInteger q = *d.Q;
  auto run = [&](const TBigInteger &X) {
    d.X = std::make_unique<TBigInteger>(X);
    const uint64_t windows = WindowsOf([&] { key.CalcDSAPublicKey(); });
    EXPECT_TRUE(d.Y->Equals(d.G->ModPow(X, *d.P)));
    return windows;
  };
  const uint64_t full = run(q.SubtractInt(1));
  EXPECT_GT(full, 0u);
  for (const TBigInteger &x : {TBigInteger::CreateFromInt64(3), q.ShiftRight(17), q.ShiftRight(100)})
    EXPECT_EQ(run(x), full) << x.ToStringRadix(16);
}

TEST(SecretExponents, DSASigningTakesTheSameWindowsForEveryNonce) {
  EnsureRandom();
  TScKey key;
  key.Generate(aaDSA, 1024);
  // One nonce in sixteen is a window shorter than Q; two hundred signatures meet such nonces.
  uint64_t first = 0;
  for (int i = 0; i < 200; ++i) {
    TBytes signature;
    const TBytes hash = Digest(i);
    const uint64_t windows = WindowsOf([&] { key.SignHash(signature, hash, haSHA2_256); });
    if (i == 0)
      first = windows;
    ASSERT_EQ(windows, first) << "signature " << i;
    ASSERT_TRUE(key.VerifyHash(hash, signature, haSHA2_256)) << "signature " << i;
  }
}

size_t ExpectedWindows(const TBigInteger &Prime) {
  const size_t bits = static_cast<size_t>(Prime.BitCount()), w = bits > 320 ? 5 : 4;
  return (bits + w - 1) / w;
}

TEST(SecretExponents, RSAPrivateOperationTakesWindowsOfThePrimesLength) {
  EnsureRandom();
  // Keys until one has a CRT exponent at least a window shorter than its prime (about one in eight).
  TScKey key;
  bool shortExponent = false;
  for (int attempt = 0; attempt < 300 && !shortExponent; ++attempt) {
    key.Generate(aaRSA, 512);
    const TScRSAData &r = key.RSAData();
    shortExponent = r.DP->BitCount() <= r.P->BitCount() - 4 || r.DQ->BitCount() <= r.Q->BitCount() - 4;
  }
  ASSERT_TRUE(shortExponent);
  const TScRSAData &r = key.RSAData();
  const uint64_t expected = ExpectedWindows(*r.P) + ExpectedWindows(*r.Q);
  TBytes signature;
  key.SignHash(signature, Digest(1), haSHA2_256); // draws the blinding pair
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(WindowsOf([&] { key.SignHash(signature, Digest(i), haSHA2_256); }), expected);
    EXPECT_TRUE(key.VerifyHash(Digest(i), signature, haSHA2_256));
  }
}

// The blinding pair is drawn with the first private operation and afresh after every 32, from
// batches of eight random values with one inversion: fixed-window exponentiations by p - 2 and q - 2
// (the same steps for every value), on the 64-bit products (256- and 512-bit primes) and on the IFMA
// ones side by side (1024-bit primes). Every signature of two batches checks out.
TEST(SecretExponents, RSABlindingInverseTakesWindowsOfThePrimesLength) {
  EnsureRandom();
  for (int32_t bits : {512, 1024, 2048}) {
    SCOPED_TRACE(bits);
    TScKey key;
    key.Generate(aaRSA, bits);
    const TScRSAData &r = key.RSAData();
    ASSERT_EQ(r.P->BitCount(), r.Q->BitCount());
    const uint64_t operation = ExpectedWindows(*r.P) + ExpectedWindows(*r.Q), inverse = 2 * ExpectedWindows(*r.P);
    for (int i = 0; i < 8 * 32 + 2; ++i) {
      TBytes signature;
      const uint64_t windows = WindowsOf([&] { key.SignHash(signature, Digest(i), haSHA2_256); });
      ASSERT_EQ(windows, operation + (i % (8 * 32) == 0 ? inverse : 0)) << "signature " << i;
      ASSERT_TRUE(key.VerifyHash(Digest(i), signature, haSHA2_256)) << "signature " << i;
    }
  }
}

// RSA keys whose primes come in either order and in different sizes: the private operation agrees
// with m^d mod n and with the public operation.
TEST(SecretExponents, RSAPrivateOperationWithUnequalPrimesInEitherOrder) {
  EnsureRandom();
  struct Sizes {
    int32_t P, Q;
  };
  // (A prime of one limb has no Montgomery context of two limbs: the plain arithmetic, and the blinding
  // inverse by Euclid's algorithm.)
  for (const Sizes s : {Sizes{200, 312}, Sizes{312, 200}, Sizes{129, 640}, Sizes{1024, 1024}, Sizes{64, 100}}) {
    SCOPED_TRACE(std::to_string(s.P) + "/" + std::to_string(s.Q));
    const TBigInteger e = TBigInteger::CreateFromInt64(65537), one = TBigInteger::CreateFromInt64(1);
    TBigInteger p, q, d;
    for (;;) {
      p = TBigInteger::GeneratePrime(s.P, 40, KeyMaterialRandom());
      q = TBigInteger::GeneratePrime(s.Q, 40, KeyMaterialRandom());
      if (p.Equals(q))
        continue;
      try {
        d = e.ModInverse(p.Subtract(one).Multiply(q.Subtract(one)));
        break;
      } catch (const EScError &) {
      }
    }
    TScKey key;
    TScRSAData &r = key.RSAData();
    r.PublicModulus = std::make_unique<TBigInteger>(p.Multiply(q));
    r.PublicExponent = std::make_unique<TBigInteger>(e);
    r.D = std::make_unique<TBigInteger>(d);
    r.P = std::make_unique<TBigInteger>(p);
    r.Q = std::make_unique<TBigInteger>(q);
    r.InverseQ = std::make_unique<TBigInteger>(q.ModInverse(p));
    key.CheckRSAPrivateParameters();
    key.SetLoaded(aaRSA);
    const TBigInteger &n = *r.PublicModulus;
    for (int i = 0; i < 40; ++i) { // past a refresh of the blinding pair
      const TBigInteger m = i == 0 ? n.SubtractInt(1) : TBigInteger::RandomBelow(n);
      const TBytes input = m.GetBytesOfLength(key.GetKeySize());
      TBytes output, back;
      key.RSAPrivateOperation(output, input);
      ASSERT_TRUE(TBigInteger::CreateFromBytes(output).Equals(m.ModPow(d, n))) << i;
      key.RSAPublicOperation(back, output);
      ASSERT_TRUE(back.Equals(input)) << i;
    }
  }
}

} // namespace
} // namespace bigcommerce
