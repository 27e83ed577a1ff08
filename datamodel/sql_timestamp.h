// SQL timestamp values: the stored forms of dtSQLTimeStamp and dtSQLTimeStampOffset, their
// conversions to and from date-time values, UTC, comparison, validation, text form and parsing.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/datetime.h"
#include "rtl/format_settings.h"

namespace bigcommerce {

// Fractions counts milliseconds in this unit's conversions and text forms (0 to 999 from a
// date-time value); the converters' text forms count it in millionths of a second.
struct TSQLTimeStamp {
  uint16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint32_t Fractions;
};

// Local time = UTC + offset. TimeZoneHour carries the sign of the whole offset and TimeZoneMinute
// the remaining minutes (0 to 59); an offset of less than an hour has hour 0 and keeps its sign in
// TimeZoneMinute (-00:30 is 0 and -30).
struct TSQLTimeStampOffset {
  uint16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint32_t Fractions;
  int16_t TimeZoneHour;
  int16_t TimeZoneMinute;
};

static_assert(sizeof(TSQLTimeStamp) == 16 && sizeof(TSQLTimeStampOffset) == 20);

inline constexpr TSQLTimeStamp NullSQLTimeStamp{};
inline constexpr TSQLTimeStampOffset NullSQLTimeStampOffset{};

bool IsNullSQLTimeStamp(const TSQLTimeStamp &ts);
bool IsNullSQLTimeStampOffset(const TSQLTimeStampOffset &ts);

// The offset of a record in signed minutes, and the record's offset fields for signed minutes.
int SQLTimeStampOffsetMinutes(const TSQLTimeStampOffset &ts);
void SetSQLTimeStampOffsetMinutes(TSQLTimeStampOffset &ts, int minutes);

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp &ts);
TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value);
TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset &ts);
TSQLTimeStamp SQLTimeStampOffsetToUTC(const TSQLTimeStampOffset &ts);

int CompareSQLTimeStamps(const TSQLTimeStamp &a, const TSQLTimeStamp &b);
int CompareSQLTimeStampOffsets(const TSQLTimeStampOffset &a, const TSQLTimeStampOffset &b);

bool IsValidSQLTimeStamp(const TSQLTimeStamp &ts);
bool IsValidSQLTimeStampOffset(const TSQLTimeStampOffset &ts);
// Raise EConvertError "Invalid SQL date/time values" for a value that is neither null nor valid.
void CheckSQLTimeStamp(const TSQLTimeStamp &ts);
void CheckSQLTimeStampOffset(const TSQLTimeStampOffset &ts);

// Text of a record by date/time format tokens; an empty format means "C".
std::string SQLTimeStampToStr(const std::string &format, const TSQLTimeStamp &ts, const TFormatSettings &fs);
std::string SQLTimeStampToStr(const std::string &format, const TSQLTimeStamp &ts);

bool TryStrToSQLTimeStamp(const std::string &text, TSQLTimeStamp &value, int digits = 3);
bool TryStrToSQLTimeStampFmt(const std::string &text, TSQLTimeStamp &value, const TFormatSettings &fs,
                             int digits = 3);
bool TryStrToSQLTimeStampOffset(const std::string &text, TSQLTimeStampOffset &value, int digits = 3);
// Raises EConvertError "Could not parse SQL TimeStamp Offset string".
TSQLTimeStampOffset StrToSQLTimeStampOffset(const std::string &text, int digits = 3);
// The fraction digits written after the seconds of the time in `text`, padded to `digits`; 0 when none.
int32_t ExtractTimeStampFraction(const std::string &text, const TFormatSettings &fs, int digits);

} // namespace bigcommerce
