// Converters whose source is binary: fixed-length bytes and length-prefixed bytes, in the record or
// in a string-heap block. The bytes are the memory image of a number, date or timestamp destination,
// the characters or code units of a text destination, and are copied into binary, blob and variant
// destinations; 16 bytes spell a GUID.
#pragma once
#include "conversion/convert_info.h"

namespace bigcommerce {

// clang-format off
#define BC_BINARY_DESTINATIONS(X, From)                                                                     \
  X(From, Int8, dtInt8) X(From, UInt8, dtUInt8) X(From, Int16, dtInt16) X(From, UInt16, dtUInt16)           \
  X(From, Int32, dtInt32) X(From, UInt32, dtUInt32) X(From, Int64, dtInt64) X(From, UInt64, dtUInt64)       \
  X(From, Single, dtSingle) X(From, Double, dtDouble) X(From, Extended, dtExtended) X(From, BCD, dtBCD)     \
  X(From, FmtBCD, dtFmtBCD) X(From, Boolean, dtBoolean) X(From, Date, dtDate) X(From, Time, dtTime)         \
  X(From, DateTime, dtDateTime) X(From, SQLTimeStamp, dtSQLTimeStamp)                                       \
  X(From, SQLTimeStampOffset, dtSQLTimeStampOffset) X(From, String, dtString)                               \
  X(From, HeapString, dtHeapString) X(From, WideString, dtWideString)                                       \
  X(From, HeapWideString, dtHeapWideString) X(From, Bytes, dtBytes) X(From, VarBytes, dtVarBytes)           \
  X(From, HeapBytes, dtHeapBytes) X(From, HeapVarBytes, dtHeapVarBytes) X(From, Variant, dtVariant)         \
  X(From, Blob, dtBlob) X(From, Guid, dtGuid)
// clang-format on

namespace TDataConverters {
#define BC_DECLARE_BINARY_CONVERTER(F, D, code) TConvertStatus F##To##D(TConvertInfo &info);
BC_BINARY_DESTINATIONS(BC_DECLARE_BINARY_CONVERTER, Bytes)
BC_BINARY_DESTINATIONS(BC_DECLARE_BINARY_CONVERTER, VarBytes)
BC_BINARY_DESTINATIONS(BC_DECLARE_BINARY_CONVERTER, HeapBytes)
BC_BINARY_DESTINATIONS(BC_DECLARE_BINARY_CONVERTER, HeapVarBytes)
#undef BC_DECLARE_BINARY_CONVERTER
} // namespace TDataConverters

} // namespace bigcommerce
