// Ordering of field values: two raw values as they lie in record buffers, each with its type code,
// compared natively when they are of one kind and as text otherwise; the null rule of the wrappers.
#include <cmath>
#include <cstring>

#include "datamodel/blob.h"
#include "datamodel/data.h"
#include "datamodel/data_helpers.h"
#include "datamodel/slot_access.h"
#include "datamodel/sql_timestamp.h"
#include "datamodel/variant_object.h"
#include "datamodel/vector.h"
#include "foundation/byte_conversion.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Two date values whose difference is at most this amount compare as equal.
constexpr double DateTolerance = 1.15e-08;

// Cmp maps ordering to -1, 0 or 1. Sign narrows library results such as memcmp and strcmp, which
// may have any magnitude, to the same three values.
template <typename T> int Cmp(T a, T b) {
  return a > b ? 1 : a < b ? -1 : 0;
}
int Sign(int r) {
  return r > 0 ? 1 : r < 0 ? -1 : 0;
}

// The heap variants keep their characters outside the slot, and that flag tells SlotChars where to
// look.
bool IsAnsiStringCode(uint16_t t) {
  return t == dtString || t == dtHeapString;
}
bool IsWideStringCode(uint16_t t) {
  return t == dtWideString || t == dtHeapWideString;
}
bool IsStringCode(uint16_t t) {
  return IsAnsiStringCode(t) || IsWideStringCode(t);
}

const char *AnsiChars(const void *value, uint16_t type) {
  return SlotChars<char>(value, type == dtHeapString);
}
const char16_t *WideChars(const void *value, uint16_t type) {
  return SlotChars<char16_t>(value, type == dtHeapWideString);
}
const uint8_t *BinaryBytes(const void *value, uint16_t type) {
  return SlotChars<uint8_t>(value, type == dtHeapVarBytes);
}

int CompareBinary(const uint8_t *v1, int32_t len1, const uint8_t *v2, int32_t len2, TCompareOptions options) {
  // Substring mode returns 0 when v1 occurs anywhere in v2 and 1 otherwise, never -1. For example,
  // v1 "bc" is found in "abcd" at offset 1. An empty v1 always matches.
  if (options & coPartialCompare) {
    if (len2 < len1)
      return 1;
    for (int32_t pos = 0; pos <= len2 - len1; ++pos)
      if (len1 == 0 || std::memcmp(v1, v2 + pos, size_t(len1)) == 0)
        return 0;
    return 1;
  }
  // Prefix mode requires v1 to be the start of v2, so v1 "ab" matches v2 "abc" and returns 0.
  if (options & coPartialKey) {
    if (len2 < len1)
      return 1;
    return len1 ? Sign(std::memcmp(v1, v2, size_t(len1))) : 0;
  }
  const int32_t n = std::min(len1, len2);
  const int r = n ? Sign(std::memcmp(v1, v2, size_t(n))) : 0;
  // When the shared bytes are equal, the shorter value orders first, so "ab" against "abc" gives
  // -1.
  return r ? r : Cmp(len1, len2);
}

// Step 4 of the text comparison, for 8-bit and UTF-16 text.
int CompareTexts(const std::string &key, const std::string &text, TCompareOptions options) {
  const bool ci = options & coCaseInsensitive;
  if (options & coPartialCompare) {
    // A nonzero Pos result means key was found inside text. Case is folded on both sides first
    // when asked.
    return (ci ? Pos(AnsiUpperCase(key), AnsiUpperCase(text)) : Pos(key, text)) ? 0 : 1;
  }
  std::string other = text;
  // For a partial key, only text's first key.size() characters are compared. An empty key skips
  // this step and is compared with the whole text.
  if ((options & coPartialKey) && !key.empty()) {
    if (text.size() < key.size())
      return 1;
    other = text.substr(0, key.size());
  }
  if (options & coOrdinalCompare)
    return Sign(key.compare(other));
  return Sign(ci ? AnsiCompareText(key, other) : AnsiCompareStr(key, other));
}

