/*
 * Checks CodePageConverter and the charset-name helpers against Python's codecs, which a helper
 * runs as a script; the printed lines serve as the expected output. Each oracle test builds one
 * script covering all its cases and runs it once, so line i of the output must belong to case i,
 * and the case order and the script order must stay in step. Hex writes bytes as hex digits so
 * that bytes from both sides can be compared as text.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/oracle.h"
#include "rtl/codepages.h"
#include "rtl/strings.h"

using namespace bigcommerce;

namespace {
// Two hex digits per byte, so a three-byte text gives six characters; the scripts upper-case their
// hex so that the comparison matches.
std::string Hex(const std::string &bytes) {
  std::string r;
  for (unsigned char c : bytes) r += IntToHex(c, 2);
  return r;
}
} // namespace

// Encoding and decoding against Python's codecs (errors='replace', with U+FFFD read as '?').
TEST(CodePages, ConversionsMatchPythonCodecs) {
  struct Case {
    uint32_t page;
    const char *codec;
    const char *text;  // UTF-8
  };
  const Case cases[] = {
      {1252, "cp1252", "caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad"},
      {28591, "latin-1", "\xc3\xbf\xc3\xa0 \xe4\xb8\xad"},
      {932, "cp932", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xef\xbd\xb6 abc"},
      {936, "gbk", "\xe4\xb8\xad\xe6\x96\x87"},
      {1251, "cp1251", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
      {65001, "utf-8", "a\xc3\xa9\xe4\xb8\xad"},
  };
  std::string script = "import binascii\n";
  for (const auto &c : cases) {
    // The text goes into the script as hex, so its bytes never need quoting inside a Python string
    // literal.
    std::string hex = Hex(c.text);
    script += "t = binascii.unhexlify('" + hex + "').decode('utf-8')\n";
    script += "b = t.encode('" + std::string(c.codec) + "', errors='replace')\n";
    // Each printed line holds the encoded bytes, a space, then the UTF-8 of decoding those bytes
    // back, with U+FFFD turned into '?' to match this converter's replacement character.
    script += std::string("print(b.hex().upper(), binascii.hexlify(b.decode('") + c.codec +
              "', errors='replace').replace('\\ufffd','?').encode('utf-8')).decode().upper())\n";
  }
  auto lines = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script));
  // One line per case; fewer lines means the script stopped partway.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].codec);
    CodePageConverter cv(cases[i].page);
    ASSERT_TRUE(cv.Valid());
    std::string bytes = cv.FromUnicode(Utf8ToUtf16(cases[i].text));
    // The first field is checked against FromUnicode's bytes.
    EXPECT_EQ(Hex(bytes), lines[i].substr(0, lines[i].find(' ')));
    // The second field is checked against ToUtf8 applied to those same bytes.
    EXPECT_EQ(Hex(cv.ToUtf8(bytes)), lines[i].substr(lines[i].find(' ') + 1));
  }
}

TEST(CodePages, LeadBytesMatchPython) {
  const std::pair<uint32_t, const char *> pages[] = {{932, "cp932"}, {936, "gbk"}, {949, "cp949"}, {950, "cp950"}};
  std::string script;
  // For each of the 256 bytes, Python's decode fails as "incomplete" only when the byte could
  // begin a longer sequence, so the printed string marks lead bytes with '1'.
  for (auto &p : pages)
    script += "s = ''\nfor b in range(256):\n    try:\n        bytes([b]).decode('" + std::string(p.second) +
              "')\n        s += '0'\n    except UnicodeDecodeError as e:\n        s += '1' if 'incomplete' in "
              "e.reason else '0'\nprint(s)\n";
  auto lines = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script));
  ASSERT_EQ(lines.size(), std::size(pages));
  for (size_t i = 0; i < std::size(pages); ++i) {
    // Python's codecs call 0x80 and 0xFF incomplete too; the pages' lead bytes stop short of them.
    if (pages[i].first != 932) lines[i][0x80] = lines[i][0xFF] = '0';
    CodePageConverter cv(pages[i].first);
    std::string mine;
    // Builds the same 256-character map from IsLeadByte, so the two strings compare position by
    // position.
    for (int b = 0; b < 256; ++b) mine += cv.IsLeadByte(static_cast<uint8_t>(b)) ? '1' : '0';
    EXPECT_EQ(mine, lines[i]) << pages[i].second;
    EXPECT_FALSE(cv.IsSingleByte());
  }
  // A page such as 1252 has no lead bytes and counts as single-byte.
  EXPECT_TRUE(CodePageConverter(1252).IsSingleByte());
  EXPECT_FALSE(CodePageConverter(CP_UTF8).IsSingleByte());
  EXPECT_FALSE(CodePageConverter(CP_UTF8).IsLeadByte(0xC3));  // never under UTF-8
}

TEST(CodePages, RejectedUnitsAndMissingConverters) {
  CodePageConverter latin(28591);
  // A valid surrogate pair sits between 'a' and 'b', and the array ends with a high surrogate that
  // has nothing after it.
  const char16_t pairThenHigh[] = {u'a', 0xD83D, 0xDE00, u'b', 0xD800};
  // A character the page cannot hold becomes '?'; a trailing high surrogate gives '?' and ends.
  EXPECT_EQ(latin.FromUnicode(std::u16string(pairThenHigh, 5)), "a?b?");
  EXPECT_EQ(latin.FromUnicode(u"\u20ac"), "EUR");  // transliterated where the C library knows how
  const char16_t loneLow[] = {u'x', 0xDC00, u'y'};
  // A low surrogate with no high surrogate before it becomes one '?', and conversion goes on with
  // 'y'.
  EXPECT_EQ(latin.FromUnicode(std::u16string(loneLow, 3)), "x?y");
  CodePageConverter utf8(CP_UTF8);
  // Under UTF-8 the pair becomes one four-byte sequence, while the trailing lone high surrogate
  // still gives '?'.
  EXPECT_EQ(utf8.FromUnicode(std::u16string(pairThenHigh, 5)), "a\xf0\x9f\x98\x80" "b?");
  EXPECT_EQ(utf8.ToUnicode("a\xff\xc3"), u"a??");  // one '?' per rejected byte
  CodePageConverter none(4242);  // no such page: bytes and units pass through
  EXPECT_FALSE(none.Valid());
  // Without a page, units up to 0xFF pass through as single bytes and larger ones become '?'.
  EXPECT_EQ(none.FromUnicode(u"a\u00e9\u4e2d"), "a\xe9?");
  // Going the other way, each byte widens to the code unit of the same value.
  EXPECT_EQ(none.ToUnicode("a\xe9"), u"a\u00e9");
}

TEST(CodePages, NamesAndTheLocaleDefault) {
  EXPECT_EQ(CharsetNameToCodePage("utf-8"), CP_UTF8);
  EXPECT_EQ(CharsetNameToCodePage("US-ASCII"), CP_ASCII);
  EXPECT_EQ(CharsetNameToCodePage("cp1252"), 1252u);
  EXPECT_EQ(CharsetNameToCodePage("ISO-8859-1"), CP_LATIN1);
  // An unknown name yields 0.
  EXPECT_EQ(CharsetNameToCodePage("no-such"), 0u);
  EXPECT_EQ(CodePageToCharsetName(932), "CP932");

  struct Env {
    const char *lcAll, *lcCtype, *lang;
    uint32_t page;
  };
  // Each row gives LC_ALL, LC_CTYPE and LANG, where null means unset, followed by the page
  // LocaleCodePage should pick; unset or empty variables give UTF-8, and "C" or "POSIX" give
  // ASCII.
  const Env envs[] = {{nullptr, nullptr, nullptr, CP_UTF8},
                      {"", "", "", CP_UTF8},
                      {"C", nullptr, nullptr, CP_ASCII},
                      {nullptr, nullptr, "C.UTF-8", CP_UTF8},
                      {nullptr, "POSIX", nullptr, CP_ASCII}};
  const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string saved[3];
  bool had[3];
  // Saves the three variables first, so the loop at the end can restore them and later tests see
  // the environment unchanged.
  for (int k = 0; k < 3; ++k) {
    const char *v = getenv(names[k]);
    had[k] = v != nullptr;
    if (v) saved[k] = v;
  }
  for (const auto &e : envs) {
    const char *vals[] = {e.lcAll, e.lcCtype, e.lang};
    for (int k = 0; k < 3; ++k) {
      if (vals[k]) setenv(names[k], vals[k], 1);
      else unsetenv(names[k]);
    }
    EXPECT_EQ(LocaleCodePage(), e.page) << (e.lcAll ? e.lcAll : "-") << (e.lang ? e.lang : "-");
  }
  // Restores each variable, unsetting the ones that were absent before the test.
  for (int k = 0; k < 3; ++k) {
    if (had[k]) setenv(names[k], saved[k].c_str(), 1);
    else unsetenv(names[k]);
  }
}

// The last character of a text survives decoding in every page, including the pages that hold a
// character back to compose it with a following mark.
TEST(CodePages, LastCharacterIsDecodedInEveryPage) {
  for (uint32_t page : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u,
                        1258u, 20866u, 28591u, 28605u, 65001u}) {
    SCOPED_TRACE(page);
    CodePageConverter cv(page);
    ASSERT_TRUE(cv.Valid());
    // Plain ASCII text, including a single character and a tab, must come back unchanged in every
    // page.
    for (const char *text : {"Hello", "H", "Hello world.", "a\tb"})
      EXPECT_EQ(cv.ToUtf8(text), text);
    // A text the page writes reads back whole, with its last character.
    const std::u16string word = u"\u00c0 la carte";
    // Only the length is compared, so a character the page writes differently still counts; a last
    // character that is held back and never released would leave the result one unit short.
    EXPECT_EQ(cv.ToUnicode(cv.FromUnicode(word)).size(), word.size());
  }
}
