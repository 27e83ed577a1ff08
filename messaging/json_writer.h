// The writer interface every JSON output goes through, the stream-holding base, and the text writer
// that produces compact JSON with the extended kinds as "$"-keyed objects.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/json_value.h"
#include "rtl/streams.h"

namespace bigcommerce {

class TCustomJSONWriter {
public:
  TCustomJSONWriter() = default;
  virtual ~TCustomJSONWriter() = default;
  TCustomJSONWriter(const TCustomJSONWriter &) = delete;
  TCustomJSONWriter &operator=(const TCustomJSONWriter &) = delete;

  virtual void Reset();
  virtual void WriteTag(const TCRJSONValue *) {}
  virtual void WriteElementIndex(int) {}
  virtual void WriteObjectBegin(int32_t size);
  virtual void WriteObjectEnd();
  virtual void WriteArrayBegin(int32_t size);
  virtual void WriteArrayEnd();
  virtual void WriteJavaScopeCodeBegin(int32_t size);
  virtual void WriteJavaCodeBegin();
  virtual void WriteJavaCodeEnd();
  virtual void WriteJavaScopeBegin();
  virtual void WriteJavaScopeEnd();
  virtual void WriteRegexBegin();
  virtual void WriteRegexPatternEnd();
  virtual void WriteRegexOptionsBegin();
  virtual void WriteRegexEnd();
  virtual void WriteDBPointerBegin();
  virtual void WriteDBPointerIdBegin();
  virtual void WriteObjectIdValue(const TObjectIdBytes &id);
  virtual void WriteDBPointerEnd();
  virtual void WriteComma();
  virtual void WriteColon();
  virtual void WriteQuote();
  virtual void WriteNumber(const std::string &text, TCRJSONTag kind);
  virtual void WriteAnsiString(const std::string &s, bool withLength, bool escape);
  virtual void WriteWideString(const std::u16string &w, bool withLength, bool escape);
  virtual void WriteBoolean(bool value);
  virtual void WriteNull();
  virtual void WriteObjectId(const TObjectIdBytes &id);
  virtual void WriteInt32(int32_t value);
  virtual void WriteInt64(int64_t value, bool extended);
  virtual void WriteDateTime(TDateTime value);
  virtual void WriteUndefined();
  virtual void WriteRegex(const std::string &pattern, const std::string &options);
  virtual void WriteTimestamp(const TCRJSONTimestamp *value);
  virtual void WriteBinary(const TBytes &data, uint8_t subtype);
  virtual void WriteDouble(double value);
  virtual void WriteMinKey();
  virtual void WriteMaxKey();
  virtual void WriteDecimal128(const std::string &text);

  // Names and string values: forwards to WriteAnsiString.
  void WriteString(const std::string &s, bool withLength, bool escape) {
    WriteAnsiString(s, withLength, escape);
  }
};

// Holds the output stream (owned or the caller's); the base of the text and binary writers.
class TJSONStreamWriter : public TCustomJSONWriter {
public:
  TJSONStreamWriter() = default;
  explicit TJSONStreamWriter(TStream *stream) : Stream(stream) {}
  void SetStream(TStream *stream);
  // The output stream, holding everything written so far.
  TStream *GetStream() {
    SyncStream();
    return Stream;
  }
  void Reset() override;

protected:
  // Moves output a descendant still holds into the stream.
  virtual void SyncStream() {}
  void WriteRaw(const void *data, size_t count);
  void WriteRawByte(uint8_t b) { WriteRaw(&b, 1); }
  void WriteRawBytes(const TBytes &bytes) {
    if (!bytes.empty())
      WriteRaw(bytes.data(), bytes.size());
  }
  void WriteRawInt32(int32_t v);
  void WriteRawInt64(int64_t v);

  TStream *Stream = nullptr; // the caller's, or one a descendant owns
};

class TJSONTextWriter : public TJSONStreamWriter {
public:
  // Writes into a memory stream of its own.
  TJSONTextWriter();
  // Writes into the caller's stream, which stays the caller's.
  explicit TJSONTextWriter(TStream *stream) : TJSONStreamWriter(stream) {}

  void Reset() override;
  TBytes GetBytes();
  std::string GetText();
  // The text written since the last Reset, leaving the writer reset.
  std::string TakeText();
  // Moves gathered output into the writer's own stream (GetStream, GetText and GetBytes do it).
  void Flush();
  // Raw text; with escape, JSON string escaping.
  virtual void WriteText(const std::string &s, bool escape);

  void WriteObjectBegin(int32_t size) override;
  void WriteObjectEnd() override;
  void WriteArrayBegin(int32_t size) override;
  void WriteArrayEnd() override;
  void WriteJavaScopeCodeBegin(int32_t) override {}
  void WriteJavaCodeBegin() override;
  void WriteJavaCodeEnd() override;
  void WriteJavaScopeBegin() override;
  void WriteJavaScopeEnd() override { LastTag = jtJavaScopeCode; }
  void WriteRegexBegin() override;
  void WriteRegexPatternEnd() override { LastTag = jtRegex; }
  void WriteRegexOptionsBegin() override;
  void WriteRegexEnd() override;
  void WriteDBPointerBegin() override;
  void WriteDBPointerIdBegin() override;
  void WriteObjectIdValue(const TObjectIdBytes &id) override;
  void WriteDBPointerEnd() override;
  void WriteComma() override;
  void WriteColon() override;
  void WriteQuote() override;
  void WriteNumber(const std::string &text, TCRJSONTag kind) override;
  void WriteAnsiString(const std::string &s, bool withLength, bool escape) override;
  void WriteWideString(const std::u16string &w, bool withLength, bool escape) override;
  void WriteBoolean(bool value) override;
  void WriteNull() override;
  void WriteObjectId(const TObjectIdBytes &id) override;
  void WriteInt32(int32_t value) override;
  void WriteInt64(int64_t value, bool extended) override;
  void WriteDateTime(TDateTime value) override;
  void WriteUndefined() override;
  void WriteRegex(const std::string &pattern, const std::string &options) override;
  void WriteTimestamp(const TCRJSONTimestamp *value) override;
  void WriteBinary(const TBytes &data, uint8_t subtype) override;
  void WriteDouble(double value) override;
  void WriteMinKey() override;
  void WriteMaxKey() override;
  void WriteDecimal128(const std::string &text) override;

  TCRJSONTag LastTag = jtNone;

private:
  void Put(std::string_view s, TCRJSONTag tag);
  void PutQuoted(std::string_view s);
  // "{" Q(key) ":" — the opening of an extended form.
  void BeginExtended(const char *key);
  void SyncStream() override { Flush(); }
  bool Gathering() const { return Stream == OwnStream.get(); }

  std::unique_ptr<TMemoryStream> OwnStream;
  // Output bound for the writer's own stream gathers here and reaches the stream only when the stream
  // is asked for; a caller's stream receives every piece as it is written.
  std::string Pending;
};

// The shortest text that reads back to the same double ("NaN", "Infinity", "-Infinity" for the
// values JSON has no number for).
std::string JSONDoubleToText(double value);

} // namespace bigcommerce
