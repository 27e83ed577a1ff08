/*
 * Tests decimal (TBcd) and Currency conversions. For the text cases, a Python script run through
 * the testing oracle computes the reference values with its decimal module, and the results are
 * compared line by line. Other cases check the record layout directly: the precision byte, the
 * sign-and-places byte, and the packed digit nibbles. They also check normalizing to a given
 * precision and places, the digit-count helpers, ordering, and conversions from and to double,
 * Int64 and Currency. Hand-built records with a precision past 64 must fail with EConvertError
 * from every reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "testing/oracle.h"
#include "rtl/bcd.h"

using namespace bigcommerce;

namespace {
const TFormatSettings kDot = TFormatSettings::Create();

// Each item is wrapped in single quotes with no escaping, so every item must be free of quotes and
// backslashes. The trailing comma is valid Python.
std::string PyList(const std::vector<std::string> &items) {
  std::string s = "[";
  for (auto &i : items) s += "'" + i + "',";
  return s + "]";
}
} // namespace

// Text -> TBcd -> text keeps the exact value: checked against Python's decimal, written in plain form
// without leading integer zeros or trailing fraction zeros; the double conversion is correctly rounded.
TEST(Bcd, TextRoundTripAgainstPythonDecimal) {
  const std::vector<std::string> texts = {
      "0",      "-0.5",      "123.4500", "00012.3",  "1e3",    "-1.25E-5", "+7",      ".5", "0.000", "-0",
      "1234567890123456789012345678901234567890123456789012345678901234", "0.1",
      "99999999999999999999.99999", "2.5e-60",  "3.14159265358979323846264338327950288"};
  // The precision of 100 keeps all digits of the 64-digit case. Each output line is the plain
  // decimal text, with trailing fraction zeros and a bare point stripped ("0.000" gives "0"),
  // followed by the double in hexadecimal form, which strtod reads back exactly.
  auto lines = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(
      "from decimal import Decimal, getcontext\ngetcontext().prec = 100\nfor t in " + PyList(texts) +
      ":\n    d = Decimal(t)\n    s = format(d, 'f')\n    if '.' in s: s = s.rstrip('0').rstrip('.')\n"
      "    print(s, float(d).hex())\n"));
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    std::string expectText = lines[i].substr(0, lines[i].find(' '));
    double expectDouble = std::strtod(lines[i].substr(lines[i].find(' ') + 1).c_str(), nullptr);
    TBcd b;
    ASSERT_TRUE(TryStrToBcd(texts[i], b, kDot));
    EXPECT_EQ(BcdToStr(b, kDot), expectText);
    EXPECT_EQ(BcdToDouble(b), expectDouble);
  }
}

TEST(Bcd, ParsingRulesAndLayout) {
  TBcd b;
  ASSERT_TRUE(TryStrToBcd("-1,234.50", b, kDot));  // ',' skipped, trailing zero dropped
  EXPECT_EQ(b.Precision, 5);
  // The high bit is the sign and the low bits hold the places; here there is 1 place, from 1234.5,
  // with 5 digits in all.
  EXPECT_EQ(b.SignSpecialPlaces, 0x80 | 1);
  EXPECT_EQ(b.Fraction[0], 0x12);  // high nibble first
  EXPECT_EQ(b.Fraction[1], 0x34);
  EXPECT_EQ(b.Fraction[2], 0x50);
  // A blank text is accepted as zero with no stored digits.
  ASSERT_TRUE(TryStrToBcd("   ", b, kDot));
  EXPECT_EQ(b.Precision, 0);
  EXPECT_EQ(BcdToStr(b, kDot), "0");
  for (const char *bad : {"abc", "1..2", "1e", "1e1000", "-", "1.2.3", "12345678901234567890123456789012345678901234567890123456789012345"})
    EXPECT_FALSE(TryStrToBcd(bad, b, kDot)) << bad;
  EXPECT_THROW(StrToBcd("x", kDot), EConvertError);
  TFormatSettings comma = kDot;
  comma.DecimalSeparator = ',';
  // With ',' as the decimal separator, the '.' is skipped the same way ',' was above.
  ASSERT_TRUE(TryStrToBcd("1.000,25", b, comma));
  EXPECT_EQ(BcdToStr(b, comma), "1000,25");
  // Stored zeros are printed as stored.
  TBcd z;
  ASSERT_TRUE(TryStrToBcd("1.5", z, kDot));
  // Source and destination may be the same record. Widening to 6 digits with 3 places pads zeros
  // on both sides.
  ASSERT_TRUE(NormalizeBcdValue(z, z, 6, 3));
  EXPECT_EQ(BcdToStr(z, kDot), "001.500");
}

TEST(Bcd, DigitHelpersAndNormalize) {
  struct Digits {
    const char *text;
    int prec, places, fraction, significant;
  };
  // Fraction digits count up to the last non-zero place, and significant digits run from the first
  // to the last non-zero digit. For example, "0120.500" laid out as 7 digits with 3 places gives 1
  // fraction digit (the 5) and 4 significant digits (1205).
  const Digits digits[] = {{"123.4", 4, 1, 1, 4}, {"1.20", 3, 2, 1, 2},    {"12.30", 4, 2, 1, 3},
                           {"1.23", 3, 2, 2, 3},  {"5.000", 4, 3, 0, 1},   {"0120.500", 7, 3, 1, 4},
                           {"1000", 4, 0, 0, 1},  {"0.0012", 4, 4, 4, 2}, {"0", 1, 0, 0, 0}};
  for (const auto &d : digits) {
    SCOPED_TRACE(d.text);
    TBcd b, n;
    ASSERT_TRUE(TryStrToBcd(d.text, b, kDot));
    NormalizeBcdValue(b, n, d.prec, d.places);  // lay out with the stored zeros the case names
    EXPECT_EQ(GetBcdFractionDigits(n), d.fraction);
    EXPECT_EQ(GetBcdSignificantDigits(n), d.significant);
    EXPECT_EQ(IsBcdWholeNumber(n), d.fraction == 0);
  }
  struct Norm {
    const char *text;
    int prec, places;
    const char *result;
    bool ok;
  };
  // Normalizing cuts without rounding and reports false when a non-zero digit is lost: "123.45" to
  // 1 place gives "123.4", "1234" to 3 digits keeps "234", and "-0.5" keeps its sign as "-0".
  const Norm norms[] = {{"123.45", 4, 1, "123.4", false}, {"123.4", 4, 1, "123.4", true},
                        {"5.5", 6, 3, "005.500", true},   {"1234", 3, 0, "234", false},
                        {"-0.5", 1, 0, "-0", false},      {"99.99", 2, 0, "99", false}};
  for (const auto &c : norms) {
    SCOPED_TRACE(c.text);
    TBcd b, n;
    ASSERT_TRUE(TryStrToBcd(c.text, b, kDot));
    EXPECT_EQ(NormalizeBcdValue(b, n, c.prec, c.places), c.ok);
    EXPECT_EQ(BcdToStr(n, kDot), c.result);
  }
  TBcd b = IntegerToBcd(42), untouched = b;
  // A precision of 65 is refused, and the destination must keep its former bytes.
  EXPECT_FALSE(NormalizeBcdValue(IntegerToBcd(7), b, 65, 0));
  EXPECT_EQ(std::memcmp(&b, &untouched, sizeof b), 0);
  TBcd negZero;
  ASSERT_TRUE(TryStrToBcd("-0", negZero, kDot));
  EXPECT_TRUE(IsBcdZero(negZero));
}

TEST(Bcd, CompareAndConversions) {
  const char *ordered[] = {"-100", "-2.5", "-0.001", "0", "0.0001", "0.5", "1", "1.0000001", "10", "1e20"};
  // All pairs are checked, including each value against itself, and the result must be exactly -1,
  // 0 or 1.
  for (size_t i = 0; i < std::size(ordered); ++i)
    for (size_t j = 0; j < std::size(ordered); ++j)
      EXPECT_EQ(BcdCompare(StrToBcd(ordered[i], kDot), StrToBcd(ordered[j], kDot)), i < j ? -1 : (i > j ? 1 : 0))
          << ordered[i] << " vs " << ordered[j];
  EXPECT_EQ(BcdCompare(StrToBcd("-0", kDot), StrToBcd("0.00", kDot)), 0);
  EXPECT_EQ(BcdToStr(DoubleToBcd(0.1), kDot), "0.1");
  EXPECT_EQ(BcdToStr(DoubleToBcd(-1234.5678), kDot), "-1234.5678");
  EXPECT_THROW(DoubleToBcd(std::nan("")), EConvertError);
  EXPECT_EQ(BcdToStr(IntegerToBcd(INT64_MIN), kDot), "-9223372036854775808");
  TBcd b;
  // A raw value of -123450 is -12.3450. The record always has 32 digits with 4 places, and the
  // stored leading zeros are printed.
  ASSERT_TRUE(CurrToBCD(Currency::FromRaw(-123450), b));
  EXPECT_EQ(b.Precision, 32);
  EXPECT_EQ(b.Places(), 4);
  EXPECT_EQ(BcdToStr(b, kDot), "-0000000000000000000000000012.3450");
  Currency c;
  ASSERT_TRUE(BCDToCurr(StrToBcd("2.00005", kDot), c));
  // 2.00005 is raw 20000.5, which rounds to the even 20000.
  EXPECT_EQ(c.Value, 20000);  // half to even
  EXPECT_FALSE(BCDToCurr(StrToBcd("1e20", kDot), c));
}

// Text -> Currency is exact with halves to even at four places, checked against Python's decimal.
TEST(Currency, TextAgainstPythonDecimal) {
  const std::vector<std::string> texts = {"1.00005",  "1.00015", "-2.5",  "0.00004999", "-0.00005", "12345.6789",
                                          "922337203685477.5807", "922337203685477.5808", "-922337203685477.5808",
                                          "1e-5", "7E3"};
  // Quantizing to 0.0001 with halves to even and scaling by 10000 gives the raw value; anything
  // outside Int64 prints ERR. "922337203685477.5808" is 2^63 and fails, while its negative is
  // INT64_MIN and fits. "1.00005" gives 10000 and "1.00015" gives 10002.
  auto lines = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(
      "from decimal import Decimal, ROUND_HALF_EVEN\nfor t in " + PyList(texts) +
      ":\n    v = int(Decimal(t).quantize(Decimal('0.0001'), rounding=ROUND_HALF_EVEN) * 10000)\n"
      "    print(v if -2**63 <= v < 2**63 else 'ERR')\n"));
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    Currency c;
    bool ok = TryStrToCurr(texts[i], c, kDot);
    EXPECT_EQ(ok, lines[i] != "ERR");
    if (ok) {
      EXPECT_EQ(c.Value, std::strtoll(lines[i].c_str(), nullptr, 10));
    }
  }
  EXPECT_EQ(CurrToStr(Currency::FromRaw(125000), kDot), "12.5");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(-1), kDot), "-0.0001");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(INT64_MIN), kDot), "-922337203685477.5808");
  EXPECT_EQ(CurrToStrFixed(Currency::FromRaw(12345), 2, kDot), "1.23");
  // -1.2350 rounds to two places as -1.24, the even neighbour.
  EXPECT_EQ(CurrToStrFixed(Currency::FromRaw(-12350), 2, kDot), "-1.24");
  // The raw value is 1234567.89, which rounds to 1234568 and is grouped by threes.
  EXPECT_EQ(CurrToStrFixed(Currency::FromRaw(12345678900), 0, kDot, true), "1,234,568");
  EXPECT_EQ(FloatToCurr(0.00015).Value, 1);  // the double lies just below the half
  EXPECT_EQ(FloatToCurr(-12.5).Value, -125000);
  EXPECT_THROW(FloatToCurr(1e30), EOverflow);
  // Unlike the TBcd reader, the currency reader refuses ',' when it is not the decimal separator.
  EXPECT_THROW(StrToCurr("1,5", kDot), EConvertError);
}

// Texts past 255 characters are read whole: leading and trailing zeros fall away, and a text that
// still needs more than 64 digits is refused, never cut into another value.
TEST(Bcd, LongTextsAreReadWhole) {
  // The separators are set explicitly, so these cases do not depend on what Create supplies.
  const TFormatSettings dot = [] {
    TFormatSettings fs = TFormatSettings::Create();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
    return fs;
  }();
  const struct {
    std::string Text;
    const char *Value; // nullptr: refused
  } cases[] = {
      {std::string(254, '0') + "12", "12"},
      {std::string(300, '0') + "-1", nullptr},
      {"-" + std::string(400, '0') + "7.5" + std::string(400, '0'), "-7.5"},
      {"0." + std::string(60, '0') + "1" + std::string(300, '0'),
       "0.0000000000000000000000000000000000000000000000000000000000001"},
      {"1" + std::string(300, '0'), nullptr},
      {"0." + std::string(300, '0') + "1", nullptr},
      {std::string(200, ' ') + "5" + std::string(200, ' '), "5"},
  };
  for (const auto &c : cases) {
    // The length is traced instead of the text, which runs to hundreds of characters.
    SCOPED_TRACE(c.Text.size());
    TBcd b;
    const bool ok = TryStrToBcd(c.Text, b, dot);
    EXPECT_EQ(ok, c.Value != nullptr);
    if (ok && c.Value)
      EXPECT_EQ(BcdToStr(b, dot), c.Value);
  }
}

// A record whose precision byte is past 64 digits (as a peer may send it) is refused with the
// conversion error by every reader of the digits, never with a library exception of another kind.
TEST(Bcd, PrecisionPastSixtyFourIsAConversionError) {
  // Every combination of an oversized precision with small and large places is tried, and both
  // argument positions of BcdCompare are covered.
  for (int prec : {65, 80, 255}) {
    for (int places : {0, 2, 63}) {
      TBcd b;
      b.Precision = static_cast<uint8_t>(prec);
      b.SignSpecialPlaces = static_cast<uint8_t>(places);
      std::memset(b.Fraction, 0x12, sizeof b.Fraction);
      Currency c;
      SCOPED_TRACE(std::to_string(prec) + "," + std::to_string(places));
      EXPECT_THROW(BcdToStr(b, kDot), EConvertError);
      EXPECT_THROW(BcdToDouble(b), EConvertError);
      EXPECT_THROW(BCDToCurr(b, c), EConvertError);
      EXPECT_THROW(BcdCompare(b, IntegerToBcd(1)), EConvertError);
      EXPECT_THROW(BcdCompare(IntegerToBcd(1), b), EConvertError);
    }
  }
  TBcd ok;
  ok.Precision = 64;
  ok.SignSpecialPlaces = 63;
  // 64 digits with 63 places print as one integer zero and 63 fraction digits, the limit that is
  // still accepted.
  EXPECT_EQ(BcdToStr(ok, kDot), "0." + std::string(63, '0'));
}
