// BSON binary writer: element type bytes, payload layouts and the document size pass.
#include "messaging/bson_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/framework_exceptions.h"
#include "messaging/decimal128.h"
#include "messaging/json_text.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Marked noreturn, so the switches that end in it need no return after their default.
[[noreturn]] void InvalidTag(const char *method, TCRJSONTag tag) {
  throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s", {method, "Value.Tag", IntToStr(tag)}));
}

// Counts UTF-8 bytes, converting wide strings first, so the sizes are byte counts rather than
// UTF-16 units; a missing string counts as empty.
size_t Utf8Length(const TCRJSONString *s) {
  if (!s)
    return 0;
  return s->StringType == jsAnsiString ? s->GetAsAnsiString().size()
                                       : Utf16ToUtf8(s->GetAsWideString()).size();
}

// Names and regular expressions travel as zero-terminated strings: a zero byte inside would end the
// text early and turn the rest into elements.
size_t CStringLength(const TCRJSONString *s) {
  if (!s)
    return 0;
  std::string text = s->TCRJSONString::GetAsString();
  if (text.find('\0') != std::string::npos)
    throw JSONException("Invalid name: contains a zero byte");
  return text.size();
}

// Length of the decimal index used as an array element name: index 10 gives 2.
int32_t Digits(int i) {
  return static_cast<int32_t>(IntToStr(i).size());
}

// A generic number takes its byte from ClassifyBSONNumber, the same test CalcSize and WriteNumber
// use, so the type byte and the payload width agree.
uint8_t TypeByte(const TCRJSONValue *value) {
  switch (value->Tag) {
  case jtDouble:
    return 0x01;
  case jtString:
    return 0x02;
  case jtObject:
    return 0x03;
  case jtArray:
    return 0x04;
  case jtBinary:
    return 0x05;
  case jtUndefined:
    return 0x06;
  case jtObjectId:
    return 0x07;
  case jtBoolean:
    return 0x08;
  case jtDateTime:
    return 0x09;
  case jtNull:
    return 0x0A;
  case jtRegex:
    return 0x0B;
  case jtDBPointer:
    return 0x0C;
  case jtJavaCode:
    return 0x0D;
  case jtJavaScopeCode:
    return 0x0F;
  case jtInt32:
    return 0x10;
  case jtTimestamp:
    return 0x11;
  case jtInt64:
    return 0x12;
  case jtDecimal128:
    return 0x13;
  case jtMaxKey:
    return 0x7F;
  case jtMinKey:
    return 0xFF;
  case jtNumber: {
    auto *n = static_cast<const TCRJSONNumber *>(value);
    return ClassifyBSONNumber(n->Value, n->NumberKind).Type;
  }
  default:
    InvalidTag("TJSONBinaryWriter.WriteTag", value->Tag);
  }
}

// Milliseconds from 0001-01-01 to 1970-01-01.
int64_t EpochMillis() {
  // Computed once, on first use.
  static const int64_t epoch = TimeStampToMSecs(DateTimeToTimeStamp(UnixDateDelta));
  return epoch;
}

constexpr int64_t kMillisPerDay = 86400000;

} // namespace

// Unless the kind asks for a double, text that parses as a 64-bit integer becomes int32 (0x10)
// when it fits and the kind is not jtInt64, and int64 (0x12) otherwise: "42" gives 0x10 and
// "3000000000" gives 0x12. Anything else, such as "1e3", stays a double (0x01) after a comma is
// read as a decimal point, so "1,5" gives 1.5.
TBSONNumber ClassifyBSONNumber(const std::string &text, TCRJSONTag kind) {
  TBSONNumber r{0x01, 0, 0.0};
  if (kind != jtDouble && TryDecimalStrToInt64(text, r.Integer)) {
    r.Type = (kind == jtInt64 || r.Integer < INT32_MIN || r.Integer > INT32_MAX) ? 0x12 : 0x10;
    return r;
  }
  // Exponent forms and integers beyond 64 bits are written as doubles.
  std::string s = StringReplace(text, ",", ".", rfReplaceAll);
  // Beyond the double range a number is an infinity (or a zero), as the readers take it back.
  if (!NumberTextToDouble(s, r.Double))
    throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
  return r;
}

