// Converters between the Python layer's time codes and text.
#include <gtest/gtest.h>

#include <cstring>

#include "conversion/converter_manager.h"
#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "python/python_data_type_map.h"
#include "python/python_module_info.h"
#include "rtl/datetime.h"
#include "rtl/format_settings.h"

using namespace bigcommerce;

namespace {

TFormatSettings ModuleSettings() {
  TFormatSettings fs;
  // The same format settings the module installs, so the text forms match what the module
  // produces.
  SetPythonFormatSettings(fs);
  return fs;
}

struct Conversion {
  TFormatSettings Settings = ModuleSettings();
  TConvertInfo Info;
  char Text[64] = {};
  char16_t Wide[64] = {};

  Conversion() {
    // Info points at this object's own Settings, and Dest is set for each call to Text or Wide.
    Info.FormatSettings = &Settings;
    // 40 characters is room for any time text; the overflow test lowers it.
    Info.DestLength = 40;
  }
  TConvertStatus ToText(TConvertProc proc, const void *source, int32_t scale, bool wide = false) {
    Info.Source = const_cast<void *>(source);
    // The scale is the number of fraction digits to write.
    Info.SourceScale = scale;
    Info.Dest = wide ? static_cast<void *>(Wide) : static_cast<void *>(Text);
    return proc(Info);
  }
  TConvertStatus FromText(TConvertProc proc, const char *text, void *dest) {
    Info.Source = const_cast<char *>(text);
    Info.SourceLength = static_cast<int32_t>(std::strlen(text));
    Info.Dest = dest;
    return proc(Info);
  }
};

} // namespace

TEST(PythonTimeConverters, TimeToText) {
  struct Case {
    TPythonTime time;
    int32_t scale;
    const char *text;
    TConvertStatus status;
  } cases[] = {
      {{12, 34, 56, 789000}, 3, "12:34:56.789", csSuccess}, {{12, 34, 56, 789000}, 0, "12:34:56", csSuccess},
      {{0, 0, 5, 42}, 6, "00:00:05.000042", csSuccess},     {{25, 0, 0, 0}, 0, "", csInvalidDateTimeValue},
      {{23, 60, 0, 0}, 0, "", csInvalidDateTimeValue},
  };
  for (const auto &c : cases) {
    Conversion conv;
    // Filling with 'x' lets the STREQ on "" show that a terminator is written even when conversion
    // fails.
    std::memset(conv.Text, 'x', sizeof conv.Text);
    EXPECT_EQ(conv.ToText(TPythonDataConverters::PythonTimeToString, &c.time, c.scale), c.status) << c.text;
    EXPECT_STREQ(conv.Text, c.text);
  }
  Conversion small;
  // "01:02:03" needs 8 characters, so a 5-character destination must report overflow.
  small.Info.DestLength = 5;
  TPythonTime t{1, 2, 3, 0};
  EXPECT_EQ(small.ToText(TPythonDataConverters::PythonTimeToString, &t, 0), csValueOverflow);
}

TEST(PythonTimeConverters, TextToTime) {
  // Surrounding spaces and a leading date part are accepted, and only the time is taken; `.5`
  // becomes 500000 microseconds.
  for (const char *text : {"08:15:00", "  2020-02-29 08:15:00 ", "08:15:00.5"}) {
    Conversion conv;
    TPythonTime t{99, 99, 99, 99};
    EXPECT_EQ(conv.FromText(TPythonDataConverters::StringToPythonTime, text, &t), csSuccess) << text;
    EXPECT_EQ(t.Hour, 8);
    EXPECT_EQ(t.Minute, 15);
    EXPECT_EQ(t.Second, 0);
    EXPECT_EQ(t.Fraction, std::strstr(text, ".5") ? 500000u : 0u);
  }
  Conversion conv;
  TPythonTime untouched{1, 2, 3, 4};
  // Even with errors ignored, the invalid status is returned and the destination keeps its old
  // fields.
  conv.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(conv.FromText(TPythonDataConverters::StringToPythonTime, "no time", &untouched),
            csInvalidDateTimeValue);
  EXPECT_EQ(untouched.Hour, 1);
}

TEST(PythonTimeConverters, TimeStampTextBothWays) {
  Conversion conv;
  TSQLTimeStamp ts{};
  ASSERT_EQ(conv.FromText(TPythonDataConverters::StringToPythonTimeStamp, "2024-01-02 10:20:30.25", &ts),
            csSuccess);
  EXPECT_EQ(ts.Year, 2024);
  EXPECT_EQ(ts.Hour, 10);
  // `.25` is stored as 250000 microseconds.
  EXPECT_EQ(ts.Fractions, 250000u);

  Conversion out;
  // Timestamp-to-text writes only the time part; scale 2 gives `.25`.
  ASSERT_EQ(out.ToText(TPythonDataConverters::PythonTimeStampToString, &ts, 2), csSuccess);
  EXPECT_STREQ(out.Text, "10:20:30.25");
  ASSERT_EQ(out.ToText(TPythonDataConverters::PythonTimeStampToWideString, &ts, 2, true), csSuccess);
  EXPECT_EQ(std::u16string(out.Wide), u"10:20:30.25");

  TSQLTimeStamp midnight{2024, 5, 6, 0, 0, 0, 0};
  ASSERT_EQ(out.ToText(TPythonDataConverters::PythonTimeStampToString, &midnight, 0), csSuccess);
  EXPECT_STREQ(out.Text, "00:00:00");

  Conversion bad;
  bad.Info.IgnoreConvertErrors = true;
  TSQLTimeStamp dest{1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(bad.FromText(TPythonDataConverters::StringToPythonTimeStamp, "not a time", &dest),
            csInvalidDateTimeValue);
  // Unlike the time converter, bad text with errors ignored resets the timestamp to 1899-12-30 at
  // midnight.
  EXPECT_EQ(dest.Year, 1899);
  EXPECT_EQ(dest.Month, 12);
  EXPECT_EQ(dest.Day, 30);
  EXPECT_EQ(dest.Hour, 0);
}

TEST(PythonTimeConverters, RegisteredPairs) {
  TConverterManager m;
  TPythonConverterManager::RegisterConverters(&m);
  // Registration adds six on-demand converters. Each pair reads from text and writes back to it,
  // and has no length function.
  EXPECT_EQ(m.GetOnDemandConverters().GetCount(), 6);
  TOnDemandConverter *c = m.FindOnDemandConverter(dtString, dtPythonTime);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetDataProc, &TPythonDataConverters::StringToPythonTime);
  EXPECT_EQ(c->PutDataProc, &TPythonDataConverters::PythonTimeToString);
  EXPECT_EQ(c->CalcLengthFunc, nullptr);
  EXPECT_NE(m.FindOnDemandConverter(dtWideString, dtPythonTimeStamp), nullptr);
  // Only the text-to-time direction is registered, so the reversed pair is not found.
  EXPECT_EQ(m.FindOnDemandConverter(dtPythonTime, dtWideString), nullptr);
  // Registering a second time into the same manager throws.
  EXPECT_THROW(TPythonConverterManager::RegisterConverters(&m), Exception);
}
