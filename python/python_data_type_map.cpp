// Python time converters and their registration.
#include "python/python_data_type_map.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "conversion/adonet_type_map.h"
#include "conversion/converter_contract.h"
#include "conversion/converter_manager.h"
#include "conversion/converter_dictionary.h"
#include "conversion/data_converters.h"
#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "rtl/datetime.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Returns the convert info's own format settings when it carries them, else the defaults. Every
// parser and formatter here reads settings through this, so a null FormatSettings is never
// dereferenced.
const TFormatSettings &SettingsOf(const TConvertInfo &info) {
  return info.FormatSettings ? *info.FormatSettings : DefaultFormatSettings();
}

// A negative SourceLength means the text is zero-terminated, so its length is measured. The copy
// starts at SourceOffset, and an offset at or past the end gives an empty string (length 5, offset
// 5 → "").
std::string AnsiSource(const TConvertInfo &info) {
  const char *p = static_cast<const char *>(info.Source);
  int32_t length = info.SourceLength < 0 ? static_cast<int32_t>(std::strlen(p)) : info.SourceLength;
  if (info.SourceOffset >= length)
    return "";
  return std::string(p + info.SourceOffset, static_cast<size_t>(length - info.SourceOffset));
}

// Uses the same length and offset rules as AnsiSource, counting UTF-16 units up to the terminator.
// The slice is turned into UTF-8, so narrow and wide text go through one parser.
std::string WideSource(const TConvertInfo &info) {
  const char16_t *p = static_cast<const char16_t *>(info.Source);
  int32_t length = info.SourceLength;
  if (length < 0)
    for (length = 0; p[length] != 0;)
      ++length;
  if (info.SourceOffset >= length)
    return "";
  std::u16string w(p + info.SourceOffset, static_cast<size_t>(length - info.SourceOffset));
  return Utf16ToUtf8(w);
}

// Parses a time (today's date is put in front of a text without one) by the settings' short date and
// long time formats.
bool ParseTimeText(const std::string &source, const TFormatSettings &fs, TSQLTimeStamp &ts) {
  std::string text = Trim(source);
  // A text with no blank is taken as a time alone. Today's date, in the short date format, is put
  // in front so that the combined "date time" format below can match it.
  if (text.find(' ') == std::string::npos)
    text = FormatDateTime(fs.ShortDateFormat, Date(), fs) + " " + text;
  // Any exception from the parser becomes false, so callers report csInvalidDateTimeValue instead
  // of letting it escape.
  try {
    return TDataConverters::TryParseSQLTimeStamp(text, fs.ShortDateFormat + " " + fs.LongTimeFormat, ts);
  } catch (...) {
    return false;
  }
}

// Pads the fraction to six digits, then keeps the first `scale` of them: 1500 with scale 3 →
// "001500" → ".001".
std::string FractionText(uint32_t fraction, int32_t scale) {
  std::string digits = std::to_string(fraction);
  if (digits.size() < 6)
    digits.insert(0, 6 - digits.size(), '0');
  return "." + digits.substr(0, static_cast<size_t>(scale));
}

TConvertStatus WriteText(TConvertInfo &info, const std::string &text, bool wide) {
  int32_t sourceLength;
  TConvertStatus status;
  if (wide) {
    std::u16string w = Utf8ToUtf16(text);
    sourceLength = static_cast<int32_t>(w.size());
    status = TDataConverters::WriteWideString(w.c_str(), 0, sourceLength, info.Dest, info.DestOffset,
                                              info.DestLength, info.IgnoreConvertErrors);
  } else {
    sourceLength = static_cast<int32_t>(text.size());
    status = TDataConverters::WriteAnsiString(text.c_str(), 0, sourceLength, info.Dest, info.DestOffset,
                                              info.DestLength, info.IgnoreConvertErrors);
  }
  // A destination too short for the text counts as a failure, not as partial success.
  return status == csStringTruncated ? csValueOverflow : status;
}

TConvertStatus TextToPythonTimeStamp(TConvertInfo &info, const std::string &source) {
  TSQLTimeStamp ts{};
  auto *dest = static_cast<TSQLTimeStamp *>(info.Dest);
  if (!ParseTimeText(source, SettingsOf(info), ts)) {
    // With errors ignored, the destination still gets a value (date-time 0), but the status stays
    // csInvalidDateTimeValue.
    if (info.IgnoreConvertErrors)
      *dest = DateTimeToSQLTimeStamp(0);
    return csInvalidDateTimeValue;
  }
  *dest = ts;
  return csSuccess;
}

