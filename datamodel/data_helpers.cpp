// Stateless helpers of the record store (see data_helpers.h).
#include "datamodel/data_helpers.h"

#include <cstring>

#include "rtl/exceptions.h"
#include "rtl/strings.h"

namespace bigcommerce {

TDateTime DataHelpers::EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime v;
  if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, v))
    throw EConvertError("Invalid argument to date encode");
  return v;
}

namespace {
// Zeros count as trailing blanks too. buf[len] is written, so the buffer needs len + 1 units.
// Example: "ab \0 " with len 5 becomes "ab" and answers 2.
template <typename C> int TrimTrailing(C *buf, int len) {
  while (len > 0 && (buf[len - 1] == C(' ') || buf[len - 1] == C(0)))
    --len;
  buf[len] = C(0);
  return len;
}
// The same scan without writing, for the const buffers of the string forms.
template <typename C> int TrimmedLength(const C *buf, int len) {
  while (len > 0 && (buf[len - 1] == C(' ') || buf[len - 1] == C(0)))
    --len;
  return len;
}
} // namespace

int TrimTrailingBlanksA(char *buf, int len) {
  return TrimTrailing(buf, len);
}
int TrimTrailingBlanksW(char16_t *buf, int len) {
  return TrimTrailing(buf, len);
}

void TrimmedAnsiString(std::string &s, const char *buf, int len) {
  if (!buf) {
    s.clear();
    return;
  }
  // A negative len means the text is zero-terminated, so its length is measured first.
  if (len < 0)
    len = int(std::strlen(buf));
  s.assign(buf, size_t(TrimmedLength(buf, len)));
}

void TrimmedWideString(std::u16string &s, const char16_t *buf, int len) {
  if (!buf) {
    s.clear();
    return;
  }
  if (len < 0)
    len = WideStrLen(buf);
  s.assign(buf, size_t(TrimmedLength(buf, len)));
}

int WideStrLen(const char16_t *p) {
  if (!p)
    return 0;
  int n = 0;
  while (p[n])
    ++n;
  return n;
}

void WideStrCopyUnterminated(char16_t *dest, const char16_t *src) {
  const int n = WideStrLen(src);
  if (n)
    std::memcpy(dest, src, size_t(n) * 2);
}

// A null src copies nothing and only terminates dest.
char16_t *WideStrLCopy(char16_t *dest, const char16_t *src, int maxLen) {
  int n = 0;
  while (n < maxLen && src && src[n]) {
    dest[n] = src[n];
    ++n;
  }
  dest[n] = 0;
  return dest + n;
}

namespace {
// Builds the text the L forms compare: at most maxLen units, the whole text when maxLen is
// negative or past its end, and an empty text for null.
std::u16string Prefix(const char16_t *p, int maxLen) {
  const int n = WideStrLen(p);
  return std::u16string(p ? p : u"", size_t(maxLen >= 0 && maxLen < n ? maxLen : n));
}
} // namespace

// Both arguments become std::string, so neither may be null.
int AnsiStrComp(const char *a, const char *b) {
  return AnsiCompareStr(std::string(a), std::string(b));
}
int AnsiStrIComp(const char *a, const char *b) {
  return AnsiCompareText(std::string(a), std::string(b));
}
int WideStrLComp(const char16_t *a, const char16_t *b, int maxLen) {
  return AnsiCompareStr(Prefix(a, maxLen), Prefix(b, maxLen));
}
int WideStrLIComp(const char16_t *a, const char16_t *b, int maxLen) {
  return AnsiCompareText(Prefix(a, maxLen), Prefix(b, maxLen));
}
int WideStrComp(const char16_t *a, const char16_t *b) {
  return WideStrLComp(a, b, -1);
}
int WideStrIComp(const char16_t *a, const char16_t *b) {
  return WideStrLIComp(a, b, -1);
}

