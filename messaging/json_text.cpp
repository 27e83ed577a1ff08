// Quotes, hexadecimal and object-id text, and JSON string escaping in both directions.
#include "messaging/json_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "foundation/framework_exceptions.h"
#include "rtl/strings.h"

namespace bigcommerce {

// At least two characters are needed, so a lone quote character does not count as both ends.
bool IsQuoted(std::string_view s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"';
}

// A text already quoted comes back unchanged, so applying this twice still gives a single pair of
// quotes.
std::string AddQuotes(const std::string &s) {
  return IsQuoted(s) ? s : "\"" + s + "\"";
}

// Exactly one pair is removed, and only when both ends are quotes: a text with only a leading
// quote comes back unchanged.
std::string RemoveQuotes(const std::string &s) {
  return IsQuoted(s) ? s.substr(1, s.size() - 2) : s;
}

std::string BytesToHex(const uint8_t *bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  // Each byte gives its high nibble, then its low one: 0x3A becomes "3A".
  std::string r(count * 2, '0');
  for (size_t i = 0; i < count; ++i) {
    r[2 * i] = digits[bytes[i] >> 4];
    r[2 * i + 1] = digits[bytes[i] & 15];
  }
  return r;
}

namespace {

// The value of `count` hexadecimal digits at `p`, or -1 when one of them is not a digit.
int32_t HexValue(const char *p, size_t count) {
  // Every digit is checked first because from_chars stops at the first bad character and would
  // give a partial value; the callers pass 2 or 4 digits, so the value fits in int32_t.
  for (size_t k = 0; k < count; ++k)
    if (!std::isxdigit(static_cast<unsigned char>(p[k])))
      return -1;
  int32_t v = 0;
  std::from_chars(p, p + count, v, 16);
  return v;
}

// The code point's range picks 1 to 4 bytes: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The four hexadecimal digits after "\\u" at s[i], or -1.
int32_t Hex4(std::string_view s, size_t i) {
  return i + 6 <= s.size() ? HexValue(s.data() + i + 2, 4) : -1;
}

} // namespace

// Spaces, quotes, colons, braces and "$oid" are removed wherever they occur, so the bare, quoted
// and {"$oid": ...} forms all reduce to 24 hex digits, two per byte.
void ParseObjectId(const std::string &text, TObjectIdBytes &id) {
  std::string s = text;
  for (const char *junk : {" ", "\"", ":", "{", "}", "$oid"})
    s = StringReplace(s, junk, "", rfReplaceAll);
  // A wrong length fails before id is touched; a bad digit fails later, with the bytes of id
  // before it already set.
  if (s.size() != 24)
    throw JSONException("Invalid ObjectId");
  for (size_t i = 0; i < 12; ++i) {
    int32_t b = HexValue(s.data() + 2 * i, 2);
    if (b < 0)
      throw JSONException("Invalid ObjectId");
    id[i] = static_cast<uint8_t>(b);
  }
}

namespace {

// The bytes that AppendJSONEscaped replaces: control bytes, quote, backslash and slash.
struct TEscapeTable {
  bool Escaped[256];
  // The table is built at compile time: 0x00 to 0x1F, quote, backslash and slash are marked, while
  // 0x7F and every byte from 0x80 up is copied as it is.
  constexpr TEscapeTable() : Escaped() {
    for (int c = 0; c < 0x20; ++c)
      Escaped[c] = true;
    Escaped[int('"')] = Escaped[int('\\')] = Escaped[int('/')] = true;
  }
};
constexpr TEscapeTable kEscape;

} // namespace

void AppendJSONEscaped(std::string &out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  // run marks the start of the pending span of unchanged bytes, which is appended in one piece
  // when an escaped byte or the end is reached.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!kEscape.Escaped[c])
      continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '/':
      out += "\\/";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when none starts there.
size_t Utf8SequenceAt(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  size_t n;
  // lo and hi bound the second byte: E0 needs A0..BF (no overlong forms), ED needs 80..9F (no
  // surrogates), F0 needs 90..BF and F4 needs 80..8F (nothing past U+10FFFF); C0, C1, F5..FF and
  // continuation bytes start nothing.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0)
      lo = 0xA0;
    else if (c == 0xED)
      hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0)
      lo = 0x90;
    else if (c == 0xF4)
      hi = 0x8F;
  } else {
    return 0;
  }
  // The length is checked before any later byte is read, so a sequence cut off by the end of the
  // text gives 0.
  if (i + n > s.size() || at(i + 1) < lo || at(i + 1) > hi)
    return 0;
  for (size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF)
      return 0;
  return n;
}

} // namespace

