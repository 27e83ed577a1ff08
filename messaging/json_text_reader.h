// JSON text input: the token-driven, lenient text reader, including the "$"-keyed extended forms the
// text writer produces. Its lexems are those of the system's lexer configured for JSON, cut by the
// reader's own scanner over the text in memory.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "messaging/json_reader.h"
#include "messaging/json_scanner.h"

namespace bigcommerce {

class TJSONTextReader : public TJSONStreamReader {
public:
  void BeginRead() override;
  void EndRead() override;
  ~TJSONTextReader() override { EndRead(); }
  TCRJSONTag ReadTag() override;
  TCRJSONTag ReadValueTag(TCRJSONTag) override { return ReadTag(); }
  int32_t ReadObjectSize() override { return 0; }
  int32_t ReadArraySize() override { return 0; }
  int32_t ReadJavaScopeCodeSize() override { return 0; }
  void ReadElementName(std::string &name) override { name.clear(); }
  void ReadAnsiString(std::string &s, bool zeroTerminated, bool unescape, int32_t &size) override;
  void ReadWideString(std::u16string &w, bool zeroTerminated, bool unescape, int32_t &size) override;
  bool ReadColon() override;
  bool ReadComma() override;
  void ReadNumber(std::string &text, TCRJSONTag &kind) override;
  bool ReadBoolean() override;
  void ReadObjectId(TObjectIdBytes &id) override;
  void ReadUndefined() override;
  int32_t ReadInt32() override;
  int64_t ReadInt64() override;
  TDateTime ReadDateTime() override;
  int32_t ReadTimestampTime() override;
  int32_t ReadTimestampIncrement() override;
  void ReadKeyValue() override;
  void ReadDBPointerId(TObjectIdBytes &id) override;
  void ReadRegexOptionsKey() override;
  void ReadRegexEnd() override;
  void ReadJavaCode(std::string &code, bool &hasScope, int32_t &size) override;
  void ReadJavaCodeEnd() override;
  int32_t ReadBinary(TBytes &data, int32_t &subtype) override;
  double ReadDouble() override;
  void ReadDecimal128(std::string &text) override;
  int64_t GetPosition() override;
  bool LastNameFound() const override { return NameFound; }

  virtual void ReadStringToken(std::string &s, bool unescape);
  virtual void NextToken();
  // Skips the rest of one value (a member's value after its name and colon).
  void SkipObject();
  void UndoToken() { Scanner.Undo(); }

  int TokenCode = lxEnd;
  // The current token's text (strings keep their quotes); Token() is the same without a copy.
  const std::string &TokenText() const {
    TokenCopy.assign(Token());
    return TokenCopy;
  }
  std::string_view Token() const { return Scanner.Lexem(); }
  // While reading: the whole source text, and the source position of its first byte.
  std::string_view SourceText() const { return Scanner.Text(); }
  int64_t SourceStart() const { return StartPosition; }

protected:
  // A source replaced while it is read ends the reading (the scanner may point into it).
  void FreeStream() override {
    EndRead();
    TJSONStreamReader::FreeStream();
  }

private:
  bool IsEnd() const { return TokenCode == lxEnd; }
  bool IsText(std::string_view t) const { return Token() == t; }
  bool IsDoubleQuoted() const { return TokenCode == lxString && IsQuotedText(); }
  bool IsQuotedText() const;
  // The token without its double quotes (unchanged when it has none).
  std::string_view Unquoted() const;
  // Whether the token is a string lexem whose unquoted text equals `key` ignoring ASCII case.
  bool IsKey(const char *key) const;
  // The next token must be the end of text or "}" (the close of an extended form).
  void ExpectClose(const char *message);
  // The next token must be the string `key` (ignoring case), then a colon.
  void ExpectKey(const char *key, const char *message);
  int32_t ReadTimestampPart(const char *key);

  TJSONScanner Scanner;
  // The source when it had to be copied (a caller's stream); the reader's own memory stream is
  // scanned in place.
  std::string Source;
  mutable std::string TokenCopy;
  bool NameFound = true;
};

} // namespace bigcommerce
