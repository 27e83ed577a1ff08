// BSON reader: type bytes to value kinds and payloads on request.
#include "messaging/bson_reader.h"

#include <algorithm>

#include "messaging/bson_writer.h"
#include "messaging/decimal128.h"
#include "rtl/format.h"
#include "rtl/streams.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Copies the bytes from the stream's current position into Data, so every later read goes through
// the cursor. A negative Size takes all the bytes that remain; otherwise at most Size of them are
// taken. Base keeps the stream offset of Data[0] for GetPosition. Example: a stream at 10 of 100
// bytes reads 40 when Size is 40, and 90 when Size is -1; a position past the end reads nothing.
void TJSONBinaryReader::BeginRead() {
  if (!Stream)
    throw ArgumentException("");
  CurrentTag = jtNone;
  Started = false;
  ArrayEndTags = JSONTagSet({jtObjectEnd, jtArrayEnd});
  ArrayErrorTags = JSONTagSet({jtNone});
  Base = Stream->Position();
  int64_t available = std::max<int64_t>(0, Stream->Size() - Base);
  int64_t count = Size < 0 ? available : std::min(Size, available);
  Data.resize(static_cast<size_t>(count));
  if (count > 0)
    Stream->ReadBuffer(Data.data(), count);
  Cursor = TByteCursor(Data);
}

// BeginRead may have buffered more than was consumed, so the stream is set back to Base plus the
// cursor offset before the buffer is dropped.
void TJSONBinaryReader::EndRead() {
  if (Stream)
    Stream->SetPosition(GetPosition());
  Data.clear();
  Cursor = TByteCursor();
}

TCRJSONTag TJSONBinaryReader::ReadTag() {
  // The top-level document has no type byte in front of it, so the first call reports an object
  // without consuming any input.
  if (!Started) {
    Started = true;
    CurrentTag = jtObject;
    return CurrentTag;
  }
  // Kept in stream terms (Base plus the cursor offset), so it points at this element's type byte.
  ValueStart = GetPosition();
  uint8_t type = Cursor.Byte();
  TCRJSONTag tag;
  switch (type) {
  case 0x00:
    tag = jtObjectEnd;
    break;
  case 0x01:
    tag = jtDouble;
    break;
  case 0x02:
    tag = jtString;
    break;
  case 0x03:
    tag = jtObject;
    break;
  case 0x04:
    tag = jtArray;
    break;
  case 0x05:
    tag = jtBinary;
    break;
  case 0x06:
    tag = jtUndefined;
    break;
  case 0x07:
    tag = jtObjectId;
    break;
  case 0x08:
    tag = jtBoolean;
    break;
  case 0x09:
    tag = jtDateTime;
    break;
  case 0x0A:
    tag = jtNull;
    break;
  case 0x0B:
    tag = jtRegex;
    break;
  case 0x0C:
    tag = jtDBPointer;
    break;
  case 0x0D:
    tag = jtJavaCode;
    break;
  case 0x0E:
    tag = jtNone;
    break; // symbol: not supported
  case 0x0F:
    tag = jtJavaScopeCode;
    break;
  case 0x10:
    tag = jtInt32;
    break;
  case 0x11:
    tag = jtTimestamp;
    break;
  case 0x12:
    tag = jtInt64;
    break;
  case 0x13:
    tag = jtDecimal128;
    break;
  case 0x7F:
    tag = jtMaxKey;
    break;
  case 0xFF:
    tag = jtMinKey;
    break;
  // Any other type byte stops reading; the message shows the byte in decimal.
  default:
    throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                           {"TJSONBinaryReader.ReadTag", "Tag", IntToStr(type)}));
  }
  CurrentTag = tag;
  return tag;
}

// The minimum is 5 for objects and arrays (the size itself plus the closing zero). For code with
// scope it is 14: two lengths, an empty string's zero and an empty scope document. The minimum
// test runs first, so size is at least 5 when the unsigned subtraction runs and cannot wrap.
// Example: size 20 with 15 bytes left throws, since 16 > 15.
int32_t TJSONBinaryReader::ReadDocumentSize(int32_t minimum) {
  int32_t size = Cursor.Int32();
  // The size counts its own four bytes; the rest must still be there.
  if (size < minimum || static_cast<size_t>(size) - 4 > Cursor.Remaining())
    throw JSONException("Invalid BSON length");
  return size;
}

std::span<const uint8_t> TJSONBinaryReader::ReadRawString(bool zeroTerminated) {
  if (zeroTerminated) {
    size_t n = Cursor.FindZero();
    auto text = Cursor.Take(n);
    if (!Cursor.AtEnd())
      Cursor.Byte();
    return text;
  }
  // The prefix counts the terminator: "abc" has 4, which yields 3 bytes and then a byte that must
  // be zero.
  int32_t n = Cursor.Int32();
  if (n < 1 || static_cast<size_t>(n) > Cursor.Remaining())
    throw JSONException("Invalid BSON length");
  auto text = Cursor.Take(static_cast<size_t>(n) - 1);
  if (Cursor.Byte() != 0)
    throw JSONException("Invalid BSON string");
  return text;
}

void TJSONBinaryReader::ReadElementName(std::string &name) {
  ReadRawString(true);
  name.clear();
}

void TJSONBinaryReader::ReadAnsiString(std::string &s, bool zeroTerminated, bool, int32_t &size) {
  auto text = ReadRawString(zeroTerminated);
  s.assign(reinterpret_cast<const char *>(text.data()), text.size());
  size = static_cast<int32_t>(text.size());
}

void TJSONBinaryReader::ReadWideString(std::u16string &w, bool zeroTerminated, bool unescape, int32_t &size) {
  std::string s;
  ReadAnsiString(s, zeroTerminated, unescape, size);
  w = Utf8ToUtf16(s);
}

void TJSONBinaryReader::ReadObjectId(TObjectIdBytes &id) {
  auto b = Cursor.Take(12);
  std::copy(b.begin(), b.end(), id.begin());
}

TDateTime TJSONBinaryReader::ReadDateTime() {
  return BSONMillisToDateTime(Cursor.Int64());
}

// In the payload the increment comes before the time. This reads the time and then rewinds, so
// ReadTimestampIncrement, called after it, consumes all 8 bytes.
int32_t TJSONBinaryReader::ReadTimestampTime() {
  size_t start = Cursor.Position();
  Cursor.Int32();
  int32_t time = Cursor.Int32();
  Cursor.Seek(start);
  return time;
}

int32_t TJSONBinaryReader::ReadTimestampIncrement() {
  int32_t increment = Cursor.Int32();
  Cursor.Int32();
  return increment;
}

void TJSONBinaryReader::ReadJavaCode(std::string &code, bool &hasScope, int32_t &size) {
  hasScope = false;
  ReadAnsiString(code, false, false, size);
}

int32_t TJSONBinaryReader::ReadBinary(TBytes &data, int32_t &subtype) {
  int32_t n = Cursor.Int32();
  if (n < 0 || static_cast<size_t>(n) + 1 > Cursor.Remaining())
    throw JSONException("Invalid BSON length");
  subtype = Cursor.Byte();
  auto b = Cursor.Take(static_cast<size_t>(n));
  data = TBytes(b.data(), b.size());
  return n;
}

void TJSONBinaryReader::ReadDecimal128(std::string &text) {
  TDecimal128 d;
  d.Low = static_cast<uint64_t>(Cursor.Int64());
  d.High = static_cast<uint64_t>(Cursor.Int64());
  text = Decimal128ToString(d);
}

} // namespace bigcommerce
