// Date encoding, trimming, hexadecimal text and comparisons of the record store helpers.
#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "datamodel/data_helpers.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {

TEST(DataHelpers, EncodeDateTime) {
  // Day zero is 1899-12-30, which the 36526 for 2000-01-01 bears out. For a day before it, the
  // time of day moves the value further from zero, so noon on day -1 is -1.5 and not -0.5.
  EXPECT_EQ(DataHelpers::EncodeDateTime(1899, 12, 29, 12, 0, 0, 0), -1.5);
  EXPECT_EQ(DataHelpers::EncodeDateTime(2000, 1, 1, 6, 0, 0, 0), 36526.25);
  // Each row holds year, month, day, hour and minute. A 30th of February in a leap year, hour 24
  // and minute 60 must each be refused.
  for (auto bad :
       {std::array{2000, 2, 30, 0, 0}, std::array{2000, 1, 1, 24, 0}, std::array{2000, 1, 1, 0, 60}}) {
    try {
      DataHelpers::EncodeDateTime(bad[0], bad[1], bad[2], bad[3], bad[4], 0, 0);
      ADD_FAILURE();
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message, "Invalid argument to date encode"); // the time parts too
    }
  }
}

TEST(DataHelpers, TrimmingAndWideText) {
  // The count of 5 takes in the zero at index 3, so the length ends there at "ab " before the
  // trailing blank is dropped. The terminator is then written at the new end, index 2.
  char a[] = {'a', 'b', ' ', 0, ' ', 'z'};
  EXPECT_EQ(TrimTrailingBlanksA(a, 5), 2);
  EXPECT_EQ(a[2], 0);
  // With a count of 2 the text is two blanks, so the length is 0 and the terminator lands at index
  // 0.
  char blank[] = {' ', ' ', 'z'};
  EXPECT_EQ(TrimTrailingBlanksA(blank, 2), 0);
  EXPECT_EQ(blank[0], 0);
  char16_t w[] = {u'x', u' ', 0, u'q'};
  EXPECT_EQ(TrimTrailingBlanksW(w, 3), 1);
  EXPECT_EQ(w[1], 0);
  std::string s;
  // With -1 as the count the whole literal is read. Its trailing blanks are dropped, and an
  // all-blank text gives the empty string.
  TrimmedAnsiString(s, "hi  ", -1);
  EXPECT_EQ(s, "hi");
  TrimmedAnsiString(s, "   ", 3);
  EXPECT_EQ(s, "");
  std::u16string ws;
  // The count of 4 includes the embedded zero, and only "ok" survives: the zero ends the text and
  // the blank before it is trimmed.
  TrimmedWideString(ws, u"ok \0", 4);
  EXPECT_EQ(ws, u"ok");
  EXPECT_EQ(WideStrLen(nullptr), 0);
  EXPECT_EQ(WideStrLen(u"abc"), 3);
  char16_t dest[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // At most 3 characters are copied and a terminator follows them. The returned pointer is that
  // terminator's address.
  EXPECT_EQ(WideStrLCopy(dest, u"abcdef", 3), dest + 3);
  EXPECT_EQ(std::u16string(dest), u"abc");
  // No terminator is written, so "XY" covers "ab" while the "c" and its terminator from the copy
  // above remain.
  WideStrCopyUnterminated(dest, u"XY");
  EXPECT_EQ(std::u16string(dest), u"XYc");
}

TEST(DataHelpers, Hexadecimal) {
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  char hex[6];
  // Each byte becomes two uppercase digits and no terminator is added, so 3 bytes fill exactly the
  // 6 characters of hex.
  BytesToHexBuffer(bytes, hex, 3);
  EXPECT_EQ(std::string(hex, 6), "00AB7F");
  char16_t whex[4];
  BytesToHexBufferW(bytes, whex, 2);
  EXPECT_EQ(std::u16string(whex, 4), u"00AB");

  // Each row gives the text, the byte limit, the number of bytes expected and those bytes. The
  // limit caps output ("7f7f" with 1 gives one byte), the end of the text stops early ("ab" with 5
  // gives one), and a bad first character gives 0.
  const struct {
    const char *Text;
    int Count, Answer;
    std::vector<uint8_t> Bytes;
  } cases[] = {{"0aFFzz", 3, 2, {0x0A, 0xFF}}, {"1G", 1, 1, {0x10}}, {"7f7f", 1, 1, {0x7F}},
               {"9:Z_", 2, 2, {0x90, 0x00}},   {"ab", 5, 1, {0xAB}}, {"g0", 1, 0, {}}};
  for (const auto &c : cases) {
    uint8_t out[8] = {};
    EXPECT_EQ(HexToBytesBuffer(c.Text, out, c.Count), c.Answer) << c.Text;
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.Answer), c.Bytes) << c.Text;
    // The same ASCII text widened to UTF-16 must give the same count from the wide parser.
    std::u16string wide(c.Text, c.Text + strlen(c.Text));
    EXPECT_EQ(HexToBytesBufferW(wide.c_str(), out, c.Count), c.Answer) << c.Text;
  }
  // Output byte i lands at position i, at or before the characters 2i and 2i+1 it comes from, so
  // decoding into the text's own buffer works.
  char inPlace[] = "41424344";
  EXPECT_EQ(HexToBytesBuffer(inPlace, reinterpret_cast<uint8_t *>(inPlace), 4), 4);
  EXPECT_EQ(std::string(inPlace, 4), "ABCD");
}

TEST(DataHelpers, ComparisonsAndSwaps) {
  EXPECT_LT(AnsiStrComp("abc", "abd"), 0);
  EXPECT_NE(AnsiStrComp("abc", "ABC"), 0);
  EXPECT_EQ(AnsiStrIComp("abc", "ABC"), 0);
  // Only the first 5 characters are compared, so the differing tails do not matter.
  EXPECT_EQ(WideStrLIComp(u"HELLO there", u"hello world", 5), 0);
  EXPECT_NE(WideStrLComp(u"HELLO", u"hello", 5), 0);
  EXPECT_LT(WideStrComp(u"a", u"b"), 0);
  EXPECT_EQ(WideStrIComp(u"Key", u"kEY"), 0);
  EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
  EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(ByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
  // The unlisted bytes are zero, so g1 and g3 differ only at index 2.
  const uint8_t g1[16] = {1, 2, 3}, g2[16] = {1, 2, 3}, g3[16] = {1, 2, 4};
  EXPECT_TRUE(GuidEqual(g1, g2));
  EXPECT_FALSE(GuidEqual(g1, g3));
  char buf[] = "abcdef";
  // The source comes first and overlaps the destination. "abc" moves to index 2 as a whole, giving
  // "ababcf".
  MoveBuffer(buf, buf + 2, 3);
  EXPECT_STREQ(buf, "ababcf");
}

} // namespace
