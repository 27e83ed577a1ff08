// Converters whose source is a large object: dtBlob (bytes), dtMemo (8-bit text) and dtWideMemo
// (UTF-16 text). A blob is read as the memory image of a fixed-size value, as text or as bytes; the
// text of a memo is parsed into numbers, booleans, dates and timestamps by the text converters' rules.
// The blob is only read.
#pragma once
#include "conversion/convert_info.h"

namespace bigcommerce {

// clang-format off
#define BC_LOB_VALUE_DESTINATIONS(X, From)                                                                  \
  X(From, Int8, dtInt8) X(From, UInt8, dtUInt8) X(From, Int16, dtInt16) X(From, UInt16, dtUInt16)           \
  X(From, Int32, dtInt32) X(From, UInt32, dtUInt32) X(From, Int64, dtInt64) X(From, UInt64, dtUInt64)       \
  X(From, Single, dtSingle) X(From, Double, dtDouble) X(From, Extended, dtExtended) X(From, BCD, dtBCD)     \
  X(From, FmtBCD, dtFmtBCD) X(From, Boolean, dtBoolean) X(From, Date, dtDate) X(From, Time, dtTime)         \
  X(From, DateTime, dtDateTime) X(From, SQLTimeStamp, dtSQLTimeStamp)                                       \
  X(From, SQLTimeStampOffset, dtSQLTimeStampOffset)

#define BC_LOB_CONVERTERS(X)                                                                                \
  BC_LOB_VALUE_DESTINATIONS(X, Blob)                                                                        \
  BC_LOB_VALUE_DESTINATIONS(X, Memo)                                                                        \
  BC_LOB_VALUE_DESTINATIONS(X, WideMemo)                                                                    \
  X(Blob, String, dtString) X(Blob, HeapString, dtHeapString)                                               \
  X(Blob, WideString, dtWideString) X(Blob, HeapWideString, dtHeapWideString)                               \
  X(Memo, WideString, dtWideString) X(Memo, HeapWideString, dtHeapWideString)                               \
  X(WideMemo, String, dtString) X(WideMemo, HeapString, dtHeapString)                                       \
  X(WideMemo, WideString, dtWideString) X(WideMemo, HeapWideString, dtHeapWideString)                       \
  X(Blob, Bytes, dtBytes) X(Blob, VarBytes, dtVarBytes) X(Blob, HeapBytes, dtHeapBytes)                     \
  X(Blob, HeapVarBytes, dtHeapVarBytes) X(Blob, Variant, dtVariant)
// clang-format on

namespace TDataConverters {
#define BC_DECLARE_LOB_CONVERTER(F, D, code) TConvertStatus F##To##D(TConvertInfo &info);
BC_LOB_CONVERTERS(BC_DECLARE_LOB_CONVERTER)
#undef BC_DECLARE_LOB_CONVERTER
} // namespace TDataConverters

} // namespace bigcommerce
