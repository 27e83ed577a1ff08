// String helpers: trimming, case, positions, number and boolean text, rounding and UTF-8/UTF-16.
#include "rtl/strings.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <wchar.h>

#include "rtl/format_settings.h"

namespace bigcommerce {

namespace {

// Drops leading and/or trailing code units whose unsigned value is 32 or less, which covers space,
// tab, CR, LF and every other control code. The unsigned cast keeps bytes 0x80..0xFF, negative as
// signed char, from counting as blanks. Example: " \tab\n" gives "ab"; an all-blank string leaves
// b equal to e and returns empty.
template <class S> S TrimImpl(const S &s, bool left, bool right) {
  using U = std::make_unsigned_t<typename S::value_type>;
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && static_cast<U>(s[b]) <= 32) ++b;
  if (right)
    while (e > b && static_cast<U>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// Only 'a'..'z' and 'A'..'Z' change, by 32 ('a' is 97, 'A' is 65). Every other code unit,
// non-ASCII included, passes through for both char and char16_t.
template <class C> C AsciiUpper(C c) { return (c >= 'a' && c <= 'z') ? C(c - 32) : c; }
template <class C> C AsciiLower(C c) { return (c >= 'A' && c <= 'Z') ? C(c + 32) : c; }

// Compares code unit by code unit after ASCII upper-casing, as unsigned values, and returns -1, 0
// or 1. When one string is a prefix of the other, the shorter sorts first. Example: "abc" against
// "ABD" stops at 'C' (67) < 'D' (68) and gives -1.
template <class S> int CompareTextImpl(const S &a, const S &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<std::make_unsigned_t<typename S::value_type>>(AsciiUpper(a[i]));
    auto y = static_cast<std::make_unsigned_t<typename S::value_type>>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The locale used for case mapping and collation: Unicode-aware and independent of the host's
// settings, so results do not change with the environment.
locale_t UnicodeLocale() {
  // The lambda runs once, on first use. If "C.UTF-8" cannot be created, the plain "C" locale is
  // used instead.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, "C.UTF-8", nullptr);
    if (!l) l = newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, "C", nullptr);
    return l;
  }();
  return loc;
}

// One full "C" locale, created once and kept for the program's life, so '.' is the decimal point
// for snprintf and strtold_l/strtod_l whatever the host locale is.
locale_t CNumericLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

// Runs snprintf with the C numeric conventions on this thread.
class CNumericScope {
public:
  // uselocale switches only the calling thread and returns its previous locale, which the
  // destructor puts back when the scope ends.
  CNumericScope() : old_(uselocale(CNumericLocale())) {}
  ~CNumericScope() { uselocale(old_); }

private:
  locale_t old_;
};

// The significant digits of |value| rounded to `count` digits, and the decimal exponent of the first.
void DecimalDigits(long double value, int count, std::string &digits, int &exp10) {
  // "%.*Le" with precision count-1 prints one digit before the point and count-1 after, so printf
  // does the rounding to count significant digits. Example: 1234.56 with count 4 prints
  // "1.235e+03", which gives digits "1235" and exp10 3. fabs keeps the sign out, the '.' is
  // skipped by the digit filter, and atoi reads the signed exponent after 'e'.
  char buf[64];
  {
    CNumericScope c;
    std::snprintf(buf, sizeof buf, "%.*Le", count - 1, std::fabs(value));
  }
  digits.clear();
  const char *p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  exp10 = std::atoi(p + 1);
}

std::u32string DecodeUtf32(const std::string &s);
std::string EncodeUtf32(const std::u32string &s);
std::u32string Utf16ToUtf32(const std::u16string &s);
std::u16string Utf32ToUtf16(const std::u32string &s);

// Chooses 1 to 4 bytes by range: below 0x80, below 0x800, below 0x10000, then the rest. Example:
// U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Decodes one character at s[i]; invalid sequences give U+FFFD and advance one byte.
char32_t NextUtf8(const unsigned char *s, size_t n, size_t &i) {
  unsigned char b = s[i];
  if (b < 0x80) {
    ++i;
    return b;
  }
  // F0..F4 start four bytes, any other lead from E0 up starts three, and C2..DF start two.
  // Continuation bytes 80..BF and the overlong leads C0/C1 give 0 and are rejected.
  int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  // A sequence cut off by the end of input consumes only its lead byte.
  if (len == 0 || i + len > n) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // Example: E2 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t c = b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) {
    // Only the lead is consumed, so the offending byte is examined again as the start of the next
    // character.
    if ((s[i + k] & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (s[i + k] & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, encoded surrogates and values above U+10FFFF.
  // Overlong two-byte forms are already excluded because the lead must be at least C2.
  if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

// Each invalid byte becomes its own U+FFFD, so the output has at most as many code points as the
// input has bytes.
std::u32string DecodeUtf32(const std::string &s) {
  std::u32string out;
  auto *p = reinterpret_cast<const unsigned char *>(s.data());
  for (size_t i = 0; i < s.size();) out += NextUtf8(p, s.size(), i);
  return out;
}

std::string EncodeUtf32(const std::u32string &s) {
  std::string out;
  for (char32_t c : s) AppendUtf8(out, c);
  return out;
}

// A valid pair combines as 0x10000 + (high-0xD800)<<10 + (low-0xDC00). Example: D83D DE00 gives
// 0x10000 + 0xF400 + 0x200 = 0x1F600.
std::u32string Utf16ToUtf32(const std::u16string &s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // Both the paired and the unpaired case end in the continue below; the paired case has already
    // consumed the low half through ++i.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        out += char32_t(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
        ++i;
      }
      continue;  // unpaired high surrogate: skipped
    }
    if (c >= 0xDC00 && c <= 0xDFFF) continue;  // unpaired low surrogate: skipped
    out += c;
  }
  return out;
}

// The inverse of the pairing above. Example: 0x1F600 minus 0x10000 is 0xF600, which gives high
// 0xD800+0x3D = D83D and low 0xDC00+0x200 = DE00.
std::u16string Utf32ToUtf16(const std::u32string &s) {
  std::u16string out;
  for (char32_t c : s) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// One code point in, one out, so the length in code points never changes.
std::u32string MapCase(std::u32string s, bool upper) {
  locale_t loc = UnicodeLocale();
  for (auto &c : s) c = static_cast<char32_t>(upper ? towupper_l(wint_t(c), loc) : towlower_l(wint_t(c), loc));
  return s;
}

// Widens each code point to one wchar_t for wcscoll_l in the shared Unicode locale, then reduces
// its sign to -1, 0 or 1.
int Collate(const std::u32string &a, const std::u32string &b) {
  std::wstring wa(a.begin(), a.end()), wb(b.begin(), b.end());
  int r = wcscoll_l(wa.c_str(), wb.c_str(), UnicodeLocale());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Positions are 1-based: offset 1 searches from the start, and the result is the 1-based index of
// the match. It is 0 when nothing is found, when sub is empty, or when offset is 0 or past the
// end. Example: Pos("lo", "hello") finds index 3 and returns 4.
template <class S> size_t PosImpl(const S &sub, const S &s, size_t offset) {
  if (sub.empty() || offset == 0 || offset > s.size()) return 0;
  size_t r = s.find(sub, offset - 1);
  return r == S::npos ? 0 : r + 1;
}

// index is 1-based and is raised to 1 when smaller, and substr cuts a count that runs past the
// end. Examples: Copy("hello", 2, 3) is "ell", Copy("hello", 0, 2) is "he", and index 6 gives "".
template <class S> S CopyImpl(const S &s, ptrdiff_t index, ptrdiff_t count) {
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<size_t>(index) > s.size()) return S();
  return s.substr(index - 1, static_cast<size_t>(count));
}

// Returns -1 for anything that is not a hex digit, which ParseInteger treats as a failure.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses integer text; `bits` is the target width. On success `out` holds the two's-complement
// pattern of the value (sign applied).
bool ParseInteger(const std::string &s, int bits, bool isSigned, bool platformSyntax, uint64_t &out) {
  size_t i = 0, n = s.size();
  if (platformSyntax)
    while (i < n && s[i] == ' ') ++i;
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (platformSyntax && i < n) {
    if (s[i] == '$' || s[i] == 'x' || s[i] == 'X') {
      hex = true;
      ++i;
    } else if (s[i] == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      hex = true;
      i += 2;
    }
  }
  // Fails when nothing follows the sign or prefix, as in "-" or "$".
  if (i >= n) return false;
  // All ones across the target width, e.g. 0xFFFFFFFF for 32 bits; the 64 case avoids shifting by
  // the full width.
  const uint64_t maxPattern = bits == 64 ? ~uint64_t(0) : ((uint64_t(1) << bits) - 1);
  uint64_t v = 0;
  for (; i < n; ++i) {
    int d = hex ? HexValue(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return false;
    uint64_t base = hex ? 16 : 10;
    // Checks before multiplying that v*base+d stays within maxPattern. Example at 32 bits:
    // "4294967296" reaches v = 429496729 with d = 6, and (4294967295-6)/10 = 429496728 is smaller,
    // so it fails.
    if (v > (maxPattern - uint64_t(d)) / base) return false;
    v = v * base + uint64_t(d);
  }
  if (neg && !isSigned) return false;  // no sign at all for unsigned targets, "-0" included
  // Decimal signed input is limited to 2^(bits-1)-1 when positive and 2^(bits-1) when negative,
  // e.g. 2147483647 and 2147483648 at 32 bits. Hex input skips this and may fill the whole width,
  // so "$FFFFFFFF" later reads as -1.
  if (!hex && isSigned) {
    uint64_t limit = (uint64_t(1) << (bits - 1)) - (neg ? 0 : 1);
    if (v > limit) return false;
  }
  // Two's-complement negation within the width: "-5" at 32 bits gives 0xFFFFFFFB.
  if (neg) v = (~v + 1) & maxPattern;
  out = v;
  return true;
}

// When the top bit of the width is set, the bits above it are filled with ones. Example:
// 0xFFFFFFFB at 32 bits becomes 0xFFFFFFFFFFFFFFFB, which is -5. At 64 bits the pattern is used as
// is.
template <class T> T SignExtend(uint64_t pattern, int bits) {
  if (bits < 64 && (pattern >> (bits - 1)) & 1) pattern |= ~((uint64_t(1) << bits) - 1);
  return static_cast<T>(static_cast<int64_t>(pattern));
}

[[noreturn]] void InvalidInteger(const std::string &s) { throw EConvertError("\"" + s + "\" is an invalid integer"); }

// The same at-or-below-32 rule that TrimImpl uses.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

} // namespace

std::string Trim(const std::string &s) { return TrimImpl(s, true, true); }
std::string TrimLeft(const std::string &s) { return TrimImpl(s, true, false); }
std::string TrimRight(const std::string &s) { return TrimImpl(s, false, true); }
std::u16string Trim(const std::u16string &s) { return TrimImpl(s, true, true); }
std::u16string TrimLeft(const std::u16string &s) { return TrimImpl(s, true, false); }
std::u16string TrimRight(const std::u16string &s) { return TrimImpl(s, false, true); }

namespace {
// Only ASCII letters change; the Ansi functions below map the full Unicode range.
template <class S> S AsciiCase(S s, bool upper) {
  for (auto &c : s) c = upper ? AsciiUpper(c) : AsciiLower(c);
  return s;
}
} // namespace

std::string UpperCase(const std::string &s) { return AsciiCase(s, true); }
std::string LowerCase(const std::string &s) { return AsciiCase(s, false); }
std::u16string UpperCase(const std::u16string &s) { return AsciiCase(s, true); }
std::u16string LowerCase(const std::u16string &s) { return AsciiCase(s, false); }
int CompareText(const std::string &a, const std::string &b) { return CompareTextImpl(a, b); }
int CompareText(const std::u16string &a, const std::u16string &b) { return CompareTextImpl(a, b); }
// std::string::compare orders char as unsigned char, so this is byte order, and for UTF-8 that is
// also code-point order.
int CompareStr(const std::string &a, const std::string &b) {
  int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
// A length mismatch answers false without scanning.
bool SameText(const std::string &a, const std::string &b) { return a.size() == b.size() && CompareText(a, b) == 0; }
bool SameText(const std::u16string &a, const std::u16string &b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}
bool SameStr(const std::string &a, const std::string &b) { return a == b; }

// Decodes, maps case in the Unicode locale and re-encodes, so any invalid UTF-8 byte comes back as
// the three bytes of U+FFFD.
std::string AnsiUpperCase(const std::string &s) { return EncodeUtf32(MapCase(DecodeUtf32(s), true)); }
std::string AnsiLowerCase(const std::string &s) { return EncodeUtf32(MapCase(DecodeUtf32(s), false)); }
// Unpaired surrogates are dropped on the way to code points, so they are missing from the result.
std::u16string AnsiUpperCase(const std::u16string &s) { return Utf32ToUtf16(MapCase(Utf16ToUtf32(s), true)); }
std::u16string AnsiLowerCase(const std::u16string &s) { return Utf32ToUtf16(MapCase(Utf16ToUtf32(s), false)); }
namespace {
bool IsAscii(const std::string &s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
} // namespace

// ASCII text takes a fast path: the collation is code-point order, which is byte order there.
int AnsiCompareStr(const std::string &a, const std::string &b) {
  if (IsAscii(a) && IsAscii(b)) return CompareStr(a, b);
  return Collate(DecodeUtf32(a), DecodeUtf32(b));
}
int AnsiCompareText(const std::string &a, const std::string &b) {
  if (IsAscii(a) && IsAscii(b)) return CompareText(a, b);
  // Both sides are upper-cased before collation, so letters that differ only in case compare
  // equal.
  return Collate(MapCase(DecodeUtf32(a), true), MapCase(DecodeUtf32(b), true));
}
// Plain byte equality, without collation.
bool AnsiSameStr(const std::string &a, const std::string &b) { return a == b; }
bool AnsiSameText(const std::string &a, const std::string &b) { return AnsiCompareText(a, b) == 0; }
int AnsiCompareStr(const std::u16string &a, const std::u16string &b) {
  return Collate(Utf16ToUtf32(a), Utf16ToUtf32(b));
}
int AnsiCompareText(const std::u16string &a, const std::u16string &b) {
  return Collate(MapCase(Utf16ToUtf32(a), true), MapCase(Utf16ToUtf32(b), true));
}
// Orders by UTF-16 code unit value, with no locale involved.
int CompareOrdinal(const std::u16string &a, const std::u16string &b) {
  int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

size_t Pos(const std::string &sub, const std::string &s) { return PosImpl(sub, s, 1); }
size_t PosEx(const std::string &sub, const std::string &s, size_t offset) { return PosImpl(sub, s, offset); }
size_t Pos(const std::u16string &sub, const std::u16string &s) { return PosImpl(sub, s, 1); }
size_t PosEx(const std::u16string &sub, const std::u16string &s, size_t offset) { return PosImpl(sub, s, offset); }
std::string Copy(const std::string &s, ptrdiff_t index, ptrdiff_t count) { return CopyImpl(s, index, count); }
std::u16string Copy(const std::u16string &s, ptrdiff_t index, ptrdiff_t count) { return CopyImpl(s, index, count); }

// Case-insensitive matching searches ASCII-upper-cased copies, which keep the original lengths, so
// match positions carry over to s. The unmatched pieces are copied from s in their original case.
// An empty pattern returns s at once, because find would otherwise match at the same place
// forever.
std::string StringReplace(const std::string &s, const std::string &oldPattern, const std::string &newPattern,
                          unsigned flags) {
  if (oldPattern.empty()) return s;
  const std::string hay = (flags & rfIgnoreCase) ? UpperCase(s) : s;
  const std::string needle = (flags & rfIgnoreCase) ? UpperCase(oldPattern) : oldPattern;
  std::string out;
  size_t from = 0;
  while (true) {
    size_t at = hay.find(needle, from);
    if (at == std::string::npos) break;
    out.append(s, from, at - from);
    out += newPattern;
    // The search resumes after the match, so inserted text is never rescanned and matches never
    // overlap. Example: replacing every "aa" in "aaa" with "b" gives "ba".
    from = at + needle.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s, from, std::string::npos);
  return out;
}

std::string StringOfChar(char c, size_t count) { return std::string(count, c); }
// The prefix test uses SameText, so it ignores ASCII case only.
bool StartsText(const std::string &prefix, const std::string &s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}
bool EndsText(const std::string &suffix, const std::string &s) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}
// Each embedded quote is doubled: it's becomes 'it''s'.
std::string QuotedStr(const std::string &s, char quote) {
  std::string r(1, quote);
  for (char c : s) {
    r += c;
    if (c == quote) r += quote;
  }
  return r + quote;
}
// Text that does not start with the quote comes back unchanged. Otherwise a doubled quote yields
// one quote, the first lone quote ends the result and anything after it is ignored, and a missing
// closing quote keeps the rest. Example: 'it''s'x gives it's.
std::string DequotedStr(const std::string &s, char quote) {
  if (s.empty() || s[0] != quote) return s;
  std::string r;
  size_t i = 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        r += quote;
        i += 2;
        continue;
      }
      return r;
    }
    r += s[i++];
  }
  return r;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }
std::string UIntToStr(uint64_t value) { return std::to_string(value); }
// Upper-case hex, zero-padded to at least digits and never truncated; a negative digits counts as
// 0. Examples: (255, 4) gives "00FF" and (0x12345, 2) gives "12345".
std::string IntToHex(uint64_t value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", digits < 0 ? 0 : digits, static_cast<unsigned long long>(value));
  return buf;
}

// The 32-bit pattern is sign-extended, so "-1" (pattern 0xFFFFFFFF) and "$FFFFFFFF" both give -1.
bool TryStrToInt(const std::string &s, int32_t &value) {
  uint64_t p;
  if (!ParseInteger(s, 32, true, true, p)) return false;
  value = SignExtend<int32_t>(p, 32);
  return true;
}
bool TryStrToInt64(const std::string &s, int64_t &value) {
  uint64_t p;
  if (!ParseInteger(s, 64, true, true, p)) return false;
  value = static_cast<int64_t>(p);
  return true;
}
// Unsigned parsing rejects any sign, as ParseInteger's sign check shows.
bool TryStrToUInt(const std::string &s, uint32_t &value) {
  uint64_t p;
  if (!ParseInteger(s, 32, false, true, p)) return false;
  value = static_cast<uint32_t>(p);
  return true;
}
bool TryStrToUInt64(const std::string &s, uint64_t &value) { return ParseInteger(s, 64, false, true, value); }
// Without platform syntax there are no leading spaces and no hex prefixes: only an optional sign
// and decimal digits.
bool TryDecimalStrToInt64(const std::string &s, int64_t &value) {
  uint64_t p;
  if (!ParseInteger(s, 64, true, false, p)) return false;
  value = static_cast<int64_t>(p);
  return true;
}
namespace {
// Turns any Try function into one that raises EConvertError quoting the input text.
template <class T, bool (*TryParse)(const std::string &, T &)> T ParseOrRaise(const std::string &s) {
  T v;
  if (!TryParse(s, v)) InvalidInteger(s);
  return v;
}
} // namespace

int32_t StrToInt(const std::string &s) { return ParseOrRaise<int32_t, TryStrToInt>(s); }
int64_t StrToInt64(const std::string &s) { return ParseOrRaise<int64_t, TryStrToInt64>(s); }
uint32_t StrToUInt(const std::string &s) { return ParseOrRaise<uint32_t, TryStrToUInt>(s); }
uint64_t StrToUInt64(const std::string &s) { return ParseOrRaise<uint64_t, TryStrToUInt64>(s); }
int32_t StrToIntDef(const std::string &s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}
int64_t StrToInt64Def(const std::string &s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

// Numeric text is tried first with the default settings, so "0" gives false and "2", "-1", "0.5"
// and "INF" give true. Then "True" and "False" are matched ignoring ASCII case, and anything else,
// such as "yes", fails.
bool TryStrToBool(const std::string &s, bool &value) {
  long double f;
  if (TryStrToFloat(s, f, DefaultFormatSettings())) {
    value = f != 0;  // a NaN is not zero
    return true;
  }
  if (SameText(s, "True")) {
    value = true;
    return true;
  }
  if (SameText(s, "False")) {
    value = false;
    return true;
  }
  return false;
}
bool StrToBool(const std::string &s) {
  bool v;
  if (!TryStrToBool(s, v)) throw EConvertError("\"" + s + "\" is not a valid boolean.");
  return v;
}
bool StrToBoolDef(const std::string &s, bool def) {
  bool v;
  return TryStrToBool(s, v) ? v : def;
}
std::string BoolToStr(bool b, bool useBoolStrs) {
  if (useBoolStrs) return b ? "True" : "False";
  // Without names, true is written as "-1".
  return b ? "-1" : "0";
}

// Rounds to precision significant digits (clamped to 1..18) and drops trailing zeros. Fixed
// notation is used when the exponent is from -5 to precision-1, scientific otherwise. Examples at
// precision 15: 1234.5 gives digits "12345" and exp10 3, written as "1234" + separator + "5"; 1e20
// gives "1E20"; 1e-6 gives "1E-6".
std::string FloatToStrG(long double value, int precision, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  // signbit with the non-zero test keeps negative zero from gaining a minus sign; zero then
  // returns "0".
  std::string sign = std::signbit(value) && value != 0 ? "-" : "";
  if (value == 0) return "0";
  std::string digits;
  int exp10;
  DecimalDigits(value, precision, digits, exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = sign;
  if (exp10 >= -5 && exp10 < precision) {
    if (exp10 < 0) {
      out += '0';
      out += decimalSeparator;
      // Zeros between the separator and the digits: exp10 -3 with digits "123" gives 0.00123.
      out += std::string(static_cast<size_t>(-exp10 - 1), '0');
      out += digits;
    } else {
      size_t intLen = static_cast<size_t>(exp10) + 1;
      if (digits.size() <= intLen) {
        // Fewer digits than integer places are padded with zeros: 1.2e5 gives digits "12" and
        // intLen 6, so "120000".
        out += digits + std::string(intLen - digits.size(), '0');
      } else {
        out += digits.substr(0, intLen);
        out += decimalSeparator;
        out += digits.substr(intLen);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exp10);
  }
  return out;
}

// Fifteen significant digits in general format.
std::string FloatToStr(double value) { return FloatToStrG(value, 15, DefaultFormatSettings().DecimalSeparator); }
std::string FloatToStr(double value, const TFormatSettings &fs) { return FloatToStrG(value, 15, fs.DecimalSeparator); }
std::string FloatToStr(long double value, const TFormatSettings &fs) {
  return FloatToStrG(value, 15, fs.DecimalSeparator);
}

// Always scientific with precision significant digits, trailing zeros kept, a signed exponent and
// zero padding up to expDigits. Example: 1234.56 with precision 4 and expDigits 3 gives
// "1.235E+003".
std::string FloatToStrExp(long double value, int precision, int expDigits, char decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  precision = std::max(1, std::min(precision, 18));
  std::string digits;
  int exp10;
  DecimalDigits(value, precision, digits, exp10);
  std::string e = std::to_string(exp10 < 0 ? -exp10 : exp10);
  if (static_cast<int>(e.size()) < expDigits) e.insert(0, static_cast<size_t>(expDigits) - e.size(), '0');
  std::string out = std::signbit(value) && value != 0 ? "-" : "";
  out += digits[0];
  if (digits.size() > 1) out += decimalSeparator + digits.substr(1);
  return out + "E" + (exp10 < 0 ? "-" : "+") + e;
}

// A separator goes in wherever the number of digits still to come is a positive multiple of 3:
// "1234567" gives "1,234,567". A zero separator returns the digits unchanged.
std::string GroupThousands(const std::string &digits, char separator) {
  if (!separator) return digits;
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    grouped += digits[i];
    size_t left = digits.size() - i - 1;
    if (left > 0 && left % 3 == 0) grouped += separator;
  }
  return grouped;
}

std::string FloatToStrFixed(long double value, int digits, const TFormatSettings &fs, bool thousands) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  // The platform rounds the 18-digit decimal form half away from zero (2.5 -> "3", 0.125 -> "0.13").
  std::string digs;
  int exp10;
  DecimalDigits(value, 18, digs, exp10);
  ++exp10;  // value = 0.digs * 10^exp10
  if (value == 0) digs.clear();
  // keep counts the digits of digs that survive, exp10 integer places plus digits decimals.
  // Example: 0.125 with 2 decimals has exp10 0, so keep is 2; digs[2] is '5', and "12" rounds up
  // to "13".
  int keep = exp10 + digits;
  // A negative keep means the value lies below the last kept place by more than one digit, so it
  // rounds to zero.
  if (keep < 0) {
    digs.clear();
  } else if (static_cast<size_t>(keep) < digs.size()) {
    bool up = digs[static_cast<size_t>(keep)] >= '5';
    digs.resize(static_cast<size_t>(keep));
    if (up) {
      int k = keep - 1;
      while (k >= 0 && digs[static_cast<size_t>(k)] == '9') digs[static_cast<size_t>(k--)] = '0';
      if (k >= 0) {
        ++digs[static_cast<size_t>(k)];
      } else {
        digs.insert(digs.begin(), '1');
        ++exp10;
      }
    }
  }
  // A zero value, or one rounded away, is reset so the output is all zeros and no minus sign
  // follows: -0.001 with 2 decimals gives "0.00".
  if (digs.find_first_not_of('0') == std::string::npos) digs.clear(), exp10 = 0;
  std::string intPart, frac;
  if (exp10 <= 0) {
    intPart = "0";
    frac = std::string(static_cast<size_t>(-exp10), '0') + digs;
  } else {
    // The integer part takes up to exp10 digits and pads with zeros when digs is shorter, as for
    // 1e20.
    intPart = digs.substr(0, std::min(digs.size(), static_cast<size_t>(exp10)));
    intPart += std::string(static_cast<size_t>(exp10) - intPart.size(), '0');
    frac = digs.size() > static_cast<size_t>(exp10) ? digs.substr(static_cast<size_t>(exp10)) : "";
  }
  // Cuts or zero-pads the fraction to exactly digits characters.
  frac.resize(static_cast<size_t>(digits), '0');
  if (thousands) intPart = GroupThousands(intPart, fs.ThousandSeparator);
  std::string out = (value < 0 && !digs.empty()) ? "-" + intPart : intPart;
  return frac.empty() ? out : out + fs.DecimalSeparator + frac;
}

// Trims blanks, takes an optional sign, and accepts INF, INFINITY or NAN in any case. Otherwise it
// needs at least one digit, at most one fs.DecimalSeparator (rewritten to '.') and an optional
// exponent that must have digits. With ',' as the separator, "1.5" fails, while ".5" and "5."
// pass.
bool TryStrToFloat(const std::string &s, long double &value, const TFormatSettings &fs) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  if (b == e) return false;
  std::string t;  // normalised copy for strtold
  size_t i = b;
  if (s[i] == '+' || s[i] == '-') t += s[i++];
  std::string rest = s.substr(i, e - i);
  if (SameText(rest, "INF") || SameText(rest, "INFINITY")) {
    value = t == "-" ? -std::numeric_limits<long double>::infinity() : std::numeric_limits<long double>::infinity();
    return true;
  }
  if (SameText(rest, "NAN")) {
    value = std::numeric_limits<long double>::quiet_NaN();
    return true;
  }
  size_t mantDigits = 0;
  bool seenSep = false;
  for (; i < e; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      t += c;
      ++mantDigits;
    } else if (c == fs.DecimalSeparator && !seenSep) {
      t += '.';
      seenSep = true;
    } else {
      break;
    }
  }
  if (mantDigits == 0) return false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    t += 'e';
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) t += s[i++];
    size_t expDigits = 0;
    for (; i < e && s[i] >= '0' && s[i] <= '9'; ++i, ++expDigits) t += s[i];
    if (expDigits == 0) return false;
  }
  // Any leftover text, such as "12abc" or a thousand separator, rejects the whole string.
  if (i != e) return false;
  value = strtold_l(t.c_str(), nullptr, CNumericLocale());
  return true;
}
bool TryStrToFloat(const std::string &s, double &value, const TFormatSettings &fs) {
  long double v;
  if (!TryStrToFloat(s, v, fs)) return false;
  // Re-read at double precision so the result is correctly rounded once, not twice.
  if (std::isfinite(v)) {
    std::string t;
    // The text has already been validated, so after the same trim and separator swap strtod_l
    // parses the same characters.
    for (char c : Trim(s)) t += c == fs.DecimalSeparator ? '.' : c;
    value = strtod_l(t.c_str(), nullptr, CNumericLocale());
  } else {
    value = static_cast<double>(v);
  }
  return true;
}
bool TryStrToFloat(const std::string &s, double &value) { return TryStrToFloat(s, value, DefaultFormatSettings()); }
long double StrToFloat(const std::string &s, const TFormatSettings &fs) {
  long double v;
  if (!TryStrToFloat(s, v, fs)) throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}
