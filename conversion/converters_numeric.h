// Converters whose source is a number or a boolean: the eight integer types, dtBoolean, dtSingle,
// dtDouble (which also serves dtCurrency), dtExtended, dtBCD and dtFmtBCD, into every number type,
// text, memo, binary, blob and Variant destination.
#pragma once
#include "conversion/converter_contract.h"

namespace bigcommerce {

// The destinations of every number source, as type-name suffixes of the dt codes. dtCurrency is
// reached through the double converters.
// clang-format off
#define BC_NUMBER_DESTINATIONS(X, From)  \
  X(From, Int8)                          \
  X(From, UInt8)                         \
  X(From, Int16)                         \
  X(From, UInt16)                        \
  X(From, Int32)                         \
  X(From, UInt32)                        \
  X(From, Int64)                         \
  X(From, UInt64)                        \
  X(From, Boolean)                       \
  X(From, Single)                        \
  X(From, Double)                        \
  X(From, Extended)                      \
  X(From, BCD)                           \
  X(From, FmtBCD)                        \
  X(From, String)                        \
  X(From, WideString)                    \
  X(From, HeapString)                    \
  X(From, HeapWideString)                \
  X(From, Memo)                          \
  X(From, WideMemo)                      \
  X(From, Bytes)                         \
  X(From, VarBytes)                      \
  X(From, HeapBytes)                     \
  X(From, HeapVarBytes)                  \
  X(From, Blob)                          \
  X(From, Variant)

#define BC_NUMBER_SOURCES(X)           \
  BC_NUMBER_DESTINATIONS(X, Int8)      \
  BC_NUMBER_DESTINATIONS(X, UInt8)     \
  BC_NUMBER_DESTINATIONS(X, Int16)     \
  BC_NUMBER_DESTINATIONS(X, UInt16)    \
  BC_NUMBER_DESTINATIONS(X, Int32)     \
  BC_NUMBER_DESTINATIONS(X, UInt32)    \
  BC_NUMBER_DESTINATIONS(X, Int64)     \
  BC_NUMBER_DESTINATIONS(X, UInt64)    \
  BC_NUMBER_DESTINATIONS(X, Boolean)   \
  BC_NUMBER_DESTINATIONS(X, Single)    \
  BC_NUMBER_DESTINATIONS(X, Double)    \
  BC_NUMBER_DESTINATIONS(X, Extended)  \
  BC_NUMBER_DESTINATIONS(X, BCD)       \
  BC_NUMBER_DESTINATIONS(X, FmtBCD)
// clang-format on

namespace TDataConverters {

#define BC_DECLARE_NUMBER_CONVERTER(F, D) TConvertStatus F##To##D(TConvertInfo &info);
BC_NUMBER_SOURCES(BC_DECLARE_NUMBER_CONVERTER)
#undef BC_DECLARE_NUMBER_CONVERTER

// A currency value into dtBCD: as DoubleToBCD, but a deviation of at most 0.09 units of the fourth
// decimal counts as the double's representation noise and is dropped silently.
TConvertStatus CurrencyToBCD(TConvertInfo &info);

} // namespace TDataConverters

} // namespace bigcommerce
