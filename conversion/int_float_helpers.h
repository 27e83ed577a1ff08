// Numeric rules shared by the converters between integers, floats, booleans and text: fitting an
// integer into a narrower or unsigned type, cutting a float to a 64-bit integer, reading numbers and
// booleans from text, and number text with its fit check against a text destination.
#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "conversion/converter_contract.h"

namespace bigcommerce {

namespace TDataConverters {

// The later of the two statuses in the enumeration's order.
inline TConvertStatus MaxStatus(TConvertStatus a, TConvertStatus b) {
  return a > b ? a : b;
}

// Integer fitting: a value inside the range of D is written (csSuccess); outside, csValueOutOfRange,
// and with `ignoreErrors` the nearest bound of D is written (0 for a negative value into an unsigned
// type), otherwise nothing. Values are compared exactly, whatever the signedness of either side.
template <class D, class S> TConvertStatus FitInteger(S value, void *dest, bool ignoreErrors) {
  static_assert(std::is_integral_v<S> && std::is_integral_v<D>);
  D result;
  TConvertStatus status = csSuccess;
  if (std::cmp_less(value, std::numeric_limits<D>::min())) {
    status = csValueOutOfRange;
    result = std::numeric_limits<D>::min();
  } else if (std::cmp_greater(value, std::numeric_limits<D>::max())) {
    status = csValueOutOfRange;
    result = std::numeric_limits<D>::max();
  } else {
    result = static_cast<D>(value);
  }
  if (status == csSuccess || ignoreErrors)
    WriteValue<D>(dest, result);
  return status;
}

inline TConvertStatus FitInt32ToInt8(int32_t v, void *d, bool i) {
  return FitInteger<int8_t>(v, d, i);
}
inline TConvertStatus FitInt32ToUInt8(int32_t v, void *d, bool i) {
  return FitInteger<uint8_t>(v, d, i);
}
inline TConvertStatus FitInt32ToInt16(int32_t v, void *d, bool i) {
  return FitInteger<int16_t>(v, d, i);
}
inline TConvertStatus FitInt32ToUInt16(int32_t v, void *d, bool i) {
  return FitInteger<uint16_t>(v, d, i);
}
inline TConvertStatus FitInt32ToUInt32(int32_t v, void *d, bool i) {
  return FitInteger<uint32_t>(v, d, i);
}
inline TConvertStatus FitInt32ToUInt64(int32_t v, void *d, bool i) {
  return FitInteger<uint64_t>(v, d, i);
}
inline TConvertStatus FitInt64ToInt8(int64_t v, void *d, bool i) {
  return FitInteger<int8_t>(v, d, i);
}
inline TConvertStatus FitInt64ToUInt8(int64_t v, void *d, bool i) {
  return FitInteger<uint8_t>(v, d, i);
}
inline TConvertStatus FitInt64ToInt16(int64_t v, void *d, bool i) {
  return FitInteger<int16_t>(v, d, i);
}
inline TConvertStatus FitInt64ToUInt16(int64_t v, void *d, bool i) {
  return FitInteger<uint16_t>(v, d, i);
}
inline TConvertStatus FitInt64ToInt32(int64_t v, void *d, bool i) {
  return FitInteger<int32_t>(v, d, i);
}
inline TConvertStatus FitInt64ToUInt32(int64_t v, void *d, bool i) {
  return FitInteger<uint32_t>(v, d, i);
}
inline TConvertStatus FitInt64ToUInt64(int64_t v, void *d, bool i) {
  return FitInteger<uint64_t>(v, d, i);
}
inline TConvertStatus FitUInt64ToInt8(uint64_t v, void *d, bool i) {
  return FitInteger<int8_t>(v, d, i);
}
inline TConvertStatus FitUInt64ToUInt8(uint64_t v, void *d, bool i) {
  return FitInteger<uint8_t>(v, d, i);
}
inline TConvertStatus FitUInt64ToInt16(uint64_t v, void *d, bool i) {
  return FitInteger<int16_t>(v, d, i);
}
inline TConvertStatus FitUInt64ToUInt16(uint64_t v, void *d, bool i) {
  return FitInteger<uint16_t>(v, d, i);
}
inline TConvertStatus FitUInt64ToInt32(uint64_t v, void *d, bool i) {
  return FitInteger<int32_t>(v, d, i);
}
inline TConvertStatus FitUInt64ToUInt32(uint64_t v, void *d, bool i) {
  return FitInteger<uint32_t>(v, d, i);
}
inline TConvertStatus FitUInt64ToInt64(uint64_t v, void *d, bool i) {
  return FitInteger<int64_t>(v, d, i);
}

// A float cut toward zero to a 64-bit integer, written whatever the status: csValueOutOfRange (and 0)
// outside the destination's range, csFractionTruncated for a non-zero fraction. A NaN is not caught
// by the range test and reports csFractionTruncated with the bit pattern 8000000000000000.
TConvertStatus TruncExtendedToInt64(long double value, int64_t &dest);
TConvertStatus TruncExtendedToUInt64(long double value, uint64_t &dest);
// The same for a float of the given width at `source`, into a 64-bit slot at `dest`.
template <class F, class I> TConvertStatus TruncFloat(const void *source, void *dest) {
  I value;
  TConvertStatus status;
  if constexpr (std::is_signed_v<I>)
    status = TruncExtendedToInt64(ReadValue<F>(source), value);
  else
    status = TruncExtendedToUInt64(ReadValue<F>(source), value);
  WriteValue(dest, value);
  return status;
}
inline TConvertStatus TruncSingleToInt64(const void *s, void *d) {
  return TruncFloat<float, int64_t>(s, d);
}
inline TConvertStatus TruncSingleToUInt64(const void *s, void *d) {
  return TruncFloat<float, uint64_t>(s, d);
}
inline TConvertStatus TruncDoubleToInt64(const void *s, void *d) {
  return TruncFloat<double, int64_t>(s, d);
}
inline TConvertStatus TruncDoubleToUInt64(const void *s, void *d) {
  return TruncFloat<double, uint64_t>(s, d);
}

// Text to a 64-bit integer: the trimmed text as an integer (decimal or hexadecimal), else as a float
// cut toward zero (csFractionTruncated when it had a fraction, csValueOutOfRange and 0 outside the
// range), else csInvalidIntegerValue and 0.
TConvertStatus ParseInt64(const std::string &text, int64_t &value);
TConvertStatus ParseUInt64(const std::string &text, uint64_t &value);

// Text into an integer destination: parsed as above, then fitted; nothing is written after a failure
// unless `ignoreErrors` (then the parsed value, 0 after a failed parse, goes through the fit).
TConvertStatus TextToInt8(const std::string &text, void *dest, bool ignoreErrors);
TConvertStatus TextToUInt8(const std::string &text, void *dest, bool ignoreErrors);
TConvertStatus TextToInt16(const std::string &text, void *dest, bool ignoreErrors);
TConvertStatus TextToUInt16(const std::string &text, void *dest, bool ignoreErrors);
TConvertStatus TextToInt32(const std::string &text, void *dest, bool ignoreErrors);
TConvertStatus TextToUInt32(const std::string &text, void *dest, bool ignoreErrors);
TConvertStatus TextToInt64(const std::string &text, void *dest, bool ignoreErrors);
TConvertStatus TextToUInt64(const std::string &text, void *dest, bool ignoreErrors);

// Largest magnitude that text and wider floats may carry into a single.
constexpr long double SingleLimit = 3.4E38L;
// The single-precision limit: csValueOutOfRange beyond +-3.4E38, the value replaced by the bound.
TConvertStatus LimitToSingle(long double &value);

// Text to a float: csInvalidNumericValue (0 written under ignore) when the trimmed text is no number;
// a single also reports csValueOutOfRange beyond +-3.4E38 (the bound written under ignore).
TConvertStatus TextToSingle(const std::string &text, void *dest, bool ignoreErrors);
TConvertStatus TextToDouble(const std::string &text, void *dest, bool ignoreErrors);
TConvertStatus TextToExtended(const std::string &text, void *dest, bool ignoreErrors);
// Text to a 16-bit boolean: a number (non-zero is true) or the words True and False in any case;
// csInvalidBooleanValue (false written under ignore) for anything else.
TConvertStatus TextToBoolean(const std::string &text, void *dest, bool ignoreErrors);

// Decimal text of an integer source (a sign only for negative values of signed types).
template <class T> std::string IntegerToText(const void *source) {
  if constexpr (std::is_signed_v<T>)
    return std::to_string(static_cast<int64_t>(ReadValue<T>(source)));
  else
    return std::to_string(static_cast<uint64_t>(ReadValue<T>(source)));
}
inline void Int8ToText(std::string &t, const void *s) {
  t = IntegerToText<int8_t>(s);
}
inline void UInt8ToText(std::string &t, const void *s) {
  t = IntegerToText<uint8_t>(s);
}
inline void Int16ToText(std::string &t, const void *s) {
  t = IntegerToText<int16_t>(s);
}
inline void UInt16ToText(std::string &t, const void *s) {
  t = IntegerToText<uint16_t>(s);
}
inline void Int32ToText(std::string &t, const void *s) {
  t = IntegerToText<int32_t>(s);
}
inline void UInt32ToText(std::string &t, const void *s) {
  t = IntegerToText<uint32_t>(s);
}
inline void Int64ToText(std::string &t, const void *s) {
  t = IntegerToText<int64_t>(s);
}
inline void UInt64ToText(std::string &t, const void *s) {
  t = IntegerToText<uint64_t>(s);
}
// "True" for any non-zero 16-bit word, "False" for 0.
inline void BooleanToText(std::string &t, const void *s) {
  t = ReadBoolean(s) ? "True" : "False";
}

// General float text with `digits` significant digits and the process default decimal separator:
// plain for decimal exponents -5 to digits-1, else d.dddE[-]x; "Nan", "+Inf", "-Inf".
std::string GeneralFloatText(long double value, int digits);
// Significant digits of the general text of each float width.
constexpr int SingleTextDigits = 10;
constexpr int DoubleTextDigits = 15;

// Whether a number's text fits `maxLength` characters: csSuccess when it does; csFractionTruncated
// when only characters after the decimal separator do not fit; csValueOverflow otherwise.
TConvertStatus NumberTextFit(const std::string &text, int32_t maxLength);
TConvertStatus SingleToText(const void *source, std::string &text, int32_t maxLength);
TConvertStatus DoubleToText(const void *source, std::string &text, int32_t maxLength);
TConvertStatus ExtendedToText(const void *source, std::string &text, int32_t maxLength);

// Both directions between double and currency: both hold an IEEE double, copied unchanged.
TConvertStatus DoubleToCurrency(TConvertInfo &info);

} // namespace TDataConverters

} // namespace bigcommerce
