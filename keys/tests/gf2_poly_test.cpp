// Polynomials over GF(2) against Python ints read as bit vectors, and the MODP primes against the
// formula of RFC 3526.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "keys/big_integer.h"
#include "keys/group_constants.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

TBigInteger H(const std::string &Hex) {
  return TBigInteger::CreateFromString(Hex, 16);
}

// Builds x^163 + x^7 + x^6 + x^3 + 1, whose exponents also head the polys list below.
TBigInteger Pentanomial163() {
  TBigInteger f;
  for (uint32_t e : {163u, 7u, 6u, 3u, 0u})
    f.SetBit(e);
  return f;
}

TEST(GF2Polynomial, TermListsAndSmallCases) {
  TBigInteger f = Pentanomial163();
  TIntArr terms;
  f.GetPolynomialExponents(terms);
  // The exponents come back highest first.
  EXPECT_EQ(terms.ToVector(), (std::vector<int32_t>{163, 7, 6, 3, 0}));
  TBigInteger x163;
  x163.SetBit(163);
  // x^163 is congruent to x^7 + x^6 + x^3 + 1, which is bits 7, 6, 3 and 0, or 0xC9.
  EXPECT_EQ(x163.F2mReduce(f).ToStringRadix(16), "C9");
  TBigInteger f64;
  for (uint32_t e : {64u, 4u, 3u, 1u, 0u})
    f64.SetBit(e);
  f64.PreparePolynomial();
  TBigInteger x64;
  x64.SetBit(64);
  // Likewise, x^64 reduces to x^4 + x^3 + x + 1, which is bits 4, 3, 1 and 0, or 0x1B.
  EXPECT_EQ(x64.F2mReduce(f64).ToStringRadix(16), "1B");
  // PreparePolynomial is expected to refuse each of these.
  for (const char *bad : {"24" /* x^5 + x^2 */, "1B" /* x^4 + x^3 + x + 1 */, "84" /* no constant */})
    EXPECT_THROW(H(bad).PreparePolynomial(), EScError) << bad;
  // H("13") was never prepared, so reducing by it is expected to throw.
  EXPECT_THROW(x64.F2mReduce(H("13")), EScError); // term list never built
  uint32_t hi, lo, r[4];
  // These are carry-less products: (x + 1)^2 = x^2 + 1, so 3 times 3 gives 5 rather than 9.
  TBigInteger::CarrylessMul1x1(hi, lo, 3, 3);
  EXPECT_EQ(lo, 5u);
  // Squaring 32 one bits spreads them to the even bit positions of the 64-bit result, giving
  // 0x55555555 in each half.
  TBigInteger::CarrylessMul1x1(hi, lo, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(hi, 0x55555555u);
  EXPECT_EQ(lo, 0x55555555u);
  // x^31 times x is x^32, which lands just past the low word.
  TBigInteger::CarrylessMul1x1(hi, lo, 0x80000000, 2);
  EXPECT_EQ(hi, 1u);
  EXPECT_EQ(lo, 0u);
  TBigInteger::CarrylessMul2x2(r, 1, 0, 1, 0);
  EXPECT_EQ(r[2], 1u);
  // A word with only its top bit set has a bit length of 32.
  EXPECT_EQ(TBigInteger::WordBitLength(0x80000000u), 32);
  // 1 is its own inverse. Zero has no inverse, so that call is expected to throw.
  EXPECT_TRUE(H("1").F2mInverse(f).IsOne());
  EXPECT_THROW(H("0").F2mInverse(f), EScError);
}

TEST(GF2Polynomial, ArithmeticAgainstPythonBitVectors) {
  // A fixed seed keeps the random operands, and so the Python input, the same on every run.
  std::mt19937_64 rng(163);
  std::ostringstream input;
  std::vector<std::string> ours;
  // The field polynomials of the binary named curves.
  const std::vector<std::vector<uint32_t>> polys = {{163, 7, 6, 3, 0}, {193, 15, 0},       {233, 74, 0},
                                                    {239, 158, 0},     {283, 12, 7, 5, 0}, {409, 87, 0},
                                                    {571, 10, 5, 2, 0}};
  for (const auto &terms : polys) {
    TBigInteger f;
    for (uint32_t e : terms)
      f.SetBit(e);
    f.PreparePolynomial();
    for (int i = 0; i < 12; ++i) {
      TBigInteger a, b;
      // Only bits below the degree are set, so a and b are already reduced.
      for (uint32_t bit = 0; bit < terms[0]; ++bit) {
        if (rng() & 1)
          a.SetBit(bit);
        if (rng() & 1)
          b.SetBit(bit);
      }
      // Multiply gives the integer product. It serves only as an arbitrary value of about twice
      // the degree, to exercise F2mReduce.
      TBigInteger wide = a.Multiply(b).AddInt(1); // an unreduced value of twice the degree
      std::string F = f.ToStringRadix(16), A = a.ToStringRadix(16), B = b.ToStringRadix(16);
      // Each iteration writes three lines, in the same order as ours is filled. The red line
      // passes 0 as the unused second operand, and the sqr line passes A twice so that the
      // script's multiply yields the square.
      input << "mul " << A << ' ' << B << ' ' << F << "\nred " << wide.ToStringRadix(16) << " 0 " << F
            << "\nsqr " << A << ' ' << A << ' ' << F << "\n";
      // ToString gives decimal, which matches what Python's print writes for an int.
      ours.push_back(a.F2mMultiply(b, f).ToString());
      ours.push_back(wide.F2mReduce(f).ToString());
      ours.push_back(a.F2mSquare(f).ToString());
      // Division and inversion are checked only against each other, not against Python, and only
      // when b is nonzero.
      if (!b.IsZero()) {
        TBigInteger q = a.F2mDivide(b, f);
        EXPECT_TRUE(q.F2mMultiply(b, f).Equals(a.F2mReduce(f)));
        EXPECT_TRUE(b.F2mMultiply(b.F2mInverse(f), f).IsOne());
      }
    }
  }
  const std::string script = "import sys\n"
                             "def mul(a, b):\n"
                             "    r = 0\n"
                             "    while b:\n"
                             "        if b & 1: r ^= a\n"
                             "        a <<= 1; b >>= 1\n"
                             "    return r\n"
                             "def mod(a, f):\n"
                             "    m = f.bit_length() - 1\n"
                             "    while a.bit_length() - 1 >= m: a ^= f << (a.bit_length() - 1 - m)\n"
                             "    return a\n"
                             "for line in sys.stdin:\n"
                             "    op, a, b, f = line.split(); a, b, f = int(a, 16), int(b, 16), int(f, 16)\n"
                             "    print(mod(a, f) if op == 'red' else mod(mul(a, b), f))\n";
  // The quoted heredoc delimiter stops the shell from expanding the script, so it reaches python
  // -c whole. The input becomes the script's stdin.
  std::vector<std::string> theirs =
      Lines(RunCommand(std::string(BC_PYTHON) + " -c \"$(cat <<'EOF'\n" + script + "EOF\n)\"", input.str()));
  // The line counts are compared first, so the loop cannot index past the end of theirs.
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i)
    EXPECT_EQ(ours[i], theirs[i]) << i;
}

