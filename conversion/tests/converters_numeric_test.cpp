// Converters from integers, booleans, floats and decimals into every destination kind.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>

#include "conversion/converters_numeric.h"
#include "conversion/decimal_helpers.h"
#include "datamodel/blob.h"
#include "datamodel/string_heap.h"
#include "datamodel/variant_object.h"
#include "rtl/exceptions.h"
#include "rtl/memory.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using C = TConvertProc;
namespace DC = bigcommerce::TDataConverters;

namespace {

// Each destination is filled with this pattern before a call, so any byte the converter leaves
// alone still reads as the pattern.
constexpr uint64_t Pattern = 0xA5A5A5A5A5A5A5A5ULL;

// Returns raw bits, so cases of every source type fit one uint64_t field.
uint64_t Bits(double v) {
  return std::bit_cast<uint64_t>(v);
}
// A float's 32 bits go in the low half with zeros above, which matches a four-byte source read
// from the start of the little-endian buffer.
uint64_t Bits(float v) {
  return std::bit_cast<uint32_t>(v);
}
uint64_t Bits(int64_t v) {
  return static_cast<uint64_t>(v);
}

// Sets the low `width` bytes: width 1 gives 0xFF. Widths of 8 or more give all bits without a
// 64-bit shift.
uint64_t Mask(int width) {
  return width >= 8 ? ~0ULL : (1ULL << (8 * width)) - 1;
}

// Runs a converter on a source held in `source` (little-endian, up to 34 bytes) into `dest`.
TConvertStatus Convert(C proc, const void *source, void *dest, bool ignore, int32_t destLength = 0,
                       int32_t destScale = 0, TStringHeap *heap = nullptr) {
  TConvertInfo info;
  info.Source = const_cast<void *>(source);
  // Only the fields these converters read are set, and SourceLength is zero.
  info.SourceLength = 0;
  info.Dest = dest;
  info.DestLength = destLength;
  info.DestScale = destScale;
  info.IgnoreConvertErrors = ignore;
  info.StringHeap = heap;
  return proc(info);
}

} // namespace

