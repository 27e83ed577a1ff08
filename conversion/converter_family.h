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
