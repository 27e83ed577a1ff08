/*
 * Tests Encoding. It checks encoding and decoding across code pages against Python's codecs,
 * shared instances and the per-page cache, and refusal of byte or character ranges outside their
 * arrays. It also covers the ranged UTF-16 and UTF-8 forms, upper bounds on byte and character
 * counts, and how locale identifiers map to ANSI code pages. Hex and FromHex move between byte
 * arrays and the hex text Python prints. Encoding objects come from static getters, are compared
 * by pointer, and are never freed here.
 */
#include <gtest/gtest.h>

#include "foundation/encoding.h"
#include "foundation/guid_hex.h"
#include "testing/oracle.h"
#include "rtl/strings.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {
std::string Hex(const TBytes &b) {
  return BytesToHex(b);
}
TBytes FromHex(const std::string &h) {
  TBytes b;
  HexToBytes(b, h);
  return b;
}
} // namespace

// Each line: code page, the text as UTF-8 hex, the text in that code page as hex (Python's codecs).
TEST(Encoding, MatchesPythonCodecs) {
  // The script prints one line of three space-separated fields per code page, twelve pages in all,
  // which the size check relies on.
  auto lines =
      Lines(RunPython("import random\n"
                      "samples = {\n"
                      "  65001: ('utf-8', 'plain ASCII, caf\\u00e9, \\u20ac, \\u4e2d\\u6587, \\U0001F600'),\n"
                      "  1200: ('utf-16-le', 'A\\u00e9\\u20ac\\U0001F600z'),\n"
                      "  1201: ('utf-16-be', 'A\\u00e9\\u20ac\\U0001F600z'),\n"
                      "  1252: ('cp1252', 'caf\\u00e9 \\u20ac \\u201cq\\u201d \\u00ff'),\n"
                      "  1251: ('cp1251', '\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442 \\u0451'),\n"
                      "  1253: ('cp1253', '\\u0391\\u03b2\\u03b3'),\n"
                      "  874: ('cp874', '\\u0e01\\u0e02 ok'),\n"
                      "  28591: ('latin-1', '\\u00e0\\u00ff\\u00a0'),\n"
                      "  932: ('cp932', '\\u65e5\\u672c\\u8a9e \\uff76\\uff85 abc'),\n"
                      "  936: ('gbk', '\\u4e2d\\u6587 abc'),\n"
                      "  949: ('cp949', '\\ud55c\\uad6d\\uc5b4'),\n"
                      "  950: ('cp950', '\\u4e2d\\u6587\\u7e41\\u9ad4'),\n"
                      "}\n"
                      "for cp, (codec, text) in samples.items():\n"
                      "    print(cp, text.encode('utf-8').hex(), text.encode(codec).hex())\n"));
  ASSERT_EQ(lines.size(), 12u);
  for (const std::string &line : lines) {
    auto f = SplitFields(line);
    uint32_t cp = uint32_t(std::stoul(f[0]));
    // The text travels as UTF-8 hex so non-ASCII characters survive the trip through Python's
    // output.
    std::string text = StringOf(FromHex(f[1]));
    Encoding *e = Encoding::GetEncoding(cp);
    // Both the UTF-16 and the UTF-8 input overloads must produce the codec's bytes, and both
    // decoders must give the text back.
    EXPECT_EQ(Hex(e->GetBytes(Utf8ToUtf16(text))), f[2]) << cp;
    EXPECT_EQ(Hex(e->GetBytes(text)), f[2]) << cp;
    EXPECT_EQ(e->GetString(FromHex(f[2])), text) << cp;
    EXPECT_EQ(Utf16ToUtf8(e->GetWideString(FromHex(f[2]))), text) << cp;
    // Converting to UTF-8 gives the text's own bytes.
    EXPECT_EQ(Hex(Encoding::Convert(e, Encoding::GetUTF8(), FromHex(f[2]))), f[1]) << cp;
  }
}

