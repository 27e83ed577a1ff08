// Defines a converter unit's members from one list X(name, source type, destination type): each
// member calls the unit's Convert<source, destination> template, and the list fills the family table.
#pragma once
#include "conversion/converter_contract.h"

#define BC_DEFINE_CONVERTER_MEMBER(name, s, d)                                                               \
  TConvertStatus TDataConverters::name(TConvertInfo &info) {                                                 \
    return Convert<s, d>(info);                                                                              \
  }
#define BC_CONVERTER_TABLE_ENTRY(name, s, d) {s, d, TDataConverters::name},

// Use inside namespace bigcommerce, after the unit's Convert template.
#define BC_DATA_CONVERTER_FAMILY(id, LIST)                                                                   \
  LIST(BC_DEFINE_CONVERTER_MEMBER)                                                                           \
  namespace {                                                                                                \
  const TDataConverterEntry id##Converters[] = {LIST(BC_CONVERTER_TABLE_ENTRY)};                             \
  }                                                                                                          \
  BC_DATA_CONVERTERS(id, id##Converters)

// Lists of members X(From, To, destination code) named TDataConverters::<From>To<To> with source code
// dt<From>: the declaration, the definition through the unit's Convert template and the table entry.
#define BC_DECLARE_NAMED_CONVERTER(F, D, code) TConvertStatus F##To##D(TConvertInfo &info);
#define BC_DEFINE_NAMED_CONVERTER(F, D, code)                                                                \
  TConvertStatus TDataConverters::F##To##D(TConvertInfo &info) {                                             \
    return Convert<dt##F, code>(info);                                                                       \
  }
#define BC_NAMED_CONVERTER_ENTRY(F, D, code) {dt##F, code, TDataConverters::F##To##D},

// The destinations read as the memory image of a fixed-size value.
// clang-format off
#define BC_IMAGE_DESTINATIONS(X, From)                                                                      \
  X(From, Int8, dtInt8) X(From, UInt8, dtUInt8) X(From, Int16, dtInt16) X(From, UInt16, dtUInt16)           \
  X(From, Int32, dtInt32) X(From, UInt32, dtUInt32) X(From, Int64, dtInt64) X(From, UInt64, dtUInt64)       \
  X(From, Single, dtSingle) X(From, Double, dtDouble) X(From, Extended, dtExtended) X(From, BCD, dtBCD)     \
  X(From, FmtBCD, dtFmtBCD) X(From, Boolean, dtBoolean) X(From, Date, dtDate) X(From, Time, dtTime)         \
  X(From, DateTime, dtDateTime) X(From, SQLTimeStamp, dtSQLTimeStamp)                                       \
  X(From, SQLTimeStampOffset, dtSQLTimeStampOffset)
// clang-format on
