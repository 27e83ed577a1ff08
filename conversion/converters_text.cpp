// Converters from 8-bit and UTF-16 text, in the record or in a string-heap block.
#include "conversion/converters_text.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "conversion/converter_contract.h"
#include "conversion/converter_family.h"
#include "conversion/data_converters.h"
#include "conversion/date_time_helpers.h"
#include "conversion/decimal_helpers.h"
#include "conversion/int_float_helpers.h"
#include "conversion/string_binary_helpers.h"
#include "datamodel/data_helpers.h"
#include "datamodel/variant_object.h"
#include "rtl/codepages.h"
#include "rtl/format_settings.h"

namespace bigcommerce {

namespace {

// True for the string types whose slot holds the address of a string-heap block rather than the
// characters.
constexpr bool IsHeapSource(uint16_t s) {
  return s == dtHeapString || s == dtHeapWideString;
}
// True for the UTF-16 string types, in the record or in the heap.
constexpr bool IsWideSource(uint16_t s) {
  return s == dtWideString || s == dtHeapWideString;
}

// The characters of the source: at Source, or in the heap block whose address the slot holds.
template <class Char> const Char *Characters(const TConvertInfo &info, bool heap) {
  // A heap slot holds the block's address, so it is dereferenced once. A record slot is the first
  // character itself.
  return heap ? *static_cast<const Char *const *>(info.Source) : static_cast<const Char *>(info.Source);
}

// A private copy of the first SourceLength characters; no terminator is looked for and a length of
// 0 or less gives the empty text.
template <class Char> std::basic_string<Char> CopyOfSource(const TConvertInfo &info, bool heap) {
  // The copy keeps the source unchanged, and any terminator or embedded zero inside the first
  // SourceLength units is kept as data.
  const Char *chars = Characters<Char>(info, heap);
  // A heap slot with no block yields a null pointer, which is treated like a zero length.
  if (info.SourceLength <= 0 || chars == nullptr)
    return {};
  return std::basic_string<Char>(chars, static_cast<size_t>(info.SourceLength));
}

// The source as 8-bit text: the copy itself, or the UTF-16 copy in the default code page.
template <uint16_t S> std::string NarrowText(const TConvertInfo &info) {
  // The UTF-16 copy is narrowed through the system's default code page, so characters outside that
  // page depend on CodePageConverter.
  if constexpr (IsWideSource(S))
    return CodePageConverter(DefaultSystemCodePage())
        .FromUnicode(CopyOfSource<char16_t>(info, IsHeapSource(S)));
  else
    return CopyOfSource<char>(info, IsHeapSource(S));
}

// The source as UTF-16 text: the copy itself, or the 8-bit copy read in the default code page.
template <uint16_t S> std::u16string WideText(const TConvertInfo &info) {
  // An 8-bit source is widened through the same default code page that NarrowText uses in the
  // other direction.
  if constexpr (IsWideSource(S))
    return CopyOfSource<char16_t>(info, IsHeapSource(S));
  else
    return CodePageConverter(DefaultSystemCodePage()).ToUnicode(CopyOfSource<char>(info, IsHeapSource(S)));
}

// The integer text rule also takes binary ('%') and octal ('&') digits after the sign. The shared
// integer parser reads '$' hexadecimal, so such a text is handed to it as the same bit pattern in
// hexadecimal; a pattern wider than 64 bits stays wider and is refused the same way. Any other text
// is returned unchanged.
std::string BinaryAndOctalAsHex(const std::string &text) {
  // Bytes below 33, meaning control characters and the space, are trimmed from both ends before
  // the prefix is looked for.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) < 33)
    ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33)
    --end;
  size_t i = begin;
  std::string sign;
  if (i < end && (text[i] == '+' || text[i] == '-'))
    sign = text[i++];
  // The text is returned unchanged, whitespace included, when no prefix follows the optional sign
  // or when the prefix has no digit after it, for example "%" or "-&".
  if (i >= end || (text[i] != '%' && text[i] != '&') || i + 1 >= end)
    return text;
  // Each binary digit adds one bit and each octal digit adds three, so "&17" gives 15 and becomes
  // "$F", and "-%101" gives 5 and becomes "-$5".
  unsigned bits = text[i] == '%' ? 1 : 3;
  unsigned __int128 value = 0;
  bool wide = false;
  for (size_t k = i + 1; k < end; ++k) {
    // Characters below '0' wrap around to large unsigned values, so they fail the digit test just
    // like '2' in binary or '8' in octal, and the original text is returned.
    unsigned digit = static_cast<unsigned char>(text[k]) - '0';
    if (digit >= (1u << bits))
      return text;
    value = (value << bits) | digit;
    // Once the value passes 64 bits, wide stays set, so later shifts that push bits out of the
    // 128-bit value cannot clear it.
    wide = wide || (value >> 64) != 0;
  }
  if (wide)
    return sign + "$10000000000000000";
  // Sixteen hex digits and a terminator fit in 20 bytes. The returned text keeps the sign but
  // drops the surrounding whitespace.
  char hex[20];
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(value));
  return sign + "$" + hex;
}

