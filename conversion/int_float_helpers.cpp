// Numeric rules shared by the integer, float, boolean and text converters.
#include "conversion/int_float_helpers.h"

#include <cmath>

#include "rtl/memory.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// The 64-bit bounds are held as long doubles so that float inputs can be range-tested directly.
constexpr long double Int64Low = -9223372036854775808.0L;
constexpr long double Int64High = 9223372036854775807.0L;
constexpr long double UInt64High = 18446744073709551615.0L;

template <class T> TConvertStatus TruncTo(long double value, long double low, long double high, T &dest) {
  // An out-of-range value writes 0. A NaN compares false against both bounds and falls through to
  // the next test.
  if (value < low || value > high) {
    dest = 0;
    return csValueOutOfRange;
  }
  if (std::isnan(value)) {
    dest = static_cast<T>(uint64_t{1} << 63);
    return csFractionTruncated;
  }
  long double whole = std::trunc(value);
  dest = static_cast<T>(whole);
  // 3.7 becomes 3 and -3.7 becomes -3, both with csFractionTruncated.
  return whole != value ? csFractionTruncated : csSuccess;
}

bool ParseFloat(const std::string &text, long double &value) {
  return TryStrToFloat(Trim(text), value, DefaultFormatSettings());
}

template <class T, class P>
TConvertStatus ParseInteger(const std::string &text, T &value, P tryInteger, long double low,
                            long double high) {
  std::string t = Trim(text);
  // Integer parsing comes first so that full 64-bit text is read exactly. The float path only
  // serves text such as "12.5" (12, truncated) or "1E3".
  if (tryInteger(t, value))
    return csSuccess;
  long double f;
  if (TryStrToFloat(t, f, DefaultFormatSettings())) {
    TConvertStatus status = TruncTo(f, low, high, value);
    // This test comes after TruncTo so that the bit pattern TruncTo writes for a NaN is replaced
    // by 0.
    if (std::isnan(f)) { // a NaN is no number to take an integer from
      value = 0;
      return csInvalidIntegerValue;
    }
    return status;
  }
  value = 0;
  return csInvalidIntegerValue;
}

template <class D> TConvertStatus TextToNarrow(const std::string &text, void *dest, bool ignoreErrors) {
  int64_t value;
  TConvertStatus status = TDataConverters::ParseInt64(text, value);
  // A failed parse without ignore writes nothing. Otherwise the parsed value, or 0, goes through
  // the fit: "300" into int8_t gives csValueOutOfRange and, under ignore, 127.
  if (status != csSuccess && !ignoreErrors)
    return status;
  return TDataConverters::MaxStatus(status, TDataConverters::FitInteger<D>(value, dest, ignoreErrors));
}

template <class F, class W>
TConvertStatus TextToFloat(const std::string &text, void *dest, bool ignoreErrors, bool single, W write) {
  long double value;
  TConvertStatus status = csSuccess;
  if (!ParseFloat(text, value)) {
    status = csInvalidNumericValue;
    // The 0 is written only under ignore, through the test below.
    value = 0;
  } else if (single) {
    // Only the single width is clamped; double and extended take the parsed value as it is.
    status = TDataConverters::LimitToSingle(value);
  }
  if (status == csSuccess || ignoreErrors)
    write(dest, static_cast<F>(value));
  return status;
}

} // namespace

TConvertStatus TDataConverters::TruncExtendedToInt64(long double value, int64_t &dest) {
  return TruncTo(value, Int64Low, Int64High, dest);
}

TConvertStatus TDataConverters::TruncExtendedToUInt64(long double value, uint64_t &dest) {
  // Any negative value, even -0.5, is out of range here and gives 0 rather than a truncated 0.
  return TruncTo(value, 0.0L, UInt64High, dest);
}

TConvertStatus TDataConverters::ParseInt64(const std::string &text, int64_t &value) {
  return ParseInteger(
      text, value, [](const std::string &t, int64_t &v) { return TryStrToInt64(t, v); }, Int64Low, Int64High);
}

TConvertStatus TDataConverters::ParseUInt64(const std::string &text, uint64_t &value) {
  return ParseInteger(
      text, value, [](const std::string &t, uint64_t &v) { return TryStrToUInt64(t, v); }, 0.0L, UInt64High);
}

