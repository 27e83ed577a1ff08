// Currency and TBcd: exact decimal text in both directions, double conversions and digit helpers.
#include "rtl/bcd.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// value = (neg ? -1 : 1) * digits * 10^exp10, digits without leading zeros ("" for zero).
struct Decimal {
  // The sign is kept even for a zero value, so "-0" parses with neg set. Callers such as
  // BcdCompare treat empty digits as zero whatever the sign.
  bool neg = false;
  std::string digits;
  int exp10 = 0;
};

// Sign, digits with one decimal separator (`skip` characters ignored), optional exponent |e| <= 999.
bool ParseDecimal(const std::string &t, char dec, char skip, Decimal &out) {
  // Example: "-12.50e1" gives digits "1250", fracCount 2 and e 1, so exp10 is -1. The trailing
  // zero then moves into the exponent, leaving digits "125" with exp10 0, which is -125.
  size_t i = 0, n = t.size();
  Decimal d;
  // A sign is accepted only as the first character.
  if (i < n && (t[i] == '+' || t[i] == '-')) d.neg = t[i++] == '-';
  bool seenDec = false, anyDigit = false;
  int fracCount = 0;
  for (; i < n; ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      d.digits += c;
      if (seenDec) ++fracCount;
    } else if (c == dec && !seenDec) {
      seenDec = true;
    } else if (skip && c == skip) {
      continue;
    } else {
      break;
    }
  }
  // Text with no digit at all, such as "-" or ".", is refused.
  if (!anyDigit) return false;
  int e = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    size_t start = i;
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {
      e = e * 10 + (t[i] - '0');
      // The limit is checked while accumulating, so a long exponent cannot overflow e.
      if (e > 999) return false;
    }
    // An 'e' with no digits after it, as in "1e" or "1e+", is refused.
    if (i == start) return false;
    if (eneg) e = -e;
  }
  // Any leftover character, including a space, is refused, which is why the callers trim first.
  if (i != n) return false;
  d.exp10 = e - fracCount;
  // Example: "0.0500" gives digits "00500" with exp10 -4. Stripping leading zeros leaves "500",
  // and stripping trailing zeros leaves "5" with exp10 -2, which is 0.05.
  size_t nz = d.digits.find_first_not_of('0');
  d.digits = nz == std::string::npos ? "" : d.digits.substr(nz);
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exp10;
  }
  // Zero always ends with empty digits and exp10 0, so any two zeros compare as equal Decimals
  // apart from the sign.
  if (d.digits.empty()) d.exp10 = 0;
  out = d;
  return true;
}

// Exact scaled integer digits * 10^(exp10 + shift), rounded half to even; false on overflow.
bool ScaleToInt64(const Decimal &d, int shift, int64_t &result) {
  // Example of rounding half to even: digits "100005", exp10 -5 and shift 4 give e = -1. The
  // dropped digit is "5" with nothing after it, and the kept last digit 0 is even, so the result
  // is 10000. With dropped "6" it would round up instead.
  int e = d.exp10 + shift;
  std::string keep = d.digits;
  bool roundUp = false;
  if (e < 0) {
    size_t drop = static_cast<size_t>(-e);
    std::string dropped;
    if (drop >= keep.size()) {
      // When every digit is dropped, zeros are prepended so that dropped[0] is the first dropped
      // position. For example, digits "5" with e = -3 give "005", which rounds to 0.
      dropped = std::string(drop - keep.size(), '0') + keep;
      keep.clear();
    } else {
      dropped = keep.substr(keep.size() - drop);
      keep.resize(keep.size() - drop);
    }
    if (!dropped.empty() && dropped[0] > '5') roundUp = true;
    else if (!dropped.empty() && dropped[0] == '5') {
      bool rest = dropped.find_first_not_of('0', 1) != std::string::npos;
      int last = keep.empty() ? 0 : keep.back() - '0';
      roundUp = rest || (last & 1);
    }
    e = 0;
  }
  // Capping at 19 digits before multiplying keeps the __int128 from overflowing. The rounded value
  // is still range-checked below, and a negative result may reach 2^63 in magnitude.
  if (keep.size() + static_cast<size_t>(e) > 19) return false;
  unsigned __int128 v = 0;
  for (char c : keep) v = v * 10 + unsigned(c - '0');
  for (int k = 0; k < e; ++k) v *= 10;
  if (roundUp) ++v;
  unsigned __int128 limit = d.neg ? (unsigned __int128)1 << 63 : ((unsigned __int128)1 << 63) - 1;
  if (v > limit) return false;
  // Negating through __int128 lets a magnitude of exactly 2^63 become INT64_MIN.
  result = d.neg ? static_cast<int64_t>(-static_cast<__int128>(v)) : static_cast<int64_t>(v);
  return true;
}

