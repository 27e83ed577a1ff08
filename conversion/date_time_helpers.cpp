// Date, time and timestamp helpers of the converters.
#include "conversion/date_time_helpers.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "conversion/converter_contract.h"
#include "conversion/data_converters.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace TDataConverters {

namespace {

// This (Time 0, Date DateDelta) pair is what failed parses and invalid records are replaced with.
constexpr TTimeStamp ZeroDayStamp{0, DateDelta};

std::string FormatOrDefault(const std::string &format, const char *defaultFormat, TDateTime value) {
  return FormatDateTime(format.empty() ? std::string(defaultFormat) : format, value, DefaultFormatSettings());
}

// Pads to at least two digits: 5 gives "05", while 123 stays "123".
std::string TwoDigits(int value) {
  std::string s = IntToStr(value);
  return s.size() < 2 ? "0" + s : s;
}

// Parses with the default settings (empty format) or with the converters' settings after `prepare`
// has put the format's patterns in place.
template <class Prepare>
bool ParseWith(const std::string &text, const std::string &format, TDateTime &value, Prepare prepare) {
  std::string trimmed = Trim(text);
  if (format.empty())
    return TryStrToDateTime(trimmed, value, DefaultFormatSettings());
  // Both the preparation and the parse happen under the lock, because another thread could rewrite
  // the shared patterns between them.
  TConverterFormatSettings &parse = ConverterFormatSettings();
  std::lock_guard<std::mutex> guard(parse.Lock);
  TFormatSettings &fs = parse.Settings;
  prepare(fs);
  fs.DateSeparator = format.find('-') != std::string::npos ? '-' : '.';
  fs.DecimalSeparator = '.';
  return TryStrToDateTime(trimmed, value, fs);
}

// Parses into the (Time, Date) pair of the value; the zero day stands in when ignoring errors.
TConvertStatus ParsePair(bool parsed, TDateTime value, bool ignoreErrors, TTimeStamp &ts, bool &write) {
  write = true;
  if (!parsed) {
    // A failed parse is written, as the zero day, only when errors are ignored; the status is
    // csInvalidDateTimeValue either way.
    write = ignoreErrors;
    ts = ZeroDayStamp;
    return csInvalidDateTimeValue;
  }
  ts = DateTimeToTimeStamp(value);
  return csSuccess;
}

bool RecordFieldsValid(const TSQLTimeStamp &v) {
  // An all-zero date part is allowed, so a record that holds only a time passes. Otherwise every
  // date field must be set and form a real day, so month 2 with day 30 fails through DaysInAMonth.
  if (v.Year + v.Month + v.Day != 0) {
    if (v.Year == 0 || v.Month == 0 || v.Day == 0 || v.Month > 12 || v.Day > 31 ||
        v.Day > DaysInAMonth(v.Year, v.Month))
      return false;
  }
  // An all-zero time part skips the check; otherwise hour, minute and second must be inside the
  // clock.
  if (v.Hour + v.Minute + v.Second != 0) {
    if (v.Hour >= 24 || v.Minute >= 60 || v.Second >= 60)
      return false;
  }
  return true;
}

// Views the offset record as a plain record. This needs the offset record to start with the plain
// record's fields in the same layout.
TSQLTimeStamp &AsRecord(TSQLTimeStampOffset &v) {
  return reinterpret_cast<TSQLTimeStamp &>(v);
}
const TSQLTimeStamp &AsRecord(const TSQLTimeStampOffset &v) {
  return reinterpret_cast<const TSQLTimeStamp &>(v);
}

} // namespace

TConvertStatus DateToText(const void *source, std::string &text, const std::string &format) {
  int32_t day = ReadValue<int32_t>(source);
  text.clear();
  // Day numbers start at 1, so zero or below is rejected, and the text is left empty.
  if (day <= 0)
    return csInvalidDateTimeValue;
  text = FormatOrDefault(format, "ddddd", TimeStampToDateTime(TTimeStamp{0, day}));
  return csSuccess;
}

TConvertStatus TimeToText(const void *source, std::string &text, const std::string &format) {
  int32_t time = ReadValue<int32_t>(source);
  text.clear();
  if (time < 0)
    return csInvalidDateTimeValue;
  // The milliseconds are paired with the zero day so that only the time of day formats.
  text = FormatOrDefault(format, "tt", TimeStampToDateTime(TTimeStamp{time, DateDelta}));
  return csSuccess;
}

