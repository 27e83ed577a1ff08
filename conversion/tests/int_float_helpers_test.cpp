// Integer fitting, float cutting, number and boolean text in both directions, and the text fit check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "conversion/int_float_helpers.h"
#include "rtl/memory.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::TDataConverters;

namespace {

// Fill byte for every fresh slot, so a fit that writes nothing leaves a value that the cases can
// tell apart from any written one.
constexpr uint8_t Pattern = 0xA5;

// Runs a fit of a signed or unsigned 64-bit value into D and reports the status and the slot's value
// (the untouched pattern shows as the pattern's value of D).
template <class D, class S> std::pair<TConvertStatus, int64_t> Fit(S value, bool ignore) {
  uint8_t slot[8];
  // Every byte is set, not only sizeof(D), so the untouched value of each destination width is
  // fixed.
  std::memset(slot, Pattern, sizeof slot);
  TConvertStatus s = FitInteger<D>(value, slot, ignore);
  // The result is widened to int64_t for comparison, so a uint64_t slot above INT64_MAX would read
  // back negative; the uint64_t case here only writes 0.
  return {s, static_cast<int64_t>(ReadValue<D>(slot))};
}

} // namespace

TEST(IntegerFit, BoundsAndSubstitutes) {
  // With ignore true an out-of-range value is replaced by the nearest bound (-129 gives -128, 256
  // gives 255, -1 into an unsigned type gives 0); with ignore false the status is the same but the
  // slot keeps this pattern value.
  const int64_t untouchedI8 = static_cast<int8_t>(Pattern);
  struct Case {
    std::pair<TConvertStatus, int64_t> got, want;
    const char *what;
  } cases[] = {
      {Fit<int8_t>(int64_t{-129}, true), {csValueOutOfRange, -128}, "-129 to Int8"},
      {Fit<int8_t>(int64_t{-129}, false), {csValueOutOfRange, untouchedI8}, "-129 to Int8, kept"},
      {Fit<int8_t>(int64_t{127}, false), {csSuccess, 127}, "127 to Int8"},
      {Fit<uint16_t>(int32_t{-1}, true), {csValueOutOfRange, 0}, "-1 to UInt16"},
      {Fit<uint8_t>(int64_t{256}, true), {csValueOutOfRange, 255}, "256 to UInt8"},
      {Fit<int32_t>(uint64_t{4294967296}, true), {csValueOutOfRange, 2147483647}, "2^32 to Int32"},
      // Huge unsigned values are above every signed range: the upper bound, never 0.
      {Fit<int32_t>(UINT64_MAX, true), {csValueOutOfRange, 2147483647}, "UInt64 max to Int32"},
      {Fit<int64_t>(uint64_t{1} << 63, true), {csValueOutOfRange, INT64_MAX}, "2^63 to Int64"},
      {Fit<int64_t>(uint64_t{INT64_MAX}, false), {csSuccess, INT64_MAX}, "Int64 max as unsigned"},
      {Fit<uint32_t>(int64_t{4294967295}, false), {csSuccess, 4294967295}, "UInt32 max"},
      {Fit<uint64_t>(int64_t{-5}, true), {csValueOutOfRange, 0}, "-5 to UInt64"},
  };
  // Status and value are compared as one pair; the text names the case that failed.
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.want) << c.what;
  // The slot starts at zero, so reading -128 from its first byte shows that the named Int8 entry
  // point wrote the lower bound.
  uint8_t slot[4] = {0, 0, 0, 0};
  EXPECT_EQ(FitInt64ToInt8(-129, slot, true), csValueOutOfRange);
  EXPECT_EQ(static_cast<int8_t>(slot[0]), -128);
}