// For any separator other than ',', the comma is the one that gets skipped.
char OtherSeparator(char dec) { return dec == ',' ? '.' : ','; }

// Example: precision 5, places 2 and digits 12345 give "123.45". Precision 2, places 4 and digits
// 12 give "0.0012", because two zeros are padded after the separator. Precision 0 gives "0".
std::string BcdText(const TBcd &b, char dec) {
  // The record holds 64 digits; a larger precision byte comes from a damaged or hostile record.
  if (b.Precision > 64) throw EConvertError("Invalid BCD precision " + std::to_string(b.Precision));
  int prec = b.Precision, places = b.Places();
  std::string digits;
  for (int i = 0; i < prec && i < 64; ++i) digits += char('0' + b.Digit(i));
  std::string out = b.IsNegative() ? "-" : "";
  if (prec <= places) {
    out += '0';
    if (places > 0) out += dec + std::string(static_cast<size_t>(places - prec), '0') + digits;
    return out;
  }
  out += digits.substr(0, static_cast<size_t>(prec - places));
  if (places > 0) out += dec + digits.substr(static_cast<size_t>(prec - places));
  return out;
}

// Value of a BCD as a Decimal (exact).
Decimal ToDecimal(const TBcd &b) {
  // d.neg set here only survives if ParseDecimal returns false. Otherwise the sign comes from the
  // text's "-". BcdText throws EConvertError when precision exceeds 64, and every caller of
  // ToDecimal passes that on.
  Decimal d;
  d.neg = b.IsNegative();
  std::string text = BcdText(b, '.');
  ParseDecimal(text, '.', 0, d);
  return d;
}

} // namespace

bool TryFloatToCurr(long double value, Currency &result) {
  if (!std::isfinite(value)) return false;
  // nearbyint follows the current floating-point rounding mode. The range check below runs on the
  // already-rounded value, accepting -2^63 and refusing 2^63.
  long double scaled = std::nearbyint(value * 10000.0L);
  if (scaled < -9223372036854775808.0L || scaled >= 9223372036854775808.0L) return false;
  result.Value = static_cast<int64_t>(scaled);
  return true;
}
Currency FloatToCurr(long double value) {
  Currency c;
  if (!TryFloatToCurr(value, c)) throw EOverflow("Floating point overflow");
  return c;
}
double CurrToDouble(Currency c) { return static_cast<double>(c.Value) / 10000.0; }
long double CurrToExtended(Currency c) { return static_cast<long double>(c.Value) / 10000.0L; }

std::string CurrToStr(Currency c, const TFormatSettings &fs) {
  // The magnitude is taken as unsigned so that INT64_MIN does not overflow on negation. Example:
  // -12345 gives "1" and fraction "2345", so the text is "-1.2345". 125000 gives "12.5", and 30000
  // gives "3" because its all-zero fraction is removed.
  uint64_t mag = c.Value < 0 ? uint64_t(0) - uint64_t(c.Value) : uint64_t(c.Value);
  std::string s = std::to_string(mag / 10000);
  std::string frac = std::to_string(mag % 10000);
  frac = std::string(4 - frac.size(), '0') + frac;
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) s += fs.DecimalSeparator + frac;
  return c.Value < 0 ? "-" + s : s;
}
std::string CurrToStr(Currency c) { return CurrToStr(c, DefaultFormatSettings()); }

