/*
 * Checks HashLookup3 and the string wrappers against published hashlittle values and an
 * independent Python hashlittle, and checks the divisors GetSmoothDivisor picks. Because
 * HashLookup3 adds 3 * length to the start value, the Python side passes init + 3n to get the same
 * result.
 */
#include <gtest/gtest.h>

#include "foundation/guid_hex.h"
#include "foundation/hash_lookup3.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

// The start value differs from hashlittle's by 3 * length, so HashLookup3(d, n, i) equals
// hashlittle(d, n, i + 3n).
TEST(HashLookup3, PublishedHashlittleValues) {
  const char *text = "Four score and seven years ago";
  // 0u - 90u wraps to 2^32 - 90, so adding 3 * 30 brings the start value back to 0 and reproduces
  // hashlittle with initval 0; the next line does the same for initval 1.
  EXPECT_EQ(HashLookup3(text, 30, 0u - 90u), 0x17770551u);
  EXPECT_EQ(HashLookup3(text, 30, 1u - 90u), 0xcd628161u);
  // With length zero no block is mixed and c is returned as set: 0xDEADBEEF + 0 + 0; with init
  // 0xDEADBEEF the sum 0x1BD5B7DDE is cut to 32 bits, giving 0xBD5B7DDE.
  EXPECT_EQ(HashLookup3("", 0, 0), 0xDEADBEEFu);
  EXPECT_EQ(HashLookup3("", 0, 0xDEADBEEFu), 0xBD5B7DDEu);
}

// An independent hashlittle written in Python from the published algorithm.
static const char *kHashlittlePy = R"PY(
import random
M = 0xffffffff
def rot(x, k): return ((x << k) | (x >> (32 - k))) & M
def mix(a, b, c):
    a = (a - c) & M; a ^= rot(c, 4);  c = (c + b) & M
    b = (b - a) & M; b ^= rot(a, 6);  a = (a + c) & M
    c = (c - b) & M; c ^= rot(b, 8);  b = (b + a) & M
    a = (a - c) & M; a ^= rot(c, 16); c = (c + b) & M
    b = (b - a) & M; b ^= rot(a, 19); a = (a + c) & M
    c = (c - b) & M; c ^= rot(b, 4);  b = (b + a) & M
    return a, b, c
def final(a, b, c):
    c ^= b; c = (c - rot(b, 14)) & M
    a ^= c; a = (a - rot(c, 11)) & M
    b ^= a; b = (b - rot(a, 25)) & M
    c ^= b; c = (c - rot(b, 16)) & M
    a ^= c; a = (a - rot(c, 4)) & M
    b ^= a; b = (b - rot(a, 14)) & M
    c ^= b; c = (c - rot(b, 24)) & M
    return c
def hashlittle(k, initval):
    n = len(k)
    a = b = c = (0xdeadbeef + n + initval) & M
    while n > 12:
        a = (a + int.from_bytes(k[0:4], 'little')) & M
        b = (b + int.from_bytes(k[4:8], 'little')) & M
        c = (c + int.from_bytes(k[8:12], 'little')) & M
        a, b, c = mix(a, b, c)
        k = k[12:]; n -= 12
    if n == 0: return c
    k = k + bytes(12 - n)
    a = (a + int.from_bytes(k[0:4], 'little')) & M
    b = (b + int.from_bytes(k[4:8], 'little')) & M
    c = (c + int.from_bytes(k[8:12], 'little')) & M
    return final(a, b, c)
r = random.Random(11)
for n in list(range(1, 40)) + [100, 257]:
    d = bytes(r.randrange(256) for _ in range(n))
    init = r.getrandbits(32)
    print(d.hex(), init, hashlittle(d, (init + 3 * n) & M))
w = 'ab\u20ac\U0001F600'.encode('utf-16-le')
print(w.hex(), 7, hashlittle(w, (7 + 3 * len(w)) & M))
)PY";

TEST(HashLookup3, RandomInputsMatchHashlittle) {
  auto lines = Lines(RunPython(kHashlittlePy));
  // 39 lengths from 1 to 39 plus lengths 100 and 257 give 41 random lines, and the last line is
  // the UTF-16 case: 42 in all.
  ASSERT_EQ(lines.size(), 42u);
  // The loop stops before the last line, which belongs to the wide-string check below.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    auto f = SplitFields(lines[i]);
    TBytes d;
    HexToBytes(d, f[0]);
    EXPECT_EQ(HashLookup3(d.data(), uint32_t(d.Length()), uint32_t(std::stoul(f[1]))), std::stoul(f[2]))
        << f[0];
    std::string s = StringOf(d);
    // HashAnsiString over the same bytes must give the same value as hashing the raw buffer.
    EXPECT_EQ(HashAnsiString(s, uint32_t(std::stoul(f[1]))), std::stoul(f[2]));
  }
  auto f = SplitFields(lines.back());
  // The Python side hashes the UTF-16LE bytes: a, b, the euro sign and the surrogate pair are 5
  // code units, 10 bytes, with initval 7 + 30.
  EXPECT_EQ(HashWideString(u"ab\u20ac\U0001F600", 7), std::stoul(f[2]));
}

// The cases fit taking prime factors from the largest down while the product stays within the
// limit: 360 gives 5, 15, 45, 90, and the last 2 would make 180 > 100; 35 with limit 6 skips 7 and
// keeps 5, and 13 gives 1.
TEST(GetSmoothDivisor, GreedyPrimeFactorsWithinLimit) {
  struct Case {
    int32_t n, limit, expected;
  } cases[] = {{360, 100, 90}, {13, 100, 1}, {49, 7, 7},      {1, 10, 1},
               {64, 64, 64},   {35, 6, 5},   {210, 1000, 210}};
  for (const Case &c : cases)
    EXPECT_EQ(GetSmoothDivisor(c.n, c.limit), c.expected) << c.n << " " << c.limit;
}