TConvertStatus PythonTimeStampToText(TConvertInfo &info, bool wide) {
  try {
    const TFormatSettings &fs = SettingsOf(info);
    const auto &ts = *static_cast<const TSQLTimeStamp *>(info.Source);
    // The format is fitted to the room the destination has before anything is formatted.
    std::string format = TDataConverters::FitDateTimeFormat(info.Format, info.DestLength);
    std::string text = SQLTimeStampToStr(format, ts, fs);
    // A value at exactly midnight with no fraction gets the long-time text of date-time 0 appended
    // after a blank.
    if (ts.Hour == 0 && ts.Minute == 0 && ts.Second == 0 && ts.Fractions == 0)
      text += " " + FormatDateTime(fs.LongTimeFormat, 0, fs);
    if (info.SourceScale > 0)
      text += FractionText(ts.Fractions, info.SourceScale);
    // Everything up to and including the first blank is cut and the rest trimmed, so only what
    // follows the date part is written ("D T" → "T").
    size_t blank = text.find(' ');
    if (blank != std::string::npos)
      text = Trim(text.substr(blank + 1));
    return WriteText(info, text, wide);
  } catch (...) {
    return csInvalidDateTimeValue;
  }
}

// Python's text of a float: the shortest digits that read back as the same value (of the single's
// width for a single), in fixed notation for exponents from -4 to 15 (a whole number ends in ".0"),
// else as d.ddde+XX.
template <class T> std::string PythonFloatText(T value) {
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Scientific to_chars without a precision gives the shortest digits that read back to the same
  // value of type T. This is why a float gets float-width digits.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);
  // Splits the scientific text: 1234.5 → "1.2345e+03" → mantissa "1.2345", exponent 3.
  const size_t e = scientific.find('e');
  std::string mantissa = scientific.substr(0, e);
  const int exponent = std::stoi(scientific.substr(e + 1));
  const bool negative = !mantissa.empty() && mantissa[0] == '-';
  // Keeps only the digits of the mantissa, with no sign or point: "-1.2345" → "12345".
  std::string digits;
  for (char c : mantissa)
    if (c >= '0' && c <= '9')
      digits += c;
  std::string text = negative ? "-" : "";
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      // 0.00123 → digits "123", exponent -3 → "0." + "00" + "123".
      text += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
      // `whole` is the number of digits before the point. For 1234.5 it is 4 → "1234.5". For 100.0
      // the digits are "1" and `whole` is 3, so zeros fill it out → "100.0". Zero gives "0e+00" →
      // "0.0".
      const size_t whole = size_t(exponent) + 1;
      if (digits.size() <= whole)
        text += digits + std::string(whole - digits.size(), '0') + ".0";
      else
        text += digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return text;
  }
  // Outside the fixed range the text is one digit, the remaining digits after a point, then an
  // exponent of at least two digits: 1e16 → "1e+16", 1.5e-5 → "1.5e-05".
  text += digits.substr(0, 1);
  if (digits.size() > 1)
    text += "." + digits.substr(1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return text + tail;
}

// "YYYY-MM-DD", "HH:MM:SS" and both joined by a blank; milliseconds follow the seconds as ".fff" when
// there are any.
std::string DateText(int year, int month, int day) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::string ClockText(int hour, int minute, int second, int msec) {
  char text[32];
  // Milliseconds appear only when positive, so 0 gives "HH:MM:SS" with no ".000".
  if (msec > 0)
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", hour, minute, second, msec);
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
  return text;
}

