// Converters from dtBytes, dtVarBytes, dtHeapBytes and dtHeapVarBytes: byte images checked against
// Python's struct, GUID text against Python's uuid.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "conversion/converters_binary.h"
#include "conversion/image_values.h"
#include "conversion/string_binary_helpers.h"
#include "conversion/tests/converter_call.h"
#include "datamodel/blob.h"
#include "datamodel/variant_object.h"
#include "rtl/memory.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using bigcommerce::testing::ConverterCall;
using bigcommerce::testing::Lines;
using bigcommerce::testing::RunPython;
using bigcommerce::testing::SplitFields;
namespace DC = bigcommerce::TDataConverters;

namespace {

// Turns each pair of hex digits into one byte, so "0aff" gives {0x0A, 0xFF}; a lone last digit is
// dropped because the loop needs two characters, and std::stoi throws on a non-hex pair.
std::vector<uint8_t> FromHex(const std::string &hex) {
  std::vector<uint8_t> r;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    r.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return r;
}

// The same bytes in each of the four source forms.
struct BinarySources {
  // `plain` holds the bytes as given; `var` holds a 16-bit count copied in host byte order, then
  // the same bytes.
  std::vector<uint8_t> plain, var;
  // Heap blocks with copies of `plain` and `var`; the tests pass the address of each pointer, so
  // the converter sees an 8-byte heap slot.
  void *heapBlock, *heapVarBlock;
  // Held by reference: the heap must outlive this object, since the destructor returns both blocks
  // to it.
  TStringHeap &heap;
  BinarySources(TStringHeap &h, const std::vector<uint8_t> &bytes) : plain(bytes), heap(h) {
    // The count is cut to 16 bits, which holds for the short images these tests use.
    uint16_t n = static_cast<uint16_t>(bytes.size());
    var.resize(bytes.size() + 2);
    std::memcpy(var.data(), &n, 2);
    std::memcpy(var.data() + 2, bytes.data(), bytes.size());
    // One byte more than the data is allocated; only the data bytes are written.
    heapBlock = heap.AllocStr(static_cast<int32_t>(plain.size()) + 1);
    std::memcpy(heapBlock, plain.data(), plain.size());
    heapVarBlock = heap.AllocStr(static_cast<int32_t>(var.size()));
    std::memcpy(heapVarBlock, var.data(), var.size());
  }
  ~BinarySources() {
    heap.DisposeBuf(heapBlock);
    heap.DisposeBuf(heapVarBlock);
  }
};

} // namespace

// Every number type reads the little-endian image Python's struct writes, from all four source forms.
TEST(BinaryConverters, NumberImagesAgreeWithStruct) {
  // Each printed line is a struct code and the hex of its little-endian packing, in the same order
  // as `rows` below.
  std::string out = RunPython(R"(
import struct
cases = [('b', -5), ('B', 250), ('h', -1234), ('H', 65000), ('i', -123456789), ('I', 4000000000),
         ('q', -(2**62) - 7), ('Q', 2**64 - 3), ('f', 3.25), ('d', -1e300)]
for code, v in cases:
    print(code, struct.pack('<' + code, v).hex())
)");
  // Row i must match Python line i; the code field is compared to catch a reordering.
  struct Row {
    const char *code;
    TConvertProc plain, var, heap, heapVar;
  } rows[] = {
      {"b", DC::BytesToInt8, DC::VarBytesToInt8, DC::HeapBytesToInt8, DC::HeapVarBytesToInt8},
      {"B", DC::BytesToUInt8, DC::VarBytesToUInt8, DC::HeapBytesToUInt8, DC::HeapVarBytesToUInt8},
      {"h", DC::BytesToInt16, DC::VarBytesToInt16, DC::HeapBytesToInt16, DC::HeapVarBytesToInt16},
      {"H", DC::BytesToUInt16, DC::VarBytesToUInt16, DC::HeapBytesToUInt16, DC::HeapVarBytesToUInt16},
      {"i", DC::BytesToInt32, DC::VarBytesToInt32, DC::HeapBytesToInt32, DC::HeapVarBytesToInt32},
      {"I", DC::BytesToUInt32, DC::VarBytesToUInt32, DC::HeapBytesToUInt32, DC::HeapVarBytesToUInt32},
      {"q", DC::BytesToInt64, DC::VarBytesToInt64, DC::HeapBytesToInt64, DC::HeapVarBytesToInt64},
      {"Q", DC::BytesToUInt64, DC::VarBytesToUInt64, DC::HeapBytesToUInt64, DC::HeapVarBytesToUInt64},
      {"f", DC::BytesToSingle, DC::VarBytesToSingle, DC::HeapBytesToSingle, DC::HeapVarBytesToSingle},
      {"d", DC::BytesToDouble, DC::VarBytesToDouble, DC::HeapBytesToDouble, DC::HeapVarBytesToDouble},
  };
  // One call object serves every row: its Heap backs the heap blocks, and its Info is rebuilt on
  // each call.
  ConverterCall call;
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), std::size(rows));
  for (size_t i = 0; i < lines.size(); ++i) {
    auto f = SplitFields(lines[i]);
    ASSERT_EQ(f[0], rows[i].code);
    std::vector<uint8_t> image = FromHex(f[1]);
    BinarySources src(call.Heap, image);
    // Every form gets the same SourceLength, including the var and heap-var forms, whose prefix
    // carries the same count.
    int32_t n = static_cast<int32_t>(image.size());
    // Plain and var forms get the data directly; heap forms get the address of the block pointer,
    // which acts as the slot.
    for (auto [proc, source] : {std::pair{rows[i].plain, static_cast<const void *>(src.plain.data())},
                                {rows[i].var, src.var.data()},
                                {rows[i].heap, &src.heapBlock},
                                {rows[i].heapVar, &src.heapVarBlock}}) {
      uint8_t dest[8];
      // Filled with 0xEE so a write of the wrong width would show; only the first image.size()
      // bytes are compared, e.g. one byte for 'b'.
      std::memset(dest, 0xEE, sizeof dest);
      EXPECT_EQ(call(proc, source, n, dest, 0), csSuccess) << f[0];
      EXPECT_EQ(std::memcmp(dest, image.data(), image.size()), 0) << f[0];
    }
  }
}