TConvertStatus DateTimeToText(const void *source, std::string &text, const std::string &format) {
  TTimeStamp ts;
  text.clear();
  TConvertStatus status = MSecsToTimeStampChecked(source, ts);
  if (status != csSuccess)
    return status;
  text = FormatOrDefault(format, "c", TimeStampToDateTime(ts));
  return csSuccess;
}

TConvertStatus SQLTimeStampToText(const TSQLTimeStamp *source, int32_t fracDigits, std::string &text,
                                  const std::string &format, const TFormatSettings &fs) {
  const TSQLTimeStamp &ts = *source;
  text = SQLTimeStampToStr(format, ts, fs);
  // A record at exactly midnight gets the formatted midnight time appended, so its text still
  // shows a time of day.
  if (ts.Hour == 0 && ts.Minute == 0 && ts.Second == 0 && ts.Fractions == 0)
    text += " " + FormatDateTime("tt", 0.0, fs);
  if (fracDigits > 0) {
    // The record counts milliseconds; the text shows millionths of a second.
    std::string digits = UIntToStr(static_cast<uint64_t>(ts.Fractions) * 1000u);
    if (digits.size() < 6)
      digits.insert(0, 6 - digits.size(), '0');
    text += "." + digits.substr(0, static_cast<size_t>(fracDigits));
  }
  return csSuccess;
}

TConvertStatus SQLTimeStampOffsetToText(const TSQLTimeStampOffset *source, int32_t fracDigits,
                                        std::string &text, const std::string &format) {
  SQLTimeStampToText(&AsRecord(*source), fracDigits, text, format, DefaultFormatSettings());
  // The sign belongs to the whole offset, so an offset below an hour keeps it.
  int minutes = SQLTimeStampOffsetMinutes(*source);
  int magnitude = std::abs(minutes);
  text += std::string(" ") + (minutes < 0 ? "-" : "+") + TwoDigits(magnitude / 60) + ":" +
          TwoDigits(magnitude % 60);
  return csSuccess;
}

bool TryParseDate(const std::string &text, const std::string &format, TDateTime &value) {
  return ParseWith(text, format, value, [&](TFormatSettings &fs) { fs.ShortDateFormat = format; });
}

bool TryParseTime(const std::string &text, const std::string &format, TDateTime &value) {
  return ParseWith(text, format, value, [&](TFormatSettings &fs) { fs.LongTimeFormat = format; });
}

bool TryParseDateTime(const std::string &text, const std::string &format, TDateTime &value) {
  return ParseWith(text, format, value, [&](TFormatSettings &fs) {
    size_t blank = format.find(' ');
    fs.ShortDateFormat = blank == std::string::npos ? format : format.substr(0, blank);
    fs.LongTimeFormat = blank == std::string::npos ? std::string() : format.substr(blank + 1);
  });
}

TConvertStatus TextToDate(const std::string &text, const std::string &format, void *dest, bool ignoreErrors) {
  TDateTime value = 0;
  TTimeStamp ts;
  bool write;
  bool parsed = TryParseDate(text, format, value);
  TConvertStatus status = ParsePair(parsed, value, ignoreErrors, ts, write);
  // A text that carried a time of day still writes its day number, but reports csDataTruncated.
  if (status == csSuccess && ts.Time != 0)
    status = csDataTruncated; // the date is written all the same
  if (write)
    WriteValue<int32_t>(dest, ts.Date);
  return status;
}

TConvertStatus TextToTime(const std::string &text, const std::string &format, void *dest, bool ignoreErrors) {
  TDateTime value = 0;
  TTimeStamp ts;
  bool write;
  bool parsed = TryParseTime(text, format, value);
  TConvertStatus status = ParsePair(parsed, value, ignoreErrors, ts, write);
  // Only the milliseconds of the day are written; any date in the text is dropped without a
  // status.
  if (write)
    WriteValue<int32_t>(dest, ts.Time);
  return status;
}

TConvertStatus TextToDateTime(const std::string &text, const std::string &format, void *dest,
                              bool ignoreErrors) {
  TDateTime value = 0;
  TTimeStamp ts;
  bool write;
  bool parsed = TryParseDateTime(text, format, value);
  TConvertStatus status = ParsePair(parsed, value, ignoreErrors, ts, write);
  if (write)
    WriteValue<double>(dest, TimeStampToMSecsDouble(ts));
  return status;
}

