// Decimal128 text conversions: the canonical text forms of BSON decimal128 values.
#include "messaging/decimal128.h"

#include <cstring>

#include "rtl/strings.h"

namespace bigcommerce {

namespace {

using u128 = unsigned __int128;

// The combination-field patterns for NaN and infinity. A stored exponent is the biased one minus
// kBias, so biased 0 is kMinExponent and biased 12287 is kMaxExponent; kMaxDigits is the most
// significand digits kept.
constexpr uint64_t kNaNHigh = 0x7C00000000000000ULL;
constexpr uint64_t kInfHigh = 0x7800000000000000ULL;
constexpr uint64_t kSignBit = 0x8000000000000000ULL;
constexpr int kBias = 6176;
constexpr int kMaxExponent = 6111;
constexpr int kMinExponent = -6176;
constexpr int kMaxDigits = 34;

// Every failing parse returns through here, so the value is always NaN when the result is false.
bool Fail(TDecimal128 &value) {
  value.High = kNaNHigh;
  value.Low = 0;
  return false;
}

// Compares only the first strlen(word) bytes, lowering ASCII capitals in the text, so `word` must
// be lower case and "Infinity" matches "inf".
bool StartsNoCase(const char *p, size_t n, const char *word) {
  size_t len = std::strlen(word);
  if (n < len)
    return false;
  for (size_t i = 0; i < len; ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    if (c != word[i])
      return false;
  }
  return true;
}

} // namespace

std::string Decimal128ToString(const TDecimal128 &value) {
  std::string out;
  if (value.High & kSignBit)
    out = "-";
  // The five bits after the sign; 11110 is infinity, 11111 is NaN (printed without sign), and
  // other 11xxx patterns put the exponent lower.
  uint32_t combination = static_cast<uint32_t>(value.High >> 58) & 0x1F;
  int biased;
  u128 significand;
  if ((combination >> 3) == 3) {
    if (combination == 30)
      return out + "Infinity";
    if (combination == 31)
      return "NaN";
    biased = static_cast<int>((value.High >> 47) & 0x3FFF);
    significand = 0; // 8 + bit 46 leading means at least 2^113: non-canonical, read as zero
  } else {
    // Usual layout: a 14-bit biased exponent from bit 49, and 49 high significand bits above the
    // 64 low ones; significands of 2^113 or more read as zero.
    biased = static_cast<int>((value.High >> 49) & 0x3FFF);
    significand = (static_cast<u128>(value.High & 0x1FFFFFFFFFFFFULL) << 64) | value.Low;
    if (significand >> 113)
      significand = 0;
  }
  int exponent = biased - kBias;
  std::string digits;
  if (significand == 0) {
    digits = "0";
  } else {
    // Digits come out least significant first and are reversed after; 2^113 has 35 digits, so 40
    // places suffice.
    char buf[40];
    int n = 0;
    while (significand) {
      buf[n++] = static_cast<char>('0' + static_cast<int>(significand % 10));
      significand /= 10;
    }
    digits.assign(buf, buf + n);
    std::string rev(digits.rbegin(), digits.rend());
    digits = rev;
  }
  int n = static_cast<int>(digits.size());
  // The exponent of the first digit, e.g. digits "12345" with exponent -2 give sci 2 and print
  // "123.45", while "5" with exponent -8 gives sci -8 and prints "5E-8".
  int sci = n - 1 + exponent;
  if (sci < -6 || exponent > 0) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += IntToStr(sci);
  } else if (exponent == 0) {
    out += digits;
  } else {
    // Digits before the point; e.g. "5" with exponent -3 gives r -2, printed as "0." plus two
    // zeros plus "5", i.e. "0.005".
    int r = n + exponent;
    if (r > 0)
      out.append(digits, 0, static_cast<size_t>(r));
    else
      out += '0';
    out += '.';
    if (r < 0)
      out.append(static_cast<size_t>(-r), '0');
    out.append(digits, static_cast<size_t>(r > 0 ? r : 0));
  }
  return out;
}

