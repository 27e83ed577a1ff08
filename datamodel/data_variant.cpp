// Field values as Variants: a slot's record form read into a Variant and a Variant written into a
// slot, and the field-level wrappers that add nullness, child fields and mapped values.
#include <cmath>
#include <cstring>

#include "datamodel/blob.h"
#include "datamodel/data.h"
#include "datamodel/data_helpers.h"
#include "datamodel/mem_data_assert.h"
#include "datamodel/slot_access.h"
#include "datamodel/sql_timestamp.h"
#include "datamodel/sql_timestamp_variant.h"
#include "datamodel/string_heap.h"
#include "datamodel/variant_object.h"
#include "foundation/bcd_helpers.h"
#include "foundation/byte_conversion.h"
#include "rtl/scope_guard.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

const char *const SCannotConvertType = "Cannot convert type";
const char *const SEmptyGuid = "{00000000-0000-0000-0000-000000000000}";

// True for kinds in the two numeric runs, varSmallint through varCurrency and varShortInt through
// varUInt64.
bool IsNumericKind(TVarType t) {
  return (t >= varSmallint && t <= varCurrency) || (t >= varShortInt && t <= varUInt64);
}
// The three string kinds that the converters parse as text.
bool IsTextKind(TVarType t) {
  return t == varString || t == varUString || t == varOleStr;
}

// The shared failure of every conversion the switches cannot make; because it always throws,
// callers need no value after it.
[[noreturn]] void Refuse() {
  throw EConvertError(SCannotConvertType);
}

// Reads a blob's content, through its rollback copy when asked and it has one.
template <typename F> Variant ReadBlobValue(TBlob *blob, bool useRollback, F read) {
  // A missing blob and a null blob both read as a null Variant, so the reader callback is only
  // handed a live blob.
  if (!blob || blob->IsNull())
    return Variant::Null();
  // The view is switched only when it is not already on the rollback copy; a blob already in that
  // view is read as it stands and left in it.
  const bool switchView = useRollback && !blob->GetUseRollback() && blob->HasRollback();
  if (!switchView)
    return read(*blob);
  blob->SetUseRollback(true);
  // Finally puts the normal view back when the scope ends, even when read throws, so the blob does
  // not stay switched after this call.
  auto restore = Finally([&] { blob->SetUseRollback(false); });
  return read(*blob);
}

// A floating value for the float codes: rounded to `scale` for floating kinds and text unless asked not to.
double FloatOf(const Variant &v, int scale, bool keepPrecision) {
  const TVarType t = v.VType();
  // Floating and currency sources are rounded by RoundToScale to `scale` digits unless
  // keepPrecision is set.
  if (t == varSingle || t == varDouble || t == varCurrency)
    return keepPrecision ? v.AsDouble() : TData::RoundToScale(v.AsDouble(), scale);
  // Other numeric kinds are taken as they are, with no rounding.
  if (IsNumericKind(t))
    return v.AsDouble();
  // Text is parsed first and then rounded in the same way as a floating source.
  if (IsTextKind(t)) {
    const double d = StrToFloat(v.AsString());
    return keepPrecision ? d : TData::RoundToScale(d, scale);
  }
  // Any other kind raises EConvertError.
  Refuse();
}

// An integer value for the integer codes: numeric kinds as they are, text as a 32-bit whole number.
int64_t IntegerOf(const Variant &v) {
  const TVarType t = v.VType();
  if (IsNumericKind(t))
    return v.AsInt64();
  if (IsTextKind(t))
    return StrToInt(v.AsString());
  Refuse();
}

// The bytes of a one-dimensional byte array Variant, checked against the slot's capacity.
std::pair<const uint8_t *, size_t> BytesOf(const Variant &v, size_t maxLen) {
  // Only a byte array passes; a string or any other kind fails the assertion.
  MemDataAssert(v.VType() == (varArray | varByte), "Invalid VType");
  // The element count comes from the inclusive bounds: bounds 0..4 give 5 bytes.
  const size_t count = size_t(VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1);
  // A longer array fails instead of being cut, unlike strings, which are truncated to maxLen.
  MemDataAssert(count <= maxLen, "Invalid data size");
  // The pointer aims into the Variant's own array, so it is valid only while that Variant lives;
  // callers copy from it at once.
  return {static_cast<const uint8_t *>(v.VArray()->Data()), count};
}

} // namespace

