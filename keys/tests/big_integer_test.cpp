// TBigInteger against Python's int: random operands of 1 to 4096 bits through every operation, checked
// in one Python run; plus the edge cases of signs, text and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "keys/big_integer.h"
#include "keys/limbs.h"
#include "keys/modular.h"
#include "keys/montgomery_ifma.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// Parses Text in the given radix, defaulting to decimal, so the expectations can be written as
// text.
TBigInteger Big(const std::string &Text, int Radix = 10) {
  return TBigInteger::CreateFromString(Text, Radix);
}

// Python's pow(x, e, m) for each line "x e m" (hexadecimal) of Input, in decimal.
std::vector<std::string> PythonPow(const std::string &Input) {
  // One Python process handles every line, so the output's line order is the only link back to
  // each case.
  return Lines(RunCommand(std::string(BC_PYTHON) +
                              " -c 'import sys\nfor l in sys.stdin:\n x, e, m = (int(v, 16) for v in l.split())\n"
                              " print(pow(x, e, m))'",
                          Input));
}

// Switches the IFMA and mulx products back on, then checks the results of each product tier (IFMA,
// mulx, portable) against Python's pow for Input's lines.
void ExpectPythonPowOnEveryTier(const std::string &Input, const std::vector<std::string> (&Ours)[3]) {
  // The tier loops of the callers leave these switches wherever the last tier set them, so both
  // are switched back on here.
  ifma::SetIfmaEnabled(true);
  limbs::SetMulxAdxEnabled(true);
  std::vector<std::string> theirs = PythonPow(Input);
  // The counts must match before the pairwise loop, or a missing line would shift every later
  // comparison.
  ASSERT_EQ(theirs.size(), Ours[0].size());
  for (size_t i = 0; i < theirs.size(); ++i) {
    EXPECT_EQ(Ours[0][i], theirs[i]) << "IFMA products, case " << i;
    EXPECT_EQ(Ours[1][i], theirs[i]) << "mulx products, case " << i;
    EXPECT_EQ(Ours[2][i], theirs[i]) << "portable code, case " << i;
  }
}

TBigInteger RandomValue(std::mt19937_64 &Rng, bool Signed) {
  // The bit width is 1 to 4096. One time in four it is replaced by 1 to 200, so short operands
  // meet long ones.
  int bits = 1 + static_cast<int>(Rng() % 4096);
  if (Rng() % 4 == 0)
    bits = 1 + static_cast<int>(Rng() % 200); // many short operands, to mix sizes
  // Example: 13 bits needs 2 bytes, and the top byte is masked with 0x1F. The top bit may still be
  // zero, so the value has at most that many bits and may even be zero.
  std::vector<uint8_t> bytes((bits + 7) / 8);
  for (auto &b : bytes)
    b = static_cast<uint8_t>(Rng());
  if (bits % 8)
    bytes[0] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
  TBigInteger v = TBigInteger::CreateFromBytes(bytes.data(), bytes.size());
  // Only when Signed is true is the value negated, and then in about half the cases.
  return Signed && (Rng() & 1) ? v.Negate() : v;
}

