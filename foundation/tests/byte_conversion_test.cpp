/*
 * Tests the byte-level helpers. BitConverter and CRBitConverter turn numbers into little-endian
 * bytes and back. Marshal handles strings, raw copies, reads and writes at offsets, heap blocks
 * and interface reference counts. Buffer copies between arrays, and free functions swap byte order
 * and do pointer arithmetic. The expected encodings come from Python's struct module run through
 * RunPython, and every offset read or copy that would reach past an array is expected to raise
 * EArgumentOutOfRangeException.
 */
#include <gtest/gtest.h>

#include <span>

#include "foundation/byte_conversion.h"
#include "foundation/guid_hex.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using bigcommerce::testing::RunPython;

TEST(BitConverter, ValuesMatchPythonStructLittleEndian) {
  std::string expected =
      RunPython("import struct\n"
                "print(struct.pack('<h', -2).hex(), struct.pack('<i', -123456789).hex(),"
                " struct.pack('<q', -1234567890123456789).hex(), struct.pack('<f', 1.5).hex(),"
                " struct.pack('<d', -2.25e300).hex())\n");
  // The fields are joined by single spaces and end in a newline, matching what Python's print
  // writes.
  std::string got = BytesToHex(BitConverter::GetBytesInt16(-2)) + " " +
                    BytesToHex(BitConverter::GetBytesInt32(-123456789)) + " " +
                    BytesToHex(BitConverter::GetBytesInt64(-1234567890123456789LL)) + " " +
                    BytesToHex(BitConverter::GetBytesSingle(1.5f)) + " " +
                    BytesToHex(BitConverter::GetBytesDouble(-2.25e300)) + "\n";
  EXPECT_EQ(got, expected);

  // Bytes 1..2 are FE FF, which read little-endian give 0xFFFE: -2 as signed, 65534 as unsigned.
  TBytes b{0x00, 0xFE, 0xFF};
  EXPECT_EQ(BitConverter::ToInt16(b, 1), -2);
  EXPECT_EQ(BitConverter::ToUInt16(b, 1), 65534);
  EXPECT_EQ(BitConverter::ToInt64(BitConverter::GetBytesInt64(-5), 0), -5);
  EXPECT_EQ(BitConverter::Int64BitsToDouble(BitConverter::DoubleToInt64Bits(-0.1)), -0.1);
  // 0x3F800000 is the IEEE single-precision bit pattern of 1.0.
  EXPECT_EQ(CRBitConverter::SingleToInt32Bits(1.0f), 0x3F800000);
}

TEST(BitConverter, ExtendedIsTenBytesMantissaThenSignAndExponent) {
  // The ten-byte extended form is eight mantissa bytes, whose explicit top bit is set for 1.0,
  // then two bytes of sign and biased exponent, 0xBFFF for -1.0.
  TBytes b = CRBitConverter::ExtendedToBytes(-1.0L);
  ASSERT_EQ(b.Length(), 10u);
  EXPECT_EQ(BytesToHex(b), "0000000000000080ffbf");
  // 1e4000 is far beyond the range of double, so this round trip needs the full extended exponent.
  EXPECT_EQ(CRBitConverter::BytesToExtended(CRBitConverter::ExtendedToBytes(1e4000L)), 1e4000L);
}

