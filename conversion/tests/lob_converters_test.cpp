// Converters from dtBlob, dtMemo and dtWideMemo: byte images checked against Python's struct, text
// reads with their cuts, and memo text parsed by the text converters' rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conversion/converters_lob.h"
#include "conversion/tests/converter_call.h"
#include "datamodel/blob.h"
#include "datamodel/sql_timestamp.h"
#include "datamodel/variant_object.h"
#include "rtl/exceptions.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using bigcommerce::testing::ConverterCall;
using bigcommerce::testing::RunPython;
namespace DC = bigcommerce::TDataConverters;

namespace {

// A blob slot for the length of a test.
struct BlobSlot {
  // The blob is owned by the slot and released in its destructor.
  TBlob *blob;
  explicit BlobSlot(const std::string &bytes, bool unicode = false) : blob(new TBlob(unicode)) {
    // An empty text writes nothing, which leaves a blob of size zero.
    if (!bytes.empty())
      blob->Write(0, static_cast<uint32_t>(bytes.size()), bytes.data());
  }
  explicit BlobSlot(const std::u16string &text) : blob(new TBlob(true)) { blob->SetAsWideString(text); }
  ~BlobSlot() { blob->Release(); }
  // The converters take the address of the blob pointer as their record slot.
  void *slot() { return &blob; }
};

// Copies exactly n bytes, zeros included, so byte images compare whole.
std::string Bytes(const void *p, size_t n) {
  return std::string(static_cast<const char *>(p), n);
}

} // namespace

// Exact-size images are taken as they are; an empty blob gives every zero value.
TEST(LobConverters, ImagesOfExactSizeAndEmptyBlobs) {
  // Little-endian packing of an int64 -7 (8 bytes), a double 2.5 (8), an int32 9 (4) and a uint16
  // 1 (2), 22 bytes in all, returned as hex text.
  std::string image = RunPython("import struct,sys; sys.stdout.write(struct.pack('<qdiH', -7, 2.5, 9, 1).hex())");
  std::string bytes;
  // Each pair of hex digits becomes one byte again.
  for (size_t i = 0; i + 1 < image.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(image.substr(i, 2), nullptr, 16)));
  ConverterCall call;
  int64_t i64 = 0;
  double d = 0;
  int32_t i32 = 0;
  uint16_t word = 0;
  // The slices at offsets 0, 8, 16 and 20 with lengths 8, 8, 4 and 2 match the packed fields.
  BlobSlot b64(bytes.substr(0, 8)), bd(bytes.substr(8, 8)), b32(bytes.substr(16, 4)), bw(bytes.substr(20, 2));
  EXPECT_EQ(call(DC::BlobToInt64, b64.slot(), 0, &i64, 0), csSuccess);
  EXPECT_EQ(i64, -7);
  EXPECT_EQ(call(DC::BlobToDouble, bd.slot(), 0, &d, 0), csSuccess);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(call(DC::BlobToInt32, b32.slot(), 0, &i32, 0), csSuccess);
  EXPECT_EQ(i32, 9);
  EXPECT_EQ(call(DC::BlobToBoolean, bw.slot(), 0, &word, 0), csSuccess);
  // A boolean image of 1 reads back as 0xFFFF, so any non-zero word is stored as true.
  EXPECT_EQ(word, 0xFFFF);

  BlobSlot empty("");
  struct Case {
    TConvertProc proc;
    size_t width;
  } cases[] = {{DC::BlobToInt8, 1},    {DC::BlobToUInt64, 8},       {DC::BlobToExtended, 10},
               {DC::BlobToFmtBCD, 34}, {DC::BlobToBoolean, 2},      {DC::BlobToDate, 4},
               {DC::BlobToTime, 4},    {DC::BlobToDateTime, 8},     {DC::BlobToSQLTimeStamp, 16},
               {DC::BlobToSQLTimeStampOffset, 20}};
  for (const auto &c : cases) {
    // Forty bytes is room for the widest image, 34, plus the byte checked after it.
    uint8_t dest[40];
    std::memset(dest, 0xEE, sizeof dest);
    EXPECT_EQ(call(c.proc, empty.slot(), 0, dest, 0), csSuccess) << c.width;
    // An empty blob gives a zero image of the destination's full width.
    EXPECT_EQ(Bytes(dest, c.width), std::string(c.width, '\0')) << c.width;
    // The byte just past the width keeps 0xEE, so the converter writes exactly width bytes.
    EXPECT_EQ(dest[c.width], 0xEE) << c.width;
  }
}

