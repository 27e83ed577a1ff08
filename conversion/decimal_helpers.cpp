// Decimal rules shared by the converters of the two decimal types.
#include "conversion/decimal_helpers.h"

#include <algorithm>
#include <cmath>

#include "conversion/int_float_helpers.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// 10^(4 - scale) for the scales a dtBCD value can be checked against, 0 otherwise.
int64_t ScaleDivisor(int32_t scale) {
  // Entry i is 10^(4 - i). For scale 2 the divisor is 100, so 123450 (12.345) leaves 50 and fails
  // the scale check, while 123400 (12.34) passes.
  static const int64_t divisors[] = {10000, 1000, 100, 10};
  // Any scale outside 0 to 3 yields 0, and WriteScaledBCD then skips its check, because all four
  // stored places are allowed.
  return scale >= 0 && scale <= 3 ? divisors[scale] : 0;
}

// The largest magnitude of a precision and scale, with the sign of the value.
TBcd LargestFmtBCD(int32_t precision, int32_t scale, bool negative) {
  // With precision 0 no digit is allowed at all, so the zero decimal stands in as the bound.
  if (precision == 0)
    return TDataConverters::ZeroFmtBCD();
  // Precision 5 and scale 2 give "999" plus ".99", which is 999.99. When the scale leaves no whole
  // digits, the whole part is "0": precision 2 and scale 3 give "0.999".
  std::string text = precision - scale < 1 ? "0" : std::string(static_cast<size_t>(precision - scale), '9');
  if (scale > 0)
    text += DefaultFormatSettings().DecimalSeparator + std::string(static_cast<size_t>(scale), '9');
  TBcd result;
  TryStrToBcd((negative ? "-" : "") + text, result);
  return result;
}

} // namespace

TBcd TDataConverters::ZeroFmtBCD() {
  TBcd zero;
  zero.Precision = 8;
  zero.SignSpecialPlaces = 2;
  return zero;
}

std::string TDataConverters::ScaledBCDToText(int64_t value) {
  // C++ remainder keeps the sign of the value, but only its being zero matters here: 70000 gives
  // "7" straight from the integer division.
  int64_t fraction = value % BCDScale;
  if (fraction == 0)
    return std::to_string(value / BCDScale);
  // Negating through uint64_t gives INT64_MIN a magnitude without signed overflow.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Adding BCDScale and dropping the first character pads the fraction to four digits. 123450
  // gives 3450, then 13450, then "3450", and the loop below trims it to "345". Because the
  // fraction is non-zero, the trimming loop always stops at a digit.
  std::string digits = std::to_string(magnitude % BCDScale + BCDScale).substr(1);
  while (digits.back() == '0')
    digits.pop_back();
  // The sign is written on its own because the whole part of -5000 is 0, and "-0.5" would
  // otherwise lose its minus.
  return (value < 0 ? "-" : "") + std::to_string(magnitude / BCDScale) +
         DefaultFormatSettings().DecimalSeparator + digits;
}

TConvertStatus TDataConverters::BCDToText(const void *source, std::string &text, int32_t maxLength) {
  // The full text is produced even when it does not fit; the fit status tells the caller how it
  // fails.
  text = ScaledBCDToText(ReadValue<int64_t>(source));
  return NumberTextFit(text, maxLength);
}

TConvertStatus TDataConverters::FmtBCDToText(const void *source, std::string &text, int32_t maxLength) {
  text = BcdToStr(ReadValue<TBcd>(source), DefaultFormatSettings());
  return NumberTextFit(text, maxLength);
}

TConvertStatus TDataConverters::WriteScaledBCD(int64_t value, void *dest, int32_t precision, int32_t scale,
                                               bool ignoreErrors) {
  TConvertStatus status = csSuccess;
  int64_t divisor = ScaleDivisor(scale);
  // Precision 10 and scale 0 give divisor 10000, so 12345 (1.2345) fails. Under ignore it becomes
  // 12345 / 10000 * 10000 = 10000. Integer division truncates, so negative values are also cut
  // toward zero.
  if ((precision > 0 || scale > 0) && divisor != 0 && value % divisor != 0) {
    status = csInvalidValueScale;
    if (!ignoreErrors)
      return status;
    value = value / divisor * divisor;
  }
  WriteValue(dest, value);
  return status;
}

