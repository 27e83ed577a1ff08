// Decimal helpers: the scaled text, the dtBCD and dtFmtBCD writers with their precision and scale
// checks, floats scaled into dtBCD, and the integer part of a TBcd.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "conversion/decimal_helpers.h"
#include "rtl/exceptions.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::TDataConverters;

namespace {

// Untouched is a sentinel that proves a writer stored nothing in the slot.
constexpr int64_t Untouched = 0x5A5A5A5A;

std::string FmtText(const TBcd &b) {
  return BcdToStr(b);
}

} // namespace

// Python's decimal module gives the exact value of each scaled integer.
TEST(ScaledBCDText, MatchesPythonDecimal) {
  // The fixed values cover zero, the int64 limits, exact multiples of 10000 and small fractions.
  // The random values are shifted right by i, spreading them over magnitudes of both signs.
  std::vector<int64_t> values = {0, 10001, 10000, 123450, -5000, 70000, -1, 5, INT64_MIN, INT64_MAX, -10000};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 40; ++i)
    values.push_back(static_cast<int64_t>(rng()) >> (i % 40));
  std::ostringstream args;
  std::vector<std::string> got;
  for (int64_t v : values) {
    args << v << ' ';
    // ScaledBCDToText reads the integer as the value × 10^-4, so 10001 gives "1.0001", 10000 gives
    // "1" and 123450 gives "12.345".
    got.push_back(ScaledBCDToText(v));
  }
  // The script scales each argument by 10^-4 and strips trailing zeros and a bare point, matching
  // the form the C++ side prints.
  const char *script = R"(
import sys
from decimal import Decimal
for a in sys.argv[1:]:
    s = format(Decimal(int(a)).scaleb(-4), 'f')
    if '.' in s:
        s = s.rstrip('0').rstrip('.')
    print(s)
)";
  EXPECT_EQ(got, bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script, args.str())));
}

TEST(ScaledBCDWriter, ScaleCheck) {
  struct Case {
    int64_t value;
    int32_t precision, scale;
    bool ignore;
    TConvertStatus status;
    int64_t written;
  } cases[] = {
      {12345, 10, 2, false, csInvalidValueScale, Untouched},
      {12345, 10, 2, true, csInvalidValueScale, 12300},
      {-12345, 10, 2, true, csInvalidValueScale, -12300},
      {12345, 0, 0, false, csSuccess, 12345},
      {12300, 10, 2, false, csSuccess, 12300},
      {12345, 10, 4, false, csSuccess, 12345},
      {12345, 10, -1, false, csSuccess, 12345},
      {15000, 10, 0, true, csInvalidValueScale, 10000},
  };
  for (const auto &c : cases) {
    int64_t slot = Untouched;
    // This table shows the scale check. 12345 (1.2345) has more fraction digits than scale 2, and
    // with ignore it is cut toward zero to 12300 or -12300. Precision 0, scale 4 and scale -1 all
    // skip the check.
    EXPECT_EQ(WriteScaledBCD(c.value, &slot, c.precision, c.scale, c.ignore), c.status) << c.value;
    EXPECT_EQ(slot, c.written) << c.value << " scale " << c.scale;
  }
}

TEST(ScaledBCDWriter, FromTBcd) {
  struct Case {
    const char *text;
    int32_t precision, scale;
    bool ignore;
    TConvertStatus status;
    int64_t written;
  } cases[] = {
      {"1.23456", 0, 0, false, csFractionTruncated, Untouched},
      {"1.23456", 0, 0, true, csFractionTruncated, 12345},
      {"1.23456", 10, 0, true, csFractionTruncated, 10000},
      {"-922337203685477.5807", 0, 0, false, csSuccess, -9223372036854775807},
      {"1000000000000000", 0, 0, false, csValueOutOfRange, Untouched},
      {"1000000000000000", 0, 0, true, csValueOutOfRange, INT64_MAX},
      {"-1000000000000000", 0, 0, true, csValueOutOfRange, INT64_MIN},
      {"12.5", 0, 0, false, csSuccess, 125000},
      {"0.0005", 0, 0, false, csSuccess, 5},
  };
  for (const auto &c : cases) {
    int64_t slot = Untouched;
    // Five fraction digits exceed the four of the scaled form, so "1.23456" reports
    // csFractionTruncated and, with ignore, stores 12345. Values beyond the int64 range clamp to
    // INT64_MAX or INT64_MIN.
    EXPECT_EQ(WriteBCD(StrToBcd(c.text), &slot, c.precision, c.scale, c.ignore), c.status) << c.text;
    EXPECT_EQ(slot, c.written) << c.text;
  }
  // A TBcd keeping zeros after its last fraction digit is read by its value.
  TBcd padded;
  // Normalizing to precision 7 and scale 5 pads 1.5 with trailing fraction zeros, which WriteBCD
  // must not count as lost digits.
  NormalizeBcdValue(StrToBcd("1.5"), padded, 7, 5);
  int64_t slot = 0;
  EXPECT_EQ(WriteBCD(padded, &slot, 0, 0, false), csSuccess);
  EXPECT_EQ(slot, 15000);
}

