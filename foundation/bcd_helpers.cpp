// Powers of ten and the currency <-> BCD conversions.
#include "foundation/bcd_helpers.h"

#include "rtl/strings.h"

namespace bigcommerce {

namespace {
const double kPowers[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                            1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
}

double Power10(uint32_t exponent) {
  if (exponent <= 18)
    return kPowers[exponent];
  double r = 1;
  // Exponent 40 runs the loop twice (40, 22, 4), giving r = 1e36 and the result 1e36 * 1e4.
  while (exponent > 18) {
    r *= 1e18;
    exponent -= 18;
  }
  return r * kPowers[exponent];
}

TBcd VariantToBcd(const Variant &value) {
  Variant v = value.Deref();
  switch (v.VType()) {
  case varShortInt:
  case varSmallint:
  case varInteger:
  case varByte:
  case varWord:
    // The small integer kinds all convert through a 64-bit integer.
    return IntegerToBcd(v.AsInt64());
  case varSingle:
  case varDouble:
  case varCurrency:
    // Single, double and currency values convert through a double.
    return DoubleToBcd(v.AsDouble());
  case varLongWord:
  case varInt64:
    // Long words and 64-bit integers go through their decimal text, and unsigned 64-bit values
    // through unsigned text, so values above the signed range keep their digits.
    return StrToBcd(IntToStr(v.AsInt64()));
  case varUInt64:
    return StrToBcd(UIntToStr(v.AsUInt64()));
  case varString:
  case varOleStr:
  case varUString:
    return StrToBcd(v.AsString());
  default:
    // A custom variant type is taken only when its registered name contains "BCD" in any letter
    // case.
    if (v.IsCustom()) {
      TCustomVariantType *kind = FindCustomVariantType(v.VType());
      if (kind && UpperCase(kind->Name()).find("BCD") != std::string::npos)
        return v.AsBcd();
    }
    throw EConvertError("Cannot convert type");
  }
}

TBcd CurrencyToBcd(Currency value) {
  TBcd b;
  CurrToBCD(value, b, 32, 4);
  return b;
}

Currency BcdToCurrency(const TBcd &bcd) {
  Currency c;
  // BCDToCurr reports a value that does not fit by returning false.
  if (!BCDToCurr(bcd, c))
    throw EOverflow("BCD overflow");
  return c;
}

} // namespace bigcommerce
