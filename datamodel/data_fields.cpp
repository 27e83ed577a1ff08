// Raw field access of the record store's data: values in and out of record slots in their exchange
// forms, null indicators, date forms, and the edit-buffer steps of posting and cancelling a row.
#include <cmath>
#include <cstring>

#include "datamodel/blob.h"
#include "datamodel/data.h"
#include "datamodel/data_helpers.h"
#include "datamodel/slot_access.h"
#include "datamodel/string_heap.h"
#include "datamodel/variant_object.h"
#include "foundation/bcd_helpers.h"
#include "foundation/byte_conversion.h"
#include "rtl/scope_guard.h"

namespace bigcommerce {

// The value slot begins DataOffset bytes into the record buffer; heap and variant types keep a
// pointer there rather than the value itself.
uint8_t *TData::SlotOf(TFieldDesc *field, void *recBuf) const {
  return static_cast<uint8_t *>(recBuf) + field->DataOffset;
}

// Length-prefixed fields keep a 16-bit count at Offset, apart from the slot at DataOffset. Other
// fields answer null, and GetPrefix then reads 0.
uint8_t *TData::PrefixOf(TFieldDesc *field, void *recBuf) const {
  return field->IsLengthPrefixed ? static_cast<uint8_t *>(recBuf) + field->Offset : nullptr;
}

uint16_t TData::GetPrefix(TFieldDesc *field, void *recBuf) const {
  return field->IsLengthPrefixed ? LoadSlot<uint16_t>(PrefixOf(field, recBuf)) : 0;
}

// Null indicators take one byte per field. Data fields' bytes follow the first DataSize bytes,
// counted from FieldNo 1, so with DataSize 40 field 3's byte is at offset 42. Calculated fields'
// bytes follow RecordSize + CalcDataSize and are counted by ActualFieldNo.
uint8_t *TData::IndicatorOf(TFieldDesc *field, void *recBuf) const {
  uint8_t *p = static_cast<uint8_t *>(recBuf);
  if (field->FieldDescKind == fdkCalculated)
    return p + RecordSize + CalcDataSize + field->ActualFieldNo - 1;
  return p + DataSize + field->FieldNo - 1;
}

// The same offset IndicatorOf gives for a plain top-level data field. Child, blob and non-data
// fields answer -1, because their null state needs GetNull's extra steps.
int32_t TData::PlainNullOffset(TFieldDesc *field) const {
  if (field->HasParent || field->IsBlob || field->FieldDescKind != fdkData)
    return -1;
  return int32_t(DataSize + field->FieldNo - 1);
}

namespace {

// Copies text, writing each bare LF as CR LF, up to `limit` units; answers the count written.
template <typename Ch> int ExpandEOL(const Ch *src, int srcLen, Ch *dest, int limit) {
  // Example with limit 10: "a\nb" becomes "a\r\nb", 4 units. An existing CR LF pair is kept as it
  // is, a zero unit ends the copy early, and when the limit falls between CR and LF only the CR is
  // written.
  int i = 0, o = 0;
  while (i < srcLen && o < limit) {
    const Ch c = src[i];
    if (c == 0)
      break;
    if (c == '\r' && i + 1 < srcLen && src[i + 1] == '\n') {
      dest[o++] = c;
      if (o < limit)
        dest[o++] = '\n';
      i += 2;
    } else if (c == '\n') {
      dest[o++] = '\r';
      if (o < limit)
        dest[o++] = '\n';
      ++i;
    } else {
      dest[o++] = c;
      ++i;
    }
  }
  // The terminator goes at index o, which can equal limit, so dest needs limit + 1 units.
  dest[o] = 0;
  return o;
}

// A null source gives an empty text. With eol set, dataLen becomes the expanded count, capped at
// length; otherwise dataLen units are copied unchanged and terminated.
template <typename Ch> void CopyText(const Ch *src, uint16_t &dataLen, Ch *dest, bool eol, uint16_t length) {
  if (!src) {
    dataLen = 0;
    dest[0] = 0;
    return;
  }
  if (eol) {
    dataLen = uint16_t(ExpandEOL(src, dataLen, dest, length));
    return;
  }
  std::memcpy(dest, src, size_t(dataLen) * sizeof(Ch));
  dest[dataLen] = 0;
}

template <typename Ch> size_t TextLen(const Ch *p) {
  size_t n = 0;
  while (p[n])
    ++n;
  return n;
}

} // namespace

// The slot always holds a date-time double, and the requested form is derived from it. dfDate
// stores the time stamp's Date part and dfTime its Time part, both as 32-bit integers; dfMSecs
// stores the millisecond count as a double. The bool argument is not used.
void TData::GetDateFromBuf(const void *src, void *dest, bool, TDateFormat format) {
  const TDateTime dt = LoadSlot<double>(src);
  switch (format) {
  case dfDateTime:
    StoreSlot<double>(dest, dt);
    break;
  case dfDate:
    StoreSlot<int32_t>(dest, DateTimeToTimeStamp(dt).Date);
    break;
  case dfTime:
    StoreSlot<int32_t>(dest, DateTimeToTimeStamp(dt).Time);
    break;
  case dfMSecs:
    StoreSlot<double>(dest, double(TimeStampToMSecs(DateTimeToTimeStamp(dt))));
    break;
  }
}

// Each form is turned back into a date-time double. A dfDate value gets Time 0, and a dfTime value
// gets DateDelta as its Date part, which TimeStampToDateTime maps to day zero of the date-time
// scale.
void TData::PutDateToBuf(void *dest, const void *src, bool, TDateFormat format) {
  TDateTime dt = 0;
  switch (format) {
  case dfDateTime:
    dt = LoadSlot<double>(src);
    break;
  case dfDate:
    dt = TimeStampToDateTime(TTimeStamp{0, LoadSlot<int32_t>(src)});
    break;
  case dfTime:
    dt = TimeStampToDateTime(TTimeStamp{LoadSlot<int32_t>(src), DateDelta});
    break;
  case dfMSecs:
    // The millisecond double is truncated to an integer before conversion.
    dt = TimeStampToDateTime(MSecsToTimeStamp(int64_t(LoadSlot<double>(src))));
    break;
  }
  StoreSlot<double>(dest, dt);
}

// Rounds half away from zero to scale decimal places. Example with scale 2: 1.236 scales to 123.6,
// trunc(124.1) is 124, giving 1.24. For -1.236, trunc(-124.1) gives -1.24.
double TData::RoundToScale(double value, int scale) {
  // Zero, infinities, NaN and subnormal values pass through unchanged, as they do for any scale of
  // 0 or less.
  if (scale <= 0 || value == 0 || !std::isnormal(value))
    return value;
  int exponent = 0;
  std::frexp(value, &exponent);
  // Magnitudes of 2^50 or more are returned as they are: scaling them by 10 or more would pass
  // 2^53, where a double holds no fractions.
  if (exponent - 1 >= 50)
    return value;
  const double factor = Power10(uint32_t(scale));
  const double scaled = value * factor;
  // A value that is already whole after scaling has no digits beyond the scale, so the original is
  // kept exactly.
  if (scaled == std::trunc(scaled))
    return value;
  return value > 0 ? std::trunc(scaled + 0.5) / factor : std::trunc(scaled - 0.5) / factor;
}

// Reads a field into dest in its exchange form and reports whether it is blank; a null dest only
// answers the null state. A null field stops early, except for pointer types other than heap text,
// heap bytes and variants (blob fields, for example), whose slot contents are still copied out.
void TData::GetField(TFieldDesc *field, void *recBuf, void *dest, uint16_t &dataLen, bool needConvert,
                     bool &isBlank) {
  dataLen = 0;
  isBlank = GetNull(field, recBuf);
  if (!dest)
    return;
  const uint16_t code = field->DataType;
  if (isBlank && !(field->IsPointer && code != dtHeapString && code != dtHeapWideString &&
                   code != dtHeapVarBytes && code != dtVariant))
    return;
  if (field->HasParent) {
    TValueBuffer child;
    bool childBlank = true;
    // Child fields are read through the parent object; GetFieldData runs only when the object
    // supplied a buffer.
    GetChildFieldData(field, recBuf, child.Data, dataLen, childBlank, child.Native);
    if (child.Data)
      GetFieldData(field, child.Data, dataLen, dest, needConvert);
  } else {
    if (field->IsLengthPrefixed)
      dataLen = GetPrefix(field, recBuf);
    GetFieldData(field, SlotOf(field, recBuf), dataLen, dest, needConvert);
  }
  if (isBlank || dataLen == 0)
    return;
  // Trimming and padding apply only to non-blank values with data. Whether trailing blanks are
  // dropped depends on TrimFixedChar for fixed fields and on TrimVarChar for the others.
  const bool trim = field->Fixed ? TrimFixedChar : TrimVarChar;
  switch (field->GetDataType()) {
  case dtString:
  case dtHeapString:
    if (trim)
      dataLen = uint16_t(TrimTrailingBlanksA(static_cast<char *>(dest), dataLen));
    break;
  case dtWideString:
  case dtHeapWideString:
    if (trim)
      dataLen = uint16_t(TrimTrailingBlanksW(static_cast<char16_t *>(dest), dataLen));
    break;
  case dtBytes:
    // Bytes are padded: with Length 8 and 5 bytes read, the last 3 are zeroed.
    if (dataLen < field->Length)
      std::memset(static_cast<uint8_t *>(dest) + dataLen, 0, size_t(field->Length - dataLen));
    break;
  default:
    break;
  }
}

// Turns a slot's stored form into the exchange form. Heap text is reached through the slot's
// pointer, UInt32 widens to 64 bits, Single to double, and dates go through GetDateFromBuf. Var
// bytes come out as a 16-bit count followed by the bytes, and a variant copies its value (empty
// when there is no object). Anything else copies Size bytes, or 8 for blob types.
void TData::GetFieldData(TFieldDesc *field, void *src, uint16_t &dataLen, void *dest, bool) {
  uint8_t *out = static_cast<uint8_t *>(dest);
  switch (field->DataType) {
  case dtString:
  case dtHeapString:
    CopyText(SlotChars<char>(src, field->DataType == dtHeapString), dataLen, static_cast<char *>(dest),
             NeedConvertEOL(), field->Length);
    break;
  case dtWideString:
  case dtHeapWideString:
    CopyText(SlotChars<char16_t>(src, field->DataType == dtHeapWideString), dataLen,
             static_cast<char16_t *>(dest), NeedConvertEOL(), field->Length);
    break;
  case dtUInt32:
    StoreSlot<uint64_t>(dest, LoadSlot<uint32_t>(src));
    break;
  case dtSingle:
    StoreSlot<double>(dest, double(LoadSlot<float>(src)));
    break;
  case dtFmtBCD:
    std::memcpy(dest, src, 34);
    break;
  case dtDate:
    GetDateFromBuf(src, dest, field->HasParent, dfDate);
    break;
  case dtTime:
    GetDateFromBuf(src, dest, field->HasParent, dfTime);
    break;
  case dtDateTime:
    // dtDateTime is exchanged as milliseconds, not as the stored date-time double.
    GetDateFromBuf(src, dest, field->HasParent, dfMSecs);
    break;
  case dtBytes:
    std::memcpy(dest, src, dataLen);
    break;
  case dtVarBytes:
  case dtHeapVarBytes: {
    const uint8_t *bytes =
        field->DataType == dtVarBytes ? static_cast<const uint8_t *>(src) : LoadSlot<uint8_t *>(src);
    // Example: 3 bytes go out as a 2-byte count of 3 with the bytes from offset 2, so dest needs
    // dataLen + 2 bytes.
    StoreSlot<uint16_t>(out, dataLen);
    if (dataLen && bytes)
      std::memcpy(out + 2, bytes, dataLen);
    break;
  }
  case dtGuid:
    std::memcpy(dest, src, dataLen);
    // The GUID text is terminated after dataLen, so dest needs one extra byte.
    out[dataLen] = 0;
    break;
  case dtVariant: {
    auto *obj = LoadSlot<TVariantObject *>(src);
    *static_cast<Variant *>(dest) = obj ? obj->Value : Variant();
    break;
  }
  default:
    std::memcpy(dest, src, IsBlobDataType(field->DataType) ? 8 : size_t(field->Size));
    break;
  }
}

// A null value makes the field null and marks it changed without touching the slot. Child fields
// go to the parent object and skip the indicator and change flags here.
void TData::PutField(TFieldDesc *field, void *recBuf, const void *value, uint16_t valueLen, bool needConvert,
                     bool keepPrecision) {
  if (!value) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  if (field->HasParent) {
    PutChildFieldValue(field, recBuf, value, valueLen);
    return;
  }
  uint8_t *prefix = PrefixOf(field, recBuf);
  PutFieldData(field, SlotOf(field, recBuf), prefix, value, valueLen, needConvert, keepPrecision);
  bool null = false;
  // When either EmptyStrAsNull flag is set, a field with a code from dtString to dtHeapWideString
  // whose stored prefix is 0 is marked null rather than empty. A field with no prefix stays
  // non-null.
  if ((EmptyStrAsNull[0] || EmptyStrAsNull[1]) && field->DataType >= dtString &&
      field->DataType <= dtHeapWideString)
    null = prefix && LoadSlot<uint16_t>(prefix) == 0;
  SetNull(field, recBuf, null);
  SetChanged(field, recBuf, true);
}

// Text and bytes are cut to field->Length units, and their count goes to the prefix at destLen.
// The heap forms release the old buffer before storing a new one, so the slot keeps only the new
// reference.
void TData::PutFieldData(TFieldDesc *field, uint8_t *dest, void *destLen, const void *src, uint16_t len, bool,
                         bool keepPrecision) {
  const uint16_t code = field->DataType;
  switch (code) {
  case dtString:
  case dtGuid: {
    // Example: Length 10 and len 15 store 10 characters plus a terminator, with prefix 10, so the
    // slot needs Length + 1 bytes.
    const uint16_t n = std::min(len, field->Length);
    std::memcpy(dest, src, n);
    dest[n] = 0;
    StoreSlot<uint16_t>(destLen, uint16_t(n));
    break;
  }
  case dtWideString: {
    const uint16_t n = std::min(len, field->Length);
    std::memcpy(dest, src, size_t(n) * 2);
    StoreSlot<char16_t>(dest + size_t(n) * 2, 0);
    StoreSlot<uint16_t>(destLen, uint16_t(n));
    break;
  }
  case dtHeapString: {
    const uint16_t n = std::min(len, field->Length);
    StringHeap->DisposeBuf(LoadSlot<void *>(dest));
    StoreSlot<char *>(dest, StringHeap->NewStr(static_cast<const char *>(src), n));
    StoreSlot<uint16_t>(destLen, uint16_t(n));
    break;
  }
  case dtHeapWideString: {
    const uint16_t n = std::min(len, field->Length);
    StringHeap->DisposeBuf(LoadSlot<void *>(dest));
    StoreSlot<char16_t *>(dest, StringHeap->NewWideStr(static_cast<const char16_t *>(src), n));
    StoreSlot<uint16_t>(destLen, uint16_t(n));
    break;
  }
  case dtSingle:
    StoreSlot<float>(dest, float(LoadSlot<double>(src)));
    break;
  case dtDouble: {
    const double v = LoadSlot<double>(src);
    // Unless keepPrecision is set, doubles are rounded to the field's Scale through RoundToScale.
    StoreSlot<double>(dest, keepPrecision ? v : RoundToScale(v, field->Scale));
    break;
  }
  case dtDate:
    PutDateToBuf(dest, src, field->HasParent, dfDate);
    break;
  case dtTime:
    PutDateToBuf(dest, src, field->HasParent, dfTime);
    break;
  case dtDateTime:
    PutDateToBuf(dest, src, field->HasParent, dfMSecs);
    break;
  case dtBytes: {
    const uint16_t n = std::min(len, field->Length);
    std::memcpy(dest, src, n);
    StoreSlot<uint16_t>(destLen, uint16_t(n));
    break;
  }
  case dtVarBytes:
  case dtHeapVarBytes: {
    const uint8_t *in = static_cast<const uint8_t *>(src);
    // The incoming var bytes carry their own 16-bit count first, which is used instead of len and
    // capped at Length; null input stores a zero count.
    const uint16_t n = in ? std::min(LoadSlot<uint16_t>(in), field->Length) : 0;
    uint8_t *target = dest;
    if (code == dtHeapVarBytes) {
      StringHeap->DisposeBuf(LoadSlot<void *>(dest));
      target = static_cast<uint8_t *>(StringHeap->AllocStr(n));
      StoreSlot<uint8_t *>(dest, target);
    }
    if (n)
      std::memcpy(target, in + 2, n);
    StoreSlot<uint16_t>(destLen, uint16_t(n));
    break;
  }
  case dtVariant: {
    // A variant field writes into the object already in the slot; with no object the value is
    // dropped.
    auto *obj = LoadSlot<TVariantObject *>(dest);
    if (obj)
      obj->Value = *static_cast<const Variant *>(src);
    break;
  }
  default:
    if (src)
      std::memcpy(dest, src, IsBlobDataType(code) ? 8 : size_t(field->Size));
    break;
  }
}

// An indicator byte of 1 means null. A blob field marked null but holding data is reported
// non-null, and its indicator is cleared, so later reads skip the blob check.
bool TData::GetNull(TFieldDesc *field, void *recBuf) {
  if (field->HasParent)
    return GetChildFieldIsNull(field, recBuf);
  uint8_t *indicator = IndicatorOf(field, recBuf);
  if (*indicator != 1)
    return false;
  if (field->IsBlob) {
    TBlob *blob = GetBlob(field, recBuf);
    if (blob && blob->GetSize() != 0) {
      *indicator = 0;
      return false;
    }
  }
  return true;
}

// Nulling a child field writes a null value into the parent object, while clearing a child's null
// does nothing. Nulling a blob also empties it, so GetNull does not report it non-null again.
void TData::SetNull(TFieldDesc *field, void *recBuf, bool value) {
  if (field->HasParent) {
    if (value)
      PutChildFieldValue(field, recBuf, nullptr, 0);
    return;
  }
  *IndicatorOf(field, recBuf) = value ? 1 : 0;
  if (value && field->IsBlob)
    if (TBlob *blob = GetBlob(field, recBuf))
      blob->Clear();
}

// Does nothing, leaving the values GetFieldValuePtr found as they are.
void TData::GetMappedFieldBuf(TFieldDesc *, void *&, uint16_t &, uint16_t &, bool &, bool &, bool &) {}

// Answers a pointer into the record rather than a copy: the slot itself, with the prefix as its
// length. A blank field that is not a pointer, or a blank heap field, gives null; blank blob and
// variant fields still give their slot.
void TData::GetFieldValuePtr(void *recBuf, TFieldDesc *field, void *&value, uint16_t &len, uint16_t &dataType,
                             bool &hasParent, bool &fixed, bool &isBlank, bool &nativeBuffer) {
  value = nullptr;
  len = 0;
  dataType = field->DataType;
  hasParent = field->HasParent;
  fixed = field->Fixed;
  nativeBuffer = true;
  if (field->HasParent) {
    GetChildFieldData(field, recBuf, value, len, isBlank, nativeBuffer);
    return;
  }
  isBlank = GetNull(field, recBuf);
  const uint16_t code = field->DataType;
  if (isBlank &&
      (!field->IsPointer || code == dtHeapString || code == dtHeapWideString || code == dtHeapVarBytes))
    return;
  value = SlotOf(field, recBuf);
  if (field->IsLengthPrefixed)
    len = GetPrefix(field, recBuf);
  GetMappedFieldBuf(field, value, len, dataType, hasParent, fixed, nativeBuffer);
}

// Records with pointer fields are zeroed first, so every reference starts null; other records keep
// their slot bytes. Then each top-level, non-calculated field is marked null, which also clears
// any blob found.
void TData::InitRecord(void *recBuf) {
  if (HasComplexFields)
    std::memset(recBuf, 0, size_t(RecordSize));
  for (int i = 0; i < FieldDescs->Count(); ++i) {
    TFieldDesc *fd = (*FieldDescs)[i];
    if (!fd->HasParent && fd->FieldDescKind != fdkCalculated)
      SetNull(fd, recBuf, true);
  }
}

namespace {
// A record buffer of the data, released on every path.
class TTempRecBuf {
public:
  explicit TTempRecBuf(const TData &data) : Data(data) { data.AllocRecBuf(Buf); }
  ~TTempRecBuf() { Data.FreeRecBuf(Buf); }
  TTempRecBuf(const TTempRecBuf &) = delete;
  TTempRecBuf &operator=(const TTempRecBuf &) = delete;
  void *Buf = nullptr;

private:
  const TData &Data;
};
} // namespace

// Reads the current row into a scratch buffer, writes recBuf over the row, commits each top-level
// blob in recBuf, then releases the heap and variant values of the old copy. InPostRecord stays
// set for the whole span, and the guard clears it even when a step throws.
void TData::PostRecord(void *recBuf) {
  TTempRecBuf old(*this);
  InPostRecord = true;
  auto done = Finally([&] { InPostRecord = false; });
  GetRecord(old.Buf);
  UpdateRecord(recBuf);
  if (HasBlobFields)
    for (int i = 0; i < FieldDescs->Count(); ++i) {
      TFieldDesc *fd = (*FieldDescs)[i];
      if (fd->IsBlob && !fd->HasParent)
        if (TBlob *blob = GetBlob(fd, recBuf))
          blob->Commit();
    }
  FreeComplexFields(old.Buf, false);
}

// Rolls back each top-level blob's pending changes, then releases the heap and variant values in
// recBuf; the blob objects themselves stay in the buffer.
void TData::CancelRecord(void *recBuf) {
  if (HasBlobFields)
    for (int i = 0; i < FieldDescs->Count(); ++i) {
      TFieldDesc *fd = (*FieldDescs)[i];
      if (fd->IsBlob && !fd->HasParent)
        if (TBlob *blob = GetBlob(fd, recBuf))
          blob->Cancel();
    }
  FreeComplexFields(recBuf, false);
}

// Refreshes recBuf from the stored row by key and reads the current row into a scratch buffer.
// That buffer gets fresh complex values, recBuf's values are deep-copied into them, and the result
// is written back. The create step must come first, because variant copies need an object in the
// destination slot.
void TData::CopyComplexFieldsToRecord(void *recBuf) {
  TTempRecBuf temp(*this);
  FetchDataByKey(recBuf, false);
  GetRecord(temp.Buf);
  CreateComplexFields(temp.Buf, false);
  CopyComplexFields(recBuf, temp.Buf, false);
  PutRecord(temp.Buf);
}

} // namespace bigcommerce