// Example: Value 123456 (12.3456) with digits 2 divides by 100 to q 1234, r 56. Since 112 >= 100,
// q becomes 1235 and the text is "12.35". With digits 6 the four stored places are kept and padded
// to "345600".
std::string CurrToStrFixed(Currency c, int digits, const TFormatSettings &fs, bool thousands) {
  if (digits < 0) digits = 0;
  unsigned __int128 mag = c.Value < 0 ? (unsigned __int128)(-(__int128)c.Value) : (unsigned __int128)c.Value;
  int places = 4;
  if (digits < 4) {
    unsigned __int128 div = 1;
    for (int k = digits; k < 4; ++k) div *= 10;
    unsigned __int128 q = mag / div, r = mag % div;
    if (r * 2 >= div) ++q;  // half away from zero
    mag = q;
    places = digits;
  }
  std::string all;
  do {
    all.insert(all.begin(), char('0' + int(mag % 10)));
    mag /= 10;
  } while (mag);
  // Pads so at least one integer digit precedes the fraction. For example, Value 5 with 4 digits
  // becomes "00005", giving "0.0005".
  if (static_cast<int>(all.size()) <= places) all = std::string(places - all.size() + 1, '0') + all;
  std::string intPart = all.substr(0, all.size() - places), frac = all.substr(all.size() - places);
  frac.resize(static_cast<size_t>(digits), '0');
  if (thousands) intPart = GroupThousands(intPart, fs.ThousandSeparator);
  // The minus sign is dropped when rounding left only zeros. For example, Value -4 with 0 digits
  // prints "0", not "-0".
  bool nonZero = all.find_first_not_of('0') != std::string::npos;
  std::string out = (c.Value < 0 && nonZero) ? "-" + intPart : intPart;
  return frac.empty() ? out : out + fs.DecimalSeparator + frac;
}

bool TryStrToCurr(const std::string &s, Currency &value, const TFormatSettings &fs) {
  Decimal d;
  // No skip character is passed, so thousands separators make the text invalid. The shift of 4
  // turns units into ten-thousandths.
  if (!ParseDecimal(Trim(s), fs.DecimalSeparator, 0, d)) return false;
  int64_t raw;
  if (!ScaleToInt64(d, 4, raw)) return false;
  value.Value = raw;
  return true;
}
bool TryStrToCurr(const std::string &s, Currency &value) { return TryStrToCurr(s, value, DefaultFormatSettings()); }
Currency StrToCurr(const std::string &s, const TFormatSettings &fs) {
  Currency c;
  if (!TryStrToCurr(s, c, fs)) throw EConvertError("'" + s + "' is not a valid floating point value");
  return c;
}
Currency StrToCurr(const std::string &s) { return StrToCurr(s, DefaultFormatSettings()); }

