// Converters whose source is text: 8-bit text in the record or in a string-heap block, and UTF-16
// text likewise. UTF-16 text goes to numbers, dates, 8-bit text and GUIDs through 8-bit text in the
// default code page; it is copied as it is into UTF-16 text, large objects, bytes and variants.
// The 8-bit members into dtBlob also serve dtMemo.
#pragma once
#include "conversion/convert_info.h"

namespace bigcommerce {

namespace TDataConverters {

// Each converter takes one TConvertInfo and returns a TConvertStatus. That is the same shape
// FindDataConverter hands back for a source and destination type pair, so a caller can run any of
// these without knowing which source family it came from. This first group reads 8-bit text held
// in the record itself.
TConvertStatus StringToInt8(TConvertInfo &info);
TConvertStatus StringToUInt8(TConvertInfo &info);
TConvertStatus StringToInt16(TConvertInfo &info);
TConvertStatus StringToUInt16(TConvertInfo &info);
TConvertStatus StringToInt32(TConvertInfo &info);
TConvertStatus StringToUInt32(TConvertInfo &info);
TConvertStatus StringToInt64(TConvertInfo &info);
TConvertStatus StringToUInt64(TConvertInfo &info);
TConvertStatus StringToSingle(TConvertInfo &info);
TConvertStatus StringToDouble(TConvertInfo &info);
TConvertStatus StringToExtended(TConvertInfo &info);
TConvertStatus StringToBCD(TConvertInfo &info);
TConvertStatus StringToFmtBCD(TConvertInfo &info);
TConvertStatus StringToBoolean(TConvertInfo &info);
TConvertStatus StringToDate(TConvertInfo &info);
TConvertStatus StringToTime(TConvertInfo &info);
TConvertStatus StringToDateTime(TConvertInfo &info);
TConvertStatus StringToSQLTimeStamp(TConvertInfo &info);
TConvertStatus StringToSQLTimeStampOffset(TConvertInfo &info);
TConvertStatus StringToGuid(TConvertInfo &info);
TConvertStatus StringToString(TConvertInfo &info);
TConvertStatus StringToHeapString(TConvertInfo &info);
TConvertStatus StringToWideString(TConvertInfo &info);
TConvertStatus StringToHeapWideString(TConvertInfo &info);
TConvertStatus StringToBlob(TConvertInfo &info);
TConvertStatus StringToWideMemo(TConvertInfo &info);
TConvertStatus StringToBytes(TConvertInfo &info);
TConvertStatus StringToVarBytes(TConvertInfo &info);
TConvertStatus StringToHeapBytes(TConvertInfo &info);
TConvertStatus StringToHeapVarBytes(TConvertInfo &info);
TConvertStatus StringToVariant(TConvertInfo &info);
// The heap group has the same 31 destinations as the in-record group above, in the same order, so
// the two lists can be checked against each other entry by entry.
TConvertStatus HeapStringToInt8(TConvertInfo &info);
TConvertStatus HeapStringToUInt8(TConvertInfo &info);
TConvertStatus HeapStringToInt16(TConvertInfo &info);
TConvertStatus HeapStringToUInt16(TConvertInfo &info);
TConvertStatus HeapStringToInt32(TConvertInfo &info);
TConvertStatus HeapStringToUInt32(TConvertInfo &info);
TConvertStatus HeapStringToInt64(TConvertInfo &info);
TConvertStatus HeapStringToUInt64(TConvertInfo &info);
TConvertStatus HeapStringToSingle(TConvertInfo &info);
TConvertStatus HeapStringToDouble(TConvertInfo &info);
TConvertStatus HeapStringToExtended(TConvertInfo &info);
TConvertStatus HeapStringToBCD(TConvertInfo &info);
TConvertStatus HeapStringToFmtBCD(TConvertInfo &info);
TConvertStatus HeapStringToBoolean(TConvertInfo &info);
TConvertStatus HeapStringToDate(TConvertInfo &info);
TConvertStatus HeapStringToTime(TConvertInfo &info);
TConvertStatus HeapStringToDateTime(TConvertInfo &info);
TConvertStatus HeapStringToSQLTimeStamp(TConvertInfo &info);
TConvertStatus HeapStringToSQLTimeStampOffset(TConvertInfo &info);
TConvertStatus HeapStringToGuid(TConvertInfo &info);
TConvertStatus HeapStringToString(TConvertInfo &info);
TConvertStatus HeapStringToHeapString(TConvertInfo &info);
TConvertStatus HeapStringToWideString(TConvertInfo &info);
TConvertStatus HeapStringToHeapWideString(TConvertInfo &info);
TConvertStatus HeapStringToBlob(TConvertInfo &info);
TConvertStatus HeapStringToWideMemo(TConvertInfo &info);
TConvertStatus HeapStringToBytes(TConvertInfo &info);
TConvertStatus HeapStringToVarBytes(TConvertInfo &info);
TConvertStatus HeapStringToHeapBytes(TConvertInfo &info);
TConvertStatus HeapStringToHeapVarBytes(TConvertInfo &info);
TConvertStatus HeapStringToVariant(TConvertInfo &info);

// The UTF-16 groups have 32 destinations, one more than the 8-bit groups, because dtMemo has its
// own entry here. The order also differs: dtMemo and dtWideMemo come before dtBlob, while in the
// 8-bit groups dtBlob comes before dtWideMemo.
TConvertStatus WideStringToInt8(TConvertInfo &info);
TConvertStatus WideStringToUInt8(TConvertInfo &info);
TConvertStatus WideStringToInt16(TConvertInfo &info);
TConvertStatus WideStringToUInt16(TConvertInfo &info);
TConvertStatus WideStringToInt32(TConvertInfo &info);
TConvertStatus WideStringToUInt32(TConvertInfo &info);
TConvertStatus WideStringToInt64(TConvertInfo &info);
TConvertStatus WideStringToUInt64(TConvertInfo &info);
TConvertStatus WideStringToSingle(TConvertInfo &info);
TConvertStatus WideStringToDouble(TConvertInfo &info);
TConvertStatus WideStringToExtended(TConvertInfo &info);
TConvertStatus WideStringToBCD(TConvertInfo &info);
TConvertStatus WideStringToFmtBCD(TConvertInfo &info);
TConvertStatus WideStringToBoolean(TConvertInfo &info);
TConvertStatus WideStringToDate(TConvertInfo &info);
TConvertStatus WideStringToTime(TConvertInfo &info);
TConvertStatus WideStringToDateTime(TConvertInfo &info);
TConvertStatus WideStringToSQLTimeStamp(TConvertInfo &info);
TConvertStatus WideStringToSQLTimeStampOffset(TConvertInfo &info);
TConvertStatus WideStringToGuid(TConvertInfo &info);
TConvertStatus WideStringToString(TConvertInfo &info);
TConvertStatus WideStringToHeapString(TConvertInfo &info);
TConvertStatus WideStringToWideString(TConvertInfo &info);
TConvertStatus WideStringToHeapWideString(TConvertInfo &info);
TConvertStatus WideStringToMemo(TConvertInfo &info);
TConvertStatus WideStringToWideMemo(TConvertInfo &info);
TConvertStatus WideStringToBlob(TConvertInfo &info);
TConvertStatus WideStringToBytes(TConvertInfo &info);
TConvertStatus WideStringToVarBytes(TConvertInfo &info);
TConvertStatus WideStringToHeapBytes(TConvertInfo &info);
TConvertStatus WideStringToHeapVarBytes(TConvertInfo &info);
TConvertStatus WideStringToVariant(TConvertInfo &info);
// The heap UTF-16 group matches the in-record UTF-16 group above entry for entry, including the
// extra dtMemo entry and its place before dtBlob.
TConvertStatus HeapWideStringToInt8(TConvertInfo &info);
TConvertStatus HeapWideStringToUInt8(TConvertInfo &info);
TConvertStatus HeapWideStringToInt16(TConvertInfo &info);
TConvertStatus HeapWideStringToUInt16(TConvertInfo &info);
TConvertStatus HeapWideStringToInt32(TConvertInfo &info);
TConvertStatus HeapWideStringToUInt32(TConvertInfo &info);
TConvertStatus HeapWideStringToInt64(TConvertInfo &info);
TConvertStatus HeapWideStringToUInt64(TConvertInfo &info);
TConvertStatus HeapWideStringToSingle(TConvertInfo &info);
TConvertStatus HeapWideStringToDouble(TConvertInfo &info);
TConvertStatus HeapWideStringToExtended(TConvertInfo &info);
TConvertStatus HeapWideStringToBCD(TConvertInfo &info);
TConvertStatus HeapWideStringToFmtBCD(TConvertInfo &info);
TConvertStatus HeapWideStringToBoolean(TConvertInfo &info);
TConvertStatus HeapWideStringToDate(TConvertInfo &info);
TConvertStatus HeapWideStringToTime(TConvertInfo &info);
TConvertStatus HeapWideStringToDateTime(TConvertInfo &info);
TConvertStatus HeapWideStringToSQLTimeStamp(TConvertInfo &info);
TConvertStatus HeapWideStringToSQLTimeStampOffset(TConvertInfo &info);
TConvertStatus HeapWideStringToGuid(TConvertInfo &info);
TConvertStatus HeapWideStringToString(TConvertInfo &info);
TConvertStatus HeapWideStringToHeapString(TConvertInfo &info);
TConvertStatus HeapWideStringToWideString(TConvertInfo &info);
TConvertStatus HeapWideStringToHeapWideString(TConvertInfo &info);
TConvertStatus HeapWideStringToMemo(TConvertInfo &info);
TConvertStatus HeapWideStringToWideMemo(TConvertInfo &info);
TConvertStatus HeapWideStringToBlob(TConvertInfo &info);
TConvertStatus HeapWideStringToBytes(TConvertInfo &info);
TConvertStatus HeapWideStringToVarBytes(TConvertInfo &info);
TConvertStatus HeapWideStringToHeapBytes(TConvertInfo &info);
TConvertStatus HeapWideStringToHeapVarBytes(TConvertInfo &info);
TConvertStatus HeapWideStringToVariant(TConvertInfo &info);

} // namespace TDataConverters

} // namespace bigcommerce
