// Converters from dtVariant and dtGuid: the run-time's variant conversions with the destinations'
// ranges, the raw bytes of variant values, and GUID text against Python's uuid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conversion/converters_variant.h"
#include "conversion/string_binary_helpers.h"
#include "conversion/tests/converter_call.h"
#include "datamodel/blob.h"
#include "datamodel/variant_object.h"
#include "rtl/variant.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using bigcommerce::testing::ConverterCall;
using bigcommerce::testing::Lines;
using bigcommerce::testing::RunPython;
using bigcommerce::testing::SplitFields;
namespace DC = bigcommerce::TDataConverters;

namespace {

// A Variant holder in a slot for the length of a test.
struct VariantSlot {
  // Held as a pointer so slot() can give out its address: converters receive a pointer to a
  // TVariantObject pointer as their source.
  TVariantObject *object = new TVariantObject();
  explicit VariantSlot(const Variant &v) { object->Value = v; }
  // Releases the holder when the test scope ends, so the slot must outlive every converter call
  // that uses it.
  ~VariantSlot() { object->Release(); }
  void *slot() { return &object; }
};

} // namespace

TEST(VariantConverters, IntegersWithRangesAndFailures) {
  struct Case {
    TConvertProc proc;
    Variant value;
    TConvertStatus status;
    int64_t written; // under ignore
    int64_t strict;  // without ignore; 99 when nothing is written
  } cases[] = {
      {DC::VariantToInt8, Variant(int32_t(300)), csValueOutOfRange, 127, 99},
      {DC::VariantToInt8, Variant(int32_t(-300)), csValueOutOfRange, -128, 99},
      {DC::VariantToUInt16, Variant(int32_t(-5)), csValueOutOfRange, 0, 99},
      {DC::VariantToInt32, Variant(2.5), csSuccess, 2, 2},
      {DC::VariantToInt32, Variant(3.5), csSuccess, 4, 4},
      {DC::VariantToInt32, Variant("12"), csSuccess, 12, 12},
      {DC::VariantToInt32, Variant("letters"), csInvalidIntegerValue, 0, 99},
      {DC::VariantToInt32, Variant::Null(), csInvalidIntegerValue, 0, 99},
      {DC::VariantToInt32, Variant(), csSuccess, 0, 0},
      {DC::VariantToInt32, Variant(true), csSuccess, -1, -1},
      {DC::VariantToUInt32, Variant(int64_t(1) << 32), csValueOutOfRange, 4294967295LL, 99},
      {DC::VariantToUInt32, Variant(int64_t(-1)), csValueOutOfRange, 0, 99},
      {DC::VariantToInt32, Variant(int64_t(1) << 32), csValueOutOfRange, 2147483647, 99},
      {DC::VariantToInt32, Variant(-(int64_t(1) << 32)), csValueOutOfRange, -2147483648LL, 99},
      {DC::VariantToInt16, Variant(int64_t(1) << 32), csValueOutOfRange, 32767, 99},
      {DC::VariantToInt64, Variant(uint64_t(1) << 63), csValueOutOfRange, INT64_MAX, 99},
      {DC::VariantToUInt64, Variant(int64_t(-1)), csValueOutOfRange, 0, 99},
      {DC::VariantToUInt64, Variant("18446744073709551615"), csSuccess, -1, -1},
      {DC::VariantToInt64, Variant(int64_t(-1) << 40), csSuccess, -(int64_t(1) << 40), -(int64_t(1) << 40)},
  };
  ConverterCall call;
  for (const auto &c : cases) {
    VariantSlot v(c.value);
    for (bool ignore : {false, true}) {
      // dest is 64 bits wide, so narrow converters overwrite only its low bytes; the casts below
      // read those bytes at the converter's width.
      int64_t dest = 99;
      EXPECT_EQ(call(c.proc, v.slot(), 0, &dest, 0, ignore), c.status) << c.value.AsString();
      int64_t got = dest;
      if (c.proc == DC::VariantToInt8)
        got = int8_t(dest);
      else if (c.proc == DC::VariantToUInt16)
        got = uint16_t(dest);
      else if (c.proc == DC::VariantToInt16)
        got = int16_t(dest);
      else if (c.proc == DC::VariantToInt32)
        got = int32_t(dest);
      else if (c.proc == DC::VariantToUInt32)
        got = uint32_t(dest);
      // A strict failure must leave all eight bytes at 99, not just the low ones.
      if (!ignore && c.strict == 99)
        EXPECT_EQ(dest, 99) << c.value.AsString();
      else
        EXPECT_EQ(got, ignore ? c.written : c.strict) << c.value.AsString();
    }
  }
  // The largest uint64 survives the round trip whole, so the unsigned converter keeps the full
  // range.
  VariantSlot big(uint64_t(18446744073709551615ULL));
  uint64_t u = 0;
  EXPECT_EQ(call(DC::VariantToUInt64, big.slot(), 0, &u, 0), csSuccess);
  EXPECT_EQ(u, 18446744073709551615ULL);
}