TConvertStatus TDataConverters::TextToInt8(const std::string &t, void *d, bool i) {
  return TextToNarrow<int8_t>(t, d, i);
}
TConvertStatus TDataConverters::TextToUInt8(const std::string &t, void *d, bool i) {
  return TextToNarrow<uint8_t>(t, d, i);
}
TConvertStatus TDataConverters::TextToInt16(const std::string &t, void *d, bool i) {
  return TextToNarrow<int16_t>(t, d, i);
}
TConvertStatus TDataConverters::TextToUInt16(const std::string &t, void *d, bool i) {
  return TextToNarrow<uint16_t>(t, d, i);
}
TConvertStatus TDataConverters::TextToInt32(const std::string &t, void *d, bool i) {
  return TextToNarrow<int32_t>(t, d, i);
}
TConvertStatus TDataConverters::TextToUInt32(const std::string &t, void *d, bool i) {
  return TextToNarrow<uint32_t>(t, d, i);
}

TConvertStatus TDataConverters::TextToInt64(const std::string &text, void *dest, bool ignoreErrors) {
  int64_t value;
  TConvertStatus status = ParseInt64(text, value);
  // No fit step is needed because ParseInt64 already checks the full 64-bit range.
  if (status == csSuccess || ignoreErrors)
    WriteValue(dest, value);
  return status;
}

TConvertStatus TDataConverters::TextToUInt64(const std::string &text, void *dest, bool ignoreErrors) {
  uint64_t value;
  TConvertStatus status = ParseUInt64(text, value);
  if (status == csSuccess || ignoreErrors)
    WriteValue(dest, value);
  return status;
}

TConvertStatus TDataConverters::LimitToSingle(long double &value) {
  if (value < -SingleLimit) {
    value = -SingleLimit;
    return csValueOutOfRange;
  }
  if (value > SingleLimit) {
    value = SingleLimit;
    return csValueOutOfRange;
  }
  return csSuccess;
}

TConvertStatus TDataConverters::TextToSingle(const std::string &text, void *dest, bool ignoreErrors) {
  return TextToFloat<float>(text, dest, ignoreErrors, true, [](void *d, float v) { WriteValue(d, v); });
}

TConvertStatus TDataConverters::TextToDouble(const std::string &text, void *dest, bool ignoreErrors) {
  return TextToFloat<double>(text, dest, ignoreErrors, false, [](void *d, double v) { WriteValue(d, v); });
}

TConvertStatus TDataConverters::TextToExtended(const std::string &text, void *dest, bool ignoreErrors) {
  return TextToFloat<long double>(text, dest, ignoreErrors, false,
                                  [](void *d, long double v) { WriteExtended(d, v); });
}

TConvertStatus TDataConverters::TextToBoolean(const std::string &text, void *dest, bool ignoreErrors) {
  bool value = false;
  TConvertStatus status = TryStrToBool(Trim(text), value) ? csSuccess : csInvalidBooleanValue;
  if (status == csSuccess || ignoreErrors)
    WriteBoolean(dest, status == csSuccess && value);
  return status;
}

std::string TDataConverters::GeneralFloatText(long double value, int digits) {
  // The special texts are produced here, before the general formatter is called.
  if (std::isnan(value))
    return "Nan";
  if (std::isinf(value))
    return value < 0 ? "-Inf" : "+Inf";
  return FloatToStrG(value, digits, DefaultFormatSettings().DecimalSeparator);
}

TConvertStatus TDataConverters::NumberTextFit(const std::string &text, int32_t maxLength) {
  // Lengths are compared as 64-bit values so that a negative maxLength makes any text fail rather
  // than wrapping around.
  if (static_cast<int64_t>(text.size()) <= maxLength)
    return csSuccess;
  size_t p = text.find(DefaultFormatSettings().DecimalSeparator);
  if (p == std::string::npos)
    return csValueOverflow;
  // The check only asks whether the separator's position is within the limit. "123.456" with
  // maxLength 5 gives csFractionTruncated, and with maxLength 2 it gives csValueOverflow.
  return static_cast<int64_t>(p) <= maxLength ? csFractionTruncated : csValueOverflow;
}

TConvertStatus TDataConverters::SingleToText(const void *source, std::string &text, int32_t maxLength) {
  text = GeneralFloatText(ReadValue<float>(source), SingleTextDigits);
  return NumberTextFit(text, maxLength);
}

TConvertStatus TDataConverters::DoubleToText(const void *source, std::string &text, int32_t maxLength) {
  text = GeneralFloatText(ReadValue<double>(source), DoubleTextDigits);
  return NumberTextFit(text, maxLength);
}

TConvertStatus TDataConverters::ExtendedToText(const void *source, std::string &text, int32_t maxLength) {
  // Extended text uses the double digit count, not a wider one.
  text = GeneralFloatText(ReadExtended(source), DoubleTextDigits);
  return NumberTextFit(text, maxLength);
}

TConvertStatus TDataConverters::DoubleToCurrency(TConvertInfo &info) {
  std::memcpy(info.Dest, info.Source, sizeof(double));
  return csSuccess;
}

} // namespace bigcommerce
