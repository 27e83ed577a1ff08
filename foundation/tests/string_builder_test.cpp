/*
 * Checks the string builders' growth rule, reads past the length, chained editing calls and
 * Replace, then MemoryStream's rules for capacity, seeking and growth.
 */
#include <gtest/gtest.h>

#include "foundation/string_builder.h"

using namespace bigcommerce;

// The numbers fit old + old / 2 + 1 unless the needed length is larger: 0 needs 3 and gets 3, then
// 3 + 1 + 1 = 5; 10 + 5 + 1 = 16 for 11 characters.
TEST(StringBuilder, GrowthRuleAddsHalfTheOldCapacity) {
  AnsiStringBuilder b(0);
  b.Append("abc");
  EXPECT_EQ(b.Capacity(), 3);
  b.AppendChar('d');
  EXPECT_EQ(b.Capacity(), 5);

  AnsiStringBuilder c(10);
  c.Append("12345678");
  c.Append("xyz");
  EXPECT_EQ(c.Capacity(), 16);
  EXPECT_EQ(c.GetString(), "12345678xyz");
  // An empty append needs no room, so capacity stays 16.
  c.Append("");
  EXPECT_EQ(c.Capacity(), 16);
}

TEST(StringBuilder, LengthAndCharactersBeyondIt) {
  AnsiStringBuilder b(8);
  b.Append("hello");
  // Reads past the length return what the buffer holds, zero here, and index 8, the capacity
  // itself, also gives '\0'.
  EXPECT_EQ(b.GetChar(5), '\0');
  EXPECT_EQ(b.GetChar(8), '\0');
  b.SetLength(0);
  EXPECT_EQ(b.GetString(), "");
  EXPECT_EQ(b.GetChar(1), 'e'); // the buffer is not cleared
  b.SetLength(5);
  EXPECT_EQ(b.GetString(), "hello");

  b.SetLength(0);
  b.AppendCharRepeat('-', 3);
  // Trace: "---", then "cde" from index 2 for 3, then "yz" from index 1 for 2, then "[]" at 1 and
  // ">" at 0 gives ">-[]--cdeyz"; Insert returns the builder, so calls chain.
  b.AppendRange("abcdef", 2, 3);
  b.AppendChars("xyz", 1, 2);
  b.Insert(1, "[]").Insert(0, ">");
  EXPECT_EQ(b.GetString(), ">-[]--cdeyz");
  AnsiStringBuilder other = AnsiStringBuilder::CreateFromString("!", 0);
  b.AppendBuilder(&other);
  // A null builder appends nothing.
  b.AppendBuilder(nullptr);
  EXPECT_EQ(b.GetString(), ">-[]--cdeyz!");

  // The wide builder starts with room for 2 and grows on the insert; SetLength also returns the
  // builder.
  WideStringBuilder w(2);
  w.AppendChar(u'\u00e9').AppendChar(u'x');
  w.Insert(1, u"\u20ac");
  EXPECT_EQ(w.GetString(), u"\u00e9\u20acx");
  EXPECT_EQ(w.SetLength(1).GetString(), u"\u00e9");
}

// Matches do not overlap and the scan resumes after each replacement: "aaaa" with "aa" to "a"
// gives "aa", and "aaa" with "a" to "aa" doubles once instead of looping.
TEST(StringBuilder, ReplaceNeverRescansInsertedText) {
  struct Case {
    const char *text, *oldValue, *newValue, *expected;
  } cases[] = {
      {"abab", "ab", "xyz", "xyzxyz"}, {"aaaa", "aa", "a", "aa"}, {"aaa", "a", "aa", "aaaaaa"},
      {"a.b.c", ".", "::", "a::b::c"}, {"abc", "abc", "", ""},    {"xbx", "x", "y", "yby"},
      {"abc", "z", "q", "abc"},
  };
  for (const Case &c : cases) {
    AnsiStringBuilder b = AnsiStringBuilder::CreateFromString(c.text, 0);
    b.Replace(c.oldValue, c.newValue);
    EXPECT_EQ(b.GetString(), c.expected) << c.text << " " << c.oldValue;
  }
  WideStringBuilder w = WideStringBuilder::CreateFromString(u"a\u20aca", 1);
  w.Replace(u"a", u"\u00e9\u00e9");
  EXPECT_EQ(w.GetString(), u"\u00e9\u00e9\u20ac\u00e9\u00e9");
}

TEST(MemoryStream, CapacityBoundsReadsAndSeeks) {
  MemoryStream s(4);
  TBytes data{1, 2};
  s.Write(data, 0, 2);
  EXPECT_EQ(s.Seek(0, 0), 0);
  TBytes out(10);
  // Read copies up to the capacity of 4, not the 2 written bytes, and the unwritten bytes read as
  // 0.
  EXPECT_EQ(s.Read(out, 0, 10), 4); // up to the capacity, not the length
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[3], 0);

  MemoryStream t(0);
  t.Write(TBytes{1, 2, 3, 4, 5}, 0, 5);
  t.Seek(2, 0);
  EXPECT_TRUE(t.ToArray().Equals(TBytes{1, 2}));
  // Origin 2 counts from the end, so Seek(1, 2) lands on the last byte, 5.
  t.Seek(1, 2);
  EXPECT_EQ(t.ReadByte(), 5);

  MemoryStream u(8);
  // With capacity 8 and nothing written, seeks are held between 0 and 8; from the end, 1 back is
  // 7.
  EXPECT_EQ(u.Seek(1, 2), 7);
  EXPECT_EQ(u.Seek(-3, 0), 0);
  EXPECT_EQ(u.Seek(100, 1), 8);
  // A negative position makes Write store nothing and Read return 0.
  u.Position = -1;
  u.Write(TBytes{9}, 0, 1);
  EXPECT_EQ(u.GetLength(), 0);
  EXPECT_EQ(u.Read(out, 0, 1), 0);

  MemoryStream v(4);
  v.SetPosition(10); // grows: max(10, 4 + 2)
  EXPECT_EQ(v.Capacity(), 10);
  v.WriteByte(7);
  // Writing at position 10 makes the length 11, and the capacity grows from 10 to 10 + 10 / 2 =
  // 15.
  EXPECT_EQ(v.GetLength(), 11);
  EXPECT_EQ(v.Capacity(), 15);
  // GetBuffer hands out the stream's own Data rather than another array.
  EXPECT_TRUE(v.GetBuffer().SameAs(v.Data));
}
