// GUID text and hexadecimal text of byte arrays.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/dynarray.h"

namespace bigcommerce {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  bool operator==(const TGUID &o) const = default;
};

// Reads the braced 38-character form {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx} (digits of either case);
// false instead of an exception for anything else.
bool TryStrToGUID(const std::string &s, TGUID &guid);
// Upper-case digits; 38 characters with braces, 36 without.
std::string GUIDToStr(const TGUID &guid, bool withBraces);

// Two lower-case digits per byte.
std::string BytesToHex(const TBytes &bytes);
// The pairs separated by the first character of delimiter; an empty delimiter raises
// "Invalid input arguments".
std::string BytesToHexDelimited(const TBytes &bytes, const std::string &delimiter);
// (length + 1) div 2 bytes from pairs of digits, high digit first; an odd-length text decodes its first
// character alone. Decoding stops silently at the first pair with a character outside "0".."f" (codes
// 48 to 102); characters inside that range that are no hex digit count as 0. Never raises.
void HexToBytes(TBytes &bytes, const std::string &s);

} // namespace bigcommerce
