// Converters from dtBlob, dtMemo and dtWideMemo. BlobToString and BlobToHeapString also serve
// dtMemo; the byte readers serve all three sources (a memo gives its text's bytes as they are).
#include "conversion/converters_lob.h"

#include <algorithm>
#include <string>

#include "conversion/converter_family.h"
#include "conversion/image_values.h"
#include "conversion/string_binary_helpers.h"
#include "conversion/text_destinations.h"
#include "datamodel/blob.h"
#include "datamodel/variant_object.h"
#include "rtl/system.h"
#include "rtl/variant.h"

namespace bigcommerce {

namespace {

namespace DC = TDataConverters;

// Text readers: the large object's text from SourceOffset, at most what the destination can take;
// SourceLength becomes the whole remaining length (the converted length for a change of width) and
// SourceOffset 0, so the writer reports the same cut.
template <uint16_t S, uint16_t D> TConvertStatus ReadText(TConvertInfo &info) {
  TConvertStatus read;
  if constexpr (!IsWideTextType(D)) {
    std::string text;
    if constexpr (S == dtWideMemo) {
      std::u16string wide;
      read = DC::ReadBlobWideString(info.Source, info.SourceOffset, info.SourceLength, info.DestOffset,
                                    info.DestLength, wide, true);
      text = ToSystemCodePage(wide);
      info.SourceLength = static_cast<int32_t>(text.size());
    } else {
      read = DC::ReadBlobAnsiString(info.Source, info.SourceOffset, info.SourceLength, info.DestOffset,
                                    info.DestLength, text);
    }
    TConvertStatus written = WriteTextTo<D>(info, text.c_str());
    return read != csSuccess ? read : written;
  } else {
    std::u16string text;
    if constexpr (S == dtMemo)
      read = DC::ReadBlobAnsiAsWide(info.Source, info.SourceOffset, info.SourceLength, info.DestOffset,
                                    info.DestLength, text);
    else // a dtBlob's bytes are taken as UTF-16 whatever its text width
      read = DC::ReadBlobWideString(info.Source, info.SourceOffset, info.SourceLength, info.DestOffset,
                                    info.DestLength, text, S == dtWideMemo);
    TConvertStatus written = WriteTextTo<D>(info, text.c_str());
    // The writer sees the whole remaining length of a blob and reports the same cut itself.
    return S != dtBlob && read != csSuccess ? read : written;
  }
}

// Text parsers: the whole text of the memo from SourceOffset, parsed by the text converter of the
// destination. UTF-16 text is parsed by the UTF-16 rule, except that timestamps are read as 8-bit
// text with the settings' formats.
template <uint16_t S, uint16_t D> TConvertStatus ParseText(TConvertInfo &info) {
  TConvertInfo text = info;
  std::string narrow;
  std::u16string wide;
  uint16_t textType = dtString;
  if constexpr (S == dtMemo) {
    DC::ReadBlobAnsiString(info.Source, info.SourceOffset, info.SourceLength, 0, -1, narrow);
  } else {
    DC::ReadBlobWideString(info.Source, info.SourceOffset, info.SourceLength, 0, -1, wide, true);
    if (D == dtSQLTimeStamp)
      narrow = ToSystemCodePage(wide);
    else
      textType = dtWideString;
  }
  if (textType == dtString) {
    text.Source = narrow.data();
    text.SourceLength = static_cast<int32_t>(narrow.size());
  } else {
    text.Source = wide.data();
    text.SourceLength = static_cast<int32_t>(wide.size());
  }
  text.SourceOffset = 0;
  TConvertProc parse = FindDataConverter(textType, D);
  Assert(parse != nullptr, "", ConversionUnit, __LINE__);
  TConvertStatus status = parse(text);
  info.DestLength = text.DestLength;
  return status;
}

// The blob's bytes from SourceOffset as a one-dimensional byte array.
TConvertStatus ReadVariant(TConvertInfo &info) {
  TBlob &blob = DC::BlobOfSlot(info.Source);
  blob.EnsureLoaded();
  int32_t n = std::max(static_cast<int32_t>(blob.GetSize()) - info.SourceOffset, 0);
  Variant array = VarArrayCreate({0, n - 1}, varByte);
  if (n > 0)
    blob.Read(static_cast<uint32_t>(info.SourceOffset), static_cast<uint32_t>(n), array.VArray()->Data());
  info.SourceLength = n;
  TVariantObject *object = ReadValue<TVariantObject *>(info.Dest);
  Assert(object != nullptr, "", ConversionUnit, __LINE__);
  object->Value = array;
  return csSuccess;
}

template <uint16_t S, uint16_t D> TConvertStatus Convert(TConvertInfo &info) {
  if constexpr (S == dtBlob && ImageWidth(D) > 0)
    return ReadImageValue<D>(info, [&](void *dest, int32_t width) {
      return DC::ReadBlobValue(info.Source, dest, width, info.IgnoreConvertErrors);
    });
  else if constexpr (ImageWidth(D) > 0)
    return ParseText<S, D>(info);
  else if constexpr (D == dtString || D == dtHeapString || D == dtWideString || D == dtHeapWideString)
    return ReadText<S, D>(info);
  else if constexpr (D == dtBytes)
    return DC::ReadBlobBytes(info.Source, info.SourceOffset, info.SourceLength, info.Dest, info.DestOffset,
                             info.DestLength, info.IgnoreConvertErrors);
  else if constexpr (D == dtVarBytes)
    return DC::ReadBlobVarBytes(info.Source, info.SourceOffset, info.SourceLength, info.Dest,
                                info.DestOffset, info.DestLength, info.IgnoreConvertErrors);
  else if constexpr (D == dtHeapBytes)
    return DC::ReadBlobHeapBytes(info.StringHeap, info.Source, info.SourceOffset, info.SourceLength,
                                 info.Dest, info.DestOffset, info.DestLength, info.IgnoreConvertErrors);
  else if constexpr (D == dtHeapVarBytes)
    return DC::ReadBlobHeapVarBytes(info.StringHeap, info.Source, info.SourceOffset, info.SourceLength,
                                    info.Dest, info.DestOffset, info.DestLength, info.IgnoreConvertErrors);
  else
    return ReadVariant(info);
}

} // namespace

BC_LOB_CONVERTERS(BC_DEFINE_NAMED_CONVERTER)

namespace {
const TDataConverterEntry LobConverters[] = {
    BC_LOB_CONVERTERS(BC_NAMED_CONVERTER_ENTRY)
    // The 8-bit readers of a blob serve a memo's 8-bit text too.
    {dtMemo, dtString, TDataConverters::BlobToString},
    {dtMemo, dtHeapString, TDataConverters::BlobToHeapString},
    // The registry's pairs among the three large-object types share the reference copy.
    {dtBlob, dtBlob, TDataConverters::BlobToBlob}};
} // namespace

BC_DATA_CONVERTERS(lob, LobConverters);

} // namespace bigcommerce
