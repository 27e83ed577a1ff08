// String, character and fixed-buffer UTF-8 helpers.
#include "foundation/string_helpers.h"

#include <cstring>

#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

std::string LeftStr(const std::string &s, int32_t count) {
  if (count < 1)
    return std::string();
  return s.substr(0, size_t(count));
}

std::string RightStr(const std::string &s, int32_t count) {
  if (count < 1)
    return std::string();
  if (size_t(count) >= s.size())
    return s;
  return s.substr(s.size() - size_t(count));
}

std::string TextBefore(const std::string &s, const std::string &delimiter) {
  size_t p = s.find(delimiter);
  return p == std::string::npos ? s : s.substr(0, p);
}

void ExtractFirstPart(std::string &part, std::string &s, const std::string &delimiter) {
  size_t p = s.find(delimiter);
  if (p == std::string::npos) {
    part = s;
    s.clear();
  } else {
    part = s.substr(0, p);
    s = s.substr(p + delimiter.size());
  }
}

int32_t PosFrom(const std::string &sub, const std::string &s, int32_t offset) {
  if (sub.empty() || offset < 1)
    return 0;
  size_t p = s.find(sub, size_t(offset - 1));
  return p == std::string::npos ? 0 : static_cast<int32_t>(p + 1);
}

int32_t IndexStr(const std::string &s, const std::vector<std::string> &values) {
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] == s)
      return static_cast<int32_t>(i);
  return -1;
}

// The quoted text is taken the way quoted strings are read everywhere in the system: a doubled quote
// stands for one, and the text ends at the next single quote or at the end. It replaces s when it is
// not empty and nothing follows it, or whenever s both begins and ends with the quote.
std::string DequoteStr(const std::string &s, char quote) {
  if (s.empty() || s[0] != quote)
    return s;
  std::string text;
  size_t i = 1;
  for (; i < s.size(); ++i) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        text += quote;
        ++i;
        continue;
      }
      ++i; // past the closing quote
      break;
    }
    text += s[i];
  }
  bool nothingFollows = i >= s.size();
  if ((!text.empty() && nothingFollows) || (s.size() >= 1 && s.back() == quote))
    return text;
  return s;
}

