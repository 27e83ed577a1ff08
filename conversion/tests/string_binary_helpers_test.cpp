// Writers into heap blocks, var-bytes and blobs, blob readers, byte/text moves and GUID forms.
#include <gtest/gtest.h>

#include <cstring>

#include "conversion/string_binary_helpers.h"
#include "datamodel/blob.h"
#include "datamodel/string_heap.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {

// A record slot referring to a fresh blob, released at the end of the test.
struct HelperBlobSlot {
  // The blob is owned by the slot and released in its destructor.
  TBlob *Blob;
  explicit HelperBlobSlot(bool unicode = false) : Blob(new TBlob(unicode)) {}
  ~HelperBlobSlot() { Blob->Release(); }
  std::string Content() {
    // Reads the blob's whole current content into a string of its size.
    std::string s(Blob->GetSize(), '\0');
    Blob->Read(0, static_cast<uint32_t>(s.size()), s.data());
    return s;
  }
};

} // namespace

TEST(StringBinaryHelpers, HeapWritersReplaceTheBlockAndKeepTheOffsetPart) {
  TStringHeap heap;
  void *slot = nullptr;
  int32_t sourceLength = 4, destLength = 10;
  // The arguments are heap, source, source offset, source length, slot, dest offset, dest length
  // and ignore flag; the slot starts empty, so a new block is taken.
  ASSERT_EQ(TDataConverters::WriteHeapAnsiString(&heap, "abcd", 0, sourceLength, &slot, 0, destLength, false),
            csSuccess);
  void *first = slot;
  EXPECT_STREQ(static_cast<char *>(slot), "abcd");
  // Appending after two kept characters takes a new block; the text is cut to the room with the flag.
  sourceLength = 5;
  destLength = 5;
  EXPECT_EQ(
      TDataConverters::WriteHeapAnsiString(&heap, "XYZWV", 0, sourceLength, &slot, 2, destLength, false),
      csStringTruncated);
  // Two kept characters plus five new ones exceed the limit of 5; without ignore the slot keeps
  // its old block.
  EXPECT_EQ(slot, first);
  sourceLength = 5;
  destLength = 5;
  EXPECT_EQ(TDataConverters::WriteHeapAnsiString(&heap, "XYZWV", 0, sourceLength, &slot, 2, destLength, true),
            csStringTruncated);
  // With ignore the two kept characters "ab" are joined by the three new ones that fit, and
  // destLength reports the total of 5.
  EXPECT_STREQ(static_cast<char *>(slot), "abXYZ");
  EXPECT_EQ(destLength, 5);

  sourceLength = -1;
  destLength = 8;
  ASSERT_EQ(
      TDataConverters::WriteHeapWideString(&heap, u"wide", 0, sourceLength, &slot, 0, destLength, false),
      csSuccess);
  EXPECT_EQ(std::u16string(static_cast<char16_t *>(slot)), u"wide");
  EXPECT_EQ(sourceLength, 4);

  // Var-bytes in a heap block: the length field counts the kept and the new bytes.
  void *varSlot = nullptr;
  sourceLength = 3;
  destLength = 10;
  ASSERT_EQ(TDataConverters::WriteHeapVarBytes(&heap, "\x01\x02\x03", 0, sourceLength, &varSlot, 0,
                                               destLength, false),
            csSuccess);
  uint16_t length;
  std::memcpy(&length, varSlot, 2);
  EXPECT_EQ(length, 3);
  sourceLength = 1;
  destLength = 10;
  // Offset 2 counts from the start of the data after the length field, so "\x01\x02" stays and
  // "\x09" follows.
  TDataConverters::WriteHeapVarBytes(&heap, "\x09", 0, sourceLength, &varSlot, 2, destLength, false);
  std::memcpy(&length, varSlot, 2);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(varSlot) + 2, "\x01\x02\x09", 3), 0);
  // destLength reports the three data bytes, not the two-byte length field.
  EXPECT_EQ(destLength, 3);
  heap.DisposeBuf(slot);
  heap.DisposeBuf(varSlot);
}