// Fractions are cut toward zero with csFractionTruncated (-7.5 gives -7, 2.7 gives 2);
// out-of-range values write 0 rather than a bound; -2^63 is exact and succeeds, while 2^63 and
// INT64_MAX + 0.5 are out of range.
TEST(FloatTrunc, RangeFractionAndNaN) {
  struct Case {
    long double v;
    bool isUnsigned;
    TConvertStatus status;
    uint64_t bits;
  } cases[] = {
      {-7.5L, false, csFractionTruncated, static_cast<uint64_t>(int64_t{-7})},
      {2.7L, false, csFractionTruncated, 2},
      {1e19L, false, csValueOutOfRange, 0},
      {9223372036854775808.0L, false, csValueOutOfRange, 0},
      {-9223372036854775808.0L, false, csSuccess, uint64_t{1} << 63},
      {9223372036854775807.5L, false, csValueOutOfRange, 0},
      {18446744073709551615.0L, true, csSuccess, UINT64_MAX},
      {1e19L, true, csSuccess, 10000000000000000000ULL},
      {-0.5L, true, csValueOutOfRange, 0},
      {-1.0L, true, csValueOutOfRange, 0},
      {-0.0L, true, csSuccess, 0},
      {NAN, false, csFractionTruncated, uint64_t{1} << 63},
      {INFINITY, false, csValueOutOfRange, 0},
  };
  for (const auto &c : cases) {
    // Starts non-zero so the unsigned cases that expect 0 prove the converter wrote it.
    uint64_t got = 12345;
    TConvertStatus s;
    if (c.isUnsigned) {
      // For the unsigned form -0.0 succeeds with 0, but -0.5 is out of range rather than cut to 0.
      s = TruncExtendedToUInt64(c.v, got);
    } else {
      int64_t i;
      s = TruncExtendedToInt64(c.v, i);
      // The cast keeps the two's complement bits, so -7 is compared through its uint64_t image and
      // INT64_MIN as 1 << 63.
      got = static_cast<uint64_t>(i);
    }
    // The long double is shown through double only for the failure message.
    EXPECT_EQ(s, c.status) << static_cast<double>(c.v);
    EXPECT_EQ(got, c.bits) << static_cast<double>(c.v);
  }
  double d = -7.5;
  int64_t out;
  // The pointer form over a double truncates toward zero just like the extended form.
  EXPECT_EQ(TruncDoubleToInt64(&d, &out), csFractionTruncated);
  EXPECT_EQ(out, -7);
}

// Ignore false leaves the destination at 99 on a fraction or range failure; ignore true writes the
// cut value or a substitute, and 1E19 into Int64 gives 0 like the extended truncation, while 300
// into Int8 gives the bound 127 like the integer fit.
TEST(TextToInteger, ParseThenFit) {
  struct Case {
    const char *text;
    int which; // 8: Int8, 16: Int16, 64: Int64, 65: UInt64
    bool ignore;
    TConvertStatus status;
    int64_t written; // 99 when nothing is written
  } cases[] = {
      {"42", 64, false, csSuccess, 42},
      {" \t42 ", 64, false, csSuccess, 42},
      {"4.2E1", 64, false, csSuccess, 42},
      {"42.9", 64, false, csFractionTruncated, 99},
      {"42.9", 64, true, csFractionTruncated, 42},
      {"1E19", 64, true, csValueOutOfRange, 0},
      {"abc", 64, false, csInvalidIntegerValue, 99},
      {"$1F", 64, false, csSuccess, 31},
      {"300", 8, false, csValueOutOfRange, 99},
      {"300", 8, true, csValueOutOfRange, 127},
      {"1.5", 8, false, csFractionTruncated, 99},
      {"1.5", 8, true, csFractionTruncated, 1},
      {"", 8, false, csInvalidIntegerValue, 99},
      {"abc", 16, true, csInvalidIntegerValue, 0},
      {"-300.5", 8, true, csValueOutOfRange, -128}, // the later of fraction and range
      {"18446744073709551615", 65, false, csSuccess, -1},
      {"-1", 65, true, csValueOutOfRange, 0},
  };
  for (const auto &c : cases) {
    // The 99 start shows, per case, whether anything was written.
    int64_t slot = 99;
    TConvertStatus s;
    int64_t got;
    switch (c.which) {
    case 8: {
      int8_t v = 99;
      s = TextToInt8(c.text, &v, c.ignore);
      // Widened so every width is compared through the same int64_t column.
      got = v;
      break;
    }
    case 16: {
      int16_t v = 99;
      s = TextToInt16(c.text, &v, c.ignore);
      got = v;
      break;
    }
    case 65:
      // The UInt64 text is read into an int64_t slot, so 18446744073709551615 reads back as -1.
      s = TextToUInt64(c.text, &slot, c.ignore);
      got = slot;
      break;
    default:
      s = TextToInt64(c.text, &slot, c.ignore);
      got = slot;
    }
    EXPECT_EQ(s, c.status) << c.text;
    EXPECT_EQ(got, c.written) << c.text;
  }
}