// A failure without ignore leaves the destination as it was (d stays 1.25); with ignore it writes
// zero and still returns the failing status. Currency{12345} reads as 1.2345, and "1.25" stores
// 12500 as BCD, both with four implied decimals.
TEST(VariantConverters, FloatsDecimalsAndBooleans) {
  ConverterCall call;
  VariantSlot text("1.25"), bad("x1"), null(Variant::Null()), zero(0.0), cur(Currency{12345});
  double d = 7;
  EXPECT_EQ(call(DC::VariantToDouble, text.slot(), 0, &d, 0), csSuccess);
  EXPECT_EQ(d, 1.25);
  EXPECT_EQ(call(DC::VariantToDouble, bad.slot(), 0, &d, 0), csInvalidNumericValue);
  EXPECT_EQ(d, 1.25);
  EXPECT_EQ(call(DC::VariantToDouble, bad.slot(), 0, &d, 0, true), csInvalidNumericValue);
  EXPECT_EQ(d, 0.0);
  float f = 0;
  EXPECT_EQ(call(DC::VariantToSingle, cur.slot(), 0, &f, 0), csSuccess);
  EXPECT_EQ(f, 1.2345f);
  int64_t bcd = 0;
  EXPECT_EQ(call(DC::VariantToBCD, text.slot(), 0, &bcd, 0), csSuccess);
  EXPECT_EQ(bcd, 12500);
  EXPECT_EQ(call(DC::VariantToBCD, null.slot(), 0, &bcd, 0, true), csInvalidNumericValue);
  EXPECT_EQ(bcd, 0);
  uint8_t fmt[34];
  EXPECT_EQ(call(DC::VariantToFmtBCD, text.slot(), 0, fmt, 0), csSuccess);
  EXPECT_EQ(fmt[2], 0x12);
  uint16_t word = 3;
  // Any non-zero value, here "1.25", is stored as 0xFFFF, and zero as 0. Null fails and leaves the
  // word at 3 unless ignored.
  EXPECT_EQ(call(DC::VariantToBoolean, text.slot(), 0, &word, 0), csSuccess);
  EXPECT_EQ(word, 0xFFFF);
  EXPECT_EQ(call(DC::VariantToBoolean, zero.slot(), 0, &word, 0), csSuccess);
  EXPECT_EQ(word, 0);
  word = 3;
  EXPECT_EQ(call(DC::VariantToBoolean, null.slot(), 0, &word, 0), csInvalidBooleanValue);
  EXPECT_EQ(word, 3);
  EXPECT_EQ(call(DC::VariantToBoolean, bad.slot(), 0, &word, 0, true), csInvalidBooleanValue);
  EXPECT_EQ(word, 0);
}