// Turns one slot's record form into a Variant. `data` points at the value itself, or at the stored
// pointer for heap, blob and object codes. `len` is the character or byte count from the length
// prefix, and the unnamed sub-type is not read. hasParent selects the date layout used for child
// fields, fixed picks which trim setting applies, and useRollback reads blobs through their
// rollback copy. Any code without a case throws EConvertError naming the code.
void TData::GetDataAsVariant(const void *data, uint16_t len, uint16_t dataType, uint16_t, bool hasParent,
                             bool fixed, Variant &value, bool useRollback) {
  // Fixed-length and variable-length strings follow separate trim settings.
  const bool trim = fixed ? TrimFixedChar : TrimVarChar;
  switch (dataType) {
  case dtString:
  case dtHeapString: {
    // For heap codes SlotChars reads through the stored pointer; a null pointer gives an empty
    // string whatever len says.
    const char *p = SlotChars<char>(data, dataType == dtHeapString);
    std::string s;
    if (trim)
      TrimmedAnsiString(s, p ? p : "", p ? len : 0);
    else if (p)
      s.assign(p, len);
    value = Variant(s);
    break;
  }
  case dtWideString:
  case dtHeapWideString: {
    // The same as the narrow case, with len counted in UTF-16 units.
    const char16_t *p = SlotChars<char16_t>(data, dataType == dtHeapWideString);
    std::u16string s;
    if (trim)
      TrimmedWideString(s, p ? p : u"", p ? len : 0);
    else if (p)
      s.assign(p, len);
    value = Variant(s);
    break;
  }
  case dtInt8:
    value = Variant(LoadSlot<int8_t>(data));
    break;
  case dtInt16:
    value = Variant(LoadSlot<int16_t>(data));
    break;
  case dtInt32:
    value = Variant(LoadSlot<int32_t>(data));
    break;
  case dtInt64:
    value = Variant(LoadSlot<int64_t>(data));
    break;
  case dtUInt8:
    value = Variant(LoadSlot<uint8_t>(data));
    break;
  case dtUInt16:
    value = Variant(LoadSlot<uint16_t>(data));
    break;
  case dtUInt32:
    value = Variant(LoadSlot<uint32_t>(data));
    break;
  case dtUInt64:
    value = Variant(LoadSlot<uint64_t>(data));
    break;
  case dtSingle:
    value = Variant(LoadSlot<float>(data));
    break;
  case dtDouble:
  case dtCurrency:
    value = Variant(LoadSlot<double>(data));
    break;
  case dtExtended: {
    // Only 10 bytes are read from the slot into x, and the result is handed on as a double.
    long double x = 0;
    std::memcpy(&x, data, 10);
    value = Variant(double(x));
    break;
  }
  case dtBCD:
    // A BCD slot holds the raw 64-bit currency value, so it becomes a Currency through FromRaw
    // with no scaling.
    value = Variant(Currency::FromRaw(LoadSlot<int64_t>(data)));
    break;
  case dtFmtBCD:
    // The decimal's text keeps every digit; it converts back through the BCD writers.
    value = Variant(BcdToStr(LoadSlot<TBcd>(data)));
    break;
  case dtDate: {
    int32_t day = 0;
    // The slot gives a day number, which is shifted by DateDelta before it becomes a Variant date.
    GetDateFromBuf(data, &day, hasParent, dfDate);
    value = Variant::FromDate(double(day - DateDelta));
    break;
  }
  case dtTime: {
    int32_t ms = 0;
    GetDateFromBuf(data, &ms, hasParent, dfTime);
    // The slot holds milliseconds, and dividing by the milliseconds in a day gives the day
    // fraction: 43200000 gives 0.5.
    value = Variant::FromDate(ms / 86400000.0);
    break;
  }
  case dtDateTime: {
    double ms = 0;
    GetDateFromBuf(data, &ms, hasParent, dfMSecs);
    // Milliseconds are truncated toward zero before conversion, so a fractional millisecond is
    // dropped.
    value = Variant::FromDate(TimeStampToDateTime(MSecsToTimeStamp(int64_t(std::trunc(ms)))));
    break;
  }
  case dtSQLTimeStamp:
  case dtSQLTimeStampOffset:
    // The timestamp kind keeps values a date cannot hold (a time without a date); the offset of
    // an offset field is not carried.
    value = VarSQLTimeStampCreate(LoadSlot<TSQLTimeStamp>(data));
    break;
  case dtBoolean:
    // Any nonzero 16-bit word reads as true.
    value = Variant(LoadSlot<uint16_t>(data) != 0);
    break;
  case dtBytes:
  case dtVarBytes:
    // Fixed and variable bytes are stored inline, so `data` is itself the first byte.
    value = BytesToVariant(static_cast<const uint8_t *>(data), len);
    break;
  case dtHeapVarBytes:
    // The heap slot holds a pointer; when len is 0 the pointer is not read and an empty value
    // results.
    value = BytesToVariant(len ? LoadSlot<const uint8_t *>(data) : nullptr, len);
    break;
  case dtBlob:
    value = ReadBlobValue(LoadSlot<TBlob *>(data), useRollback, [](TBlob &b) {
      const TBytes bytes = b.GetAsBytes();
      // An empty blob gives an empty byte Variant without taking the address of an element.
      return BytesToVariant(bytes.Length() ? &bytes[0] : nullptr, size_t(bytes.Length()));
    });
    break;
  case dtMemo:
    value = ReadBlobValue(LoadSlot<TBlob *>(data), useRollback,
                          [](TBlob &b) { return Variant(b.GetAsAnsiString()); });
    break;
  case dtWideMemo:
    value = ReadBlobValue(LoadSlot<TBlob *>(data), useRollback,
                          [](TBlob &b) { return Variant(b.GetAsWideString()); });
    break;
  case dtVariant: {
    auto *obj = LoadSlot<TVariantObject *>(data);
    // A slot with no object reads as an unassigned Variant, not a null one.
    value = obj ? obj->Value : Variant();
    break;
  }
  case dtGuid:
    // A zero-length slot reads as SEmptyGuid rather than as an empty string.
    value = len ? Variant(std::string(static_cast<const char *>(data), len)) : Variant(SEmptyGuid);
    break;
  default:
    throw EConvertError(std::string(SCannotConvertType) + " " + std::to_string(dataType));
  }
}

