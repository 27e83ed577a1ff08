// Parameter values to and from the engine, one conversion per data type.
#include "engine/adonet_param_desc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "engine/adonet_api.h"
#include "engine/adonet_connection.h"
#include "engine/adonet_wrappers.h"
#include "rtl/bcd.h"
#include "rtl/datetime.h"
#include "rtl/format.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"
#include "rtl/variant.h"

namespace bigcommerce {

namespace {

// Raised by GetDbType, WriteValue and ReadValue when a data type has no case of its own, so a type
// the engine cannot take fails before any value is bound or read.
[[noreturn]] void RaiseUnsupportedDataType() {
  throw Exception("Unsupported data type");
}

// Longest decimal text taken from the engine.
constexpr size_t MaxDecimalText = 255;

// Currency and BCD values are formatted with a '.' point and no thousands separator, so the first
// '.' or ',' that ReplaceDecimalSeparator finds is the decimal point.
TFormatSettings PointSettings() {
  TFormatSettings fs = TFormatSettings::Create();
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = 0;
  return fs;
}

// Swaps the point of the formatted text for the separator from AdoNetLoadTimeDecimalSeparator
// before binding; for example "12.5" becomes "12,5" when that separator is ','.
std::string OutgoingDecimal(const std::string &text) {
  return ReplaceDecimalSeparator(text, AdoNetLoadTimeDecimalSeparator());
}

// Engine decimal text becomes UTF-8 with the process's own separator, so StrToCurr and StrToBcd
// with DefaultFormatSettings can parse it.
std::string IncomingDecimal(const std::u16string &text) {
  return ReplaceDecimalSeparator(Utf16ToUtf8(text), DefaultFormatSettings().DecimalSeparator);
}

Currency IncomingCurrency(const std::u16string &text) {
  return StrToCurr(IncomingDecimal(text), DefaultFormatSettings());
}

// The descriptor's text form of timestamps: "yyyy-mm-dd hh:nn:ss.zzz", whatever the process settings.
const TFormatSettings &TimeStampTextSettings() {
  // Built once on first use and shared by every later parse, so the process's date settings never
  // change how descriptor timestamps are read.
  static const TFormatSettings fs = [] {
    TFormatSettings f = TFormatSettings::Create();
    f.DateSeparator = '-';
    f.ShortDateFormat = "yyyy-mm-dd";
    f.TimeSeparator = ':';
    f.DecimalSeparator = '.';
    return f;
  }();
  return fs;
}

// Only these three string kinds are parsed as timestamp text; any other kind is converted through
// AsDateTime.
bool IsText(const Variant &value) {
  return value.VType() == varString || value.VType() == varUString || value.VType() == varOleStr;
}

TSQLTimeStamp ParseTimeStamp(const std::string &text) {
  TSQLTimeStamp ts;
  if (!TryStrToSQLTimeStampFmt(text, ts, TimeStampTextSettings()))
    throw EConvertError("Could not parse SQL TimeStamp string");
  return ts;
}

TDateTime TimeStampOf(const Variant &value) {
  return IsText(value) ? SQLTimeStampToDateTime(ParseTimeStamp(VarToStr(value))) : value.AsDateTime();
}

// "<timestamp> +hh:mm" or "-hh:mm"; a text without an offset is at offset 0.
TSQLTimeStampOffset TimeStampOffsetOf(const Variant &value) {
  // A value that is not text is converted directly, and its offset minutes are whatever
  // DateTimeToSQLTimeStampOffset sets.
  if (!IsText(value))
    return DateTimeToSQLTimeStampOffset(value.AsDateTime());
  const std::string text = Trim(VarToStr(value));
  // The offset, when present, is the word after the last blank. For "<stamp> 10:00:00.000" with no
  // offset, the zone is "10:00:00.000", which fails the six-character test below, so the whole
  // text is parsed as the timestamp at offset 0.
  const size_t blank = text.rfind(' ');
  std::string zone = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  int minutes = 0;
  std::string stamp = text;
  // Gives the digit at position i of the zone, or -1 for any other character, so a single negative
  // result in the min below rejects the whole zone.
  auto digit = [&](size_t i) { return zone[i] >= '0' && zone[i] <= '9' ? zone[i] - '0' : -1; };
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const int hh = digit(1) * 10 + digit(2), mm = digit(4) * 10 + digit(5);
    if (std::min({digit(1), digit(2), digit(4), digit(5)}) < 0 || mm > 59)
      throw EConvertError("Could not parse SQL TimeStamp Offset string");
    // The sign covers hours and minutes together: "-01:30" gives -(60 + 30) = -90 minutes, and
    // "+05:30" gives 330.
    minutes = (zone[0] == '-' ? -1 : 1) * (hh * 60 + mm);
    // The zone is cut off only when it is valid; otherwise ParseTimeStamp sees the full text.
    stamp = text.substr(0, blank);
  }
  // The stamp part is converted on its own, and the offset parsed above is then set on the result
  // through SetSQLTimeStampOffsetMinutes.
  TSQLTimeStampOffset ts = DateTimeToSQLTimeStampOffset(SQLTimeStampToDateTime(ParseTimeStamp(stamp)));
  SetSQLTimeStampOffsetMinutes(ts, minutes);
  return ts;
}

// The message names the Variant's own type, the target type the setter expects and the parameter.
// For example, an int64 value bound to dtInt8 reports varShortInt as the target.
[[noreturn]] void RaiseParamOverflow(const Variant &v, TVarType to, const std::string &param) {
  throw EVariantOverflowError("Arithmetic overflow converting variant of type (" + VarTypeAsText(v.VType()) +
                              ") into type (" + VarTypeAsText(to) + ") for parameter \"" + param + "\"");
}

// The value as the setter's integer type; a value outside the type's range raises instead of
// reaching the engine wrapped.
template <class T> T CheckedInteger(const Variant &v, TVarType to, const std::string &param) {
  // A varUInt64 value is read unsigned, so values above INT64_MAX are compared without going
  // through AsInt64. For example, 300 against uint8_t raises because 300 > 255.
  if (v.VType() == varUInt64) {
    const uint64_t u = v.AsUInt64();
    if (u > uint64_t(std::numeric_limits<T>::max()))
      RaiseParamOverflow(v, to, param);
    return T(u);
  }
  // Every other kind is read as a signed 64-bit value and range-checked before it is narrowed.
  const int64_t i = v.AsInt64();
  // For an unsigned target, a negative value raises, so -1 never becomes 255 for uint8_t. The
  // upper bound is compared in uint64_t because uint64_t's maximum does not fit int64_t.
  if constexpr (std::is_unsigned_v<T>) {
    if (i < 0 || uint64_t(i) > uint64_t(std::numeric_limits<T>::max()))
      RaiseParamOverflow(v, to, param);
  } else if (i < int64_t(std::numeric_limits<T>::min()) || i > int64_t(std::numeric_limits<T>::max())) {
    RaiseParamOverflow(v, to, param);
  }
  return T(i);
}

// A finite double too large for a single raises; infinities and NaN pass as they are.
float CheckedSingle(const Variant &v, const std::string &param) {
  // Example: 1e39 exceeds the float maximum of about 3.4e38 and raises, while 1e-50 is in range by
  // this test and rounds to 0 in the cast.
  const double d = v.AsDouble();
  if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
    RaiseParamOverflow(v, varSingle, param);
  return float(d);
}

} // namespace