// The text of a value of a date, time or number type as a Python `str` cast shows it; false for a value
// that is no valid one of its type.
bool PythonText(uint16_t sourceType, const void *source, std::string &text) {
  switch (sourceType) {
  case dtSingle:
    text = PythonFloatText(ReadValue<float>(source));
    return true;
  case dtDouble:
    text = PythonFloatText(ReadValue<double>(source));
    return true;
  case dtDate: {
    const int32_t day = ReadValue<int32_t>(source);
    // A date value is a day count used as the Date half of a TTimeStamp with a zero time. Zero or
    // negative counts are rejected.
    if (day <= 0)
      return false;
    uint16_t y, m, d;
    DecodeDate(TimeStampToDateTime(TTimeStamp{0, day}), y, m, d);
    text = DateText(y, m, d);
    return true;
  }
  case dtTime: {
    const int32_t msecs = ReadValue<int32_t>(source);
    if (msecs < 0 || msecs >= MSecsPerDay)
      return false;
    // Splits milliseconds since midnight: 45296789 → 12 h, 34 min, 56 s, 789 ms → "12:34:56.789".
    text = ClockText(msecs / 3600000, msecs / 60000 % 60, msecs / 1000 % 60, msecs % 1000);
    return true;
  }
  case dtDateTime: {
    const double msecs = ReadValue<double>(source);
    // Written as a negated comparison so that NaN fails it too. Values under one day and
    // infinities are rejected.
    if (!(msecs >= MSecsPerDay) || !std::isfinite(msecs))
      return false;
    // The value is truncated to whole milliseconds and split into a day count and a time of day,
    // which are formatted as above.
    const TTimeStamp ts = MSecsToTimeStamp(int64_t(msecs));
    uint16_t y, m, d;
    DecodeDate(TimeStampToDateTime(TTimeStamp{0, ts.Date}), y, m, d);
    text = DateText(y, m, d) + " " +
           ClockText(ts.Time / 3600000, ts.Time / 60000 % 60, ts.Time / 1000 % 60, ts.Time % 1000);
    return true;
  }
  case dtSQLTimeStamp:
  case dtSQLTimeStampOffset: {
    const auto &ts = *static_cast<const TSQLTimeStamp *>(source);
    if (ts.Month < 1 || ts.Month > 12 || ts.Day < 1 || ts.Hour > 23 || ts.Minute > 59 || ts.Second > 59)
      return false;
    // Fractions goes into ClockText's millisecond field, so nothing follows the seconds when it is
    // zero.
    text = DateText(ts.Year, ts.Month, ts.Day) + " " + ClockText(ts.Hour, ts.Minute, ts.Second, int(ts.Fractions));
    if (sourceType == dtSQLTimeStampOffset) {
      const auto &o = *static_cast<const TSQLTimeStampOffset *>(source);
      // The minute part takes the sign of a negative hour: hour -5, minute 30 → -330 → " -05:30".
      // Hour 0 with minute -30 → " -00:30".
      const int minutes = o.TimeZoneHour * 60 + (o.TimeZoneHour < 0 ? -std::abs(o.TimeZoneMinute) : o.TimeZoneMinute);
      char zone[16];
      std::snprintf(zone, sizeof zone, " %c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                    std::abs(minutes) % 60);
      text += zone;
    }
    return true;
  }
  default:
    return false;
  }
}

// Each instance fixes the source type and output width at compile time. With errors ignored, an
// invalid value is written as empty text instead of failing.
template <uint16_t SourceType, bool Wide> TConvertStatus ToPythonText(TConvertInfo &info) {
  std::string text;
  if (!PythonText(SourceType, info.Source, text)) {
    if (!info.IgnoreConvertErrors)
      return csInvalidDateTimeValue;
    text.clear();
  }
  return WriteText(info, text, Wide);
}

} // namespace

TConvertStatus TPythonDataConverters::StringToPythonTime(TConvertInfo &info) {
  TSQLTimeStamp ts{};
  // Errors are never ignored here, and on failure the destination is left untouched.
  if (!ParseTimeText(AnsiSource(info), SettingsOf(info), ts))
    return csInvalidDateTimeValue;
  auto *dest = static_cast<TPythonTime *>(info.Dest);
  // Only the time-of-day fields are kept; the date that parsing needed is dropped.
  dest->Hour = ts.Hour;
  dest->Minute = ts.Minute;
  dest->Second = ts.Second;
  dest->Fraction = ts.Fractions;
  return csSuccess;
}

