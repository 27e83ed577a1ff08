// Currency (an int64 counting units of 1/10000) and TBcd, the 34-byte packed decimal record:
// precision byte; sign (bit 7), special flag (bit 6) and places (bits 0-5); 64 digits packed two per
// byte, high nibble first.
#pragma once
#include <compare>
#include <cstdint>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"

namespace bigcommerce {

struct Currency {
  int64_t Value = 0;  // the amount times 10 000

  static constexpr Currency FromRaw(int64_t raw) { return Currency{raw}; }
  static constexpr Currency FromInt(int64_t units) { return Currency{units * 10000}; }
  friend constexpr auto operator<=>(Currency a, Currency b) = default;
  friend constexpr Currency operator+(Currency a, Currency b) { return Currency{a.Value + b.Value}; }
  friend constexpr Currency operator-(Currency a, Currency b) { return Currency{a.Value - b.Value}; }
  friend constexpr Currency operator-(Currency a) { return Currency{-a.Value}; }
};

// Rounds to the nearest 1/10000, halves to even; false when out of range or not a number.
bool TryFloatToCurr(long double value, Currency &result);
// Raises EOverflow "Floating point overflow" when the value does not fit.
Currency FloatToCurr(long double value);
double CurrToDouble(Currency c);
long double CurrToExtended(Currency c);
// At most four decimals, trailing zeros dropped ("12.5", "-0.0001", "3").
std::string CurrToStr(Currency c, const TFormatSettings &fs);
std::string CurrToStr(Currency c);
// Fixed decimals (0..4 rounds half away from zero; more are padded), optional thousands separators.
std::string CurrToStrFixed(Currency c, int digits, const TFormatSettings &fs, bool thousands = false);
// Float text rules of StrToFloat; the exact decimal value is rounded half to even at 4 places.
bool TryStrToCurr(const std::string &s, Currency &value, const TFormatSettings &fs);
bool TryStrToCurr(const std::string &s, Currency &value);
// Raises EConvertError "'s' is not a valid floating point value".
Currency StrToCurr(const std::string &s, const TFormatSettings &fs);
Currency StrToCurr(const std::string &s);

#pragma pack(push, 1)
struct TBcd {
  uint8_t Precision = 0;          // number of digits, 0..64
  uint8_t SignSpecialPlaces = 0;  // bit 7 sign, bit 6 special, bits 0-5 places
  uint8_t Fraction[32] = {};      // digits, high nibble first

  int Places() const { return SignSpecialPlaces & 0x3F; }
  bool IsNegative() const { return (SignSpecialPlaces & 0x80) != 0; }
  int Digit(int i) const { return (i & 1) ? (Fraction[i >> 1] & 0x0F) : (Fraction[i >> 1] >> 4); }
  void SetDigit(int i, int d) {
    uint8_t &b = Fraction[i >> 1];
    b = (i & 1) ? uint8_t((b & 0xF0) | d) : uint8_t((b & 0x0F) | (d << 4));
  }
};
#pragma pack(pop)
static_assert(sizeof(TBcd) == 34, "TBcd is a 34-byte record");

// Text: optional sign, digits with at most one decimal separator, an optional exponent (|e| <= 999);
// the other of '.' and ',' is skipped among the digits. At most 255 characters are read; leading
// integer zeros and trailing fraction zeros are not stored; the empty text gives precision 0.
// False for anything else or more than 64 digits.
bool TryStrToBcd(const std::string &s, TBcd &value, const TFormatSettings &fs);
bool TryStrToBcd(const std::string &s, TBcd &value);
// Raises EConvertError "'s' is not a valid BCD value".
TBcd StrToBcd(const std::string &s, const TFormatSettings &fs);
TBcd StrToBcd(const std::string &s);
// "-" for the sign bit, "0" when precision <= places, then every stored digit (zeros kept) with the
// decimal separator before the last `places` digits.
std::string BcdToStr(const TBcd &b, const TFormatSettings &fs);
std::string BcdToStr(const TBcd &b);

TBcd IntegerToBcd(int64_t value);
// The value's 15-digit general text read back; raises EConvertError for NaN and infinities.
TBcd DoubleToBcd(double value);
// Correctly rounded from the exact decimal value.
double BcdToDouble(const TBcd &b);
long double BcdToExtended(const TBcd &b);
bool CurrToBCD(Currency c, TBcd &b, int precision = 32, int places = 4);
// Rounded half to even at four places; false when out of range.
bool BCDToCurr(const TBcd &b, Currency &c);
// -1, 0, 1 by value (a negative zero equals zero).
int BcdCompare(const TBcd &a, const TBcd &b);

// Digit helpers.
int GetBcdSignificantDigits(const TBcd &b);
int GetBcdFractionDigits(const TBcd &b);
bool IsBcdWholeNumber(const TBcd &b);
bool IsBcdZero(const TBcd &b);
// Re-packs to precision/places cutting toward zero; false when a non-zero digit was dropped, or
// (Dest untouched) when precision exceeds 64. Source and Dest may be the same record.
bool NormalizeBcdValue(const TBcd &source, TBcd &dest, int precision, int places);

} // namespace bigcommerce