TEST(Encoding, SharedInstancesAndCache) {
  // UTF-8 is the default, and pages 65001, 1200, 1201 and 20127 resolve to the same objects the
  // named getters return.
  EXPECT_EQ(Encoding::GetEncoding(65001), Encoding::GetDefault());
  EXPECT_EQ(Encoding::GetUTF8(), Encoding::GetDefault());
  EXPECT_EQ(Encoding::GetEncoding(1200), Encoding::GetUnicode());
  EXPECT_EQ(Encoding::GetEncoding(1201), Encoding::GetBigEndianUnicode());
  EXPECT_EQ(Encoding::GetEncoding(20127), Encoding::GetASCII());
  // Two requests for the same page return one cached instance.
  Encoding *a = Encoding::GetEncoding(1252), *b = Encoding::GetEncoding(1252);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, Encoding::GetEncoding(1251));
  EXPECT_TRUE(a->IsSingleByte);
  EXPECT_FALSE(Encoding::GetEncoding(932)->IsSingleByte);
  EXPECT_TRUE(Encoding::GetASCII()->IsSingleByte);
  // ASCII converts above 127 exactly as the locale's ANSI encoding does.
  std::string text = "caf\xC3\xA9";
  EXPECT_EQ(Hex(Encoding::GetASCII()->GetBytes(text)), Hex(Encoding::GetANSI()->GetBytes(text)));
  // A page the system cannot convert is accepted; all such pages share one encoding, so asking
  // for many page numbers does not grow the cache.
  EXPECT_EQ(Encoding::GetEncoding(4242), Encoding::GetEncoding(4242));
  // Ten thousand more page numbers the system cannot convert all map to the instance used for
  // 4242.
  for (uint32_t cp = 100000; cp < 110000; ++cp)
    ASSERT_EQ(Encoding::GetEncoding(cp), Encoding::GetEncoding(4242));
  // That shared encoding decodes 0xE9 to é, returned as the UTF-8 bytes C3 A9.
  EXPECT_EQ(Encoding::GetEncoding(4242)->GetString(TBytes{0x41, 0xE9}), "A\xC3\xA9");
}

// A range outside the bytes raises ERangeError in every encoding instead of reading past them.
TEST(Encoding, RangesOutsideTheBytesAreRefused) {
  const TBytes bytes{0x41, 0x00, 0x42, 0x00};
  for (Encoding *e : {Encoding::GetUnicode(), Encoding::GetBigEndianUnicode(), Encoding::GetUTF8(),
                      Encoding::GetANSI(), Encoding::GetASCII(), Encoding::GetEncoding(1251)}) {
    // Each pair reaches outside the four bytes: 2+4 and 0+5 run past the end, -1 starts before the
    // start, and 4 and 1000000 start at or past the end with a nonzero count.
    for (auto [index, count] : {std::pair{2, 4}, {-1, 2}, {4, 2}, {0, 5}, {1000000, 2}}) {
      SCOPED_TRACE(std::to_string(index) + "," + std::to_string(count));
      EXPECT_THROW(e->GetWideStringRange(bytes, index, count), ERangeError);
      EXPECT_THROW(e->GetAnsiStringRange(bytes, index, count), ERangeError);
    }
    // An empty range at the very end is allowed.
    EXPECT_EQ(e->GetWideStringRange(bytes, 4, 0), u"");
    // The full four bytes decode to a nonempty string in every encoding.
    EXPECT_EQ(e->GetAnsiStringRange(bytes, 0, 4).empty(), false);
  }
  EXPECT_THROW(Encoding::ConvertRange(Encoding::GetUTF8(), Encoding::GetUTF8(), bytes, 3, 2), ERangeError);
  TBytes small(2);
  // Character indices are 1-based: all of "abc" is six UTF-16 bytes, which do not fit in two.
  EXPECT_THROW(Encoding::GetUnicode()->GetBytes(u"abc", 1, 3, small, 0), ERangeError);
  // From character 2, three characters would need a fourth character in "abc".
  EXPECT_THROW(Encoding::GetUTF8()->GetBytes(std::string("abc"), 2, 3, small, 0), ERangeError);
}