// Writes a Variant into one slot in record form. `dest` is the slot and destLen the 16-bit length
// prefix, which is written by string and byte codes. maxLen is the slot's capacity in characters
// or bytes, and scale is the rounding for floating codes. The unnamed flag is not read. Strings
// longer than maxLen are cut, byte arrays longer than maxLen fail an assertion, and unconvertible
// kinds raise EConvertError.
void TData::PutDataAsVariant(uint8_t *dest, void *destLen, uint16_t dataType, uint16_t maxLen, uint16_t scale,
                             bool, const Variant &source, bool keepPrecision) {
  // The kind tests below are made on the dereferenced value, not on a by-reference wrapper.
  const Variant value = source.Deref();
  const TVarType t = value.VType();
  switch (dataType) {
  case dtString:
  case dtGuid: {
    const std::string s = value.AsString();
    // The text is cut to maxLen characters: "abcdef" in a slot of 4 stores "abcd" with length 4.
    // The terminator goes at dest[n], so the slot needs maxLen + 1 bytes.
    const size_t n = std::min<size_t>(s.size(), maxLen);
    std::memcpy(dest, s.data(), n);
    dest[n] = 0;
    StoreSlot<uint16_t>(destLen, uint16_t(n));
    break;
  }
  case dtHeapString: {
    const std::string s = value.AsString();
    const int32_t n = int32_t(std::min<size_t>(s.size(), maxLen));
    // The old buffer is given back to the heap before its pointer is overwritten.
    StringHeap->DisposeBuf(LoadSlot<void *>(dest));
    StoreSlot<char *>(dest, StringHeap->NewStr(s.data(), n));
    StoreSlot<uint16_t>(destLen, uint16_t(n));
    break;
  }
  case dtWideString: {
    const std::u16string s = value.AsUString();
    const size_t n = std::min<size_t>(s.size(), maxLen);
    // n counts UTF-16 units, so n * 2 bytes are copied and a terminator unit follows, which needs
    // room for maxLen + 1 units.
    std::memcpy(dest, s.data(), n * 2);
    StoreSlot<char16_t>(dest + n * 2, 0);
    StoreSlot<uint16_t>(destLen, uint16_t(n));
    break;
  }
  case dtHeapWideString: {
    const std::u16string s = value.AsUString();
    const int32_t n = int32_t(std::min<size_t>(s.size(), maxLen));
    StringHeap->DisposeBuf(LoadSlot<void *>(dest));
    StoreSlot<char16_t *>(dest, StringHeap->NewWideStr(s.data(), n));
    StoreSlot<uint16_t>(destLen, uint16_t(n));
    break;
  }
  case dtInt8:
  case dtUInt8: {
    const int32_t v = value.AsInteger();
    // maxLen chooses between a one-byte and a two-byte slot, and any other width fails the
    // assertion. The value is cut to the slot width, so 300 in a one-byte slot stores 44.
    if (maxLen == 1)
      StoreSlot<uint8_t>(dest, uint8_t(v));
    else if (maxLen == 2)
      StoreSlot<uint16_t>(dest, uint16_t(v));
    else
      MemDataAssertFailed("");
    break;
  }
  case dtInt16:
  case dtUInt16:
    // Only the low 16 bits are kept, and signed and unsigned codes store the same bits: -1 stores
    // 0xFFFF.
    StoreSlot<uint16_t>(dest, uint16_t(IntegerOf(value)));
    break;
  case dtInt32:
  case dtUInt32:
    StoreSlot<uint32_t>(dest, uint32_t(IntegerOf(value)));
    break;
  case dtInt64:
    StoreSlot<int64_t>(dest, IntegerOf(value));
    break;
  case dtUInt64:
    // A varUInt64 source is stored as read. The listed signed, floating and text kinds go through
    // IntegerOf, and every other kind is refused.
    if (t == varUInt64)
      StoreSlot<uint64_t>(dest, value.AsUInt64());
    else if ((t >= varSmallint && t <= varDouble) || (t >= varShortInt && t <= varInt64) || IsTextKind(t))
      StoreSlot<int64_t>(dest, IntegerOf(value));
    else
      Refuse();
    break;
  case dtSingle:
    // Rounded like the double codes, then narrowed to single precision.
    StoreSlot<float>(dest, float(FloatOf(value, scale, keepPrecision)));
    break;
  case dtDouble:
  case dtCurrency:
    StoreSlot<double>(dest, FloatOf(value, scale, keepPrecision));
    break;
  case dtExtended: {
    const long double x = FloatOf(value, scale, keepPrecision);
    // Only the first 10 bytes are written, the same span that the reader copies back.
    std::memcpy(dest, &x, 10);
    break;
  }
  case dtBCD:
    // Stores the Currency's raw 64-bit value, which is the form the dtBCD reader takes back with
    // FromRaw.
    StoreSlot<int64_t>(dest, value.AsCurrency().Value);
    break;
  case dtFmtBCD:
    StoreSlot<TBcd>(dest, VariantToBcd(value));
    break;
  case dtDate:
  case dtTime:
  case dtDateTime: {
    // All three date codes are written from one date-time value in the dfDateTime layout, with no
    // parent layout.
    const double dt = value.AsDateTime();
    PutDateToBuf(dest, &dt, false, dfDateTime);
    break;
  }
  case dtSQLTimeStamp:
  case dtSQLTimeStampOffset: {
    TSQLTimeStamp ts{};
    // Text must parse as an SQL timestamp; otherwise the write fails with its own message.
    if (IsTextKind(t)) {
      if (!TryStrToSQLTimeStamp(value.AsString(), ts))
        throw EConvertError("Could not parse SQL TimeStamp string");
    } else if (const TSQLTimeStampOffsetData *offset = SQLTimeStampOffsetVariantType().GetInstance(value)) {
      const TSQLTimeStampOffset &o = offset->Value;
      if (dataType == dtSQLTimeStampOffset) {
        // An offset value keeps its offset in an offset field.
        StoreSlot<TSQLTimeStampOffset>(dest, o);
        break;
      }
      // A plain timestamp field takes the date and time parts and drops the offset.
      ts = {o.Year, o.Month, o.Day, o.Hour, o.Minute, o.Second, o.Fractions};
    } else if (IsNumericKind(t) || t == varDate || t == varDouble) {
      ts = DateTimeToSQLTimeStamp(value.AsDateTime());
    } else {
      // All remaining kinds are left to VarToSQLTimeStamp.
      ts = VarToSQLTimeStamp(value);
    }
    // Only the first 16 bytes: an offset field keeps the offset it had.
    StoreSlot<TSQLTimeStamp>(dest, ts);
    break;
  }
  case dtBoolean:
    // A Boolean stores 1 or 0, a number stores its low 16 bits, and text goes through StrToBool.
    if (t == varBoolean)
      StoreSlot<uint16_t>(dest, value.AsBoolean() ? 1 : 0);
    else if (IsNumericKind(t))
      StoreSlot<uint16_t>(dest, uint16_t(value.AsInteger()));
    else if (IsTextKind(t))
      StoreSlot<uint16_t>(dest, StrToBool(value.AsString()) ? 1 : 0);
    else
      Refuse();
    break;
  case dtBytes:
  case dtVarBytes: {
    // BytesOf enforces maxLen, so the copy never passes the slot.
    auto [bytes, count] = BytesOf(value, maxLen);
    if (count)
      std::memcpy(dest, bytes, count);
    StoreSlot<uint16_t>(destLen, uint16_t(count));
    break;
  }
  case dtHeapVarBytes: {
    // The prefix counts the bytes in 16 bits, so that is the most a value can hold.
    auto [bytes, count] = BytesOf(value, 0xFFFF);
    StringHeap->DisposeBuf(LoadSlot<void *>(dest));
    // A fresh buffer of exactly count bytes is taken, even when count is 0.
    void *copy = StringHeap->AllocStr(int32_t(count));
    if (count)
      std::memcpy(copy, bytes, count);
    StoreSlot<void *>(dest, copy);
    StoreSlot<uint16_t>(destLen, uint16_t(count));
    break;
  }
  case dtBlob:
  case dtMemo:
  case dtWideMemo: {
    // Blob codes write into the blob object already in the slot; a slot without one refuses the
    // value.
    TBlob *blob = LoadSlot<TBlob *>(dest);
    if (!blob)
      Refuse();
    if (dataType == dtWideMemo)
      blob->SetAsWideString(value.AsUString());
    else
      blob->SetAsAnsiString(value.AsString());
    break;
  }
  case dtVariant: {
    // The value is copied into the slot's existing variant object, and a slot without one refuses
    // it.
    auto *obj = LoadSlot<TVariantObject *>(dest);
    if (!obj)
      Refuse();
    obj->Value = value;
    break;
  }
  default:
    Refuse();
  }
}

