/*
 * Checks the string helpers against fixed tables, and checks general float formatting against
 * Python run as an independent reference. It covers trimming, case mapping, 1-based positions and
 * copies, integer, boolean and float parsing with their edge cases, half-even rounding, and
 * UTF-8/UTF-16 conversion including replacement of invalid input. Each table-driven test pairs an
 * input text with whether parsing should succeed and the expected value, and checks the value only
 * when parsing succeeds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "testing/oracle.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

using namespace bigcommerce;

TEST(Strings, TrimCaseAndPositions) {
  // Control characters such as \x01 and \x1f are trimmed along with space, tab and line breaks.
  EXPECT_EQ(Trim(std::string("\t\r\n  a b \x01\x1f ")), "a b");
  EXPECT_EQ(TrimLeft(std::string("  a ")), "a ");
  EXPECT_EQ(TrimRight(std::string("  a ")), "  a");
  EXPECT_EQ(Trim(std::u16string(u"\u00a0x ")), u"\u00a0x");  // only <= 32 is trimmed
  EXPECT_EQ(UpperCase(std::string("abz\xc3\xa9")), "ABZ\xc3\xa9");  // ASCII only
  EXPECT_EQ(AnsiUpperCase(std::string("abz\xc3\xa9")), "ABZ\xc3\x89");
  EXPECT_EQ(AnsiLowerCase(std::u16string(u"\u00c9X")), u"\u00e9x");
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("Hello", "Hell"));
  EXPECT_TRUE(AnsiSameText("\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"));
  // CompareText ignores case, so "abc" sorts before "ABD" by the last letter. CompareStr compares
  // character codes, so 'a' (97) sorts after 'B' (66).
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareStr("a", "B"), 0);
  // Positions are 1-based: "lo" starts at the fourth character. Not found gives 0, and an empty
  // needle also gives 0.
  EXPECT_EQ(Pos("lo", "hello lo"), 4u);
  // PosEx starts searching at offset 5, which skips the match at 4 and finds the one at 7.
  EXPECT_EQ(PosEx("lo", "hello lo", 5), 7u);
  EXPECT_EQ(Pos("x", "hello"), 0u);
  EXPECT_EQ(Pos("", "hello"), 0u);
  // Copy takes a 1-based start and a count. It clips the count at the end of the string and
  // returns an empty string for a start past it.
  EXPECT_EQ(Copy(std::string("hello"), 2, 3), "ell");
  EXPECT_EQ(Copy(std::string("hello"), 4, 100), "lo");
  EXPECT_EQ(Copy(std::string("hello"), 9, 1), "");
  // Without rfReplaceAll only the first match is replaced, and without rfIgnoreCase the capital X
  // does not match.
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", 0), "aXb-c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase), "a-b-c");
  // Replacement text is not searched again, so each of the three a's becomes aa exactly once.
  EXPECT_EQ(StringReplace("aaa", "a", "aa", rfReplaceAll), "aaaaaa");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  // DequotedStr stops at the closing quote and ignores the tail.
  EXPECT_EQ(DequotedStr("'it''s' tail"), "it's");
  EXPECT_EQ(IntToHex(0xBEEF, 8), "0000BEEF");
}

TEST(Strings, IntegerText) {
  struct Case {
    const char *text;
    bool ok32;
    int32_t v32;
    bool ok64;
    int64_t v64;
  };
  // Each row shows how one text parses at 32 and 64 bits. Leading spaces and a sign are allowed,
  // and $, 0x and x prefixes mean hex. Hex may run into the sign bit, so $FFFFFFFF is -1 at 32
  // bits but 4294967295 at 64. Trailing spaces, a leading tab, fractions and bare signs or
  // prefixes fail.
  const Case cases[] = {
      {"0", true, 0, true, 0},
      {"  -12", true, -12, true, -12},
      {"+7", true, 7, true, 7},
      {"2147483647", true, 2147483647, true, 2147483647},
      {"2147483648", false, 0, true, 2147483648LL},
      {"-2147483648", true, INT32_MIN, true, -2147483648LL},
      {"$FF", true, 255, true, 255},
      {"0x10", true, 16, true, 16},
      {"x1f", true, 31, true, 31},
      {"-$10", true, -16, true, -16},
      {"$FFFFFFFF", true, -1, true, 0xFFFFFFFFLL},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"9223372036854775808", false, 0, false, 0},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"12 ", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"\t5", false, 0, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v32 = 0;
    int64_t v64 = 0;
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32);
    if (c.ok32) {
      EXPECT_EQ(v32, c.v32);
    }
    EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64);
    if (c.ok64) {
      EXPECT_EQ(v64, c.v64);
    }
  }
  // The unsigned parser rejects any minus sign, even on zero.
  uint64_t u;
  EXPECT_TRUE(TryStrToUInt64("18446744073709551615", u));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_FALSE(TryStrToUInt64("-1", u));
  EXPECT_FALSE(TryStrToUInt64("-0", u));
  int64_t d;
  // The decimal-only parser rejects the hex prefix and the leading space that TryStrToInt64
  // accepts.
  EXPECT_FALSE(TryDecimalStrToInt64("$FF", d));
  EXPECT_FALSE(TryDecimalStrToInt64(" 1", d));
  EXPECT_TRUE(TryDecimalStrToInt64("-42", d));
  EXPECT_EQ(d, -42);
  try {
    StrToInt("12a");
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_STREQ(e.what(), "\"12a\" is an invalid integer");
  }
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(UIntToStr(UINT64_MAX), "18446744073709551615");
}

TEST(Strings, BooleanText) {
  struct Case {
    const char *text;
    bool ok, value;
  };
  // True and False are accepted in any case, and so is any number, where every non-zero value, NaN
  // included, counts as true. Other words and trailing text fail.
  const Case cases[] = {{"True", true, true}, {"fALSE", true, false}, {"0", true, false}, {"-1", true, true},
                        {"0.5", true, true},  {"0e9", true, false},   {"NAN", true, true}, {"", false, false},
                        {"yes", false, false}, {"Truex", false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // v starts opposite to the expected value, so a parser that leaves it unchanged would be
    // caught.
    bool v = !c.value;
    EXPECT_EQ(TryStrToBool(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  try {
    StrToBool("maybe");
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_STREQ(e.what(), "\"maybe\" is not a valid boolean.");
  }
  EXPECT_EQ(BoolToStr(true), "True");
  EXPECT_EQ(BoolToStr(false), "False");
  // With the second argument false, true is written as the number -1.
  EXPECT_EQ(BoolToStr(true, false), "-1");
}

// General float text must match Python's '%.15g' rewritten to the platform's form: upper-case E
// without '+' or exponent zeros, and the plain form down to an exponent of -5.
TEST(Strings, GeneralFloatTextMatchesPython) {
  // The values cover the plain-to-exponent boundaries between 1e15 and 1e16 and between 1e-5 and
  // 1e-6, rounding at 15 digits, and extremes such as the smallest subnormal.
  const double values[] = {0.0,      1.0,       -1.5,         0.1,       1.0 / 3,     2.0 / 3,    123456789012345.0,
                           1e15,     1e16,      1234567890123456789.0, 1e-5,   1.234e-5,  1e-6,       -2.5e-7,
                           1e300,    4.9e-324,  3.4028234663852886e38, 0.30000000000000004, 100.0,  1.5e-7,
                           99999999999999.95, 12345.678, -0.0001, 6.02214076e23, 0.000123456789012345678};
  std::string script = "import math\nfor h in [";
  char buf[64];
  for (double v : values) {
    // Values go to Python as %a hex literals, so float.fromhex rebuilds exactly the same double
    // with no decimal rounding in between.
    std::snprintf(buf, sizeof buf, "'%a',", v);
    script += buf;
  }
  // At exponent -5 the script switches to plain notation by putting 0.0000 before the digits, so
  // 1.234e-05 becomes 0.00001234. For any other exponent, int() drops the '+' and leading zeros,
  // so 1e+16 becomes 1E16.
  script += R"(]:
    x = float.fromhex(h)
    s = '%.15g' % x
    if 'e' in s:
        mant, e = s.split('e')
        e = int(e)
        if e == -5:
            neg = mant.startswith('-')
            s = ('-' if neg else '') + '0.0000' + mant.lstrip('-').replace('.', '')
        else:
            s = mant + 'E' + str(e)
    print(s)
)";
  auto expected = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script));
  // ASSERT stops the test if Python printed a different number of lines, for example when the
  // interpreter did not run, so the indexing below stays in range.
  ASSERT_EQ(expected.size(), std::size(values));
  for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(FloatToStrG(values[i], 15), expected[i]) << values[i];
  EXPECT_EQ(FloatToStrG(std::nan(""), 15), "NAN");
  EXPECT_EQ(FloatToStrG(-INFINITY, 15), "-INF");
  // The optional third argument replaces the decimal separator.
  EXPECT_EQ(FloatToStrG(2.5, 15, ','), "2,5");
  // The single-precision quotient is widened, and ten digits show that it is not exactly one
  // third.
  EXPECT_EQ(FloatToStrG(1.0f / 3, 10), "0.3333333433");
}

TEST(Strings, FloatTextParsing) {
  TFormatSettings comma = TFormatSettings::Create();
  comma.DecimalSeparator = ',';
  struct Case {
    const char *text;
    bool ok;
    double value;
  };
  // With the default settings the separator is '.', so "1,5" fails. Surrounding spaces, a missing
  // integer or fraction part, and inf in any case are accepted, while a lone point, a lone sign or
  // a bare exponent marker fails.
  const Case dot[] = {{"1.5", true, 1.5},   {" -2.25e2 ", true, -225}, {".5", true, 0.5},  {"5.", true, 5},
                      {"1E-3", true, 0.001}, {"0.1", true, 0.1},        {"1,5", false, 0}, {"1e", false, 0},
                      {".", false, 0},       {"-", false, 0},           {"1.2.3", false, 0}, {"", false, 0},
                      {"inf", true, INFINITY}, {"-Inf", true, -INFINITY}};
  TFormatSettings fs = TFormatSettings::Create();
  for (const auto &c : dot) {
    SCOPED_TRACE(c.text);
    double v = 0;
    EXPECT_EQ(TryStrToFloat(c.text, v, fs), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  double v;
  EXPECT_TRUE(TryStrToFloat("1,25", v, comma));
  EXPECT_EQ(v, 1.25);
  EXPECT_FALSE(TryStrToFloat("1.25", v, comma));
  // Correct rounding at both widths: the nearest double to 0.1 differs from the nearest extended.
  long double e;
  ASSERT_TRUE(TryStrToFloat("0.1", e, fs));
  EXPECT_EQ(e, 0.1L);
  try {
    StrToFloat("abc", fs);
    FAIL();
  } catch (const EConvertError &err) {
    EXPECT_STREQ(err.what(), "'abc' is not a valid floating point value");
  }
  // The last argument turns on thousands grouping.
  EXPECT_EQ(FloatToStrFixed(1234567.891, 2, fs, true), "1,234,567.89");
  // -0.001 rounds to zero at two places and is written without a minus sign.
  EXPECT_EQ(FloatToStrFixed(-0.001, 2, comma), "0,00");
}

TEST(Strings, RoundingIsHalfEvenAndSafe) {
  struct Case {
    long double v;
    int64_t round, trunc, floor;
  };
  // Round goes to the even neighbour on exact halves, Trunc goes toward zero and Floor toward
  // minus infinity, so -0.5 gives 0, 0 and -1.
  const Case cases[] = {{0.5L, 0, 0, 0},   {1.5L, 2, 1, 1},    {2.5L, 2, 2, 2},
                        {-0.5L, 0, 0, -1}, {-1.5L, -2, -1, -2}, {-2.6L, -3, -2, -3}};
  for (const auto &c : cases) {
    EXPECT_EQ(Round(c.v), c.round) << double(c.v);
    EXPECT_EQ(Trunc(c.v), c.trunc) << double(c.v);
    EXPECT_EQ(Floor(c.v), c.floor) << double(c.v);
  }
  // NaN and values outside the int64 range all give INT64_MIN, and -2^63 itself converts to that
  // same value.
  EXPECT_EQ(Round(std::nanl("")), INT64_MIN);
  EXPECT_EQ(Trunc(1e30L), INT64_MIN);
  EXPECT_EQ(Trunc(-9223372036854775808.0L), INT64_MIN);
}

TEST(Strings, Utf8AndUtf16) {
  EXPECT_EQ(Utf8ToUtf16("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), u"a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"a\u00e9\u20ac\U0001F600"), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  // Invalid input: stray continuation, overlong form, encoded surrogate, truncated sequence.
  EXPECT_EQ(Utf8ToUtf16("\x80x\xc0\xafy\xed\xa0\x80z\xe2\x82"), u"\uFFFDx\uFFFD\uFFFDy\uFFFD\uFFFD\uFFFDz\uFFFD\uFFFD");
  const char16_t unpaired[] = {u'a', 0xD800, u'b', 0xDC00};
  // Unpaired surrogates, whether high or low, are dropped rather than replaced.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(unpaired, 4)), "ab");
  // Buffer form: room for 3 bytes + zero cannot hold "a" + a 3-byte character fully -> only "a".
  char buf[8];
  const std::u16string text = u"ab\u20ac";
  // The returned count includes the terminating zero: 2 bytes plus zero gives 3 here, and 5 plus
  // zero gives 6 below.
  EXPECT_EQ(UnicodeToUtf8(buf, 4, text.data(), text.size()), 3u);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(UnicodeToUtf8(buf, sizeof buf, text.data(), text.size()), 6u);
  EXPECT_STREQ(buf, "ab\xe2\x82\xac");
  // A null buffer returns the size needed, while a real buffer of size 0 returns 0.
  EXPECT_EQ(UnicodeToUtf8(nullptr, 0, text.data(), text.size()), 6u);
  EXPECT_EQ(UnicodeToUtf8(buf, 0, text.data(), text.size()), 0u);
}
