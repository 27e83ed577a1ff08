// The writer base, the stream-holding writer and the compact JSON text writer.
#include "messaging/json_writer.h"

#include <charconv>
#include <cmath>

#include "foundation/base64.h"
#include "messaging/json_text.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// Every TCustomJSONWriter method below ends here, so a descendant that does not override a kind
// fails with EAbstractError only when that kind is written. In the header, only WriteTag and
// WriteElementIndex have empty default bodies.
[[noreturn]] void Abstract() {
  throw EAbstractError("Abstract Error");
}
} // namespace

void TCustomJSONWriter::Reset() {
  Abstract();
}
void TCustomJSONWriter::WriteObjectBegin(int32_t) {
  Abstract();
}
void TCustomJSONWriter::WriteObjectEnd() {
  Abstract();
}
void TCustomJSONWriter::WriteArrayBegin(int32_t) {
  Abstract();
}
void TCustomJSONWriter::WriteArrayEnd() {
  Abstract();
}
void TCustomJSONWriter::WriteJavaScopeCodeBegin(int32_t) {
  Abstract();
}
void TCustomJSONWriter::WriteJavaCodeBegin() {
  Abstract();
}
void TCustomJSONWriter::WriteJavaCodeEnd() {
  Abstract();
}
void TCustomJSONWriter::WriteJavaScopeBegin() {
  Abstract();
}
void TCustomJSONWriter::WriteJavaScopeEnd() {
  Abstract();
}
void TCustomJSONWriter::WriteRegexBegin() {
  Abstract();
}
void TCustomJSONWriter::WriteRegexPatternEnd() {
  Abstract();
}
void TCustomJSONWriter::WriteRegexOptionsBegin() {
  Abstract();
}
void TCustomJSONWriter::WriteRegexEnd() {
  Abstract();
}
void TCustomJSONWriter::WriteDBPointerBegin() {
  Abstract();
}
void TCustomJSONWriter::WriteDBPointerIdBegin() {
  Abstract();
}
void TCustomJSONWriter::WriteObjectIdValue(const TObjectIdBytes &) {
  Abstract();
}
void TCustomJSONWriter::WriteDBPointerEnd() {
  Abstract();
}
void TCustomJSONWriter::WriteComma() {
  Abstract();
}
void TCustomJSONWriter::WriteColon() {
  Abstract();
}
void TCustomJSONWriter::WriteQuote() {
  Abstract();
}
void TCustomJSONWriter::WriteNumber(const std::string &, TCRJSONTag) {
  Abstract();
}
void TCustomJSONWriter::WriteAnsiString(const std::string &, bool, bool) {
  Abstract();
}
void TCustomJSONWriter::WriteWideString(const std::u16string &, bool, bool) {
  Abstract();
}
void TCustomJSONWriter::WriteBoolean(bool) {
  Abstract();
}
void TCustomJSONWriter::WriteNull() {
  Abstract();
}
void TCustomJSONWriter::WriteObjectId(const TObjectIdBytes &) {
  Abstract();
}
void TCustomJSONWriter::WriteInt32(int32_t) {
  Abstract();
}
void TCustomJSONWriter::WriteInt64(int64_t, bool) {
  Abstract();
}
void TCustomJSONWriter::WriteDateTime(TDateTime) {
  Abstract();
}
void TCustomJSONWriter::WriteUndefined() {
  Abstract();
}
void TCustomJSONWriter::WriteRegex(const std::string &, const std::string &) {
  Abstract();
}
void TCustomJSONWriter::WriteTimestamp(const TCRJSONTimestamp *) {
  Abstract();
}
void TCustomJSONWriter::WriteBinary(const TBytes &, uint8_t) {
  Abstract();
}
void TCustomJSONWriter::WriteDouble(double) {
  Abstract();
}
void TCustomJSONWriter::WriteMinKey() {
  Abstract();
}
void TCustomJSONWriter::WriteMaxKey() {
  Abstract();
}
void TCustomJSONWriter::WriteDecimal128(const std::string &) {
  Abstract();
}

// ---- TJSONStreamWriter ----

void TJSONStreamWriter::SetStream(TStream *stream) {
  // Only the pointer changes; nothing is flushed or reset. On a text writer, the stream chosen
  // decides whether output gathers in Pending, because Gathering compares Stream with OwnStream.
  Stream = stream;
}

void TJSONStreamWriter::Reset() {
  // SetSize(0) and then SetPosition(0) truncate and rewind, so the next write starts at offset 0.
  // A caller's stream is truncated as well.
  if (!Stream)
    throw EAssertionFailed("JSON writer without a stream");
  Stream->SetSize(0);
  Stream->SetPosition(0);
}

