// JSON text reader: tags from lexems, payloads of plain and extended forms, and value skipping.
#include "messaging/json_text_reader.h"

#include <algorithm>

#include "foundation/base64.h"
#include "foundation/framework_exceptions.h"
#include "messaging/json_text.h"
#include "rtl/streams.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// This pairs a "$" key of the extended forms with the tag that ReadTag returns when that key opens
// an object.
struct TExtendedKey {
  std::string_view Key;
  TCRJSONTag Tag;
};

// Entries are compared in order with ASCII case ignored, so "$NumberLong" also matches jtInt64.
const TExtendedKey kExtendedKeys[] = {{"$oid", jtObjectId},
                                      {"$numberLong", jtInt64},
                                      {"$date", jtDateTime},
                                      {"$regex", jtRegex},
                                      {"$timestamp", jtTimestamp},
                                      {"$binary", jtBinary},
                                      {"$undefined", jtUndefined},
                                      {"$code", jtJavaCode},
                                      {"$scope", jtJavaScopeCode},
                                      {"$minkey", jtMinKey},
                                      {"$maxkey", jtMaxKey},
                                      {"$ref", jtDBPointer},
                                      {"$numberDecimal", jtDecimal128}};

} // namespace

void TJSONTextReader::BeginRead() {
  // A source stream is required; without one, ArgumentException is raised before any state is
  // reset.
  if (!Stream)
    throw ArgumentException("");
  CurrentTag = jtNone;
  TokenCode = lxEnd;
  Source.clear();
  // The source is taken into memory whole and scanned there. The reader's own memory stream (made
  // from text or bytes) is scanned in place; a caller's stream is copied, so later writes to it do not
  // reach the reading.
  int64_t available = std::max<int64_t>(0, Stream->Size() - Stream->Position());
  int64_t count = Size < 0 ? available : std::min(Size, available);
  std::string_view text;
  // In-place scanning applies only when the current stream is the reader's own and is a
  // TMemoryStream; its position is then advanced past the text as if it had been read.
  auto *own = OwnedStream.get() == Stream ? dynamic_cast<TMemoryStream *>(Stream) : nullptr;
  if (own) {
    text = std::string_view(static_cast<const char *>(own->Memory()) + own->Position(),
                            static_cast<size_t>(count));
    own->SetPosition(own->Position() + count);
  } else {
    Source.resize(static_cast<size_t>(count));
    if (count > 0)
      Stream->ReadBuffer(Source.data(), count);
    text = Source;
  }
  // The scanner holds a view of text, so Source or the owned stream's memory has to stay alive
  // until EndRead.
  Scanner = TJSONScanner(text);
  ArrayEndTags = JSONTagSet({jtArrayEnd});
  ArrayErrorTags = JSONTagSet({jtNone, jtObjectEnd});
}

void TJSONTextReader::EndRead() {
  // The scanner is reset before Source is dropped, so no view into the released text is left
  // behind.
  Scanner = TJSONScanner();
  Source = std::string();
}

int64_t TJSONTextReader::GetPosition() {
  // Positions are given in source terms: StartPosition plus the scanner's offset into the text.
  return StartPosition + Scanner.Position();
}

void TJSONTextReader::NextToken() {
  TokenCode = Scanner.Next();
}

bool TJSONTextReader::IsQuotedText() const {
  return IsQuoted(Token());
}

std::string_view TJSONTextReader::Unquoted() const {
  std::string_view t = Token();
  return IsQuoted(t) ? t.substr(1, t.size() - 2) : t;
}

namespace {

// ASCII letters are folded to upper case and every other byte must match exactly, so "TRUE" equals
// "true" but non-ASCII letters are not folded.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z')
      x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z')
      y = static_cast<char>(y - 32);
    if (x != y)
      return false;
  }
  return true;
}

} // namespace

bool TJSONTextReader::IsKey(const char *key) const {
  return TokenCode == lxString && SameAscii(Unquoted(), key);
}