// Same steps as the 8-bit version, except that an empty partial key takes an empty prefix and so
// compares as equal.
int CompareTexts(const std::u16string &key, const std::u16string &text, TCompareOptions options) {
  const bool ci = options & coCaseInsensitive;
  if (options & coPartialCompare) {
    return (ci ? Pos(AnsiUpperCase(key), AnsiUpperCase(text)) : Pos(key, text)) ? 0 : 1;
  }
  std::u16string other = text;
  if (options & coPartialKey) {
    if (text.size() < key.size())
      return 1;
    other = text.substr(0, key.size());
  }
  if (options & coOrdinalCompare)
    return Sign(CompareOrdinal(key, other));
  return Sign(ci ? AnsiCompareText(key, other) : AnsiCompareStr(key, other));
}

std::string AnsiOf(const std::u16string &s) {
  return Utf16ToUtf8(s);
}
std::u16string WideOf(const std::string &s) {
  return Utf8ToUtf16(s);
}

} // namespace

int TData::CompareFieldValue(const void *value1, int32_t len1, uint16_t dataType1, const void *value2,
                             int32_t len2, uint16_t dataType2, bool hasParent, bool isFixed,
                             TCompareOptions options) {
  // Every comparison entry point below goes through here into InternalCompareFieldValue.
  return InternalCompareFieldValue(value1, len1, dataType1, value2, len2, dataType2, hasParent, isFixed,
                                   options);
}