void TJSONStreamWriter::WriteRaw(const void *data, size_t count) {
  // WriteBuffer takes a signed 64-bit count, hence the cast from size_t.
  Stream->WriteBuffer(data, static_cast<int64_t>(count));
}

// The bytes are written least significant first: 0x01020304 becomes 04 03 02 01. Going through
// uint32_t keeps the two's-complement bits, so -1 becomes FF FF FF FF.
void TJSONStreamWriter::WriteRawInt32(int32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i)
    b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  WriteRaw(b, 4);
}

// The same little-endian layout over 8 bytes, so byte i holds bits 8i to 8i+7 of the value.
void TJSONStreamWriter::WriteRawInt64(int64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i)
    b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  WriteRaw(b, 8);
}

// ---- TJSONTextWriter ----

TJSONTextWriter::TJSONTextWriter() : OwnStream(std::make_unique<TMemoryStream>()) {
  // The unique_ptr owns the stream and Stream only aliases it. Pointing Stream at it is what makes
  // Gathering true.
  Stream = OwnStream.get();
}

void TJSONTextWriter::Reset() {
  // Pending is cleared before the stream is truncated, so nothing gathered earlier can be flushed
  // into the emptied stream later. LastTag goes back to jtNone, so comma suppression and comma
  // removal start fresh.
  Pending.clear();
  TJSONStreamWriter::Reset();
  LastTag = jtNone;
}

void TJSONTextWriter::Flush() {
  // Only the own stream receives gathered text. With a caller's stream, Put, PutQuoted and
  // WriteText write straight through and leave Pending alone.
  if (!Pending.empty() && OwnStream)
    OwnStream->WriteBuffer(Pending.data(), static_cast<int64_t>(Pending.size()));
  Pending.clear();
}

std::string TJSONTextWriter::TakeText() {
  std::string text;
  // When nothing has been flushed yet, the whole text is in Pending and is moved out instead of
  // copied. The Reset that follows clears the moved-from string and truncates the stream.
  if (Gathering() && Stream->Size() == 0)
    text = std::move(Pending);
  else
    text = GetText();
  Reset();
  return text;
}

TBytes TJSONTextWriter::GetBytes() {
  // Flushing first puts the whole output in the stream. The stream is then read from offset 0 for
  // its full size.
  Flush();
  int64_t size = Stream->Size();
  TBytes r(static_cast<size_t>(size));
  Stream->SetPosition(0);
  if (size > 0)
    Stream->ReadBuffer(r.data(), size);
  return r;
}

std::string TJSONTextWriter::GetText() {
  // Fast path: while gathering with an empty stream, Pending already holds the entire text, so it
  // is returned as a copy and nothing is flushed.
  if (Gathering() && Stream->Size() == 0)
    return Pending;
  Flush();
  int64_t size = Stream->Size();
  std::string r(static_cast<size_t>(size), '\0');
  Stream->SetPosition(0);
  if (size > 0)
    Stream->ReadBuffer(r.data(), size);
  return r;
}

void TJSONTextWriter::Put(std::string_view s, TCRJSONTag tag) {
  // LastTag is set on both paths, so WriteComma and WriteObjectEnd see this piece either way.
  LastTag = tag;
  if (Gathering()) {
    Pending.append(s);
    return;
  }
  // Flushing before a direct write keeps earlier gathered text ahead of s in the stream.
  Flush();
  if (!s.empty())
    WriteRaw(s.data(), s.size());
}

void TJSONTextWriter::WriteText(const std::string &s, bool escape) {
  if (!escape)
    return Put(s, jtString);
  if (Gathering()) {
    // Escaping straight into Pending avoids building a temporary string. LastTag has to be set by
    // hand because Put is not called.
    AppendJSONEscapedUtf8(Pending, s);
    LastTag = jtString;
    return;
  }
  std::string out;
  out.reserve(s.size() + 8);
  AppendJSONEscapedUtf8(out, s);
  Put(out, jtString);
}

// Quoted text is always escaped, so no name or value can end its string early or carry raw control
// bytes into the output; bytes that are not UTF-8 become U+FFFD, so the output is always JSON.
void TJSONTextWriter::PutQuoted(std::string_view s) {
  // The gathering path appends the quotes and escaped text in place. LastTag is set here because
  // Put is bypassed.
  if (Gathering()) {
    Pending += '"';
    AppendJSONEscapedUtf8(Pending, s);
    Pending += '"';
    LastTag = jtString;
    return;
  }
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  AppendJSONEscapedUtf8(out, s);
  out += '"';
  Put(out, jtString);
}

