// TDateTime: a double counting days since 1899-12-30 with the time of day as the fraction. Before that
// day the time of day is subtracted (-1.25 is 1899-12-29 06:00). Encode/decode, time stamps, Unix time,
// the local UTC offset, an injectable clock, and formatting/parsing by format string.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "rtl/exceptions.h"
#include "rtl/format_settings.h"

namespace bigcommerce {

using TDateTime = double;

constexpr int32_t DateDelta = 693594;     // days from 0001-01-01 (day 1) to 1899-12-30
constexpr int32_t UnixDateDelta = 25569;  // 1970-01-01 as a TDateTime
constexpr int32_t MSecsPerDay = 86400000;
constexpr int32_t SecsPerDay = 86400;
constexpr int64_t MSecsPerSec = 1000;
constexpr TDateTime MinDateTime = -693593.0;      // 0001-01-01
constexpr TDateTime MaxDateTime = 2958465.99999;  // 9999-12-31 23:59:59.999

struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight
  int32_t Date = 0;  // days since 0001-01-01, which is day 1
};

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime &result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result);
// Raise EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Date plus time of day, with the time subtracted for dates before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime &result);

void DecodeDate(TDateTime dt, uint16_t &year, uint16_t &month, uint16_t &day);
void DecodeTime(TDateTime dt, uint16_t &hour, uint16_t &min, uint16_t &sec, uint16_t &msec);
void DecodeDateTime(TDateTime dt, uint16_t &year, uint16_t &month, uint16_t &day, uint16_t &hour, uint16_t &min,
                    uint16_t &sec, uint16_t &msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);
TDateTime DateOf(TDateTime dt);  // the day, without the time
TDateTime TimeOf(TDateTime dt);  // the time of day, 0 <= t < 1

TTimeStamp DateTimeToTimeStamp(TDateTime dt);
// Raises EConvertError "'%d.%d' is not a valid timestamp" (date, then time).
TDateTime TimeStampToDateTime(const TTimeStamp &ts);
int64_t TimeStampToMSecs(const TTimeStamp &ts);
TTimeStamp MSecsToTimeStamp(int64_t msecs);

// --- clock ----------------------------------------------------------------------------------------
// The clock gives microseconds since 1970-01-01 UTC. Tests install their own; an empty function
// restores the system clock.
using TClockFunction = std::function<int64_t()>;
void SetClock(TClockFunction clock);
int64_t ClockUnixMicroseconds();

TDateTime Now();      // local
TDateTime Date();     // local, today at midnight
TDateTime Time();     // local time of day
TDateTime NowUTC();
int64_t GetUTCUnixTime();  // seconds since 1970 UTC
int64_t GetUnixTimeMs();   // milliseconds since 1970 UTC
// Offset of local time from UTC (local - UTC), from tm_gmtoff at the current instant, read at each call.
int GetLocalTimeOffsetSeconds();
int GetLocalTimeOffsetMinutes();
double GetLocalTimeOffsetDays();
// Plain conversions between Unix seconds and TDateTime (no zone shift).
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime dt);  // rounded to the nearest second

// --- text -----------------------------------------------------------------------------------------
// Tokens: c d dd ddd dddd ddddd dddddd m mm mmm mmmm (minutes right after h) y yy yyyy h hh n nn s ss
// z zzz t tt am/pm a/p ampm / : and "..." or '...' literals; other characters are copied.
std::string FormatDateTime(const std::string &format, TDateTime dt, const TFormatSettings &fs);
std::string FormatDateTime(const std::string &format, TDateTime dt);
// Short date, and the long time unless the time is exactly midnight.
std::string DateTimeToStr(TDateTime dt, const TFormatSettings &fs);
std::string DateTimeToStr(TDateTime dt);
std::string DateToStr(TDateTime dt, const TFormatSettings &fs);
std::string TimeToStr(TDateTime dt, const TFormatSettings &fs);

// Parsing: date numbers in the order of ShortDateFormat separated by DateSeparator (with two numbers the
// current year is taken), two-digit years by TwoDigitYearCenturyWindow, then an optional time
// h[:n[:s[.ms]]] with AM/PM words before or after.
bool TryStrToDateTime(const std::string &s, TDateTime &value, const TFormatSettings &fs);
bool TryStrToDate(const std::string &s, TDateTime &value, const TFormatSettings &fs);
bool TryStrToTime(const std::string &s, TDateTime &value, const TFormatSettings &fs);
// Raise EConvertError "'%s' is not a valid date and time" / "... valid date" / "... valid time".
TDateTime StrToDateTime(const std::string &s, const TFormatSettings &fs);
TDateTime StrToDateTime(const std::string &s);
TDateTime StrToDate(const std::string &s, const TFormatSettings &fs);
TDateTime StrToTime(const std::string &s, const TFormatSettings &fs);

} // namespace bigcommerce