// Number-to-number pairs with a fixed-width result: the status and the destination's bits (the
// pattern when nothing may be written).
TEST(NumberConverters, FixedWidthDestinations) {
  // BCD values here are integers scaled by 10000, so 15000 reads back as 1.5. The largest whole
  // value, 922337203685477, becomes this limit, and the converters report anything past it as out
  // of range.
  const uint64_t limit = 922337203685477ULL * 10000;
  struct Case {
    // Decimal cases: 1.23456 keeps four decimals by truncation (12345) and reports the loss, while
    // 0.1 is accepted as exactly 1000 from both double and single. Currency accepts a residue of
    // 0.000001 that Double does not, but not one of 0.00001.
    const char *name;
    C proc;
    // Booleans are two-byte words, and any nonzero word counts as true: 0x0100 gives 1.0, and Int8
    // -5 gives 0xFFFF.
    uint64_t source;
    // With ignore false, a failing conversion leaves the pattern. With ignore true it returns the
    // same failing status but writes a clamped value: -32768 into Int8 gives 0x80, and UInt64 max
    // into Int64 gives INT64_MAX.
    bool ignore;
    // Destination length and scale. Length 5 does not cut Int32 into BCD. Scale 0 or 2 makes
    // fractional values report csInvalidValueScale and truncates toward zero: 1.5 becomes 10000,
    // -1.5 becomes -10000 and 12.3456 becomes 123400.
    int32_t length, scale;
    // Double to Single treats magnitudes above 3.4E38 as out of range. So 3.40282E38 fails even
    // though a float can hold it, and the ignored result is 3.4E38 as a float.
    TConvertStatus status;
    // Double to integer cases: 300.5 into Int8 reports csFractionTruncated rather than out of
    // range, and NaN also reports a fraction loss. 1E19 into Int64 gives 0 when ignored, and -2^63
    // fits while 2^63 does not.
    uint64_t want;
    // Bytes the destination owns: 1 for Int8, 2 for Boolean and UInt16, 4 for Int32 and Single,
    // and 8 for the 64-bit and BCD types.
    int width;
  } cases[] = {
      {"Int16 -32768 to Int8", DC::Int16ToInt8, Bits(int64_t{-32768}), false, 0, 0, csValueOutOfRange,
       Pattern, 1},
      {"Int16 -32768 to Int8 ign", DC::Int16ToInt8, Bits(int64_t{-32768}), true, 0, 0, csValueOutOfRange,
       0x80, 1},
      {"Int32 -1 to UInt16 ign", DC::Int32ToUInt16, Bits(int64_t{-1}), true, 0, 0, csValueOutOfRange, 0, 2},
      {"UInt64 max to Int64 ign", DC::UInt64ToInt64, ~0ULL, true, 0, 0, csValueOutOfRange, INT64_MAX, 8},
      {"UInt64 to Int64", DC::UInt64ToInt64, INT64_MAX, false, 0, 0, csSuccess, INT64_MAX, 8},
      {"UInt32 max to Int64", DC::UInt32ToInt64, 0xFFFFFFFFULL, false, 0, 0, csSuccess, 0xFFFFFFFFULL, 8},
      {"Int8 -5 to Boolean", DC::Int8ToBoolean, Bits(int64_t{-5}), false, 0, 0, csSuccess, 0xFFFF, 2},
      {"Boolean to Int32", DC::BooleanToInt32, 0xFFFF, false, 0, 0, csSuccess, 1, 4},
      {"Boolean to Double", DC::BooleanToDouble, 0x0100, false, 0, 0, csSuccess, Bits(1.0), 8},
      {"UInt64 max to Double", DC::UInt64ToDouble, ~0ULL, false, 0, 0, csSuccess,
       Bits(18446744073709551615.0), 8},
      {"Int32 to Single", DC::Int32ToSingle, 16777217, false, 0, 0, csSuccess, Bits(16777216.0f), 4},
      {"Int64 BCD bound", DC::Int64ToBCD, 922337203685477ULL, false, 0, 0, csSuccess, limit, 8},
      {"Int64 past BCD", DC::Int64ToBCD, 922337203685478ULL, false, 0, 0, csValueOutOfRange, Pattern, 8},
      {"Int64 past BCD ign", DC::Int64ToBCD, 922337203685478ULL, true, 0, 0, csValueOutOfRange, limit, 8},
      {"Int64 below BCD ign", DC::Int64ToBCD, Bits(int64_t{-922337203685478}), true, 0, 0, csValueOutOfRange,
       Bits(-static_cast<int64_t>(limit)), 8},
      {"UInt64 max to BCD ign", DC::UInt64ToBCD, ~0ULL, true, 0, 0, csValueOutOfRange, limit, 8},
      {"Int32 BCD no precision", DC::Int32ToBCD, 2147483647, false, 5, 0, csSuccess, 21474836470000ULL, 8},
      {"Boolean to BCD", DC::BooleanToBCD, 1, false, 0, 0, csSuccess, 10000, 8},
      {"300.0 to Int8", DC::DoubleToInt8, Bits(300.0), false, 0, 0, csValueOutOfRange, Pattern, 1},
      {"300.0 to Int8 ign", DC::DoubleToInt8, Bits(300.0), true, 0, 0, csValueOutOfRange, 127, 1},
      {"300.5 to Int8", DC::DoubleToInt8, Bits(300.5), false, 0, 0, csFractionTruncated, Pattern, 1},
      {"300.5 to Int8 ign", DC::DoubleToInt8, Bits(300.5), true, 0, 0, csFractionTruncated, 127, 1},
      {"-1.5 to UInt8 ign", DC::DoubleToUInt8, Bits(-1.5), true, 0, 0, csFractionTruncated, 0, 1},
      {"1E19 to Int64 ign", DC::DoubleToInt64, Bits(1E19), true, 0, 0, csValueOutOfRange, 0, 8},
      {"2^63 to Int64", DC::DoubleToInt64, Bits(9223372036854775808.0), false, 0, 0, csValueOutOfRange,
       Pattern, 8},
      {"-2^63 to Int64", DC::DoubleToInt64, Bits(-9223372036854775808.0), false, 0, 0, csSuccess, 1ULL << 63,
       8},
      {"1E19 to UInt64", DC::DoubleToUInt64, Bits(1E19), false, 0, 0, csSuccess, 10000000000000000000ULL, 8},
      {"-0.5 to UInt64 ign", DC::DoubleToUInt64, Bits(-0.5), true, 0, 0, csValueOutOfRange, 0, 8},
      {"single 40000 to UInt16", DC::SingleToUInt16, Bits(40000.0f), false, 0, 0, csSuccess, 40000, 2},
      {"single -5 to UInt16 ign", DC::SingleToUInt16, Bits(-5.0f), true, 0, 0, csValueOutOfRange, 0, 2},
      {"NaN to Int32", DC::DoubleToInt32, Bits(std::nan("")), false, 0, 0, csFractionTruncated, Pattern, 4},
      {"1E39 to Single", DC::DoubleToSingle, Bits(1E39), false, 0, 0, csValueOutOfRange, Pattern, 4},
      {"1E39 to Single ign", DC::DoubleToSingle, Bits(1E39), true, 0, 0, csValueOutOfRange,
       Bits(static_cast<float>(3.4E38L)), 4},
      {"3.40282E38 to Single", DC::DoubleToSingle, Bits(3.40282E38), false, 0, 0, csValueOutOfRange, Pattern,
       4},
      {"single 0.1 to Double", DC::SingleToDouble, Bits(0.1f), false, 0, 0, csSuccess,
       Bits(static_cast<double>(0.1f)), 8},
      {"1.23456 to BCD", DC::DoubleToBCD, Bits(1.23456), false, 0, 0, csFractionTruncated, Pattern, 8},
      {"1.23456 to BCD ign", DC::DoubleToBCD, Bits(1.23456), true, 0, 0, csFractionTruncated, 12345, 8},
      {"0.1 to BCD", DC::DoubleToBCD, Bits(0.1), false, 0, 0, csSuccess, 1000, 8},
      {"single 0.1 to BCD", DC::SingleToBCD, Bits(0.1f), false, 0, 0, csSuccess, 1000, 8},
      {"1.5 to BCD scale 0 ign", DC::DoubleToBCD, Bits(1.5), true, 10, 0, csInvalidValueScale, 10000, 8},
      {"-1.5 to BCD scale 0 ign", DC::DoubleToBCD, Bits(-1.5), true, 10, 0, csInvalidValueScale,
       Bits(int64_t{-10000}), 8},
      {"past BCD ign", DC::DoubleToBCD, Bits(922337203685478.0), true, 0, 0, csValueOutOfRange, limit, 8},
      {"currency 1.000001", DC::CurrencyToBCD, Bits(1.000001), false, 0, 0, csSuccess, 10000, 8},
      {"double 1.000001", DC::DoubleToBCD, Bits(1.000001), false, 0, 0, csFractionTruncated, Pattern, 8},
      {"currency 1.00001", DC::CurrencyToBCD, Bits(1.00001), false, 0, 0, csFractionTruncated, Pattern, 8},
      {"-0.0 to Boolean", DC::DoubleToBoolean, Bits(-0.0), false, 0, 0, csSuccess, 0, 2},
      {"NaN to Boolean", DC::DoubleToBoolean, Bits(std::nan("")), false, 0, 0, csSuccess, 0xFFFF, 2},
      {"BCD 1.5 to Int8", DC::BCDToInt8, 15000, false, 0, 0, csFractionTruncated, Pattern, 1},
      {"BCD 1.5 to Int8 ign", DC::BCDToInt8, 15000, true, 0, 0, csFractionTruncated, 1, 1},
      {"BCD -1.5 to Int8 ign", DC::BCDToInt8, Bits(int64_t{-15000}), true, 0, 0, csFractionTruncated, 0xFF,
       1},
      {"BCD -0.5 to Boolean ign", DC::BCDToBoolean, Bits(int64_t{-5000}), true, 0, 0, csFractionTruncated, 0,
       2},
      {"BCD -1 to UInt64 ign", DC::BCDToUInt64, Bits(int64_t{-10000}), true, 0, 0, csValueOutOfRange, 0, 8},
      {"BCD 12.3456 scale 2", DC::BCDToBCD, 123456, false, 10, 2, csInvalidValueScale, Pattern, 8},
      {"BCD 12.3456 scale 2 ign", DC::BCDToBCD, 123456, true, 10, 2, csInvalidValueScale, 123400, 8},
      {"BCD copied", DC::BCDToBCD, 123456, false, 0, 0, csSuccess, 123456, 8},
      {"BCD 1.5 to Double", DC::BCDToDouble, 15000, false, 0, 0, csSuccess, Bits(1.5), 8},
  };
  for (const auto &c : cases) {
    uint64_t source = c.source, dest = Pattern;
    EXPECT_EQ(Convert(c.proc, &source, &dest, c.ignore, c.length, c.scale), c.status) << c.name;
    // Only the low `width` bytes are compared with the expected value. The bytes above must still
    // hold the pattern, which catches a converter that writes past its type's size.
    EXPECT_EQ(dest & Mask(c.width), c.want & Mask(c.width)) << c.name;
    EXPECT_EQ(dest & ~Mask(c.width), Pattern & ~Mask(c.width)) << c.name << ": wrote past its width";
  }
}

