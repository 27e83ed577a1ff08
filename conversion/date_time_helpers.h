// Date, time and timestamp helpers of the converters: text forms, parsing with an optional format,
// validation of timestamp records and the moves between day numbers, milliseconds and records.
// Value forms: a date is a 32-bit day number (0001-01-01 is 1), a time 32-bit milliseconds of the day,
// a date-time a double of milliseconds since 0001-01-01. Timestamp records count Fractions in
// milliseconds; their text forms show it as a six-digit fraction of a second.
#pragma once
#include <cstdint>
#include <string>

#include "conversion/convert_info.h"
#include "datamodel/sql_timestamp.h"
#include "rtl/datetime.h"

namespace bigcommerce {

namespace TDataConverters {

// Text forms with the process default settings; an empty format gives "ddddd", "tt" or "c".
TConvertStatus DateToText(const void *source, std::string &text, const std::string &format);
TConvertStatus TimeToText(const void *source, std::string &text, const std::string &format);
TConvertStatus DateTimeToText(const void *source, std::string &text, const std::string &format);
// The record's text; a midnight record gets the midnight time appended; fracDigits > 0 appends "."
// and that many digits of the six-digit fraction.
TConvertStatus SQLTimeStampToText(const TSQLTimeStamp *source, int32_t fracDigits, std::string &text,
                                  const std::string &format, const TFormatSettings &fs);
// As above with the default settings, followed by " +hh:mm" or " -hh:mm".
TConvertStatus SQLTimeStampOffsetToText(const TSQLTimeStampOffset *source, int32_t fracDigits,
                                        std::string &text, const std::string &format);

// Parsing of trimmed text: an empty format takes the default settings, otherwise the converters' own
// settings with the format as date pattern, time pattern, or both split at the first blank.
bool TryParseDate(const std::string &text, const std::string &format, TDateTime &value);
bool TryParseTime(const std::string &text, const std::string &format, TDateTime &value);
bool TryParseDateTime(const std::string &text, const std::string &format, TDateTime &value);
// Into a day number (csDataTruncated, written, when the text had a time of day), milliseconds of the
// day, or the millisecond double. Unreadable text: csInvalidDateTimeValue, 1899-12-30 when ignored.
TConvertStatus TextToDate(const std::string &text, const std::string &format, void *dest, bool ignoreErrors);
TConvertStatus TextToTime(const std::string &text, const std::string &format, void *dest, bool ignoreErrors);
TConvertStatus TextToDateTime(const std::string &text, const std::string &format, void *dest,
                              bool ignoreErrors);
TConvertStatus TextToSQLTimeStamp(const std::string &text, const std::string &format, void *dest,
                                  bool ignoreErrors);
TConvertStatus TextToSQLTimeStampOffset(const std::string &text, const std::string &format, void *dest,
                                        bool ignoreErrors);

// An impossible record is replaced by 1899-12-30 00:00:00 (offset minute 0) and reported as
// csInvalidSQLTimeStampValue; the all-zero record passes.
TConvertStatus ValidateSQLTimeStamp(TSQLTimeStamp &value);
TConvertStatus ValidateSQLTimeStampOffset(TSQLTimeStampOffset &value);
TConvertStatus CopyValidSQLTimeStamp(const void *source, TSQLTimeStamp &dest);
TConvertStatus CopyValidSQLTimeStampOffset(const void *source, TSQLTimeStampOffset &dest);

// The millisecond double split into (Time, Date); negative parts are replaced (693594, 0).
TConvertStatus MSecsToTimeStampChecked(const void *source, TTimeStamp &ts);
// Records to (Time, Date); an invalid record gives (0, 693594). The offset form moves to local time.
TConvertStatus SQLTimeStampToTimeStamp(const TSQLTimeStamp &source, TTimeStamp &ts);
TConvertStatus SQLTimeStampOffsetToTimeStamp(const TSQLTimeStampOffset &source, TTimeStamp &ts);
TConvertStatus SQLTimeStampToDate(const TSQLTimeStamp &source, int32_t &dest);
TConvertStatus SQLTimeStampToTime(const TSQLTimeStamp &source, int32_t &dest);
void TimeStampToSQLTimeStamp(const TTimeStamp &ts, TSQLTimeStamp &dest);
void TimeStampToSQLTimeStampOffset(const TTimeStamp &ts, TSQLTimeStampOffset &dest);
// The record with the local time zone's offset; and an offset record moved into local time.
void SQLTimeStampToOffset(const TSQLTimeStamp &source, TSQLTimeStampOffset &dest);
void SQLTimeStampOffsetToLocal(const TSQLTimeStampOffset &source, TSQLTimeStamp &dest);

// Milliseconds since 0001-01-01 of a (Time, Date) pair, and the pair of a date-time value.
inline double TimeStampToMSecsDouble(const TTimeStamp &ts) {
  return static_cast<double>(static_cast<int64_t>(ts.Date) * MSecsPerDay + ts.Time);
}

} // namespace TDataConverters

} // namespace bigcommerce