// Only the first '.' or ',' is replaced, and text with neither is returned unchanged; for example
// "1,5" with '.' becomes "1.5".
std::string ReplaceDecimalSeparator(std::string text, char separator) {
  size_t pos = text.find_first_of(".,");
  if (pos != std::string::npos)
    text[pos] = separator;
  return text;
}

// Hours and minutes come from the absolute offset and the sign is written on its own, so -30
// minutes prints as "-00:30" rather than losing its sign in a zero hour.
std::string SQLTimeStampOffsetText(TDateTime value, int offsetMinutes) {
  TSQLTimeStamp ts = DateTimeToSQLTimeStamp(value);
  const int magnitude = std::abs(offsetMinutes);
  return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d %s%.2d:%.2d",
                {int(ts.Year), int(ts.Month), int(ts.Day), int(ts.Hour), int(ts.Minute), int(ts.Second),
                 int(ts.Fractions), offsetMinutes < 0 ? "-" : "+", magnitude / 60, magnitude % 60});
}

// String types take their DbType from SubDataType: an XML subtype gives dbtXml, a fixed-string
// subtype gives dbtStringFixedLength, and anything else gives dbtString.
uint8_t TAdoNetParamDesc::GetDbType() const {
  switch (DataType) {
  case dtString:
  case dtHeapString:
  case dtWideString:
  case dtHeapWideString:
    if (SubDataType == dtXML)
      return dbtXml;
    return SubDataType == dtFixedString ? dbtStringFixedLength : dbtString;
  case dtFixedString:
  case dtFixedWideString:
    return dbtStringFixedLength;
  // Every integer of 32 bits or fewer, signed or unsigned, maps to dbtInt32; the header declares
  // no narrower integer code.
  case dtInt8:
  case dtInt16:
  case dtInt32:
  case dtUInt8:
  case dtUInt16:
    return dbtInt32;
  case dtInt64:
    return dbtInt64;
  case dtUInt32:
    return dbtUInt32;
  case dtUInt64:
    return dbtUInt64;
  case dtSingle:
  case dtDouble:
  case dtFmtBCD:
    return dbtDouble;
  case dtCurrency:
  case dtBCD:
    return dbtCurrency;
  case dtDate:
    return dbtDate;
  case dtTime:
    return dbtTime;
  case dtDateTime:
  case dtSQLTimeStamp:
    return dbtDateTime;
  case dtSQLTimeStampOffset:
    return dbtDateTimeOffset;
  case dtBoolean:
    return dbtBoolean;
  case dtBytes:
  case dtVarBytes:
  case dtBlob:
    return dbtBinary;
  case dtMemo:
  case dtWideMemo:
    return dbtString;
  case dtGuid:
    return dbtGuid;
  case dtXML:
    return dbtXml;
  // Any other data type raises here. WriteValue, ReadValue and AddPlainValue call this method
  // first for that check alone and discard its result.
  default:
    RaiseUnsupportedDataType();
  }
}

