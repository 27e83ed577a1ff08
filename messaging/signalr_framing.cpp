// Text record framing, the handshake records and the JSON reading helpers of the hub protocol.
#include "messaging/signalr_framing.h"

#include "foundation/framework_exceptions.h"
#include "messaging/json_writer.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Tag names indexed by the tag's numeric value. GetTokenString falls back to the number itself for
// values past the end of the table.
const char *const kTagNames[] = {
    "jtNone",   "jtObject",   "jtObjectEnd", "jtPair",      "jtArray",         "jtArrayEnd",  "jtString",
    "jtNumber", "jtBoolean",  "jtNull",      "jtComma",     "jtColon",         "jtObjectId",  "jtInt32",
    "jtInt64",  "jtDateTime", "jtJavaCode",  "jtUndefined", "jtJavaScopeCode", "jtRegex",     "jtTimestamp",
    "jtBinary", "jtDouble",   "jtBytes",     "jtMinKey",    "jtMaxKey",        "jtDBPointer", "jtDecimal128"};

[[noreturn]] void RecordTooLong(int64_t Limit) {
  throw InvalidDataException(
      Format("The message exceeds the maximum message size of %d bytes", {static_cast<long long>(Limit)}));
}

} // namespace

// Every value other than tfBinary reads as "Text".
std::string TScTransferFormatHelper::ToString(TScTransferFormat Format) {
  return Format == tfBinary ? "Binary" : "Text";
}

// Splits the first complete record off the buffer: the payload is everything before the first
// separator, and the buffer is replaced by what follows it. It returns false, with Payload null,
// when the buffer is absent, has no segment or holds no separator yet. A limit of zero or less
// turns off the size checks.
bool TScTextMessageParser::TryParseMessage(std::unique_ptr<TScReadOnlySequence> &Buffer,
                                           std::unique_ptr<TScReadOnlySequence> &Payload,
                                           int64_t MaximumRecordSize) {
  Payload.reset();
  if (!Buffer || !Buffer->StartSegment)
    return false;
  std::unique_ptr<TScReadOnlySequence> payload, rest;
  // A single contiguous segment is searched directly. A buffer spread over several segments is
  // searched by position, and the rest starts one position past the separator.
  if (Buffer->IsSingleSegment()) {
    TScMemoryRef first = Buffer->First();
    int32_t index = TScMemoryRefHelper::IndexOf(first, ScRecordSeparator);
    if (index >= 0) {
      // With the separator at index 3 of a 10-byte buffer, the payload is bytes 0 to 2 and the
      // rest is bytes 4 to 9. The separator belongs to neither.
      payload = Buffer->Slice(int64_t(0), int64_t(index));
      rest = Buffer->Slice(int64_t(index) + 1);
    }
  } else {
    TScSequencePosition position = Buffer->PositionOf(ScRecordSeparator);
    if (position.Segment) {
      payload = Buffer->Slice(int64_t(0), position);
      rest = Buffer->Slice(Buffer->GetPosition(1, position));
    }
  }
  if (!payload) {
    // With no separator yet, a buffer already over the limit can never yield an allowed record, so
    // it is refused now instead of waiting for more data.
    if (MaximumRecordSize > 0 && Buffer->Length() > MaximumRecordSize)
      RecordTooLong(MaximumRecordSize);
    return false;
  }
  // The record is consumed whatever becomes of it.
  Buffer = std::move(rest);
  if (MaximumRecordSize > 0 && payload->Length() > MaximumRecordSize)
    RecordTooLong(MaximumRecordSize);
  Payload = std::move(payload);
  return true;
}

void TScTextMessageFormatter::WriteRecordSeparator(TStream *Stream) {
  uint8_t b = ScRecordSeparator;
  Stream->WriteBuffer(&b, 1);
}

// Writes the separator into the first byte of the memory the pipe writer hands out, then commits
// exactly that one byte.
void TScTextMessageFormatter::WriteRecordSeparator(TScPipeWriter *Writer) {
  TScMemoryRef memory = Writer->GetMemory(0);
  memory.Data()[0] = ScRecordSeparator;
  Writer->Advance(1);
}

// A jtNone tag means the input ended and throws. Any other tag returns true and stays in
// CurrentTag for the caller to check.
bool TJsonUtils::CheckRead(TCustomJSONReader *Reader) {
  if (Reader->ReadTag() == jtNone)
    RaiseEnd(nullptr);
  return true;
}

// With text, the caller gets a JSONException carrying that text; without text, the generic
// end-of-input InvalidDataException.
void TJsonUtils::RaiseEnd(const char *EndText) {
  if (EndText)
    throw JSONException(EndText);
  throw InvalidDataException("Unexpected end when reading JSON");
}

std::string TJsonUtils::GetTokenString(TCRJSONTag Tag) {
  size_t i = static_cast<size_t>(Tag);
  return i < std::size(kTagNames) ? kTagNames[i] : IntToStr(static_cast<int32_t>(Tag));
}