// Day numbers and milliseconds agree with Python's proleptic ordinals; a date-time value before
// 1899-12-30 holds its time of day as a fraction counted away from zero.
TEST(VariantConverters, DatesAndTimes) {
  // For each date-time, Python prints the Variant date value, the proleptic ordinal and the
  // milliseconds into the day. The ordinal is what VariantToDate is expected to store, so
  // 2020-01-01 12:00 prints its day count plus 0.5.
  std::string out = RunPython(R"(
import datetime
for t in [datetime.datetime(2020, 1, 1, 12), datetime.datetime(2020, 1, 1), datetime.datetime(1850, 6, 1, 6, 30, 15, 250000)]:
    ms = t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.microsecond // 1000
    days = t.toordinal() - 693594  # days from 1899-12-30; before it the time of day counts backwards
    print(repr(days + ms / 86400000 if days >= 0 else days - ms / 86400000), t.toordinal(), ms)
)");
  ConverterCall call;
  for (const std::string &line : Lines(out)) {
    auto f = SplitFields(line);
    double value = std::stod(f[0]);
    int32_t day = std::stoi(f[1]), msecs = std::stoi(f[2]);
    VariantSlot v(Variant::FromDate(value));
    int32_t dest = -9;
    // A date destination drops any time of day, so only midnight values convert cleanly. Without
    // ignore, a truncated value leaves -9; with ignore, the day is written anyway.
    TConvertStatus dateStatus = msecs == 0 ? csSuccess : csDataTruncated;
    EXPECT_EQ(call(DC::VariantToDate, v.slot(), 0, &dest, 0), dateStatus) << line;
    EXPECT_EQ(dest, msecs == 0 ? day : -9) << line;
    EXPECT_EQ(call(DC::VariantToDate, v.slot(), 0, &dest, 0, true), dateStatus) << line;
    EXPECT_EQ(dest, day) << line;
    // VariantToTime reports truncation for every line, since each value also carries a date part,
    // yet with ignore it writes the milliseconds.
    EXPECT_EQ(call(DC::VariantToTime, v.slot(), 0, &dest, 0, true), csDataTruncated) << line;
    EXPECT_EQ(dest, msecs) << line;
    double ms = 0;
    // The date-time destination is a double count of milliseconds: ordinal day times 86400000 plus
    // the time of day.
    EXPECT_EQ(call(DC::VariantToDateTime, v.slot(), 0, &ms, 0), csSuccess) << line;
    EXPECT_EQ(ms, double(day) * 86400000.0 + msecs) << line;
  }
  VariantSlot timeOnly(Variant::FromDate(0.5)), null(Variant::Null());
  int32_t t = 0;
  // 0.5 has no date part, so it converts cleanly to 43200000 ms, which is noon.
  EXPECT_EQ(call(DC::VariantToTime, timeOnly.slot(), 0, &t, 0), csSuccess);
  EXPECT_EQ(t, 43200000);
  t = 5;
  EXPECT_EQ(call(DC::VariantToTime, null.slot(), 0, &t, 0), csInvalidDateTimeValue);
  EXPECT_EQ(t, 5);
  EXPECT_EQ(call(DC::VariantToDate, null.slot(), 0, &t, 0, true), csInvalidDateTimeValue);
  EXPECT_EQ(t, 0);
}

// VariantToString writes the text and sets SourceLength to its length. Null and an empty Variant
// both give "", true gives "True", and date 0.75 gives "18:00:00". The heap form allocates a wide
// copy, which is freed through the same Heap.
TEST(VariantConverters, TextDestinations) {
  ConverterCall call;
  struct Case {
    Variant value;
    std::string text;
  } cases[] = {{Variant::Null(), ""}, {Variant(), ""}, {Variant(int32_t(-42)), "-42"},
               {Variant(true), "True"}, {Variant(u"wide"), "wide"}, {Variant("narrow"), "narrow"},
               {Variant::FromDate(0.75), "18:00:00"}};
  for (const auto &c : cases) {
    VariantSlot v(c.value);
    char text[16] = "zzz";
    EXPECT_EQ(call(DC::VariantToString, v.slot(), 0, text, 15), csSuccess);
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(call.Info.SourceLength, static_cast<int32_t>(c.text.size()));
    void *slot = nullptr;
    EXPECT_EQ(call(DC::VariantToHeapWideString, v.slot(), 0, &slot, 15), csSuccess);
    EXPECT_EQ(std::u16string(static_cast<char16_t *>(slot)), std::u16string(c.text.begin(), c.text.end()));
    call.Heap.DisposeBuf(slot);
  }
  VariantSlot longText("abcdef"), array(VarArrayCreate({0, 1}, varByte));
  char text[16];
  // A size of 3 cuts "abcdef"; with ignore, the first three characters "abc" are written.
  EXPECT_EQ(call(DC::VariantToString, longText.slot(), 0, text, 3), csStringTruncated);
  EXPECT_EQ(call(DC::VariantToString, longText.slot(), 0, text, 3, true), csStringTruncated);
  EXPECT_EQ(std::string(text), "abc");
  std::strcpy(text, "keep");
  // A byte array has no text form: the strict call leaves "keep", while the ignoring call writes
  // "" and reports success.
  EXPECT_EQ(call(DC::VariantToString, array.slot(), 0, text, 15), csInvalidDataMapping);
  EXPECT_EQ(std::string(text), "keep");
  EXPECT_EQ(call(DC::VariantToString, array.slot(), 0, text, 15, true), csSuccess);
  EXPECT_EQ(std::string(text), "");
}

