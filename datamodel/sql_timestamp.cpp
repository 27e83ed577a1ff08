// SQL timestamp conversions, comparison, validation and parsing (see sql_timestamp.h).
#include "datamodel/sql_timestamp.h"

#include <cstdlib>

#include "rtl/strings.h"

namespace bigcommerce {

namespace {
const char *const SInvalidSQLTimeStamp = "Invalid SQL date/time values";

// Decodes the date-time into calendar fields, with milliseconds (0 to 999) going into Fractions.
// An offset record's zone fields are left as the caller set them.
template <typename T> void FillFromDateTime(T &ts, TDateTime value) {
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  ts.Year = y;
  ts.Month = mo;
  ts.Day = d;
  ts.Hour = h;
  ts.Minute = mi;
  ts.Second = s;
  ts.Fractions = ms;
}

// Rebuilds a date-time from the fields, treating fractions as milliseconds and passing any count
// of 1000 or more as 1000. The fields reach EncodeDate and EncodeTime unchecked.
template <typename T> TDateTime ToDateTime(const T &ts) {
  const TDateTime date = EncodeDate(ts.Year, ts.Month, ts.Day);
  const TDateTime time =
      EncodeTime(ts.Hour, ts.Minute, ts.Second, ts.Fractions >= 1000 ? 1000 : int(ts.Fractions));
  return ComposeDateTime(date, time);
}

// Compares field by field from year down to second, then fractions. With `sign` set the result is
// -1, 0 or 1. Without it the result is the difference of the first unequal pair (hours 10 and 7
// give 3), so only its sign carries meaning.
template <typename T> int CompareFields(const T &a, const T &b, bool sign) {
  const int fields[6][2] = {{a.Year, b.Year}, {a.Month, b.Month},   {a.Day, b.Day},
                            {a.Hour, b.Hour}, {a.Minute, b.Minute}, {a.Second, b.Second}};
  for (auto &f : fields)
    if (f[0] != f[1])
      return sign ? (f[0] < f[1] ? -1 : 1) : f[0] - f[1];
  if (a.Fractions == b.Fractions)
    return 0;
  if (sign)
    return a.Fractions < b.Fractions ? -1 : 1;
  return int32_t(a.Fractions - b.Fractions);
}

// Checks upper bounds only, with the day held against that month's length in that year.
bool DateAndTimeValid(int year, int month, int day, int hour, int minute, int second) {
  return month <= 12 && day <= DaysInAMonth(year, month) && hour <= 23 && minute <= 59 && second <= 59;
}
} // namespace

// Null means every field is zero, fractions included.
bool IsNullSQLTimeStamp(const TSQLTimeStamp &ts) {
  return !ts.Year && !ts.Month && !ts.Day && !ts.Hour && !ts.Minute && !ts.Second && !ts.Fractions;
}

// The zone fields must be zero too, so a record with only an offset set is not null.
bool IsNullSQLTimeStampOffset(const TSQLTimeStampOffset &ts) {
  return !ts.Year && !ts.Month && !ts.Day && !ts.Hour && !ts.Minute && !ts.Second && !ts.Fractions &&
         !ts.TimeZoneHour && !ts.TimeZoneMinute;
}

// Minutes follow the hour's sign; with hour 0 the minute field carries the sign itself.
int SQLTimeStampOffsetMinutes(const TSQLTimeStampOffset &ts) {
  // Example: hour -5 with minute 30 gives -300 - 30 = -330, and hour 0 with minute -30 reaches the
  // last return and gives -30.
  const int minutes = std::abs(int(ts.TimeZoneMinute));
  if (ts.TimeZoneHour > 0)
    return ts.TimeZoneHour * 60 + minutes;
  if (ts.TimeZoneHour < 0)
    return ts.TimeZoneHour * 60 - minutes;
  return ts.TimeZoneMinute;
}

// This is the inverse of SQLTimeStampOffsetMinutes, and C++ division truncates toward zero. So
// -330 gives hour -5 and minute abs(-30) = 30, while -30 gives hour 0, where the minute keeps its
// sign as -30.
void SetSQLTimeStampOffsetMinutes(TSQLTimeStampOffset &ts, int minutes) {
  ts.TimeZoneHour = int16_t(minutes / 60);
  ts.TimeZoneMinute = int16_t(ts.TimeZoneHour ? std::abs(minutes % 60) : minutes % 60);
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  TSQLTimeStamp ts{};
  FillFromDateTime(ts, value);
  return ts;
}

// The null record maps to date-time 0 without going through EncodeDate with year, month and day 0.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp &ts) {
  return IsNullSQLTimeStamp(ts) ? 0 : ToDateTime(ts);
}

