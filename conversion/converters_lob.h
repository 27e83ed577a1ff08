// Converters whose source is a large object: dtBlob (bytes), dtMemo (8-bit text) and dtWideMemo
// (UTF-16 text). A blob is read as the memory image of a fixed-size value, as text or as bytes; the
// text of a memo is parsed into numbers, booleans, dates and timestamps by the text converters' rules.
// The blob is only read.
#pragma once
#include "conversion/converter_family.h"

namespace bigcommerce {

// clang-format off
#define BC_LOB_CONVERTERS(X)                                                                                \
  BC_IMAGE_DESTINATIONS(X, Blob)                                                                            \
  BC_IMAGE_DESTINATIONS(X, Memo)                                                                            \
  BC_IMAGE_DESTINATIONS(X, WideMemo)                                                                        \
  X(Blob, String, dtString) X(Blob, HeapString, dtHeapString)                                               \
  X(Blob, WideString, dtWideString) X(Blob, HeapWideString, dtHeapWideString)                               \
  X(Memo, WideString, dtWideString) X(Memo, HeapWideString, dtHeapWideString)                               \
  X(WideMemo, String, dtString) X(WideMemo, HeapString, dtHeapString)                                       \
  X(WideMemo, WideString, dtWideString) X(WideMemo, HeapWideString, dtHeapWideString)                       \
  X(Blob, Bytes, dtBytes) X(Blob, VarBytes, dtVarBytes) X(Blob, HeapBytes, dtHeapBytes)                     \
  X(Blob, HeapVarBytes, dtHeapVarBytes) X(Blob, Variant, dtVariant)
// clang-format on

namespace TDataConverters {
BC_LOB_CONVERTERS(BC_DECLARE_NAMED_CONVERTER)
} // namespace TDataConverters

} // namespace bigcommerce