void TJSONTextReader::ReadStringToken(std::string &s, bool unescape) {
  s.clear();
  NextToken();
  // NameFound records whether any token was there, and LastNameFound reports it; at the end of
  // text s stays empty.
  NameFound = !IsEnd();
  if (IsEnd())
    return;
  std::string_view t = Unquoted();
  // Unescaping runs only when the text has a backslash; otherwise the unquoted text is copied as
  // it is.
  if (unescape && t.find('\\') != std::string_view::npos)
    AppendJSONUnescaped(s, t);
  else
    s.assign(t);
}

TCRJSONTag TJSONTextReader::ReadTag() {
  // ValueStart records the source position before the tag's token is read.
  ValueStart = GetPosition();
  NextToken();
  std::string_view t = Token();
  TCRJSONTag tag = jtNone;
  // An opening brace is looked at one token ahead: an extended key is consumed and its tag
  // returned, while any other first name is put back for the caller to read.
  if (TokenCode == lxSymbol && t == "{") {
    tag = jtObject;
    NextToken();
    if (!IsEnd()) {
      std::string_view key = Unquoted();
      bool matched = false;
      // Every extended key begins with "$"; ordinary names skip the table.
      for (const TExtendedKey &k : kExtendedKeys)
        if (!key.empty() && key[0] == '$' && SameAscii(key, k.Key)) {
          tag = k.Tag;
          matched = true;
          break;
        }
      if (!matched)
        UndoToken();
    }
  } else if (TokenCode == lxSymbol && t == "}") {
    tag = jtObjectEnd;
  } else if (TokenCode == lcComma) {
    tag = jtComma;
  } else if (TokenCode == lcColon) {
    tag = jtColon;
  } else if (TokenCode == lcLeftSquare) {
    tag = jtArray;
  } else if (TokenCode == lcRightSquare) {
    tag = jtArrayEnd;
  } else if (IsDoubleQuoted()) {
    tag = jtString;
    UndoToken();
  } else if (TokenCode == lxNumber || TokenCode == lcMinus || TokenCode == lcPlus) {
    tag = jtNumber;
    UndoToken();
  } else if (TokenCode == lxIdent) {
    if (SameAscii(t, "true") || SameAscii(t, "false")) {
      tag = jtBoolean;
      UndoToken();
    } else if (SameAscii(t, "null")) {
      tag = jtNull;
    } else {
      tag = jtString;
      UndoToken();
    }
  }
  CurrentTag = tag;
  return tag;
}

// The zero-terminated flag is ignored for text; size is the byte count after any unescaping.
void TJSONTextReader::ReadAnsiString(std::string &s, bool, bool unescape, int32_t &size) {
  ReadStringToken(s, unescape);
  size = static_cast<int32_t>(s.size());
}

// The token is read as 8-bit text and converted; size is the length of the converted u16string,
// not the byte count.
void TJSONTextReader::ReadWideString(std::u16string &w, bool, bool unescape, int32_t &size) {
  std::string s;
  ReadStringToken(s, unescape);
  w = Utf8ToUtf16(s);
  size = static_cast<int32_t>(w.size());
}

// ReadColon and ReadComma both put back any other token, so a caller can test for the separator
// without losing what follows.
bool TJSONTextReader::ReadColon() {
  NextToken();
  if (TokenCode == lcColon)
    return true;
  UndoToken();
  return false;
}

bool TJSONTextReader::ReadComma() {
  NextToken();
  if (TokenCode == lcComma)
    return true;
  UndoToken();
  return false;
}

void TJSONTextReader::ReadNumber(std::string &text, TCRJSONTag &kind) {
  text.clear();
  // kind starts as jtInt32 and becomes jtDouble when any joined token contains a point or is the
  // single letter e in either case.
  kind = jtInt32;
  NextToken();
  RaiseError(!IsEnd(), "Invalid Number");
  // A blank ends a number, so blanks are tokens while it is read.
  struct BlankGuard {
    TJSONScanner &s;
    ~BlankGuard() { s.IgnoreBlanks = true; }
  } guard{Scanner};
  Scanner.IgnoreBlanks = false;
  // A line comment also ends a number: kept in the number's text it would, once written on one line
  // with what follows, comment out the rest of the document.
  while (!IsEnd() && TokenCode != lxBlank && TokenCode != lcComma && TokenCode != lcRightSquare &&
         !(TokenCode == lxSymbol && IsText("}")) &&
         !(TokenCode == lxComment && Token().substr(0, 2) == "//")) {
    std::string_view t = Token();
    if (t.find('.') != std::string::npos || SameAscii(t, "e"))
      kind = jtDouble;
    text += t;
    NextToken();
  }
  // The token that ended the number is put back for the caller, unless the text itself ended.
  if (!IsEnd())
    UndoToken();
}