TEST(LobConverters, WrongSizesAndImpossibleValues) {
  ConverterCall call;
  BlobSlot three("\x01\x02\x03"), five("\x01\x02\x03\x04\x05");
  int32_t v = 0x7F7F7F7F;
  // Three bytes cannot be an Int32 image; without ignore the destination keeps 0x7F7F7F7F.
  EXPECT_EQ(call(DC::BlobToInt32, three.slot(), 0, &v, 0), csInvalidBlobValue);
  EXPECT_EQ(v, 0x7F7F7F7F);
  EXPECT_EQ(call(DC::BlobToInt32, three.slot(), 0, &v, 0, true), csInvalidBlobValue);
  // With ignore the three bytes fill the low bytes and the fourth keeps its old 0x7F.
  EXPECT_EQ(v, 0x7F030201);
  EXPECT_EQ(call(DC::BlobToInt32, five.slot(), 0, &v, 0, true), csInvalidBlobValue);
  // Five bytes are also wrong, and with ignore only the first four are taken.
  EXPECT_EQ(v, 0x04030201);

  BlobSlot minusOne(std::string(4, '\xFF'));
  int32_t day = 0;
  // Four 0xFF bytes give day -1; without ignore that day is still written and the status reports
  // it invalid.
  EXPECT_EQ(call(DC::BlobToDate, minusOne.slot(), 0, &day, 0), csInvalidDateTimeValue);
  EXPECT_EQ(day, -1);
  EXPECT_EQ(call(DC::BlobToDate, minusOne.slot(), 0, &day, 0, true), csInvalidDateTimeValue);
  // With ignore the invalid day is replaced by 693594.
  EXPECT_EQ(day, 693594);

  BlobSlot seven(std::string(7, '\x01'));
  double ms = 0;
  EXPECT_EQ(call(DC::BlobToDateTime, seven.slot(), 0, &ms, 0, true), csInvalidBlobValue);
  // A wrong size for a date-time writes the substitute day 693594 in milliseconds (86400000 a day)
  // instead of the partial bytes.
  EXPECT_EQ(ms, 693594.0 * 86400000.0);

  BlobSlot one("\x01");
  uint16_t word = 0;
  EXPECT_EQ(call(DC::BlobToBoolean, one.slot(), 0, &word, 0, true), csInvalidBlobValue);
  // One byte is the wrong size for a Boolean, yet with ignore its non-zero value still gives
  // 0xFFFF.
  EXPECT_EQ(word, 0xFFFF);

  struct StampCase {
    TSQLTimeStamp stamp;
    TConvertStatus status;
  } stamps[] = {
      {{2023, 13, 1, 0, 0, 0, 0}, csInvalidSQLTimeStampValue},
      {{2023, 2, 29, 0, 0, 0, 0}, csInvalidSQLTimeStampValue},
      {{2024, 2, 29, 23, 59, 59, 999}, csSuccess},
      {{0, 0, 0, 12, 30, 0, 0}, csSuccess},
      {{2024, 1, 1, 24, 0, 0, 0}, csInvalidSQLTimeStampValue},
  };
  for (const auto &c : stamps) {
    BlobSlot b(Bytes(&c.stamp, 16));
    // The non-zero start shows whether the converter wrote the stamp.
    TSQLTimeStamp dest{1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(call(DC::BlobToSQLTimeStamp, b.slot(), 0, &dest, 0), c.status);
    EXPECT_EQ(dest.Year, c.status == csSuccess ? c.stamp.Year : 1);
    EXPECT_EQ(call(DC::BlobToSQLTimeStamp, b.slot(), 0, &dest, 0, true), c.status);
    // With ignore a failed stamp writes a year of 1899; without ignore the year stays 1.
    EXPECT_EQ(dest.Year, c.status == csSuccess ? c.stamp.Year : 1899);
  }
  TSQLTimeStampOffset offset{2024, 5, 1, 8, 0, 0, 0, -11, 75};
  BlobSlot b(Bytes(&offset, 20));
  TSQLTimeStampOffset dest{};
  // A zone minute of 75 is invalid; with ignore the other fields are kept and only TimeZoneMinute
  // is set to 0.
  EXPECT_EQ(call(DC::BlobToSQLTimeStampOffset, b.slot(), 0, &dest, 0, true), csInvalidSQLTimeStampValue);
  EXPECT_EQ(dest.Month, 5);
  EXPECT_EQ(dest.TimeZoneHour, -11);
  EXPECT_EQ(dest.TimeZoneMinute, 0);
}

TEST(LobConverters, TextReaders) {
  ConverterCall call;
  BlobSlot memo("0123456789");
  char text[16];
  std::memset(text, 'z', sizeof text);
  // Ten characters do not fit a limit of 8; without ignore nothing is written.
  EXPECT_EQ(call(DC::BlobToString, memo.slot(), 0, text, 8), csStringTruncated);
  EXPECT_EQ(text[0], 'z');
  EXPECT_EQ(call(DC::BlobToString, memo.slot(), 0, text, 8, true), csStringTruncated);
  // With ignore eight characters are copied and a terminator follows them.
  EXPECT_EQ(std::string(text), "01234567");
  // Reading starts at offset 4, SourceLength reports the 6 characters taken and SourceOffset reads
  // back as 0.
  EXPECT_EQ(call(DC::BlobToString, memo.slot(), 0, text, 15, false, 4), csSuccess);
  EXPECT_EQ(std::string(text), "456789");
  EXPECT_EQ(call.Info.SourceLength, 6);
  EXPECT_EQ(call.Info.SourceOffset, 0);
  void *slot = nullptr;
  // The text is placed in a new heap block whose pointer goes into the slot, and the block is
  // freed through the call's heap.
  EXPECT_EQ(call(DC::BlobToHeapString, memo.slot(), 0, &slot, 10), csSuccess);
  EXPECT_EQ(std::string(static_cast<char *>(slot)), "0123456789");
  call.Heap.DisposeBuf(slot);

  BlobSlot fiveBytes("A\0B\0C", false);
  // The constructor stops at the first zero byte of the literal, so the blob is cleared and the
  // five bytes are written explicitly.
  fiveBytes.blob->Clear();
  fiveBytes.blob->Write(0, 5, "A\0B\0C");
  char16_t wide[16];
  // The bytes are read as UTF-16 units; the final odd byte does not make a unit, which leaves
  // "AB".
  EXPECT_EQ(call(DC::BlobToWideString, fiveBytes.slot(), 0, wide, 15), csSuccess);
  EXPECT_EQ(std::u16string(wide), u"AB");

  BlobSlot ansi("caf\xC3\xA9");
  EXPECT_EQ(call(DC::MemoToWideString, ansi.slot(), 0, wide, 15), csSuccess);
  EXPECT_EQ(std::u16string(wide), u"caf\u00E9");
  // The five UTF-8 bytes decode to four UTF-16 units, and SourceLength counts those units.
  EXPECT_EQ(call.Info.SourceLength, 4);

  BlobSlot wideMemo(std::u16string(u"caf\u00E9!"));
  EXPECT_EQ(call(DC::WideMemoToString, wideMemo.slot(), 0, text, 15), csSuccess);
  // A wide memo read as 8-bit text comes out as UTF-8 bytes.
  EXPECT_EQ(std::string(text), "caf\xC3\xA9!");
  EXPECT_EQ(call(DC::WideMemoToWideString, wideMemo.slot(), 0, wide, 3), csStringTruncated);
  EXPECT_EQ(call(DC::WideMemoToWideString, wideMemo.slot(), 0, wide, 3, true), csStringTruncated);
  // The limit of 3 counts UTF-16 units, so with ignore "caf" is kept of the five units.
  EXPECT_EQ(std::u16string(wide), u"caf");

  // The text width must match the reader.
  EXPECT_THROW(call(DC::WideMemoToString, memo.slot(), 0, text, 15), EAssertionFailed);
  EXPECT_THROW(call(DC::BlobToString, wideMemo.slot(), 0, text, 15), EAssertionFailed);
}

TEST(LobConverters, BinaryReadersAndVariant) {
  ConverterCall call;
  BlobSlot ten("0123456789");
  uint8_t dest[16];
  std::memset(dest, 0xEE, sizeof dest);
  // Var-bytes hold a two-byte length followed by the data; ten bytes exceed the limit of 4.
  EXPECT_EQ(call(DC::BlobToVarBytes, ten.slot(), 0, dest, 4), csBinaryTruncated);
  EXPECT_EQ(dest[0], 0xEE);
  EXPECT_EQ(call(DC::BlobToVarBytes, ten.slot(), 0, dest, 4, true), csBinaryTruncated);
  // With ignore the length field holds 4 and the data starts at the third byte.
  EXPECT_EQ(dest[0], 4);
  EXPECT_EQ(Bytes(dest + 2, 4), "0123");
  BlobSlot wide(std::u16string(u"AB"));
  EXPECT_EQ(call(DC::BlobToBytes, wide.slot(), 0, dest, 16), csSuccess);
  // A Unicode blob's content is copied as its raw bytes, two for each unit.
  EXPECT_EQ(Bytes(dest, 4), std::string("A\0B\0", 4));
  EXPECT_EQ(call.Info.DestLength, 4);

  TVariantObject *holder = new TVariantObject();
  BlobSlot empty("");
  // An empty blob gives an empty byte array in the variant.
  EXPECT_EQ(call(DC::BlobToVariant, empty.slot(), 0, &holder, 0), csSuccess);
  ASSERT_TRUE(holder->Value.IsArray());
  EXPECT_EQ(holder->Value.VArray()->ElementCount(), 0u);
  // Offset 7 of ten bytes leaves the last three.
  EXPECT_EQ(call(DC::BlobToVariant, ten.slot(), 0, &holder, 0, false, 7), csSuccess);
  ASSERT_EQ(holder->Value.VArray()->ElementCount(), 3u);
  EXPECT_EQ(Bytes(holder->Value.VArray()->Data(), 3), "789");
  holder->Release();
}

// Memo text is parsed whole, from SourceOffset, by the string converters' rules.
TEST(LobConverters, TextParsers) {
  ConverterCall call;
  struct Case {
    TConvertProc proc;
    std::string text;
    int32_t offset;
    TConvertStatus status;
    int64_t value;
  } cases[] = {
      {DC::MemoToInt32, " 42 ", 0, csSuccess, 42},
      {DC::MemoToInt32, "4.5", 0, csFractionTruncated, 4},
      {DC::MemoToInt32, "742", 1, csSuccess, 42},
      {DC::MemoToInt8, "300", 0, csValueOutOfRange, 127},
      {DC::MemoToInt32, "forty", 0, csInvalidIntegerValue, 0},
  };
  for (const auto &c : cases) {
    BlobSlot memo(c.text);
    int64_t value = 0;
    // Values are read with ignore true, so invalid text writes 0 and out-of-range text writes the
    // bound.
    EXPECT_EQ(call(c.proc, memo.slot(), 0, &value, 0, true, c.offset), c.status) << c.text;
    // Only the written width is compared: one byte for MemoToInt8 and four for the Int32
    // converters.
    EXPECT_EQ(c.proc == DC::MemoToInt8 ? int64_t(int8_t(value)) : int64_t(int32_t(value)), c.value) << c.text;
    // SourceLength counts the characters from the offset to the end, so "742" at offset 1 reports
    // 2.
    EXPECT_EQ(call.Info.SourceLength, static_cast<int32_t>(c.text.size()) - c.offset);
  }
  BlobSlot wide(std::u16string(u" -17"));
  int16_t i16 = 0;
  EXPECT_EQ(call(DC::WideMemoToInt16, wide.slot(), 0, &i16, 0), csSuccess);
  EXPECT_EQ(i16, -17);
  BlobSlot yes(std::u16string(u"true"));
  uint16_t word = 0;
  EXPECT_EQ(call(DC::WideMemoToBoolean, yes.slot(), 0, &word, 0), csSuccess);
  // The boolean text in a wide memo follows the string rules, "true" giving 0xFFFF.
  EXPECT_EQ(word, 0xFFFF);
  BlobSlot number("2.5e3");
  double d = 0;
  EXPECT_EQ(call(DC::MemoToDouble, number.slot(), 0, &d, 0), csSuccess);
  EXPECT_EQ(d, 2500.0);
  // A memo must hold 8-bit text, a wide memo UTF-16 text.
  EXPECT_THROW(call(DC::MemoToInt16, wide.slot(), 0, &i16, 0), EAssertionFailed);
  EXPECT_THROW(call(DC::WideMemoToInt16, number.slot(), 0, &i16, 0), EAssertionFailed);
}