// Number, boolean, date and GUID destinations read the whole text as 8-bit text.
template <uint16_t S, uint16_t D> TConvertStatus ParsedValue(TConvertInfo &info) {
  // Every parsed destination works from the full narrowed copy, so SourceOffset plays no part in
  // these conversions.
  std::string text = NarrowText<S>(info);
  // Only integer destinations get the binary and octal rewrite, so "%101" reaches a float or BCD
  // parser unchanged.
  if constexpr (D >= dtInt8 && D <= dtUInt64)
    text = BinaryAndOctalAsHex(text);
  // Each branch forwards the parsed text to one TDataConverters text routine. BCD destinations
  // also pass the destination's precision and scale, and the date and time destinations pass
  // info.Format.
  void *dest = info.Dest;
  bool ignore = info.IgnoreConvertErrors;
  if constexpr (D == dtInt8)
    return TDataConverters::TextToInt8(text, dest, ignore);
  else if constexpr (D == dtUInt8)
    return TDataConverters::TextToUInt8(text, dest, ignore);
  else if constexpr (D == dtInt16)
    return TDataConverters::TextToInt16(text, dest, ignore);
  else if constexpr (D == dtUInt16)
    return TDataConverters::TextToUInt16(text, dest, ignore);
  else if constexpr (D == dtInt32)
    return TDataConverters::TextToInt32(text, dest, ignore);
  else if constexpr (D == dtUInt32)
    return TDataConverters::TextToUInt32(text, dest, ignore);
  else if constexpr (D == dtInt64)
    return TDataConverters::TextToInt64(text, dest, ignore);
  else if constexpr (D == dtUInt64)
    return TDataConverters::TextToUInt64(text, dest, ignore);
  else if constexpr (D == dtSingle)
    return TDataConverters::TextToSingle(text, dest, ignore);
  else if constexpr (D == dtDouble)
    return TDataConverters::TextToDouble(text, dest, ignore);
  else if constexpr (D == dtExtended)
    return TDataConverters::TextToExtended(text, dest, ignore);
  else if constexpr (D == dtBCD)
    return TDataConverters::TextToBCD(text, dest, info.DestLength, info.DestScale, ignore);
  else if constexpr (D == dtFmtBCD)
    return TDataConverters::TextToFmtBCD(text, dest, info.DestLength, info.DestScale, ignore);
  else if constexpr (D == dtBoolean)
    return TDataConverters::TextToBoolean(text, dest, ignore);
  else if constexpr (D == dtDate)
    return TDataConverters::TextToDate(text, info.Format, dest, ignore);
  else if constexpr (D == dtTime)
    return TDataConverters::TextToTime(text, info.Format, dest, ignore);
  else if constexpr (D == dtDateTime)
    return TDataConverters::TextToDateTime(text, info.Format, dest, ignore);
  else if constexpr (D == dtSQLTimeStamp) {
    // Text in the record follows the patterns of the caller's settings; every other source the Format.
    std::string format = info.Format;
    // Only dtString takes the pattern built from the settings, as the short date format, a space
    // and the long time format. With no FormatSettings supplied, the defaults are used.
    if constexpr (S == dtString) {
      const TFormatSettings &fs = info.FormatSettings ? *info.FormatSettings : DefaultFormatSettings();
      format = fs.ShortDateFormat + " " + fs.LongTimeFormat;
    }
    return TDataConverters::TextToSQLTimeStamp(text, format, dest, ignore);
  } else if constexpr (D == dtSQLTimeStampOffset)
    return TDataConverters::TextToSQLTimeStampOffset(text, info.Format, dest, ignore);
  else {
    // Every destination code not handled above must be dtGuid, so instantiating this for any other
    // code fails to compile.
    static_assert(D == dtGuid);
    // WriteGuidText receives the caller's SourceLength and the destination capacity alongside the
    // narrowed text.
    return TDataConverters::WriteGuidText(text, info.SourceLength, dest, info.DestLength, ignore);
  }
}