bool TryStrToBcd(const std::string &s, TBcd &value, const TFormatSettings &fs) {
  // The whole text is read: cutting it could change the value it spells.
  std::string t = Trim(s);
  // Empty or all-blank text yields a zero BCD with precision 0 and counts as success.
  if (t.empty()) {
    value = TBcd();
    return true;
  }
  Decimal d;
  if (!ParseDecimal(t, fs.DecimalSeparator, OtherSeparator(fs.DecimalSeparator), d)) return false;
  std::string digits = d.digits.empty() ? "0" : d.digits;
  int places = 0;
  // Examples: "1.5e3" gives digits "15" with exp10 2, stored as "1500" with 0 places. "0.05" gives
  // "5" with exp10 -2, stored as "05" with 2 places. "-0" stores "0" with the sign bit set.
  if (d.exp10 > 0) {
    // The 64-digit check comes before the zeros are appended, so a large exponent is refused
    // without building the string.
    if (digits.size() + static_cast<size_t>(d.exp10) > 64) return false;
    digits += std::string(static_cast<size_t>(d.exp10), '0');
  } else {
    places = -d.exp10;
    if (static_cast<int>(digits.size()) < places) digits = std::string(places - digits.size(), '0') + digits;
  }
  // Places must fit the 6-bit field of SignSpecialPlaces.
  if (digits.size() > 64 || places > 63) return false;
  TBcd b;
  b.Precision = static_cast<uint8_t>(digits.size());
  b.SignSpecialPlaces = static_cast<uint8_t>((d.neg ? 0x80 : 0) | places);
  for (size_t i = 0; i < digits.size(); ++i) b.SetDigit(static_cast<int>(i), digits[i] - '0');
  value = b;
  return true;
}
bool TryStrToBcd(const std::string &s, TBcd &value) { return TryStrToBcd(s, value, DefaultFormatSettings()); }
TBcd StrToBcd(const std::string &s, const TFormatSettings &fs) {
  TBcd b;
  if (!TryStrToBcd(s, b, fs)) throw EConvertError("'" + s + "' is not a valid BCD value");
  return b;
}
TBcd StrToBcd(const std::string &s) { return StrToBcd(s, DefaultFormatSettings()); }
std::string BcdToStr(const TBcd &b, const TFormatSettings &fs) { return BcdText(b, fs.DecimalSeparator); }
std::string BcdToStr(const TBcd &b) { return BcdToStr(b, DefaultFormatSettings()); }

TBcd IntegerToBcd(int64_t value) {
  TBcd b;
  // An int64 needs at most 19 digits, so the parse cannot fail and its result is not checked.
  TryStrToBcd(IntToStr(value), b, TFormatSettings::Create());
  return b;
}
TBcd DoubleToBcd(double value) {
  if (!std::isfinite(value)) throw EConvertError("'" + FloatToStrG(value, 15) + "' is not a valid BCD value");
  // Going through 15-significant-digit text rounds away binary noise beyond that precision before
  // the BCD is built.
  return StrToBcd(FloatToStrG(value, 15, '.'), TFormatSettings::Create());
}
double BcdToDouble(const TBcd &b) {
  Decimal d = ToDecimal(b);
  // Example: 123.45 becomes "12345e-2", and strtod rounds that exact decimal to the nearest
  // double.
  std::string t = (d.neg ? "-" : "") + (d.digits.empty() ? "0" : d.digits) + "e" + std::to_string(d.exp10);
  return std::strtod(t.c_str(), nullptr);
}
long double BcdToExtended(const TBcd &b) {
  Decimal d = ToDecimal(b);
  std::string t = (d.neg ? "-" : "") + (d.digits.empty() ? "0" : d.digits) + "e" + std::to_string(d.exp10);
  return std::strtold(t.c_str(), nullptr);
}
bool CurrToBCD(Currency c, TBcd &b, int precision, int places) {
  TBcd t;
  // False when the text does not parse or when NormalizeBcdValue drops a non-zero digit to fit
  // precision and places.
  if (!TryStrToBcd(CurrToStr(c, TFormatSettings::Create()), t, TFormatSettings::Create())) return false;
  return NormalizeBcdValue(t, b, precision, places);
}
bool BCDToCurr(const TBcd &b, Currency &c) {
  int64_t raw;
  if (!ScaleToInt64(ToDecimal(b), 4, raw)) return false;
  c.Value = raw;
  return true;
}

