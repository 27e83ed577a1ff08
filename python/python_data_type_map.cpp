// Python time converters and their registration.
#include "python/python_data_type_map.h"

#include <cstring>

#include "conversion/converter_manager.h"
#include "conversion/data_converters.h"
#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "rtl/datetime.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

const TFormatSettings &SettingsOf(const TConvertInfo &info) {
  return info.FormatSettings ? *info.FormatSettings : DefaultFormatSettings();
}

std::string AnsiSource(const TConvertInfo &info) {
  const char *p = static_cast<const char *>(info.Source);
  int32_t length = info.SourceLength < 0 ? static_cast<int32_t>(std::strlen(p)) : info.SourceLength;
  if (info.SourceOffset >= length)
    return "";
  return std::string(p + info.SourceOffset, static_cast<size_t>(length - info.SourceOffset));
}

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
  if (text.find(' ') == std::string::npos)
    text = FormatDateTime(fs.ShortDateFormat, Date(), fs) + " " + text;
  try {
    return TDataConverters::TryParseSQLTimeStamp(text, fs.ShortDateFormat + " " + fs.LongTimeFormat, ts);
  } catch (...) {
    return false;
  }
}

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
  return status == csStringTruncated ? csValueOverflow : status;
}

TConvertStatus TextToPythonTimeStamp(TConvertInfo &info, const std::string &source) {
  TSQLTimeStamp ts{};
  auto *dest = static_cast<TSQLTimeStamp *>(info.Dest);
  if (!ParseTimeText(source, SettingsOf(info), ts)) {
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
    std::string format = TDataConverters::FitDateTimeFormat(info.Format, info.DestLength);
    std::string text = SQLTimeStampToStr(format, ts, fs);
    if (ts.Hour == 0 && ts.Minute == 0 && ts.Second == 0 && ts.Fractions == 0)
      text += " " + FormatDateTime(fs.LongTimeFormat, 0, fs);
    if (info.SourceScale > 0)
      text += FractionText(ts.Fractions, info.SourceScale);
    size_t blank = text.find(' ');
    if (blank != std::string::npos)
      text = Trim(text.substr(blank + 1));
    return WriteText(info, text, wide);
  } catch (...) {
    return csInvalidDateTimeValue;
  }
}

} // namespace

TConvertStatus TPythonDataConverters::StringToPythonTime(TConvertInfo &info) {
  TSQLTimeStamp ts{};
  if (!ParseTimeText(AnsiSource(info), SettingsOf(info), ts))
    return csInvalidDateTimeValue;
  auto *dest = static_cast<TPythonTime *>(info.Dest);
  dest->Hour = ts.Hour;
  dest->Minute = ts.Minute;
  dest->Second = ts.Second;
  dest->Fraction = ts.Fractions;
  return csSuccess;
}

TConvertStatus TPythonDataConverters::PythonTimeToString(TConvertInfo &info) {
  const auto &t = *static_cast<const TPythonTime *>(info.Source);
  std::string text;
  TConvertStatus status = csInvalidDateTimeValue;
  try {
    if (t.Hour < 24 && t.Minute < 60 && t.Second < 60) {
      const TFormatSettings &fs = SettingsOf(info);
      text = FormatDateTime(fs.LongTimeFormat, EncodeTime(t.Hour, t.Minute, t.Second, 0), fs);
      if (info.SourceScale > 0)
        text += FractionText(t.Fraction, info.SourceScale);
      status = csSuccess;
    }
  } catch (...) {
    text.clear();
    status = csInvalidDateTimeValue;
  }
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