// Dates in the supported range go through the time-stamp conversion, measured from the Unix epoch.
// Others take the day count from the Unix epoch times 86,400,000, rounded: 1.5 days gives
// 129,600,000. A magnitude at or beyond 9.2e18, or a NaN (which fails the negated test), throws
// rather than reaching the cast.
int64_t DateTimeToBSONMillis(TDateTime value) {
  if (value >= MinDateTime && value <= MaxDateTime + 1)
    return TimeStampToMSecs(DateTimeToTimeStamp(value)) - EpochMillis();
  double ms = std::round((value - UnixDateDelta) * kMillisPerDay);
  if (!(std::fabs(ms) < 9.2e18))
    throw JSONException("Invalid DateTime");
  return static_cast<int64_t>(ms);
}

// Counts within about 400,000 years of the epoch whose total from 0001-01-01 reaches one day use
// the time-stamp conversion. The rest fall back to the linear day formula, the inverse of the one
// in DateTimeToBSONMillis. Example: 0 takes the time-stamp path, since EpochMillis is far above
// one day.
TDateTime BSONMillisToDateTime(int64_t millis) {
  constexpr int64_t limit = 400000LL * 365 * kMillisPerDay;
  if (millis > -limit && millis < limit) {
    int64_t total = millis + EpochMillis();
    if (total >= kMillisPerDay)
      return TimeStampToDateTime(MSecsToTimeStamp(total));
  }
  return UnixDateDelta + static_cast<double>(millis) / kMillisPerDay;
}

// Returns the payload size of a value without its own type byte, recursing into children; a pair
// also counts its value's type byte. Objects, arrays and code with scope record their total
// through SetValueSize. A document is its 4-byte size, its elements and a closing zero, hence the
// start at 5.
int32_t TJSONBinaryWriter::CalcSize(TCRJSONValue *value) {
  switch (value->Tag) {
  case jtObject: {
    auto *o = static_cast<TCRJSONObject *>(value);
    int64_t size = 5;
    for (const auto &p : o->Pairs)
      size += CalcSize(p.get());
    value->SetValueSize(static_cast<int32_t>(size));
    return static_cast<int32_t>(size);
  }
  case jtArray: {
    auto *a = static_cast<TCRJSONArray *>(value);
    int64_t size = 5;
    // Each entry adds its type byte, its decimal index name and that name's zero: [true] totals 5
    // + 1 + 1 + 1 + 1 = 9.
    for (size_t i = 0; i < a->Elements.size(); ++i)
      size += 1 + Digits(static_cast<int>(i)) + 1 + CalcSize(a->Elements[i].get());
    value->SetValueSize(static_cast<int32_t>(size));
    return static_cast<int32_t>(size);
  }
  case jtPair: {
    // Type byte, name, its zero, then the value's payload; a pair without a value adds nothing
    // more.
    auto *p = static_cast<TCRJSONPair *>(value);
    return static_cast<int32_t>(1 + CStringLength(p->Name.get()) + 1 +
                                (p->Value ? CalcSize(p->Value.get()) : 0));
  }
  case jtString:
    // A 4-byte length, the UTF-8 bytes and a zero: "abc" gives 8.
    return static_cast<int32_t>(Utf8Length(static_cast<TCRJSONString *>(value)) + 5);
  case jtJavaCode:
    return static_cast<int32_t>(Utf8Length(static_cast<TCRJSONJavaCode *>(value)->Code.get()) + 5);
  case jtNumber: {
    auto *n = static_cast<TCRJSONNumber *>(value);
    return ClassifyBSONNumber(n->Value, n->NumberKind).Type == 0x10 ? 4 : 8;
  }
  case jtBoolean:
    return 1;
  case jtNull:
  case jtUndefined:
  case jtMinKey:
  case jtMaxKey:
    return 0;
  case jtObjectId:
    return 12;
  case jtInt32:
    return 4;
  case jtInt64:
  case jtDateTime:
  case jtTimestamp:
  case jtDouble:
    return 8;
  case jtDecimal128: {
    // Checked here, before anything is written, so a bad text leaves no partial element behind.
    TDecimal128 d;
    if (!Decimal128FromString(static_cast<TCRJSONDecimal128 *>(value)->Value, d))
      throw JSONException("Invalid Decimal128");
    return 16;
  }
  case jtJavaScopeCode: {
    auto *c = static_cast<TCRJSONJavaScopeCode *>(value);
    // An absent scope counts as an empty document of 5 bytes. The total is its length, the string
    // length, the code, its zero and the scope: code "x" without scope gives 4 + 4 + 1 + 1 + 5 =
    // 15.
    int32_t scope = c->Scope ? CalcSize(c->Scope.get()) : 5;
    int32_t size = static_cast<int32_t>(4 + 4 + Utf8Length(c->Code.get()) + 1 + scope);
    value->SetValueSize(size);
    return size;
  }
  case jtRegex: {
    auto *r = static_cast<TCRJSONRegex *>(value);
    // Two zero-terminated texts; CStringLength refuses a zero inside either one.
    return static_cast<int32_t>(CStringLength(r->Pattern.get()) + 1 + CStringLength(r->Options.get()) + 1);
  }
  case jtBinary: {
    auto *b = static_cast<TCRJSONBinary *>(value);
    // A 4-byte length and a subtype byte come before the data.
    return static_cast<int32_t>((b->Data ? b->Data->Value.size() : 0) + 5);
  }
  case jtDBPointer:
    // A length-prefixed string (4 + bytes + zero) and a 12-byte ObjectId: 5 + 12.
    return static_cast<int32_t>(Utf8Length(static_cast<TCRJSONDBPointer *>(value)->Ref.get()) + 17);
  default:
    InvalidTag("TJSONBinaryWriter.CalcSize", value->Tag);
  }
}