TEST(StringBinaryHelpers, ByteWriters) {
  uint8_t dest[8];
  std::memset(dest, 0xEE, sizeof dest);
  // Three bytes into room for two: without ignore nothing is written.
  EXPECT_EQ(TDataConverters::WriteBytes("ABC", 3, dest, 2, false), csBinaryTruncated);
  EXPECT_EQ(dest[0], 0xEE);
  EXPECT_EQ(TDataConverters::WriteBytes("ABC", 3, dest, 2, true), csBinaryTruncated);
  // With ignore the first two bytes are copied and the third byte of dest stays 0xEE.
  EXPECT_EQ(std::memcmp(dest, "AB\xEE", 3), 0);

  int32_t sourceLength = 3, destLength = 6;
  ASSERT_EQ(TDataConverters::WriteVarBytes("ABC", 0, sourceLength, dest, 0, destLength, false), csSuccess);
  // The length field is little-endian, 3 then 0, and the data follows it.
  EXPECT_EQ(std::memcmp(dest,
                        "\x03\x00"
                        "ABC",
                        5),
            0);
  // destLength counts the data bytes only.
  EXPECT_EQ(destLength, 3);
}

TEST(StringBinaryHelpers, BlobWritersAndReaders) {
  HelperBlobSlot slot;
  slot.Blob->Write(0, 5, "old!!");
  // A DestLength of 0 takes the whole source; offset 0 clears the old content first.
  int32_t sourceLength = 3, destLength = 0;
  ASSERT_EQ(TDataConverters::WriteBlob("xyz", 0, sourceLength, &slot.Blob, 0, destLength, false), csSuccess);
  EXPECT_EQ(slot.Content(), "xyz");
  EXPECT_EQ(destLength, 3);
  // A write leaves the blob marked as cached.
  EXPECT_TRUE(slot.Blob->Cached);

  // A UTF-16 text makes an empty blob a Unicode blob; 8-bit text into it is an internal error.
  HelperBlobSlot wide;
  sourceLength = 0;
  destLength = 0;
  ASSERT_EQ(
      TDataConverters::WriteWideStringToBlob(u"hi", 0, sourceLength, &wide.Blob, 0, destLength, false, true),
      csSuccess);
  EXPECT_TRUE(wide.Blob->GetIsUnicode());
  EXPECT_EQ(wide.Blob->GetSize(), 4u);
  destLength = 0;
  EXPECT_THROW(TDataConverters::WriteAnsiStringToBlob("x", 0, sourceLength, &wide.Blob, 0, destLength, false),
               EAssertionFailed);
  // Source length is still 0, so all of "abc" is taken and exceeds the limit of 1.
  destLength = 1;
  EXPECT_EQ(TDataConverters::WriteAnsiStringToBlob("abc", 0, sourceLength, &slot.Blob, 0, destLength, false),
            csStringTruncated);
  // Without ignore the earlier content "xyz" is kept.
  EXPECT_EQ(slot.Content(), "xyz");

  int32_t value = 77;
  HelperBlobSlot empty;
  EXPECT_EQ(TDataConverters::ReadBlobValue(&empty.Blob, &value, 4, false), csSuccess);
  // An empty blob reads as a zero value, with success.
  EXPECT_EQ(value, 0);
  value = 77;
  EXPECT_EQ(TDataConverters::ReadBlobValue(&slot.Blob, &value, 4, false), csInvalidBlobValue);
  // The three bytes of "xyz" are the wrong size for four, so the value stays 77.
  EXPECT_EQ(value, 77);

  uint8_t bytes[4] = {};
  sourceLength = 0;
  destLength = 2;
  EXPECT_EQ(TDataConverters::ReadBlobVarBytes(&slot.Blob, 1, sourceLength, bytes, 0, destLength, false),
            csSuccess);
  // From offset 1 two bytes fit, "yz", behind a length field of 2.
  EXPECT_EQ(std::memcmp(bytes, "\x02\x00yz", 4), 0);

  std::string text;
  int32_t sourceOffset = 0;
  // The limit of 2 keeps "xy" and reports the cut.
  EXPECT_EQ(TDataConverters::ReadBlobAnsiString(&slot.Blob, sourceOffset, sourceLength, 0, 2, text),
            csStringTruncated);
  EXPECT_EQ(text, "xy");
  std::u16string wtext;
  // A limit of -1 reads the whole wide text.
  EXPECT_EQ(TDataConverters::ReadBlobWideString(&wide.Blob, sourceOffset, sourceLength, 0, -1, wtext, true),
            csSuccess);
  EXPECT_EQ(wtext, u"hi");
}