TEST(BigInteger, ArithmeticAgainstPythonInt) {
  // The seed is fixed, so any mismatch reproduces on the next run.
  std::mt19937_64 rng(20261212);
  std::ostringstream script, expected;
  // Python's // floors, so the div line rebuilds truncation toward zero from the absolute values.
  // The mod line reduces by |b|, which gives a result in [0, |b|).
  script << "import sys, math\n"
            "for line in sys.stdin:\n"
            "    op, *args = line.split()\n"
            "    v = [int(a, 16) for a in args]\n"
            "    if op == 'add': r = v[0] + v[1]\n"
            "    elif op == 'sub': r = v[0] - v[1]\n"
            "    elif op == 'mul': r = v[0] * v[1]\n"
            "    elif op == 'div': r = abs(v[0]) // abs(v[1]) * (1 if (v[0] < 0) == (v[1] < 0) else -1)\n"
            "    elif op == 'mod': r = v[0] % abs(v[1])\n"
            "    elif op == 'shl': r = v[0] << v[1]\n"
            "    elif op == 'shr': r = v[0] >> v[1]\n"
            "    elif op == 'pow': r = pow(v[0], v[1], v[2])\n"
            "    elif op == 'gcd': r = math.gcd(v[0], v[1])\n"
            "    elif op == 'inv':\n"
            "        try: r = pow(v[0], -1, v[1])\n"
            "        except ValueError: r = 'none'\n"
            "    elif op == 'dec': r = v[0]\n"
            "    print(r if isinstance(r, str) else ('%d' % r))\n";
  std::ostringstream input;
  std::vector<std::string> ours;
  auto hex = [](const TBigInteger &v) { return v.ToStringRadix(16); };
  for (int i = 0; i < 300; ++i) {
    TBigInteger a = RandomValue(rng, true), b = RandomValue(rng, true);
    // A zero divisor is replaced by 7 so that div and mod stay defined on both sides.
    if (b.IsZero())
      b = TBigInteger::CreateFromInt64(7);
    // Shift counts run from 0 to 299 and are written in hex below, because the script reads every
    // argument as base 16.
    int sh = static_cast<int>(rng() % 300);
    input << "add " << hex(a) << ' ' << hex(b) << "\n";
    ours.push_back(a.Add(b).ToString());
    input << "sub " << hex(a) << ' ' << hex(b) << "\n";
    ours.push_back(a.Subtract(b).ToString());
    input << "mul " << hex(a) << ' ' << hex(b) << "\n";
    ours.push_back(a.Multiply(b).ToString());
    input << "div " << hex(a) << ' ' << hex(b) << "\n";
    ours.push_back(a.Divide(b).ToString());
    input << "mod " << hex(a) << ' ' << hex(b) << "\n";
    ours.push_back(a.Modulo(b).ToString());
    // Only the absolute value is shifted left. The std::dec after the count restores decimal
    // output for the rest of the stream.
    input << "shl " << hex(a.Abs()) << ' ' << std::hex << sh << std::dec << "\n";
    ours.push_back(a.Abs().ShiftLeft(sh).ToString());
    // Python's >> floors, so a negative a checks that ShiftRight rounds toward minus infinity, for
    // example -5 >> 1 = -3.
    input << "shr " << hex(a) << ' ' << std::hex << sh << std::dec << "\n";
    ours.push_back(a.ShiftRight(sh).ToString());
    input << "dec " << hex(a) << "\n"; // decimal text out, hexadecimal text in
    ours.push_back(a.ToString());
    input << "gcd " << hex(a) << ' ' << hex(b) << "\n";
    ours.push_back(a.Gcd(b).ToString());
    if (i < 20) {
      // Odd moduli of exactly 4 to 64 limbs reach every unrolled Montgomery product and square.
      static const int limbCounts[] = {4, 6, 8, 9, 12, 16, 24, 32, 48, 64};
      // Setting the top bit of the first byte and the low bit of the last gives an odd modulus
      // that fills every byte, so the Montgomery path is taken.
      const int bits = 64 * limbCounts[i % 10] - static_cast<int>(rng() % 3);
      std::vector<uint8_t> bytes((bits + 7) / 8);
      for (auto &b : bytes)
        b = static_cast<uint8_t>(rng());
      bytes[0] |= 0x80;
      bytes.back() |= 1;
      TBigInteger m = TBigInteger::CreateFromBytes(bytes.data(), bytes.size());
      TBigInteger x = RandomValue(rng, false), e = RandomValue(rng, false);
      input << "pow " << hex(x) << ' ' << hex(e) << ' ' << hex(m) << "\n";
      ours.push_back(x.ModPow(e, m).ToString());
    }
    if (i < 60) {
      // Modular operations on moduli up to 4096 bits, odd (Montgomery) and even.
      TBigInteger m = RandomValue(rng, false), x = RandomValue(rng, false), e = RandomValue(rng, false);
      // Moduli of 0 or 1 are replaced, since pow with them is either undefined or trivial.
      if (m.BitCount() < 2)
        m = TBigInteger::CreateFromInt64(1000003);
      input << "pow " << hex(x) << ' ' << hex(e) << ' ' << hex(m) << "\n";
      ours.push_back(x.ModPow(e, m).ToString());
      input << "inv " << hex(x) << ' ' << hex(m) << "\n";
      // When no inverse exists, ModInverse must throw seValueHasNoInverse. "none" is then recorded
      // to match the script's except branch.
      try {
        ours.push_back(x.ModInverse(m).ToString());
      } catch (const EScError &err) {
        EXPECT_EQ(err.ErrorCode, seValueHasNoInverse);
        ours.push_back("none");
      }
    }
  }
  // The quoted EOF keeps the shell from expanding anything inside the script text.
  std::vector<std::string> theirs = Lines(
      RunCommand(std::string(BC_PYTHON) + " -c \"$(cat <<'EOF'\n" + script.str() + "EOF\n)\"", input.str()));
  ASSERT_EQ(theirs.size(), ours.size());
  // The input lines run parallel to ours, and their first 120 characters label each failure.
  std::vector<std::string> inputs = Lines(input.str());
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_EQ(ours[i], theirs[i]) << inputs[i].substr(0, 120);
  // Text both ways: every radix reads back what it writes.
  for (int radix = 2; radix <= 36; ++radix) {
    TBigInteger v = RandomValue(rng, true);
    EXPECT_TRUE(Big(v.ToStringRadix(radix), radix).Equals(v)) << radix;
  }
}

