// Calendar arithmetic, time stamps, the clock and the UTC offset behind TDateTime.
#include "rtl/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Row 1 is used for leap years, as chosen by IsLeapYear.
const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Function-local statics are built on first use, so SetClock works from any static initializer.
// The mutex guards the slot.
std::mutex &ClockLock() {
  static std::mutex m;
  return m;
}
TClockFunction &ClockSlot() {
  static TClockFunction clock;
  return clock;
}

// tm_gmtoff is the local offset east of UTC in effect at that instant, so daylight saving is
// reflected. If localtime_r fails, the offset is 0.
int OffsetAt(int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tmv {};
  if (!localtime_r(&t, &tmv)) return 0;
  return static_cast<int>(tmv.tm_gmtoff);
}

// Moves Unix milliseconds onto the timestamp's day count. 25569 + 693594 = 719163 days, so ms 0
// gives Date 719163, Time 0, which is 25569.0. Times before 0001-01-01 give Date ≤ 0, and
// TimeStampToDateTime raises for them.
TDateTime FromUnixMs(int64_t ms) {
  TTimeStamp ts = MSecsToTimeStamp(ms + int64_t(UnixDateDelta + DateDelta) * MSecsPerDay);
  return TimeStampToDateTime(ts);
}

} // namespace

// The Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// A month out of range gives 0, so a day bound against it is never met.
int DaysInAMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

// Counts days with 0001-01-01 as day 1. For 1899-12-30: 1898*365 + 474 - 18 + 4 = 693230, plus 334
// for January to November, plus 30, gives 693594. Subtracting DateDelta yields 0.
bool TryEncodeDate(int year, int month, int day, TDateTime &result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  int64_t days = day;
  for (int m = 1; m < month; ++m) days += DaysInAMonth(year, m);
  int64_t y = year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  result = static_cast<double>(days - DateDelta);
  return true;
}

// For example, 12:00:00.000 is 43200000 / 86400000 = 0.5.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

// Only the fraction of time is used, as an absolute value. For dates before day 0 it is
// subtracted, so date -1 with time 0.25 gives -1.25.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  date = std::trunc(date);
  time = std::fabs(time - std::trunc(time));
  return date < 0 ? date - time : date + time;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime &result) {
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  result = ComposeDateTime(d, t);
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

// Example: -1.25 scales to -108000000 ms. Truncating division gives Date 693594 - 1 = 693593, and
// the absolute remainder gives Time 21600000, which is 06:00. NaN fails the < test and is refused.
TTimeStamp DateTimeToTimeStamp(TDateTime dt) {
  // The whole value is rounded to milliseconds first, so 23:59:59.9999 rolls over to the next day.
  // A value whose day number does not fit the record is refused rather than wrapped.
  const long double scaled = static_cast<long double>(dt) * MSecsPerDay;
  constexpr long double limit = (static_cast<long double>(INT32_MAX) - DateDelta) * MSecsPerDay;
  if (!(std::fabs(scaled) < limit))
    throw EConvertError("'" + FloatToStrG(dt, 15) + "' is not a valid date and time");
  int64_t ms = Round(scaled);
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(DateDelta + ms / MSecsPerDay);  // division truncates toward zero
  ts.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay);
  return ts;
}

// Date must be at least 1 and Time non-negative. Days before day 0 subtract the time, the mirror
// of ComposeDateTime.
TDateTime TimeStampToDateTime(const TTimeStamp &ts) {
  if (ts.Time < 0 || ts.Date <= 0)
    throw EConvertError("'" + IntToStr(ts.Date) + "." + IntToStr(ts.Time) + "' is not a valid timestamp");
  double d = static_cast<double>(ts.Date) - DateDelta;
  double t = static_cast<double>(ts.Time) / MSecsPerDay;
  return d >= 0 ? d + t : d - t;
}

int64_t TimeStampToMSecs(const TTimeStamp &ts) { return int64_t(ts.Date) * MSecsPerDay + ts.Time; }

// A negative count gives negative fields, which TimeStampToDateTime refuses.
TTimeStamp MSecsToTimeStamp(int64_t msecs) {
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(msecs / MSecsPerDay);
  ts.Time = static_cast<int32_t>(msecs % MSecsPerDay);
  return ts;
}