namespace {

// Timestamp text into a record counting milliseconds. The formatted parser reads the fraction in
// millionths; the digits past the third do not fit the record and are dropped.
// A fraction that holds something other than digits makes the text no timestamp.
bool ParseSQLTimeStampMs(const std::string &text, const std::string &format, TSQLTimeStamp &value) {
  bool ok;
  try {
    ok = TryParseSQLTimeStamp(text, format, value);
  } catch (const EConvertError &) {
    // A fraction that StrToInt rejects throws. That throw is turned here into a failed parse with
    // a null record.
    value = NullSQLTimeStamp;
    return false;
  }
  // Only the formatted path reads millionths, so 500000 becomes 500 ms. The default path's
  // fraction is left as the run-time parser set it.
  if (!format.empty())
    value.Fractions /= 1000u;
  return ok;
}

} // namespace

TConvertStatus TextToSQLTimeStamp(const std::string &text, const std::string &format, void *dest,
                                  bool ignoreErrors) {
  TSQLTimeStamp value{};
  if (ParseSQLTimeStampMs(text, format, value)) {
    WriteValue(dest, value);
    return csSuccess;
  }
  // With ignoreErrors the zero date-time record is written, but the status still reports the
  // failure.
  if (ignoreErrors)
    WriteValue(dest, bigcommerce::DateTimeToSQLTimeStamp(0));
  return csInvalidDateTimeValue;
}

TConvertStatus TextToSQLTimeStampOffset(const std::string &text, const std::string &format, void *dest,
                                        bool ignoreErrors) {
  TSQLTimeStamp value{};
  TConvertStatus status = csSuccess;
  if (!ParseSQLTimeStampMs(text, format, value)) {
    status = csInvalidDateTimeValue;
    // Without ignoreErrors nothing is written to the destination.
    if (!ignoreErrors)
      return status;
    value = bigcommerce::DateTimeToSQLTimeStamp(0);
  }
  // The brace initialisation zeroes the offset fields, so the parsed text always gets a zero
  // offset.
  TSQLTimeStampOffset result{};
  AsRecord(result) = value;
  WriteValue(dest, result);
  return status;
}

TConvertStatus ValidateSQLTimeStamp(TSQLTimeStamp &value) {
  // Fractions are not checked, so a record with all other fields zero passes whatever its
  // fraction.
  bool null = value.Year == 0 && value.Month == 0 && value.Day == 0 && value.Hour == 0 && value.Minute == 0 &&
              value.Second == 0;
  if (null || RecordFieldsValid(value))
    return csSuccess;
  value = bigcommerce::DateTimeToSQLTimeStamp(0);
  return csInvalidSQLTimeStampValue;
}

TConvertStatus ValidateSQLTimeStampOffset(TSQLTimeStampOffset &value) {
  TConvertStatus status = ValidateSQLTimeStamp(AsRecord(value));
  if (status != csSuccess)
    return status;
  // An offset below an hour keeps its sign in the minute, so the minute's magnitude is what counts.
  int minute = value.TimeZoneHour == 0 ? std::abs(value.TimeZoneMinute) : value.TimeZoneMinute;
  if (minute < 0 || minute > 59) {
    // Only the minute is reset here; the rest of the record, already valid, is kept.
    value.TimeZoneMinute = 0;
    return csInvalidSQLTimeStampValue;
  }
  return csSuccess;
}

TConvertStatus CopyValidSQLTimeStamp(const void *source, TSQLTimeStamp &dest) {
  // The raw bytes are copied first, so that validation can replace the copy without touching the
  // source slot.
  std::memcpy(&dest, source, sizeof dest);
  return ValidateSQLTimeStamp(dest);
}

TConvertStatus CopyValidSQLTimeStampOffset(const void *source, TSQLTimeStampOffset &dest) {
  std::memcpy(&dest, source, sizeof dest);
  return ValidateSQLTimeStampOffset(dest);
}