void TJsonUtils::ReadObjectStart(TCustomJSONReader *Reader) {
  CheckRead(Reader);
  if (Reader->CurrentTag != jtObject)
    throw InvalidDataException(Format("Unexpected JSON token type '%s'. Expected a JSON Object",
                                      {GetTokenString(Reader->CurrentTag)}));
}

void TJsonUtils::WriteMemberName(TCustomJSONWriter &Writer, const char *Name, bool First) {
  if (!First)
    Writer.WriteComma();
  Writer.WriteString(Name, false, true);
  Writer.WriteColon();
}

void TJsonUtils::WriteStringMember(TCustomJSONWriter &Writer, const char *Name, const std::string &Value,
                                   bool First) {
  WriteMemberName(Writer, Name, First);
  Writer.WriteString(Value, false, true);
}

void TJsonUtils::RaiseNoColon() {
  throw JSONException("Invalid value separator");
}

std::string TJsonUtils::ReadString(TCustomJSONReader *Reader) {
  std::string s;
  int32_t size = 0;
  Reader->ReadString(s, false, true, size);
  return s;
}

void TJsonUtils::ReadAsString(std::string &Value, TCustomJSONReader *Reader,
                              const std::string &PropertyName) {
  CheckRead(Reader);
  if (Reader->CurrentTag != jtString)
    throw InvalidDataException(Format("Expected '%s' to be of type %s", {PropertyName, "jtString"}));
  Value = ReadString(Reader);
}

// Accepts only a number token, whose text is converted with StrToInt. The property name goes into
// the error for any other token.
int32_t TJsonUtils::ReadAsInt32(TCustomJSONReader *Reader, const std::string &PropertyName) {
  CheckRead(Reader);
  if (Reader->CurrentTag != jtNumber)
    throw InvalidDataException(Format("Expected '%s' to be of type %s", {PropertyName, "jtNumber"}));
  std::string text;
  TCRJSONTag kind;
  Reader->ReadNumber(text, kind);
  return StrToInt(text);
}