int TData::InternalCompareFieldValue(const void *value1, int32_t len1, uint16_t dataType1, const void *value2,
                                     int32_t len2, uint16_t dataType2, bool hasParent, bool isFixed,
                                     TCompareOptions options) {
  // Fixed-width fields follow the TrimFixedChar setting and variable-width fields follow
  // TrimVarChar.
  const bool trimming = isFixed ? TrimFixedChar : TrimVarChar;

  // Value2 as text, in the 8-bit form or (wide) the UTF-16 form; `atOnce` asks for a case-insensitive
  // comparison whose result is final.
  auto textForm = [&](bool wide, bool trim, std::string &a, std::u16string &w, TCompareOptions &opts) {
    // Text produced as 8-bit is widened when the caller wants the UTF-16 form, so every case below
    // hands back a single text form.
    auto setA = [&](const std::string &s) {
      if (wide)
        w = WideOf(s);
      else
        a = s;
    };
    switch (dataType2) {
    case dtString:
    case dtHeapString: {
      const char *p = AnsiChars(value2, dataType2);
      std::string s;
      // A null character pointer becomes empty text: an empty string with length 0 when trimming,
      // or no assignment at all otherwise.
      if (trim)
        TrimmedAnsiString(s, p ? p : "", p ? len2 : 0);
      else if (p)
        s.assign(p, size_t(std::max(len2, 0)));
      setA(s);
      break;
    }
    case dtWideString:
    case dtHeapWideString: {
      const char16_t *p = WideChars(value2, dataType2);
      std::u16string s;
      if (trim)
        TrimmedWideString(s, p ? p : u"", p ? len2 : 0);
      else if (p)
        s.assign(p, size_t(std::max(len2, 0)));
      if (wide)
        w = s;
      else
        a = AnsiOf(s);
      break;
    }
    case dtInt8:
      setA(IntToStr(LoadSlot<int8_t>(value2)));
      break;
    case dtInt16:
      setA(IntToStr(LoadSlot<int16_t>(value2)));
      break;
    case dtInt32:
      setA(IntToStr(LoadSlot<int32_t>(value2)));
      break;
    case dtInt64:
      setA(IntToStr(LoadSlot<int64_t>(value2)));
      break;
    case dtUInt8:
      setA(UIntToStr(LoadSlot<uint8_t>(value2)));
      break;
    case dtUInt16:
      setA(UIntToStr(LoadSlot<uint16_t>(value2)));
      break;
    case dtUInt32:
      setA(UIntToStr(LoadSlot<uint32_t>(value2)));
      break;
    case dtUInt64:
      setA(UIntToStr(LoadSlot<uint64_t>(value2)));
      break;
    case dtSingle:
      setA(FloatToStr(double(LoadSlot<float>(value2))));
      break;
    case dtDouble:
    case dtCurrency:
      setA(FloatToStr(LoadSlot<double>(value2)));
      break;
    case dtBCD:
      setA(CurrToStr(Currency::FromRaw(LoadSlot<int64_t>(value2))));
      // BCD and FmtBCD text adds coCaseInsensitive to the caller's local copy of the options only.
      opts |= coCaseInsensitive;
      break;
    case dtFmtBCD:
      setA(BcdToStr(LoadSlot<TBcd>(value2)));
      opts |= coCaseInsensitive;
      break;
    case dtDate:
    case dtTime:
    case dtDateTime: {
      double dt = 0;
      GetDateFromBuf(value2, &dt, hasParent, dfDateTime);
      const TFormatSettings &fs = DefaultFormatSettings();
      setA(dataType2 == dtDate   ? DateToStr(dt, fs)
           : dataType2 == dtTime ? TimeToStr(dt, fs)
                                 : DateTimeToStr(dt, fs));
      break;
    }
    case dtSQLTimeStamp: {
      const TSQLTimeStamp ts = LoadSlot<TSQLTimeStamp>(value2);
      const TFormatSettings &fs = DefaultFormatSettings();
      // Milliseconds are added to the format only when Fractions is nonzero.
      std::string format = fs.ShortDateFormat + " " + fs.LongTimeFormat;
      if (ts.Fractions != 0)
        format += std::string(1, fs.DecimalSeparator) + "zzz";
      setA(SQLTimeStampToStr(format, ts));
      break;
    }
    case dtVariant: {
      auto *obj = LoadSlot<TVariantObject *>(value2);
      if (wide)
        w = obj ? VarToWideStr(obj->Value) : std::u16string();
      else
        a = obj ? VarToStr(obj->Value) : std::string();
      break;
    }
    default:
      // Blobs and any other type code are handled here. A type with no text form throws
      // EConvertError.
      if (IsBlobDataType(dataType2)) {
        TBlob *blob = LoadSlot<TBlob *>(value2);
        if (wide)
          w = blob ? blob->GetAsWideString() : std::u16string();
        else
          a = blob ? blob->GetAsAnsiString() : std::string();
        break;
      }
      throw EConvertError("Cannot convert type");
    }
  };

  // Value1's text (8-bit) against Value2's 8-bit text form.
  auto compareAnsi = [&](const std::string &text1Given, bool useGiven, bool trimApplies) -> int {
    // A GUID on the right is read as a NUL-terminated string and always compared ignoring case.
    if (dataType2 == dtGuid) {
      const char *p2 = static_cast<const char *>(value2);
      const std::string t1 = useGiven ? text1Given : std::string(AnsiChars(value1, dataType1));
      return CompareTexts(t1, std::string(p2), options | coCaseInsensitive);
    }
    std::string a;
    std::u16string w;
    TCompareOptions opts = options;
    textForm(false, trimApplies, a, w, opts);
    std::string t1;
    if (useGiven) {
      t1 = text1Given;
    } else {
      const char *p1 = AnsiChars(value1, dataType1);
      if (!p1)
        p1 = "";
      // A length below 1 means value1 is NUL-terminated: -1 is passed to the trim, or the string
      // is read up to its NUL.
      if (trimApplies && IsStringCode(dataType2))
        TrimmedAnsiString(t1, p1, len1 < 1 ? -1 : len1);
      else
        t1 = len1 < 1 ? std::string(p1) : std::string(p1, size_t(len1));
    }
    // An empty left text is compared with the whole right text, so "" against "abc" orders first
    // with -1 instead of matching as a prefix.
    if ((opts & coPartialKey) && !(opts & coPartialCompare) && t1.empty())
      return CompareTexts(t1, a, opts & ~coPartialKey);
    return CompareTexts(t1, a, opts);
  };
  auto compareWide = [&](const std::u16string &text1Given, bool useGiven, bool trimApplies) -> int {
    std::string a;
    std::u16string w;
    TCompareOptions opts = options;
    const bool vector2 = IsVectorDataType(dataType2);
    // A vector on the right is compared through its string form, ignoring case.
    if (vector2) {
      // A vector's text form, compared without regard to case.
      TCRVector *v = dynamic_cast<TCRVector *>(LoadSlot<TSharedObject *>(value2));
      w = v ? Utf8ToUtf16(v->GetAsString()) : std::u16string();
      opts |= coCaseInsensitive;
    } else {
      textForm(true, trimApplies, a, w, opts);
    }
    std::u16string t1;
    if (useGiven) {
      t1 = text1Given;
    } else {
      const char16_t *p1 = WideChars(value1, dataType1);
      if (!p1)
        p1 = u"";
      if (trimApplies && IsStringCode(dataType2))
        TrimmedWideString(t1, p1, len1 < 1 ? -1 : len1);
      else
        t1 = len1 < 1 ? std::u16string(p1) : std::u16string(p1, size_t(len1));
    }
    return CompareTexts(t1, w, opts);
  };

  switch (dataType1) {
  case dtString:
  case dtHeapString:
  case dtGuid:
    // The fast path covers 8-bit text on both sides with no partial options and no trimming. It
    // compares NUL-terminated strings, so len1 and len2 are ignored, and a GUID on the left is
    // read from the buffer directly.
    if (IsAnsiStringCode(dataType2) && !(options & (coPartialKey | coPartialCompare)) && !trimming) {
      const char *p1 = dataType1 == dtGuid ? static_cast<const char *>(value1) : AnsiChars(value1, dataType1);
      const char *p2 = AnsiChars(value2, dataType2);
      p1 = p1 ? p1 : "";
      p2 = p2 ? p2 : "";
      if (options & coOrdinalCompare)
        return Sign(std::strcmp(p1, p2));
      return Sign(options & coCaseInsensitive ? AnsiStrIComp(p1, p2) : AnsiStrComp(p1, p2));
    }
    return compareAnsi({}, false, trimming);
  case dtWideString:
  case dtHeapWideString:
    return compareWide({}, false, trimming);
  case dtInt8:
    // Numeric cases read value2 as value1's type, whatever dataType2 says.
    return Cmp(LoadSlot<int8_t>(value1), LoadSlot<int8_t>(value2));
  case dtInt16:
    return Cmp(LoadSlot<int16_t>(value1), LoadSlot<int16_t>(value2));
  case dtInt32:
    return Cmp(LoadSlot<int32_t>(value1), LoadSlot<int32_t>(value2));
  case dtInt64:
    return Cmp(LoadSlot<int64_t>(value1), LoadSlot<int64_t>(value2));
  case dtUInt8:
    return Cmp(LoadSlot<uint8_t>(value1), LoadSlot<uint8_t>(value2));
  case dtUInt16:
    return Cmp(LoadSlot<uint16_t>(value1), LoadSlot<uint16_t>(value2));
  case dtUInt32:
    return Cmp(LoadSlot<uint32_t>(value1), LoadSlot<uint32_t>(value2));
  case dtUInt64:
    return Cmp(LoadSlot<uint64_t>(value1), LoadSlot<uint64_t>(value2));
  case dtSingle:
    return Cmp(LoadSlot<float>(value1), LoadSlot<float>(value2));
  case dtDouble:
  case dtCurrency: {
    const double d1 = LoadSlot<double>(value1);
    // A date on the right is read through GetDateFromBuf and compared with the same tolerance as
    // two dates.
    if (dataType2 == dtDate || dataType2 == dtTime || dataType2 == dtDateTime) {
      double d2 = 0;
      GetDateFromBuf(value2, &d2, hasParent, dfDateTime);
      return std::fabs(d1 - d2) <= DateTolerance ? 0 : Cmp(d1, d2);
    }
    return Cmp(d1, LoadSlot<double>(value2));
  }
  case dtBCD: {
    auto norm = [](const void *p) { return std::llround(double(LoadSlot<int64_t>(p)) / 10000.0 * 10000.0); };
    return Cmp(norm(value1), norm(value2));
  }
  case dtFmtBCD:
    return Sign(BcdCompare(LoadSlot<TBcd>(value1), LoadSlot<TBcd>(value2)));
  case dtDate:
  case dtTime:
  case dtDateTime: {
    double d1 = 0, d2 = 0;
    GetDateFromBuf(value1, &d1, hasParent, dfDateTime);
    GetDateFromBuf(value2, &d2, hasParent, dfDateTime);
    return std::fabs(d1 - d2) <= DateTolerance ? 0 : Cmp(d1, d2);
  }
  case dtSQLTimeStamp:
    return Sign(CompareSQLTimeStamps(LoadSlot<TSQLTimeStamp>(value1), LoadSlot<TSQLTimeStamp>(value2)));
  case dtSQLTimeStampOffset:
    return Sign(CompareSQLTimeStampOffsets(LoadSlot<TSQLTimeStampOffset>(value1),
                                           LoadSlot<TSQLTimeStampOffset>(value2)));
  case dtBoolean:
    // Any nonzero byte counts as true, so stored values 2 and 1 compare equal.
    return Cmp(LoadSlot<uint8_t>(value1) != 0, LoadSlot<uint8_t>(value2) != 0);
  case dtBytes:
  case dtVarBytes:
  case dtHeapVarBytes: {
    const uint8_t *b1 = BinaryBytes(value1, dataType1);
    const uint8_t *b2 = BinaryBytes(value2, dataType2);
    if (dataType1 == dtBytes) {
      // Trailing zeros of the longer value do not count, down to the shorter value's length.
      while (len1 > len2 && b1[len1 - 1] == 0)
        --len1;
      // For example, {1,2,0,0} with length 4 against {1,2} with length 2: the first loop trims
      // len1 to 2, this loop does nothing, and the result is 0.
      while (len2 > len1 && b2[len2 - 1] == 0)
        --len2;
    }
    return CompareBinary(b1, len1, b2, len2, options);
  }
  case dtVariant: {
    auto *o1 = LoadSlot<TVariantObject *>(value1);
    auto *o2 = LoadSlot<TVariantObject *>(value2);
    const Variant v1 = o1 ? o1->Value : Variant();
    const Variant v2 = o2 ? o2->Value : Variant();
    const TVarType t1 = v1.VType(), t2 = v2.VType();
    constexpr TVarType byteArray = varArray | varByte;
    // With a byte array on either side, a null right side orders first, even when the left is null
    // too. Two arrays compare by emptiness, then by length, then by bytes. Mixed kinds order by
    // type code.
    if (t1 == byteArray || t2 == byteArray) {
      if (v2.IsNull())
        return 1;
      if (v1.IsNull())
        return -1;
      if (t1 == byteArray && t2 == byteArray) {
        const std::vector<uint8_t> a = VariantToBytes(v1), b = VariantToBytes(v2);
        if (a.empty() || b.empty())
          return Cmp(!a.empty(), !b.empty());
        if (a.size() != b.size())
          return Cmp(a.size(), b.size());
        return CompareBinary(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), options);
      }
      return t1 > t2 ? 1 : -1;
    }
    auto numeric = [](TVarType t) {
      return (t >= varSmallint && t <= varCurrency) || (t >= varDecimal && t <= varInt64);
    };
    // Same types or two numeric types use VarCompareValue. Two empty values, or two null values,
    // are equal.
    if (t1 == t2 || (numeric(t1) && numeric(t2))) {
      if (t1 == t2 && (t1 == varEmpty || t1 == varNull))
        return 0;
      switch (VarCompareValue(v1, v2)) {
      case vrGreaterThan:
        return 1;
      case vrLessThan:
        return -1;
      default:
        return 0;
      }
    }
    // When neither side is a string, the values are ordered by type code. Otherwise both are
    // compared as text.
    if (!VarIsStr(v1) && !VarIsStr(v2))
      return t1 > t2 ? 1 : -1;
    return CompareTexts(VarToStr(v1), VarToStr(v2), options);
  }
  default:
    if (IsVectorDataType(dataType1)) {
      TCRVector *v1 = dynamic_cast<TCRVector *>(LoadSlot<TSharedObject *>(value1));
      TCRVector *v2 = dynamic_cast<TCRVector *>(LoadSlot<TSharedObject *>(value2));
      // A missing vector orders before a present one, and two missing vectors are equal.
      if (!v1 || !v2)
        return Cmp(v1 != nullptr, v2 != nullptr);
      return v1->Compare(*v2);
    }
    if (IsBlobDataType(dataType1)) {
      TBlob *blob = LoadSlot<TBlob *>(value1);
      // A blob on the left supplies its whole text, in its own width, with no trimming.
      if (blob && blob->GetIsUnicode())
        return compareWide(blob->GetAsWideString(), true, false);
      return compareAnsi(blob ? blob->GetAsAnsiString() : std::string(), true, false);
    }
    // The message includes the unsupported type code.
    throw Exception("Internal error in TData.InternalCompareFieldValuer.\r\nInvalid ValueType: " +
                    std::to_string(dataType1));
  }
}

