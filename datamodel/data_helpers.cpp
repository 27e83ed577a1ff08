// Stateless helpers of the record store (see data_helpers.h).
#include "datamodel/data_helpers.h"

#include <cstring>
#include <cwctype>

#include "rtl/exceptions.h"
#include "rtl/format.h"

namespace bigcommerce {

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

TDateTime TimeStampToDateTime(const TTimeStamp &ts) {
  if (ts.Time < 0 || ts.Date <= 0)
    throw EConvertError(Format("'%d.%d' is not a valid timestamp", {ts.Date, ts.Time}));
  const double d = double(ts.Date) - DateDelta;
  const double t = double(ts.Time) / MSecsPerDay;
  return d >= 0 ? d + t : d - t;
}

bool TryEncodeDate(int year, int month, int day, TDateTime &date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  int days = 0;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  const int y = year - 1;
  date = double(y * 365 + y / 4 - y / 100 + y / 400 + days + day - DateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &time) {
  if (hour < 0 || min < 0 || sec < 0 || msec < 0 || hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000)
    return false;
  time = double(hour * 3600000 + min * 60000 + sec * 1000 + msec) / MSecsPerDay;
  return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime &value) {
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  value = d >= 0 ? d + t : d - t;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime v;
  if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, v))
    throw EConvertError("Invalid argument to date encode");
  return v;
}

namespace {
template <typename C> int TrimTrailing(C *buf, int len) {
  while (len > 0 && (buf[len - 1] == C(' ') || buf[len - 1] == C(0))) --len;
  buf[len] = C(0);
  return len;
}
template <typename C> int TrimmedLength(const C *buf, int len) {
  while (len > 0 && (buf[len - 1] == C(' ') || buf[len - 1] == C(0))) --len;
  return len;
}
} // namespace

int TrimTrailingBlanksA(char *buf, int len) { return TrimTrailing(buf, len); }
int TrimTrailingBlanksW(char16_t *buf, int len) { return TrimTrailing(buf, len); }

void TrimmedAnsiString(std::string &s, const char *buf, int len) {
  if (!buf) { s.clear(); return; }
  if (len < 0) len = int(std::strlen(buf));
  s.assign(buf, size_t(TrimmedLength(buf, len)));
}

void TrimmedWideString(std::u16string &s, const char16_t *buf, int len) {
  if (!buf) { s.clear(); return; }
  if (len < 0) len = WideStrLen(buf);
  s.assign(buf, size_t(TrimmedLength(buf, len)));
}

int WideStrLen(const char16_t *p) {
  if (!p) return 0;
  int n = 0;
  while (p[n]) ++n;
  return n;
}

void WideStrCopyUnterminated(char16_t *dest, const char16_t *src) {
  const int n = WideStrLen(src);
  if (n) std::memcpy(dest, src, size_t(n) * 2);
}

char16_t *WideStrLCopy(char16_t *dest, const char16_t *src, int maxLen) {
  int n = 0;
  while (n < maxLen && src && src[n]) { dest[n] = src[n]; ++n; }
  dest[n] = 0;
  return dest + n;
}

