// Number and boolean converters: each source is read once into a neutral description (an exact
// integer, a float with the digits of its text, a scaled or packed decimal, and its own byte image),
// and one routine per destination kind applies the rules of that destination.
#include "conversion/converters_numeric.h"

#include <cmath>
#include <cstring>

#include "conversion/decimal_helpers.h"
#include "conversion/int_float_helpers.h"
#include "conversion/string_binary_helpers.h"
#include "datamodel/variant_object.h"
#include "rtl/bcd.h"
#include "rtl/memory.h"
#include "rtl/system.h"
#include "rtl/variant.h"

namespace bigcommerce {

namespace {

using namespace TDataConverters;

// How a source holds its value, which decides the branch each destination routine takes. The eight
// integer types all share nkInteger and differ only in Type and Unsigned.
enum TNumberKind { nkInteger, nkBoolean, nkFloat, nkBCD, nkFmtBCD };

// One source value, filled by one of the *Source builders and then only read by the To* routines.
// Which of Int, UInt, Float or Bcd is meaningful depends on Kind and, for integers, on Unsigned.
struct TNumberSource {
  // IntegerSource leaves the default, so every integer type is nkInteger.
  TNumberKind Kind = nkInteger;
  // The source's dt code. ToFloat checks it for dtSingle, and IntegerVariant takes the Variant's
  // width and sign from it.
  uint16_t Type = dtUnknown;
  // Selects UInt over Int. Only IntegerSource sets it, so booleans, floats and decimals always
  // read as signed.
  bool Unsigned = false;
  int64_t Int = 0;       // integer and boolean (1 or 0) values; the scaled value of dtBCD
  uint64_t UInt = 0;     // unsigned integer values
  long double Float = 0; // float values
  int Digits = 0;        // significant digits of a float's text
  TBcd Bcd;              // dtFmtBCD values
  // The source's own stored bytes, which the binary destinations copy. The builders point it at
  // info.Source, except for the boolean, whose image ConvertFrom points at BoolWord.
  const void *Image = nullptr;
  int32_t Width = 0;     // bytes of the image
  uint16_t BoolWord = 0; // the 16-bit image of a boolean
};

// Reads the slot once and widens the value to 64 bits in the field that keeps its sign. For
// example, an int8 of -1 gives Int -1, and a uint8 of 255 gives UInt 255.
template <class T> TNumberSource IntegerSource(const TConvertInfo &info, uint16_t type) {
  TNumberSource s;
  s.Type = type;
  s.Unsigned = std::is_unsigned_v<T>;
  T v = ReadValue<T>(info.Source);
  if (s.Unsigned)
    s.UInt = static_cast<uint64_t>(v);
  else
    s.Int = static_cast<int64_t>(v);
  // The binary destinations copy Width bytes from here, so the image is the record slot itself and
  // matches sizeof(T).
  s.Image = info.Source;
  s.Width = sizeof(T);
  return s;
}

// Image is left null here because the caller points it at BoolWord in its own copy. The binary
// image is therefore always two bytes, holding 1 or 0, whatever ReadBoolean found in the source.
TNumberSource BooleanSource(const TConvertInfo &info) {
  TNumberSource s;
  s.Kind = nkBoolean;
  s.Type = dtBoolean;
  s.Int = ReadBoolean(info.Source) ? 1 : 0;
  s.BoolWord = static_cast<uint16_t>(s.Int);
  s.Width = 2;
  return s;
}

TNumberSource FloatSource(const TConvertInfo &info, uint16_t type) {
  TNumberSource s;
  s.Kind = nkFloat;
  s.Type = type;
  s.Image = info.Source;
  // Digits is the count of significant digits used when the value becomes text, in ToText and
  // ToFmtBCD.
  if (type == dtSingle) {
    s.Float = ReadValue<float>(info.Source);
    s.Digits = SingleTextDigits;
    s.Width = 4;
  } else if (type == dtDouble) {
    s.Float = ReadValue<double>(info.Source);
    s.Digits = DoubleTextDigits;
    s.Width = 8;
  } else {
    // Any type other than dtSingle and dtDouble is read as a 10-byte extended into the long
    // double, and it uses the same digit count as a double.
    s.Float = ReadExtended(info.Source);
    s.Digits = DoubleTextDigits;
    s.Width = 10;
  }
  return s;
}

TNumberSource DecimalSource(const TConvertInfo &info, uint16_t type) {
  TNumberSource s;
  s.Type = type;
  s.Image = info.Source;
  // A dtBCD slot holds a scaled 64-bit integer, and any other type is read whole as a TBcd.
  // Unsigned stays false for both.
  if (type == dtBCD) {
    s.Kind = nkBCD;
    s.Int = ReadValue<int64_t>(info.Source);
    s.Width = 8;
  } else {
    s.Kind = nkFmtBCD;
    s.Bcd = ReadValue<TBcd>(info.Source);
    s.Width = sizeof(TBcd);
  }
  return s;
}

// The exact value of a whole-number source as a TBcd read from its decimal text.
TBcd WholeToBcd(const TNumberSource &s) {
  // The conversion goes through decimal text, so the TBcd holds exactly the integer's digits; for
  // example, UInt 255 becomes the text "255".
  TBcd b;
  TryStrToBcd(s.Unsigned ? std::to_string(s.UInt) : std::to_string(s.Int), b);
  return b;
}

// A dtBCD value as a TBcd of four places; small magnitudes are widened to four digits.
TBcd ScaledToBcd(int64_t scaled) {
  // The magnitude is taken in unsigned arithmetic so that the most negative int64 also has one.
  // Example: scaled -5 gives "5", padded to "0005", with precision 4, four places and the 0x80
  // sign flag, that is -0.0005; 123456 gives precision 6, that is 12.3456.
  uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string digits = std::to_string(magnitude);
  if (digits.size() < 4)
    digits.insert(0, 4 - digits.size(), '0');
  TBcd b;
  b.Precision = static_cast<uint8_t>(digits.size());
  b.SignSpecialPlaces = static_cast<uint8_t>(4 | (scaled < 0 ? 0x80 : 0));
  // Digits are stored most significant first, starting at index 0.
  for (size_t i = 0; i < digits.size(); ++i)
    b.SetDigit(static_cast<int>(i), digits[i] - '0');
  return b;
}

// Integer destinations: a first step that may report a fraction or a range failure and gives a
// 64-bit intermediate, then the destination's range rule.
template <class D> TConvertStatus ToInteger(TConvertInfo &info, const TNumberSource &s) {
  // Only a uint64_t destination needs an unsigned 64-bit intermediate, because every other
  // destination's range fits inside int64.
  constexpr bool toUnsigned64 = std::is_same_v<D, uint64_t>;
  TConvertStatus first = csSuccess;
  bool useUnsigned = s.Unsigned;
  int64_t i = s.Int;
  uint64_t u = s.UInt;
  switch (s.Kind) {
  case nkInteger:
  case nkBoolean:
    break;
  case nkFloat:
    // For floats and packed decimals, the destination decides which intermediate is used, not the
    // source's sign.
    useUnsigned = toUnsigned64;
    first = toUnsigned64 ? TruncExtendedToUInt64(s.Float, u) : TruncExtendedToInt64(s.Float, i);
    break;
  case nkBCD:
    // Integer division truncates toward zero, so the whole part is kept, and any nonzero remainder
    // is reported as csFractionTruncated.
    i = s.Int / BCDScale;
    first = s.Int % BCDScale != 0 ? csFractionTruncated : csSuccess;
    break;
  case nkFmtBCD:
    useUnsigned = toUnsigned64;
    first = toUnsigned64 ? FmtBCDToUInt64(&s.Bcd, u) : FmtBCDToInt64(&s.Bcd, i);
    break;
  }
  // If errors are not ignored, a failed first step returns before anything is written. If they are
  // ignored, FitInteger still writes the intermediate, and the first step's status wins over the
  // fit's status.
  if (first != csSuccess && !info.IgnoreConvertErrors)
    return first;
  TConvertStatus fit = useUnsigned ? FitInteger<D>(u, info.Dest, info.IgnoreConvertErrors)
                                   : FitInteger<D>(i, info.Dest, info.IgnoreConvertErrors);
  return first != csSuccess ? first : fit;
}

// A value is true when its whole part is nonzero. Packed and scaled decimals report a dropped
// fraction, but still decide the truth from the whole part alone.
TConvertStatus ToBoolean(TConvertInfo &info, const TNumberSource &s) {
  bool value;
  TConvertStatus status = csSuccess;
  switch (s.Kind) {
  case nkFloat:
    value = s.Float != 0; // a NaN is true
    break;
  case nkBCD:
    status = s.Int % BCDScale != 0 ? csFractionTruncated : csSuccess;
    value = s.Int / BCDScale != 0;
    break;
  case nkFmtBCD: {
    int64_t whole;
    // The status from FmtBCDToInt64, for example a dropped fraction or a range failure, is
    // returned alongside the truth value.
    status = FmtBCDToInt64(&s.Bcd, whole);
    value = whole != 0;
    break;
  }
  default:
    value = s.Unsigned ? s.UInt != 0 : s.Int != 0;
  }
  // ShouldWrite decides from the status and info whether the destination is written. The status is
  // returned either way.
  if (ShouldWrite(status, info))
    WriteBoolean(info.Dest, value);
  return status;
}

TConvertStatus ToFloat(TConvertInfo &info, const TNumberSource &s, uint16_t dest) {
  long double value;
  TConvertStatus status = csSuccess;
  switch (s.Kind) {
  case nkFloat:
    value = s.Float;
    // Only a double or extended narrowing to single is range-checked; every other source is cast
    // without a check.
    if (dest == dtSingle && s.Type != dtSingle)
      status = LimitToSingle(value);
    break;
  case nkBCD:
    value = static_cast<double>(s.Int) / 10000.0; // the quotient is a double's
    break;
  case nkFmtBCD:
    value = BcdToExtended(s.Bcd);
    break;
  default:
    // Whole numbers and booleans are converted from whichever 64-bit field holds them.
    value = s.Unsigned ? static_cast<long double>(s.UInt) : static_cast<long double>(s.Int);
  }
  if (!ShouldWrite(status, info))
    return status;
  // The long double is narrowed once, at the write, to the destination's width.
  if (dest == dtSingle)
    WriteValue(info.Dest, static_cast<float>(value));
  else if (dest == dtExtended)
    WriteExtended(info.Dest, value);
  else
    WriteValue(info.Dest, static_cast<double>(value));
  return status;
}

TConvertStatus ToBCD(TConvertInfo &info, const TNumberSource &s, bool currency) {
  const int32_t precision = info.DestLength, scale = info.DestScale;
  const bool ignore = info.IgnoreConvertErrors;
  // Floats, scaled decimals and packed decimals go to the shared writers. Whole numbers and
  // booleans fall through to the clamp below.
  switch (s.Kind) {
  case nkFloat:
    return currency ? CurrencyFloatToBCD(info.Dest, precision, scale, ignore, s.Float)
                    : FloatToBCD(info.Dest, precision, scale, ignore, s.Float);
  case nkBCD:
    return WriteScaledBCD(s.Int, info.Dest, precision, scale, ignore);
  case nkFmtBCD:
    return WriteBCD(s.Bcd, info.Dest, precision, scale, ignore);
  default:
    break;
  }
  TConvertStatus status = csSuccess;
  int64_t whole = s.Int;
  // The unsigned test runs before the cast, so a UInt above INT64_MAX is clamped rather than read
  // as negative. Both ends clamp to ±BCDWholeLimit before the value is multiplied by BCDScale.
  if (s.Unsigned ? s.UInt > static_cast<uint64_t>(BCDWholeLimit) : s.Int > BCDWholeLimit) {
    status = csValueOutOfRange;
    whole = BCDWholeLimit;
  } else if (s.Unsigned) {
    whole = static_cast<int64_t>(s.UInt);
  } else if (s.Int < -BCDWholeLimit) {
    status = csValueOutOfRange;
    whole = -BCDWholeLimit;
  }
  if (status != csSuccess && !ignore)
    return status;
  // With errors ignored, the clamped limit is written, and a range failure takes precedence over
  // the writer's status.
  TConvertStatus put = WriteScaledBCD(whole * BCDScale, info.Dest, precision, scale, ignore);
  return status != csSuccess ? status : put;
}

TConvertStatus ToFmtBCD(TConvertInfo &info, const TNumberSource &s) {
  TConvertStatus status = csSuccess;
  TBcd value;
  switch (s.Kind) {
  case nkFloat:
    // A float goes through its text with Digits significant digits, so the decimal matches the
    // printed value. Text that TryStrToBcd refuses counts as out of range, and becomes zero when
    // errors are ignored.
    if (!TryStrToBcd(GeneralFloatText(s.Float, s.Digits), value)) {
      status = csValueOutOfRange;
      if (!info.IgnoreConvertErrors)
        return status;
      value = ZeroFmtBCD();
    }
    break;
  case nkBCD:
    value = ScaledToBcd(s.Int);
    break;
  case nkFmtBCD:
    value = s.Bcd;
    break;
  default:
    value = WholeToBcd(s);
  }
  TConvertStatus put =
      WriteFmtBCD(info.Dest, info.DestLength, info.DestScale, info.IgnoreConvertErrors, value);
  return status != csSuccess ? status : put;
}

// Each byte becomes one UTF-16 unit of the same value, with no code-page step. The unit count
// therefore equals the byte count, which ToText relies on when it passes SourceLength for wide
// destinations.
std::u16string Widen(const std::string &text) {
  std::u16string w(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    w[i] = static_cast<unsigned char>(text[i]);
  return w;
}

// Text and memo destinations. Whole numbers and booleans report a text that does not fit a string
// as csValueOverflow; the other sources check the text against the capacity first (the part before
// the decimal separator decides between csFractionTruncated and csValueOverflow).
TConvertStatus ToText(TConvertInfo &info, const TNumberSource &s, uint16_t dest) {
  std::string text;
  bool whole = s.Kind == nkInteger || s.Kind == nkBoolean;
  switch (s.Kind) {
  case nkBoolean:
    text = s.Int ? "True" : "False";
    break;
  case nkInteger:
    text = s.Unsigned ? std::to_string(s.UInt) : std::to_string(s.Int);
    break;
  case nkFloat:
    text = GeneralFloatText(s.Float, s.Digits);
    break;
  case nkBCD:
    text = ScaledBCDToText(s.Int);
    break;
  case nkFmtBCD:
    text = BcdToStr(s.Bcd, DefaultFormatSettings());
    break;
  }
  const bool memo = dest == dtMemo || dest == dtWideMemo;
  TConvertStatus fit = csSuccess;
  // A memo with a DestLength of 0 or less has no capacity to check against, so only sized memos
  // and strings are tested first.
  if (!whole && (!memo || info.DestLength > 0))
    fit = NumberTextFit(text, info.DestLength);
  if (fit != csSuccess && !info.IgnoreConvertErrors)
    return fit;
  const bool ignore = info.IgnoreConvertErrors;
  // The writers read SourceLength as the text's length, so the caller's value is replaced with the
  // length of the generated text.
  info.SourceLength = static_cast<int32_t>(text.size());
  TConvertStatus written;
  switch (dest) {
  case dtString:
    written = WriteAnsiString(text.c_str(), 0, info.SourceLength, info.Dest, info.DestOffset, info.DestLength,
                              ignore);
    break;
  case dtHeapString:
    written = WriteHeapAnsiString(info.StringHeap, text.c_str(), 0, info.SourceLength, info.Dest,
                                  info.DestOffset, info.DestLength, ignore);
    break;
  case dtWideString:
    written = WriteWideString(Widen(text).c_str(), 0, info.SourceLength, info.Dest, info.DestOffset,
                              info.DestLength, ignore);
    break;
  case dtHeapWideString:
    written = WriteHeapWideString(info.StringHeap, Widen(text).c_str(), 0, info.SourceLength, info.Dest,
                                  info.DestOffset, info.DestLength, ignore);
    break;
  case dtMemo:
    written = WriteAnsiStringToBlob(text, 0, info.SourceLength, info.Dest, info.DestOffset, info.DestLength,
                                    ignore);
    break;
  default:
    // Every remaining text destination in ConvertNumber is dtWideMemo, written with the flag set
    // to true.
    written = WriteWideStringToBlob(Widen(text), 0, info.SourceLength, info.Dest, info.DestOffset,
                                    info.DestLength, ignore, true);
  }
  if (fit != csSuccess)
    return fit;
  // A whole number cut short in a fixed string is reported as an overflow rather than a
  // truncation; memos keep the writer's status.
  if (whole && !memo && written == csStringTruncated)
    return csValueOverflow;
  return written;
}

// Binary destinations take the source's own little-endian bytes. Fixed and var-bytes slots and blobs
// keep the caller's capacity in DestLength; a heap-bytes slot reports the count written.
TConvertStatus ToBinary(TConvertInfo &info, const TNumberSource &s, uint16_t dest) {
  const bool ignore = info.IgnoreConvertErrors;
  // SourceLength reports the image width, for example 2 for a boolean or 10 for an extended.
  info.SourceLength = s.Width;
  int32_t sourceLength = s.Width, capacity = info.DestLength;
  switch (dest) {
  case dtBytes:
    return WriteBytes(s.Image, 0, sourceLength, info.Dest, 0, capacity, ignore);
  case dtVarBytes:
    return WriteVarBytes(s.Image, 0, sourceLength, info.Dest, 0, capacity, ignore);
  case dtHeapBytes:
    return WriteHeapBytes(info.StringHeap, s.Image, 0, sourceLength, info.Dest, 0, info.DestLength, ignore);
  case dtHeapVarBytes:
    return WriteHeapVarBytes(info.StringHeap, s.Image, 0, sourceLength, info.Dest, 0, capacity, ignore);
  default:
    return WriteBlob(s.Image, 0, sourceLength, info.Dest, 0, capacity, ignore);
  }
}

Variant IntegerVariant(const TNumberSource &s) {
  // The Variant keeps the source's width and sign; dtInt64 and any other code take the signed
  // 64-bit value.
  switch (s.Type) {
  case dtInt8:
    return Variant(static_cast<int8_t>(s.Int));
  case dtUInt8:
    return Variant(static_cast<uint8_t>(s.UInt));
  case dtInt16:
    return Variant(static_cast<int16_t>(s.Int));
  case dtUInt16:
    return Variant(static_cast<uint16_t>(s.UInt));
  case dtInt32:
    return Variant(static_cast<int32_t>(s.Int));
  case dtUInt32:
    return Variant(static_cast<uint32_t>(s.UInt));
  case dtUInt64:
    return Variant(s.UInt);
  default:
    return Variant(s.Int);
  }
}

TConvertStatus ToVariant(TConvertInfo &info, const TNumberSource &s) {
  // Dest holds a pointer to the TVariantObject that receives the value, and a null Dest or null
  // object fails the Assert. The function always reports csSuccess.
  TVariantObject *object = info.Dest ? ReadValue<TVariantObject *>(info.Dest) : nullptr;
  Assert(object != nullptr, "", "converters_numeric", __LINE__);
  switch (s.Kind) {
  case nkInteger:
    object->Value = IntegerVariant(s);
    break;
  case nkBoolean:
    object->Value = Variant(s.Int != 0);
    break;
  case nkFloat:
    object->Value = Variant(static_cast<double>(s.Float));
    break;
  case nkBCD:
    // A scaled decimal is divided in double arithmetic, as ToFloat does.
    object->Value = Variant(static_cast<double>(s.Int) / 10000.0);
    break;
  case nkFmtBCD:
    object->Value = Variant(BcdToDouble(s.Bcd));
    break;
  }
  return csSuccess;
}

// Dispatches on the destination code, and any code not listed goes to ToVariant. The currency flag
// only affects ToBCD.
TConvertStatus ConvertNumber(TConvertInfo &info, const TNumberSource &s, uint16_t dest,
                             bool currency = false) {
  switch (dest) {
  case dtInt8:
    return ToInteger<int8_t>(info, s);
  case dtUInt8:
    return ToInteger<uint8_t>(info, s);
  case dtInt16:
    return ToInteger<int16_t>(info, s);
  case dtUInt16:
    return ToInteger<uint16_t>(info, s);
  case dtInt32:
    return ToInteger<int32_t>(info, s);
  case dtUInt32:
    return ToInteger<uint32_t>(info, s);
  case dtInt64:
    return ToInteger<int64_t>(info, s);
  case dtUInt64:
    return ToInteger<uint64_t>(info, s);
  case dtBoolean:
    return ToBoolean(info, s);
  case dtSingle:
  case dtDouble:
  case dtExtended:
    return ToFloat(info, s, dest);
  case dtBCD:
    return ToBCD(info, s, currency);
  case dtFmtBCD:
    return ToFmtBCD(info, s);
  case dtString:
  case dtWideString:
  case dtHeapString:
  case dtHeapWideString:
  case dtMemo:
  case dtWideMemo:
    return ToText(info, s, dest);
  case dtBytes:
  case dtVarBytes:
  case dtHeapBytes:
  case dtHeapVarBytes:
  case dtBlob:
    return ToBinary(info, s, dest);
  default:
    return ToVariant(info, s);
  }
}

// Picks a builder for the source type at compile time and hands its description to ConvertNumber.
template <uint16_t Type> TConvertStatus ConvertFrom(TConvertInfo &info, uint16_t dest) {
  if constexpr (Type == dtBoolean) {
    TNumberSource s = BooleanSource(info);
    // Image must point into the object that lives through ConvertNumber, so it is set on this
    // local copy, after the builder has returned.
    s.Image = &s.BoolWord; // the image lives in this copy
    return ConvertNumber(info, s, dest);
  } else if constexpr (Type == dtSingle || Type == dtDouble || Type == dtExtended) {
    return ConvertNumber(info, FloatSource(info, Type), dest);
  } else if constexpr (Type == dtBCD || Type == dtFmtBCD) {
    return ConvertNumber(info, DecimalSource(info, Type), dest);
  } else {
    using T = std::conditional_t<
        Type == dtInt8, int8_t,
        std::conditional_t<
            Type == dtUInt8, uint8_t,
            std::conditional_t<
                Type == dtInt16, int16_t,
                std::conditional_t<
                    Type == dtUInt16, uint16_t,
                    std::conditional_t<
                        Type == dtInt32, int32_t,
                        std::conditional_t<Type == dtUInt32, uint32_t,
                                           std::conditional_t<Type == dtInt64, int64_t, uint64_t>>>>>>>;
    // BC_NUMBER_SOURCES reaches this branch only for the eight integer codes; the innermost
    // fallback, uint64_t, serves dtUInt64.
    return ConvertNumber(info, IntegerSource<T>(info, Type), dest);
  }
}

} // namespace

// Defines each F##To##D declared by BC_NUMBER_SOURCES as a call to ConvertFrom with the two dt
// codes.
#define BC_DEFINE_NUMBER_CONVERTER(F, D)                                                                     \
  TConvertStatus TDataConverters::F##To##D(TConvertInfo &info) {                                             \
    return ConvertFrom<dt##F>(info, dt##D);                                                                  \
  }
BC_NUMBER_SOURCES(BC_DEFINE_NUMBER_CONVERTER)
#undef BC_DEFINE_NUMBER_CONVERTER

TConvertStatus TDataConverters::CurrencyToBCD(TConvertInfo &info) {
  // A currency value is read as an 8-byte double, and the true flag selects CurrencyFloatToBCD in
  // ToBCD.
  return ConvertNumber(info, FloatSource(info, dtDouble), dtBCD, true);
}

namespace {

#define BC_NUMBER_ENTRY(F, D) {dt##F, dt##D, static_cast<TConvertProc>(TDataConverters::F##To##D)},
// One entry per source and destination pair, plus dtCurrency→dtBCD and dtDouble→dtCurrency, which
// no number source pair covers.
const TDataConverterEntry NumberConverters[] = {
    BC_NUMBER_SOURCES(BC_NUMBER_ENTRY){dtCurrency, dtBCD, TDataConverters::CurrencyToBCD},
    {dtDouble, dtCurrency, TDataConverters::DoubleToCurrency},
};
#undef BC_NUMBER_ENTRY

} // namespace

// Registers the table under the name numbers.
BC_DATA_CONVERTERS(numbers, NumberConverters);

} // namespace bigcommerce
