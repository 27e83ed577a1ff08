// IEEE 754-2008 decimal128 in the binary-integer-decimal encoding BSON carries, converted to and from
// its canonical text without rounding.
#pragma once
#include <cstdint>
#include <string>

namespace bigcommerce {

struct TDecimal128 {
  uint64_t Low = 0;
  uint64_t High = 0;
};

std::string Decimal128ToString(const TDecimal128 &value);
// False, with value set to NaN, for text that is not a decimal or that needs rounding to fit.
bool Decimal128FromString(const std::string &text, TDecimal128 &value);

} // namespace bigcommerce