void TJSONTextWriter::BeginExtended(const char *key) {
  // For key "$oid" this writes {"$oid": and leaves LastTag at jtColon. Callers then write the
  // value and close the object.
  WriteObjectBegin(0);
  PutQuoted(key);
  WriteColon();
}

void TJSONTextWriter::WriteQuote() {
  Put("\"", jtString);
}
void TJSONTextWriter::WriteColon() {
  Put(":", jtColon);
}

void TJSONTextWriter::WriteComma() {
  // The comma is skipped right after "{", "[" or another comma, so callers may call WriteComma
  // before every member. After "{" it writes nothing; after a value tagged jtString, jtObjectEnd
  // or jtArrayEnd it writes ",".
  if (LastTag == jtObject || LastTag == jtArray || LastTag == jtComma)
    return;
  Put(",", jtComma);
}

void TJSONTextWriter::WriteObjectBegin(int32_t) {
  Put("{", jtObject);
}

void TJSONTextWriter::WriteObjectEnd() {
  // A trailing comma is removed before the brace: {"a":1, becomes {"a":1}. If the comma is still
  // in Pending it is popped. Otherwise it is already in the stream, and seeking back one byte lets
  // "}" overwrite it. This holds even while gathering if a Flush has just emptied Pending.
  if (LastTag == jtComma) {
    if (Gathering() && !Pending.empty())
      Pending.pop_back();
    else // the comma has reached the stream already
      Stream->Seek(-1, soCurrent);
  }
  Put("}", jtObjectEnd);
}

void TJSONTextWriter::WriteArrayBegin(int32_t) {
  Put("[", jtArray);
}
void TJSONTextWriter::WriteArrayEnd() {
  Put("]", jtArrayEnd);
}

void TJSONTextWriter::WriteJavaCodeBegin() {
  BeginExtended("$code");
  // Replacing jtColon with jtJavaCode makes a following WriteComma emit its comma.
  LastTag = jtJavaCode;
}
void TJSONTextWriter::WriteJavaCodeEnd() {
  // The closing brace is tagged jtJavaCode, not jtObjectEnd.
  Put("}", jtJavaCode);
}
void TJSONTextWriter::WriteJavaScopeBegin() {
  // No comma is written here; the caller writes it between the code and "$scope".
  PutQuoted("$scope");
  WriteColon();
  LastTag = jtJavaScopeCode;
}
void TJSONTextWriter::WriteRegexBegin() {
  BeginExtended("$regex");
  LastTag = jtRegex;
}
void TJSONTextWriter::WriteRegexOptionsBegin() {
  // As with $scope, the comma before "$options" is the caller's.
  PutQuoted("$options");
  WriteColon();
  LastTag = jtRegex;
}
void TJSONTextWriter::WriteRegexEnd() {
  Put("}", jtRegex);
}
void TJSONTextWriter::WriteDBPointerBegin() {
  BeginExtended("$ref");
  LastTag = jtDBPointer;
}
void TJSONTextWriter::WriteDBPointerIdBegin() {
  PutQuoted("$id");
  WriteColon();
  LastTag = jtDBPointer;
}
void TJSONTextWriter::WriteDBPointerEnd() {
  Put("}", jtDBPointer);
}

void TJSONTextWriter::WriteObjectIdValue(const TObjectIdBytes &id) {
  // Each id byte becomes two hex digits inside a quoted string.
  PutQuoted(BytesToHex(id.data(), id.size()));
  LastTag = jtObjectId;
}

void TJSONTextWriter::WriteObjectId(const TObjectIdBytes &id) {
  // Writes {"$oid":"<hex>"}.
  BeginExtended("$oid");
  WriteObjectIdValue(id);
  WriteObjectEnd();
}

// The lenient reader keeps whatever tokens stood where a number was ("+1", "1.", "-Infinity", "3[4"):
// a text in JSON's grammar is written as it is, another decimal text as the shortest JSON number of
// its value (null when it is not finite), and a text that is no number at all as a string, so the
// output stays JSON and the text is not lost.
void TJSONTextWriter::WriteNumber(const std::string &text, TCRJSONTag) {
  // Worked cases: "12" is JSON number text and is written as it stands. "1." converts to 1 and
  // WriteDouble writes 1. "3[4" converts to nothing and becomes the string "3[4". The kind
  // argument is not used.
  if (IsJSONNumberText(text))
    return Put(text, jtString);
  double value;
  if (NumberTextToDouble(text, value))
    return WriteDouble(value);
  PutQuoted(text);
}
void TJSONTextWriter::WriteAnsiString(const std::string &s, bool, bool) {
  // withLength and escape are ignored, so the text is always quoted and escaped.
  PutQuoted(s);
}
void TJSONTextWriter::WriteWideString(const std::u16string &w, bool, bool) {
  // The UTF-16 text is converted to UTF-8 before it is escaped.
  PutQuoted(Utf16ToUtf8(w));
}
void TJSONTextWriter::WriteBoolean(bool value) {
  Put(value ? "true" : "false", jtString);
}
void TJSONTextWriter::WriteNull() {
  Put("null", jtString);
}
void TJSONTextWriter::WriteInt32(int32_t value) {
  Put(IntToStr(value), jtString);
}