// The 52-bit IFMA products (16 limbs), the mulx/adcx/adox products and the portable ones give
// Python's pow on every unrolled size, with moduli and bases near 2^(64n) that carry through every
// limb, bases of 0 and of the modulus less one, and short and long exponents (4- and 5-bit windows).
TEST(BigInteger, ModPowWithAndWithoutProcessorExtensions) {
  std::mt19937_64 rng(20261213);
  std::ostringstream input;
  std::vector<std::string> ours[3];
  auto hex = [](const TBigInteger &v) { return v.ToStringRadix(16); };
  // These limb counts are the sizes with unrolled products.
  for (int limbCount : {4, 6, 8, 9, 12, 16, 24, 32}) {
    // Shape 0 uses a random modulus and base. Shape 1 uses the base m - 1. Shape 2 uses an
    // all-ones modulus with exponent m - 2. Shape 3 uses the base 0.
    for (int shape = 0; shape < 4; ++shape) {
      std::vector<uint8_t> bytes(8 * limbCount);
      for (auto &b : bytes)
        b = shape == 2 ? 0xFF : static_cast<uint8_t>(rng());
      bytes[0] |= 0x80;
      bytes.back() |= 1;
      if (shape == 2)
        bytes.back() = 0xC5; // 2^(64n) - 59
      TBigInteger m = TBigInteger::CreateFromBytes(bytes.data(), bytes.size());
      TBigInteger x = shape == 1   ? m.SubtractInt(1)
                      : shape == 3 ? TBigInteger::CreateFromInt64(0)
                                   : RandomValue(rng, false).Modulo(m);
      TBigInteger e = RandomValue(rng, false);
      if (shape == 2)
        e = m.SubtractInt(2);
      input << hex(x) << ' ' << hex(e) << ' ' << hex(m) << "\n";
      // The same operands go through each tier: tier 0 has IFMA and mulx on, tier 1 has mulx only,
      // and tier 2 has neither.
      for (int tier = 0; tier < 3; ++tier) {
        ifma::SetIfmaEnabled(tier == 0);
        limbs::SetMulxAdxEnabled(tier < 2);
        ours[tier].push_back(x.ModPow(e, m).ToString());
      }
    }
  }
  ExpectPythonPowOnEveryTier(input.str(), ours);
}

// Two exponentiations side by side (the RSA CRT halves) give Python's pow for each, on the IFMA
// products and on the paths without them: moduli near 2^1024 and far below it, a modulus paired with
// itself, bases of 0, 1 and the modulus less one, exponents of 4- and 5-bit windows.
TEST(BigInteger, PairedExponentiationsMatchPython) {
  std::mt19937_64 rng(20261214);
  auto modulus = [&](int Shape) {
    std::vector<uint8_t> bytes(128);
    for (auto &b : bytes)
      b = Shape == 1 ? 0xFF : static_cast<uint8_t>(rng());
    // Shape 0 is random with the top bit set, shape 1 is all ones, and shape 2 has a first byte of
    // 1, which puts the modulus far below 2^1024.
    bytes[0] = Shape == 2 ? 0x01 : static_cast<uint8_t>(bytes[0] | 0x80); // 961 bits: 16 limbs still
    bytes.back() |= 1;
    return TBigInteger::CreateFromBytes(bytes.data(), bytes.size());
  };
  auto hex = [](const TBigInteger &v) { return v.ToStringRadix(16); };
  std::ostringstream input;
  std::vector<std::string> ours[2];
  for (int round = 0; round < 8; ++round) {
    // In round 3 both halves use the same modulus, so two contexts for one value run side by side.
    const TBigInteger ma = modulus(round % 3), mb = round == 3 ? ma : modulus((round + 1) % 3);
    // The two halves start at different points of the cycle 0, m - 1, 1, random, so each round
    // pairs unlike bases.
    auto base = [&](const TBigInteger &M, int Which) {
      switch ((round + Which) % 4) {
      case 0:
        return TBigInteger::CreateFromInt64(0);
      case 1:
        return M.SubtractInt(1);
      case 2:
        return TBigInteger::CreateFromInt64(1);
      default:
        return RandomValue(rng, false).Modulo(M);
      }
    };
    const TBigInteger xa = round < 4 ? base(ma, 0) : RandomValue(rng, false).Modulo(ma);
    const TBigInteger xb = round < 4 ? base(mb, 1) : RandomValue(rng, false).Modulo(mb);
    // The exponent is 300 or 1024 bits, alternating by round. The same count is passed to
    // PowFastPair as the exponent length.
    const size_t bits = round % 2 ? 1024 : 300;
    std::vector<uint8_t> eb(bits / 8);
    for (auto &b : eb)
      b = static_cast<uint8_t>(rng());
    const TBigInteger ea = TBigInteger::CreateFromBytes(eb.data(), eb.size());
    // The second exponent is the first one with its bytes reversed, so the two halves use
    // different exponents of the same length.
    std::reverse(eb.begin(), eb.end());
    const TBigInteger eb2 = TBigInteger::CreateFromBytes(eb.data(), eb.size());
    input << hex(xa) << ' ' << hex(ea) << ' ' << hex(ma) << "\n" << hex(xb) << ' ' << hex(eb2) << ' ' << hex(mb) << "\n";
    for (int tier = 0; tier < 2; ++tier) {
      ifma::SetIfmaEnabled(tier == 0);
      // Each base goes into Montgomery form under its own context, and each result comes back
      // through FromMont before it is compared.
      auto ca = ma.GetMontgomery(), cb = mb.GetMontgomery();
      TMontgomeryContext::Limbs ra, rb;
      TMontgomeryContext::PowFastPair(*ca, ca->ToMont(xa), ea.Magnitude(), *cb, cb->ToMont(xb), eb2.Magnitude(), bits,
                                      ra, rb);
      ours[tier].push_back(ca->FromMont(ra).ToString());
      ours[tier].push_back(cb->FromMont(rb).ToString());
    }
  }
  // IFMA is switched back on, because the last loop pass left it off.
  ifma::SetIfmaEnabled(true);
  std::vector<std::string> theirs = PythonPow(input.str());
  ASSERT_EQ(theirs.size(), ours[0].size());
  for (size_t i = 0; i < theirs.size(); ++i) {
    EXPECT_EQ(ours[0][i], theirs[i]) << "IFMA products side by side, case " << i;
    EXPECT_EQ(ours[1][i], theirs[i]) << "64-bit products, case " << i;
  }
}

