/*
 * Tests the date and time routines: day numbers counted from 1899-12-30 with the time of day as a
 * fraction, timestamps, the clock and the local offset, and formatting and parsing under
 * TFormatSettings. Python's datetime and time modules supply the expected day counts, weekdays and
 * zone offsets. FixedClock and ZoneScope fix the clock and TZ for the scope of one test and
 * restore them in their destructors. Before 1899-12-30 the time of day is subtracted from the
 * negative day number, and several cases trace that rule through encoding, timestamps, parsing and
 * formatting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "testing/oracle.h"
#include "rtl/datetime.h"
#include "rtl/strings.h"

using namespace bigcommerce;

namespace {

// Installs a fixed clock (UTC microseconds) for one test.
struct FixedClock {
  explicit FixedClock(int64_t unixMicros) {
    // The lambda returns the same instant on every call, so each "now" function in the test sees
    // one fixed moment.
    SetClock([unixMicros] { return unixMicros; });
  }
  // Runs at scope end so that the fixed instant does not carry over into later tests.
  ~FixedClock() { SetClock(nullptr); }
};

// Runs the test body in a given time zone, restoring the previous one.
struct ZoneScope {
  explicit ZoneScope(const char *tz) {
    const char *old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library read TZ again; without it, local-time calls could keep using the
    // old zone.
    tzset();
  }
  ~ZoneScope() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // Tells an unset TZ apart from one that was set, so the destructor unsets it rather than setting
  // it to an empty value.
  bool had_;
  std::string old_;
};

} // namespace

// Day numbers and weekdays against Python's datetime (days since 1899-12-30, isoweekday).
TEST(DateTime, EncodeDecodeAgainstPython) {
  struct D {
    int y, m, d;
  };
  const D dates[] = {{1, 1, 1},    {1600, 2, 29}, {1899, 12, 29}, {1899, 12, 30}, {1899, 12, 31}, {1900, 2, 28},
                     {1900, 3, 1}, {1970, 1, 1},  {2000, 2, 29},  {2024, 12, 31}, {9999, 12, 31}};
  std::string script = "import datetime\nbase = datetime.date(1899, 12, 30)\nfor y, m, d in [";
  for (auto &d : dates) script += "(" + IntToStr(d.y) + "," + IntToStr(d.m) + "," + IntToStr(d.d) + "),";
  // isoweekday() % 7 + 1 maps Monday through Sunday (1 to 7) onto 2 through 7 and then 1, so
  // Sunday is 1, which is the numbering DayOfWeek is checked against.
  script += "]:\n    x = datetime.date(y, m, d)\n    print((x - base).days, x.isoweekday() % 7 + 1)\n";
  auto lines = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script));
  ASSERT_EQ(lines.size(), std::size(dates));
  for (size_t i = 0; i < std::size(dates); ++i) {
    const auto &d = dates[i];
    SCOPED_TRACE(lines[i]);
    long days;
    int dow;
    // Each line holds the day count and the weekday, separated by a space.
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%ld %d", &days, &dow), 2);
    TDateTime dt = EncodeDate(d.y, d.m, d.d);
    EXPECT_EQ(dt, double(days));
    EXPECT_EQ(DayOfWeek(dt), dow);
    uint16_t y, m, dd;
    // Moves three quarters of a day away from zero so decoding sees a time inside the date: day -1
    // becomes -1.75, which is still 29 December at 18:00 under the negative rule, and a positive
    // day gets 18:00 the same day.
    DecodeDate(dt + (dt < 0 ? -0.75 : 0.75), y, m, dd);
    EXPECT_EQ(y, d.y);
    EXPECT_EQ(m, d.m);
    EXPECT_EQ(dd, d.d);
  }
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
}

TEST(DateTime, NegativeDaysSubtractTheTime) {
  // Day -1 at 06:00 is -1.25 rather than -0.75, because for negative days the fraction is
  // subtracted: -1 - 0.25.
  TDateTime dt = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  EXPECT_EQ(dt, -1.25);
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 18, 0, 0, 0), -1.75);
  uint16_t y, m, d, h, n, s, ms;
  DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  TTimeStamp ts = DateTimeToTimeStamp(-1.25);
  // The timestamp's date part is a day count offset by DateDelta, and its time part is
  // milliseconds since midnight, here 21,600,000 for 06:00.
  EXPECT_EQ(ts.Date, DateDelta - 1);
  EXPECT_EQ(ts.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToDateTime(ts), -1.25);
  // Day zero is DateDelta whole days of milliseconds.
  EXPECT_EQ(TimeStampToMSecs(DateTimeToTimeStamp(0)), int64_t(DateDelta) * MSecsPerDay);
  // Rounding to milliseconds carries into the next day.
  ts = DateTimeToTimeStamp(EncodeDate(2020, 1, 1) + 0.99999999999);
  // 0.99999999999 of a day is less than a millisecond short of midnight, so it rounds to
  // 86,400,000 ms, which carries over as time 0 on the next date.
  EXPECT_EQ(ts.Time, 0);
  EXPECT_EQ(ts.Date, DateTimeToTimeStamp(EncodeDate(2020, 1, 2)).Date);
}

TEST(DateTime, EncodeErrors) {
  TDateTime dt;
  // Each date is invalid for one reason: year 0, 29 February in a non-leap year, month 13, year
  // 10000, and 31 April.
  const int bad[][4] = {{0, 1, 1, 0}, {2023, 2, 29, 0}, {2024, 13, 1, 0}, {10000, 1, 1, 0}, {2024, 4, 31, 0}};
  for (auto &b : bad) EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], dt)) << b[0] << "-" << b[1] << "-" << b[2];
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, dt));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, dt));
  // Milliseconds must stay below 1000, just as hours stay below 24 and minutes below 60.
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, dt));
  EXPECT_THROW(
      try { EncodeDate(2023, 2, 29); } catch (const EConvertError &e) {
        EXPECT_STREQ(e.what(), "Invalid argument to date encode");
        throw;
      },
      EConvertError);
  try {
    TimeStampToDateTime(TTimeStamp{5, 0});
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_STREQ(e.what(), "'0.5' is not a valid timestamp");
  }
}

TEST(DateTime, ClockUnixTimeAndOffsetAgainstPython) {
  // New York's offset differs between winter and summer, so the two instants check that the offset
  // follows daylight saving.
  ZoneScope zone("America/New_York");
  const int64_t instants[] = {1700000000, 1720000000};  // winter and summer
  auto lines = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(
      "import time\nfor t in (1700000000, 1720000000): print(time.localtime(t).tm_gmtoff)\n"));
  ASSERT_EQ(lines.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // A quarter second past each whole second, so functions that return whole seconds have to drop
    // the fraction.
    FixedClock clock(instants[i] * 1000000 + 250000);
    EXPECT_EQ(GetUTCUnixTime(), instants[i]);
    EXPECT_EQ(GetLocalTimeOffsetSeconds(), std::atoi(lines[i].c_str()));
    EXPECT_EQ(DateTimeToUnix(NowUTC()), instants[i]);  // .25 s rounds down
    // The difference in days times SecsPerDay gives the offset in seconds; the 1e-3 margin allows
    // for rounding in double arithmetic.
    EXPECT_NEAR((Now() - NowUTC()) * SecsPerDay, GetLocalTimeOffsetSeconds(), 1e-3);
  }
  // The Unix epoch falls on day UnixDateDelta.
  EXPECT_EQ(UnixToDateTime(0), double(UnixDateDelta));
  EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 2)), 86400);
}

TEST(DateTime, FormatByFormatString) {
  TFormatSettings fs = TFormatSettings::Create();
  // 2021-03-04 15:07:09.045, a Thursday.
  TDateTime dt = EncodeDateTime(2021, 3, 4, 15, 7, 9, 45);
  struct Case {
    const char *format, *expected;
  };
  // Under Create's settings, the c and ddddd tt rows show a short date of d/m/yy and a time of
  // hh:nn:ss; n stands for minutes, z for milliseconds, and text in double or single quotes is
  // copied as it is.
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2021-03-04 15:07:09.045"},
      {"d/m/y", "4/3/21"},
      {"c", "4/3/21 15:07:09"},
      {"ddd dddd mmm mmmm", "Thu Thursday Mar March"},
      {"h:m AM/PM", "3:7 PM"},
      {"hh:mm a/p", "03:07 p"},
      {"hh ampm", "03 PM"},
      {"yyyy-mm-dd\"T\"hh:nn:ss'.000'", "2021-03-04T15:07:09.000"},
      {"ddddd tt", "4/3/21 15:07:09"},
      {"z s n", "45 9 7"},
  };
  for (const auto &c : cases) EXPECT_EQ(FormatDateTime(c.format, dt, fs), c.expected) << c.format;
  EXPECT_EQ(DateTimeToStr(EncodeDate(2021, 3, 4), fs), "4/3/21");  // no time at midnight
  fs.DateSeparator = '-';
  fs.TimeSeparator = '.';
  // '/' and ':' in a format stand for DateSeparator and TimeSeparator, so changing the settings
  // changes the output while the format stays the same.
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", dt, fs), "2021-03-04 15.07");
  // In 12-hour form, half past midnight shows hour 12, and lower-case am/pm in the format gives
  // lower-case output.
  EXPECT_EQ(FormatDateTime("hh:nn am/pm", EncodeTime(0, 30, 0, 0), fs), "12.30 am");
}

TEST(DateTime, ParseText) {
  FixedClock clock(1700000000LL * 1000000);  // 2023-11-14 (UTC), same date in every zone near noon
  // Under UTC the local date is the fixed clock's date, so the year of "4/3" is 2023.
  ZoneScope zone("UTC");
  TFormatSettings iso = TFormatSettings::Create();
  iso.DateSeparator = '-';
  iso.ShortDateFormat = "yyyy-mm-dd";
  TFormatSettings dmy = TFormatSettings::Create();
  struct Case {
    const TFormatSettings *fs;
    const char *text;
    bool ok;
    int y, m, d, h, n, s, ms;
  };
  // In each row, the first field selects the settings, ok gives the expected result, and the rest
  // give the expected fields when parsing succeeds.
  const Case cases[] = {
      {&iso, "2021-03-04 15:07:09", true, 2021, 3, 4, 15, 7, 9, 0},
      {&iso, "2021-3-4", true, 2021, 3, 4, 0, 0, 0, 0},
      {&iso, "2021-03-04 3:07 PM", true, 2021, 3, 4, 15, 7, 0, 0},
      {&iso, "2021-03-04 PM 12:00", true, 2021, 3, 4, 12, 0, 0, 0},
      {&iso, "2021-03-04 12:00:00 am", true, 2021, 3, 4, 0, 0, 0, 0},
      {&iso, "2021-03-04 15:07:09.5", true, 2021, 3, 4, 15, 7, 9, 5},
      {&dmy, "4/3/21", true, 2021, 3, 4, 0, 0, 0, 0},
      {&dmy, "4/3/80", true, 1980, 3, 4, 0, 0, 0, 0},  // window 50 from 2023: 1973..2072
      {&dmy, "4/3", true, 2023, 3, 4, 0, 0, 0, 0},     // current year
      {&dmy, "31/4/21", false, 0, 0, 0, 0, 0, 0, 0},
      {&dmy, "4/3/0015", true, 15, 3, 4, 0, 0, 0, 0},   // four digits: no window
      {&iso, "2021-02-30", false, 0, 0, 0, 0, 0, 0, 0},
      {&iso, "2021-03-04 13:00 PM", false, 0, 0, 0, 0, 0, 0, 0},
      {&iso, "2021-03-04 x", false, 0, 0, 0, 0, 0, 0, 0},
      {&iso, "", false, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime v = -1;
    ASSERT_EQ(TryStrToDateTime(c.text, v, *c.fs), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms));
    }
  }
  TDateTime t;
  // A time alone parses to day 0 plus the fraction of the day.
  ASSERT_TRUE(TryStrToDateTime("10:30", t, iso));  // time only
  EXPECT_DOUBLE_EQ(t, EncodeTime(10, 30, 0, 0));
  // With the window at 0, the two-digit year 99 falls in the current century and gives 2099 rather
  // than 1999.
  iso.TwoDigitYearCenturyWindow = 0;
  ASSERT_TRUE(TryStrToDate("99-1-2", t, iso));
  EXPECT_EQ(t, EncodeDate(2099, 1, 2));
  // A negative date parses with its time subtracted and formats back to the same text.
  ASSERT_TRUE(TryStrToDateTime("1899-12-29 06:00:00", t, iso));
  EXPECT_EQ(t, -1.25);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", t, iso), "1899-12-29 06:00:00");
  try {
    // StrToDateTime throws EConvertError quoting the text it could not parse.
    StrToDateTime("nope", iso);
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_STREQ(e.what(), "'nope' is not a valid date and time");
  }
}