// The offset comes from GetLocalTimeOffsetMinutes. TryStrToSQLTimeStampOffset later overwrites it
// with the parsed offset.
TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value) {
  TSQLTimeStampOffset ts{};
  FillFromDateTime(ts, value);
  SetSQLTimeStampOffsetMinutes(ts, GetLocalTimeOffsetMinutes());
  return ts;
}

// Uses the stored clock fields and ignores the offset, so the result is the local time, not UTC.
TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset &ts) {
  return IsNullSQLTimeStampOffset(ts) ? 0 : ToDateTime(ts);
}

TSQLTimeStamp SQLTimeStampOffsetToUTC(const TSQLTimeStampOffset &ts) {
  TSQLTimeStamp utc{ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions};
  const int offset = SQLTimeStampOffsetMinutes(ts);
  if (offset == 0)
    return utc;
  TDateTime day = EncodeDate(ts.Year, ts.Month, ts.Day);
  // Only hours and minutes shift, since offsets are whole minutes. A crossing of midnight moves
  // the day through the date serial, which carries month and year ends. Example: 01:10 at +02:00
  // gives 70 - 120 = -50, so the day before at 1390 minutes, which is 23:10.
  int m = ts.Hour * 60 + ts.Minute - offset;
  if (m < 0) {
    day -= 1;
    m += 1440;
  } else if (m >= 1440) {
    day += 1;
    m -= 1440;
  }
  DecodeDate(day, utc.Year, utc.Month, utc.Day);
  utc.Hour = uint16_t(m / 60);
  utc.Minute = uint16_t(m % 60);
  return utc;
}

// Plain fields are compared directly, with no offset involved.
int CompareSQLTimeStamps(const TSQLTimeStamp &a, const TSQLTimeStamp &b) {
  return CompareFields(a, b, true);
}

// Both sides are first brought to UTC, so 10:00 at +01:00 compares equal to 09:00 at +00:00.
int CompareSQLTimeStampOffsets(const TSQLTimeStampOffset &a, const TSQLTimeStampOffset &b) {
  return CompareFields(SQLTimeStampOffsetToUTC(a), SQLTimeStampOffsetToUTC(b), false);
}

bool IsValidSQLTimeStamp(const TSQLTimeStamp &ts) {
  return DateAndTimeValid(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second);
}

bool IsValidSQLTimeStampOffset(const TSQLTimeStampOffset &ts) {
  // The zone hour must lie in -12 to 14 and the minute in -59 to 59; an hour of 14 allows only
  // minute 0.
  return DateAndTimeValid(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second) &&
         ts.TimeZoneHour >= -12 && ts.TimeZoneHour <= 14 && ts.TimeZoneMinute <= 59 &&
         ts.TimeZoneMinute >= -59 && !(ts.TimeZoneHour == 14 && ts.TimeZoneMinute != 0);
}

namespace {
bool DatePartInvalid(const TSQLTimeStamp &ts) {
  // Unlike DateAndTimeValid, a zero year, month or day counts as invalid here.
  return !ts.Year || !ts.Month || !ts.Day || ts.Month > 12 || ts.Day > DaysInAMonth(ts.Year, ts.Month);
}
bool TimePartInvalid(const TSQLTimeStamp &ts) {
  return ts.Hour > 23 || ts.Minute > 59 || ts.Second > 59;
}
} // namespace