// Extended sources are ten-byte images. 9223372036854775807.5 is out of Int64 range, while
// INT64_MAX itself converts exactly.
TEST(NumberConverters, ExtendedSource) {
  uint8_t ext[10];
  uint64_t dest = Pattern;
  WriteExtended(ext, 9223372036854775807.5L);
  EXPECT_EQ(Convert(DC::ExtendedToInt64, ext, &dest, false), csValueOutOfRange);
  WriteExtended(ext, 9223372036854775807.0L);
  EXPECT_EQ(Convert(DC::ExtendedToInt64, ext, &dest, false), csSuccess);
  EXPECT_EQ(dest, static_cast<uint64_t>(INT64_MAX));
  // 1E400 becomes +infinity as a double but is out of range for Single. The single is left at 0
  // unless errors are ignored, in which case it gets the 3.4E38 clamp.
  WriteExtended(ext, 1E400L);
  double d = 0;
  EXPECT_EQ(Convert(DC::ExtendedToDouble, ext, &d, false), csSuccess);
  EXPECT_TRUE(std::isinf(d) && d > 0);
  float f = 0;
  EXPECT_EQ(Convert(DC::ExtendedToSingle, ext, &f, false), csValueOutOfRange);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(Convert(DC::ExtendedToSingle, ext, &f, true), csValueOutOfRange);
  EXPECT_EQ(f, static_cast<float>(3.4E38L));
  uint8_t out[10];
  double half = 0.5;
  // Double to Extended: 0.5 reads back exactly.
  EXPECT_EQ(Convert(DC::DoubleToExtended, &half, out, false), csSuccess);
  EXPECT_EQ(ReadExtended(out), 0.5L);
}