namespace {
const char HexDigits[] = "0123456789ABCDEF";
// Each byte becomes two uppercase digits, high nibble first. dest gets 2*count units and no
// terminator; for example, 0x3C gives '3' then 'C'.
template <typename C> void ToHex(const uint8_t *bytes, C *dest, int count) {
  for (int i = 0; i < count; ++i) {
    dest[2 * i] = C(HexDigits[bytes[i] >> 4]);
    dest[2 * i + 1] = C(HexDigits[bytes[i] & 15]);
  }
}
// Characters from '0' to 'f' are accepted; those that are no hexadecimal digit count as 0.
int HexValue(uint8_t c) {
  // -1 ends FromHex's conversion. Example: ':' lies between '9' and 'A' and yields 0, while 'g'
  // lies past 'f' and yields -1.
  if (c < '0' || c > 'f')
    return -1;
  if (c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a')
    return c - 'a' + 10;
  return 0;
}
// Converts character pairs until count is reached or a character falls outside the accepted range,
// and answers the number of bytes written. Example: "1Fz0" with count 2 gives one byte, 0x1F, and
// answers 1.
template <typename C> int FromHex(const C *text, uint8_t *dest, int count) {
  int n = 0;
  for (; n < count; ++n) {
    const int hi = HexValue(uint8_t(text[2 * n]));
    if (hi < 0)
      break;
    const int lo = HexValue(uint8_t(text[2 * n + 1]));
    if (lo < 0)
      break;
    dest[n] = uint8_t(hi << 4 | lo); // may work in place: both characters were read first
  }
  return n;
}
} // namespace

void BytesToHexBuffer(const uint8_t *bytes, char *dest, int count) {
  ToHex(bytes, dest, count);
}
void BytesToHexBufferW(const uint8_t *bytes, char16_t *dest, int count) {
  ToHex(bytes, dest, count);
}
int HexToBytesBuffer(const char *text, uint8_t *dest, int count) {
  return FromHex(text, dest, count);
}
int HexToBytesBufferW(const char16_t *text, uint8_t *dest, int count) {
  return FromHex(text, dest, count);
}

// Uses memmove, so overlapping ranges are allowed; a zero count touches neither pointer.
void MoveBuffer(const void *source, void *dest, size_t count) {
  if (count)
    std::memmove(dest, source, count);
}

namespace {
bool IsText(const Variant &v) {
  return v.VType() == varOleStr || v.VType() == varString || v.VType() == varUString;
}
bool IsByteArray(const Variant &v) {
  return v.VType() == (varArray | varByte);
}
} // namespace

// The checks run in order: Null first, then byte arrays, then empty text. So an empty string never
// equals Null or a non-text value such as 0, and a varOleStr compares as UTF-16 text against any
// text type.
bool VarIsEqual(const Variant &a, const Variant &b) {
  if (a.IsNull() || b.IsNull())
    return a.IsNull() && b.IsNull();
  if (IsByteArray(a) || IsByteArray(b))
    return IsByteArray(a) && IsByteArray(b) && VariantToBytes(a) == VariantToBytes(b);
  const bool textA = IsText(a), textB = IsText(b);
  if ((textA && a.AsUString().empty()) || (textB && b.AsUString().empty()))
    return textA && textB && a.AsUString().empty() && b.AsUString().empty();
  if ((a.VType() == varOleStr && textB) || (b.VType() == varOleStr && textA))
    return a.AsUString() == b.AsUString();
  return a == b;
}

bool GuidEqual(const void *a, const void *b) {
  return std::memcmp(a, b, 16) == 0;
}

// Example: 0x1234 becomes 0x3412.
uint16_t ByteSwap16(uint16_t v) {
  return __builtin_bswap16(v);
}
uint32_t ByteSwap32(uint32_t v) {
  return __builtin_bswap32(v);
}
uint64_t ByteSwap64(uint64_t v) {
  return __builtin_bswap64(v);
}

} // namespace bigcommerce