TEST(GroupConstants, MatchTheRfcFormula) {
  const std::pair<TModpGroup, int> groups[] = {{mg1024, 1024}, {mg1536, 1536}, {mg2048, 2048}, {mg3072, 3072},
                                               {mg4096, 4096}, {mg6144, 6144}, {mg8192, 8192}};
  std::ostringstream args;
  for (auto [g, bits] : groups) {
    const TBigInteger &p = ModpPrime(g);
    EXPECT_EQ(p.BitCount(), bits);
    // This value serves as a 64-bit all-ones mask. The formula makes both the lowest and the
    // highest 64 bits of each prime ones, which the next two checks test.
    TBigInteger ones = TBigInteger::CreateFromInt64Ex(-1, true);
    EXPECT_TRUE(p.BitwiseAnd(ones).Equals(ones));
    EXPECT_TRUE(p.ShiftRight(bits - 64).Equals(ones));
    // The primes are passed to the script as arguments, in the same order as its ks list.
    args << p.ToStringRadix(16) << ' ';
  }
  // p = 2^N - 2^(N-64) - 1 + 2^64 * (floor(2^(N-130) * pi) + k), pi by Machin's formula.
  const std::string script =
      "import sys\n"
      "def pi_fixed(bits):\n"
      "    one = 1 << (bits + 64)\n"
      "    def atan_inv(x):\n"
      "        total = term = one // x; n = 1; sign = -1\n"
      "        while term:\n"
      "            term //= x * x; total += sign * (term // (2 * n + 1)); sign = -sign; n += 1\n"
      "        return total\n"
      "    return (16 * atan_inv(5) - 4 * atan_inv(239)) >> 64\n"
      "P = pi_fixed(8200)\n"
      "ks = [(1024, 129093), (1536, 741804), (2048, 124476), (3072, 1690314), (4096, 240904),\n"
      "      (6144, 929484), (8192, 4743158)]\n"
      "for (n, k), h in zip(ks, sys.argv[1:]):\n"
      "    print(int(h, 16) == 2**n - 2**(n-64) - 1 + 2**64 * ((P >> (8200 - (n - 130))) + k))\n";
  // The script prints one True per group, in table order.
  EXPECT_EQ(RunPython(script, args.str()), "True\nTrue\nTrue\nTrue\nTrue\nTrue\nTrue\n");
}

} // namespace
} // namespace bigcommerce