// 8-bit text destinations: 8-bit sources are copied in place, UTF-16 sources after conversion.
template <uint16_t S, uint16_t D> TConvertStatus AnsiTextValue(TConvertInfo &info) {
  // converted owns the narrowed characters, and chars points into it until the write returns.
  std::string converted;
  const char *chars;
  if constexpr (IsWideSource(S)) {
    converted = NarrowText<S>(info);
    chars = converted.c_str();
    // For a UTF-16 source, SourceLength becomes the byte count of the converted text, and
    // SourceOffset is then applied to that text.
    info.SourceLength = static_cast<int32_t>(converted.size());
  } else {
    // An 8-bit source is written straight from its slot or heap block, with the caller's offset
    // and length.
    chars = Characters<char>(info, IsHeapSource(S));
    if (chars == nullptr) {
      chars = "";
      info.SourceLength = 0; // a slot without a block holds the empty text
    }
  }
  // dtString writes into the record slot; dtHeapString goes through the string heap.
  if constexpr (D == dtString)
    return TDataConverters::WriteAnsiString(chars, info.SourceOffset, info.SourceLength, info.Dest,
                                            info.DestOffset, info.DestLength, info.IgnoreConvertErrors);
  else
    return TDataConverters::WriteHeapAnsiString(info.StringHeap, chars, info.SourceOffset, info.SourceLength,
                                                info.Dest, info.DestOffset, info.DestLength,
                                                info.IgnoreConvertErrors);
}

// UTF-16 text destinations: UTF-16 sources are copied in place, 8-bit sources after conversion.
template <uint16_t S, uint16_t D> TConvertStatus WideTextValue(TConvertInfo &info) {
  // converted owns the widened characters, and chars points into it until the write returns.
  std::u16string converted;
  const char16_t *chars;
  if constexpr (IsWideSource(S)) {
    // A UTF-16 source is written straight from its slot or heap block, with the caller's offset
    // and length.
    chars = Characters<char16_t>(info, IsHeapSource(S));
    if (chars == nullptr) {
      chars = u"";
      info.SourceLength = 0; // a slot without a block holds the empty text
    }
  } else {
    converted = WideText<S>(info);
    chars = converted.c_str();
    // For an 8-bit source, SourceLength becomes the unit count of the widened text, and
    // SourceOffset is then applied to that text.
    info.SourceLength = static_cast<int32_t>(converted.size());
  }
  if constexpr (D == dtWideString)
    return TDataConverters::WriteWideString(chars, info.SourceOffset, info.SourceLength, info.Dest,
                                            info.DestOffset, info.DestLength, info.IgnoreConvertErrors);
  else
    return TDataConverters::WriteHeapWideString(info.StringHeap, chars, info.SourceOffset, info.SourceLength,
                                                info.Dest, info.DestOffset, info.DestLength,
                                                info.IgnoreConvertErrors);
}