int BcdCompare(const TBcd &a, const TBcd &b) {
  // Zero, however signed, has sign 0 here, so -0 and 0 compare equal.
  Decimal x = ToDecimal(a), y = ToDecimal(b);
  bool xz = x.digits.empty(), yz = y.digits.empty();
  int sx = xz ? 0 : (x.neg ? -1 : 1), sy = yz ? 0 : (y.neg ? -1 : 1);
  if (sx != sy) return sx < sy ? -1 : 1;
  if (sx == 0) return 0;
  // Same sign: compare magnitudes by the position of the leading digit, then digit by digit.
  int mx = static_cast<int>(x.digits.size()) + x.exp10, my = static_cast<int>(y.digits.size()) + y.exp10;
  int mag = 0;
  if (mx != my) {
    mag = mx < my ? -1 : 1;
  } else {
    // Digits are right-padded to equal length before the text compare. Example: 1.2 vs 1.15
    // compares "120" with "115".
    size_t n = std::max(x.digits.size(), y.digits.size());
    std::string xd = x.digits + std::string(n - x.digits.size(), '0');
    std::string yd = y.digits + std::string(n - y.digits.size(), '0');
    int c = xd.compare(yd);
    mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // For negatives, the larger magnitude is the smaller value, so the result is flipped.
  return sx > 0 ? mag : -mag;
}

int GetBcdSignificantDigits(const TBcd &b) {
  // Counts from the first to the last non-zero stored digit, inner zeros included. Example: digits
  // 0,1,0,2,0 give 3, and all zeros give 0. Places play no part.
  int first = -1, last = -1;
  for (int i = 0; i < b.Precision && i < 64; ++i)
    if (b.Digit(i)) {
      if (first < 0) first = i;
      last = i;
    }
  return first < 0 ? 0 : last - first + 1;
}

int GetBcdFractionDigits(const TBcd &b) {
  int prec = b.Precision, places = b.Places();
  if (places > prec) return 0;
  int count = 0;
  // The count ends at the last non-zero fraction digit. Example: precision 5, places 3 and digits
  // 1,2,3,0,0 give 1.
  for (int i = prec - places; i < prec && i < 64; ++i)
    if (b.Digit(i)) count = i - (prec - places) + 1;
  return count;
}

bool IsBcdWholeNumber(const TBcd &b) { return GetBcdFractionDigits(b) == 0; }

bool IsBcdZero(const TBcd &b) {
  // Looks at all 32 bytes regardless of precision and sign, so a negative zero or a precision-0
  // record counts as zero.
  for (uint8_t x : b.Fraction)
    if (x) return false;
  return true;
}

bool NormalizeBcdValue(const TBcd &source, TBcd &dest, int precision, int places) {
  // Out-of-range targets are refused before dest is written.
  if (precision > 64 || precision < 0 || places < 0 || places > 63) return false;
  const TBcd src = source;  // dest may alias source
  bool ok = true;
  int sp = std::min<int>(src.Precision, 64), ss = src.Places();
  // Drop fraction digits beyond the new places.
  if (ss > places) {
    for (int i = sp - (ss - places); i < sp; ++i)
      if (i >= 0 && src.Digit(i)) ok = false;
  }
  // A positive shift is the number of leading integer digits that do not fit. A negative shift
  // pads leading zeros. Example: 1.5 (precision 2, places 1) to precision 6, places 2 gives shift
  // -3 and usable 2, so the result is "000150", which is 1.50.
  int shift = (sp - ss) - (precision - places);
  for (int i = 0; i < shift && i < sp; ++i)
    if (src.Digit(i)) ok = false;
  TBcd out;
  // Example: 123.45 (precision 5, places 2) to precision 4, places 1 cuts the digit 5, so usable
  // is 4. The result is 123.4 and the call returns false.
  int usable = sp - std::max(0, ss - places);  // source digits that survive the fraction cut
  for (int j = 0; j < precision; ++j) {
    int k = j + shift;
    out.SetDigit(j, (k >= 0 && k < usable) ? src.Digit(k) : 0);
  }
  out.Precision = static_cast<uint8_t>(precision);
  // The sign is kept and the special bit is cleared.
  out.SignSpecialPlaces = static_cast<uint8_t>((src.SignSpecialPlaces & 0x80) | places);
  dest = out;
  return ok;
}

} // namespace bigcommerce
