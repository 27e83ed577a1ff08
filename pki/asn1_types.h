// The ASN.1 data types of the value tree, with the keyword of the description language and the
// identifier octet each is written with.
#pragma once
#include <cstdint>
#include <string>

namespace bigcommerce {

enum TScASN1DataType : uint8_t {
  dtAny,
  dtImplicitArray,
  dtChoice,
  dtSimpleChoice,
  dtBoolean,
  dtInteger,
  dtBit,
  dtOctetString,
  dtNull,
  dtObjectIdentifier,
  dtEnumerated,
  dtUTF8String,
  dtNumericString,
  dtPrintableString,
  dtTeletexString,
  dtVideotexString,
  dtIA5String,
  dtGraphicString,
  dtVisibleString,
  dtGeneralString,
  dtUniversalString,
  dtBMPString,
  dtUTCTime,
  dtGeneralizedTime,
  dtSequence,
  dtSet
};

constexpr int ASN1DataTypeCount = 26;

struct TScASN1Keyword {
  uint8_t Tag;
  const char *Keyword;
};

// Indexed by data type; searched front to back, so the first row with an octet or keyword wins.
extern const TScASN1Keyword ASN1Keywords[ASN1DataTypeCount];

// The first data type with that identifier octet; false when no row has it.
bool TagToDataType(uint8_t Tag, TScASN1DataType &Type);
// The data type of a keyword (case-sensitive); raises seWrongDataFormat for any other word.
TScASN1DataType KeywordToDataType(const std::string &Keyword);

inline bool IsStringType(TScASN1DataType T) {
  return T >= dtUTF8String && T <= dtBMPString;
}
// Types a CHOICE may hold in a single lexem (no structure of their own).
inline bool IsSimpleType(TScASN1DataType T) {
  return T == dtBoolean || T == dtInteger || T == dtNull || T == dtEnumerated || IsStringType(T) ||
         T == dtUTCTime || T == dtGeneralizedTime;
}

} // namespace bigcommerce