// Large objects: 8-bit text into dtBlob and dtMemo, UTF-16 text into dtWideMemo, and UTF-16 text
// stored as its bytes into dtBlob whatever the blob's width.
template <uint16_t S, uint16_t D> TConvertStatus LargeObjectValue(TConvertInfo &info) {
  // 8-bit sources into dtBlob and dtMemo, and UTF-16 sources into dtMemo, are narrowed. Everything
  // else is widened and written by WriteWideStringToBlob, whose last flag is true only for
  // dtWideMemo.
  if constexpr (D == dtMemo || (D == dtBlob && !IsWideSource(S)))
    return TDataConverters::WriteAnsiStringToBlob(NarrowText<S>(info), info.SourceOffset, info.SourceLength,
                                                  info.Dest, info.DestOffset, info.DestLength,
                                                  info.IgnoreConvertErrors);
  else
    return TDataConverters::WriteWideStringToBlob(WideText<S>(info), info.SourceOffset, info.SourceLength,
                                                  info.Dest, info.DestOffset, info.DestLength,
                                                  info.IgnoreConvertErrors, D == dtWideMemo);
}

// Binary destinations take the characters' own bytes: 8-bit text as it is, UTF-16 text as its
// little-endian code units.
template <uint16_t S, uint16_t D> TConvertStatus BinaryValue(TConvertInfo &info) {
  // copy owns the UTF-16 units of a record-held wide source while the bytes are written.
  std::u16string copy;
  const void *bytes;
  // A record-held wide string is copied, with a negative length giving an empty copy, and its byte
  // count is twice the unit count; three units give 6 bytes.
  if constexpr (S == dtWideString) {
    copy = CopyOfSource<char16_t>(info, false);
    bytes = copy.data();
    info.SourceLength = static_cast<int32_t>(copy.size()) * 2;
  } else {
    // Heap sources are read from the block the slot points to, and dtString directly from its
    // slot, without a copy.
    bytes = IsHeapSource(S) ? *static_cast<const void *const *>(info.Source) : info.Source;
    // A negative length is an empty text.
    info.SourceLength = std::max(info.SourceLength, 0) * (S == dtHeapWideString ? 2 : 1);
  }
  bool ignore = info.IgnoreConvertErrors;
  // Each binary writer receives the byte count computed above, together with the caller's
  // SourceOffset.
  if constexpr (D == dtBytes)
    return TDataConverters::WriteBytes(bytes, info.SourceOffset, info.SourceLength, info.Dest,
                                       info.DestOffset, info.DestLength, ignore);
  else if constexpr (D == dtVarBytes)
    return TDataConverters::WriteVarBytes(bytes, info.SourceOffset, info.SourceLength, info.Dest,
                                          info.DestOffset, info.DestLength, ignore);
  else if constexpr (D == dtHeapBytes)
    return TDataConverters::WriteHeapBytes(info.StringHeap, bytes, info.SourceOffset, info.SourceLength,
                                           info.Dest, info.DestOffset, info.DestLength, ignore);
  else
    return TDataConverters::WriteHeapVarBytes(info.StringHeap, bytes, info.SourceOffset, info.SourceLength,
                                              info.Dest, info.DestOffset, info.DestLength, ignore);
}

// Picks the conversion path by destination at compile time. Text, large-object, binary and Variant
// destinations are handled here, and every other code goes to ParsedValue.
template <uint16_t S, uint16_t D> TConvertStatus Convert(TConvertInfo &info) {
  if constexpr (D == dtString || D == dtHeapString)
    return AnsiTextValue<S, D>(info);
  else if constexpr (D == dtWideString || D == dtHeapWideString)
    return WideTextValue<S, D>(info);
  else if constexpr (D == dtBlob || D == dtMemo || D == dtWideMemo)
    return LargeObjectValue<S, D>(info);
  else if constexpr (D == dtBytes || D == dtVarBytes || D == dtHeapBytes || D == dtHeapVarBytes)
    return BinaryValue<S, D>(info);
  else if constexpr (D == dtVariant) {
    // Dest holds a pointer to the TVariantObject whose Value is replaced. The Variant gets a copy
    // of the first SourceLength units, as a wide string through FromOleStr for UTF-16 sources.
    Variant value;
    if constexpr (IsWideSource(S))
      value = Variant::FromOleStr(CopyOfSource<char16_t>(info, IsHeapSource(S)));
    else
      value = Variant(CopyOfSource<char>(info, IsHeapSource(S)));
    (*static_cast<TVariantObject **>(info.Dest))->Value = value;
    return csSuccess;
  } else
    return ParsedValue<S, D>(info);
}

} // namespace