TEST(StringBinaryHelpers, BytesToText) {
  struct Case {
    const char *bytes;
    int32_t length;
    const char16_t *text;
    int32_t units;
  } cases[] = {
      {"A\0B\0C", 5, u"ABC", 3},   // odd count with a non-zero last byte keeps it
      {"A\0B\0\0\0", 6, u"AB", 2}, // trailing zero units go
      {"\0\0\0\0", 4, u"", 0},
  };
  for (const Case &c : cases) {
    int32_t length = c.length;
    std::u16string text;
    TDataConverters::TrimmedBytesToWideString(c.bytes, length, text);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(length, c.units);
  }
  int32_t length = 4;
  std::string text;
  // Trailing zero bytes are dropped and the length is reduced to 2.
  TDataConverters::TrimmedBytesToAnsiString("ab\0\0", length, text);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(length, 2);
  std::u16string wide;
  // The prefix gives three bytes: "ab" forms one little-endian unit 0x6261 and the odd 'c' a
  // second, so two units.
  TDataConverters::VarBytesToWideString("\x03\x00"
                                        "abc",
                                        wide, length);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(wide, std::u16string(u"\u6261c"));
}

TEST(StringBinaryHelpers, GuidForms) {
  char dest[40];
  int32_t sourceLength = 0, destLength = 0;
  ASSERT_EQ(TDataConverters::WriteGuidText(" 6f9619ff-8B86-D011-B42D-00C04FC964FF ", sourceLength, dest,
                                           destLength, false),
            csSuccess);
  // Blanks are dropped, braces are added and the result is 38 characters.
  EXPECT_STREQ(dest, "{6f9619ff-8B86-D011-B42D-00C04FC964FF}"); // letter case kept
  EXPECT_EQ(destLength, 38);
  std::strcpy(dest, "untouched");
  EXPECT_EQ(TDataConverters::WriteGuidText("abc", sourceLength, dest, destLength, false), csInvalidGUIDValue);
  // Invalid GUID text without ignore leaves the destination as it was.
  EXPECT_STREQ(dest, "untouched");
  EXPECT_EQ(TDataConverters::WriteGuidText("abc", sourceLength, dest, destLength, true), csInvalidGUIDValue);
  // With ignore the zero GUID text is written.
  EXPECT_STREQ(dest, ZeroGuidText);

  const uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  sourceLength = 16;
  ASSERT_EQ(TDataConverters::BytesToGuidText(bytes, sourceLength, dest, destLength, false), csSuccess);
  // The bytes are printed in their stored order, with no reordering of the groups.
  EXPECT_STREQ(dest, "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  uint8_t back[16] = {};
  // The text converts back to the same sixteen bytes.
  ASSERT_EQ(TDataConverters::GuidTextToBytes(dest, 38, back, 16, false), csSuccess);
  EXPECT_EQ(std::memcmp(back, bytes, 16), 0);
  // Sixteen bytes cannot fit in eight.
  EXPECT_EQ(TDataConverters::GuidTextToBytes(dest, 38, back, 8, false), csBinaryTruncated);
  sourceLength = 15;
  // Fifteen bytes are not a GUID.
  EXPECT_EQ(TDataConverters::BytesToGuidText(bytes, sourceLength, dest, destLength, false),
            csInvalidGUIDValue);
}

TEST(StringBinaryHelpers, GetVariantBuffer) {
  struct Case {
    Variant value;
    TConvertStatus status;
    std::string bytes;
  } cases[] = {
      {Variant(int16_t(5)), csSuccess, std::string("\x05\x00", 2)},
      {Variant(int32_t(-2)), csSuccess, std::string("\xFE\xFF\xFF\xFF", 4)},
      {Variant(true), csSuccess, std::string("\xFF", 1)},
      {Variant(uint8_t(7)), csSuccess, std::string("\x07", 1)},
      {Variant::FromOleStr(u"A"), csSuccess, std::string("A\0\0\0", 4)},
      {Variant(std::string("ab")), csSuccess, std::string("ab\0", 3)},
      {Variant(), csSuccess, ""},
      {Variant(std::u16string(u"A")), csInvalidDataMapping, ""}, // no raw form of its own
  };
  for (const Case &c : cases) {
    const void *data;
    int32_t size;
    std::string storage;
    EXPECT_EQ(TDataConverters::GetVariantBuffer(c.value, data, size, storage), c.status);
    // An empty variant may give a null pointer, so "" stands in for it when the bytes are built.
    EXPECT_EQ(std::string(static_cast<const char *>(data ? data : ""), static_cast<size_t>(size)), c.bytes);
  }
  double d = 2.5;
  const void *data;
  int32_t size;
  std::string storage;
  // A date variant gives its eight-byte double as is.
  ASSERT_EQ(TDataConverters::GetVariantBuffer(Variant::FromDate(d), data, size, storage), csSuccess);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(std::memcmp(data, &d, 8), 0);
}