namespace {

// Runs a converter into an 8-bit text slot prefilled with '#'; returns the text up to its zero.
std::string ToText(C proc, const void *source, int32_t capacity, bool ignore, TConvertStatus &status,
                   int32_t &destLength) {
  // The buffer has room for the longest expected text. Its last byte is zeroed so the std::string
  // always ends, even when nothing is written.
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  buffer[63] = 0;
  TConvertInfo info;
  info.Source = const_cast<void *>(source);
  info.Dest = buffer;
  info.DestLength = capacity;
  info.IgnoreConvertErrors = ignore;
  status = proc(info);
  destLength = info.DestLength;
  // A first byte still '#' means nothing was written. Otherwise the converter must have
  // zero-terminated its text.
  return buffer[0] == '#' ? "(untouched)" : std::string(buffer);
}

} // namespace

TEST(NumberConverters, TextDestinations) {
  struct Case {
    C proc;
    uint64_t source;
    // Capacity counts characters without the terminator, so -123 fits in 4. In 3 it fails
    // untouched, or with ignore gives "-12". DestLength returns the written length.
    int32_t capacity;
    bool ignore;
    // Cutting only fraction digits is csFractionTruncated (12345.678 in 6 gives "12345."). Losing
    // integer digits is csValueOverflow (1234567.5 in 5, 1E20 in 3).
    TConvertStatus status;
    // Doubles switch to exponent form at 1E15 and at 1E-6, and NaN is written as "Nan". A single
    // is widened before printing, so 0.1f shows "0.1000000015". BCD text drops trailing zeros:
    // 123400 is "12.34", 50000 is "5" and 5 is "0.0005".
    const char *text;
    int32_t length;
  } cases[] = {
      {DC::Int64ToString, Bits(int64_t{-123}), 3, false, csValueOverflow, "(untouched)", 3},
      {DC::Int64ToString, Bits(int64_t{-123}), 3, true, csValueOverflow, "-12", 3},
      {DC::Int64ToString, Bits(int64_t{-123}), 4, false, csSuccess, "-123", 4},
      {DC::UInt32ToString, 4294967295u, 20, false, csSuccess, "4294967295", 10},
      {DC::UInt64ToString, ~0ULL, 30, false, csSuccess, "18446744073709551615", 20},
      {DC::BooleanToString, 0xFFFF, 3, true, csValueOverflow, "Tru", 3},
      {DC::BooleanToString, 0, 10, false, csSuccess, "False", 5},
      {DC::DoubleToString, Bits(12345.678), 6, false, csFractionTruncated, "(untouched)", 6},
      {DC::DoubleToString, Bits(12345.678), 6, true, csFractionTruncated, "12345.", 6},
      {DC::DoubleToString, Bits(1234567.5), 5, true, csValueOverflow, "12345", 5},
      {DC::DoubleToString, Bits(1E20), 3, false, csValueOverflow, "(untouched)", 3},
      {DC::SingleToString, Bits(0.1f), 20, false, csSuccess, "0.1000000015", 12},
      {DC::DoubleToString, Bits(1E15), 20, false, csSuccess, "1E15", 4},
      {DC::DoubleToString, Bits(1E14), 20, false, csSuccess, "100000000000000", 15},
      {DC::DoubleToString, Bits(0.00001), 20, false, csSuccess, "0.00001", 7},
      {DC::DoubleToString, Bits(0.000001), 20, false, csSuccess, "1E-6", 4},
      {DC::DoubleToString, Bits(std::nan("")), 20, false, csSuccess, "Nan", 3},
      {DC::BCDToString, 5, 20, false, csSuccess, "0.0005", 6},
      {DC::BCDToString, Bits(int64_t{-5000}), 20, false, csSuccess, "-0.5", 4},
      {DC::BCDToString, 123400, 20, false, csSuccess, "12.34", 5},
      {DC::BCDToString, 50000, 20, false, csSuccess, "5", 1},
  };
  for (const auto &c : cases) {
    TConvertStatus status;
    int32_t length;
    EXPECT_EQ(ToText(c.proc, &c.source, c.capacity, c.ignore, status, length), c.text) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
  uint8_t ext[10];
  WriteExtended(ext, 0.1L);
  TConvertStatus status;
  int32_t length;
  EXPECT_EQ(ToText(DC::ExtendedToString, ext, 20, false, status, length), "0.1");
  TBcd b = StrToBcd("1.5");
  // A FmtBCD normalized to precision 3 and scale 2 prints all its scale digits, "1.50".
  NormalizeBcdValue(b, b, 3, 2);
  EXPECT_EQ(ToText(DC::FmtBCDToString, &b, 20, false, status, length), "1.50");
}

TEST(NumberConverters, WideHeapAndMemoText) {
  int32_t v = -42;
  char16_t wide[8] = {};
  TConvertInfo info;
  info.Source = &v;
  info.Dest = wide;
  info.DestLength = 7;
  EXPECT_EQ(DC::Int32ToWideString(info), csSuccess);
  EXPECT_EQ(std::u16string(wide), u"-42");
  // The wide writer reports the text's length back in SourceLength: "-42" gives 3.
  EXPECT_EQ(info.SourceLength, 3);

  TStringHeap heap;
  void *slot = nullptr;
  double d = 2.5;
  info = TConvertInfo();
  info.Source = &d;
  // A heap destination is a pointer to a slot. The converter stores a new buffer from the heap in
  // that slot, and the test hands the buffer back to the same heap.
  info.Dest = &slot;
  info.DestLength = 10;
  info.StringHeap = &heap;
  EXPECT_EQ(DC::DoubleToHeapWideString(info), csSuccess);
  EXPECT_EQ(std::u16string(static_cast<char16_t *>(slot)), u"2.5");
  heap.DisposeBuf(slot);

  // A memo with no limit takes the whole text; a limit smaller than it is a string truncation.
  TBlob *blob = new TBlob(false);
  int64_t big = -1234567;
  info = TConvertInfo();
  info.Source = &big;
  // A memo destination is a pointer to a TBlob pointer, and DestLength 0 means no limit.
  info.Dest = &blob;
  EXPECT_EQ(DC::Int64ToMemo(info), csSuccess);
  EXPECT_EQ(blob->GetAsAnsiString(), "-1234567");
  // With a limit of 3, the converter reports csStringTruncated. The blob still reads the full
  // text, not a three-character cut.
  info.DestLength = 3;
  EXPECT_EQ(DC::Int64ToMemo(info), csStringTruncated);
  EXPECT_EQ(blob->GetAsAnsiString(), "-1234567");
  // Resetting to 0 removes the limit again, and the blob's text is replaced by the new value's.
  info.DestLength = 0;
  info.Source = &d;
  EXPECT_EQ(DC::DoubleToMemo(info), csSuccess);
  EXPECT_EQ(blob->GetAsAnsiString(), "2.5");
  blob->Release();
  // A fresh blob takes the wide memo, which the converter marks as Unicode.
  blob = new TBlob(false);
  info.Dest = &blob;
  EXPECT_EQ(DC::DoubleToWideMemo(info), csSuccess);
  EXPECT_TRUE(blob->GetIsUnicode());
  EXPECT_EQ(blob->GetAsWideString(), u"2.5");
  blob->Release();
}

// Byte images of every source width against Python's struct module.
TEST(NumberConverters, ByteImagesMatchPythonStruct) {
  struct Case {
    C proc;
    // A boolean word of 0x8000 is written as the two-byte value 1, and BCD is written as its
    // eight-byte integer image.
    uint64_t source;
    const char *pack; // Python struct expression of the expected image
  } cases[] = {
      {DC::Int8ToVarBytes, 0xFF, "pack('<b', -1)"},
      {DC::Int16ToVarBytes, 1, "pack('<h', 1)"},
      {DC::UInt32ToVarBytes, 0xDEADBEEF, "pack('<I', 0xDEADBEEF)"},
      {DC::Int64ToVarBytes, Bits(int64_t{-2}), "pack('<q', -2)"},
      {DC::BooleanToVarBytes, 0x8000, "pack('<H', 1)"},
      {DC::SingleToVarBytes, Bits(1.5f), "pack('<f', 1.5)"},
      {DC::DoubleToVarBytes, Bits(-0.1), "pack('<d', -0.1)"},
      {DC::BCDToVarBytes, 123456, "pack('<q', 123456)"},
  };
  // Builds one Python script that prints each expected image as hex, so a single interpreter run
  // checks every case in order.
  std::ostringstream script;
  script << "from struct import pack\n";
  std::vector<std::string> got;
  for (const auto &c : cases) {
    uint8_t out[32] = {};
    // VarBytes output is a two-byte little-endian length followed by the bytes. A length of 16
    // fits every image here.
    ASSERT_EQ(Convert(c.proc, &c.source, out, false, 16), csSuccess) << c.pack;
    int n = out[0] | (out[1] << 8);
    std::string hex;
    for (int i = 0; i < n; ++i) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", out[2 + i]);
      hex += h;
    }
    got.push_back(hex);
    script << "print(" << c.pack << ".hex())\n";
  }
  // Lines splits the script output so that each hex line pairs with the image of the same case.
  EXPECT_EQ(got, bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script.str())));
}

