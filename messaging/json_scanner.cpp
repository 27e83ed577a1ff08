// The JSON text reader's own lexer: the lexem rules of TParser in text mode with the JSON closing-quote
// rule, driven by one character-class table over text already in memory.
#include "messaging/json_scanner.h"

#include <cstring>

#include "rtl/exceptions.h"
#include "rtl/format.h"

namespace bigcommerce {

namespace {

enum : uint8_t { ccOther, ccBlank, ccAlpha, ccDigit, ccQuote, ccSymbol, ccSlash };

struct TCharTable {
  uint8_t Class[256];
  // Symbol code of each punctuation character (lxSymbol for those outside the symbol table).
  int Symbol[256];
  constexpr TCharTable() : Class(), Symbol() {
    for (int c = 0; c < 256; ++c) {
      Class[c] = ccOther;
      Symbol[c] = lxSymbol;
      if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
          (c >= 123 && c <= 127))
        Class[c] = ccSymbol;
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128)
        Class[c] = ccAlpha;
      if (c >= '0' && c <= '9')
        Class[c] = ccDigit;
    }
    Class[int(' ')] = Class[int('\t')] = Class[int('\r')] = Class[int('\n')] = ccBlank;
    Class[int('"')] = Class[int('\'')] = ccQuote;
    Class[int('/')] = ccSlash;
    const char *symbols = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`";
    for (int i = 0; symbols[i]; ++i)
      Symbol[static_cast<unsigned char>(symbols[i])] = i + 1;
  }
};

constexpr TCharTable kChars;

inline uint8_t ClassOf(char c) {
  return kChars.Class[static_cast<unsigned char>(c)];
}

// Identifier characters after the first: letters, "_", bytes from 128, digits and "$".
inline bool IsIdentTail(char c) {
  uint8_t k = ClassOf(c);
  return k == ccAlpha || k == ccDigit || c == '$';
}

inline bool SameUpper(std::string_view t, const char *upper) {
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    if (c != upper[i])
      return false;
  }
  return true;
}

} // namespace

void TJSONScanner::UnknownSymbol(char ch) const {
  throw Exception(
      Format("Parser: The unknown symbol $%.2X  '", {static_cast<unsigned>(static_cast<unsigned char>(ch))}) +
      std::string(1, ch) + "'");
}

int TJSONScanner::ScanString(size_t start, char quote) {
  const char *s = Src.data();
  size_t n = Src.size();
  size_t p = start + 1;
  for (;;) {
    const void *hit = p < n ? std::memchr(s + p, quote, n - p) : nullptr;
    if (!hit) {
      p = n;
      break;
    }
    p = static_cast<size_t>(static_cast<const char *>(hit) - s);
    // A quote preceded by an odd number of backslashes is part of the string.
    size_t backslashes = 0;
    for (size_t q = p; q > 0 && s[q - 1] == '\\'; --q)
      ++backslashes;
    if (backslashes % 2 == 0)
      break;
    ++p;
  }
  if (p < n)
    ++p; // the closing quote
  Pos = p;
  Token = Src.substr(start, p - start);
  return LexCode = lxString;
}

int TJSONScanner::Next() {
  if (Replay) {
    Replay = false;
    if (ReplayBlanks == IgnoreBlanks) {
      Pos = ReplayEnd;
      return LexCode;
    }
  }
  const char *s = Src.data();
  const size_t n = Src.size();
  size_t p = Pos;
  ScanStart = p;
  Token = std::string_view();
  if (p < n && ClassOf(s[p]) == ccBlank) {
    size_t start = p;
    while (p < n && ClassOf(s[p]) == ccBlank)
      ++p;
    if (!IgnoreBlanks) {
      Pos = p;
      Token = Src.substr(start, p - start);
      return LexCode = lxBlank;
    }
  }
  if (p >= n) {
    Pos = p;
    return LexCode = lxEnd;
  }
  size_t start = p;
  char c = s[p];
  switch (ClassOf(c)) {
  case ccAlpha: {
    ++p;
    while (p < n && IsIdentTail(s[p]))
      ++p;
    Pos = p;
    Token = Src.substr(start, p - start);
    // The lexer's keywords, in any letter case, come back as keyword lexems in upper case.
    if (Token.size() == 3 && SameUpper(Token, "AND")) {
      Token = "AND";
      return LexCode = lcAND;
    }
    if (Token.size() == 3 && SameUpper(Token, "NOT")) {
      Token = "NOT";
      return LexCode = lcNOT;
    }
    if (Token.size() == 2 && SameUpper(Token, "OR")) {
      Token = "OR";
      return LexCode = lcOR;
    }
    return LexCode = lxIdent;
  }
  case ccDigit:
    while (p < n && ClassOf(s[p]) == ccDigit)
      ++p;
    if (p + 1 < n && s[p] == '.' && ClassOf(s[p + 1]) == ccDigit) {
      p += 2;
      while (p < n && ClassOf(s[p]) == ccDigit)
        ++p;
    }
    Pos = p;
    Token = Src.substr(start, p - start);
    return LexCode = lxNumber;
  case ccQuote:
    return ScanString(start, c);
  case ccSlash:
    if (p + 1 < n && s[p + 1] == '/') {
      while (p < n && s[p] != '\r' && s[p] != '\n')
        ++p;
      Pos = p;
      Token = Src.substr(start, p - start);
      return LexCode = lxComment;
    }
    if (p + 1 < n && s[p + 1] == '*') {
      // The end marker is sought from the "/" of the begin marker, so "/*/" is closed.
      const char *end = nullptr;
      for (size_t q = p; q + 1 < n; ++q)
        if (s[q] == '*' && s[q + 1] == '/') {
          end = s + q + 2;
          break;
        }
      p = end ? static_cast<size_t>(end - s) : n;
      Pos = p;
      Token = Src.substr(start, p - start);
      return LexCode = lxComment;
    }
    [[fallthrough]];
  case ccSymbol:
    Pos = p + 1;
    Token = Src.substr(start, 1);
    return LexCode = kChars.Symbol[static_cast<unsigned char>(c)];
  default:
    Pos = p;
    UnknownSymbol(c);
  }
}

} // namespace bigcommerce