// Sets only the DbType; WriteValue or AddPlainValue binds the value separately.
void TAdoNetParamDesc::WriteDbType(const IAdoNetParameterPtr &param) const {
  param->SetParameterDbType(GetDbType());
}

// Gives null when the value holds no object reference, and raises "Cannot convert type" when the
// object is not a TBlob.
TBlob *TAdoNetParamDesc::GetBlobValue() const {
  if (Value.VType() != varObjectRef)
    return nullptr;
  auto *blob = dynamic_cast<TBlob *>(static_cast<TSharedObject *>(Value.VPointer()));
  if (!blob)
    throw Exception("Cannot convert type");
  return blob;
}

// dtMemo blobs hold UTF-8 and are widened for the engine, dtWideMemo blobs already hold UTF-16,
// and every other object type is sent as raw bytes.
void TAdoNetParamDesc::WriteBlobValue(const IAdoNetParameterPtr &param, uint16_t dataType, TBlob *blob) {
  if (dataType == dtMemo)
    param->SetParameterAsString(Utf8ToUtf16(blob->GetAsString()));
  else if (dataType == dtWideMemo)
    param->SetParameterAsString(blob->GetAsWideString());
  else
    param->SetParameterAsBytes(blob->GetAsBytes());
}

// Mirrors WriteBlobValue with the same three cases; the engine's UTF-16 string is narrowed to
// UTF-8 only for dtMemo.
void TAdoNetParamDesc::ReadBlobValue(const IAdoNetParameterPtr &param, uint16_t dataType, TBlob *blob) {
  if (dataType == dtMemo)
    blob->SetAsString(Utf16ToUtf8(param->GetParameterAsString()));
  else if (dataType == dtWideMemo)
    blob->SetAsWideString(param->GetParameterAsString());
  else
    blob->SetAsBytes(param->GetParameterAsBytes());
}