// 258 is 0x0102, so its little-endian bytes are 02 01.
TEST(NumberConverters, BinaryCapacities) {
  int32_t v = 258;
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  TConvertInfo info;
  info.Source = &v;
  info.Dest = out;
  info.DestLength = 2;
  // Two bytes of room cannot hold four. The call reports a binary truncation and writes nothing
  // unless errors are ignored, and then it writes exactly the two low bytes.
  EXPECT_EQ(DC::Int32ToBytes(info), csBinaryTruncated);
  EXPECT_EQ(out[0], 0xEE);
  info.IgnoreConvertErrors = true;
  EXPECT_EQ(DC::Int32ToBytes(info), csBinaryTruncated);
  EXPECT_EQ(out[0], 0x02);
  EXPECT_EQ(out[1], 0x01);
  EXPECT_EQ(out[2], 0xEE);
  // DestLength stays 2, the count actually written.
  EXPECT_EQ(info.DestLength, 2);

  // Written into a field kept as heap bytes: a new block with the value's bytes.
  TStringHeap heap;
  void *slot = nullptr;
  int8_t minus = -1;
  info = TConvertInfo();
  info.Source = &minus;
  info.Dest = &slot;
  info.DestLength = 10;
  info.StringHeap = &heap;
  // Heap bytes get a new block sized to the source: one byte, 0xFF for -1, with DestLength set to
  // 1.
  EXPECT_EQ(DC::Int8ToHeapBytes(info), csSuccess);
  EXPECT_EQ(info.DestLength, 1);
  EXPECT_EQ(*static_cast<uint8_t *>(slot), 0xFF);
  heap.DisposeBuf(slot);

  TBcd b = StrToBcd("-12.5");
  uint8_t image[40];
  // A FmtBCD is copied as its 34-byte image, and 10 bytes of room is a binary truncation.
  EXPECT_EQ(Convert(DC::FmtBCDToBytes, &b, image, false, 34), csSuccess);
  EXPECT_EQ(std::memcmp(image, &b, 34), 0);
  EXPECT_EQ(Convert(DC::FmtBCDToBytes, &b, image, false, 10), csBinaryTruncated);

  TBlob *blob = new TBlob(false);
  double d = 1.0;
  // A double written to a blob gives its 8 raw bytes.
  EXPECT_EQ(Convert(DC::DoubleToBlob, &d, &blob, false, 0), csSuccess);
  EXPECT_EQ(blob->GetSize(), 8u);
  blob->Release();
}