TConvertStatus MSecsToTimeStampChecked(const void *source, TTimeStamp &ts) {
  // Out-of-range doubles truncate to INT64_MIN and so count as a negative day.
  int64_t count = Trunc(static_cast<long double>(ReadValue<double>(source)));
  // With MSecsPerDay at 86,400,000, a count of 90,000,000 gives date 1 and time 3,600,000.
  int64_t date = count / MSecsPerDay;
  int64_t time = count - date * MSecsPerDay;
  TConvertStatus status = csSuccess;
  // A negative count yields a negative time or date. Each bad part is replaced on its own, so -1
  // keeps date 0 and only its time is reset.
  if (date < 0 || date > INT32_MAX) {
    date = DateDelta;
    status = csInvalidDateTimeValue;
  }
  if (time < 0) {
    time = 0;
    status = csInvalidDateTimeValue;
  }
  ts.Date = static_cast<int32_t>(date);
  ts.Time = static_cast<int32_t>(time);
  return status;
}

TConvertStatus SQLTimeStampToTimeStamp(const TSQLTimeStamp &source, TTimeStamp &ts) {
  TSQLTimeStamp copy;
  TConvertStatus status = CopyValidSQLTimeStamp(&source, copy);
  if (status != csSuccess) {
    // An invalid record leaves the zero day in `ts` along with the failure status.
    ts = ZeroDayStamp;
    return status;
  }
  ts = DateTimeToTimeStamp(bigcommerce::SQLTimeStampToDateTime(copy));
  return csSuccess;
}

TConvertStatus SQLTimeStampOffsetToTimeStamp(const TSQLTimeStampOffset &source, TTimeStamp &ts) {
  TSQLTimeStampOffset copy;
  TConvertStatus status = CopyValidSQLTimeStampOffset(&source, copy);
  if (status != csSuccess) {
    ts = ZeroDayStamp;
    return status;
  }
  TSQLTimeStamp local;
  // The local record is validated again by SQLTimeStampToTimeStamp before it is converted.
  SQLTimeStampOffsetToLocal(copy, local);
  return SQLTimeStampToTimeStamp(local, ts);
}

TConvertStatus SQLTimeStampToDate(const TSQLTimeStamp &source, int32_t &dest) {
  TTimeStamp ts;
  TConvertStatus status = SQLTimeStampToTimeStamp(source, ts);
  dest = ts.Date;
  // The day is always stored; a record with a time of day also reports csDataTruncated.
  return status == csSuccess && ts.Time != 0 ? csDataTruncated : status;
}

TConvertStatus SQLTimeStampToTime(const TSQLTimeStamp &source, int32_t &dest) {
  TTimeStamp ts;
  TConvertStatus status = SQLTimeStampToTimeStamp(source, ts);
  dest = ts.Time;
  // A date of 0 or DateDelta counts as no date, so only a record carrying a real day reports
  // csDataTruncated.
  return status == csSuccess && ts.Date != 0 && ts.Date != DateDelta ? csDataTruncated : status;
}

void TimeStampToSQLTimeStamp(const TTimeStamp &ts, TSQLTimeStamp &dest) {
  dest = bigcommerce::DateTimeToSQLTimeStamp(TimeStampToDateTime(ts));
}

void TimeStampToSQLTimeStampOffset(const TTimeStamp &ts, TSQLTimeStampOffset &dest) {
  TSQLTimeStamp local;
  TimeStampToSQLTimeStamp(ts, local);
  SQLTimeStampToOffset(local, dest);
}

void SQLTimeStampToOffset(const TSQLTimeStamp &source, TSQLTimeStampOffset &dest) {
  AsRecord(dest) = source;
  // The record keeps its wall-clock fields and is stamped with the local zone's offset, without
  // moving the time.
  SetSQLTimeStampOffsetMinutes(dest, GetLocalTimeOffsetMinutes());
}

void SQLTimeStampOffsetToLocal(const TSQLTimeStampOffset &source, TSQLTimeStamp &dest) {
  int offset = SQLTimeStampOffsetMinutes(source);
  TDateTime value =
      bigcommerce::SQLTimeStampToDateTime(AsRecord(source)) + (GetLocalTimeOffsetMinutes() - offset) / 1440.0;
  dest = bigcommerce::DateTimeToSQLTimeStamp(value);
  // Fractions are copied back from the source rather than taken from the double round trip.
  dest.Fractions = source.Fractions;
}

} // namespace TDataConverters

} // namespace bigcommerce