// ASCII bytes and well-formed sequences stay in the pending span; each bad byte flushes the span
// through AppendJSONEscaped, adds U+FFFD, and scanning resumes at the next byte, so C3 41 gives
// U+FFFD then "A".
void AppendJSONEscapedUtf8(std::string &out, std::string_view s) {
  size_t run = 0, i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = Utf8SequenceAt(s, i);
    if (n) {
      i += n;
      continue;
    }
    AppendJSONEscaped(out, s.substr(run, i - run));
    out += "\xEF\xBF\xBD";
    run = ++i;
  }
  AppendJSONEscaped(out, s.substr(run));
}

// The grammar is followed in order: an optional minus, a single 0 or a run of digits, then an
// optional fraction and exponent, each needing a digit; "01" fails on the leftover 1, while "1.",
// "+1" and "-" fail too.
bool IsJSONNumberText(std::string_view t) {
  size_t i = 0, n = t.size();
  auto digits = [&] {
    size_t start = i;
    while (i < n && t[i] >= '0' && t[i] <= '9')
      ++i;
    return i > start;
  };
  if (i < n && t[i] == '-')
    ++i;
  if (i < n && t[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < n && t[i] == '.') {
    ++i;
    if (!digits())
      return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-'))
      ++i;
    if (!digits())
      return false;
  }
  return i == n;
}

bool NumberTextToDouble(std::string_view text, double &value) {
  std::string_view t = text;
  // from_chars does not take a leading plus, so it is stripped first; the whole rest must be
  // consumed, so "1x" and a lone "+" fail.
  if (!t.empty() && t[0] == '+')
    t.remove_prefix(1);
  auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || res.ec == std::errc::invalid_argument || res.ptr != t.data() + t.size())
    return false;
  // On result_out_of_range, from_chars leaves value unmodified but sets ptr past the number, so
  // only a fully parsed text reaches the fallback below.
  if (res.ec != std::errc::result_out_of_range)
    return true;
  // Beyond the range: only whether the magnitude is large or small matters, so the decimal position
  // of the first non-zero digit and the (saturated) exponent are enough.
  size_t i = 0;
  bool negative = i < t.size() && t[i] == '-';
  if (negative)
    ++i;
  int64_t order = 0;
  bool nonZero = false, point = false;
  // For a non-zero number, order is the power of ten of its first significant digit, not counting
  // the exponent: each further integer digit adds one and each zero after the point before it
  // subtracts one, so "12" gives 1 and "0.001" gives -2.
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.')
      point = true;
    else if (!nonZero && t[i] != '0')
      nonZero = true;
    else if (nonZero && !point)
      ++order;
    else if (!nonZero && point)
      --order;
  }
  int64_t exponent = 0;
  if (i < t.size()) {
    ++i;
    bool negExp = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
      ++i;
    for (; i < t.size(); ++i)
      exponent = std::min<int64_t>(exponent * 10 + (t[i] - '0'), int64_t(1) << 40);
    if (negExp)
      exponent = -exponent;
  }
  // A total of zero or more means too large, giving infinity, and below zero means too small,
  // giving zero: "12e400" gives 1+400 and infinity, while "0.001e-400" gives -2-400 and zero.
  double magnitude = nonZero && order + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  value = negative ? -magnitude : magnitude;
  return true;
}

std::string UnescapeJSON(std::string_view s) {
  std::string out;
  AppendJSONUnescaped(out, s);
  return out;
}

void AppendJSONUnescaped(std::string &out, std::string_view s) {
  out.reserve(out.size() + s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t bs = s.find('\\', i);
    // A backslash as the last character has nothing after it and is copied with the rest.
    if (bs == std::string_view::npos || bs + 1 >= s.size()) {
      out.append(s.data() + i, s.size() - i);
      break;
    }
    out.append(s.data() + i, bs - i);
    char e = s[bs + 1];
    char single = 0;
    switch (e) {
    case '"':
    case '\\':
    case '/':
      single = e;
      break;
    case 'b':
      single = '\b';
      break;
    case 'f':
      single = '\f';
      break;
    case 'n':
      single = '\n';
      break;
    case 'r':
      single = '\r';
      break;
    case 't':
      single = '\t';
      break;
    default:
      break;
    }
    if (single) {
      out += single;
      i = bs + 2;
      continue;
    }
    int32_t u = e == 'u' ? Hex4(s, bs) : -1;
    if (u < 0) {
      // Not an escape we know: the backslash stays and the next character is read normally.
      out += '\\';
      i = bs + 1;
      continue;
    }
    i = bs + 6;
    uint32_t cp = static_cast<uint32_t>(u);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      int32_t low = (i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') ? Hex4(s, i) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
        i += 6;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
}

const TFormatSettings &JSONFormatSettings() {
  // The settings are built once, on first use, from DefaultFormatSettings; later changes to the
  // defaults do not reach them.
  static const TFormatSettings settings = [] {
    TFormatSettings fs = DefaultFormatSettings();
    fs.DateSeparator = '-';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = "yyyy-mm-dd";
    fs.LongTimeFormat = "h:mm:ss";
    return fs;
  }();
  return settings;
}

} // namespace bigcommerce
