// Converters from 8-bit and UTF-16 text, in the record and in heap blocks; the character-set route is
// checked against Python's codecs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "conversion/converter_manager.h"
#include "conversion/converter_registration.h"
#include "conversion/converters_text.h"
#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "datamodel/string_heap.h"
#include "datamodel/variant_object.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using bigcommerce::testing::Lines;
using bigcommerce::testing::RunPython;
using bigcommerce::testing::SplitFields;

namespace {

// The format settings and code page are process-wide defaults, so SetUp saves and changes them and
// TearDown puts them back.
class TextConverters : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = DefaultFormatSettings();
    savedPage_ = DefaultSystemCodePage();
    // With UTF-8 as the system code page, 8-bit text means UTF-8 bytes.
    SetDefaultSystemCodePage(CP_UTF8);
    TFormatSettings &fs = DefaultFormatSettings();
    // Day, month, year with '-' between the parts is what "25-12-2024" needs.
    fs.ShortDateFormat = "d/m/y";
    fs.DateSeparator = '-';
    fs.LongTimeFormat = "hh:nn:ss";
    fs.TimeSeparator = ':';
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
  }
  void TearDown() override {
    DefaultFormatSettings() = saved_;
    SetDefaultSystemCodePage(savedPage_);
  }

  // Runs `proc` on a source given as a pointer to its characters (or to its heap slot).
  TConvertStatus Run(TConvertProc proc, const void *source, int32_t sourceLength, void *dest,
                     int32_t destLength, bool ignore = false, const std::string &format = "") {
    // A fresh TConvertInfo each call keeps values from an earlier call out; info_ stays readable
    // afterwards for the lengths written back.
    info_ = TConvertInfo();
    info_.Source = const_cast<void *>(source);
    info_.SourceLength = sourceLength;
    info_.Dest = dest;
    info_.DestLength = destLength;
    info_.IgnoreConvertErrors = ignore;
    info_.Format = format;
    info_.FormatSettings = &DefaultFormatSettings();
    info_.StringHeap = &heap_;
    return proc(info_);
  }

  TStringHeap heap_;
  TConvertInfo info_;

private:
  TFormatSettings saved_;
  uint32_t savedPage_ = CP_UTF8;
};

} // namespace