TConvertStatus TDataConverters::WriteBCD(const TBcd &value, void *dest, int32_t precision, int32_t scale,
                                         bool ignoreErrors) {
  TConvertStatus status = csSuccess;
  TBcd work = value;
  if (GetBcdFractionDigits(work) > 4) {
    status = csFractionTruncated;
    if (!ignoreErrors)
      return status;
    // The normalisation reads the untouched `value` and writes four places into `work`.
    NormalizeBcdValue(value, work, value.Precision, 4);
  }
  // The value times 10^4 from its digits; magnitudes past the 64-bit range stop growing.
  int whole = work.Precision - work.Places();
  unsigned __int128 magnitude = 0;
  const unsigned __int128 cap = static_cast<unsigned __int128>(1) << 64;
  // The loop takes the whole digits and then exactly four fraction digits, padding with zeros past
  // Precision. For 12.5 (precision 3, one place) it reads 1, 2, 5, 0, 0, 0, giving 125000.
  for (int i = 0; i < whole + 4; ++i) {
    int digit = i < work.Precision ? work.Digit(i) : 0;
    magnitude = magnitude * 10 + static_cast<unsigned>(digit);
    // Capping at 2^64 keeps a long digit string from overflowing the 128-bit accumulator. Any
    // capped value still exceeds INT64_MAX, so it is caught below.
    if (magnitude > cap)
      magnitude = cap;
  }
  bool negative = work.IsNegative();
  int64_t scaled;
  if (magnitude > static_cast<unsigned __int128>(INT64_MAX)) {
    status = csValueOutOfRange;
    if (!ignoreErrors)
      return status;
    scaled = negative ? INT64_MIN : INT64_MAX;
  } else {
    scaled = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  }
  // The scale check still runs after an out-of-range clamp under ignore; the earlier failure
  // status wins.
  TConvertStatus scaleStatus = WriteScaledBCD(scaled, dest, precision, scale, ignoreErrors);
  return status != csSuccess ? status : scaleStatus;
}

TConvertStatus TDataConverters::WriteFmtBCD(void *dest, int32_t precision, int32_t scale, bool ignoreErrors,
                                            TBcd value) {
  TConvertStatus status = csSuccess;
  if (precision > 0 || scale > 0) {
    int significant = GetBcdSignificantDigits(value);
    int fraction = GetBcdFractionDigits(value);
    if (scale >= 0 && fraction > scale) {
      status = csInvalidValueScale;
      if (!ignoreErrors)
        return status;
      // Whole digits plus the scale become the new precision. 123.4567 with scale 2 has 7
      // significant digits and 4 fraction digits, so it is reduced to precision 5 and two places.
      NormalizeBcdValue(value, value, std::max(significant - fraction + scale, scale), scale);
      // The count is taken again because cutting fraction digits changes the number of significant
      // digits that the precision test uses.
      significant = GetBcdSignificantDigits(value);
    }
    if (precision >= 0 && significant > precision) {
      status = csValueOutOfRange;
      if (!ignoreErrors)
        return status;
      // Precision 5 and scale 2 turn 12345.6 into 999.99, keeping its sign.
      value = LargestFmtBCD(precision, scale, value.IsNegative());
    }
  }
  WriteValue(dest, value);
  return status;
}

