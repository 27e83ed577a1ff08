// DER at the octet level: one bounds-checked cursor over a byte span that reads element headers, the
// object identifier codec (arcs of any size), and TScASN1Reader, which turns the contents octets of a
// parsed element into typed values and text.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "crypto/sc_errors.h"
#include "pki/asn1_types.h"
#include "rtl/datetime.h"
#include "rtl/dynarray.h"
#include "rtl/streams.h"

namespace bigcommerce {

// One element header: identifier octet, contents length (-1 for the indefinite form) and the number
// of identifier and length octets.
struct TDerHeader {
  uint8_t Tag = 0;
  int64_t Length = 0;
  int HeaderSize = 0;
};

// Reads a span front to back; every read past the end raises seWrongDataFormat and leaves the
// position where it was, so no outside length is ever used before it is checked.
class TDerCursor {
public:
  explicit TDerCursor(std::span<const uint8_t> Data) : data_(Data) {}
  size_t Position() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  uint8_t ReadByte();
  std::span<const uint8_t> ReadBytes(size_t Count);
  void Skip(size_t Count) { ReadBytes(Count); }
  // Identifier and length octets: short, long (1 to 8 octets, leading zeros accepted) and indefinite
  // forms; more than 8 length octets or a length of 2^63 or more raises seWrongDataFormat.
  TDerHeader ReadHeader();
  // A header followed by its definite contents, which must lie inside the span.
  std::span<const uint8_t> ReadElement(uint8_t &Tag);

private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// Octets of the identifier plus the shortest definite length form for contents of `Length` octets.
int DerHeaderSize(int64_t Length);
// Appends the shortest definite length form.
void AppendDerLength(std::string &Out, int64_t Length);

// Object identifier contents to dotted text and back; arcs may be of any size.
std::string DerOidToText(std::span<const uint8_t> Contents);
TBytes DerTextToOid(const std::string &Text);

// A date and time as display texts show it: the process's short date and long time settings, the year
// always written with four digits.
std::string DisplayDateTimeText(TDateTime Value);

// The record both converters work on: where an element's contents lie in its source stream.
struct TScLexemValue {
  TBytes Value;
  int64_t Offset = 0;
  int64_t Length = 0;
  int32_t HeaderLength = 0;
  TScASN1DataType DataType{};
};

// Reads values out of the contents octets (Stream at Offset + HeaderLength, Length octets). A null
// stream reads `Value` instead (a built tree that has no source).
class TScASN1Reader {
public:
  static TBytes GetContents(TStream *Stream, const TScLexemValue &V);
  static void GetAsBytes(TStream *Stream, const TScLexemValue &V, TBytes &Bytes);
  static void GetAsString(TStream *Stream, const TScLexemValue &V, std::string &S);
  static void GetAsWideString(TStream *Stream, const TScLexemValue &V, std::u16string &W);
  static bool GetAsBoolean(TStream *Stream, const TScLexemValue &V);
  static int64_t GetAsInteger(TStream *Stream, const TScLexemValue &V);
  static void GetAsBigInteger(TStream *Stream, const TScLexemValue &V, TBytes &Bytes);
  static void GetAsOID(TStream *Stream, const TScLexemValue &V, std::string &S);
  static TDateTime GetAsDateTime(TStream *Stream, const TScLexemValue &V);
  // The same conversions over contents already in memory.
  static std::string ContentsToString(TScASN1DataType Type, const TBytes &Contents);
  static TDateTime ContentsToDateTime(TScASN1DataType Type, const TBytes &Contents);
};

} // namespace bigcommerce