double StrToFloat(const std::string &s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

namespace {
// The range is [-2^63, 2^63), and both bounds are exact in long double; NaN is excluded
// explicitly.
bool FitsInt64(long double v) { return !std::isnan(v) && v >= -9223372036854775808.0L && v < 9223372036854775808.0L; }
} // namespace

// nearbyint follows the current rounding mode; under the default round-to-nearest, ties go to even
// (2.5 gives 2, 3.5 gives 4). NaN and values out of range give INT64_MIN, as do Trunc, Floor and
// Ceil below.
int64_t Round(long double v) {
  long double r = std::nearbyint(v);
  return FitsInt64(r) ? static_cast<int64_t>(r) : std::numeric_limits<int64_t>::min();
}
int64_t Trunc(long double v) {
  long double r = std::trunc(v);
  return FitsInt64(r) ? static_cast<int64_t>(r) : std::numeric_limits<int64_t>::min();
}
int64_t Floor(long double v) {
  long double r = std::floor(v);
  return FitsInt64(r) ? static_cast<int64_t>(r) : std::numeric_limits<int64_t>::min();
}
int64_t Ceil(long double v) {
  long double r = std::ceil(v);
  return FitsInt64(r) ? static_cast<int64_t>(r) : std::numeric_limits<int64_t>::min();
}
// Keeps the sign: -2.75 gives -0.75.
long double Frac(long double v) { return v - std::trunc(v); }

std::u16string Utf8ToUtf16(const std::string &s) {
  // Straight to UTF-16, with the ASCII run widened byte by byte: the same result as decoding to code
  // points first, without the intermediate string.
  std::u16string out;
  // The byte count is an upper bound: one- to three-byte sequences give one unit, four-byte
  // sequences give two, and each invalid byte gives one U+FFFD.
  out.resize(s.size());
  auto *p = reinterpret_cast<const unsigned char *>(s.data());
  char16_t *o = out.data();
  size_t i = 0;
  while (i < s.size()) {
    if (p[i] < 0x80) {
      *o++ = char16_t(p[i++]);
      continue;
    }
    const char32_t c = NextUtf8(p, s.size(), i);
    if (c >= 0x10000) {
      *o++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
      *o++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *o++ = char16_t(c);
    }
  }
  // Shrinks to the units actually written.
  out.resize(size_t(o - out.data()));
  return out;
}
std::string Utf16ToUtf8(const std::u16string &s) { return EncodeUtf32(Utf16ToUtf32(s)); }

// A null dest returns the bytes needed, terminator included. Otherwise it writes at most
// maxDestBytes-1 bytes and returns the count written plus one. Example: "aé" (61 C3 A9) with 3
// bytes of room cuts at the continuation byte A9 and backs off to 1, so it writes "a" and returns
// 2.
size_t UnicodeToUtf8(char *dest, size_t maxDestBytes, const char16_t *source, size_t sourceChars) {
  std::string all = Utf16ToUtf8(std::u16string(source, sourceChars));
  if (!dest) return all.size() + 1;
  if (maxDestBytes == 0) return 0;
  // Cut at a character boundary within the room left for the terminating zero.
  size_t n = std::min(all.size(), maxDestBytes - 1);
  while (n > 0 && n < all.size() && (static_cast<unsigned char>(all[n]) & 0xC0) == 0x80) --n;
  std::memcpy(dest, all.data(), n);
  dest[n] = 0;
  return n + 1;
}

// Counts in UTF-16 units. Example: "a😀" is 0061 D83D DE00; with room for 3 units the cut would
// fall after D83D, so only "a" is written and 2 is returned.
size_t Utf8ToUnicode(char16_t *dest, size_t maxDestChars, const char *source, size_t sourceBytes) {
  std::u16string all = Utf8ToUtf16(std::string(source, sourceBytes));
  if (!dest) return all.size() + 1;
  if (maxDestChars == 0) return 0;
  size_t n = std::min(all.size(), maxDestChars - 1);
  if (n > 0 && n < all.size() && all[n - 1] >= 0xD800 && all[n - 1] <= 0xDBFF) --n;  // keep pairs whole
  std::memcpy(dest, all.data(), n * sizeof(char16_t));
  dest[n] = 0;
  return n + 1;
}

std::string SysErrorMessage(int error) {
  char buf[256];
  // The GNU form may return its own static text rather than buf; either way it is copied into the
  // std::string before buf goes away.
  const char *msg = strerror_r(error, buf, sizeof buf);  // the GNU form returns the text
  return msg ? msg : "";
}

// One mutable instance shared by every caller that uses the defaults, including FloatToStr,
// TryStrToBool and StrToFloat, so a change made through this reference affects them all.
TFormatSettings &DefaultFormatSettings() {
  static TFormatSettings settings;
  return settings;
}

} // namespace bigcommerce