void TData::ReadCompareValue(TFieldDesc *field, void *recBuf, bool useMapped, TValueBuffer &value,
                             uint16_t &len, bool &isNull) {
  // len starts at 0 so each path reports only the length it finds. The mapped path discards the
  // type code and parent flags it returns.
  len = 0;
  if (useMapped) {
    uint16_t code = 0;
    bool hasParent = false, fixed = false;
    GetFieldValuePtr(recBuf, field, value.Data, len, code, hasParent, fixed, isNull, value.Native);
  } else if (field->HasParent) {
    GetChildFieldData(field, recBuf, value.Data, len, isNull, value.Native);
  } else {
    // A plain field takes its null state from the indicator and its length from the slot prefix.
    isNull = GetNull(field, recBuf);
    value.Data = SlotOf(field, recBuf);
    len = GetPrefix(field, recBuf);
  }
}

int TData::CompareFields(const void *value1, int32_t len1, uint16_t dataType1, TFieldDesc *field,
                         void *recBuf2, TCompareOptions options, bool useMapped) {
  TValueBuffer value2;
  uint16_t len2 = 0;
  bool isNull2 = false;
  // The null state read for value2 is not used here. Nulls are settled in CompareFieldsWithNull,
  // and the descriptor supplies value2's type, parent flag and fixed flag.
  ReadCompareValue(field, recBuf2, useMapped, value2, len2, isNull2);
  return CompareFieldValue(value1, len1, dataType1, value2.Data, len2, field->DataType, field->HasParent,
                           field->Fixed, options);
}

