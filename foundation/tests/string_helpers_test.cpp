/*
 * Checks the splitting, searching and padding helpers, quote removal, reading code points by
 * 1-based index with its range error, and UTF-8 / UTF-16 buffer conversion, including how an
 * incomplete sequence at a buffer's end is measured.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/string_helpers.h"
#include "testing/oracle.h"

using namespace bigcommerce;

TEST(StringHelpers, PartsAndSearching) {
  std::string part, s = "a=b=c";
  // Text before the first delimiter goes to part and the rest stays in s; without a delimiter all
  // of s moves and s is left empty.
  ExtractFirstPart(part, s, "=");
  EXPECT_EQ(part, "a");
  EXPECT_EQ(s, "b=c");
  s = "a=b=c";
  ExtractFirstPart(part, s, ";");
  EXPECT_EQ(part, "a=b=c");
  EXPECT_EQ(s, "");
  EXPECT_EQ(TextBefore("key: value", ": "), "key");
  EXPECT_EQ(TextBefore("key", ":"), "key");

  // Positions are 1-based and 0 means not found: from 2 in "abcab" the next "ab" starts at 4; an
  // empty pattern also gives 0.
  EXPECT_EQ(PosFrom("ab", "abcab", 2), 4);
  EXPECT_EQ(PosFrom("ab", "abcab", 1), 1);
  EXPECT_EQ(PosFrom("ab", "abcab", 5), 0);
  EXPECT_EQ(PosFrom("", "abc", 1), 0);
  EXPECT_EQ(LeftStr("abc", 5), "abc");
  EXPECT_EQ(LeftStr("abc", 0), "");
  EXPECT_EQ(RightStr("abc", 2), "bc");
  EXPECT_EQ(RightStr("abc", 9), "abc");
  // Matching is case-sensitive, so "b" passes over "B" and is found at 2.
  EXPECT_EQ(IndexStr("b", {"a", "B", "b"}), 2);
  EXPECT_EQ(IndexStr("c", {"a"}), -1);

  // Empty fields are kept, a trailing one too; each character of the delimiter text splits, and
  // empty input gives no fields.
  EXPECT_EQ(SplitString("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(SplitString("a;b,c", ";,"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(SplitString("", ",").empty());

  std::string r;
  AnsiStringOfChar(r, 'x', 3);
  EXPECT_EQ(r, "xxx");
  AnsiStringOfChar(r, 'x', -1);
  EXPECT_EQ(r, "");
  // The byte 0xFF must be found even though char may be signed.
  TCharSet set = MakeCharSet("ab\xFF");
  EXPECT_TRUE(IsCharInSet('\xFF', set));
  EXPECT_FALSE(IsCharInSet('c', set));
}

TEST(StringHelpers, DequoteStr) {
  // A doubled quote becomes one, text not starting with the quote is left alone, an unclosed quote
  // is just dropped, and 'a'b' ends at the first lone quote while 'abc'def comes back unchanged.
  const std::pair<const char *, const char *> cases[] = {
      {"'it''s'", "it's"}, {"plain", "plain"}, {"''", ""}, {"'abc'def", "'abc'def"},
      {"'a'b'", "a"},      {"'open", "open"},  {"", ""},   {"x'y'", "x'y'"},
  };
  for (auto [in, out] : cases)
    EXPECT_EQ(DequoteStr(in, '\''), out) << in;
  EXPECT_EQ(DequoteStr("\"a\"\"b\"", '"'), "a\"b");
}

TEST(StringHelpers, CodePointsAndIndexErrors) {
  int32_t len = 0;
  // The narrow form is not decoded as UTF-8: 1-based index 2 is the lone byte 0xC3 with length 1.
  EXPECT_EQ(GetCodePointAt(std::string("a\xC3\xA9"), 2, len), 0xC3);
  EXPECT_EQ(len, 1);
  try {
    GetCodePointAt(std::string("abc"), 4, len);
    FAIL();
  } catch (const EArgumentOutOfRangeException &e) {
    // The message names the index and the valid range 1 to the length.
    EXPECT_EQ(e.Message, "String index out of range (4).  Must be >= 1 and <= 3");
  }
  std::u16string w = u"a\U0001F600b";
  // Index 2 is a high surrogate, so the pair decodes to 0x1F600 with length 2; the string is 4
  // units, so index 5 is out of range.
  EXPECT_EQ(GetCodePointAt(w, 2, len), 0x1F600);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(GetCodePointAt(w, 4, len), 'b');
  EXPECT_THROW(GetCodePointAt(w, 5, len), EArgumentOutOfRangeException);
  EXPECT_EQ(NextCharIndex("abc", 1), 2);
}

TEST(Utf8Buffers, TailsAreNeverCut) {
  const uint8_t incomplete[] = {0x41, 0xE2, 0x82};
  const uint8_t complete[] = {0x41, 0xE2, 0x82, 0xAC};
  // The tail is the incomplete sequence at the end: E2 82 lacks its third byte, giving 2; a whole
  // euro sign, or the single 'A', gives 0.
  EXPECT_EQ(GetUTF8TailLength(incomplete, 3), 2);
  EXPECT_EQ(GetUTF8TailLength(complete, 4), 0);
  EXPECT_EQ(GetUTF8TailLength(complete, 1), 0);
  const uint8_t fourByteLead[] = {0xF0, 0x9F};
  EXPECT_EQ(GetUTF8TailLength(fourByteLead, 2), 2);
  // The result is the 0-based index of the last lead byte, here E2 at 1, and -1 for an empty
  // buffer; with only continuation bytes the result is 6.
  EXPECT_EQ(FindLastUTF8Lead(complete, 4), 1);
  EXPECT_EQ(FindLastUTF8Lead(complete, 0), -1);
  const uint8_t continuations[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  EXPECT_EQ(FindLastUTF8Lead(continuations, 7), 6);

  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(WideToUTF8Buffer(buf, 4, u"ab\u20ac", 3), 3);
  EXPECT_EQ(std::string(buf, 3), "ab?"); // the euro sign's three bytes do not fit
  EXPECT_EQ(WideToUTF8Buffer(buf, 16, u"ab\u20ac", 3), 5);
  EXPECT_EQ(std::string(buf, 5), "ab\xE2\x82\xAC");
  EXPECT_EQ(WideToUTF8Buffer(buf, 16, u"x\U0001F600", 3), 5); // the surrogate pair is the tail
  EXPECT_EQ(std::string(buf, 5), "x\xF0\x9F\x98\x80");
  // With a null buffer the functions only count: 5 bytes for a, b and the euro sign, and
  // UnicodeToUTF8Buffer reports one more, 6.
  EXPECT_EQ(WideToUTF8Buffer(nullptr, 0, u"ab\u20ac", 3), 5);
  EXPECT_EQ(UnicodeToUTF8Buffer(nullptr, 0, u"ab\u20ac", 3), 6);

  char16_t wbuf[8] = {};
  const char *text = "a\xC3\xA9\xF0\x9F\x98\x80";
  // 7 UTF-8 bytes become 4 UTF-16 units: a, é and the surrogate pair.
  EXPECT_EQ(UTF8ToWideBuffer(wbuf, 8, text, 7), 4);
  EXPECT_EQ(std::u16string(wbuf, 4), u"a\u00e9\U0001F600");
  EXPECT_EQ(UTF8ToWideBuffer(nullptr, 0, text, 7), 4);
}