bool TJSONTextReader::ReadBoolean() {
  NextToken();
  RaiseError(!IsEnd(), "Invalid Boolean");
  // Only true or false, in any ASCII case, pass, and the result is whether the token was true.
  bool result = SameAscii(Token(), "true");
  RaiseError(result || SameAscii(Token(), "false"), "Invalid Boolean");
  return result;
}

void TJSONTextReader::ExpectClose(const char *message) {
  NextToken();
  // One token is consumed, and it must be "}": the end of the text also raises the error.
  RaiseError(!IsEnd() && IsText("}"), message);
}

void TJSONTextReader::ExpectKey(const char *key, const char *message) {
  NextToken();
  RaiseError(IsKey(key), message);
  RaiseError(ReadColon(), message);
}

void TJSONTextReader::ReadObjectId(TObjectIdBytes &id) {
  NextToken();
  // The id must be a string token; ParseObjectId checks its 24 hex digits before the closing brace
  // is required.
  RaiseError(TokenCode == lxString, "Invalid ObjectId");
  ParseObjectId(std::string(Unquoted()), id);
  ExpectClose("Invalid ObjectId");
}

void TJSONTextReader::ReadUndefined() {
  NextToken();
  // The undefined form accepts only the value true before its closing brace.
  RaiseError(!IsEnd() && SameAscii(Token(), "true"), "Invalid Undefined");
  ExpectClose("Invalid Undefined");
}

int32_t TJSONTextReader::ReadInt32() {
  // ReadInt32 and ReadDouble throw on this class; numbers in text are read through ReadNumber
  // instead.
  throw Exception("The TJSONTextReader.ReadInt32 function must be overriden");
}

double TJSONTextReader::ReadDouble() {
  throw Exception("The TJSONTextReader.ReadDouble function must be overriden");
}

int64_t TJSONTextReader::ReadInt64() {
  NextToken();
  // The value must be a quoted string that converts to int64_t in full, followed by the closing
  // brace.
  RaiseError(TokenCode == lxString, "Invalid Int64");
  int64_t v;
  RaiseError(TryStrToInt64(std::string(Unquoted()), v), "Invalid Int64");
  ExpectClose("Invalid Int64");
  return v;
}

TDateTime TJSONTextReader::ReadDateTime() {
  NextToken();
  RaiseError(TokenCode == lxString, "Invalid DateTime");
  TDateTime v;
  // The date text is parsed with JSONFormatSettings, that is, in yyyy-mm-dd and h:mm:ss form.
  RaiseError(TryStrToDateTime(std::string(Unquoted()), v, JSONFormatSettings()), "Invalid DateTime");
  ExpectClose("Invalid DateTime");
  return v;
}

// Each part is a key (t or i, in either case), a colon, and a number token that must fit in
// int32_t.
int32_t TJSONTextReader::ReadTimestampPart(const char *key) {
  NextToken();
  RaiseError(IsKey(key), "Invalid TimeStamp");
  RaiseError(ReadColon(), "Invalid TimeStamp");
  NextToken();
  RaiseError(TokenCode == lxNumber, "Invalid TimeStamp");
  int32_t v;
  RaiseError(TryStrToInt(std::string(Token()), v), "Invalid TimeStamp");
  return v;
}

// The time is read first, and its call consumes the inner opening brace; the increment call then
// takes two closing braces, the inner one and the outer one.
int32_t TJSONTextReader::ReadTimestampTime() {
  NextToken();
  RaiseError(!IsEnd() && IsText("{"), "Invalid TimeStamp");
  return ReadTimestampPart("t");
}

int32_t TJSONTextReader::ReadTimestampIncrement() {
  int32_t v = ReadTimestampPart("i");
  ExpectClose("Invalid TimeStamp");
  ExpectClose("Invalid TimeStamp");
  return v;
}