// One row per converter: its name, source code and destination code. The 8-bit sources list dtBlob
// but no dtMemo, while the UTF-16 sources list both.
#define BC_TEXT_CONVERTERS(X)                                                                                \
  X(StringToInt8, dtString, dtInt8)                                                                          \
  X(StringToUInt8, dtString, dtUInt8)                                                                        \
  X(StringToInt16, dtString, dtInt16)                                                                        \
  X(StringToUInt16, dtString, dtUInt16)                                                                      \
  X(StringToInt32, dtString, dtInt32)                                                                        \
  X(StringToUInt32, dtString, dtUInt32)                                                                      \
  X(StringToInt64, dtString, dtInt64)                                                                        \
  X(StringToUInt64, dtString, dtUInt64)                                                                      \
  X(StringToSingle, dtString, dtSingle)                                                                      \
  X(StringToDouble, dtString, dtDouble)                                                                      \
  X(StringToExtended, dtString, dtExtended)                                                                  \
  X(StringToBCD, dtString, dtBCD)                                                                            \
  X(StringToFmtBCD, dtString, dtFmtBCD)                                                                      \
  X(StringToBoolean, dtString, dtBoolean)                                                                    \
  X(StringToDate, dtString, dtDate)                                                                          \
  X(StringToTime, dtString, dtTime)                                                                          \
  X(StringToDateTime, dtString, dtDateTime)                                                                  \
  X(StringToSQLTimeStamp, dtString, dtSQLTimeStamp)                                                          \
  X(StringToSQLTimeStampOffset, dtString, dtSQLTimeStampOffset)                                              \
  X(StringToGuid, dtString, dtGuid)                                                                          \
  X(StringToString, dtString, dtString)                                                                      \
  X(StringToHeapString, dtString, dtHeapString)                                                              \
  X(StringToWideString, dtString, dtWideString)                                                              \
  X(StringToHeapWideString, dtString, dtHeapWideString)                                                      \
  X(StringToBlob, dtString, dtBlob)                                                                          \
  X(StringToWideMemo, dtString, dtWideMemo)                                                                  \
  X(StringToBytes, dtString, dtBytes)                                                                        \
  X(StringToVarBytes, dtString, dtVarBytes)                                                                  \
  X(StringToHeapBytes, dtString, dtHeapBytes)                                                                \
  X(StringToHeapVarBytes, dtString, dtHeapVarBytes)                                                          \
  X(StringToVariant, dtString, dtVariant)                                                                    \
  X(HeapStringToInt8, dtHeapString, dtInt8)                                                                  \
  X(HeapStringToUInt8, dtHeapString, dtUInt8)                                                                \
  X(HeapStringToInt16, dtHeapString, dtInt16)                                                                \
  X(HeapStringToUInt16, dtHeapString, dtUInt16)                                                              \
  X(HeapStringToInt32, dtHeapString, dtInt32)                                                                \
  X(HeapStringToUInt32, dtHeapString, dtUInt32)                                                              \
  X(HeapStringToInt64, dtHeapString, dtInt64)                                                                \
  X(HeapStringToUInt64, dtHeapString, dtUInt64)                                                              \
  X(HeapStringToSingle, dtHeapString, dtSingle)                                                              \
  X(HeapStringToDouble, dtHeapString, dtDouble)                                                              \
  X(HeapStringToExtended, dtHeapString, dtExtended)                                                          \
  X(HeapStringToBCD, dtHeapString, dtBCD)                                                                    \
  X(HeapStringToFmtBCD, dtHeapString, dtFmtBCD)                                                              \
  X(HeapStringToBoolean, dtHeapString, dtBoolean)                                                            \
  X(HeapStringToDate, dtHeapString, dtDate)                                                                  \
  X(HeapStringToTime, dtHeapString, dtTime)                                                                  \
  X(HeapStringToDateTime, dtHeapString, dtDateTime)                                                          \
  X(HeapStringToSQLTimeStamp, dtHeapString, dtSQLTimeStamp)                                                  \
  X(HeapStringToSQLTimeStampOffset, dtHeapString, dtSQLTimeStampOffset)                                      \
  X(HeapStringToGuid, dtHeapString, dtGuid)                                                                  \
  X(HeapStringToString, dtHeapString, dtString)                                                              \
  X(HeapStringToHeapString, dtHeapString, dtHeapString)                                                      \
  X(HeapStringToWideString, dtHeapString, dtWideString)                                                      \
  X(HeapStringToHeapWideString, dtHeapString, dtHeapWideString)                                              \
  X(HeapStringToBlob, dtHeapString, dtBlob)                                                                  \
  X(HeapStringToWideMemo, dtHeapString, dtWideMemo)                                                          \
  X(HeapStringToBytes, dtHeapString, dtBytes)                                                                \
  X(HeapStringToVarBytes, dtHeapString, dtVarBytes)                                                          \
  X(HeapStringToHeapBytes, dtHeapString, dtHeapBytes)                                                        \
  X(HeapStringToHeapVarBytes, dtHeapString, dtHeapVarBytes)                                                  \
  X(HeapStringToVariant, dtHeapString, dtVariant)                                                            \
  X(WideStringToInt8, dtWideString, dtInt8)                                                                  \
  X(WideStringToUInt8, dtWideString, dtUInt8)                                                                \
  X(WideStringToInt16, dtWideString, dtInt16)                                                                \
  X(WideStringToUInt16, dtWideString, dtUInt16)                                                              \
  X(WideStringToInt32, dtWideString, dtInt32)                                                                \
  X(WideStringToUInt32, dtWideString, dtUInt32)                                                              \
  X(WideStringToInt64, dtWideString, dtInt64)                                                                \
  X(WideStringToUInt64, dtWideString, dtUInt64)                                                              \
  X(WideStringToSingle, dtWideString, dtSingle)                                                              \
  X(WideStringToDouble, dtWideString, dtDouble)                                                              \
  X(WideStringToExtended, dtWideString, dtExtended)                                                          \
  X(WideStringToBCD, dtWideString, dtBCD)                                                                    \
  X(WideStringToFmtBCD, dtWideString, dtFmtBCD)                                                              \
  X(WideStringToBoolean, dtWideString, dtBoolean)                                                            \
  X(WideStringToDate, dtWideString, dtDate)                                                                  \
  X(WideStringToTime, dtWideString, dtTime)                                                                  \
  X(WideStringToDateTime, dtWideString, dtDateTime)                                                          \
  X(WideStringToSQLTimeStamp, dtWideString, dtSQLTimeStamp)                                                  \
  X(WideStringToSQLTimeStampOffset, dtWideString, dtSQLTimeStampOffset)                                      \
  X(WideStringToGuid, dtWideString, dtGuid)                                                                  \
  X(WideStringToString, dtWideString, dtString)                                                              \
  X(WideStringToHeapString, dtWideString, dtHeapString)                                                      \
  X(WideStringToWideString, dtWideString, dtWideString)                                                      \
  X(WideStringToHeapWideString, dtWideString, dtHeapWideString)                                              \
  X(WideStringToMemo, dtWideString, dtMemo)                                                                  \
  X(WideStringToWideMemo, dtWideString, dtWideMemo)                                                          \
  X(WideStringToBlob, dtWideString, dtBlob)                                                                  \
  X(WideStringToBytes, dtWideString, dtBytes)                                                                \
  X(WideStringToVarBytes, dtWideString, dtVarBytes)                                                          \
  X(WideStringToHeapBytes, dtWideString, dtHeapBytes)                                                        \
  X(WideStringToHeapVarBytes, dtWideString, dtHeapVarBytes)                                                  \
  X(WideStringToVariant, dtWideString, dtVariant)                                                            \
  X(HeapWideStringToInt8, dtHeapWideString, dtInt8)                                                          \
  X(HeapWideStringToUInt8, dtHeapWideString, dtUInt8)                                                        \
  X(HeapWideStringToInt16, dtHeapWideString, dtInt16)                                                        \
  X(HeapWideStringToUInt16, dtHeapWideString, dtUInt16)                                                      \
  X(HeapWideStringToInt32, dtHeapWideString, dtInt32)                                                        \
  X(HeapWideStringToUInt32, dtHeapWideString, dtUInt32)                                                      \
  X(HeapWideStringToInt64, dtHeapWideString, dtInt64)                                                        \
  X(HeapWideStringToUInt64, dtHeapWideString, dtUInt64)                                                      \
  X(HeapWideStringToSingle, dtHeapWideString, dtSingle)                                                      \
  X(HeapWideStringToDouble, dtHeapWideString, dtDouble)                                                      \
  X(HeapWideStringToExtended, dtHeapWideString, dtExtended)                                                  \
  X(HeapWideStringToBCD, dtHeapWideString, dtBCD)                                                            \
  X(HeapWideStringToFmtBCD, dtHeapWideString, dtFmtBCD)                                                      \
  X(HeapWideStringToBoolean, dtHeapWideString, dtBoolean)                                                    \
  X(HeapWideStringToDate, dtHeapWideString, dtDate)                                                          \
  X(HeapWideStringToTime, dtHeapWideString, dtTime)                                                          \
  X(HeapWideStringToDateTime, dtHeapWideString, dtDateTime)                                                  \
  X(HeapWideStringToSQLTimeStamp, dtHeapWideString, dtSQLTimeStamp)                                          \
  X(HeapWideStringToSQLTimeStampOffset, dtHeapWideString, dtSQLTimeStampOffset)                              \
  X(HeapWideStringToGuid, dtHeapWideString, dtGuid)                                                          \
  X(HeapWideStringToString, dtHeapWideString, dtString)                                                      \
  X(HeapWideStringToHeapString, dtHeapWideString, dtHeapString)                                              \
  X(HeapWideStringToWideString, dtHeapWideString, dtWideString)                                              \
  X(HeapWideStringToHeapWideString, dtHeapWideString, dtHeapWideString)                                      \
  X(HeapWideStringToMemo, dtHeapWideString, dtMemo)                                                          \
  X(HeapWideStringToWideMemo, dtHeapWideString, dtWideMemo)                                                  \
  X(HeapWideStringToBlob, dtHeapWideString, dtBlob)                                                          \
  X(HeapWideStringToBytes, dtHeapWideString, dtBytes)                                                        \
  X(HeapWideStringToVarBytes, dtHeapWideString, dtVarBytes)                                                  \
  X(HeapWideStringToHeapBytes, dtHeapWideString, dtHeapBytes)                                                \
  X(HeapWideStringToHeapVarBytes, dtHeapWideString, dtHeapVarBytes)                                          \
  X(HeapWideStringToVariant, dtHeapWideString, dtVariant)

// Passes every row to BC_DATA_CONVERTER_FAMILY under the family name text. The TDataConverters
// names it produces are used by MemoConverters below.
BC_DATA_CONVERTER_FAMILY(text, BC_TEXT_CONVERTERS);

namespace {

// The 8-bit members into dtBlob serve dtMemo as well.
const TDataConverterEntry MemoConverters[] = {{dtString, dtMemo, TDataConverters::StringToBlob},
                                              {dtHeapString, dtMemo, TDataConverters::HeapStringToBlob}};

} // namespace

// Registers the two dtMemo entries under the name textMemo. The blob functions fit dtMemo because
// LargeObjectValue writes an 8-bit source the same way for dtBlob and dtMemo.
BC_DATA_CONVERTERS(textMemo, MemoConverters);

} // namespace bigcommerce