// Exponentiation by a public exponent (square-and-multiply) gives Python's pow on the 40-limb IFMA
// products (2048-bit moduli) and on the 64-bit ones: moduli near 2^2048, all ones and just above
// 2^1984 (still 32 limbs), other sizes, bases 0, 1, the modulus less one and random, exponents 1, 3,
// 65537, all ones and random up to 130 bits.
TEST(BigInteger, PublicExponentiationsMatchPython) {
  std::mt19937_64 rng(20261215);
  auto hex = [](const TBigInteger &v) { return v.ToStringRadix(16); };
  std::ostringstream input;
  std::vector<std::string> ours[3];
  // An empty entry stands for a random odd exponent below 2^63, drawn afresh for each base.
  const char *exponents[] = {"1", "3", "10001", "FFFFFFFF", "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", ""};
  // The size 32 appears three times so that more random moduli of that size are drawn.
  for (int limbCount : {32, 32, 32, 16, 5}) {
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<uint8_t> bytes(8 * limbCount);
      for (auto &b : bytes)
        b = shape == 1 ? 0xFF : static_cast<uint8_t>(rng());
      // Shape 0 is random with the top bit set, shape 1 is all ones, and shape 2 has a first byte
      // of 1.
      bytes[0] = shape == 2 ? 0x01 : static_cast<uint8_t>(bytes[0] | 0x80);
      bytes.back() |= 1;
      const TBigInteger m = TBigInteger::CreateFromBytes(bytes.data(), bytes.size());
      for (int b = 0; b < 4; ++b) {
        const TBigInteger x = b == 0   ? TBigInteger::CreateFromInt64(0)
                              : b == 1 ? TBigInteger::CreateFromInt64(1)
                              : b == 2 ? m.SubtractInt(1)
                                       : RandomValue(rng, false).Modulo(m);
        for (const char *e : exponents) {
          TBigInteger ev = *e ? Big(e, 16) : TBigInteger::CreateFromInt64(static_cast<int64_t>(rng() >> 1) | 1);
          input << hex(x) << ' ' << hex(ev) << ' ' << hex(m) << "\n";
          // PowPublic takes the base as limbs padded to the modulus's limb count. Its result goes
          // straight to FromLimbs and is compared with pow, so it is the plain value, not a
          // Montgomery form.
          TMontgomeryContext::Limbs base = x.Magnitude();
          base.resize(static_cast<size_t>(limbCount), 0);
          for (int tier = 0; tier < 3; ++tier) {
            ifma::SetIfmaEnabled(tier == 0);
            limbs::SetMulxAdxEnabled(tier < 2);
            ours[tier].push_back(
                TBigInteger::FromLimbs(m.GetMontgomery()->PowPublic(base, ev.Magnitude())).ToString());
          }
        }
      }
    }
  }
  ExpectPythonPowOnEveryTier(input.str(), ours);
}

// Inversion modulo a prime by its sliding windows over p - 2, against Python's pow(x, -1, p): the
// curve orders of 256 and 384 bits, and primes of 1, 2, 3, 4, 9 and 10 limbs (the fixed mulx and
// portable products and the any-size code), for 1, 2, p - 1 and random values; zero stays zero.
TEST(BigInteger, InversionModuloPrimesMatchesPython) {
  std::mt19937_64 rng(256);
  const TBigInteger one = TBigInteger::CreateFromInt64(1);
  // The 61- to 607-bit values below are written as powers of two minus small constants, and they
  // cover 1 to 10 limbs.
  const TBigInteger primes[] = {Big("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551", 16),
                                Big("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141", 16),
                                Big("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196A"
                                    "CCC52973",
                                    16),
                                one.ShiftLeft(61).SubtractInt(1),
                                one.ShiftLeft(127).SubtractInt(1),
                                one.ShiftLeft(130).SubtractInt(5),
                                one.ShiftLeft(255).SubtractInt(19),
                                one.ShiftLeft(521).SubtractInt(1),
                                one.ShiftLeft(607).SubtractInt(1)};
  std::ostringstream input;
  std::vector<std::string> ours[3];
  auto hex = [](const TBigInteger &V) { return V.IsZero() ? std::string("0") : V.ToStringRadix(16); };
  for (const TBigInteger &p : primes) {
    const auto ctx = p.GetMontgomery();
    // Each prime is odd, so a Montgomery context must exist.
    ASSERT_TRUE(ctx);
    for (int b = 0; b < 6; ++b) {
      const TBigInteger x = b == 0   ? one
                            : b == 1 ? TBigInteger::CreateFromInt64(2)
                            : b == 2 ? p.SubtractInt(1)
                                     : RandomValue(rng, false).Modulo(p);
      // A random value can reduce to zero. It is skipped because Python's pow would raise for it.
      if (x.IsZero())
        continue;
      // int("-1", 16) is -1, so the shared pow script computes the modular inverse for this line.
      input << hex(x) << " -1 " << hex(p) << "\n";
      for (int tier = 0; tier < 3; ++tier) {
        ifma::SetIfmaEnabled(tier == 0);
        limbs::SetMulxAdxEnabled(tier < 2);
        // The value goes into Montgomery form, is inverted there, and comes back to plain form.
        ours[tier].push_back(ctx->FromMont(ctx->InvertPrime(ctx->ToMont(x))).ToString());
      }
    }
    // Only the mulx setting varies here. Zero must come back as zero, not raise.
    for (bool mulx : {true, false}) {
      limbs::SetMulxAdxEnabled(mulx);
      EXPECT_TRUE(ctx->FromMont(ctx->InvertPrime(ctx->ToMont(TBigInteger::CreateFromInt64(0)))).IsZero());
    }
  }
  ExpectPythonPowOnEveryTier(input.str(), ours);
}