// The day number is split into 400-year cycles (146097 days), centuries (36524), four-year blocks
// (1461) and years (365). A quotient of 4 happens only on the last day of a cycle or block, such
// as 2000-12-31, and is folded back into the last century or year. A Date ≤ 0 decodes as 0/0/0.
void DecodeDate(TDateTime dt, uint16_t &year, uint16_t &month, uint16_t &day) {
  int64_t t = DateTimeToTimeStamp(dt).Date;
  if (t <= 0) {
    year = month = day = 0;
    return;
  }
  --t;
  int64_t y = 1;
  y += (t / 146097) * 400;
  t %= 146097;
  int64_t i = t / 36524, d = t % 36524;
  if (i == 4) {
    --i;
    d += 36524;
  }
  y += i * 100;
  y += (d / 1461) * 4;
  d %= 1461;
  i = d / 365;
  d %= 365;
  if (i == 4) {
    --i;
    d += 365;
  }
  y += i;
  int m = 1;
  while (d >= DaysInAMonth(static_cast<int>(y), m)) {
    d -= DaysInAMonth(static_cast<int>(y), m);
    ++m;
  }
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d + 1);
}

// Uses the same rounded timestamp as DecodeDate, so a value that rounds up to the next midnight
// decodes as 00:00 of the next day in both.
void DecodeTime(TDateTime dt, uint16_t &hour, uint16_t &min, uint16_t &sec, uint16_t &msec) {
  int32_t t = DateTimeToTimeStamp(dt).Time;
  hour = static_cast<uint16_t>(t / 3600000);
  min = static_cast<uint16_t>(t / 60000 % 60);
  sec = static_cast<uint16_t>(t / 1000 % 60);
  msec = static_cast<uint16_t>(t % 1000);
}

void DecodeDateTime(TDateTime dt, uint16_t &year, uint16_t &month, uint16_t &day, uint16_t &hour, uint16_t &min,
                    uint16_t &sec, uint16_t &msec) {
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
}

// Day 1 (0001-01-01) gives 2, Monday. 1899-12-30: 693594 % 7 = 6, which gives 7, Saturday.
int DayOfWeek(TDateTime dt) { return static_cast<int>(DateTimeToTimeStamp(dt).Date % 7 + 1); }

// Both go through the timestamp, so -1.25 gives DateOf -1 and TimeOf 0.25.
TDateTime DateOf(TDateTime dt) { return static_cast<double>(DateTimeToTimeStamp(dt).Date - DateDelta); }
TDateTime TimeOf(TDateTime dt) { return static_cast<double>(DateTimeToTimeStamp(dt).Time) / MSecsPerDay; }

void SetClock(TClockFunction clock) {
  std::lock_guard<std::mutex> g(ClockLock());
  ClockSlot() = std::move(clock);
}

// The installed clock runs while the lock is held, so it must not call SetClock or this function.
int64_t ClockUnixMicroseconds() {
  {
    std::lock_guard<std::mutex> g(ClockLock());
    if (ClockSlot()) return ClockSlot()();
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Floor division for values before 1970: -1 µs gives -1 ms, and -1001 µs gives -2 ms.
int64_t GetUnixTimeMs() {
  int64_t us = ClockUnixMicroseconds();
  return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}
int64_t GetUTCUnixTime() {
  int64_t ms = GetUnixTimeMs();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}
int GetLocalTimeOffsetSeconds() { return OffsetAt(GetUTCUnixTime()); }
int GetLocalTimeOffsetMinutes() { return GetLocalTimeOffsetSeconds() / 60; }
double GetLocalTimeOffsetDays() { return GetLocalTimeOffsetSeconds() / double(SecsPerDay); }

TDateTime NowUTC() { return FromUnixMs(GetUnixTimeMs()); }
// The offset is taken at the current UTC second (floored the same way) and added before
// conversion, so the result is local wall time.
TDateTime Now() {
  int64_t ms = GetUnixTimeMs();
  int64_t s = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  return FromUnixMs(ms + int64_t(OffsetAt(s)) * 1000);
}
TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

TDateTime UnixToDateTime(int64_t seconds) { return FromUnixMs(seconds * 1000); }
// The reverse of FromUnixMs, through the rounded timestamp. For example, 25569.25 gives 21600.
int64_t DateTimeToUnix(TDateTime dt) {
  int64_t ms = TimeStampToMSecs(DateTimeToTimeStamp(dt)) - int64_t(UnixDateDelta + DateDelta) * MSecsPerDay;
  return Round(static_cast<long double>(ms) / 1000.0L);
}

} // namespace bigcommerce