void TData::GetFieldAsVariant(TFieldDesc *field, void *recBuf, Variant &value, bool useRollback) {
  // Cleared first, so a child field whose data is not found leaves an unassigned Variant rather
  // than an earlier value.
  value = Variant();
  if (GetNull(field, recBuf)) {
    value = Variant::Null();
    return;
  }
  if (field->HasParent) {
    TValueBuffer child;
    uint16_t len = 0;
    bool blank = true;
    // Child data arrives in a local buffer; only whether data came back is checked, not the blank
    // flag.
    GetChildFieldData(field, recBuf, child.Data, len, blank, child.Native);
    if (child.Data)
      GetDataAsVariant(child.Data, len, field->DataType, field->SubDataType, true, field->Fixed, value,
                       useRollback);
    return;
  }
  // For length-prefixed codes the prefix is the character or byte count.
  const uint16_t len = GetPrefix(field, recBuf);
  GetDataAsVariant(SlotOf(field, recBuf), len, field->DataType, field->SubDataType, false, field->Fixed,
                   value, useRollback);
}

namespace {
// With inlineHeap set, heap codes map to their inline codes, so GetDataAsVariant reads the buffer
// directly and not through a heap pointer.
uint16_t InlineCode(uint16_t code, bool inlineHeap) {
  if (!inlineHeap)
    return code;
  return code == dtHeapString       ? dtString
         : code == dtHeapWideString ? dtWideString
         : code == dtHeapVarBytes   ? dtVarBytes
                                    : code;
}
} // namespace