TEST(NumberConverters, FmtBCDDestinationsAndSources) {
  struct Case {
    const char *name;
    C proc;
    uint64_t source;
    // Destination precision and scale. When ignoring, a value too wide is clamped to the largest
    // value that fits: 999 for precision 3, 99.9 for precision 3 scale 1, and 999.99 for precision
    // 5 scale 2.
    int32_t length, scale;
    bool ignore;
    // Fraction digits beyond the scale report csInvalidValueScale and are cut when ignoring:
    // 123.456 at scale 2 gives 123.45, and 0.1f gives 0.10.
    TConvertStatus status;
    const char *text; // nullptr: untouched
  } cases[] = {
      {"12345 p3", DC::Int32ToFmtBCD, 12345, 3, 0, true, csValueOutOfRange, "999"},
      {"12345 p3 s1", DC::Int32ToFmtBCD, 12345, 3, 1, true, csValueOutOfRange, "99.9"},
      {"12345 p3 kept", DC::Int32ToFmtBCD, 12345, 3, 0, false, csValueOutOfRange, nullptr},
      {"5 p2 s2", DC::Int32ToFmtBCD, 5, 2, 2, false, csSuccess, "5"},
      {"100 p1", DC::Int32ToFmtBCD, 100, 1, 0, false, csSuccess, "100"},
      {"-7 p0 s2", DC::Int16ToFmtBCD, Bits(int64_t{-7}), 0, 2, true, csValueOutOfRange, "000000.00"},
      {"UInt64 max", DC::UInt64ToFmtBCD, ~0ULL, 0, 0, false, csSuccess, "18446744073709551615"},
      {"true", DC::BooleanToFmtBCD, 0xFFFF, 0, 0, false, csSuccess, "1"},
      {"NaN", DC::DoubleToFmtBCD, Bits(std::nan("")), 0, 0, false, csValueOutOfRange, nullptr},
      {"NaN ign", DC::DoubleToFmtBCD, Bits(std::nan("")), 0, 0, true, csValueOutOfRange, "000000.00"},
      {"single 0.1 s2", DC::SingleToFmtBCD, Bits(0.1f), 10, 2, false, csInvalidValueScale, nullptr},
      {"single 0.1 s2 ign", DC::SingleToFmtBCD, Bits(0.1f), 10, 2, true, csInvalidValueScale, "0.10"},
      {"123.456 p5 s2 ign", DC::DoubleToFmtBCD, Bits(123.456), 5, 2, true, csInvalidValueScale, "123.45"},
      {"123456.7 p5 s2 ign", DC::DoubleToFmtBCD, Bits(123456.7), 5, 2, true, csValueOutOfRange, "999.99"},
      {"BCD 12.3456 p5 s2 ign", DC::BCDToFmtBCD, 123456, 5, 2, true, csInvalidValueScale, "12.34"},
      {"BCD 0.0005", DC::BCDToFmtBCD, 5, 0, 0, false, csSuccess, "0.0005"},
      {"BCD -1", DC::BCDToFmtBCD, Bits(int64_t{-10000}), 0, 0, false, csSuccess, "-1.0000"},
  };
  for (const auto &c : cases) {
    // Rebuilt for each case, so an untouched destination reads back as 42.
    TBcd dest = StrToBcd("42");
    EXPECT_EQ(Convert(c.proc, &c.source, &dest, c.ignore, c.length, c.scale), c.status) << c.name;
    EXPECT_EQ(BcdToStr(dest), c.text ? c.text : "42") << c.name;
  }

  struct FromCase {
    const char *text;
    C proc;
    // Into BCD, length 10 with scale 0 keeps only the whole part of 1.23456, which is 10000.
    // Without them, four decimals are kept, giving 12345.
    int32_t length, scale;
    bool ignore;
    // FmtBCD out to integers truncates toward zero (2.5 gives 2, -2.5 gives -2) and clamps when
    // ignoring (300 into Int8 gives 127). A value too large for BCD clamps to INT64_MAX here, not
    // to the BCD limit used above.
    TConvertStatus status;
    int64_t want; // 0x5A when untouched
  } fromCases[] = {
      {"2.5", DC::FmtBCDToInt32, 0, 0, false, csFractionTruncated, 0x5A},
      {"2.5", DC::FmtBCDToInt32, 0, 0, true, csFractionTruncated, 2},
      {"-2.5", DC::FmtBCDToInt32, 0, 0, true, csFractionTruncated, -2},
      {"300", DC::FmtBCDToInt8, 0, 0, true, csValueOutOfRange, 127},
      {"1.23456", DC::FmtBCDToBCD, 0, 0, false, csFractionTruncated, 0x5A},
      {"1.23456", DC::FmtBCDToBCD, 0, 0, true, csFractionTruncated, 12345},
      {"1.23456", DC::FmtBCDToBCD, 10, 0, true, csFractionTruncated, 10000},
      {"1000000000000000", DC::FmtBCDToBCD, 0, 0, true, csValueOutOfRange, INT64_MAX},
      {"0.5", DC::FmtBCDToBoolean, 0, 0, true, csFractionTruncated, 0},
      {"-3", DC::FmtBCDToBoolean, 0, 0, false, csSuccess, 0xFFFF},
  };
  for (const auto &c : fromCases) {
    TBcd source = StrToBcd(c.text);
    // A 64-bit slot fits every destination width. The casts below keep only the bytes the
    // destination type owns and sign-extend them, so -2 is read back from the Int32.
    int64_t dest = 0x5A;
    EXPECT_EQ(Convert(c.proc, &source, &dest, c.ignore, c.length, c.scale), c.status) << c.text;
    int64_t got = dest;
    if (c.proc == DC::FmtBCDToInt32)
      got = static_cast<int32_t>(dest);
    else if (c.proc == DC::FmtBCDToInt8)
      got = static_cast<int8_t>(dest);
    else if (c.proc == DC::FmtBCDToBoolean)
      got = static_cast<uint16_t>(dest);
    EXPECT_EQ(got, c.want) << c.text;
  }
  // An integer part beyond 64 bits is an error of the conversion itself, not a status.
  TBcd huge = StrToBcd("100000000000000000000");
  int64_t dest = 0;
  // Both throw EConvertError even with ignore set, rather than returning a status.
  EXPECT_THROW(Convert(DC::FmtBCDToInt32, &huge, &dest, true), EConvertError);
  TBcd minusOne = StrToBcd("-1");
  EXPECT_THROW(Convert(DC::FmtBCDToUInt64, &minusOne, &dest, true), EConvertError);
  double d = 0;
  TBcd third = StrToBcd("0.1");
  // 0.1 held as FmtBCD converts to the same double as the literal 0.1.
  EXPECT_EQ(Convert(DC::FmtBCDToDouble, &third, &d, false), csSuccess);
  EXPECT_EQ(d, 0.1);
}

TEST(NumberConverters, VariantDestinations) {
  // Variant destinations take a pointer to a TVariantObject pointer and replace its Value. One
  // holder serves every case and is released at the end.
  TVariantObject *holder = new TVariantObject();
  struct Case {
    C proc;
    uint64_t source;
    TVarType kind;
    // Read back as a double: true reads -1, BCD 15000 reads 1.5, and 0.1f reads its widened value.
    // UInt64 keeps its own varUInt64 kind.
    double value;
  } cases[] = {
      {DC::Int16ToVariant, Bits(int64_t{-7}), varSmallint, -7},
      {DC::UInt64ToVariant, 1ULL << 40, varUInt64, 1099511627776.0},
      {DC::BooleanToVariant, 0x0001, varBoolean, -1},
      {DC::SingleToVariant, Bits(0.1f), varDouble, static_cast<double>(0.1f)},
      {DC::BCDToVariant, 15000, varDouble, 1.5},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Convert(c.proc, &c.source, &holder, false), csSuccess);
    EXPECT_EQ(holder->Value.VType(), c.kind);
    EXPECT_EQ(holder->Value.AsDouble(), c.value);
  }
  holder->Release();
}