// Only text, 64-bit integer, double and boolean types qualify; for any other type it returns false
// and adds nothing to values.
bool TAdoNetParamDesc::AddPlainValue(TParameterValues &values, void *handle) const {
  const uint16_t dataType = DataType;
  switch (dataType) {
  case dtString:
  case dtHeapString:
  case dtFixedString:
  case dtWideString:
  case dtHeapWideString:
  case dtFixedWideString:
  case dtInt64:
  case dtDouble:
  case dtBoolean:
    break;
  default:
    return false;
  }
  // As WriteValue sends them, one call for all.
  GetDbType();
  // A by-reference Variant is dereferenced into this local; otherwise the value is used in place
  // without a copy.
  Variant held;
  if (Value.IsByRef())
    held = Value.Deref();
  const Variant &v = Value.IsByRef() ? held : Value;
  // Empty and Null Variants both become the engine's null kind, whatever the data type.
  if (VarIsEmptyOrNull(v))
    values.Add(handle, TParameterValues::kNull);
  else if (dataType == dtInt64)
    values.Add(handle, TParameterValues::kInteger, CheckedInteger<int64_t>(v, varInt64, Name));
  else if (dataType == dtDouble)
    values.Add(handle, TParameterValues::kDouble, 0, v.AsDouble());
  else if (dataType == dtBoolean)
    values.Add(handle, TParameterValues::kBoolean, v.AsBoolean() ? 1 : 0);
  else
    values.AddText(handle, v.AsUString());
  return true;
}