// The four-limb Montgomery square (curve orders) on each product tier against Python's pow(x, 2, m):
// moduli from 2^192 + 1 (whose m - 2 is a limb shorter) to 2^256 - 1, Montgomery-form inputs at the
// edges (0, 1, m - 1, m - 2, (m - 1)/2, all-ones limbs below m) and random ones; x is the plain value
// of each input.
TEST(BigInteger, FourLimbSquareMatchesPython) {
  std::mt19937_64 rng(2564);
  const TBigInteger one = TBigInteger::CreateFromInt64(1);
  std::vector<TBigInteger> moduli = {Big("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551", 16),
                                     Big("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141", 16),
                                     one.ShiftLeft(192).Add(one), one.ShiftLeft(256).SubtractInt(1),
                                     one.ShiftLeft(255).SubtractInt(19)};
  for (int i = 0; i < 3; ++i) {
    // Three random moduli are drawn from [2^192, 2^192 + 2^(256 - 60i)) and then made odd.
    TBigInteger m = RandomValue(rng, false).Modulo(one.ShiftLeft(256 - 60 * i)).Add(one.ShiftLeft(192));
    moduli.push_back(m.IsOdd() ? m : m.Add(one));
  }
  std::ostringstream input;
  std::vector<std::string> ours[3];
  auto hex = [](const TBigInteger &V) { return V.IsZero() ? std::string("0") : V.ToStringRadix(16); };
  for (const TBigInteger &m : moduli) {
    const auto ctx = m.GetMontgomery();
    ASSERT_TRUE(ctx);
    // Each modulus must give a four-limb context, or the four-limb square would not be the code
    // under test.
    ASSERT_EQ(ctx->Size(), 4u);
    std::vector<TBigInteger> inputs = {TBigInteger::CreateFromInt64(0), one, m.SubtractInt(1), m.SubtractInt(2),
                                       m.ShiftRight(1), one.ShiftLeft(m.BitCount() - 1).SubtractInt(1)};
    for (int i = 0; i < 8; ++i)
      inputs.push_back(RandomValue(rng, false).Modulo(m));
    for (const TBigInteger &xm : inputs) {
      // a is taken as a Montgomery form, so its plain value is x = a·R^-1. Sqr gives a²·R^-1, and
      // FromMont of that is (a·R^-1)², which is x² mod m, the value Python computes.
      TMontgomeryContext::Limbs a = xm.Magnitude(), out(4);
      a.resize(4, 0);
      input << hex(ctx->FromMont(a)) << " 2 " << hex(m) << "\n";
      for (int tier = 0; tier < 3; ++tier) {
        ifma::SetIfmaEnabled(tier == 0);
        limbs::SetMulxAdxEnabled(tier < 2);
        ctx->Sqr(a.data(), out.data());
        ours[tier].push_back(ctx->FromMont(out).ToString());
      }
    }
  }
  ExpectPythonPowOnEveryTier(input.str(), ours);
}

// Conversion into Montgomery form without division: inputs shorter, as long as and longer than the
// modulus, all-ones limbs (chunks above the modulus), moduli of the fixed product sizes and others,
// on the mulx products and the portable ones; the oracle is division.
TEST(BigInteger, FixedConversionIntoMontgomeryForm) {
  std::mt19937_64 rng(38);
  for (bool mulx : {true, false}) {
    limbs::SetMulxAdxEnabled(mulx);
    for (size_t n : {2, 3, 4, 6, 16, 17, 32}) {
      for (int shape = 0; shape < 3; ++shape) {
        std::vector<uint64_t> m(n);
        // Shape 0 is all ones, shape 1 is random, and shape 2 has a top limb of 1.
        for (auto &l : m)
          l = shape == 0 ? ~uint64_t{0} : rng();
        if (shape == 2)
          m[n - 1] = 1; // just above 2^(64 (n - 1))
        // The low bit is set because the Montgomery context needs an odd modulus.
        m[0] |= 1;
        const TMontgomeryContext ctx(m);
        const TBigInteger modulus = TBigInteger::FromLimbs(m);
        // Input lengths run from one limb up to three times the modulus, so both short and
        // multi-chunk reduction are reached.
        for (size_t count : {size_t{1}, n - 1, n, n + 1, 2 * n, 2 * n + 1, 3 * n}) {
          for (bool ones : {true, false}) {
            std::vector<uint64_t> x(count);
            for (auto &l : x)
              l = ones ? ~uint64_t{0} : rng();
            SCOPED_TRACE(::testing::Message() << "mulx " << mulx << " limbs " << n << " shape " << shape
                                            << " count " << count << " ones " << ones);
            // ToMontFixed followed by FromMont must give back x mod m, checked here against
            // division.
            const TBigInteger got = ctx.FromMont(ctx.ToMontFixed(x.data(), count));
            EXPECT_TRUE(got.Equals(TBigInteger::FromLimbs(x).Modulo(modulus)));
          }
        }
      }
    }
  }
  // The mulx switch is restored, because the loop ends with it off.
  limbs::SetMulxAdxEnabled(true);
}