// GetFieldValuePtr supplies the data, length, code in effect and layout flags, and its blank flag
// decides nullness. The returned code, not field->DataType, picks the conversion.
void TData::GetFieldAsVariantEx(TFieldDesc *field, void *recBuf, Variant &value, bool useRollback,
                                bool inlineHeap) {
  TValueBuffer buf;
  uint16_t len = 0, code = 0;
  bool hasParent = false, fixed = false, blank = true;
  GetFieldValuePtr(recBuf, field, buf.Data, len, code, hasParent, fixed, blank, buf.Native);
  if (blank)
    value = Variant::Null();
  else
    GetDataAsVariant(buf.Data, len, InlineCode(code, inlineHeap), field->SubDataType, hasParent, fixed, value,
                     useRollback);
}

// Reads a value held outside the record. GetMappedFieldBuf may change the buffer, length, code and
// layout flags, which start from the field's own values.
void TData::GetMappedFieldAsVariant(TFieldDesc *field, void *data, uint16_t len, Variant &value,
                                    bool useRollback, bool inlineHeap) {
  TValueBuffer buf(data);
  uint16_t code = field->DataType;
  bool hasParent = field->HasParent, fixed = field->Fixed;
  GetMappedFieldBuf(field, buf.Data, len, code, hasParent, fixed, buf.Native);
  GetDataAsVariant(buf.Data, len, InlineCode(code, inlineHeap), field->SubDataType, hasParent, fixed, value,
                   useRollback);
}