// Text comparisons by code point; the case-insensitive forms fold each code point through the
// C library's wide lower-casing, which follows the process locale.
namespace {
char32_t NextCodePoint(const unsigned char *&p, const unsigned char *end) {
  unsigned c = *p++;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra) c &= 0x3F >> extra;
  while (extra-- > 0 && p < end && (*p & 0xC0) == 0x80) c = (c << 6) | (*p++ & 0x3F);
  return c;
}
char32_t NextCodePoint(const char16_t *&p, const char16_t *end) {
  char32_t c = *p++;
  if (c >= 0xD800 && c < 0xDC00 && p < end && *p >= 0xDC00 && *p < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
  return c;
}
char32_t Fold(char32_t c, bool ignoreCase) { return ignoreCase ? char32_t(std::towlower(wint_t(c))) : c; }

template <typename C> int CompareRange(const C *a, const C *aEnd, const C *b, const C *bEnd, bool ignoreCase) {
  while (a < aEnd && b < bEnd) {
    const char32_t x = Fold(NextCodePoint(a, aEnd), ignoreCase), y = Fold(NextCodePoint(b, bEnd), ignoreCase);
    if (x != y) return x < y ? -1 : 1;
  }
  return (a < aEnd) - (b < bEnd);
}
int CompareUtf8(const char *a, size_t na, const char *b, size_t nb, bool ignoreCase) {
  auto pa = reinterpret_cast<const unsigned char *>(a), pb = reinterpret_cast<const unsigned char *>(b);
  return CompareRange(pa, pa + na, pb, pb + nb, ignoreCase);
}
int CompareWide(const char16_t *a, const char16_t *b, int maxLen, bool ignoreCase) {
  int na = WideStrLen(a), nb = WideStrLen(b);
  if (maxLen >= 0) { na = std::min(na, maxLen); nb = std::min(nb, maxLen); }
  return CompareRange(a, a + na, b, b + nb, ignoreCase);
}
} // namespace

int AnsiStrComp(const char *a, const char *b) { return CompareUtf8(a, std::strlen(a), b, std::strlen(b), false); }
int AnsiStrIComp(const char *a, const char *b) { return CompareUtf8(a, std::strlen(a), b, std::strlen(b), true); }
int AnsiCompareStr(const std::string &a, const std::string &b) { return CompareUtf8(a.data(), a.size(), b.data(), b.size(), false); }
int AnsiCompareText(const std::string &a, const std::string &b) { return CompareUtf8(a.data(), a.size(), b.data(), b.size(), true); }
int WideStrLComp(const char16_t *a, const char16_t *b, int maxLen) { return CompareWide(a, b, maxLen, false); }
int WideStrLIComp(const char16_t *a, const char16_t *b, int maxLen) { return CompareWide(a, b, maxLen, true); }
int WideStrComp(const char16_t *a, const char16_t *b) { return CompareWide(a, b, -1, false); }
int WideStrIComp(const char16_t *a, const char16_t *b) { return CompareWide(a, b, -1, true); }

namespace {
const char HexDigits[] = "0123456789ABCDEF";
template <typename C> void ToHex(const uint8_t *bytes, C *dest, int count) {
  for (int i = 0; i < count; ++i) {
    dest[2 * i] = C(HexDigits[bytes[i] >> 4]);
    dest[2 * i + 1] = C(HexDigits[bytes[i] & 15]);
  }
}
// Characters from '0' to 'f' are accepted; those that are no hexadecimal digit count as 0.
int HexValue(uint8_t c) {
  if (c < '0' || c > 'f') return -1;
  if (c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a') return c - 'a' + 10;
  return 0;
}
template <typename C> int FromHex(const C *text, uint8_t *dest, int count) {
  int n = 0;
  for (; n < count; ++n) {
    const int hi = HexValue(uint8_t(text[2 * n]));
    if (hi < 0) break;
    const int lo = HexValue(uint8_t(text[2 * n + 1]));
    if (lo < 0) break;
    dest[n] = uint8_t(hi << 4 | lo); // may work in place: both characters were read first
  }
  return n;
}
} // namespace

void BytesToHexBuffer(const uint8_t *bytes, char *dest, int count) { ToHex(bytes, dest, count); }
void BytesToHexBufferW(const uint8_t *bytes, char16_t *dest, int count) { ToHex(bytes, dest, count); }
int HexToBytesBuffer(const char *text, uint8_t *dest, int count) { return FromHex(text, dest, count); }
int HexToBytesBufferW(const char16_t *text, uint8_t *dest, int count) { return FromHex(text, dest, count); }

void MoveBuffer(const void *source, void *dest, size_t count) {
  if (count) std::memmove(dest, source, count);
}

bool GuidEqual(const void *a, const void *b) { return std::memcmp(a, b, 16) == 0; }

uint16_t ByteSwap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t ByteSwap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t ByteSwap64(uint64_t v) { return __builtin_bswap64(v); }

} // namespace bigcommerce
