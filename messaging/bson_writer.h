// BSON output: the binary writer over the writer interface, and the size pass that gives every
// document its length before its first byte is written.
#pragma once
#include "messaging/json_writer.h"

namespace bigcommerce {

class TJSONBinaryWriter : public TJSONStreamWriter {
public:
  TJSONBinaryWriter() = default;
  explicit TJSONBinaryWriter(TStream *stream) : TJSONStreamWriter(stream) {}

  // Payload size of `value`; objects, arrays and code with scope also keep it as their ValueSize.
  static int32_t CalcSize(TCRJSONValue *value);

  void WriteTag(const TCRJSONValue *value) override;
  void WriteElementIndex(int index) override;
  void WriteObjectBegin(int32_t size) override { WriteRawInt32(size); }
  void WriteObjectEnd() override { WriteRawByte(0); }
  void WriteArrayBegin(int32_t size) override { WriteRawInt32(size); }
  void WriteArrayEnd() override { WriteRawByte(0); }
  void WriteJavaScopeCodeBegin(int32_t size) override { WriteRawInt32(size); }
  void WriteJavaCodeBegin() override {}
  void WriteJavaCodeEnd() override {}
  void WriteJavaScopeBegin() override {}
  void WriteJavaScopeEnd() override {}
  void WriteRegexBegin() override {}
  void WriteRegexPatternEnd() override {}
  void WriteRegexOptionsBegin() override {}
  void WriteRegexEnd() override {}
  void WriteDBPointerBegin() override {}
  void WriteDBPointerIdBegin() override {}
  void WriteObjectIdValue(const TObjectIdBytes &id) override { WriteRaw(id.data(), id.size()); }
  void WriteDBPointerEnd() override {}
  void WriteComma() override {}
  void WriteColon() override {}
  void WriteQuote() override {}
  void WriteNumber(const std::string &text, TCRJSONTag kind) override;
  void WriteAnsiString(const std::string &s, bool withLength, bool escape) override;
  void WriteWideString(const std::u16string &w, bool withLength, bool escape) override;
  void WriteBoolean(bool value) override { WriteRawByte(value ? 1 : 0); }
  void WriteNull() override {}
  void WriteObjectId(const TObjectIdBytes &id) override { WriteRaw(id.data(), id.size()); }
  void WriteInt32(int32_t value) override { WriteRawInt32(value); }
  void WriteInt64(int64_t value, bool) override { WriteRawInt64(value); }
  void WriteDateTime(TDateTime value) override;
  void WriteUndefined() override {}
  void WriteRegex(const std::string &pattern, const std::string &options) override;
  void WriteTimestamp(const TCRJSONTimestamp *value) override;
  void WriteBinary(const TBytes &data, uint8_t subtype) override;
  void WriteDouble(double value) override;
  void WriteMinKey() override {}
  void WriteMaxKey() override {}
  void WriteDecimal128(const std::string &text) override;
};

// How a number kept as text goes into BSON: its type byte (0x01, 0x10 or 0x12) and, for the integer
// forms, its value. Raises EConvertError for text that is no number.
struct TBSONNumber {
  uint8_t Type;
  int64_t Integer;
  double Double;
};
TBSONNumber ClassifyBSONNumber(const std::string &text, TCRJSONTag kind);

// Milliseconds since 1970-01-01 of a date-time and back, without time-zone conversion.
int64_t DateTimeToBSONMillis(TDateTime value);
TDateTime BSONMillisToDateTime(int64_t millis);

} // namespace bigcommerce
