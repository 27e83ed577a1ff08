// Decimal helpers: powers of ten as doubles, and currency <-> BCD. The digit-level helpers
// (GetBcdSignificantDigits, GetBcdFractionDigits, IsBcdWholeNumber, IsBcdZero, NormalizeBcdValue) come
// with the BCD record itself.
#pragma once
#include <cstdint>

#include "rtl/bcd.h"
#include "rtl/variant.h"

namespace bigcommerce {

// Exact from a table up to 10^18; beyond, 10^18 once per further full 18 times the table entry of the rest.
double Power10(uint32_t exponent);
// Precision 32, 4 fraction digits.
TBcd CurrencyToBcd(Currency value);
// The BCD value of a numeric, text or BCD variant; EConvertError "Cannot convert type" for other kinds
// (dates, Booleans, empty, null, ...).
TBcd VariantToBcd(const Variant &v);
// Raises EOverflow "BCD overflow" when the value does not fit a currency value.
Currency BcdToCurrency(const TBcd &bcd);

} // namespace bigcommerce
