// Rules shared by the converters into, out of and between the two decimal types: dtBCD, a 64-bit
// integer worth the value times 10^4, and dtFmtBCD, a TBcd record. Text forms, reading from text,
// scaling floats into dtBCD, and the precision and scale checks of a decimal destination.
#pragma once
#include <cstdint>
#include <string>

#include "conversion/converter_contract.h"
#include "rtl/bcd.h"

namespace bigcommerce {

namespace TDataConverters {

// Whole units that floats and integers may carry into dtBCD.
constexpr int64_t BCDWholeLimit = 922337203685477;
constexpr int64_t BCDScale = 10000;

// The zero decimal (precision 8, two places) that stands in where no value can be produced.
TBcd ZeroFmtBCD();

// Decimal text of a dtBCD value: "12.345" for 123450, "-0.5" for -5000, "7" for 70000.
std::string ScaledBCDToText(int64_t value);
// The text of a dtBCD or dtFmtBCD source and its fit against a text destination's capacity.
TConvertStatus BCDToText(const void *source, std::string &text, int32_t maxLength);
TConvertStatus FmtBCDToText(const void *source, std::string &text, int32_t maxLength);

// Stores a scaled value into a dtBCD slot. With a positive precision or scale of 0 to 3, a value
// with non-zero digits beyond the scale reports csInvalidValueScale (cut toward zero under ignore).
TConvertStatus WriteScaledBCD(int64_t value, void *dest, int32_t precision, int32_t scale, bool ignoreErrors);
// Stores a decimal into a dtBCD slot: csFractionTruncated beyond four places, csValueOutOfRange when
// the scaled value leaves the 64-bit range (the bound under ignore), then the scale check above.
TConvertStatus WriteBCD(const TBcd &value, void *dest, int32_t precision, int32_t scale, bool ignoreErrors);
// Stores a decimal into a dtFmtBCD slot: csInvalidValueScale for more fraction digits than `scale`
// (cut under ignore), then csValueOutOfRange for more significant digits than `precision` (the
// largest value of that precision and scale, or the zero decimal for precision 0, under ignore).
// No check when precision and scale are both 0 or less.
TConvertStatus WriteFmtBCD(void *dest, int32_t precision, int32_t scale, bool ignoreErrors, TBcd value);

// A float into dtBCD: csValueOutOfRange beyond the whole-unit limit (the bound under ignore),
// csFractionTruncated for digits beyond the fourth decimal (cut, never rounded), then the scale
// check. The currency form ignores deviations up to 0.09 units of the fourth decimal.
TConvertStatus FloatToBCD(void *dest, int32_t precision, int32_t scale, bool ignoreErrors, long double value);
TConvertStatus CurrencyFloatToBCD(void *dest, int32_t precision, int32_t scale, bool ignoreErrors,
                                  long double value);

// Text into the decimal types: csInvalidNumericValue when the trimmed text is no number (0 or the
// zero decimal under ignore), then the writer of the destination type.
TConvertStatus TextToBCD(const std::string &text, void *dest, int32_t precision, int32_t scale,
                         bool ignoreErrors);
TConvertStatus TextToFmtBCD(const std::string &text, void *dest, int32_t precision, int32_t scale,
                            bool ignoreErrors);

// The integer part of a TBcd as a 64-bit integer, with csFractionTruncated for a non-zero fraction.
// An integer part beyond the destination's range raises EConvertError ("\"%s\" is an invalid
// integer"); for the unsigned form every negative value does.
TConvertStatus FmtBCDToInt64(const void *source, int64_t &dest);
TConvertStatus FmtBCDToUInt64(const void *source, uint64_t &dest);

} // namespace TDataConverters

} // namespace bigcommerce