TEST(BigInteger, EdgeCasesOfSignTextAndBytes) {
  EXPECT_EQ(Big("ff", 16).ToString(), "255");
  // Blanks and tabs around the digits are ignored.
  EXPECT_EQ(Big("  1A \t", 16).ToString(), "26");
  EXPECT_TRUE(Big("000", 10).IsZero());
  // Negative hex text keeps its sign when written back in radix 16.
  EXPECT_EQ(Big("-80000000", 16).ToStringRadix(16), "-80000000");
  struct Bad {
    const char *text;
    int radix;
    TScErrorCode code;
  } bad[] = {{"+5", 10, seInvalidInputArgs},
             {"12", 2, seInvalidInputArgs},
             {"-", 10, seNegativeUnderflow},
             {"-000", 10, seNegativeUnderflow},
             {"1.5", 10, seInvalidInputArgs}};
  for (const auto &c : bad) {
    try {
      Big(c.text, c.radix);
      // Reaching this line means the bad text parsed without an exception.
      ADD_FAILURE() << c.text;
    } catch (const EScError &e) {
      EXPECT_EQ(e.ErrorCode, c.code) << c.text;
    }
  }
  EXPECT_EQ(TBigInteger::CreateFromInt64(INT64_MIN).ToString(), "-9223372036854775808");
  // With the flag set, -1 is read as an unsigned 64-bit pattern, giving 2^64 - 1.
  EXPECT_EQ(TBigInteger::CreateFromInt64Ex(-1, true).ToString(), "18446744073709551615");
  EXPECT_TRUE(TBigInteger::CreateFromBytes(TBytes()).IsZero());
  EXPECT_EQ(TBigInteger::CreateFromBytes(TBytes{0, 0, 1}).ToString(), "1");
  // A byte with its top bit set is still read as a positive value.
  EXPECT_EQ(TBigInteger::CreateFromBytes(TBytes{0x80}).ToString(), "128");
  EXPECT_TRUE(TBigInteger::CreateFromInt64(128).GetBytes().Equals(TBytes{0x80}));
  // Zero gives a single zero byte. GetBytesOfLength pads to the requested length and throws when
  // the value does not fit or the length is 0.
  EXPECT_TRUE(TBigInteger::CreateFromInt64(0).GetBytes().Equals(TBytes{0}));
  EXPECT_TRUE(TBigInteger::CreateFromInt64(0).GetBytesOfLength(4).Equals(TBytes{0, 0, 0, 0}));
  EXPECT_THROW(TBigInteger::CreateFromInt64(256).GetBytesOfLength(1), EScError);
  EXPECT_THROW(TBigInteger::CreateFromInt64(1).GetBytesOfLength(0), EScError);
  EXPECT_THROW(TBigInteger::CreateFromInt64(-1).GetBytes(), EScError);
  // A range that runs past the end of the bytes (offset 1, count 2 on 2 bytes) is refused.
  EXPECT_THROW(TBigInteger::CreateFromBytesRange(TBytes{1, 2}, 1, 2), EScError);
  // Division truncates toward zero: -7 / 2 is -3.
  EXPECT_EQ(TBigInteger::CreateFromInt64(-7).Divide(TBigInteger::CreateFromInt64(2)).ToString(), "-3");
  // The divisor's sign is ignored: 7 mod -2 is 1.
  EXPECT_EQ(TBigInteger::CreateFromInt64(7).Modulo(TBigInteger::CreateFromInt64(-2)).ToString(), "1");
  EXPECT_EQ(TBigInteger::CreateFromInt64(-10).Modulo(TBigInteger::CreateFromInt64(5)).ToString(), "0");
  // Division by zero is refused instead of dividing.
  EXPECT_THROW(TBigInteger::CreateFromInt64(1).Divide(TBigInteger::CreateFromInt64(0)), EScError);
  EXPECT_THROW(TBigInteger::CreateFromInt64(1).Modulo(TBigInteger()), EScError);
  // Right shifts floor: -5 >> 1 is -3, and -1 shifted by any amount stays -1.
  EXPECT_EQ(TBigInteger::CreateFromInt64(-5).ShiftRight(1).ToString(), "-3");
  EXPECT_EQ(TBigInteger::CreateFromInt64(-1).ShiftRight(100).ToString(), "-1");
  EXPECT_EQ(TBigInteger::CreateFromInt64(0).BitCount(), 0);
  EXPECT_EQ(Big("4294967296").BitCount(), 33);
  // BitCount refuses negative values.
  EXPECT_THROW(TBigInteger::CreateFromInt64(-1).BitCount(), EScError);
  // Digits above 9 are written in upper case.
  EXPECT_EQ(TBigInteger::CreateFromInt64(35).ToStringRadix(36), "Z");
  EXPECT_THROW(TBigInteger::CreateFromInt64(35).ToStringRadix(1), EScError);
  // The unset value equals no set value, zero included.
  EXPECT_FALSE(TBigInteger().Equals(TBigInteger::CreateFromInt64(0)));
  EXPECT_FALSE(TBigInteger::CreateFromInt64(0).Equals(nullptr));
  EXPECT_EQ(TBigInteger().ToString(), "");
  EXPECT_FALSE(TBigInteger::CreateFromInt64(-1).GreaterThan(TBigInteger::CreateFromInt64(0)));
  EXPECT_FALSE(Big("-4294967296").GreaterThan(TBigInteger::CreateFromInt64(-1)));
  // The 32-bit two's-complement view.
  EXPECT_EQ(Big("-4294967296").DigitCount(), 2);
  EXPECT_EQ(TBigInteger::CreateFromInt64(-1).DigitCount(), 1);
  EXPECT_EQ(TBigInteger::CreateFromInt64(-1).GetDigits()[0], 0xFFFFFFFFu);
  // The first word is the most significant: 1·2^32 + 2 = 4294967298.
  EXPECT_EQ(TBigInteger::CreateFromLongWords({1, 2}).ToString(), "4294967298");
  TBigInteger assigned;
  TBigInteger big = Big("123456789012345678901234567890");
  // Assign through a TPersistent pointer copies another TBigInteger. Any other class raises
  // EConvertError.
  assigned.Assign(static_cast<const TPersistent *>(&big));
  EXPECT_TRUE(assigned.Equals(big));
  TPersistent other;
  EXPECT_THROW(assigned.Assign(&other), EConvertError);
  TBytes be;
  // Little-endian {1, 2, 0, 0} becomes big-endian {2, 1}, with the high zero bytes dropped. All
  // zeros still leaves one 0 byte.
  TBigInteger::LittleEndianRangeToBigEndian(be, TBytes{1, 2, 0, 0}, 0, 4);
  EXPECT_TRUE(be.Equals(TBytes{2, 1}));
  TBigInteger::LittleEndianToBigEndian(be, TBytes{0, 0});
  EXPECT_TRUE(be.Equals(TBytes{0}));
  // The two values share no set bits, so AND gives 0 and OR gives their sum.
  EXPECT_EQ(Big("FFFFFFFF", 16).BitwiseAnd(Big("100000000", 16)).ToString(), "0");
  EXPECT_EQ(Big("FFFFFFFF", 16).BitwiseOr(Big("100000000", 16)).ToStringRadix(16), "1FFFFFFFF");
}