void TJSONBinaryWriter::WriteTag(const TCRJSONValue *value) {
  WriteRawByte(TypeByte(value));
}

void TJSONBinaryWriter::WriteElementIndex(int index) {
  // c_str ends in a zero, so size + 1 writes the index name with its terminator: 12 gives "12" and
  // a zero.
  std::string s = IntToStr(index);
  WriteRaw(s.c_str(), s.size() + 1);
}

void TJSONBinaryWriter::WriteNumber(const std::string &text, TCRJSONTag kind) {
  TBSONNumber n = ClassifyBSONNumber(text, kind);
  if (n.Type == 0x01)
    WriteDouble(n.Double);
  else if (n.Type == 0x12)
    WriteRawInt64(n.Integer);
  else
    WriteRawInt32(static_cast<int32_t>(n.Integer));
}

void TJSONBinaryWriter::WriteAnsiString(const std::string &s, bool withLength, bool) {
  // The prefix counts the terminator: "abc" writes 4, then the three bytes and a zero. The escape
  // flag is not used.
  if (withLength)
    WriteRawInt32(static_cast<int32_t>(s.size()) + 1);
  WriteRaw(s.c_str(), s.size() + 1);
}

void TJSONBinaryWriter::WriteWideString(const std::u16string &w, bool withLength, bool escape) {
  WriteAnsiString(Utf16ToUtf8(w), withLength, escape);
}

void TJSONBinaryWriter::WriteDateTime(TDateTime value) {
  WriteRawInt64(DateTimeToBSONMillis(value));
}

void TJSONBinaryWriter::WriteRegex(const std::string &pattern, const std::string &options) {
  WriteRaw(pattern.c_str(), pattern.size() + 1);
  WriteRaw(options.c_str(), options.size() + 1);
}

void TJSONBinaryWriter::WriteTimestamp(const TCRJSONTimestamp *value) {
  // Increment before time, the order ReadTimestampIncrement and ReadTimestampTime expect; a
  // missing part is written as 0.
  WriteRawInt32(value->Increment ? value->Increment->Value : 0);
  WriteRawInt32(value->Time ? value->Time->Value : 0);
}

void TJSONBinaryWriter::WriteBinary(const TBytes &data, uint8_t subtype) {
  // The length covers the data only, not the subtype byte.
  WriteRawInt32(static_cast<int32_t>(data.size()));
  WriteRawByte(subtype);
  WriteRawBytes(data);
}

void TJSONBinaryWriter::WriteDouble(double value) {
  // The double's bit pattern is copied into an integer and written through the 64-bit path.
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  WriteRawInt64(static_cast<int64_t>(bits));
}

// A text that is no decimal128 is refused before any byte of the payload is written, so the output
// never holds an element without its payload.
void TJSONBinaryWriter::WriteDecimal128(const std::string &text) {
  TDecimal128 d;
  if (!Decimal128FromString(text, d))
    throw JSONException("Invalid Decimal128");
  WriteRawInt64(static_cast<int64_t>(d.Low));
  WriteRawInt64(static_cast<int64_t>(d.High));
}

} // namespace bigcommerce
