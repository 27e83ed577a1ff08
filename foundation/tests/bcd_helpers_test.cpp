/*
 * Tests the BCD helpers on values built digit by digit: powers of ten, counts of significant and
 * fraction digits, zero tests, cutting a value to a target precision and scale, round trips
 * through Currency and double, and conversion from each Variant kind. Digits builds the raw
 * digits-plus-places layout, and DigitsOf renders it as short strings such as "1234/1", so
 * expected results can be written inline.
 */
#include <gtest/gtest.h>

#include "foundation/bcd_helpers.h"

using namespace bigcommerce;

namespace {
// A BCD value with exactly the given digits (no point) and layout, as fields arrive from a database.
TBcd Digits(const char *digits, int places, bool negative = false) {
  TBcd b;
  b.Precision = uint8_t(strlen(digits));
  // Places sit in the low bits and 0x80 is set for negative values, so Digits("12345", 2, true)
  // stands for -123.45.
  b.SignSpecialPlaces = uint8_t(places | (negative ? 0x80 : 0));
  for (int i = 0; digits[i]; ++i)
    b.SetDigit(i, digits[i] - '0');
  return b;
}
std::string DigitsOf(const TBcd &b) {
  std::string s;
  for (int i = 0; i < b.Precision; ++i)
    s += char('0' + b.Digit(i));
  return s + "/" + std::to_string(b.Places());
}
} // namespace

TEST(BcdHelpers, PowersOfTen) {
  EXPECT_EQ(Power10(0), 1.0);
  EXPECT_EQ(Power10(18), 1e18);
  EXPECT_EQ(Power10(19), 1e19);
  // The expected values are products of doubles, so above 1e18 Power10 must equal those products
  // exactly.
  EXPECT_EQ(Power10(36), 1e18 * 1e18);
  EXPECT_EQ(Power10(40), 1e18 * 1e18 * 1e4);
}

TEST(BcdHelpers, DigitCounts) {
  // Significant digits run from the first to the last nonzero digit, and fraction digits stop at
  // the last nonzero one after the point: "0120500" with 3 places is 0120.500, which gives 4
  // significant digits (1205) and 1 fraction digit, while "1000" has 1 significant digit.
  struct Case {
    const char *digits;
    int places, significant, fraction;
  } cases[] = {{"1234", 1, 4, 1}, {"120", 2, 2, 1},  {"1230", 2, 3, 1},
               {"123", 2, 3, 2},  {"5000", 3, 1, 0}, {"0120500", 3, 4, 1},
               {"0000", 2, 0, 0}, {"1000", 0, 1, 0}, {"00012", 4, 2, 4}};
  for (const Case &c : cases) {
    TBcd b = Digits(c.digits, c.places);
    EXPECT_EQ(GetBcdSignificantDigits(b), c.significant) << c.digits << "/" << c.places;
    EXPECT_EQ(GetBcdFractionDigits(b), c.fraction) << c.digits << "/" << c.places;
    EXPECT_EQ(IsBcdWholeNumber(b), c.fraction == 0) << c.digits;
  }
  // The sign flag does not stop an all-zero value from counting as zero.
  EXPECT_TRUE(IsBcdZero(Digits("000", 1, true)));
  EXPECT_FALSE(IsBcdZero(Digits("001", 1, true)));
}

TEST(BcdHelpers, NormalizeCutsTowardZeroAndReportsLostDigits) {
  // precision and scale are the target layout; exact is true only when no nonzero digit was lost,
  // so dropping the trailing 0 of 123.40 or the leading zeros of 0012 stays exact.
  struct Case {
    const char *digits;
    int places, precision, scale;
    const char *expected;
    bool exact;
  } cases[] = {
      {"12345", 2, 4, 1, "1234/1", false}, // 123.45 -> 123.4
      {"12340", 2, 4, 1, "1234/1", true},  // 123.40 -> 123.4
      {"55", 1, 6, 3, "005500/3", true},   // 5.5 -> 005.500
      {"1234", 0, 3, 0, "234/0", false},   // integer digits dropped
      {"0012", 0, 2, 0, "12/0", true},     {"123", 1, 3, 1, "123/1", true},
  };
  for (const Case &c : cases) {
    // Every source is negative, so the test also checks that the sign passes to dst.
    TBcd src = Digits(c.digits, c.places, true), dst;
    EXPECT_EQ(NormalizeBcdValue(src, dst, c.precision, c.scale), c.exact) << c.digits;
    EXPECT_EQ(DigitsOf(dst), c.expected) << c.digits;
    EXPECT_TRUE(dst.IsNegative());
    // Source and destination may be the same object.
    NormalizeBcdValue(src, src, c.precision, c.scale); // in place gives the same
    EXPECT_EQ(DigitsOf(src), c.expected) << c.digits;
  }
  TBcd src = Digits("1", 0), dst = Digits("77", 1);
  // A precision of 65 is refused: the call returns false and dst keeps its earlier digits.
  EXPECT_FALSE(NormalizeBcdValue(src, dst, 65, 0));
  EXPECT_EQ(DigitsOf(dst), "77/1");
}

TEST(BcdHelpers, CurrencyRoundTrip) {
  // The raw value counts ten-thousandths, so 15000 further down is 1.5.
  Currency c = Currency::FromRaw(-123456789); // -12345.6789
  TBcd b = CurrencyToBcd(c);
  EXPECT_EQ(b.Places(), 4);
  EXPECT_EQ(b.Precision, 32);
  EXPECT_EQ(BcdToDouble(b), -12345.6789);
  EXPECT_EQ(BcdToCurrency(b), c);
  // A value beyond Currency's range raises EOverflow.
  EXPECT_THROW(BcdToCurrency(StrToBcd("1e30")), EOverflow);
}

TEST(BcdHelpers, VariantToBcdByKind) {
  struct Case {
    Variant v;
    const char *text;
  } cases[] = {
      {Variant(int32_t(-42)), "-42"},
      {Variant(uint8_t(200)), "200"},
      {Variant(uint32_t(4000000000u)), "4000000000"},
      {Variant(int64_t(-9000000000000000000LL)), "-9000000000000000000"},
      {Variant(uint64_t(18000000000000000000ull)), "18000000000000000000"},
      {Variant(2.5), "2.5"},
      {Variant(Currency::FromRaw(15000)), "1.5"},
      {Variant("123.456"), "123.456"},
      {Variant(u"-0.01"), "-0.01"},
  };
  // Each result is checked with BcdCompare against the parsed text rather than against a fixed
  // layout.
  for (const Case &c : cases)
    EXPECT_EQ(BcdCompare(VariantToBcd(c.v), StrToBcd(c.text)), 0) << c.text;
  // Empty, null, boolean and date variants are all refused with the same message.
  for (const Variant &v : {Variant(), Variant::Null(), Variant(true), Variant::FromDate(1.5)}) {
    try {
      VariantToBcd(v);
      FAIL() << v.VType();
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message, "Cannot convert type");
    }
  }
  // A string that does not parse as a number also raises EConvertError.
  EXPECT_THROW(VariantToBcd(Variant("12x")), EConvertError);
}
