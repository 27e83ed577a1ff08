// Word and byte-range routines.
#include <gtest/gtest.h>

#include "crypto/crypto_utils.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

TEST(CryptoUtils, WordRoutines) {
  // Rotating 0x80000001 left by 1 moves the top bit round to bit 0 and bit 0 up to bit 1, giving
  // 3. Counts of 0 and 32 both leave the word as it was.
  EXPECT_EQ(RotateLeft32(0x80000001, 1), 0x00000003u);
  EXPECT_EQ(RotateLeft32(0x80000001, 0), 0x80000001u);
  EXPECT_EQ(RotateLeft32(0x80000001, 32), 0x80000001u);
  // Pairs of input and expected output for reversing a four-bit value: 1 (0001) becomes 8 (1000)
  // and 3 (0011) becomes 12 (1100). 17 (0x11) also gives 8, so only the low four bits count.
  const uint32_t reversed[][2] = {{1, 8}, {2, 4}, {3, 12}, {8, 1}, {15, 15}, {17, 8}};
  for (auto &r : reversed)
    EXPECT_EQ(ReverseBits4(r[0]), r[1]) << r[0];
  EXPECT_EQ(ByteSwap32(0x01020304), 0x04030201u);
  EXPECT_EQ(ByteSwap64(0x0102030405060708ULL), 0x0807060504030201ULL);
  uint8_t buf[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Source and destination are the same buffer, so the two 32-bit words are swapped in place: 01
  // 02 03 04 becomes 04 03 02 01.
  ByteSwap32Array(buf, buf, 2);
  EXPECT_EQ(ToHex(buf, 8), "0403020108070605");
  EXPECT_EQ(GetUInt32BE(buf, 0), 0x04030201u);
  // The same swapped bytes read little-endian give back the original order.
  EXPECT_EQ(GetUInt32LE(buf, 0), 0x01020304u);
  // The offset counts bytes, so the value fills bytes 8 to 15 and leaves the swapped first half
  // alone.
  PutUInt64BE(0x1122334455667788ULL, buf, 8);
  EXPECT_EQ(ToHex(buf + 8, 8), "1122334455667788");
  EXPECT_EQ(GetUInt64BE(buf, 8), 0x1122334455667788ULL);
  TBytes arr(4);
  PutUInt32LE(0xA1B2C3D4, arr, 0);
  EXPECT_EQ(ToHex(arr), "d4c3b2a1");
}

TEST(CryptoUtils, ByteRanges) {
  uint8_t dest[20] = {}, src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The seven source bytes land at bytes 8 to 14, which is four times the offset argument of 2.
  XorBuffer(dest, 2, src, 7);
  EXPECT_EQ(ToHex(dest, 20), "0000000000000000010203040506070000000000");
  XorBuffer(nullptr, 0, src, 7); // nothing happens

  const uint8_t a[] = {1, 5}, b[] = {1, 2};
  // -3 is 2 - 5: the first differing byte of the second range minus the first differing byte of
  // the first range. A count of 1 compares only the equal leading bytes and gives 0.
  EXPECT_EQ(CompareBytes(a, b, 2), -3);
  EXPECT_EQ(CompareBytes(a, b, 0), 0);
  EXPECT_EQ(CompareBytes(a, b, 1), 0);
  // The only differing pair here gives 5 ^ 2 = 7.
  EXPECT_EQ(ConstantTimeCompare(a, b, 2), 5 ^ 2);
  EXPECT_EQ(ConstantTimeCompare(a, b, 0), 0);

  uint8_t r[] = {1, 2, 3, 4, 5, 6};
  // Reverses the five bytes that start at index 1 (02..06 become 06..02). The next call reverses
  // 01 06 05 into 05 06 01.
  ReverseBytes(r, 1, 5);
  EXPECT_EQ(ToHex(r, 6), "010605040302");
  ReverseBytes(r, 0, 3);
  EXPECT_EQ(ToHex(r, 6), "050601040302");
}

TEST(CryptoUtils, LCGMixBytes) {
  uint8_t zeros[3] = {};
  uint32_t state = LCGMixBytes(0, zeros, 3);
  EXPECT_EQ(zeros[0], 0);
  EXPECT_EQ(zeros[1], 8);
  EXPECT_EQ(zeros[2], 220);
  // The state equals three steps of s = s * 134775813 + 1 from 0 (1, then 134775814, then this
  // product plus one), one step per byte, wrapping at 32 bits.
  EXPECT_EQ(state, 134775814u * 134775813u + 1u);
  // A null buffer and a zero count both return the incoming state unchanged.
  EXPECT_EQ(LCGMixBytes(77, nullptr, 3), 77u);
  EXPECT_EQ(LCGMixBytes(77, zeros, 0), 77u);
}

} // namespace
} // namespace bigcommerce