TEST(Marshal, StringsAndCopies) {
  std::string empty;
  std::u16string emptyWide;
  // An empty string still yields a pointer to a terminating zero, never null.
  const char *p = Marshal::StringToPtr(empty);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, '\0');
  EXPECT_EQ(*Marshal::StringToPtr(emptyWide), u'\0');

  const char raw[] = {'a', '\0', 'b', 'c'};
  // Reads that take a length keep embedded zeros, while PtrToAnsiString stops at the first zero.
  EXPECT_EQ(Marshal::PtrToAnsiStringLen(raw, 0), "");
  EXPECT_EQ(Marshal::PtrToAnsiStringLen(raw, 3), std::string("a\0b", 3));
  EXPECT_EQ(Marshal::PtrToAnsiString(raw), "a");
  const char16_t wide[] = u"xyz";
  EXPECT_EQ(Marshal::PtrToWideStringLen(wide, 2), u"xy");

  uint8_t dest[4] = {9, 9, 9, 9};
  TBytes src{1, 2, 3};
  // Zero and negative counts copy nothing and raise nothing.
  for (int count : {0, -5})
    Marshal::CopyBytesToPtr(src, 0, dest, count);
  EXPECT_EQ(dest[0], 9);
  // Copies src[1..2] into dest[0..1].
  Marshal::CopyBytesToPtr(src, 1, dest, 2);
  EXPECT_EQ(dest[0], 2);
  EXPECT_EQ(dest[1], 3);

  uint8_t buf[8] = {};
  // Offset 3 is not four-byte aligned; the first of the four bytes written for -2 is 0xFE, which
  // is -2 when read as a signed byte.
  Marshal::WriteInt32At(buf, 3, -2);
  EXPECT_EQ(Marshal::ReadInt32At(buf, 3), -2);
  EXPECT_EQ(Marshal::ReadByteAt(buf, 3), 0xFE);
  EXPECT_EQ(Marshal::ReadInt8At(buf, 3), -2);

  void *block = Marshal::AllocMemory(4);
  Marshal::WriteInt32(block, 0x01020304);
  // Growing the block keeps its first four bytes.
  block = Marshal::ReallocMemory(block, 1000);
  EXPECT_EQ(Marshal::ReadInt32(block), 0x01020304);
  Marshal::FreeMemory(block);
}

TEST(Buffer, OverlappingCopiesMoveInEitherDirection) {
  TBytes a{1, 2, 3, 4, 5, 6};
  // Copying a[0..3] to a[2..5] overlaps the source; the result matches a memmove, with the source
  // read before it is overwritten.
  Buffer::CopyBytes(a, 0, a, 2, 4);
  EXPECT_TRUE(a.Equals(TBytes{1, 2, 1, 2, 3, 4}));
  TBytes b{1, 2, 3, 4, 5, 6};
  Buffer::CopyBytes(b, 2, b, 0, 4);
  EXPECT_TRUE(b.Equals(TBytes{3, 4, 5, 6, 5, 6}));

  TLongWordArr limbs{0x11111111, 0x22222222};
  TLongWordArr out(2);
  // Offsets and count are in bytes, not elements, so skipping 4 bytes copies the second 32-bit
  // word.
  Buffer::CopyArrayToArray(limbs, 4, out, 0, 4);
  EXPECT_EQ(out[0], 0x22222222u);
}

TEST(Bounds, ReadsAndCopiesPastTheEndOfAnArrayRaise) {
  const TBytes four{1, 2, 3, 4};
  // 0x04030201 is the four bytes read little-endian.
  EXPECT_EQ(BitConverter::ToInt32(four, 0), 0x04030201);
  // Offset 1 needs bytes 1..4 of a four-byte array, one byte too many.
  EXPECT_THROW(BitConverter::ToInt32(four, 1), EArgumentOutOfRangeException);
  EXPECT_THROW(BitConverter::ToInt16(four, -1), EArgumentOutOfRangeException);
  EXPECT_THROW(BitConverter::ToInt64(TBytes(), 0), EArgumentOutOfRangeException);
  const uint8_t raw[3] = {1, 2, 3};
  // A span over raw memory is bounds-checked the same way: offset 1 reads the last two of three
  // bytes, while offset 2 would need a fourth.
  EXPECT_EQ(BitConverter::ToUInt16(std::span<const uint8_t>(raw), 1), 0x0302);
  EXPECT_THROW(BitConverter::ToUInt16(std::span<const uint8_t>(raw), 2), EArgumentOutOfRangeException);
  // Nine bytes are one short of the ten an extended value takes.
  EXPECT_THROW(CRBitConverter::BytesToExtended(TBytes(9)), EArgumentOutOfRangeException);

  TBytes dst(4);
  uint8_t out[8] = {};
  EXPECT_THROW(Buffer::CopyBytes(four, 2, dst, 0, 3), EArgumentOutOfRangeException);
  EXPECT_THROW(Buffer::CopyBytes(four, 0, dst, 2, 3), EArgumentOutOfRangeException);
  EXPECT_THROW(Buffer::CopyBytesToPtr(four, 0, out, 0, 5), EArgumentOutOfRangeException);
  EXPECT_THROW(Buffer::CopyPtrToBytes(out, 0, dst, 1, 4), EArgumentOutOfRangeException);
  // Two bytes from offset 3 of a four-byte array run past its end.
  EXPECT_THROW(Marshal::CopyBytesToPtr(four, 3, out, 2), EArgumentOutOfRangeException);
  // A negative offset is refused as well.
  EXPECT_THROW(Marshal::CopyPtrToBytes(out, dst, -1, 1), EArgumentOutOfRangeException);
  Buffer::CopyBytes(four, 9, dst, 9, 0); // nothing to copy: no range to check
  EXPECT_TRUE(dst.Equals(TBytes(4)));    // a refused copy writes nothing
  Buffer::CopyBytes(four, 1, dst, 0, 3);
  EXPECT_TRUE(dst.Equals(TBytes{2, 3, 4, 0}));
}

