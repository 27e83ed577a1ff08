// Contents octets from typed values and text.
#include "pki/der_writer.h"

#include "foundation/guid_hex.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Maps one hexadecimal digit of either case to its value. Any other character yields 0, so callers
// never fail on stray characters.
uint8_t TScASN1Writer::HexCharToValue(char C) {
  if (C >= '0' && C <= '9')
    return static_cast<uint8_t>(C - '0');
  if (C >= 'A' && C <= 'F')
    return static_cast<uint8_t>(C - 'A' + 10);
  if (C >= 'a' && C <= 'f')
    return static_cast<uint8_t>(C - 'a' + 10);
  return 0;
}

namespace {

// Packs text such as "0A:FF 1F" into the octets 0A FF 1F. Each pair of digits makes one octet, a
// single space or colon may follow a pair, and a trailing lone digit is dropped.
TBytes HexPairs(const std::string &S) {
  std::string out;
  size_t i = 0;
  while (i + 1 < S.size()) {
    out += static_cast<char>((TScASN1Writer::HexCharToValue(S[i]) << 4) |
                             TScASN1Writer::HexCharToValue(S[i + 1]));
    i += 2;
    if (i < S.size() && (S[i] == ' ' || S[i] == ':'))
      ++i;
  }
  return BytesOf(out);
}

// Writes four big-endian octets per code point. The UTF-8 text passes through UTF-16 first, so
// characters above U+FFFF must be rebuilt from their surrogate pairs.
TBytes Utf8ToUcs4BE(const std::string &S) {
  std::u16string w = Utf8ToUtf16(S);
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t cp = w[i];
    // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, written as 00 01 F6 00. A lone surrogate is written as it
    // stands.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[++i] - 0xDC00);
    for (int k = 3; k >= 0; --k)
      out += static_cast<char>((cp >> (8 * k)) & 0xFF);
  }
  return BytesOf(out);
}

} // namespace

// A throwaway lexem carries the type, so the SetAsString dispatch is reused without touching any
// tree.
TBytes TScASN1Writer::StringToContents(TScASN1DataType Type, const std::string &S) {
  TScLexemValue v;
  v.DataType = Type;
  SetAsString(v, S);
  return v.Value;
}

void TScASN1Writer::SetAsBytes(TScLexemValue &V, const TBytes &Bytes) {
  // BIT STRING contents begin with the unused-bits octet, which is always 0 here. AB becomes 00
  // AB, and empty input becomes the single octet 00.
  if (V.DataType == dtBit) {
    TBytes b(Bytes.size() + 1);
    if (Bytes.size())
      std::copy(Bytes.begin(), Bytes.end(), b.begin() + 1);
    V.Value = b;
  } else {
    V.Value = Bytes.Copy();
  }
}

void TScASN1Writer::SetAsString(TScLexemValue &V, const std::string &S) {
  switch (V.DataType) {
  case dtBoolean:
    SetAsBoolean(V, StrToBool(S));
    return;
  case dtInteger:
  case dtEnumerated: {
    TBytes b;
    // HexToBytes's output is stored as the contents octets exactly as they come, with no sign
    // octet added.
    HexToBytes(b, S);
    V.Value = b;
    return;
  }
  case dtBit: {
    TBytes b;
    HexToBytes(b, S);
    SetAsBytes(V, b);
    return;
  }
  case dtNull:
    V.Value = TBytes();
    return;
  case dtObjectIdentifier:
    SetAsOID(V, S);
    return;
  case dtUniversalString:
    V.Value = Utf8ToUcs4BE(S);
    return;
  // Each UTF-16 unit becomes two big-endian octets, so characters above U+FFFF stay as surrogate
  // pairs.
  case dtBMPString: {
    std::u16string w = Utf8ToUtf16(S);
    std::string out;
    for (char16_t c : w) {
      out += static_cast<char>(c >> 8);
      out += static_cast<char>(c & 0xFF);
    }
    V.Value = BytesOf(out);
    return;
  }
  case dtUTCTime:
  case dtGeneralizedTime:
    SetAsDateTime(V, StrToDateTime(S));
    return;
  default:
    // Character string types store the text's bytes unchanged. Any other type reads the text as
    // hexadecimal pairs.
    if (IsStringType(V.DataType))
      V.Value = BytesOf(S);
    else
      V.Value = HexPairs(S);
  }
}

void TScASN1Writer::SetAsWideString(TScLexemValue &V, const std::u16string &W) {
  // The wide text is converted to UTF-8 and then follows the SetAsString rules for the lexem's
  // type.
  SetAsString(V, Utf16ToUtf8(W));
}

void TScASN1Writer::SetAsBoolean(TScLexemValue &V, bool B) {
  if (V.DataType != dtBoolean)
    throw EScError(seCannotConvert);
  V.Value = TBytes{static_cast<uint8_t>(B ? 1 : 0)};
}

void TScASN1Writer::SetAsInteger(TScLexemValue &V, int64_t Value) {
  if (V.DataType != dtInteger && V.DataType != dtEnumerated)
    throw EScError(seCannotConvert);
  if (Value <= 0) {
    V.Value = TBytes{0};
    return;
  }
  std::string out;
  // Builds the shortest big-endian magnitude by prepending the low octet until no bits are left. A
  // leading octet of 0x80 or more gets a 00 in front so the value stays positive: 200 gives 00 C8,
  // and 256 gives 01 00.
  for (uint64_t v = static_cast<uint64_t>(Value); v; v >>= 8)
    out.insert(out.begin(), static_cast<char>(v & 0xFF));
  if (static_cast<uint8_t>(out[0]) >= 0x80)
    out.insert(out.begin(), '\0');
  V.Value = BytesOf(out);
}

void TScASN1Writer::SetAsBigInteger(TScLexemValue &V, const TBytes &Bytes) {
  if (V.DataType != dtInteger)
    throw EScError(seCannotConvert);
  // The bytes are read as an unsigned magnitude. An empty input encodes 0 as one zero octet, and a
  // magnitude whose top bit is set gets a leading zero octet. Unlike SetAsInteger, ENUMERATED is
  // refused here.
  if (Bytes.empty()) {
    V.Value = TBytes{0};
  } else if (Bytes[0] < 0x80) {
    V.Value = Bytes.Copy();
  } else {
    TBytes b(Bytes.size() + 1);
    std::copy(Bytes.begin(), Bytes.end(), b.begin() + 1);
    V.Value = b;
  }
}

void TScASN1Writer::SetAsOID(TScLexemValue &V, const std::string &S) {
  if (V.DataType != dtObjectIdentifier)
    throw EScError(seCannotConvert);
  V.Value = DerTextToOid(S);
}

void TScASN1Writer::SetAsDateTime(TScLexemValue &V, TDateTime T) {
  uint16_t y, mo, d, h, mi, s, ms;
  // UTCTime keeps two year digits and GeneralizedTime keeps four, each followed by MMDDHHMMSS and
  // Z, and milliseconds are dropped. The value is decoded before the type is checked, and an
  // unsupported type still raises seCannotConvert.
  DecodeDateTime(T, y, mo, d, h, mi, s, ms);
  std::string text;
  if (V.DataType == dtUTCTime)
    text = Format("%.2d", {static_cast<int>(y % 100)});
  else if (V.DataType == dtGeneralizedTime)
    text = Format("%.4d", {static_cast<int>(y)});
  else
    throw EScError(seCannotConvert);
  text += Format("%.2d%.2d%.2d%.2d%.2dZ", {int(mo), int(d), int(h), int(mi), int(s)});
  V.Value = BytesOf(text);
}

} // namespace bigcommerce
