// Small routines over native text (UTF-8 in std::string) and UTF-16 text: parts of strings, searching
// from an offset, dequoting, splitting, character sets, character positions, and UTF-8 conversions into
// fixed buffers that never cut a character in half. Positions are 1-based.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace bigcommerce {

std::string LeftStr(const std::string &s, int32_t count);
std::string RightStr(const std::string &s, int32_t count);
std::string TextBefore(const std::string &s, const std::string &delimiter);
void ExtractFirstPart(std::string &part, std::string &s, const std::string &delimiter);
// First occurrence of sub at or after position offset (>= 1); 0 when none or sub is empty.
int32_t PosFrom(const std::string &sub, const std::string &s, int32_t offset);
int32_t IndexStr(const std::string &s, const std::vector<std::string> &values);
// Removes one level of quoting; see the .cpp for when the text is returned unchanged.
std::string DequoteStr(const std::string &s, char quote);
// The parts between characters that occur in delimiters, empty parts included; "" gives no parts.
std::vector<std::string> SplitString(const std::string &s, const std::string &delimiters);
inline int32_t GetStringLength(const std::string &s) {
  return static_cast<int32_t>(s.size());
}
inline void SetStringLength(std::string &s, int32_t len) {
  s.resize(len > 0 ? size_t(len) : 0);
}

using TCharSet = std::bitset<256>;
TCharSet MakeCharSet(const std::string &chars);
void AnsiStringOfChar(std::string &s, char ch, int32_t count);
void WideStringOfChar(std::u16string &w, char16_t ch, int32_t count);
inline bool IsCharInSet(char ch, const TCharSet &set) {
  return set.test(static_cast<uint8_t>(ch));
}

// The byte at index as a number, charLength 1. Index beyond the length raises
// EArgumentOutOfRangeException "String index out of range (%d).  Must be >= %d and <= %d".
int32_t GetCodePointAt(const std::string &s, int32_t index, int32_t &charLength);
// The code point at index of UTF-16 text; a surrogate pair counts as one character (charLength 2).
int32_t GetCodePointAt(const std::u16string &w, int32_t index, int32_t &charLength);
// The position after the character at index (native text: UTF-8, whose lead bytes announce the length).
int32_t NextCharIndex(const std::string &s, int32_t index);

// UTF-16 to UTF-8 into dest: at most maxDestBytes - 1 bytes and a zero, unpaired surrogates skipped;
// returns the bytes written plus one, or with no dest the bytes needed plus one.
int32_t UnicodeToUTF8Buffer(char *dest, int32_t maxDestBytes, const char16_t *source, int32_t sourceChars);
// As above but the last character is never cut: when it does not fit, "?" stands in for it. Returns the
// bytes written (no terminating zero after the last character); with no dest, the bytes needed.
int32_t WideToUTF8Buffer(char *dest, int32_t maxDestBytes, const char16_t *source, int32_t sourceChars);
// UTF-8 to UTF-16; the last sequence is decoded on its own. Returns the units written (needed).
int32_t UTF8ToWideBuffer(char16_t *dest, int32_t maxDestChars, const char *source, int32_t sourceBytes);
// Index of the byte starting the last UTF-8 sequence among the last up to 6 bytes; len - 1 when none
// does; -1 for len 0.
int32_t FindLastUTF8Lead(const void *p, int32_t len);
// The number of bytes of an incomplete UTF-8 sequence at the end, 0 when the text ends complete.
int32_t GetUTF8TailLength(const void *p, int32_t len);

} // namespace bigcommerce