void CheckSQLTimeStamp(const TSQLTimeStamp &ts) {
  // The null test leaves out fractions. A zero date part with a non-zero time is a time-only value
  // and only its time is checked, and a zero time skips the time check. So 0-0-0 10:30:00 passes,
  // while month 13 raises.
  if (ts.Year + ts.Month + ts.Day + ts.Hour + ts.Minute + ts.Second == 0)
    return;
  if ((ts.Year + ts.Month + ts.Day != 0 && DatePartInvalid(ts)) ||
      (ts.Hour + ts.Minute + ts.Second != 0 && TimePartInvalid(ts)))
    throw EConvertError(SInvalidSQLTimeStamp);
}

void CheckSQLTimeStampOffset(const TSQLTimeStampOffset &ts) {
  const TSQLTimeStamp plain{ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions};
  // A negative minute belongs to a sub-hour offset west of UTC; it counts by its size, not its sign.
  const int zoneHour = std::abs(int(ts.TimeZoneHour)), zone = zoneHour + std::abs(int(ts.TimeZoneMinute));
  // The zone magnitude enters both the null test and the time test, so an offset on an otherwise
  // zero record is still checked.
  if (ts.Year + ts.Month + ts.Day + ts.Hour + ts.Minute + ts.Second + zone == 0)
    return;
  // Checked by magnitude, so hours up to 14 on either side pass here. IsValidSQLTimeStampOffset
  // stops at -12 on the west side.
  const bool zoneInvalid =
      zoneHour > 14 || (zoneHour == 14 && ts.TimeZoneMinute != 0) || std::abs(int(ts.TimeZoneMinute)) > 59;
  if ((ts.Year + ts.Month + ts.Day != 0 && DatePartInvalid(plain)) ||
      (ts.Hour + ts.Minute + ts.Second + zone != 0 && (TimePartInvalid(plain) || zoneInvalid)))
    throw EConvertError(SInvalidSQLTimeStamp);
}

// Parses the text with the default settings only to learn the hour, minute and second. It then
// finds those numbers in the text itself and reads the digits after the seconds; any step that
// fails gives 0.
int32_t ExtractTimeStampFraction(const std::string &text, const TFormatSettings &fs, int digits) {
  TDateTime value;
  if (!TryStrToDateTime(text, value, DefaultFormatSettings()))
    return 0;
  uint16_t h, m, s, ms;
  DecodeTime(value, h, m, s, ms);
  const std::string ts = fs.TimeSeparator ? std::string(1, fs.TimeSeparator) : std::string();
  std::string match = IntToStr(h) + ts;
  size_t pos = text.find(match);
  // A 12-hour text writes 15 as 3, so the hour is searched again minus 12.
  if (pos == std::string::npos && h > 12)
    pos = text.find(match = IntToStr(h - 12) + ts);
  if (pos == std::string::npos)
    return 0;
  // The -1 keeps the match's last character, the separator, at the front of `rest`, where the
  // seconds match ts + seconds expects it.
  std::string rest = text.substr(pos + match.size() - 1);
  match = IntToStr(m) + ts;
  pos = rest.find(match);
  if (pos == std::string::npos)
    return 0;
  rest.erase(0, pos + match.size() - 1);
  match = ts + IntToStr(s);
  pos = rest.find(match);
  // Seconds below 10 may carry a leading zero: for 5 the text ":05" holds no ":5", so ":05" is
  // tried.
  if (pos == std::string::npos && s < 10)
    pos = rest.find(match = ts + "0" + IntToStr(s));
  // For 0 seconds the first search finds ":0" at the front of ":00.5". Widening the match to ":00"
  // makes the scan below start at "5" instead of ".".
  if (pos == 0 && s == 0 && rest.compare(0, ts.size() + 2, ts + "00") == 0)
    match = ts + "00";
  if (pos == std::string::npos)
    return 0;
  size_t i = pos + match.size() + 1; // the decimal separator, whatever it is
  std::string run;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9')
    run += rest[i++];
  if (run.empty())
    return 0;
  // Pads on the right to `digits`, so "25" with 3 digits becomes 250.
  while (int(run.size()) < digits)
    run += '0';
  return StrToInt(run);
}

