// Converters whose source is a date, a time of day, a millisecond date-time or an SQL timestamp
// record, with the write paths they share (text, memo, byte image) for the other converter units.
#pragma once
#include <cstdint>
#include <string>

#include "conversion/convert_info.h"

namespace bigcommerce {

namespace TDataConverters {

TConvertStatus DateToDateTime(TConvertInfo &info);
TConvertStatus DateToSQLTimeStamp(TConvertInfo &info);
TConvertStatus DateToSQLTimeStampOffset(TConvertInfo &info);
TConvertStatus DateToString(TConvertInfo &info);
TConvertStatus DateToWideString(TConvertInfo &info);
TConvertStatus DateToHeapString(TConvertInfo &info);
TConvertStatus DateToHeapWideString(TConvertInfo &info);
TConvertStatus DateToMemo(TConvertInfo &info);
TConvertStatus DateToWideMemo(TConvertInfo &info);
TConvertStatus DateToBytes(TConvertInfo &info);
TConvertStatus DateToVarBytes(TConvertInfo &info);
TConvertStatus DateToHeapBytes(TConvertInfo &info);
TConvertStatus DateToHeapVarBytes(TConvertInfo &info);
TConvertStatus DateToBlob(TConvertInfo &info);
TConvertStatus DateToVariant(TConvertInfo &info);
TConvertStatus TimeToDateTime(TConvertInfo &info);
TConvertStatus TimeToSQLTimeStamp(TConvertInfo &info);
TConvertStatus TimeToSQLTimeStampOffset(TConvertInfo &info);
TConvertStatus TimeToString(TConvertInfo &info);
TConvertStatus TimeToWideString(TConvertInfo &info);
TConvertStatus TimeToHeapString(TConvertInfo &info);
TConvertStatus TimeToHeapWideString(TConvertInfo &info);
TConvertStatus TimeToMemo(TConvertInfo &info);
TConvertStatus TimeToWideMemo(TConvertInfo &info);
TConvertStatus TimeToBytes(TConvertInfo &info);
TConvertStatus TimeToVarBytes(TConvertInfo &info);
TConvertStatus TimeToHeapBytes(TConvertInfo &info);
TConvertStatus TimeToHeapVarBytes(TConvertInfo &info);
TConvertStatus TimeToBlob(TConvertInfo &info);
TConvertStatus TimeToVariant(TConvertInfo &info);
TConvertStatus DateTimeToDate(TConvertInfo &info);
TConvertStatus DateTimeToTime(TConvertInfo &info);
TConvertStatus DateTimeToSQLTimeStamp(TConvertInfo &info);
TConvertStatus DateTimeToSQLTimeStampOffset(TConvertInfo &info);
TConvertStatus DateTimeToString(TConvertInfo &info);
TConvertStatus DateTimeToWideString(TConvertInfo &info);
TConvertStatus DateTimeToHeapString(TConvertInfo &info);
TConvertStatus DateTimeToHeapWideString(TConvertInfo &info);
TConvertStatus DateTimeToMemo(TConvertInfo &info);
TConvertStatus DateTimeToWideMemo(TConvertInfo &info);
TConvertStatus DateTimeToBytes(TConvertInfo &info);
TConvertStatus DateTimeToVarBytes(TConvertInfo &info);
TConvertStatus DateTimeToHeapBytes(TConvertInfo &info);
TConvertStatus DateTimeToHeapVarBytes(TConvertInfo &info);
TConvertStatus DateTimeToBlob(TConvertInfo &info);
TConvertStatus DateTimeToVariant(TConvertInfo &info);
TConvertStatus SQLTimeStampToDate(TConvertInfo &info);
TConvertStatus SQLTimeStampToTime(TConvertInfo &info);
TConvertStatus SQLTimeStampToDateTime(TConvertInfo &info);
TConvertStatus SQLTimeStampToSQLTimeStampOffset(TConvertInfo &info);
TConvertStatus SQLTimeStampToString(TConvertInfo &info);
TConvertStatus SQLTimeStampToWideString(TConvertInfo &info);
TConvertStatus SQLTimeStampToHeapString(TConvertInfo &info);
TConvertStatus SQLTimeStampToHeapWideString(TConvertInfo &info);
TConvertStatus SQLTimeStampToMemo(TConvertInfo &info);
TConvertStatus SQLTimeStampToWideMemo(TConvertInfo &info);
TConvertStatus SQLTimeStampToBytes(TConvertInfo &info);
TConvertStatus SQLTimeStampToVarBytes(TConvertInfo &info);
TConvertStatus SQLTimeStampToHeapBytes(TConvertInfo &info);
TConvertStatus SQLTimeStampToHeapVarBytes(TConvertInfo &info);
TConvertStatus SQLTimeStampToBlob(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToDate(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToTime(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToDateTime(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToSQLTimeStamp(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToString(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToWideString(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToHeapString(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToHeapWideString(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToMemo(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToWideMemo(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToBytes(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToVarBytes(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToHeapBytes(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToHeapVarBytes(TConvertInfo &info);
TConvertStatus SQLTimeStampOffsetToBlob(TConvertInfo &info);

} // namespace TDataConverters

// Write paths shared by converters that produce text or copy their raw value.
namespace ConverterWritePaths {
// Formatted text into dtString, dtWideString, dtHeapString or dtHeapWideString (UTF-16 from the
// default code page); SourceLength becomes the text's length. The result is `own` unless it is
// csSuccess, else the writer's, with csStringTruncated reported as csValueOverflow.
TConvertStatus WriteFormattedText(TConvertInfo &info, uint16_t destType, TConvertStatus own,
                                  const std::string &text);
// Text into the blob of a dtMemo or dtWideMemo slot; a positive DestLength limits it.
TConvertStatus WriteMemoText(TConvertInfo &info, uint16_t destType, TConvertStatus own,
                             const std::string &text);
// The `width` raw bytes at Source into a binary or blob destination.
TConvertStatus WriteByteImage(TConvertInfo &info, uint16_t destType, int32_t width);
} // namespace ConverterWritePaths

} // namespace bigcommerce