TEST(BigInteger, AsInt64RoundTripsEverySignedWidth) {
  // Values around each 32-bit limb boundary, both signs: the 64-bit view is the value itself.
  const int64_t values[] = {0,
                            1,
                            -1,
                            -10,
                            0x7FFFFFFF,
                            -0x7FFFFFFF,
                            0x80000000,
                            -0x80000000LL,
                            0xFFFFFFFF,
                            -0xFFFFFFFFLL,
                            0x100000000,
                            -0x100000000LL,
                            INT64_MAX,
                            INT64_MIN,
                            -0x123456789ALL};
  for (int64_t v : values) {
    EXPECT_EQ(TBigInteger::CreateFromInt64(v).AsInt64(), v) << v;
    EXPECT_EQ(Big(std::to_string(v)).AsInt64(), v) << v;
  }
  // The unset value reads as 0.
  EXPECT_EQ(TBigInteger().AsInt64(), 0);
}

TEST(BigInteger, ModularEdgeCases) {
  auto I = [](int64_t v) { return TBigInteger::CreateFromInt64(v); };
  // 2^10 = 1024, and 1024 mod 1000 = 24.
  EXPECT_EQ(I(2).ModPow(I(10), I(1000)).ToString(), "24");
  EXPECT_EQ(I(3).ModPow(I(0), I(7)).ToString(), "1");
  // The modulus's sign is ignored: 8 mod 5 is 3.
  EXPECT_EQ(I(2).ModPow(I(3), I(-5)).ToString(), "3");
  // A base above the modulus is reduced: 144 mod 5 is 4.
  EXPECT_EQ(I(12).ModPow(I(2), I(5)).ToString(), "4");
  // A negative base, a negative exponent and a zero modulus are each refused.
  EXPECT_THROW(I(-2).ModPow(I(3), I(5)), EScError);
  EXPECT_THROW(I(2).ModPow(I(-1), I(5)), EScError);
  EXPECT_THROW(I(2).ModPow(I(3), I(0)), EScError);
  TBigInteger m = I(1000003);
  EXPECT_THROW(I(5).ModMultiply(I(7), m), EScError); // never prepared
  m.PrepareReduction();
  // 1000002 is -1 mod 1000003, so its square is 1.
  EXPECT_EQ(I(1000002).ModMultiply(I(1000002), m).ToString(), "1");
  // A modulus given a new value drops the context of the old one.
  TBigInteger mod = I(1000003);
  // 2^20 = 1048576, and 1048576 - 1000003 = 48573.
  EXPECT_EQ(I(2).ModPow(I(20), mod).ToString(), "48573");
  mod = I(1000033);
  // 1048576 - 1000033 = 48543, which is only right if the old modulus's context was dropped.
  EXPECT_EQ(I(2).ModPow(I(20), mod).ToString(), "48543");
  // SetBit changes the modulus in place to 2^40 + 1000033, and the expectation is computed in
  // int64 against that value.
  mod.SetBit(40);
  EXPECT_EQ(I(2).ModPow(I(41), mod).ToString(),
            TBigInteger::CreateFromInt64((int64_t(1) << 41) % ((int64_t(1) << 40) + 1000033)).ToString());
  // 3·5 = 15 ≡ 1 mod 7, and 8 ≡ 1 mod 7, so the inverse of 8 is 1.
  EXPECT_EQ(I(3).ModInverse(I(7)).ToString(), "5");
  EXPECT_EQ(I(8).ModInverse(I(7)).ToString(), "1");
  // Here 2 shares a factor with 4, while 0 and 7 are both 0 mod 7, so none of them has an inverse.
  for (auto [a, n] : {std::pair{2, 4}, {0, 7}, {7, 7}})
    EXPECT_THROW(I(a).ModInverse(I(n)), EScError);
  // gcd ignores signs, and gcd(0, 0) is 0.
  EXPECT_EQ(I(12).Gcd(I(-18)).ToString(), "6");
  EXPECT_EQ(I(0).Gcd(I(0)).ToString(), "0");
}

