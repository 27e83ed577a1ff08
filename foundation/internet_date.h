// Internet dates and clocks: wrap-around-safe tick intervals, date-time arithmetic that respects the
// encoding of dates before 1899-12-30, a tolerant parser for the date forms of Internet headers
// (RFC 1123, RFC 850 with dashes, asctime, a few national month names), time-zone abbreviations and
// offsets, and the RFC 1123 and HTTP date formatters.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/datetime.h"
#include "rtl/threads.h"

namespace bigcommerce {

// GetTickCount (monotonic milliseconds) and GetTickInterval (32-bit ticks, wrapping around 2^32) come
// with the threads of the run-time library.
inline int64_t GetTickInterval64(int64_t startTick, int64_t endTick) {
  return endTick - startTick;
}

// The local zone's offset from UTC in seconds (east positive); both arguments are ignored.
int32_t GetTimeZoneSeconds(TDateTime dateTime, bool isLocal);
TDateTime UTCToLocalDateTime(TDateTime dateTime, bool isLocal);
// Moves a date-time by a signed, possibly fractional number of days.
TDateTime IncDateTime(TDateTime dateTime, double days);
// IncDateTime, never below -693593.99999999.
TDateTime IncDateTimeClamped(TDateTime dateTime, double days);
// The week-th given weekday (0 = Sunday) of the month at the given time; a week above 4 means the last.
TDateTime EncodeNthWeekdayDate(int year, int month, int dayOfWeek, int week, int hour, int minute, int second,
                               int msec);

// 1 (Sun) to 7 (Sat), ASCII case ignored; 0 otherwise.
int DayOfWeekFromName(const std::string &name);
// 1 to 12 from the English, Spanish, German, Dutch, French and other short month names; 0 otherwise.
int MonthFromName(const std::string &name);
// The "+hhmm"/"-hhmm" offset of a zone abbreviation, "-0000" when unknown.
std::string TimeZoneNameToOffset(const std::string &name);
// The zone ("+0530", "+05:30", "-03", or an abbreviation) as a signed fraction of a day; 0 when unreadable.
TDateTime ParseTimeZoneOffset(const std::string &zone);
bool IsIntegerText(const std::string &s);

// Parses a date at the start of s and leaves the rest (the zone) in s; false and 0 on failure.
bool ParseInternetDate(std::string &s, TDateTime &dateTime);
// The date of the text, its zone ignored; 0 when unreadable.
TDateTime InternetDateToDateTime(const std::string &s);
// The date of the text moved from its zone to local time; 0 when unreadable.
TDateTime InternetDateToLocalDateTime(const std::string &s);
std::string FormatTimeZoneOffset(int32_t offsetMinutes, bool useGMT);
std::string FormatTwoDigits(int n);
// "Sun, 6 Nov 1994 08:49:37 +0100": the value taken as local time, with the local zone.
std::string DateTimeToInternetDate(TDateTime dateTime, bool useGMT);
// "Sun, 06 Nov 1994 08:49:37 GMT": the value written unchanged.
std::string DateTimeToHttpDate(TDateTime dateTime);

} // namespace bigcommerce
