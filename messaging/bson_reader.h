// BSON input: the binary reader answers the reading interface so the deserializer builds a value tree
// from BSON as it does from JSON text. The bytes are read through a bounds-checked cursor, and every
// length prefix is checked against the bytes that remain.
#pragma once
#include <vector>

#include "messaging/byte_cursor.h"
#include "messaging/json_reader.h"

namespace bigcommerce {

class TJSONBinaryReader : public TJSONStreamReader {
public:
  void BeginRead() override;
  // Leaves the stream just after what was read.
  void EndRead() override;
  TCRJSONTag ReadTag() override;
  TCRJSONTag ReadValueTag(TCRJSONTag nameTag) override { return nameTag; }
  int32_t ReadObjectSize() override { return ReadDocumentSize(5); }
  int32_t ReadArraySize() override { return ReadDocumentSize(5); }
  int32_t ReadJavaScopeCodeSize() override { return ReadDocumentSize(14); }
  void ReadElementName(std::string &name) override;
  void ReadAnsiString(std::string &s, bool zeroTerminated, bool unescape, int32_t &size) override;
  void ReadWideString(std::u16string &w, bool zeroTerminated, bool unescape, int32_t &size) override;
  bool ReadColon() override { return true; }
  bool ReadComma() override { return true; }
  bool ReadBoolean() override { return Cursor.Byte() == 1; }
  void ReadObjectId(TObjectIdBytes &id) override;
  void ReadDBPointerId(TObjectIdBytes &id) override { ReadObjectId(id); }
  void ReadUndefined() override {}
  void ReadKeyValue() override {}
  void ReadRegexOptionsKey() override {}
  void ReadRegexEnd() override {}
  int32_t ReadInt32() override { return Cursor.Int32(); }
  int64_t ReadInt64() override { return Cursor.Int64(); }
  TDateTime ReadDateTime() override;
  int32_t ReadTimestampTime() override;
  int32_t ReadTimestampIncrement() override;
  void ReadJavaCode(std::string &code, bool &hasScope, int32_t &size) override;
  int32_t ReadBinary(TBytes &data, int32_t &subtype) override;
  double ReadDouble() override { return Cursor.Double(); }
  void ReadDecimal128(std::string &text) override;
  int64_t GetPosition() override { return Base + static_cast<int64_t>(Cursor.Position()); }

private:
  int32_t ReadDocumentSize(int32_t minimum);
  // A length-prefixed string (its zero terminator checked) or a zero-terminated one.
  std::span<const uint8_t> ReadRawString(bool zeroTerminated);

  std::vector<uint8_t> Data;
  TByteCursor Cursor;
  int64_t Base = 0;
  bool Started = false;
};

} // namespace bigcommerce