TEST(ByteOrder, SwapsWholeUnitsOnly) {
  uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
  // Only whole 16-bit units are swapped, so the seventh byte stays where it is.
  SwapByteOrder16(seven, 7);
  EXPECT_EQ(std::vector<uint8_t>(seven, seven + 7), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 7}));

  // 18 bytes cover the eight-byte steps, then a four- and two-byte remainder is not needed but one odd byte
  // is.
  uint8_t src[19], dst[19];
  for (int i = 0; i < 19; ++i)
    src[i] = uint8_t(i), dst[i] = 0xAA;
  CopySwapByteOrder16(src, dst, 19);
  // Each pair is exchanged: dst[0] is 1, dst[1] is 0, and so on.
  for (int i = 0; i < 18; ++i)
    EXPECT_EQ(dst[i], i % 2 ? i - 1 : i + 1) << i;
  EXPECT_EQ(dst[18], 0xAA); // the odd trailing byte is not copied

  EXPECT_EQ(SwapByteOrder32(0x01020304u), 0x04030201u);
  EXPECT_TRUE(ByteInArray(3, TBytes{1, 2, 3}));
  EXPECT_FALSE(ByteInArray(4, TBytes{1, 2, 3}));
  // An empty array contains no byte, not even 0.
  EXPECT_FALSE(ByteInArray(0, TBytes()));
}

TEST(AddressArithmetic, OffsetsAndUnsignedComparison) {
  uint8_t buf[4];
  EXPECT_EQ(PtrOffset(buf + 1, -1), static_cast<void *>(buf));
  // PtrSubtract gives the first address minus the second, in bytes.
  EXPECT_EQ(PtrSubtract(buf, buf + 3), -3);
  // As signed 64-bit values, addresses with the top bit set would be negative; high comparing
  // above low shows the comparison is unsigned.
  void *high = reinterpret_cast<void *>(uintptr_t(1) << 63);
  void *low = reinterpret_cast<void *>(uintptr_t(0x1000));
  EXPECT_EQ(PtrCompare(high, low), 1);
  EXPECT_EQ(PtrCompare(low, high), -1);
  // The four-argument forms compare each pointer plus its offset: buf+2 against buf+1+1.
  EXPECT_EQ(PtrCompare(buf, 2, buf + 1, 1), 0);
  EXPECT_EQ(PtrCompare(buf, int64_t(3), buf, int64_t(1)), 1);
}

TEST(Marshal, InterfaceReferenceCounts) {
  struct Counted : TInterfacedObject {};
  auto *obj = new Counted();
  // Getting the interface pointer takes the first reference.
  IInterface *i = Marshal::GetInterfacePtr(obj);
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_EQ(Marshal::AddRef(i), 2);
  EXPECT_EQ(Marshal::Release(i), 1);
  EXPECT_EQ(Marshal::Release(i), 0); // frees the object
}