void TJSONTextReader::ReadKeyValue() {
  NextToken();
  // Only the number token 1 is accepted here, followed by the closing brace.
  RaiseError(TokenCode == lxNumber && IsText("1"), "Invalid Key");
  ExpectClose("Invalid Key");
}

void TJSONTextReader::ReadDBPointerId(TObjectIdBytes &id) {
  ExpectKey("$id", "Invalid DBPointer");
  ReadObjectId(id);
}

void TJSONTextReader::ReadRegexOptionsKey() {
  ExpectKey("$options", "Invalid Regex");
}

void TJSONTextReader::ReadRegexEnd() {
  ExpectClose("Invalid Regex");
}

void TJSONTextReader::ReadJavaCode(std::string &code, bool &hasScope, int32_t &size) {
  hasScope = false;
  // The colon after the code key is consumed here, then the code string is read unescaped.
  RaiseError(ReadColon(), "Invalid JavaScript");
  ReadStringToken(code, true);
  size = static_cast<int32_t>(code.size());
  // ReadTag consumes the next token and sets CurrentTag: a comma means the $scope key and its
  // colon follow, and they are consumed, leaving the scope object to the caller; anything else
  // must be the closing brace.
  if (ReadTag() == jtComma) {
    NextToken();
    RaiseError(IsKey("$scope"), "Invalid JavaScript");
    hasScope = true;
    RaiseError(ReadColon(), "Invalid JavaScript");
  } else {
    RaiseError(CurrentTag == jtObjectEnd, "Invalid JavaScript");
  }
}

void TJSONTextReader::ReadJavaCodeEnd() {
  ExpectClose("Invalid JavaScript");
}

int32_t TJSONTextReader::ReadBinary(TBytes &data, int32_t &subtype) {
  NextToken();
  RaiseError(TokenCode == lxString, "Invalid Binary");
  // The decoder skips the quotes (they are outside its alphabet).
  std::string_view t = Token();
  data = TBase64::Decode(TBytes(reinterpret_cast<const uint8_t *>(t.data()), t.size()));
  // The subtype follows after a comma and the $type key, as a quoted decimal that must fit in
  // int32_t.
  RaiseError(ReadComma(), "Invalid Binary");
  ExpectKey("$type", "Invalid Binary");
  NextToken();
  RaiseError(TokenCode == lxString, "Invalid Binary");
  RaiseError(TryStrToInt(std::string(Unquoted()), subtype), "Invalid Binary");
  ExpectClose("Invalid Binary");
  return static_cast<int32_t>(data.size());
}

void TJSONTextReader::ReadDecimal128(std::string &text) {
  std::string s;
  ReadStringToken(s, true);
  // Only the first 43 bytes of the unescaped text are kept; any longer text is cut off.
  text = s.substr(0, 43);
  ExpectClose("Invalid Decimal128");
}

void TJSONTextReader::SkipObject() {
  // Depth starts at 1 when the current tag already opened a bracket, so its match ends the skip:
  // for [1,{}] after jtArray, "{" gives 2, "}" gives 1 and "]" gives 0 and returns. From 0, a
  // scalar ends at the next comma or close, which is put back.
  int depth = (CurrentTag == jtObject || CurrentTag == jtArray) ? 1 : 0;
  for (;;) {
    NextToken();
    // At the end of the text the skip stops without an error.
    if (IsEnd())
      return;
    std::string_view t = Token();
    bool open = TokenCode == lcLeftSquare || (TokenCode == lxSymbol && t == "{");
    bool closeObject = TokenCode == lxSymbol && t == "}";
    bool close = closeObject || TokenCode == lcRightSquare;
    if (open) {
      ++depth;
    } else if (close) {
      // CurrentTag follows the last close or comma seen, so the caller can tell what ended the
      // value.
      CurrentTag = closeObject ? jtObjectEnd : jtArrayEnd;
      if (depth == 0) {
        UndoToken();
        return;
      }
      if (--depth == 0)
        return;
    } else if (TokenCode == lcComma) {
      CurrentTag = jtComma;
      if (depth == 0) {
        UndoToken();
        return;
      }
    }
  }
}

} // namespace bigcommerce
