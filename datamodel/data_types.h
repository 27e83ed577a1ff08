// Data type codes of the in-memory data model: one 16-bit number per kind of stored value, shared by
// the record store, the providers, the converters and the Python layer.
#pragma once
#include <cstdint>

namespace bigcommerce {

constexpr uint16_t dtUnknown = 0;
constexpr uint16_t dtString = 1;
constexpr uint16_t dtHeapString = 2;
constexpr uint16_t dtWideString = 3;
constexpr uint16_t dtHeapWideString = 4;
constexpr uint16_t dtFixedString = 5;
constexpr uint16_t dtFixedWideString = 6;
constexpr uint16_t dtInt8 = 7;
constexpr uint16_t dtInt16 = 8;
constexpr uint16_t dtInt32 = 9;
constexpr uint16_t dtInt64 = 10;
constexpr uint16_t dtUInt8 = 11;
constexpr uint16_t dtUInt16 = 12;
constexpr uint16_t dtUInt32 = 13;
constexpr uint16_t dtUInt64 = 14;
constexpr uint16_t dtSingle = 15;
constexpr uint16_t dtDouble = 16;
constexpr uint16_t dtExtended = 17;
constexpr uint16_t dtCurrency = 18;
constexpr uint16_t dtBCD = 19;
constexpr uint16_t dtFmtBCD = 20;
constexpr uint16_t dtDate = 21;
constexpr uint16_t dtTime = 22;
constexpr uint16_t dtDateTime = 23;
constexpr uint16_t dtSQLTimeStamp = 24;
constexpr uint16_t dtSQLTimeStampOffset = 25;
constexpr uint16_t dtBoolean = 26;
constexpr uint16_t dtBytes = 27;
constexpr uint16_t dtVarBytes = 28;
constexpr uint16_t dtHeapBytes = 29;
constexpr uint16_t dtHeapVarBytes = 30;
constexpr uint16_t dtBlob = 31;
constexpr uint16_t dtMemo = 32;
constexpr uint16_t dtWideMemo = 33;
constexpr uint16_t dtVariant = 34;
constexpr uint16_t dtObjectTyped35 = 35;
constexpr uint16_t dtObjectTyped36 = 36;
constexpr uint16_t dtObjectTyped37 = 37;
constexpr uint16_t dtObjectTyped38 = 38;
constexpr uint16_t dtGuid = 39;
constexpr uint16_t dtSpecific40 = 40;
constexpr uint16_t dtXML = 41;
constexpr uint16_t dtVariantVector = 42;
constexpr uint16_t dtFloat16Vector = 43;
constexpr uint16_t dtFloat32Vector = 44;
constexpr uint16_t dtFloat64Vector = 45;
constexpr uint16_t dtInt8Vector = 46;
constexpr uint16_t dtUInt8Vector = 47;
constexpr uint16_t dtBitVector = 48;
constexpr uint16_t dtSparseVariantVector = 49;
constexpr uint16_t dtSparseFloat16Vector = 50;
constexpr uint16_t dtSparseFloat32Vector = 51;
constexpr uint16_t dtSparseFloat64Vector = 52;
constexpr uint16_t dtSparseInt8Vector = 53;
constexpr uint16_t dtSparseUInt8Vector = 54;
// Added by the Python layer: its time record and a timestamp carrying a time of day.
constexpr uint16_t dtPythonTime = 251;
constexpr uint16_t dtPythonTimeStamp = 252;

// First and last of the vector codes.
constexpr uint16_t dtFirstVector = dtVariantVector;
constexpr uint16_t dtLastVector = dtSparseUInt8Vector;

// Object-typed codes: 35 and 38 carry named attributes, 36 and 37 are array types.
constexpr bool IsObjectDataType(uint16_t dataType) {
  return dataType >= dtObjectTyped35 && dataType <= dtObjectTyped38;
}
constexpr bool IsVectorDataType(uint16_t dataType) {
  return dataType >= dtFirstVector && dataType <= dtLastVector;
}

} // namespace bigcommerce
