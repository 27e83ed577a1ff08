// The reading interface every JSON source answers (one tag at a time, then its payload on request),
// the base that binds a reader to a source stream, and the JSON configuration of the system's lexer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/lexer.h"
#include "messaging/json_value.h"
#include "rtl/streams.h"

namespace bigcommerce {

class TStream;

class TCustomJSONReader {
public:
  TCustomJSONReader() = default;
  virtual ~TCustomJSONReader() = default;
  TCustomJSONReader(const TCustomJSONReader &) = delete;
  TCustomJSONReader &operator=(const TCustomJSONReader &) = delete;

  virtual void BeginRead();
  virtual void EndRead();
  virtual TCRJSONTag ReadTag();
  virtual TCRJSONTag ReadValueTag(TCRJSONTag nameTag);
  virtual int32_t ReadObjectSize();
  virtual int32_t ReadArraySize();
  virtual void ReadElementName(std::string &name);
  virtual void ReadAnsiString(std::string &s, bool zeroTerminated, bool unescape, int32_t &size);
  virtual void ReadWideString(std::u16string &w, bool zeroTerminated, bool unescape, int32_t &size);
  virtual bool ReadColon();
  virtual bool ReadComma();
  virtual void ReadNumber(std::string &text, TCRJSONTag &kind);
  virtual bool ReadBoolean();
  virtual void ReadObjectId(TObjectIdBytes &id);
  virtual void ReadUndefined();
  virtual int32_t ReadInt32();
  virtual int64_t ReadInt64();
  virtual TDateTime ReadDateTime();
  virtual int32_t ReadTimestampTime();
  virtual int32_t ReadTimestampIncrement();
  virtual void ReadKeyValue();
  virtual void ReadDBPointerId(TObjectIdBytes &id);
  virtual void ReadRegexOptionsKey();
  virtual void ReadRegexEnd();
  virtual int32_t ReadJavaScopeCodeSize();
  virtual void ReadJavaCode(std::string &code, bool &hasScope, int32_t &size);
  virtual void ReadJavaCodeEnd();
  virtual int32_t ReadBinary(TBytes &data, int32_t &subtype);
  virtual double ReadDouble();
  virtual void ReadDecimal128(std::string &text);
  virtual int64_t GetValueStart() const { return ValueStart; }
  virtual int64_t GetPosition();
  // The stream values are read from (nullptr when the reader has none).
  virtual TStream *GetStream() const { return nullptr; }
  // Whether the last name read was an actual name token, so an empty quoted name is told apart from a
  // name missing at the end of the input.
  virtual bool LastNameFound() const { return true; }

  // Raises JSONException with `message` when `condition` is false.
  static void RaiseError(bool condition, const char *message);
  void ReadString(std::string &s) {
    int32_t size;
    ReadAnsiString(s, false, false, size);
  }
  void ReadString(std::string &s, bool zeroTerminated, bool unescape, int32_t &size) {
    ReadAnsiString(s, zeroTerminated, unescape, size);
  }

  TCRJSONTag CurrentTag = jtNone;
  int64_t ValueStart = 0;
  TCRJSONTags ArrayEndTags = 0;
  TCRJSONTags ArrayErrorTags = 0;
};

// Begins a reading (when given a reader) and ends it on every way out of the scope.
class TJSONReadScope {
public:
  explicit TJSONReadScope(TCustomJSONReader *reader) : Reader(reader) {
    if (Reader)
      Reader->BeginRead();
  }
  ~TJSONReadScope() {
    if (Reader)
      Reader->EndRead();
  }
  TJSONReadScope(const TJSONReadScope &) = delete;
  TJSONReadScope &operator=(const TJSONReadScope &) = delete;

private:
  TCustomJSONReader *Reader;
};

// Containers nested deeper than this in outside input are refused, so it cannot exhaust the stack.
constexpr int MaxJSONDepth = 512;

// Counts one level of nesting for its scope; past MaxJSONDepth it raises JSONException.
class TJSONNestingGuard {
public:
  explicit TJSONNestingGuard(int &depth);
  ~TJSONNestingGuard() { --Depth; }
  TJSONNestingGuard(const TJSONNestingGuard &) = delete;
  TJSONNestingGuard &operator=(const TJSONNestingGuard &) = delete;

private:
  int &Depth;
};

// A reader over a source stream (the caller's, or one of its own made from text or bytes).
class TJSONStreamReader : public TCustomJSONReader {
public:
  ~TJSONStreamReader() override;
  // Reads `size` bytes from the stream's current position (-1: to its end); the caller keeps it.
  void SetStream(TStream *stream, int64_t size = -1);
  void SetText(const std::string &text);
  void SetBytes(const TBytes &bytes);
  TStream *GetStream() const override { return Stream; }

protected:
  // Drops the source; descendants that read from it in place let go of it here too.
  virtual void FreeStream();
  // Makes the reader's own memory stream holding a copy of `count` bytes, positioned at 0.
  void SetOwnBytes(const void *bytes, size_t count);

  TStream *Stream = nullptr;
  std::unique_ptr<TStream> OwnedStream; // set when the reader made the stream itself
  int64_t StartPosition = 0;
  int64_t Size = -1;
};

// The system's lexer configured for JSON: a quote preceded by an odd number of backslashes is part of
// the string.
class TJSONParser : public TParser {
public:
  TJSONParser(TStream *stream, int64_t size, Encoding *encoding);
  explicit TJSONParser(const std::string &text);

protected:
  void ToRightQuote(char quote) override;
};

} // namespace bigcommerce
