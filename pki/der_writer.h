// TScASN1Writer: turns typed values and text into the contents octets of an element (the lexem's
// Value); headers are written by the compiler's builder.
#pragma once
#include <string>

#include "pki/der_reader.h"

namespace bigcommerce {

class TScASN1Writer {
public:
  static void SetAsBytes(TScLexemValue &V, const TBytes &Bytes);
  static void SetAsString(TScLexemValue &V, const std::string &S);
  static void SetAsWideString(TScLexemValue &V, const std::u16string &W);
  static void SetAsBoolean(TScLexemValue &V, bool B);
  static void SetAsInteger(TScLexemValue &V, int64_t Value);
  static void SetAsBigInteger(TScLexemValue &V, const TBytes &Bytes);
  static void SetAsOID(TScLexemValue &V, const std::string &S);
  static void SetAsDateTime(TScLexemValue &V, TDateTime T);
  static uint8_t HexCharToValue(char C);
  // The contents octets of a text for a data type (the SetAsString rules), without a lexem.
  static TBytes StringToContents(TScASN1DataType Type, const std::string &S);
};

} // namespace bigcommerce