bool Decimal128FromString(const std::string &text, TDecimal128 &value) {
  const char *p = text.data();
  size_t len = text.size() < 43 ? text.size() : 43;
  if (len == 0)
    return Fail(value);
  size_t i = 0;
  bool negative = false;
  if (p[i] == '+' || p[i] == '-') {
    negative = p[i] == '-';
    ++i;
  }
  // Text not starting with a digit or point is taken only as infinity (keeping its sign) or NaN.
  if (i >= len || (!(p[i] >= '0' && p[i] <= '9') && p[i] != '.')) {
    if (StartsNoCase(p + i, len - i, "inf")) {
      value.High = kInfHigh | (negative ? kSignBit : 0);
      value.Low = 0;
      return true;
    }
    if (StartsNoCase(p + i, len - i, "nan")) {
      value.High = kNaNHigh;
      value.Low = 0;
      return true;
    }
    return Fail(value);
  }

  // Digits: significant ones kept (at most kMaxDigits), the rest only checked for being zero.
  char kept[kMaxDigits];
  int keptCount = 0;
  bool sawPoint = false, sawDigit = false, sawNonZero = false;
  int digitsAfterPoint = 0;
  int droppedExponent = 0; // digits counted but not kept (they raise the exponent)
  for (; i < len; ++i) {
    char c = p[i];
    if (c == '.') {
      if (sawPoint)
        return Fail(value);
      sawPoint = true;
      continue;
    }
    if (c < '0' || c > '9')
      break;
    sawDigit = true;
    if (c != '0')
      sawNonZero = true;
    // "0.05" keeps only "5" but counts two places after the point, giving 5E-2.
    if (!sawNonZero) {
      // A leading zero: only its place after the point counts.
      if (sawPoint)
        ++digitsAfterPoint;
      continue;
    }
    if (keptCount < kMaxDigits) {
      kept[keptCount++] = c;
      if (sawPoint)
        ++digitsAfterPoint;
    } else {
      // Past 34 digits only zeros are accepted; before the point each raises the exponent, after
      // it they are dropped.
      if (c != '0')
        return Fail(value); // would need rounding
      if (!sawPoint)
        ++droppedExponent;
    }
  }
  if (!sawDigit)
    return Fail(value);
  int64_t exponent = 0;
  if (i < len && (p[i] == 'e' || p[i] == 'E')) {
    // The exponent is the rest of the whole text.
    std::string rest = text.substr(i + 1);
    if (!rest.empty() && rest[0] == '+')
      rest.erase(0, 1);
    bool ok = !rest.empty();
    for (size_t k = 0; ok && k < rest.size(); ++k)
      ok = (rest[k] >= '0' && rest[k] <= '9') || (k == 0 && rest[k] == '-');
    // At most 12 characters keep StrToInt64 and the sums below far from overflow.
    if (!ok || rest == "-" || rest.size() > 12)
      return Fail(value);
    exponent = StrToInt64(rest);
  }
  // E.g. "1.50e3": kept "150", two places after the point, exponent 3 - 2 = 1, i.e. 150E1.
  exponent += droppedExponent - digitsAfterPoint;

  // Bring the exponent into range without rounding.
  while (keptCount > 0 && exponent < kMinExponent && kept[keptCount - 1] == '0') {
    --keptCount;
    ++exponent;
  }
  // Zero with any exponent is still zero, so its exponent is simply clamped.
  if (keptCount == 0) {
    if (exponent > kMaxExponent)
      exponent = kMaxExponent;
    if (exponent < kMinExponent)
      exponent = kMinExponent;
  }
  // Too large an exponent is lowered by appending zeros, as long as 34 digits allow.
  while (exponent > kMaxExponent && keptCount < kMaxDigits && keptCount > 0) {
    kept[keptCount++] = '0';
    --exponent;
  }
  if (exponent > kMaxExponent || exponent < kMinExponent)
    return Fail(value);

  u128 significand = 0;
  for (int k = 0; k < keptCount; ++k)
    significand = significand * 10 + static_cast<unsigned>(kept[k] - '0');
  uint64_t biased = static_cast<uint64_t>(exponent + kBias);
  uint64_t high = static_cast<uint64_t>(significand >> 64);
  value.Low = static_cast<uint64_t>(significand);
  if ((high >> 49) & 1) {
    value.High = 0x6000000000000000ULL | (biased << 47) | (high & 0x7FFFFFFFFFFFULL);
  } else {
    value.High = (biased << 49) | (high & 0x1FFFFFFFFFFFFULL);
  }
  if (negative)
    value.High |= kSignBit;
  return true;
}

} // namespace bigcommerce