// Fills a ten-byte array with the values 1 through 10 for the byte destinations below.
TEST(VariantConverters, RawBytes) {
  ConverterCall call;
  Variant ten = VarArrayCreate({0, 9}, varByte);
  for (int i = 0; i < 10; ++i)
    static_cast<uint8_t *>(ten.VArray()->Data())[i] = static_cast<uint8_t>(i + 1);
  VariantSlot array(ten), empty{Variant()}, two("ab"), unicode(u"ab"), i16(int16_t(0x1234));
  uint8_t dest[16];
  std::memset(dest, 0xEE, sizeof dest);
  // Var-bytes output is a two-byte length followed by the data. Size 4 cuts ten bytes: strict
  // writes nothing, while ignore writes length 4 and the bytes 1..4 at positions 2..5. An empty
  // Variant succeeds without touching dest.
  EXPECT_EQ(call(DC::VariantToVarBytes, array.slot(), 0, dest, 4), csBinaryTruncated);
  EXPECT_EQ(dest[0], 0xEE);
  EXPECT_EQ(call(DC::VariantToVarBytes, array.slot(), 0, dest, 4, true), csBinaryTruncated);
  EXPECT_EQ(dest[0], 4);
  EXPECT_EQ(dest[5], 4);
  EXPECT_EQ(call(DC::VariantToVarBytes, empty.slot(), 0, dest, 4), csSuccess);
  EXPECT_EQ(dest[0], 4);
  // Narrow text is copied with its terminator, 3 bytes for "ab", while wide text is refused. An
  // int16 is copied as its raw bytes, low byte first.
  EXPECT_EQ(call(DC::VariantToBytes, two.slot(), 0, dest, 16), csSuccess);
  EXPECT_EQ(call.Info.DestLength, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(dest), 3), std::string("ab\0", 3));
  EXPECT_EQ(call(DC::VariantToBytes, unicode.slot(), 0, dest, 16), csInvalidDataMapping);
  EXPECT_EQ(call(DC::VariantToBytes, i16.slot(), 0, dest, 16), csSuccess);
  EXPECT_EQ(dest[0], 0x34);
  EXPECT_EQ(dest[1], 0x12);

  // The converter fills the blob the test passes in with the array's 10 bytes; the test created
  // the blob and releases it.
  TBlob *blob = new TBlob(false);
  EXPECT_EQ(call(DC::VariantToBlob, array.slot(), 0, &blob, 0), csSuccess);
  EXPECT_EQ(blob->GetSize(), 10u);
  blob->Release();
  void *slot = nullptr;
  // With 8 as the final argument, only the source bytes from position 8 onward (9 and 10) are
  // stored, so the length is 2 and the first data byte is 9.
  EXPECT_EQ(call(DC::VariantToHeapVarBytes, array.slot(), 0, &slot, 100, false, 8), csSuccess);
  EXPECT_EQ(static_cast<uint8_t *>(slot)[0], 2);
  EXPECT_EQ(static_cast<uint8_t *>(slot)[2], 9);
  call.Heap.DisposeBuf(slot);
}

