// Converters whose source is a Variant (the value of the TVariantObject in the source slot) or a GUID
// in its 38-character text form. A Variant goes through the run-time's variant conversions, whose
// failures become statuses, and then through the destination's own range, scale or capacity rule;
// binary destinations take the raw bytes of its value. GUID text is copied into text and spelled as
// 16 bytes, in text order, into binary destinations.
#pragma once
#include "conversion/converter_family.h"

namespace bigcommerce {

// clang-format off
#define BC_VARIANT_CONVERTERS(X)                                                                            \
  X(Variant, Int8, dtInt8) X(Variant, UInt8, dtUInt8) X(Variant, Int16, dtInt16)                            \
  X(Variant, UInt16, dtUInt16) X(Variant, Int32, dtInt32) X(Variant, UInt32, dtUInt32)                      \
  X(Variant, Int64, dtInt64) X(Variant, UInt64, dtUInt64) X(Variant, Single, dtSingle)                      \
  X(Variant, Double, dtDouble) X(Variant, Extended, dtExtended) X(Variant, BCD, dtBCD)                      \
  X(Variant, FmtBCD, dtFmtBCD) X(Variant, Boolean, dtBoolean) X(Variant, Date, dtDate)                      \
  X(Variant, Time, dtTime) X(Variant, DateTime, dtDateTime) X(Variant, String, dtString)                    \
  X(Variant, HeapString, dtHeapString) X(Variant, WideString, dtWideString)                                 \
  X(Variant, HeapWideString, dtHeapWideString) X(Variant, Bytes, dtBytes) X(Variant, VarBytes, dtVarBytes)  \
  X(Variant, HeapBytes, dtHeapBytes) X(Variant, HeapVarBytes, dtHeapVarBytes) X(Variant, Blob, dtBlob)      \
  X(Guid, String, dtString) X(Guid, HeapString, dtHeapString) X(Guid, WideString, dtWideString)             \
  X(Guid, HeapWideString, dtHeapWideString) X(Guid, Bytes, dtBytes) X(Guid, VarBytes, dtVarBytes)           \
  X(Guid, HeapBytes, dtHeapBytes) X(Guid, HeapVarBytes, dtHeapVarBytes)
// clang-format on

namespace TDataConverters {
BC_VARIANT_CONVERTERS(BC_DECLARE_NAMED_CONVERTER)
} // namespace TDataConverters

} // namespace bigcommerce