// The steps run in this order: blob types are handled first, then the data type is checked, then a
// null value clears the parameter, and only a non-null value reaches the per-type switch.
void TAdoNetParamDesc::WriteValue(const IAdoNetParameterPtr &param) {
  const uint16_t dataType = DataType;
  // dtObjectTyped35 is kept out of the blob path and goes through the ordinary path below.
  if (IsObjectDataType() && dataType != dtObjectTyped35) {
    // A LOB descriptor without a blob has no content to send: the engine gets null.
    if (TBlob *blob = GetBlobValue())
      WriteBlobValue(param, dataType, blob);
    else
      ClearEngineValue(param);
    return;
  }
  GetDbType(); // refuses a data type the engine cannot take, also for a null value
  // The value itself unless it is held by reference: a text is not copied once more per execution.
  Variant held;
  if (Value.IsByRef())
    held = Value.Deref();
  const Variant &v = Value.IsByRef() ? held : Value;
  // A null or empty value clears the engine parameter instead of binding a default for the data
  // type.
  if (VarIsEmptyOrNull(v)) {
    ClearEngineValue(param);
    return;
  }
  switch (dataType) {
  case dtString:
  case dtHeapString:
  case dtFixedString:
    param->SetParameterAsString(v.AsUString());
    break;
  case dtWideString:
  case dtHeapWideString:
  case dtFixedWideString:
    param->SetParameterAsString(v.AsUString());
    break;
  // Each integer is range-checked against its setter's width; the Variant type passed in only
  // names the target in an overflow message.
  case dtInt8:
    param->SetParameterAsSByte(CheckedInteger<int8_t>(v, varShortInt, Name));
    break;
  case dtInt16:
    param->SetParameterAsInt16(CheckedInteger<int16_t>(v, varSmallint, Name));
    break;
  case dtInt32:
    param->SetParameterAsInt32(CheckedInteger<int32_t>(v, varInteger, Name));
    break;
  case dtInt64:
    param->SetParameterAsInt64(CheckedInteger<int64_t>(v, varInt64, Name));
    break;
  case dtUInt8:
    param->SetParameterAsByte(CheckedInteger<uint8_t>(v, varByte, Name));
    break;
  case dtUInt16:
    param->SetParameterAsUInt16(CheckedInteger<uint16_t>(v, varWord, Name));
    break;
  case dtUInt32:
    param->SetParameterAsUInt32(CheckedInteger<uint32_t>(v, varLongWord, Name));
    break;
  case dtUInt64:
    param->SetParameterAsUInt64(CheckedInteger<uint64_t>(v, varUInt64, Name));
    break;
  case dtSingle:
    param->SetParameterAsFloat(CheckedSingle(v, Name));
    break;
  case dtDouble:
    param->SetParameterAsDouble(v.AsDouble());
    break;
  case dtCurrency:
  case dtBCD:
    // Currency and BCD values go as text, formatted with a '.' point and then given the engine's
    // separator; for example "12.5" becomes "12,5" when that separator is ','.
    param->SetParameterAsCurrency(Utf8ToUtf16(OutgoingDecimal(CurrToStr(v.AsCurrency(), PointSettings()))));
    break;
  case dtFmtBCD:
    // dtFmtBCD values go as decimal text in the same way, so every digit of the BCD is kept rather
    // than a double's approximation.
    param->SetParameterAsDecimal(Utf8ToUtf16(OutgoingDecimal(BcdToStr(v.AsBcd(), PointSettings()))));
    break;
  case dtDate:
  case dtTime:
  case dtDateTime:
    // Date, time and datetime are all sent as ticks of one TDateTime; no text is parsed here,
    // since AsDateTime does the conversion.
    param->SetParameterAsCharpTicks(DateTimeToTicks(v.AsDateTime()));
    break;
  case dtSQLTimeStamp:
    // dtSQLTimeStamp also accepts text in the descriptor's "yyyy-mm-dd hh:nn:ss.zzz" form, which
    // TimeStampOf parses.
    param->SetParameterAsCharpTicks(DateTimeToTicks(TimeStampOf(v)));
    break;
  case dtSQLTimeStampOffset: {
    // The ticks and the offset minutes are sent as two values; a text value such as "<stamp>
    // -01:30" gives -90 minutes.
    const TSQLTimeStampOffset ts = TimeStampOffsetOf(v);
    param->SetParameterAsCharpTicksOffset(DateTimeToTicks(SQLTimeStampOffsetToDateTime(ts)),
                                          SQLTimeStampOffsetMinutes(ts));
    break;
  }
  case dtBoolean:
    param->SetParameterAsBoolean(v.AsBoolean());
    break;
  // VariantToBytes copies the bytes out of the Variant, and they are moved into the TBytes handed
  // to the engine.
  case dtBytes:
  case dtVarBytes: {
    std::vector<uint8_t> bytes = VariantToBytes(v);
    param->SetParameterAsBytes(TBytes(std::move(bytes)));
    break;
  }
  case dtGuid:
    param->SetParameterAsGuid(v.AsUString());
    break;
  case dtXML:
    param->SetParameterAsXML(v.AsUString());
    break;
  default:
    RaiseUnsupportedDataType();
  }
}