// In-record and heap members, 8-bit and UTF-16 sources, give the same values for the same text.
TEST_F(TextConverters, ParsedDestinationsAgreeAcrossSourceForms) {
  struct Case {
    const char *text;
    uint16_t dest; // dtInt8, dtUInt8, dtInt32, dtDate or dtBoolean
    TConvertProc narrow, heapNarrow, wide, heapWide;
    TConvertStatus status;
    int64_t value; // with errors ignored
  };
// Expands to the four converters for one destination: 8-bit, 8-bit in a heap block, UTF-16 and
// UTF-16 in a heap block.
#define PROCS(D)                                                                                             \
  TDataConverters::StringTo##D, TDataConverters::HeapStringTo##D, TDataConverters::WideStringTo##D,          \
      TDataConverters::HeapWideStringTo##D
  // '$' is hexadecimal, '%' binary and '&' octal, so "-&17" is -15 and "&18" is invalid; all 64
  // bits set into Int8 read as -1 and fit; ',' and full-width digits are rejected; a time after
  // the date gives csDataTruncated.
  const Case cases[] = {
      {"12", dtInt8, PROCS(Int8), csSuccess, 12},
      {" 300 ", dtInt8, PROCS(Int8), csValueOutOfRange, 127},
      {"-1", dtUInt8, PROCS(UInt8), csValueOutOfRange, 0},
      {"2.7", dtInt32, PROCS(Int32), csFractionTruncated, 2},
      {"$FF", dtInt32, PROCS(Int32), csSuccess, 255},
      {" %11111111", dtInt32, PROCS(Int32), csSuccess, 255},
      {"-&17", dtInt32, PROCS(Int32), csSuccess, -15},
      {"&18", dtInt32, PROCS(Int32), csInvalidIntegerValue, 0},
      {"$FFFFFFFFFFFFFFFF", dtInt8, PROCS(Int8), csSuccess, -1},
      {"1e30", dtInt32, PROCS(Int32), csValueOutOfRange, 0},
      {"1,000", dtInt32, PROCS(Int32), csInvalidIntegerValue, 0},
      {"\xEF\xBC\x91\xEF\xBC\x92", dtInt32, PROCS(Int32), csInvalidIntegerValue, 0}, // full-width digits
      {"FALSE", dtBoolean, PROCS(Boolean), csSuccess, 0},
      {"yes", dtBoolean, PROCS(Boolean), csInvalidBooleanValue, 0},
      {"25-12-2024", dtDate, PROCS(Date), csSuccess, 739245},
      {"25-12-2024 10:30", dtDate, PROCS(Date), csDataTruncated, 739245},
      {"2024-12-25", dtDate, PROCS(Date), csInvalidDateTimeValue, 693594},
  };
#undef PROCS
  for (const Case &c : cases) {
    std::string narrow = c.text;
    // The UTF-16 forms get the same text decoded from UTF-8.
    std::u16string wide = CodePageConverter(CP_UTF8).ToUnicode(narrow);
    // The heap converters take the address of a pointer to the characters, not the characters
    // themselves.
    const char *narrowBlock = narrow.c_str();
    const char16_t *wideBlock = wide.c_str();
    struct Form {
      TConvertProc proc;
      const void *source;
      int32_t length;
    } forms[] = {{c.narrow, narrow.c_str(), int32_t(narrow.size())},
                 {c.heapNarrow, &narrowBlock, int32_t(narrow.size())},
                 {c.wide, wide.c_str(), int32_t(wide.size())},
                 {c.heapWide, &wideBlock, int32_t(wide.size())}};
    for (const Form &f : forms) {
      // -99 shows whether a failing call wrote anything.
      int64_t dest = -99;
      EXPECT_EQ(Run(f.proc, f.source, f.length, &dest, 0), c.status) << c.text;
      // Only a date whose time of day was dropped is written without the flag.
      if (c.status != csSuccess && c.status != csDataTruncated) {
        EXPECT_EQ(dest, -99) << c.text;
      }
      dest = 0;
      EXPECT_EQ(Run(f.proc, f.source, f.length, &dest, 0, true), c.status) << c.text;
      // Only the destination's width is compared; a Boolean word is read as int16_t, so true would
      // read -1 and false reads 0.
      int64_t value = c.dest == dtInt8 ? int8_t(dest) : c.dest == dtBoolean ? int16_t(dest) : int32_t(dest);
      if (c.dest == dtUInt8)
        value = uint8_t(dest);
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST_F(TextConverters, TextCopiesAndTheirLengths) {
  char dest[8];
  std::strcpy(dest, "keep");
  EXPECT_EQ(Run(TDataConverters::StringToString, "ABC", 3, dest, 2), csStringTruncated);
  EXPECT_STREQ(dest, "keep");
  // Without ignore the length fields are left as they were.
  EXPECT_EQ(info_.SourceLength, 3);
  EXPECT_EQ(Run(TDataConverters::StringToString, "ABC", 3, dest, 2, true), csStringTruncated);
  EXPECT_STREQ(dest, "AB");
  // With ignore "AB" is written and DestLength reports 2.
  EXPECT_EQ(info_.DestLength, 2);
  EXPECT_EQ(Run(TDataConverters::StringToString, "", 0, dest, 4), csSuccess);
  EXPECT_STREQ(dest, "");

  // With UTF-8 the limit is judged on bytes: ete with accents is five bytes.
  const char16_t *ete = u"\u00e9t\u00e9";
  std::strcpy(dest, "keep");
  EXPECT_EQ(Run(TDataConverters::WideStringToString, ete, 3, dest, 4), csStringTruncated);
  EXPECT_STREQ(dest, "keep");
  EXPECT_EQ(Run(TDataConverters::WideStringToString, ete, 3, dest, 4, true), csStringTruncated);
  // Four bytes cut the second é after its first byte, and the terminator follows.
  EXPECT_EQ(std::memcmp(dest, "\xC3\xA9t\xC3\0", 5), 0);
  EXPECT_EQ(info_.DestLength, 4);

  // UTF-16 copies count code units and may split a surrogate pair; -1 measures to the terminator.
  char16_t wide[8];
  const char16_t *pair = u"ab\U0001F600";
  EXPECT_EQ(Run(TDataConverters::WideStringToWideString, pair, 4, wide, 3, true), csStringTruncated);
  EXPECT_EQ(std::u16string(wide), std::u16string(u"ab") + char16_t(0xD83D));
  // -1 measures "xyz" and reports 3.
  EXPECT_EQ(Run(TDataConverters::WideStringToWideString, u"xyz", -1, wide, 7), csSuccess);
  EXPECT_EQ(info_.SourceLength, 3);
  int32_t number = 5;
  // The parsing converters do not measure -1, so this text counts as invalid.
  EXPECT_EQ(Run(TDataConverters::WideStringToInt32, u"12", -1, &number, 0), csInvalidIntegerValue);

  // 8-bit text into UTF-16 and heap forms.
  EXPECT_EQ(Run(TDataConverters::StringToWideString, "\xC3\xA9t\xC3\xA9", 5, wide, 7), csSuccess);
  EXPECT_EQ(std::u16string(wide), ete);
  // Five UTF-8 bytes become three UTF-16 units, which SourceLength counts.
  EXPECT_EQ(info_.SourceLength, 3);
  void *slot = nullptr;
  const char16_t *empty = u"";
  ASSERT_EQ(Run(TDataConverters::HeapWideStringToHeapWideString, &empty, 0, &slot, 5), csSuccess);
  ASSERT_NE(slot, nullptr);
  // An empty text still gets a heap block holding just a terminator.
  EXPECT_EQ(static_cast<char16_t *>(slot)[0], 0);
  EXPECT_EQ(info_.DestLength, 0);
  const char *block = "heap text";
  // Source length 4 takes "heap" out of "heap text".
  ASSERT_EQ(Run(TDataConverters::HeapStringToHeapString, &block, 4, &slot, 10), csSuccess);
  EXPECT_STREQ(static_cast<char *>(slot), "heap");
  heap_.DisposeBuf(slot);
}

TEST_F(TextConverters, CharacterSetRouteMatchesPython) {
  // The fixed seed gives the same 60 strings each run; lone surrogates in the pool are encoded by
  // Python's 'replace' as '?'.
  std::string out = RunPython(R"(
import random
random.seed(11)
pool = ['a', 'Z', '7', ' ', '\u00e9', '\u20ac', '\u4e2d', '\U0001F600', '\ud800', '\udc00', '\uffff']
for _ in range(60):
    s = ''.join(random.choice(pool) for _ in range(random.randrange(0, 9)))
    s = s.encode('utf-16-le', 'surrogatepass').decode('utf-16-le', 'surrogatepass')  # adjacent halves pair up
    print(s.encode('utf-16-le', 'surrogatepass').hex() or '-', s.encode('utf-8', 'replace').hex() or '-')
)");
  for (const std::string &line : Lines(out)) {
    auto f = SplitFields(line);
    ASSERT_EQ(f.size(), 2u);
    std::string units = f[0] == "-" ? "" : f[0], expected = f[1] == "-" ? "" : f[1];
    // Each UTF-16 unit is four hex digits.
    std::u16string text(units.size() / 4, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = char16_t(std::stoi(units.substr(i * 4 + 2, 2) + units.substr(i * 4, 2), nullptr, 16));
    char dest[64];
    // 63 bytes hold eight units at up to four bytes each.
    ASSERT_EQ(Run(TDataConverters::WideStringToString, text.c_str(), int32_t(text.size()), dest, 63),
              csSuccess);
    std::string hex;
    // Only the DestLength bytes written are turned into hex.
    for (int32_t i = 0; i < info_.DestLength; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", uint8_t(dest[i]));
      hex += b;
    }
    EXPECT_EQ(hex, expected) << line;
  }
}

TEST_F(TextConverters, BinaryLargeObjectAndVariantDestinations) {
  uint8_t bytes[8];
  std::memset(bytes, 0xEE, sizeof bytes);
  EXPECT_EQ(Run(TDataConverters::StringToBytes, "ABC", 3, bytes, 2), csBinaryTruncated);
  EXPECT_EQ(bytes[0], 0xEE);
  EXPECT_EQ(Run(TDataConverters::StringToBytes, "ABC", 3, bytes, 2, true), csBinaryTruncated);
  // With ignore the first two bytes are copied and the third stays 0xEE.
  EXPECT_EQ(std::memcmp(bytes, "AB\xEE", 3), 0);
  EXPECT_EQ(Run(TDataConverters::StringToVarBytes, "ABC", 3, bytes, 6), csSuccess);
  EXPECT_EQ(std::memcmp(bytes,
                        "\x03\x00"
                        "ABC",
                        5),
            0);
  EXPECT_EQ(Run(TDataConverters::WideStringToBytes, u"AB", 2, bytes, 3, true), csBinaryTruncated);
  // Three bytes cut the second unit after its first byte.
  EXPECT_EQ(std::memcmp(bytes, "A\0B", 3), 0);
  EXPECT_EQ(info_.DestLength, 3);
  EXPECT_EQ(Run(TDataConverters::WideStringToVarBytes, u"AB", 2, bytes, 6), csSuccess);
  // The length field counts bytes: two units are four.
  EXPECT_EQ(std::memcmp(bytes,
                        "\x04\x00"
                        "A\0B\0",
                        6),
            0);
  void *slot = nullptr;
  const char16_t *block = u"AB";
  ASSERT_EQ(Run(TDataConverters::HeapWideStringToHeapVarBytes, &block, 2, &slot, 10), csSuccess);
  EXPECT_EQ(std::memcmp(slot,
                        "\x04\x00"
                        "A\0B\0",
                        6),
            0);
  heap_.DisposeBuf(slot);

  // Both blobs start as 8-bit blobs.
  TBlob *memo = new TBlob(false), *wideMemo = new TBlob(false);
  memo->Write(0, 3, "old");
  ASSERT_EQ(Run(TDataConverters::WideStringToMemo, u"\u00e9", 1, &memo, 0), csSuccess);
  // The old content "old" is replaced by the two UTF-8 bytes of é.
  EXPECT_EQ(memo->GetAsAnsiString(), "\xC3\xA9");
  ASSERT_EQ(Run(TDataConverters::StringToWideMemo, "hi", 2, &wideMemo, 0), csSuccess);
  // An empty 8-bit blob becomes Unicode when UTF-16 text is written into it.
  EXPECT_TRUE(wideMemo->GetIsUnicode());
  EXPECT_EQ(wideMemo->GetSize(), 4u);
  // After that change the wide memo rejects 8-bit and memo writes with an exception.
  EXPECT_THROW(Run(TDataConverters::StringToBlob, "x", 1, &wideMemo, 0), EAssertionFailed);
  EXPECT_THROW(Run(TDataConverters::WideStringToMemo, u"x", 1, &wideMemo, 0), EAssertionFailed);
  // UTF-16 text goes into a plain blob as its bytes, whatever the blob's width.
  ASSERT_EQ(Run(TDataConverters::WideStringToBlob, u"AB", 2, &memo, 0), csSuccess);
  EXPECT_EQ(memo->GetSize(), 4u);
  // A limit of 2 cuts three units.
  EXPECT_EQ(Run(TDataConverters::WideStringToWideMemo, u"ABC", 3, &wideMemo, 2), csStringTruncated);
  memo->Release();
  wideMemo->Release();

  TVariantObject *holder = new TVariantObject();
  ASSERT_EQ(Run(TDataConverters::WideStringToVariant, u"v", 1, &holder, 0), csSuccess);
  EXPECT_EQ(holder->Value.VType(), varOleStr);
  ASSERT_EQ(Run(TDataConverters::StringToVariant, " v ", 3, &holder, 0), csSuccess);
  EXPECT_EQ(holder->Value.VType(), varString);
  // Blanks are kept in text variants; only the parsers trim them.
  EXPECT_EQ(holder->Value.AsString(), " v ");
  holder->Release();
}

TEST_F(TextConverters, GuidAndTimestampDestinations) {
  char guid[40];
  ASSERT_EQ(Run(TDataConverters::StringToGuid, "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", 36, guid, 38),
            csSuccess);
  // 36 characters get braces, 38 in all.
  EXPECT_STREQ(guid, "{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}");
  EXPECT_EQ(info_.DestLength, 38);
  // One hex digit short in the last group makes the text invalid.
  EXPECT_EQ(Run(TDataConverters::WideStringToGuid, u"{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5}", 37, guid, 38),
            csInvalidGUIDValue);

  // In the record the caller's patterns rule ("d/m/y hh:nn:ss" has no '-', so '.' separates).
  TSQLTimeStamp ts{};
  // '.' separates the date parts, and the time follows the long time pattern.
  EXPECT_EQ(Run(TDataConverters::StringToSQLTimeStamp, "25.12.2024 10:30:00", 19, &ts, 0), csSuccess);
  EXPECT_EQ(ts.Year, 2024);
  EXPECT_EQ(ts.Hour, 10);
  // '-', the configured separator, is rejected here.
  EXPECT_EQ(Run(TDataConverters::StringToSQLTimeStamp, "25-12-2024 10:30:00", 19, &ts, 0),
            csInvalidDateTimeValue);
  const char *block = "2024-12-25 10:30:00.5";
  EXPECT_EQ(Run(TDataConverters::HeapStringToSQLTimeStamp, &block, 21, &ts, 0, false, "yyyy-mm-dd hh:nn:ss"),
            csSuccess);
  // The fraction .5 is stored as 500.
  EXPECT_EQ(ts.Fractions, 500u);
  // A fraction with a non-digit is no timestamp; it never raises out of a converter.
  EXPECT_EQ(Run(TDataConverters::WideStringToSQLTimeStamp, u"2024-12-25 10:30:00.5x", 22, &ts, 0, true,
                "yyyy-mm-dd hh:nn:ss"),
            csInvalidDateTimeValue);
  // With ignore the failed stamp writes the year 1899.
  EXPECT_EQ(ts.Year, 1899);

  TSQLTimeStampOffset tso{};
  tso.TimeZoneHour = 3;
  ASSERT_EQ(Run(TDataConverters::StringToSQLTimeStampOffset, "2024-12-25 10:30:00", 19, &tso, 0, false,
                "yyyy-mm-dd hh:nn:ss"),
            csSuccess);
  EXPECT_EQ(tso.Day, 25);
  // Text without a zone resets TimeZoneHour from 3 to 0.
  EXPECT_EQ(tso.TimeZoneHour, 0);

  double ms = 0;
  EXPECT_EQ(Run(TDataConverters::StringToDateTime, "2024.12.25 10:30", 16, &ms, 0, false, "yyyy/mm/dd hh:nn"),
            csSuccess);
  // The day count 739245 at 86400000 ms a day plus 10:30, which is 10 * 3600000 + 30 * 60000 =
  // 37800000 ms.
  EXPECT_EQ(ms, 739245.0 * 86400000.0 + 37800000.0);
  int32_t time = 0;
  EXPECT_EQ(Run(TDataConverters::StringToTime, "1:05 PM", 7, &time, 0), csSuccess);
  // "1:05 PM" is 13:05 in milliseconds from midnight.
  EXPECT_EQ(time, 13 * 3600000 + 5 * 60000);
}

// Floats and decimals read the same text by different rules: ',' is a thousands separator only for
// the decimal types, and the empty text is a decimal zero but no float.
TEST_F(TextConverters, FloatAndDecimalDestinations) {
  struct Case {
    const char *text;
    TConvertProc proc;
    TConvertStatus status;
    double value; // the value read back, with errors ignored
  } cases[] = {
      {"-", TDataConverters::StringToDouble, csInvalidNumericValue, 0},
      {"1,000", TDataConverters::StringToDouble, csInvalidNumericValue, 0},
      {"1,000", TDataConverters::StringToBCD, csSuccess, 1000},
      {"", TDataConverters::StringToBCD, csSuccess, 0},
      {"12.5", TDataConverters::StringToBCD, csSuccess, 12.5},
      {"inf", TDataConverters::StringToDouble, csSuccess, HUGE_VAL},
  };
  for (const Case &c : cases) {
    int64_t slot = 0;
    // Every case runs with ignore true and writes into an eight-byte slot.
    TConvertStatus status = Run(c.proc, c.text, int32_t(std::strlen(c.text)), &slot, 0, true);
    EXPECT_EQ(status, c.status) << c.text;
    double value;
    if (c.proc == TDataConverters::StringToBCD)
      value = double(slot) / 10000.0;
    else
      std::memcpy(&value, &slot, 8);
    EXPECT_EQ(value, c.value) << c.text;
  }
  float single = 1;
  // "inf" is a double infinity but out of range for a single and for an Int32.
  EXPECT_EQ(Run(TDataConverters::StringToSingle, "inf", 3, &single, 0), csValueOutOfRange);
  int32_t number = 1;
  EXPECT_EQ(Run(TDataConverters::StringToInt32, "inf", 3, &number, 0), csValueOutOfRange);
}

TEST(TextConverterRegistration, PairsFindTheirConverters) {
  TConverterManager manager;
  RegisterDefaultOnDemandConverters(manager);
  struct Case {
    uint16_t from, to;
    TConvertProc get;
  } cases[] = {
      {dtString, dtInt8, TDataConverters::StringToInt8},
      {dtHeapWideString, dtGuid, TDataConverters::HeapWideStringToGuid},
      {dtString, dtMemo, TDataConverters::StringToBlob},
      {dtWideString, dtCurrency, TDataConverters::WideStringToDouble},
      {dtInt8, dtString, nullptr},
  };
  for (const Case &c : cases) {
    TOnDemandConverter *entry = manager.FindOnDemandConverter(c.from, c.to);
    ASSERT_NE(entry, nullptr) << c.from << " " << c.to;
    if (c.get) {
      // dtWideString to dtCurrency is served by the double converter.
      EXPECT_EQ(entry->GetDataProc, c.get);
    } else {
      // For dtInt8 to dtString the registered text converter is the Put direction.
      EXPECT_EQ(entry->PutDataProc, TDataConverters::StringToInt8);
    }
  }
  // Text is written into a stored blob through the reverse pair only.
  EXPECT_EQ(manager.FindOnDemandConverter(dtString, dtBlob), nullptr);
  // The reverse pair writes 8-bit text into a blob with StringToBlob.
  EXPECT_EQ(manager.FindOnDemandConverter(dtBlob, dtString)->PutDataProc, TDataConverters::StringToBlob);
}