// Gives the payload as text: a null sequence yields empty text, and a negative MaxBytes keeps
// everything. Longer payloads are cut to MaxBytes bytes and "..." is appended.
std::string TJsonUtils::GetString(const TScReadOnlySequence *Sequence, int32_t MaxBytes) {
  if (!Sequence)
    return std::string();
  int64_t length = Sequence->Length();
  bool cut = MaxBytes >= 0 && length > MaxBytes;
  std::unique_ptr<TScReadOnlySequence> part;
  if (cut)
    part = Sequence->Slice(int64_t(0), int64_t(MaxBytes));
  TBytes bytes;
  (cut ? part.get() : Sequence)->ToArray(bytes);
  std::string s(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  if (cut) {
    // Drop a character cut in two, so the quoted text stays valid UTF-8.
    size_t end = s.size();
    size_t lead = end;
    // Steps back over at most three continuation bytes to the start of the last character. With
    // MaxBytes 4 and "ab" followed by a three-byte character, lead stops at index 2. That start
    // byte needs 3 bytes but only 2 remain, so the text becomes "ab...".
    while (lead > 0 && lead > end - 4 && (static_cast<uint8_t>(s[lead - 1]) & 0xC0) == 0x80)
      --lead;
    if (lead > 0 && static_cast<uint8_t>(s[lead - 1]) >= 0xC0) {
      uint8_t c = static_cast<uint8_t>(s[lead - 1]);
      size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      // A complete last character is kept: "a" plus a whole three-byte character at MaxBytes 4 has
      // 4 - 1 = 3 bytes from its start, which is not fewer than 3.
      if (end - (lead - 1) < need)
        s.resize(lead - 1);
    }
    s += "...";
  }
  return s;
}

// The reader reads a stream over the payload and stays between BeginRead and EndRead for this
// object's whole life, so the payload must outlive it.
TScSequenceJSONReader::TScSequenceJSONReader(const TScReadOnlySequence *Payload) : Stream(Payload) {
  Reader.SetStream(&Stream, -1);
  Reader.BeginRead();
}

TScSequenceJSONReader::~TScSequenceJSONReader() {
  Reader.EndRead();
}

// --- handshake ------------------------------------------------------------------------------------------

void TScHandshakeProtocol::WriteRequest(const TScHandshakeRequestMessage &Request, TStream *Stream) {
  {
    // The writer lives in its own scope, so it is destroyed before the separator follows the JSON
    // object {"protocol":…,"version":…}.
    TJSONTextWriter w(Stream);
    w.WriteObjectBegin(0);
    TJsonUtils::WriteStringMember(w, "protocol", Request.Protocol, true);
    TJsonUtils::WriteMemberName(w, "version");
    w.WriteInt32(Request.Version);
    w.WriteObjectEnd();
  }
  TScTextMessageFormatter::WriteRecordSeparator(Stream);
}

void TScHandshakeProtocol::WriteResponse(const TScHandshakeResponseMessage &Response, TStream *Stream) {
  {
    TJSONTextWriter w(Stream);
    w.WriteObjectBegin(0);
    // The error member appears only when there is error text, and minorVersion counts as first
    // exactly when there is none. So no error with minor version 0 gives {"minorVersion":0}.
    if (!Response.Error.empty())
      TJsonUtils::WriteStringMember(w, "error", Response.Error, true);
    TJsonUtils::WriteMemberName(w, "minorVersion", Response.Error.empty());
    w.WriteInt32(Response.MinorVersion);
    w.WriteObjectEnd();
  }
  TScTextMessageFormatter::WriteRecordSeparator(Stream);
}

void TScHandshakeProtocol::WriteRequest(const TScHandshakeRequestMessage &Request, TScPipeWriter *Writer) {
  // The pipe writer is wrapped as a stream, so both overloads share one JSON path.
  TScPipeWriterStream stream(Writer);
  WriteRequest(Request, &stream);
}

void TScHandshakeProtocol::WriteResponse(const TScHandshakeResponseMessage &Response, TScPipeWriter *Writer) {
  TScPipeWriterStream stream(Writer);
  WriteResponse(Response, &stream);
}

namespace {

// Reads one handshake record; the request and the response differ in their members and texts.
struct THandshakeFields {
  std::string Protocol;
  // -1 marks a version that was never read, and the request check below treats it as missing.
  int32_t Version = -1;
  std::string Error;
  int32_t MinorVersion = 0;
};

void ParseHandshake(const TScReadOnlySequence *Payload, bool IsRequest, THandshakeFields &Fields) {
  TScSequenceJSONReader reader(Payload);
  TCustomJSONReader *r = reader.Get();
  TJsonUtils::ReadObjectStart(r);
  std::string name;
  // Request errors quote the record content, while response errors name only the token.
  auto unexpected = [&](TCRJSONTag tag) {
    if (IsRequest)
      throw InvalidDataException(
          Format("Unexpected token '%s' when reading handshake request JSON. Message content: %s",
                 {TJsonUtils::GetTokenString(tag), TJsonUtils::QuoteContent(Payload)}));
    throw InvalidDataException(Format("Unexpected token '%s' when reading handshake response JSON",
                                      {TJsonUtils::GetTokenString(tag)}));
  };
  // Members not meant for this direction are skipped whole by SkipObject, so unknown members do
  // not stop the parse.
  while (TJsonUtils::NextMember(r, name, unexpected)) {
    if (IsRequest && name == "protocol")
      TJsonUtils::ReadAsString(Fields.Protocol, r, name);
    else if (IsRequest && name == "version")
      Fields.Version = TJsonUtils::ReadAsInt32(r, name);
    else if (!IsRequest && name == "type")
      throw InvalidDataException("Expected a handshake response from the server");
    else if (!IsRequest && name == "error")
      TJsonUtils::ReadAsString(Fields.Error, r, name);
    else if (!IsRequest && name == "minorVersion")
      Fields.MinorVersion = TJsonUtils::ReadAsInt32(r, name);
    else
      reader->SkipObject();
  }
  // Responses require no members: absent ones keep their defaults, minor version 0 and empty
  // error.
  if (!IsRequest)
    return;
  auto missing = [&](const char *property) {
    throw InvalidDataException(Format(std::string("Missing required property '%s'. ") + "Message content: %s",
                                      {property, TJsonUtils::QuoteContent(Payload)}));
  };
  // An empty protocol counts as missing, as does a version left at -1.
  if (Fields.Protocol.empty())
    missing("protocol");
  if (Fields.Version == -1)
    missing("version");
}

} // namespace

// Request is cleared first, so it is null whenever false is returned. A record that fails to parse
// throws after the buffer has already moved past it.
bool TScHandshakeProtocol::TryParseRequest(std::unique_ptr<TScReadOnlySequence> &Buffer,
                                           std::unique_ptr<TScHandshakeRequestMessage> &Request,
                                           int64_t MaximumRecordSize) {
  Request.reset();
  std::unique_ptr<TScReadOnlySequence> payload;
  if (!TScTextMessageParser::TryParseMessage(Buffer, payload, MaximumRecordSize))
    return false;
  THandshakeFields f;
  ParseHandshake(payload.get(), true, f);
  Request = std::make_unique<TScHandshakeRequestMessage>(f.Protocol, f.Version);
  return true;
}

// Same order as TryParseRequest: the record leaves the buffer before parsing, and Response stays
// null unless parsing succeeds.
bool TScHandshakeProtocol::TryParseResponse(std::unique_ptr<TScReadOnlySequence> &Buffer,
                                            std::unique_ptr<TScHandshakeResponseMessage> &Response,
                                            int64_t MaximumRecordSize) {
  Response.reset();
  std::unique_ptr<TScReadOnlySequence> payload;
  if (!TScTextMessageParser::TryParseMessage(Buffer, payload, MaximumRecordSize))
    return false;
  THandshakeFields f;
  ParseHandshake(payload.get(), false, f);
  Response = std::make_unique<TScHandshakeResponseMessage>(f.MinorVersion, f.Error);
  return true;
}

} // namespace bigcommerce
