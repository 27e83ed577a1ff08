// Converters whose source is binary: fixed-length bytes and length-prefixed bytes, in the record or
// in a string-heap block. The bytes are the memory image of a number, date or timestamp destination,
// the characters or code units of a text destination, and are copied into binary, blob and variant
// destinations; 16 bytes spell a GUID.
#pragma once
#include "conversion/converter_family.h"

namespace bigcommerce {

// clang-format off
#define BC_BINARY_DESTINATIONS(X, From)                                                                     \
  BC_IMAGE_DESTINATIONS(X, From) X(From, String, dtString)                                                  \
  X(From, HeapString, dtHeapString) X(From, WideString, dtWideString)                                       \
  X(From, HeapWideString, dtHeapWideString) X(From, Bytes, dtBytes) X(From, VarBytes, dtVarBytes)           \
  X(From, HeapBytes, dtHeapBytes) X(From, HeapVarBytes, dtHeapVarBytes) X(From, Variant, dtVariant)         \
  X(From, Blob, dtBlob) X(From, Guid, dtGuid)
#define BC_BINARY_CONVERTERS(X)                                                                             \
  BC_BINARY_DESTINATIONS(X, Bytes)                                                                          \
  BC_BINARY_DESTINATIONS(X, VarBytes)                                                                       \
  BC_BINARY_DESTINATIONS(X, HeapBytes)                                                                      \
  BC_BINARY_DESTINATIONS(X, HeapVarBytes)
// clang-format on

namespace TDataConverters {
BC_BINARY_CONVERTERS(BC_DECLARE_NAMED_CONVERTER)
} // namespace TDataConverters

} // namespace bigcommerce