TEST(Encoding, RangesOfTheUtf16AndUtf8Forms) {
  EXPECT_EQ(Hex(Encoding::GetUnicode()->GetBytes(u"AB")), "41004200");
  EXPECT_EQ(Hex(Encoding::GetBigEndianUnicode()->GetBytes(u"AB")), "00410042");
  TBytes buf{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // Character index 2 is 1-based, so "AB" is encoded big-endian at byte offset 2 and the byte
  // count 4 is returned.
  EXPECT_EQ(Encoding::GetBigEndianUnicode()->GetBytes(u"xAB", 2, 2, buf, 2), 4);
  EXPECT_EQ(Hex(buf), "eeee00410042");
  // A trailing odd byte that cannot form a UTF-16 unit is dropped.
  EXPECT_EQ(Encoding::GetUnicode()->GetWideStringRange(TBytes{0x41, 0, 0x42}, 0, 3), u"A");
  EXPECT_EQ(Encoding::GetBigEndianUnicode()->GetWideStringRange(TBytes{0, 0x41, 0, 0x42}, 2, 2), u"B");
  for (Encoding *e : {Encoding::GetUnicode(), Encoding::GetBigEndianUnicode(), Encoding::GetUTF8(),
                      Encoding::GetANSI(), Encoding::GetASCII(), Encoding::GetEncoding(1251)})
    EXPECT_EQ(e->GetAnsiStringRange(TBytes{0x41, 0x42}, 0, 0), "");

  TBytes two(2);
  try {
    // é takes two UTF-8 bytes but offset 1 leaves room for only one; the call raises and writes
    // nothing, as the next check shows.
    Encoding::GetUTF8()->GetBytes(u"\u00e9", 1, 1, two, 1);
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Invalid buffer length");
  }
  EXPECT_EQ(Hex(two), "0000");
  EXPECT_EQ(Encoding::GetUTF8()->GetBytes(u"\u00e9", 1, 1, two, 0), 2);
  EXPECT_EQ(Hex(two), "c3a9");
  TBytes out(3);
  // With 1-based indices, three characters of "abcd" starting at index 2 are "bcd".
  EXPECT_EQ(Encoding::GetUTF8()->GetBytes(std::string("abcd"), 2, 3, out, 0), 3);
  EXPECT_EQ(StringOf(out), "bcd");
  // Four characters may take up to 12 UTF-8 bytes, and seven bytes give at most three UTF-16
  // characters.
  EXPECT_EQ(Encoding::GetUTF8()->GetMaxByteCount(4), 12);
  EXPECT_EQ(Encoding::GetUnicode()->GetMaxCharCount(7), 3);
  // The bound holds for every page, double-byte pages included.
  for (uint32_t cp : {1252u, 932u, 936u, 54936u}) {
    // Two CJK characters, an accented letter and a character outside the BMP; the last is a
    // surrogate pair, so size() counts it as two units.
    std::u16string text = u"\u65e5\u672c\u00e9\U0001F600";
    EXPECT_GE(Encoding::GetEncoding(cp)->GetMaxByteCount(int32_t(text.size())),
              int32_t(Encoding::GetEncoding(cp)->GetBytes(text).Length()))
        << cp;
  }
  // Characters a code page cannot hold become "?".
  EXPECT_EQ(StringOf(Encoding::GetEncoding(1252)->GetBytes(u"a\u4e2db")), "a?b");
}

TEST(Encoding, LocaleCodePageByIdentifier) {
  // Script and region both decide the page: zh_TW gives 950 but zh-Hant_MO gives 936, and "C", ""
  // and "1_x" fall back to 1252.
  const std::pair<const char *, uint32_t> cases[] = {
      {"ru_RU", 1251}, {"sr-Latn_RS", 1250}, {"zh_TW", 950}, {"zh-Hans_HK", 936}, {"zh-Hant_MO", 936},
      {"de_DE", 1252}, {"pa-Arab_PK", 1256}, {"ja_JP", 932}, {"zh_CN", 936},      {"zu_ZA", 1252},
      {"C", 1252},     {"", 1252},           {"TR", 1254},   {"1_x", 1252},
  };
  for (auto [id, cp] : cases)
    EXPECT_EQ(LocaleAnsiCodePage(id), cp) << id;
  // Empty input stays empty in both directions, and ASCII survives the round trip.
  EXPECT_EQ(UTF8ToAnsiCodePage(""), "");
  EXPECT_EQ(AnsiCodePageToUTF8(""), "");
  EXPECT_EQ(AnsiCodePageToUTF8(UTF8ToAnsiCodePage("abc")), "abc");
}