namespace {
// Takes the fraction digits written in the text whenever there are any, so ".5" counts as half a
// second whatever the date-time parser made of it.
template <typename T>
void ApplyTextFraction(T &ts, const std::string &text, const TFormatSettings &fs, int digits) {
  const int32_t fraction = ExtractTimeStampFraction(text, fs, digits);
  // A zero from the text only replaces a zero, so a fraction the parser found survives when the
  // text shows none.
  if (fraction != 0 || ts.Fractions == 0)
    ts.Fractions = uint32_t(fraction);
}
} // namespace

// Fraction digits are read only after a successful parse. A result that fails validation, like a
// failed parse, sets `value` to the null record and returns false.
bool TryStrToSQLTimeStampFmt(const std::string &text, TSQLTimeStamp &value, const TFormatSettings &fs,
                             int digits) {
  TDateTime dt;
  if (TryStrToDateTime(text, dt, fs)) {
    TSQLTimeStamp ts = DateTimeToSQLTimeStamp(dt);
    ApplyTextFraction(ts, text, fs, digits);
    if (IsValidSQLTimeStamp(ts)) {
      value = ts;
      return true;
    }
  }
  value = NullSQLTimeStamp;
  return false;
}

bool TryStrToSQLTimeStamp(const std::string &text, TSQLTimeStamp &value, int digits) {
  // Empty text returns false and leaves `value` untouched.
  if (text.empty())
    return false;
  return TryStrToSQLTimeStampFmt(text, value, DefaultFormatSettings(), digits);
}

bool TryStrToSQLTimeStampOffset(const std::string &text, TSQLTimeStampOffset &value, int digits) {
  if (text.empty())
    return false;
  const TFormatSettings &fs = DefaultFormatSettings();
  std::string dateTimePart = text;
  int offset = 0;
  const size_t sep = fs.TimeSeparator ? text.find(fs.TimeSeparator) : std::string::npos;
  // The first blank after the first time separator ends the date-time part. Example: "x 10:30:00
  // -05:30" splits at the blank before "-", StrToTime reads 05:30, and the offset becomes -(5*60 +
  // 30) = -330.
  const size_t blank = sep == std::string::npos ? std::string::npos : text.find(' ', sep);
  if (blank != std::string::npos && blank + 1 < text.size()) {
    dateTimePart = text.substr(0, blank);
    size_t i = blank;
    while (i < text.size() && text[i] == ' ')
      ++i;
    // The first character after the blanks is taken as the sign and skipped; only "-" makes the
    // offset negative.
    const char sign = i < text.size() ? text[i] : 0;
    // Text that is no time of day raises the time parser's error, as the caller expects.
    const TDateTime zone = StrToTime(i + 1 < text.size() ? text.substr(i + 1) : std::string(), fs);
    uint16_t h, m, s, ms;
    DecodeTime(zone, h, m, s, ms);
    offset = (sign == '-' ? -1 : 1) * (h * 60 + m);
  }
  TDateTime dt;
  if (TryStrToDateTime(dateTimePart, dt, fs)) {
    TSQLTimeStampOffset ts = DateTimeToSQLTimeStampOffset(dt);
    // The fraction is read from the date-time part: the whole text, offset included, does not parse.
    ApplyTextFraction(ts, dateTimePart, fs, digits);
    // Replaces the local offset set by DateTimeToSQLTimeStampOffset, so text with no offset part
    // gets offset 0.
    SetSQLTimeStampOffsetMinutes(ts, offset);
    if (IsValidSQLTimeStampOffset(ts)) {
      value = ts;
      return true;
    }
  }
  value = NullSQLTimeStampOffset;
  return false;
}

TSQLTimeStampOffset StrToSQLTimeStampOffset(const std::string &text, int digits) {
  TSQLTimeStampOffset ts;
  if (!TryStrToSQLTimeStampOffset(text, ts, digits))
    throw EConvertError("Could not parse SQL TimeStamp Offset string");
  return ts;
}

} // namespace bigcommerce
