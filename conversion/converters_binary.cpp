// Converters from dtBytes, dtVarBytes, dtHeapBytes and dtHeapVarBytes. The four sources differ only
// in where their bytes lie and how their count is found; every destination is served by one template.
#include "conversion/converters_binary.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "conversion/converter_family.h"
#include "conversion/image_values.h"
#include "conversion/string_binary_helpers.h"
#include "conversion/text_destinations.h"
#include "datamodel/variant_object.h"
#include "rtl/system.h"
#include "rtl/variant.h"

namespace bigcommerce {

namespace {

constexpr bool IsPrefixed(uint16_t s) {
  return s == dtVarBytes || s == dtHeapVarBytes;
}
constexpr bool IsHeap(uint16_t s) {
  return s == dtHeapBytes || s == dtHeapVarBytes;
}

// The source's bytes and their count. A length prefix is read as a signed 16-bit count; a heap slot
// without a block holds no bytes.
template <uint16_t S> const uint8_t *SourceBytes(const TConvertInfo &info, int32_t &count) {
  const uint8_t *bytes = static_cast<const uint8_t *>(info.Source);
  if constexpr (IsHeap(S))
    bytes = ReadValue<const uint8_t *>(info.Source);
  if (bytes == nullptr) {
    count = 0;
    return nullptr;
  }
  if constexpr (IsPrefixed(S)) {
    count = ReadValue<int16_t>(bytes);
    return bytes + 2;
  }
  count = info.SourceLength;
  return bytes;
}

// The bytes as 8-bit text: a fixed-length value loses its trailing zero bytes, a prefixed one keeps
// every byte.
template <uint16_t S> std::string AnsiText(const uint8_t *bytes, int32_t count) {
  if (bytes == nullptr || count <= 0)
    return {};
  if constexpr (!IsPrefixed(S))
    while (count > 0 && bytes[count - 1] == 0)
      --count;
  return std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(count));
}

// The bytes as little-endian UTF-16 code units; an odd last byte becomes a unit with a zero high
// byte. A fixed-length value loses its trailing zero units (an odd trailing zero byte with them).
template <uint16_t S> std::u16string WideText(const uint8_t *bytes, int32_t count) {
  std::u16string text;
  if (bytes == nullptr || count <= 0)
    return text;
  if constexpr (IsPrefixed(S)) {
    text.assign(static_cast<size_t>(count + 1) / 2, u'\0');
    std::memcpy(text.data(), bytes, static_cast<size_t>(count));
  } else {
    TDataConverters::TrimmedBytesToWideString(bytes, count, text);
  }
  return text;
}

template <uint16_t D>
TConvertStatus WriteBytesTo(TConvertInfo &info, const uint8_t *bytes, int32_t count) {
  info.SourceLength = count;
  const int32_t offset = info.SourceOffset;
  const bool ignore = info.IgnoreConvertErrors;
  if constexpr (D == dtBytes)
    return TDataConverters::WriteBytes(bytes, offset, info.SourceLength, info.Dest, info.DestOffset,
                                       info.DestLength, ignore);
  else if constexpr (D == dtVarBytes)
    return TDataConverters::WriteVarBytes(bytes, offset, info.SourceLength, info.Dest, info.DestOffset,
                                          info.DestLength, ignore);
  else if constexpr (D == dtHeapBytes)
    return TDataConverters::WriteHeapBytes(info.StringHeap, bytes, offset, info.SourceLength, info.Dest,
                                           info.DestOffset, info.DestLength, ignore);
  else if constexpr (D == dtHeapVarBytes)
    return TDataConverters::WriteHeapVarBytes(info.StringHeap, bytes, offset, info.SourceLength, info.Dest,
                                              info.DestOffset, info.DestLength, ignore);
  else
    return TDataConverters::WriteBlob(bytes, offset, info.SourceLength, info.Dest, info.DestOffset,
                                      info.DestLength, ignore);
}

template <uint16_t S, uint16_t D> TConvertStatus Convert(TConvertInfo &info);

// The date, time and timestamp members of the heap sources point Source at the block and run the
// member of the in-record source of the same layout.
template <uint16_t S, uint16_t D> TConvertStatus HeapImage(TConvertInfo &info) {
  info.Source = ReadValue<void *>(info.Source);
  if (info.Source == nullptr) {
    static const uint8_t empty[2] = {};
    info.Source = const_cast<uint8_t *>(empty);
    if constexpr (S == dtHeapBytes)
      info.SourceLength = 0;
  }
  return Convert<S == dtHeapBytes ? dtBytes : dtVarBytes, D>(info);
}

template <uint16_t S, uint16_t D> TConvertStatus Convert(TConvertInfo &info) {
  constexpr bool dateOrTime = D == dtDate || D == dtTime || D == dtDateTime || D == dtSQLTimeStamp ||
                              D == dtSQLTimeStampOffset;
  if constexpr (IsHeap(S) && dateOrTime)
    return HeapImage<S, D>(info);
  int32_t count;
  const uint8_t *bytes = SourceBytes<S>(info, count);
  if constexpr (ImageWidth(D) > 0) {
    return ReadImageValue<D>(info, [&](void *dest, int32_t width) {
      if (count == width) {
        std::memcpy(dest, bytes, static_cast<size_t>(width));
        return csSuccess;
      }
      if (info.IgnoreConvertErrors && bytes != nullptr && count > 0)
        std::memcpy(dest, bytes, static_cast<size_t>(std::min(count, width)));
      return csInvalidBinaryValue;
    });
  } else if constexpr (D == dtString || D == dtHeapString) {
    return WriteWholeText<D>(info, AnsiText<S>(bytes, count));
  } else if constexpr (D == dtWideString || D == dtHeapWideString) {
    return WriteWholeText<D>(info, WideText<S>(bytes, count));
  } else if constexpr (D == dtVariant) {
    int32_t n = std::max(count - info.SourceOffset, 0);
    Variant array = VarArrayCreate({0, n - 1}, varByte);
    if (n > 0)
      std::memcpy(array.VArray()->Data(), bytes + info.SourceOffset, static_cast<size_t>(n));
    info.SourceLength = n;
    TVariantObject *object = ReadValue<TVariantObject *>(info.Dest);
    Assert(object != nullptr, "", ConversionUnit, __LINE__);
    object->Value = array;
    return csSuccess;
  } else if constexpr (D == dtGuid) {
    info.SourceLength = count;
    return TDataConverters::BytesToGuidText(bytes, info.SourceLength, info.Dest, info.DestLength,
                                            info.IgnoreConvertErrors);
  } else {
    return WriteBytesTo<D>(info, bytes, count);
  }
}

} // namespace

BC_BINARY_CONVERTERS(BC_DEFINE_NAMED_CONVERTER)

namespace {
const TDataConverterEntry BinaryConverters[] = {BC_BINARY_CONVERTERS(BC_NAMED_CONVERTER_ENTRY)};
} // namespace

BC_DATA_CONVERTERS(binary, BinaryConverters);

} // namespace bigcommerce