TConvertStatus TPythonDataConverters::PythonTimeToString(TConvertInfo &info) {
  const auto &t = *static_cast<const TPythonTime *>(info.Source);
  std::string text;
  // The status starts as invalid and becomes success only when the ranges hold and formatting did
  // not throw.
  TConvertStatus status = csInvalidDateTimeValue;
  try {
    if (t.Hour < 24 && t.Minute < 60 && t.Second < 60) {
      const TFormatSettings &fs = SettingsOf(info);
      // The clock is formatted with zero milliseconds; the fraction, when a scale is set, is
      // appended separately.
      text = FormatDateTime(fs.LongTimeFormat, EncodeTime(t.Hour, t.Minute, t.Second, 0), fs);
      if (info.SourceScale > 0)
        text += FractionText(t.Fraction, info.SourceScale);
      status = csSuccess;
    }
  } catch (...) {
    text.clear();
    status = csInvalidDateTimeValue;
  }
  // The text is written even on failure, where it is empty. The write's own status is returned
  // only when the conversion itself succeeded.
  TConvertStatus written = WriteText(info, text, false);
  return status == csSuccess ? written : status;
}

TConvertStatus TPythonDataConverters::PythonTimeStampToString(TConvertInfo &info) {
  return PythonTimeStampToText(info, false);
}

TConvertStatus TPythonDataConverters::StringToPythonTimeStamp(TConvertInfo &info) {
  return TextToPythonTimeStamp(info, AnsiSource(info));
}

TConvertStatus TPythonDataConverters::PythonTimeStampToWideString(TConvertInfo &info) {
  return PythonTimeStampToText(info, true);
}

TConvertStatus TPythonDataConverters::WideStringToPythonTimeStamp(TConvertInfo &info) {
  return TextToPythonTimeStamp(info, WideSource(info));
}

void TPythonConverterManager::RegisterConverters(TConverterManager *manager) {
  using C = TPythonDataConverters;
  // A `str` cast shows numbers and date-times as Python would: a float's shortest round-trip text,
  // date-times with their milliseconds.
  auto text = [manager](uint16_t source, TConvertProc narrow, TConvertProc wide) {
    // For each of the narrow and wide text targets, only the data procedure of an already
    // registered on-demand converter is replaced. A pair with no converter is skipped.
    for (const auto &[dest, proc] : {std::pair{dtString, narrow}, std::pair{dtWideString, wide}})
      if (TOnDemandConverter *converter = manager->FindOnDemandConverter(source, dest))
        converter->GetDataProc = proc;
  };
  text(dtSingle, ToPythonText<dtSingle, false>, ToPythonText<dtSingle, true>);
  text(dtDouble, ToPythonText<dtDouble, false>, ToPythonText<dtDouble, true>);
  text(dtDate, ToPythonText<dtDate, false>, ToPythonText<dtDate, true>);
  text(dtTime, ToPythonText<dtTime, false>, ToPythonText<dtTime, true>);
  text(dtDateTime, ToPythonText<dtDateTime, false>, ToPythonText<dtDateTime, true>);
  text(dtSQLTimeStamp, ToPythonText<dtSQLTimeStamp, false>, ToPythonText<dtSQLTimeStamp, true>);
  text(dtSQLTimeStampOffset, ToPythonText<dtSQLTimeStampOffset, false>,
       ToPythonText<dtSQLTimeStampOffset, true>);
  // Decimals and currency cast to text are read as the engine's exact text: every digit as stored,
  // never through a float.
  if (manager->GetDBProviderId() == AdoNetDBTypeBase)
    for (uint16_t dbType : {adtDecimal, adtCurrency})
      for (uint16_t type : {dtString, dtWideString})
        manager->AddFetchConverterForRangeVia(dbType, -1, -1, -1, -1, type, type, nullptr, nullptr);
  // Each pair is registered in both directions, with the opposite procedure supplied as the
  // reverse. The time code pairs only with narrow strings; the timestamp code pairs with both
  // narrow and wide.
  manager->AddOnDemandConverter(dtPythonTime, dtString, C::PythonTimeToString, C::StringToPythonTime);
  manager->AddOnDemandConverter(dtString, dtPythonTime, C::StringToPythonTime, C::PythonTimeToString);
  manager->AddOnDemandConverter(dtPythonTimeStamp, dtString, C::PythonTimeStampToString,
                                C::StringToPythonTimeStamp);
  manager->AddOnDemandConverter(dtString, dtPythonTimeStamp, C::StringToPythonTimeStamp,
                                C::PythonTimeStampToString);
  manager->AddOnDemandConverter(dtPythonTimeStamp, dtWideString, C::PythonTimeStampToWideString,
                                C::WideStringToPythonTimeStamp);
  manager->AddOnDemandConverter(dtWideString, dtPythonTimeStamp, C::WideStringToPythonTimeStamp,
                                C::PythonTimeStampToWideString);
}

} // namespace bigcommerce