int TData::CompareFieldsWithNull(const void *value1, int32_t len1, uint16_t dataType1, bool isNull1,
                                 TFieldDesc *field, void *recBuf2, TCompareOptions options, bool useMapped) {
  const bool isNull2 = GetNull(field, recBuf2);
  // Nulls order first, so a null left value against a value gives -1. coInvertNullOrder flips that
  // to 1. Two nulls are always equal.
  const int inv = (options & coInvertNullOrder) ? -1 : 1;
  if (isNull1 || isNull2) {
    if (isNull1 && isNull2)
      return 0;
    return (isNull1 ? -1 : 1) * inv;
  }
  return CompareFields(value1, len1, dataType1, field, recBuf2, options, useMapped);
}

int TData::CompareFieldsEx(void *recBuf1, void *recBuf2, TFieldDesc *field, TCompareOptions options,
                           bool useMapped) {
  TValueBuffer value1;
  uint16_t len1 = 0;
  bool isNull1 = false;
  // Both values come from the same field and the same read mode before the null-aware comparison
  // is made.
  ReadCompareValue(field, recBuf1, useMapped, value1, len1, isNull1);
  return CompareFieldsWithNull(value1.Data, len1, field->DataType, isNull1, field, recBuf2, options,
                               useMapped);
}

} // namespace bigcommerce