// Blob types fill the descriptor's own blob. Every other type checks the engine's null flag, calls
// the per-type getter, and stores the result with a single SetValue.
void TAdoNetParamDesc::ReadValue(const IAdoNetParameterPtr &param) {
  const uint16_t dataType = DataType;
  if (IsObjectDataType() && dataType != dtObjectTyped35) {
    // A LOB descriptor with no blob yet gets one from CreateObject; if that still yields no TBlob,
    // the data type is refused.
    if (!GetBlobValue())
      CreateObject();
    TBlob *blob = GetBlobValue();
    if (!blob)
      RaiseUnsupportedDataType();
    ReadBlobValue(param, dataType, blob);
    return;
  }
  GetDbType();
  // A null engine value stores a Null Variant, and no getter is called.
  if (param->GetParameterIsDBNull()) {
    SetValue(Variant::Null());
    return;
  }
  Variant v;
  switch (dataType) {
  case dtString:
  case dtHeapString:
  case dtFixedString:
    // The dtString family is kept as UTF-8 strings and the wide family as UTF-16; WriteValue uses
    // the same string setter for both.
    v = Variant(Utf16ToUtf8(param->GetParameterAsString()));
    break;
  case dtWideString:
  case dtHeapWideString:
  case dtFixedWideString:
    v = Variant(param->GetParameterAsString());
    break;
  case dtInt8:
    v = Variant(param->GetParameterAsSByte());
    break;
  case dtInt16:
    v = Variant(param->GetParameterAsInt16());
    break;
  case dtInt32:
    v = Variant(param->GetParameterAsInt32());
    break;
  case dtInt64:
    v = Variant(param->GetParameterAsInt64());
    break;
  case dtUInt8:
    v = Variant(param->GetParameterAsByte());
    break;
  case dtUInt16:
    v = Variant(param->GetParameterAsUInt16());
    break;
  case dtUInt32:
    v = Variant(param->GetParameterAsUInt32());
    break;
  case dtUInt64:
    v = Variant(param->GetParameterAsUInt64());
    break;
  case dtSingle:
    v = Variant(param->GetParameterAsFloat());
    break;
  case dtDouble:
    v = Variant(param->GetParameterAsDouble());
    break;
  case dtCurrency:
  case dtBCD:
    // The engine's currency text is parsed with the process's separator, as IncomingDecimal
    // prepares it.
    v = Variant(IncomingCurrency(param->GetParameterAsCurrency()));
    break;
  case dtFmtBCD: {
    std::u16string text = param->GetParameterAsDecimal();
    // Text beyond MaxDecimalText is dropped before parsing, so an oversized answer is parsed from
    // its first 255 characters only.
    if (text.size() > MaxDecimalText)
      text.resize(MaxDecimalText);
    // Kept as the decimal's exact text until the run-time library has a decimal Variant kind.
    v = Variant(BcdToStr(StrToBcd(IncomingDecimal(text), DefaultFormatSettings()), DefaultFormatSettings()));
    break;
  }
  case dtDate:
  case dtTime:
  case dtDateTime:
  case dtSQLTimeStamp:
    // All four kinds come back as a date Variant; a dtSQLTimeStamp is not rebuilt as a timestamp
    // struct.
    v = Variant::FromDate(TicksToDateTime(param->GetParameterAsCharpTicks()));
    break;
  case dtSQLTimeStampOffset: {
    int32_t offset = 0;
    const int64_t ticks = param->GetParameterAsCharpTicksOffset(offset);
    // The offset value is kept as text from SQLTimeStampOffsetText, which TimeStampOffsetOf parses
    // again when the value is written back.
    v = Variant(SQLTimeStampOffsetText(TicksToDateTime(ticks), offset));
    break;
  }
  case dtBoolean:
    v = Variant(param->GetParameterAsBoolean());
    break;
  case dtBytes:
  case dtVarBytes: {
    TBytes bytes = param->GetParameterAsBytes();
    // An empty byte array passes a null pointer with length 0 instead of indexing the empty
    // vector.
    v = BytesToVariant(bytes.empty() ? nullptr : &bytes[0], bytes.size());
    break;
  }
  case dtGuid:
    v = Variant(Utf16ToUtf8(param->GetParameterAsGuid()));
    break;
  case dtXML:
    v = Variant(Utf16ToUtf8(param->GetParameterAsXML()));
    break;
  default:
    RaiseUnsupportedDataType();
  }
  // Reached only when a case has set v, because the default case raises first.
  SetValue(v);
}

} // namespace bigcommerce
