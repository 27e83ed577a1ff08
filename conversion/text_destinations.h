// Writing a converter's text into one of the four text destinations, with the counts and cut rule of
// the text writers (SourceOffset, SourceLength, DestOffset and DestLength of the call).
#pragma once
#include <string>

#include "conversion/converter_contract.h"
#include "conversion/string_binary_helpers.h"
#include "rtl/codepages.h"

namespace bigcommerce {

constexpr bool IsWideTextType(uint16_t type) {
  return type == dtWideString || type == dtHeapWideString;
}

template <uint16_t D, class Char> TConvertStatus WriteTextTo(TConvertInfo &info, const Char *text) {
  const bool ignore = info.IgnoreConvertErrors;
  if constexpr (D == dtString)
    return TDataConverters::WriteAnsiString(text, info.SourceOffset, info.SourceLength, info.Dest,
                                            info.DestOffset, info.DestLength, ignore);
  else if constexpr (D == dtHeapString)
    return TDataConverters::WriteHeapAnsiString(info.StringHeap, text, info.SourceOffset, info.SourceLength,
                                                info.Dest, info.DestOffset, info.DestLength, ignore);
  else if constexpr (D == dtWideString)
    return TDataConverters::WriteWideString(text, info.SourceOffset, info.SourceLength, info.Dest,
                                            info.DestOffset, info.DestLength, ignore);
  else
    return TDataConverters::WriteHeapWideString(info.StringHeap, text, info.SourceOffset, info.SourceLength,
                                                info.Dest, info.DestOffset, info.DestLength, ignore);
}

// The whole text written: SourceLength becomes its length.
template <uint16_t D> TConvertStatus WriteWholeText(TConvertInfo &info, const std::string &text) {
  static_assert(!IsWideTextType(D));
  info.SourceLength = static_cast<int32_t>(text.size());
  return WriteTextTo<D>(info, text.c_str());
}
template <uint16_t D> TConvertStatus WriteWholeText(TConvertInfo &info, const std::u16string &text) {
  static_assert(IsWideTextType(D));
  info.SourceLength = static_cast<int32_t>(text.size());
  return WriteTextTo<D>(info, text.c_str());
}

// Text in the system code page and UTF-16.
inline std::string ToSystemCodePage(const std::u16string &text) {
  return CodePageConverter(DefaultSystemCodePage()).FromUnicode(text);
}
inline std::u16string FromSystemCodePage(const std::string &text) {
  return CodePageConverter(DefaultSystemCodePage()).ToUnicode(text);
}

} // namespace bigcommerce