TEST(TextToFloatAndBoolean, StatusesAndSubstitutes) {
  float f = 7;
  // 1E39 is above the single range; without ignore f keeps 7.
  EXPECT_EQ(TextToSingle("1E39", &f, false), csValueOutOfRange);
  EXPECT_EQ(f, 7);
  EXPECT_EQ(TextToSingle("1E39", &f, true), csValueOutOfRange);
  // With ignore the substitute is 3.4E38 converted to float, not FLT_MAX.
  EXPECT_EQ(f, static_cast<float>(3.4E38L));
  // 3.401E38 is still below FLT_MAX (about 3.4028E38) but above the 3.4E38 bound, so it also
  // counts as out of range.
  EXPECT_EQ(TextToSingle("3.401E38", &f, false), csValueOutOfRange);
  EXPECT_EQ(TextToSingle(" 0.5 ", &f, false), csSuccess);
  EXPECT_EQ(f, 0.5f);
  double d = 7;
  // The same text fits a double, so the range check depends on the destination type.
  EXPECT_EQ(TextToDouble("1E39", &d, false), csSuccess);
  EXPECT_EQ(d, 1E39);
  EXPECT_EQ(TextToDouble("x1", &d, false), csInvalidNumericValue);
  // Invalid text without ignore leaves the previous 1E39 in place; with ignore it writes 0.
  EXPECT_EQ(d, 1E39);
  EXPECT_EQ(TextToDouble("x1", &d, true), csInvalidNumericValue);
  EXPECT_EQ(d, 0);
  uint8_t ext[10];
  EXPECT_EQ(TextToExtended("0.1", ext, false), csSuccess);
  // Ten bytes are compared, so the converter must fill the whole extended image.
  EXPECT_EQ(ReadExtended(ext), 0.1L); // all ten bytes of the extended value

  struct Case {
    const char *text;
    bool ignore;
    TConvertStatus status;
    uint16_t word;
  } cases[] = {
      {" 1 ", false, csSuccess, 0xFFFF},
      {"0", false, csSuccess, 0},
      {"tRuE", false, csSuccess, 0xFFFF},
      {"false", false, csSuccess, 0},
      {"maybe", false, csInvalidBooleanValue, 0x1234},
      {"maybe", true, csInvalidBooleanValue, 0},
  };
  for (const auto &c : cases) {
    // Starts at 0x1234 so an invalid text without ignore shows that nothing was written.
    uint16_t w = 0x1234;
    // "1" and "true" in any letter case give 0xFFFF, "0" and "false" give 0, and surrounding
    // blanks are dropped.
    EXPECT_EQ(TextToBoolean(c.text, &w, c.ignore), c.status) << c.text;
    EXPECT_EQ(w, c.word) << c.text;
  }
}