// An empty or null Variant only sets the null flag; either way the field is marked changed.
void TData::PutFieldAsVariant(TFieldDesc *field, void *recBuf, const Variant &value, bool keepPrecision) {
  if (value.IsEmpty() || value.IsNull()) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  // The capacity is the declared Length for length-prefixed codes and the slot Size otherwise: a
  // string field of Length 20 takes at most 20 characters.
  const uint16_t maxLen = field->IsLengthPrefixed ? field->Length : uint16_t(field->Size);
  // Receives the length PutDataAsVariant writes when the field has no prefix to take it.
  uint16_t scratch = 0;
  if (field->HasParent) {
    TValueBuffer child;
    uint16_t len = 0;
    bool blank = true;
    GetChildFieldData(field, recBuf, child.Data, len, blank, child.Native);
    // The child is written only when its data exists.
    if (child.Data)
      PutDataAsVariant(static_cast<uint8_t *>(child.Data), &scratch, field->DataType, maxLen, field->Scale,
                       true, value, keepPrecision);
  } else {
    void *prefix = field->IsLengthPrefixed ? static_cast<void *>(PrefixOf(field, recBuf)) : &scratch;
    PutDataAsVariant(SlotOf(field, recBuf), prefix, field->DataType, maxLen, field->Scale, false, value,
                     keepPrecision);
  }
  // The null flag is cleared only after the write, so a conversion that throws leaves the field's
  // null state as it was.
  SetNull(field, recBuf, false);
  SetChanged(field, recBuf, true);
}

} // namespace bigcommerce