// GUID text gives its digits as bytes in text order, as Python's uuid reads them.
TEST(GuidConverters, BytesInTextOrder) {
  // A fixed seed gives the same three GUIDs on every run. Python prints each as braced upper-case
  // text and as the hex of uuid.bytes, which keeps text order.
  std::string out = RunPython(R"(
import uuid, random
random.seed(5)
for _ in range(3):
    u = uuid.UUID(int=random.getrandbits(128))
    print('{' + str(u).upper() + '}', u.bytes.hex())
)");
  ConverterCall call;
  for (const std::string &line : Lines(out)) {
    auto f = SplitFields(line);
    std::string lower = f[0];
    for (char &c : lower)
      c = static_cast<char>(std::tolower(c));
    std::string bare = f[0].substr(1, 36);
    // Braced upper case, braced lower case and the bare 36-character form must all give the same
    // 16 bytes and SourceLength 16.
    for (const std::string &text : {f[0], lower, bare}) {
      uint8_t dest[16];
      ASSERT_EQ(call(DC::GuidToBytes, text.c_str(), static_cast<int32_t>(text.size()), dest, 16), csSuccess);
      std::string hex;
      char pair[3];
      for (uint8_t b : dest) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
      }
      EXPECT_EQ(hex, f[1]) << text;
      EXPECT_EQ(call.Info.SourceLength, 16);
    }
    void *slot = nullptr;
    EXPECT_EQ(call(DC::GuidToHeapVarBytes, f[0].c_str(), 38, &slot, 16), csSuccess);
    // The heap var-bytes copy starts with its length, 16.
    EXPECT_EQ(static_cast<uint8_t *>(slot)[0], 16);
    call.Heap.DisposeBuf(slot);
  }
  // Text that is no GUID is refused; ignoring the error writes zero bytes where digits cannot be
  // read and still reports the status.
  const std::string malformed = "{0102XY00-0000-0000-0000-000000000000}";
  uint8_t dest[18];
  std::memset(dest, 0xEE, sizeof dest);
  // Strict parsing leaves dest untouched. With ignore, the two pairs before "XY", 01 and 02, are
  // kept and the remaining 14 bytes are zeroed.
  EXPECT_EQ(call(DC::GuidToBytes, malformed.c_str(), 38, dest, 16), csInvalidGUIDValue);
  EXPECT_EQ(dest[0], 0xEE);
  EXPECT_EQ(call(DC::GuidToBytes, malformed.c_str(), 38, dest, 16, true), csInvalidGUIDValue);
  EXPECT_EQ(dest[0], 1);
  EXPECT_EQ(dest[1], 2);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(dest + 2), 14), std::string(14, '\0'));
  // One digit short, a non-hex character, and empty text; the heap forms leave the slot null when
  // the text is refused.
  for (const char *bad : {"{01020304-0506-0708-090a-0b0c0d0e0f1}", "0102030405060708090a0b0c0d0e0f1g", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(call(DC::GuidToBytes, bad, int32_t(std::strlen(bad)), dest, 16, true), csInvalidGUIDValue);
    void *slot = nullptr;
    EXPECT_EQ(call(DC::GuidToHeapBytes, bad, int32_t(std::strlen(bad)), &slot, 16), csInvalidGUIDValue);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(call(DC::GuidToHeapVarBytes, bad, int32_t(std::strlen(bad)), &slot, 16, true),
              csInvalidGUIDValue);
    call.Heap.DisposeBuf(slot);
  }
  // A GUID cut to fit reports the cut, with or without ignoring it.
  const std::string guid = "{01020304-0506-0708-090A-0B0C0D0E0F10}";
  std::memset(dest, 0xEE, sizeof dest);
  // Size 8 cuts the 16 bytes: strict writes nothing, while ignore writes bytes 1..8 and leaves
  // byte 8 untouched.
  EXPECT_EQ(call(DC::GuidToBytes, guid.c_str(), 38, dest, 8), csBinaryTruncated);
  EXPECT_EQ(dest[0], 0xEE);
  EXPECT_EQ(call(DC::GuidToBytes, guid.c_str(), 38, dest, 8, true), csBinaryTruncated);
  EXPECT_EQ(dest[0], 1);
  EXPECT_EQ(dest[7], 8);
  EXPECT_EQ(dest[8], 0xEE);
  // A short var-bytes destination never gets a length beyond what it holds.
  std::memset(dest, 0xEE, sizeof dest);
  // With ignore, a length of 8 plus eight data bytes fill positions 0..9 and byte 10 is untouched;
  // strict sets the length to 0.
  EXPECT_EQ(call(DC::GuidToVarBytes, guid.c_str(), 38, dest, 8, true), csBinaryTruncated);
  EXPECT_EQ(dest[0], 8);
  EXPECT_EQ(dest[10], 0xEE);
  EXPECT_EQ(call(DC::GuidToVarBytes, guid.c_str(), 38, dest, 8), csBinaryTruncated);
  EXPECT_EQ(dest[0], 0);
}

// GuidToString copies the text as is, mixed case included. A size of 36 is too small for 38
// characters and leaves the destination untouched, while source length -1 makes the converter
// measure the text, giving DestLength 38.
TEST(GuidConverters, TextCopies) {
  ConverterCall call;
  const std::string guid = "{6b29fc40-CA47-1067-B31D-00DD010662DA}";
  char text[40];
  EXPECT_EQ(call(DC::GuidToString, guid.c_str(), 38, text, 38), csSuccess);
  EXPECT_EQ(std::string(text), guid);
  std::strcpy(text, "keep");
  EXPECT_EQ(call(DC::GuidToString, guid.c_str(), 38, text, 36), csStringTruncated);
  EXPECT_EQ(std::string(text), "keep");
  EXPECT_EQ(call(DC::GuidToString, guid.c_str(), -1, text, 38), csSuccess);
  EXPECT_EQ(call.Info.DestLength, 38);
  char16_t wide[40];
  // The wide and heap copies must match the same 38 characters.
  EXPECT_EQ(call(DC::GuidToWideString, guid.c_str(), 38, wide, 38, false, 5), csSuccess);
  EXPECT_EQ(std::u16string(wide), std::u16string(guid.begin(), guid.end()));
  void *slot = nullptr;
  EXPECT_EQ(call(DC::GuidToHeapString, guid.c_str(), 38, &slot, 38), csSuccess);
  EXPECT_EQ(std::string(static_cast<char *>(slot)), guid);
  call.Heap.DisposeBuf(slot);
}