std::vector<std::string> SplitString(const std::string &s, const std::string &delimiters) {
  std::vector<std::string> parts;
  if (s.empty())
    return parts;
  std::string cur;
  for (char c : s) {
    if (delimiters.find(c) != std::string::npos) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

TCharSet MakeCharSet(const std::string &chars) {
  TCharSet set;
  for (char c : chars)
    set.set(static_cast<uint8_t>(c));
  return set;
}

void AnsiStringOfChar(std::string &s, char ch, int32_t count) {
  s.assign(count > 0 ? size_t(count) : 0, ch);
}

void WideStringOfChar(std::u16string &w, char16_t ch, int32_t count) {
  w.assign(count > 0 ? size_t(count) : 0, ch);
}

static void RaiseIndexOutOfRange(int32_t index, size_t length) {
  throw EArgumentOutOfRangeException(
      Format("String index out of range (%d).  Must be >= %d and <= %d", {index, 1, int64_t(length)}));
}

int32_t GetCodePointAt(const std::string &s, int32_t index, int32_t &charLength) {
  if (index < 1 || size_t(index) > s.size())
    RaiseIndexOutOfRange(index, s.size());
  charLength = 1;
  return static_cast<uint8_t>(s[size_t(index - 1)]);
}

int32_t GetCodePointAt(const std::u16string &w, int32_t index, int32_t &charLength) {
  if (index < 1 || size_t(index) > w.size())
    RaiseIndexOutOfRange(index, w.size());
  char16_t c = w[size_t(index - 1)];
  if (c >= 0xD800 && c <= 0xDBFF && size_t(index) < w.size()) {
    char16_t d = w[size_t(index)];
    if (d >= 0xDC00 && d <= 0xDFFF) {
      charLength = 2;
      return 0x10000 + ((int32_t(c) - 0xD800) << 10) + (int32_t(d) - 0xDC00);
    }
  }
  charLength = 1;
  return c;
}

// Native text is UTF-8, whose bytes carry no locale lead-byte meaning, so every step is one byte and
// multi-byte characters are walked byte by byte, as all callers expect of positions in native text.
int32_t NextCharIndex(const std::string &, int32_t index) {
  return index + 1;
}

int32_t UnicodeToUTF8Buffer(char *dest, int32_t maxDestBytes, const char16_t *source, int32_t sourceChars) {
  if (!dest)
    return static_cast<int32_t>(Utf16ToUtf8(std::u16string(source, size_t(sourceChars))).size() + 1);
  if (maxDestBytes <= 0)
    return 0;
  return static_cast<int32_t>(UnicodeToUtf8(dest, size_t(maxDestBytes), source, size_t(sourceChars)));
}

int32_t WideToUTF8Buffer(char *dest, int32_t maxDestBytes, const char16_t *source, int32_t sourceChars) {
  if (!dest)
    return static_cast<int32_t>(Utf16ToUtf8(std::u16string(source, size_t(sourceChars))).size());
  if (sourceChars <= 0)
    return 0;
  int32_t tailUnits = 1;
  std::string tail = Utf16ToUtf8(std::u16string(source + sourceChars - 1, 1));
  if (tail.empty() && sourceChars >= 2) {
    std::string two = Utf16ToUtf8(std::u16string(source + sourceChars - 2, 2));
    if (!two.empty()) {
      tail = two;
      tailUnits = 2;
    }
  }
  int32_t w = UnicodeToUTF8Buffer(dest, maxDestBytes, source, sourceChars - tailUnits) - 1;
  if (w < 0)
    w = 0;
  int32_t t = static_cast<int32_t>(tail.size());
  if (t > 0) {
    if (maxDestBytes - w < t) {
      dest[w++] = '?';
    } else {
      std::memcpy(dest + w, tail.data(), size_t(t));
      w += t;
    }
  }
  return w;
}

int32_t UTF8ToWideBuffer(char16_t *dest, int32_t maxDestChars, const char *source, int32_t sourceBytes) {
  if (!dest)
    return static_cast<int32_t>(Utf8ToUtf16(std::string(source, size_t(sourceBytes))).size());
  if (sourceBytes <= 0)
    return 0;
  int32_t lead = FindLastUTF8Lead(source, sourceBytes);
  int32_t w = 0;
  if (lead >= 1 && maxDestChars > 0) {
    w = static_cast<int32_t>(Utf8ToUnicode(dest, size_t(maxDestChars), source, size_t(lead))) - 1;
    if (w < 0)
      w = 0;
  }
  std::u16string last = Utf8ToUtf16(std::string(source + lead, size_t(sourceBytes - lead)));
  size_t n = last.size() < 2 ? last.size() : 2;
  for (size_t i = 0; i < n; ++i)
    dest[w++] = last[i];
  return w;
}

int32_t FindLastUTF8Lead(const void *p, int32_t len) {
  if (len <= 0)
    return -1;
  const uint8_t *b = static_cast<const uint8_t *>(p);
  for (int32_t i = len - 1; i >= 0 && i >= len - 6; --i)
    if (b[i] < 0x80 || (b[i] & 0xC0) == 0xC0)
      return i;
  return len - 1;
}

int32_t GetUTF8TailLength(const void *p, int32_t len) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  for (int32_t i = len - 1; i >= 0 && i >= len - 6; --i) {
    uint8_t c = b[i];
    if (c < 0x80)
      return 0;
    if (c & 0x40) {
      int32_t need = 2;
      if ((c & 0x20) == 0x20)
        need = 3;
      if ((c & 0x30) == 0x30)
        need = 4;
      if ((c & 0x38) == 0x38)
        need = 5;
      if ((c & 0x3C) == 0x3C)
        need = 6;
      int32_t present = len - i;
      return present < need ? present : 0;
    }
  }
  return 0;
}

} // namespace bigcommerce