namespace {

TConvertStatus ScaleFloat(void *dest, int32_t precision, int32_t scale, bool ignoreErrors, long double value,
                          long double tolerance) {
  using namespace TDataConverters;
  TConvertStatus status = csSuccess;
  // A NaN fails both comparisons and passes this range test, so it is handled separately below.
  if (value < -BCDWholeLimit || value > BCDWholeLimit) {
    status = csValueOutOfRange;
    if (!ignoreErrors)
      return status;
    value = value < 0 ? -BCDWholeLimit : BCDWholeLimit;
  }
  if (std::isnan(value)) { // no digits to keep: zero under ignore
    if (!ignoreErrors)
      return csFractionTruncated;
    WriteValue<int64_t>(dest, 0);
    return csFractionTruncated;
  }
  long double whole = std::trunc(value);
  // The fraction is scaled to eight places and rounded. For 1.23456, e is 23456000, quarter is
  // 2345.6 and beyond is 0.6, so the fraction is truncated.
  long double e = std::nearbyint((value - whole) * 100000000.0L);
  long double quarter = e / 10000.0L;
  long double beyond = quarter - std::trunc(quarter);
  // A value already reported out of range keeps that status rather than also reporting truncation.
  if (std::fabs(beyond) > tolerance && status == csSuccess) {
    status = csFractionTruncated;
    if (!ignoreErrors)
      return status;
  }
  // Both parts are cut toward zero: 1.23456 becomes 12345, and -1.23456 becomes -12345.
  int64_t scaled = static_cast<int64_t>(whole) * BCDScale + static_cast<int64_t>(std::trunc(quarter));
  TConvertStatus put = WriteScaledBCD(scaled, dest, precision, scale, ignoreErrors);
  return status != csSuccess ? status : put;
}

} // namespace

TConvertStatus TDataConverters::FloatToBCD(void *dest, int32_t precision, int32_t scale, bool ignoreErrors,
                                           long double value) {
  return ScaleFloat(dest, precision, scale, ignoreErrors, value, 0.0L);
}

TConvertStatus TDataConverters::CurrencyFloatToBCD(void *dest, int32_t precision, int32_t scale,
                                                   bool ignoreErrors, long double value) {
  // With the tolerance, 1.2345049 leaves 0.049 beyond the fourth place, which is under 0.09, so
  // the value passes as 12345.
  return ScaleFloat(dest, precision, scale, ignoreErrors, value, 0.09L);
}

TConvertStatus TDataConverters::TextToBCD(const std::string &text, void *dest, int32_t precision,
                                          int32_t scale, bool ignoreErrors) {
  TBcd value;
  // A failed parse returns without the scale check, and under ignore it writes 0.
  if (!TryStrToBcd(Trim(text), value)) {
    if (ignoreErrors)
      WriteValue<int64_t>(dest, 0);
    return csInvalidNumericValue;
  }
  return WriteBCD(value, dest, precision, scale, ignoreErrors);
}

TConvertStatus TDataConverters::TextToFmtBCD(const std::string &text, void *dest, int32_t precision,
                                             int32_t scale, bool ignoreErrors) {
  TBcd value;
  TConvertStatus status = csSuccess;
  if (!TryStrToBcd(Trim(text), value)) {
    status = csInvalidNumericValue;
    if (!ignoreErrors)
      return status;
    value = ZeroFmtBCD();
  }
  // Under ignore the zero decimal still goes through the writer. The status reported is whichever
  // of the two comes later in the enumeration.
  return MaxStatus(status, WriteFmtBCD(dest, precision, scale, ignoreErrors, value));
}

namespace {

std::string IntegerPartText(const TBcd &value) {
  TBcd whole;
  // Normalising to 0 places drops the fraction; StrToInt64 below then raises when the integer part
  // exceeds the destination's range.
  NormalizeBcdValue(value, whole, value.Precision, 0);
  return BcdToStr(whole, DefaultFormatSettings());
}

} // namespace

TConvertStatus TDataConverters::FmtBCDToInt64(const void *source, int64_t &dest) {
  TBcd value = ReadValue<TBcd>(source);
  dest = StrToInt64(IntegerPartText(value));
  // The whole-number test uses the original value, not the normalised one.
  return IsBcdWholeNumber(value) ? csSuccess : csFractionTruncated;
}

TConvertStatus TDataConverters::FmtBCDToUInt64(const void *source, uint64_t &dest) {
  TBcd value = ReadValue<TBcd>(source);
  dest = StrToUInt64(IntegerPartText(value));
  return IsBcdWholeNumber(value) ? csSuccess : csFractionTruncated;
}

} // namespace bigcommerce