void TJSONTextWriter::WriteInt64(int64_t value, bool extended) {
  // Without extended, 123 is written as a bare 123. With extended it becomes
  // {"$numberLong":"123"}, the digits quoted.
  if (!extended)
    return Put(IntToStr(value), jtString);
  BeginExtended("$numberLong");
  PutQuoted(IntToStr(value));
  WriteObjectEnd();
}

void TJSONTextWriter::WriteDateTime(TDateTime value) {
  BeginExtended("$date");
  // The date and time are separated by a space, and the value sits in a quoted string inside
  // {"$date":...}.
  PutQuoted(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value));
  WriteObjectEnd();
}

void TJSONTextWriter::WriteUndefined() {
  // Writes {"$undefined":true}.
  BeginExtended("$undefined");
  Put("true", jtString);
  WriteObjectEnd();
}

void TJSONTextWriter::WriteMinKey() {
  // Writes {"$minkey":1}; WriteMaxKey below does the same with "$maxkey".
  BeginExtended("$minkey");
  Put("1", jtString);
  WriteObjectEnd();
}

void TJSONTextWriter::WriteMaxKey() {
  BeginExtended("$maxkey");
  Put("1", jtString);
  WriteObjectEnd();
}

void TJSONTextWriter::WriteDecimal128(const std::string &text) {
  // The text goes in quoted as it is, without being checked as a number.
  BeginExtended("$numberDecimal");
  PutQuoted(text);
  WriteObjectEnd();
}

void TJSONTextWriter::WriteRegex(const std::string &pattern, const std::string &options) {
  BeginExtended("$regex");
  PutQuoted(pattern);
  // The pattern left LastTag at jtString, so this comma is written: {"$regex":"p","$options":"o"}.
  WriteComma();
  PutQuoted("$options");
  WriteColon();
  PutQuoted(options);
  WriteObjectEnd();
}

void TJSONTextWriter::WriteTimestamp(const TCRJSONTimestamp *value) {
  // Writes {"$timestamp":{"t":T,"i":I}}, with 0 for a missing Time or Increment. value must not be
  // null, since it is dereferenced. The two WriteObjectEnd calls close the inner object and then
  // the outer one.
  BeginExtended("$timestamp");
  WriteObjectBegin(0);
  PutQuoted("t");
  WriteColon();
  Put(IntToStr(value->Time ? value->Time->Value : 0), jtString);
  WriteComma();
  PutQuoted("i");
  WriteColon();
  Put(IntToStr(value->Increment ? value->Increment->Value : 0), jtString);
  WriteObjectEnd();
  WriteObjectEnd();
}

void TJSONTextWriter::WriteBinary(const TBytes &data, uint8_t subtype) {
  BeginExtended("$binary");
  // Base64 text goes in quoted, and $type is the subtype in quoted decimal: subtype 0 gives "0".
  TBytes b64 = TBase64::Encode(data);
  PutQuoted(std::string_view(reinterpret_cast<const char *>(b64.data()), b64.size()));
  WriteComma();
  PutQuoted("$type");
  WriteColon();
  PutQuoted(IntToStr(subtype));
  WriteObjectEnd();
}

std::string JSONDoubleToText(double value) {
  if (std::isnan(value))
    return "NaN";
  if (std::isinf(value))
    return value < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  // std::to_chars without a format gives the shortest text that reads back to the same double,
  // fixed or scientific, whichever is shorter. So 0.1 gives "0.1" and 1e21 gives "1e+21", well
  // inside the 64-byte buffer.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// JSON has no text for infinities and NaN: they are written as null.
void TJSONTextWriter::WriteDouble(double value) {
  // JSONDoubleToText is reached here only with finite values, so its NaN and Infinity words never
  // reach this output.
  Put(std::isfinite(value) ? JSONDoubleToText(value) : std::string("null"), jtString);
}

} // namespace bigcommerce