TEST(FmtBCDWriter, PrecisionAndScale) {
  struct Case {
    const char *text;
    int32_t precision, scale;
    bool ignore;
    TConvertStatus status;
    const char *written; // nullptr: nothing written
  } cases[] = {
      {"123.456", 5, 2, false, csInvalidValueScale, nullptr},
      {"123.456", 5, 2, true, csInvalidValueScale, "123.45"},
      {"12345.6", 4, 1, true, csValueOutOfRange, "999.9"},
      {"-12345.6", 4, 1, true, csValueOutOfRange, "-999.9"},
      {"12345", 3, 0, true, csValueOutOfRange, "999"},
      {"5", 2, 2, false, csSuccess, "5"},
      {"100", 1, 0, false, csSuccess, "100"},
      {"-7", 0, 2, true, csValueOutOfRange, "000000.00"},
      {"123456789.123", 0, 0, false, csSuccess, "123456789.123"},
  };
  for (const auto &c : cases) {
    // Starting each slot at 42 lets a case expecting no write show that the slot kept its old
    // value.
    TBcd slot = StrToBcd("42");
    // With ignore, a fraction beyond the scale is cut (123.456 becomes 123.45), and an integer
    // part too long for precision minus scale clamps to all nines with the value's sign (999.9,
    // -999.9).
    EXPECT_EQ(WriteFmtBCD(&slot, c.precision, c.scale, c.ignore, StrToBcd(c.text)), c.status) << c.text;
    EXPECT_EQ(FmtText(slot), c.written ? c.written : "42") << c.text;
  }
  TBcd slot = StrToBcd("42");
  EXPECT_EQ(TextToFmtBCD("abc", &slot, 0, 0, false), csInvalidNumericValue);
  EXPECT_EQ(FmtText(slot), "42");
  EXPECT_EQ(TextToFmtBCD("abc", &slot, 0, 0, true), csInvalidNumericValue);
  EXPECT_EQ(FmtText(slot), "000000.00"); // the zero decimal: precision 8, two places
  EXPECT_EQ(TextToFmtBCD(" 1.5 ", &slot, 0, 0, false), csSuccess);
  EXPECT_EQ(FmtText(slot), "1.5");
  int64_t scaled = Untouched;
  EXPECT_EQ(TextToBCD("x", &scaled, 0, 0, false), csInvalidNumericValue);
  EXPECT_EQ(scaled, Untouched);
  EXPECT_EQ(TextToBCD("x", &scaled, 0, 0, true), csInvalidNumericValue);
  // With ignore, unparsable text stores zero in the scaled form. Otherwise the slot stays
  // unchanged.
  EXPECT_EQ(scaled, 0);
  EXPECT_EQ(TextToBCD("-2.25", &scaled, 0, 0, false), csSuccess);
  EXPECT_EQ(scaled, -22500);
}

TEST(FloatToScaledBCD, RangeFractionScale) {
  struct Case {
    long double value;
    bool currency;
    int32_t precision, scale;
    bool ignore;
    TConvertStatus status;
    int64_t written;
  } cases[] = {
      {1.23456L, false, 0, 0, false, csFractionTruncated, Untouched},
      {1.23456L, false, 0, 0, true, csFractionTruncated, 12345},
      {1.000005L, true, 0, 0, false, csSuccess, 10000},
      {1.000001, false, 0, 0, false, csFractionTruncated, Untouched},
      {1.00001, true, 0, 0, false, csFractionTruncated, Untouched},
      {0.1, false, 0, 0, false, csSuccess, 1000},
      {1E15L, false, 0, 0, true, csValueOutOfRange, 9223372036854770000},
      {-922337203685478.0L, false, 0, 0, true, csValueOutOfRange, -9223372036854770000},
      {1.5L, false, 10, 0, true, csInvalidValueScale, 10000},
      {-1.5L, false, 10, 0, false, csInvalidValueScale, Untouched},
      {-2.75L, false, 0, 0, false, csSuccess, -27500},
  };
  for (const auto &c : cases) {
    int64_t slot = Untouched;
    // The currency path accepted 1.000005 but rejected 1.00001 as a lost fraction, while the plain
    // path rejects 1.000001. 1e15 clamps to 9223372036854770000, not to INT64_MAX.
    TConvertStatus s = c.currency ? CurrencyFloatToBCD(&slot, c.precision, c.scale, c.ignore, c.value)
                                  : FloatToBCD(&slot, c.precision, c.scale, c.ignore, c.value);
    EXPECT_EQ(s, c.status) << static_cast<double>(c.value);
    EXPECT_EQ(slot, c.written) << static_cast<double>(c.value);
  }
}

TEST(FmtBCDInteger, FractionAndRaisedRange) {
  TBcd b = StrToBcd("-7.9");
  int64_t i = 0;
  // The fraction is cut toward zero, so -7.9 gives -7 with csFractionTruncated.
  EXPECT_EQ(FmtBCDToInt64(&b, i), csFractionTruncated);
  EXPECT_EQ(i, -7);
  b = StrToBcd("18446744073709551615");
  uint64_t u = 0;
  EXPECT_EQ(FmtBCDToUInt64(&b, u), csSuccess);
  EXPECT_EQ(u, UINT64_MAX);
  // UINT64_MAX fits the unsigned reader but raises EConvertError for the signed one, and a
  // negative value raises for the unsigned one.
  EXPECT_THROW(FmtBCDToInt64(&b, i), EConvertError);
  b = StrToBcd("-0.5");
  EXPECT_THROW(FmtBCDToUInt64(&b, u), EConvertError);
  std::string text;
  b = StrToBcd("1.5");
  EXPECT_EQ(FmtBCDToText(&b, text, 3), csSuccess);
  int64_t scaled = 123456;
  EXPECT_EQ(BCDToText(&scaled, text, 4), csFractionTruncated);
  EXPECT_EQ(text, "12.3456");
}