TEST(BigInteger, PrimalityAndRandomValues) {
  auto I = [](int64_t v) { return TBigInteger::CreateFromInt64(v); };
  // -7 is accepted as prime, so the sign is ignored.
  for (int64_t p : std::initializer_list<int64_t>{2, 3, 1999, (int64_t(1) << 61) - 1, -7})
    EXPECT_TRUE(I(p).IsProbablePrime(20)) << p;
  // Carmichael numbers (including ones past trial division) and small composites.
  for (int64_t c :
       std::initializer_list<int64_t>{0, 1, 2001, 561, 1105, 1729, 2465, 2821, 6601, 8911, 41041, 825265,
                                      321197185, 5394826801LL, 232250619601LL, 9746347772161LL})
    EXPECT_FALSE(I(c).IsProbablePrime(20)) << c;
  // Known large primes and a product of two of them.
  TBigInteger m127 = I(1).ShiftLeft(127).SubtractInt(1), m521 = I(1).ShiftLeft(521).SubtractInt(1);
  EXPECT_TRUE(m127.IsProbablePrime(20));
  EXPECT_TRUE(m521.IsProbablePrime(10));
  EXPECT_FALSE(m127.Multiply(m521).IsProbablePrime(10));
  // 2^128 - 1 is composite.
  EXPECT_FALSE(I(1).ShiftLeft(128).SubtractInt(1).IsProbablePrime(10));
  TScRandomLFSR rng;
  for (int i = 0; i < 20; ++i) {
    TBigInteger v;
    v.CreateRandom(32, &rng);
    // A 32-bit random value must be at least 0xC0000000, which means its top two bits are set.
    EXPECT_GE(v.AsInt64(), 0xC0000000LL);
    v.CreateRandom(33, &rng);
    EXPECT_EQ(v.BitCount(), 33);
    v.CreateRandom(1, &rng);
    EXPECT_TRUE(v.IsOne());
  }
  // A 64-bit generated prime must have exactly 64 bits, be odd and have bit 62 set.
  TBigInteger p = TBigInteger::GeneratePrime(64, 20, &rng);
  EXPECT_EQ(p.BitCount(), 64);
  EXPECT_TRUE(p.IsOdd());
  EXPECT_TRUE(p.GetBit(62));
  // This is an independent check: no divisor below 2^16 and a base-3 Fermat test.
  EXPECT_EQ(RunPython("import sys\nn=int(sys.argv[1])\nprint(all(n % d for d in range(2, 2**16)) "
                      "and pow(3, n-1, n) == 1)\n",
                      p.ToString()),
            "True\n");
  // A null generator is refused.
  EXPECT_THROW(TBigInteger().CreateRandom(8, nullptr), Exception);
  // Uniform scalars stay inside [1, n - 1].
  TBigInteger n = I(5);
  for (int i = 0; i < 50; ++i) {
    // RandomBelow(5) must return a value in 1..4; zero is excluded.
    TBigInteger k = TBigInteger::RandomBelow(n);
    EXPECT_TRUE(k.GreaterThan(I(0)) && k.LessThan(n));
  }
}

} // namespace
} // namespace bigcommerce
