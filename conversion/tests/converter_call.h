// A converter call as the record set makes it: one TConvertInfo filled for the call, kept afterwards
// so a test can look at the lengths the converter left.
#pragma once
#include <string>

#include "conversion/convert_info.h"
#include "datamodel/string_heap.h"
#include "rtl/format_settings.h"

namespace bigcommerce::testing {

struct ConverterCall {
  TStringHeap Heap;
  TConvertInfo Info;

  TConvertStatus operator()(TConvertProc proc, const void *source, int32_t sourceLength, void *dest,
                            int32_t destLength, bool ignore = false, int32_t sourceOffset = 0,
                            int32_t destOffset = 0) {
    Info = TConvertInfo();
    Info.StringHeap = &Heap;
    Info.Source = const_cast<void *>(source);
    Info.SourceLength = sourceLength;
    Info.SourceOffset = sourceOffset;
    Info.Dest = dest;
    Info.DestLength = destLength;
    Info.DestOffset = destOffset;
    Info.IgnoreConvertErrors = ignore;
    Info.FormatSettings = &DefaultFormatSettings();
    return proc(Info);
  }
};

} // namespace bigcommerce::testing
