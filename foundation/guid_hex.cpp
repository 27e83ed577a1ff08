// GUID and hexadecimal text conversions.
#include "foundation/guid_hex.h"

#include "rtl/format.h"

namespace bigcommerce {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at s[pos]; false when one is not a hex digit.
bool ReadHex(const std::string &s, size_t pos, int digits, uint64_t &v) {
  // v is reset first, so the caller's variable carries nothing over between fields.
  v = 0;
  for (int i = 0; i < digits; ++i) {
    // pos + i is not checked here; TryStrToGUID has already required exactly 38 characters.
    int d = HexValue(s[pos + i]);
    if (d < 0)
      return false;
    v = (v << 4) | uint64_t(d);
  }
  return true;
}

const char kLowerDigits[] = "0123456789abcdef";

} // namespace

bool TryStrToGUID(const std::string &s, TGUID &guid) {
  // Length and every brace and dash position are checked up front, which keeps every later ReadHex
  // inside s.
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
      s[24] != '-')
    return false;
  // Parsed into a local, so guid is written only when the whole text is valid.
  TGUID g;
  uint64_t v;
  if (!ReadHex(s, 1, 8, v))
    return false;
  g.D1 = static_cast<uint32_t>(v);
  if (!ReadHex(s, 10, 4, v))
    return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!ReadHex(s, 15, 4, v))
    return false;
  g.D3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 8; ++i) {
    // D4 comes from two groups. i 0 and 1 read positions 20 and 22; i 2 to 7 read 25, 27 and so on
    // up to 35, skipping the dash at 24.
    size_t pos = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
    if (!ReadHex(s, pos, 2, v))
      return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return true;
}

std::string GUIDToStr(const TGUID &g, bool withBraces) {
  // The precisions pad with zeros to a fixed width, so D2 = 0xA gives "000A" and the text is
  // always 36 characters.
  std::string s =
      Format("%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X",
             {g.D1, unsigned(g.D2), unsigned(g.D3), unsigned(g.D4[0]), unsigned(g.D4[1]), unsigned(g.D4[2]),
              unsigned(g.D4[3]), unsigned(g.D4[4]), unsigned(g.D4[5]), unsigned(g.D4[6]), unsigned(g.D4[7])});
  return withBraces ? "{" + s + "}" : s;
}

std::string BytesToHex(const TBytes &bytes) {
  std::string s;
  s.reserve(bytes.Length() * 2);
  for (uint8_t b : bytes) {
    // High nibble first, so byte 0x3C gives "3c".
    s += kLowerDigits[b >> 4];
    s += kLowerDigits[b & 15];
  }
  return s;
}

std::string BytesToHexDelimited(const TBytes &bytes, const std::string &delimiter) {
  if (delimiter.empty())
    throw Exception("Invalid input arguments");
  std::string s;
  for (size_t i = 0; i < bytes.Length(); ++i) {
    // Only the first character of delimiter is used, so ", " separates with a comma alone. Nothing
    // goes before the first byte.
    if (i)
      s += delimiter[0];
    s += kLowerDigits[bytes[i] >> 4];
    s += kLowerDigits[bytes[i] & 15];
  }
  return s;
}

void HexToBytes(TBytes &bytes, const std::string &s) {
  // Sized up front: 5 characters give 3 bytes. Bytes past an early stop keep what TBytes(n) gave
  // them.
  bytes = TBytes((s.size() + 1) / 2);
  auto inRange = [](char c) { return c >= '0' && c <= 'f'; };
  auto digit = [](char c) { return HexValue(c) < 0 ? 0 : HexValue(c); };
  size_t pos = 0, out = 0;
  if (s.size() % 2) {
    // The lone first character is taken as the low half of the first byte; one that is no hex digit
    // gives 0 and decoding goes on.
    bytes[out++] = static_cast<uint8_t>(digit(s[0]));
    pos = 1;
  }
  // pos + 1 < size keeps both characters of a pair inside s. After an odd first character the rest
  // has even length, so every pair is complete.
  for (; pos + 1 < s.size(); pos += 2, ++out) {
    char hi = s[pos], lo = s[pos + 1];
    // inRange admits every character from '0' to 'f', not only hex digits; digit turns the
    // non-digits among them into 0.
    if (!inRange(hi) || !inRange(lo))
      break;
    bytes[out] = static_cast<uint8_t>(digit(hi) << 4 | digit(lo));
  }
}

} // namespace bigcommerce