TEST(NumberText, IntegersBooleansAndFit) {
  int64_t i = -123;
  uint32_t u = 4294967295u;
  std::string t;
  Int64ToText(t, &i);
  EXPECT_EQ(t, "-123");
  UInt32ToText(t, &u);
  EXPECT_EQ(t, "4294967295");
  uint16_t w = 2;
  // Any non-zero word counts as true: 2 gives "True".
  BooleanToText(t, &w);
  EXPECT_EQ(t, "True");

  double v = 12345.678;
  // "12345.678" is nine characters, so a limit of 9 fits it whole.
  EXPECT_EQ(DoubleToText(&v, t, 9), csSuccess);
  EXPECT_EQ(t, "12345.678");
  // Limits 7 and 5 still hold the integer part, so only the fraction is cut; at 4 the five integer
  // digits no longer fit and the status becomes csValueOverflow.
  EXPECT_EQ(DoubleToText(&v, t, 7), csFractionTruncated);
  EXPECT_EQ(DoubleToText(&v, t, 5), csFractionTruncated);
  EXPECT_EQ(DoubleToText(&v, t, 4), csValueOverflow);
  v = 1E20;
  // In the general form 1E20 has an exponent of 20, not below 15 digits, so its text is "1E20",
  // four characters, which a limit of 3 cannot hold.
  EXPECT_EQ(DoubleToText(&v, t, 3), csValueOverflow); // no separator at all
  float s = 0.1f;
  EXPECT_EQ(SingleToText(&s, t, 20), csSuccess);
  // The single's value is printed with ten significant digits, which shows its binary error past
  // the seventh digit.
  EXPECT_EQ(t, "0.1000000015");
  EXPECT_EQ(GeneralFloatText(NAN, 15), "Nan");
  EXPECT_EQ(GeneralFloatText(-INFINITY, 15), "-Inf");
  EXPECT_EQ(GeneralFloatText(INFINITY, 15), "+Inf");
  // MaxStatus keeps the more severe status: csSuccess ranks below csFractionTruncated, which ranks
  // below csValueOutOfRange.
  EXPECT_EQ(MaxStatus(csSuccess, csFractionTruncated), csFractionTruncated);
  EXPECT_EQ(MaxStatus(csValueOutOfRange, csFractionTruncated), csValueOutOfRange);
}

// The general text of doubles and singles against Python's correctly rounded scientific form,
// rewritten to the plain-or-exponent rule of the system.
TEST(NumberText, GeneralTextMatchesPython) {
  // The values sit at the switch between plain and exponent form: with 15 digits 1E14 (exponent
  // 14) stays plain and 1E15 becomes "1E15", and 0.00001 (exponent -5) stays plain while 0.000001
  // becomes "1E-6".
  const double values[] = {0.1,
                           1E14,
                           1E15,
                           0.00001,
                           0.000001,
                           -2.5E15,
                           1.5E-7,
                           123456789.123456789,
                           2.0 / 3.0,
                           -1234.5,
                           9.999999999999999e22,
                           5e-324,
                           1.7976931348623157e308,
                           100,
                           0,
                           0.3333333333333333};
  std::ostringstream args;
  // Seventeen significant digits make every double argument read back in Python as the same
  // double.
  args.precision(17);
  std::vector<std::string> got;
  for (double v : values) {
    // Each value is also checked as a single; its widened double is passed so Python rounds the
    // exact single value.
    float f = static_cast<float>(v);
    // Each argument is "value:digits"; the 15 and 10 written here must give the same forms as
    // DoubleTextDigits and SingleTextDigits, or the two lists differ.
    args << v << ":15 " << static_cast<double>(f) << ":10 ";
    got.push_back(GeneralFloatText(v, DoubleTextDigits));
    // The order, double then single for each value, must match the order of the arguments, since
    // the outputs are compared line by line.
    got.push_back(GeneralFloatText(f, SingleTextDigits));
  }
  // Python rounds correctly with d - 1 digits after the point, strips trailing zeros, and picks
  // the plain form when -5 <= exponent < d, otherwise mantissa, 'E' and the exponent without a
  // plus sign.
  const char *script = R"(
import sys
def general(v, d):
    if v in (float('inf'), float('-inf')):
        return '-Inf' if v < 0 else '+Inf'
    m, e = ('%.*e' % (d - 1, v)).split('e')
    e = int(e)
    neg = m.startswith('-')
    digits = m.lstrip('-').replace('.', '').rstrip('0') or '0'
    if v == 0:
        return '0'
    if -5 <= e < d:
        if e < 0:
            s = '0.' + '0' * (-e - 1) + digits
        elif len(digits) > e + 1:
            s = digits[:e + 1] + '.' + digits[e + 1:]
        else:
            s = digits.ljust(e + 1, '0')
    else:
        s = digits[0] + ('.' + digits[1:] if len(digits) > 1 else '') + 'E' + ('-' if e < 0 else '') + str(abs(e))
    return ('-' if neg else '') + s
for a in sys.argv[1:]:
    v, d = a.split(':')
    print(general(float(v), int(d)))
)";
  std::vector<std::string> want =
      bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script, args.str()));
  EXPECT_EQ(got, want);
}