// A wrong count is reported; only under ignore are the bytes that are there copied, the rest of the
// destination keeping what it held.
TEST(BinaryConverters, WrongCountsAndDestinationChecks) {
  ConverterCall call;
  const uint8_t one[] = {1, 0, 0, 0, 9};
  int32_t i32 = 0x7F7F7F7F;
  // Four bytes {1,0,0,0} match the Int32 width and read as 1.
  EXPECT_EQ(call(DC::BytesToInt32, one, 4, &i32, 0), csSuccess);
  EXPECT_EQ(i32, 1);
  i32 = 0x7F7F7F7F;
  // Three bytes for a four-byte type is reported, and without ignore the destination is not
  // touched.
  EXPECT_EQ(call(DC::BytesToInt32, one, 3, &i32, 0), csInvalidBinaryValue);
  EXPECT_EQ(i32, 0x7F7F7F7F);
  EXPECT_EQ(call(DC::BytesToInt32, one, 3, &i32, 0, true), csInvalidBinaryValue);
  // Under ignore the three bytes 01 00 00 overwrite the low bytes of 0x7F7F7F7F and the top byte
  // stays, giving 0x7F000001.
  EXPECT_EQ(i32, 0x7F000001);
  EXPECT_EQ(call(DC::BytesToInt32, one, 5, &i32, 0, true), csInvalidBinaryValue);
  // Five bytes are still a wrong count, but under ignore only the first four are copied, so the
  // trailing 9 is lost.
  EXPECT_EQ(i32, 1);

  uint8_t ext[34];
  std::vector<uint8_t> ten(10, 0x3C), thirtyFour(34, 0x12);
  // Extended takes 10 bytes and FmtBCD 34; a count equal to the width succeeds for both.
  EXPECT_EQ(call(DC::BytesToExtended, ten.data(), 10, ext, 0), csSuccess);
  EXPECT_EQ(call(DC::BytesToFmtBCD, thirtyFour.data(), 34, ext, 0), csSuccess);
  EXPECT_EQ(ext[33], 0x12);

  uint16_t word = 7;
  const uint8_t b01[] = {0, 1, 0};
  EXPECT_EQ(call(DC::BytesToBoolean, b01, 2, &word, 0), csSuccess);
  // The two bytes {0,1} form a nonzero word, stored as 0xFFFF.
  EXPECT_EQ(word, 0xFFFF);
  EXPECT_EQ(call(DC::BytesToBoolean, b01, 1, &word, 0), csInvalidBinaryValue);
  EXPECT_EQ(word, 0xFFFF);
  EXPECT_EQ(call(DC::BytesToBoolean, b01 + 2, 1, &word, 0, true), csInvalidBinaryValue);
  // Under ignore the single zero byte yields 0, not 0xFF00: the boolean is recomputed from the
  // bytes present rather than patched byte by byte.
  EXPECT_EQ(word, 0);

  const uint8_t minusOne[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t zero[8] = {};
  struct DateCase {
    TConvertProc proc;
    const uint8_t *bytes;
    int32_t count;
    bool ignore;
    TConvertStatus status;
    int32_t value;
  } dates[] = {
      {DC::BytesToDate, minusOne, 4, false, csInvalidDateTimeValue, -1},
      {DC::BytesToDate, minusOne, 4, true, csInvalidDateTimeValue, 693594},
      {DC::BytesToDate, zero, 4, false, csSuccess, 0},
      {DC::BytesToTime, minusOne, 4, true, csInvalidDateTimeValue, 0},
      {DC::BytesToTime, minusOne, 3, true, csInvalidBinaryValue, 0x55FFFFFF},
  };
  for (const auto &c : dates) {
    // Starting from 0x55555555 shows which bytes a case wrote; the three-byte time case keeps the
    // top 0x55.
    int32_t v = 0x55555555;
    EXPECT_EQ(call(c.proc, c.bytes, c.count, &v, 0, c.ignore), c.status);
    EXPECT_EQ(v, c.value);
  }

  double ms = 1.0;
  EXPECT_EQ(call(DC::BytesToDateTime, zero, 6, &ms, 0, true), csInvalidBinaryValue);
  // Six bytes for an eight-byte date-time under ignore leave this substituted value, not a partial
  // copy.
  EXPECT_EQ(ms, 59926521600000.0);
  double negative = -86400000.0 * 3;
  ms = 1.0;
  EXPECT_EQ(call(DC::BytesToDateTime, &negative, 8, &ms, 0), csInvalidDateTimeValue);
  // Minus three days in milliseconds is rejected, yet the value is still copied without ignore.
  EXPECT_EQ(ms, negative);

  TSQLTimeStamp feb30{2024, 2, 30, 10, 0, 0, 0}, dest{1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(call(DC::BytesToSQLTimeStamp, &feb30, 16, &dest, 0), csInvalidSQLTimeStampValue);
  // Without ignore, an invalid February 30 leaves the destination unchanged.
  EXPECT_EQ(dest.Year, 1);
  EXPECT_EQ(call(DC::BytesToSQLTimeStamp, &feb30, 16, &dest, 0, true), csInvalidSQLTimeStampValue);
  // Under ignore the whole timestamp is replaced by 1899-12-30 00:00.
  EXPECT_EQ(dest.Year, 1899);
  EXPECT_EQ(dest.Month, 12);
  EXPECT_EQ(dest.Day, 30);
  EXPECT_EQ(dest.Hour, 0);
  TSQLTimeStampOffset withOffset{2024, 2, 29, 10, 0, 0, 0, 5, 75}, offsetDest{};
  EXPECT_EQ(call(DC::BytesToSQLTimeStampOffset, &withOffset, 20, &offsetDest, 0, true),
            csInvalidSQLTimeStampValue);
  // February 29 of 2024 is valid and kept; only the out-of-range offset minute 75 is rejected and
  // set to 0, while the offset hour 5 stays.
  EXPECT_EQ(offsetDest.Day, 29);
  EXPECT_EQ(offsetDest.TimeZoneHour, 5);
  EXPECT_EQ(offsetDest.TimeZoneMinute, 0);

  // A heap date member reads the block the slot refers to.
  BinarySources src(call.Heap, {0x5A, 0x95, 0x0A, 0x00});
  int32_t day = 0;
  EXPECT_EQ(call(DC::HeapBytesToDate, &src.heapBlock, 4, &day, 0), csSuccess);
  // The bytes 5A 95 0A 00 read little-endian give 0x0A955A.
  EXPECT_EQ(day, 0x0A955A);
  // After the call Info.Source points at the heap block rather than at the slot passed in.
  EXPECT_EQ(call.Info.Source, src.heapBlock);
  // A SourceLength of 0 still succeeds: the var form takes its count from the block's prefix.
  EXPECT_EQ(call(DC::HeapVarBytesToTime, &src.heapVarBlock, 0, &day, 0), csSuccess);
}

TEST(BinaryConverters, TextDestinations) {
  ConverterCall call;
  struct Case {
    std::vector<uint8_t> bytes;
    bool prefixed;
    std::u16string wide;
    std::string narrow;
  } cases[] = {
      {{0x41, 0x42, 0, 0}, false, u"\u4241", "AB"},
      {{0x41, 0x42, 0, 0}, true, std::u16string(u"\u4241\0", 2), std::string("AB\0\0", 4)},
      {{0x41, 0, 0x42, 0, 0, 0}, false, u"AB", std::string("A\0B", 3)},
      {{0x41, 0, 0x42, 0, 0x43}, false, u"ABC", std::string("A\0B\0C", 5)},
      {{0x41, 0, 0x42, 0, 0x43, 0}, true, u"ABC", std::string("A\0B\0C\0", 6)},
      {{0x41, 0, 0x42, 0, 0x43}, true, u"ABC", std::string("A\0B\0C", 5)},
      {{0, 0, 0}, false, u"", ""},
  };
  for (const auto &c : cases) {
    BinarySources src(call.Heap, c.bytes);
    int32_t n = static_cast<int32_t>(c.bytes.size());
    const void *source = c.prefixed ? static_cast<const void *>(src.var.data()) : src.plain.data();
    char narrow[16];
    // A DestLength of 15 leaves room in the 16-byte buffer for the terminator checked below; on
    // return DestLength is the character count.
    ASSERT_EQ(call(c.prefixed ? DC::VarBytesToString : DC::BytesToString, source, n, narrow, 15), csSuccess);
    EXPECT_EQ(std::string(narrow, call.Info.DestLength), c.narrow);
    EXPECT_EQ(narrow[call.Info.DestLength], '\0');
    char16_t wide[16];
    // The casts pick the converter overloads, since the wide-text helper names are overloaded in
    // TDataConverters.
    ASSERT_EQ(call(c.prefixed ? static_cast<TConvertProc>(DC::VarBytesToWideString)
                                  : static_cast<TConvertProc>(DC::BytesToWideString), source, n, wide, 15),
              csSuccess);
    EXPECT_EQ(std::u16string(wide, call.Info.DestLength), c.wide);
    // The heap forms give the same text into heap slots.
    void *slot = nullptr;
    ASSERT_EQ(call(c.prefixed ? static_cast<TConvertProc>(DC::HeapVarBytesToHeapWideString)
                             : static_cast<TConvertProc>(DC::HeapBytesToHeapWideString),
                   c.prefixed ? &src.heapVarBlock : &src.heapBlock, n, &slot, 15),
              csSuccess);
    EXPECT_EQ(std::u16string(static_cast<char16_t *>(slot), call.Info.DestLength), c.wide);
    call.Heap.DisposeBuf(slot);
  }
  // A prefix of 32768 or more counts as negative: the empty text.
  uint8_t big[4] = {0x40, 0x9C, 'x', 'y'};
  char narrow[8] = "zzz";
  EXPECT_EQ(call(DC::VarBytesToString, big, 0, narrow, 7), csSuccess);
  EXPECT_EQ(narrow[0], '\0');
  // Too long: cut only under ignore.
  std::vector<uint8_t> abc = {'a', 'b', 'c', 'd'};
  std::memset(narrow, 'z', sizeof narrow);
  // A DestLength of 2 is too short for four characters, and without ignore nothing is written.
  EXPECT_EQ(call(DC::BytesToString, abc.data(), 4, narrow, 2), csStringTruncated);
  EXPECT_EQ(narrow[0], 'z');
  EXPECT_EQ(call(DC::BytesToString, abc.data(), 4, narrow, 2, true), csStringTruncated);
  // Under ignore the first two characters are kept and terminated.
  EXPECT_EQ(std::string(narrow), "ab");
}

TEST(BinaryConverters, BinaryBlobAndVariantDestinations) {
  ConverterCall call;
  std::vector<uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t dest[16];
  std::memset(dest, 0xEE, sizeof dest);
  // Ten bytes into a four-byte destination: reported, and nothing is written without ignore.
  EXPECT_EQ(call(DC::BytesToBytes, ten.data(), 10, dest, 4), csBinaryTruncated);
  EXPECT_EQ(dest[0], 0xEE);
  EXPECT_EQ(call(DC::BytesToBytes, ten.data(), 10, dest, 4, true), csBinaryTruncated);
  EXPECT_EQ(call.Info.DestLength, 4);
  EXPECT_EQ(dest[3], 3);
  // Under ignore exactly four bytes are copied and the fifth keeps 0xEE.
  EXPECT_EQ(dest[4], 0xEE);
  std::memset(dest, 0xEE, sizeof dest);
  // With DestOffset 2 and four bytes, the prefix is 2 + 4 = 6 and the data lands at dest[4..7]
  // after the two prefix bytes and the offset.
  EXPECT_EQ(call(DC::BytesToVarBytes, ten.data(), 4, dest, 6, false, 0, 2), csSuccess);
  EXPECT_EQ(dest[0], 6);
  EXPECT_EQ(dest[1], 0);
  EXPECT_EQ(dest[4], 0);
  EXPECT_EQ(dest[7], 3);
  EXPECT_EQ(call.Info.DestLength, 6);

  BinarySources src(call.Heap, ten);
  void *slot = nullptr;
  // SourceOffset 3 on a ten-byte var value leaves 7 bytes, so the new block's prefix is 7 and its
  // first byte is 3.
  EXPECT_EQ(call(DC::VarBytesToHeapVarBytes, src.var.data(), 0, &slot, 100, false, 3), csSuccess);
  uint16_t n;
  std::memcpy(&n, slot, 2);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(static_cast<uint8_t *>(slot)[2], 3);
  call.Heap.DisposeBuf(slot);

  // The slot holds the blob pointer itself; the test keeps its own copy to inspect and release the
  // blob afterwards.
  TBlob *blob = new TBlob(false);
  TBlob *slotBlob = blob;
  EXPECT_EQ(call(DC::BytesToBlob, ten.data(), 10, &slotBlob, 0), csSuccess);
  EXPECT_EQ(blob->GetSize(), 10u);
  blob->Release();
  TBlob *memo = new TBlob(true);
  slotBlob = memo;
  EXPECT_EQ(call(DC::BytesToBlob, ten.data(), 3, &slotBlob, 0), csSuccess);
  EXPECT_EQ(memo->GetSize(), 3u);
  // The text-flagged blob reports Unicode after the write and keeps the odd size 3.
  EXPECT_TRUE(memo->GetIsUnicode());
  memo->Release();
  TBlob *none = nullptr;
  // An empty blob slot raises the internal-error assertion instead of creating a blob.
  EXPECT_THROW(call(DC::BytesToBlob, ten.data(), 3, &none, 0), EAssertionFailed);

  TVariantObject *holder = new TVariantObject();
  const uint8_t trailing[] = {7, 0, 0};
  // Byte sources become a byte array in the variant, trailing zeros included.
  EXPECT_EQ(call(DC::BytesToVariant, trailing, 3, &holder, 0), csSuccess);
  ASSERT_TRUE(holder->Value.IsArray());
  EXPECT_EQ(holder->Value.VArray()->ElementCount(), 3u);
  const uint8_t emptyVar[] = {0, 0};
  // A zero prefix gives an empty array, not an empty or null variant.
  EXPECT_EQ(call(DC::VarBytesToVariant, emptyVar, 0, &holder, 0), csSuccess);
  ASSERT_TRUE(holder->Value.IsArray());
  EXPECT_EQ(holder->Value.VArray()->ElementCount(), 0u);
  holder->Release();
}

// Sixteen bytes spell the GUID in their stored order, as Python's uuid writes bytes given in
// big-endian field order.
TEST(BinaryConverters, GuidText) {
  // A fixed seed gives the same four 16-byte values each run, printed as hex next to the uppercase
  // braced GUID text.
  std::string out = RunPython(R"(
import uuid, random
random.seed(11)
for _ in range(4):
    b = bytes(random.randrange(256) for _ in range(16))
    print(b.hex(), '{' + str(uuid.UUID(bytes=b)).upper() + '}')
)");
  ConverterCall call;
  for (const std::string &line : Lines(out)) {
    auto f = SplitFields(line);
    std::vector<uint8_t> bytes = FromHex(f[0]);
    BinarySources src(call.Heap, bytes);
    char text[40];
    // 38 is the length of the braced text; the 40-byte buffer leaves room for the terminator that
    // std::string(text) relies on.
    EXPECT_EQ(call(DC::BytesToGuid, bytes.data(), 16, text, 38), csSuccess);
    EXPECT_EQ(std::string(text), f[1]);
    // A heap-var source with length 0 takes its 16-byte count from the block's prefix.
    EXPECT_EQ(call(DC::HeapVarBytesToGuid, &src.heapVarBlock, 0, text, 38), csSuccess);
    EXPECT_EQ(std::string(text), f[1]);
    EXPECT_EQ(call.Info.DestLength, 38);
  }
  char text[40] = "unchanged";
  std::vector<uint8_t> fifteen(15, 0xAB);
  EXPECT_EQ(call(DC::BytesToGuid, fifteen.data(), 15, text, 38), csInvalidGUIDValue);
  // Fifteen bytes are rejected, and without ignore the destination keeps its old text.
  EXPECT_EQ(std::string(text), "unchanged");
  EXPECT_EQ(call(DC::BytesToGuid, fifteen.data(), 15, text, 38, true), csInvalidGUIDValue);
  // Under ignore the zero GUID text is written instead.
  EXPECT_EQ(std::string(text), ZeroGuidText);
}
