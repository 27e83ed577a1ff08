// SQL timestamps: date-time conversions, UTC and comparison against Python's datetime, validation,
// text by format and parsing with and without offsets.
#include <gtest/gtest.h>

#include <sstream>

#include "datamodel/sql_timestamp.h"
#include "testing/oracle.h"

using namespace bigcommerce;

namespace {

// Year-month-day dates with "-" and ":" times in the process default settings for the test's span.
class SQLTimeStampTest : public ::testing::Test {
protected:
  // Saved keeps the process defaults for TearDown to restore; the settings below give the
  // dash-separated dates and colon times the expected strings use.
  void SetUp() override {
    Saved = DefaultFormatSettings();
    TFormatSettings &fs = DefaultFormatSettings();
    fs = TFormatSettings::Create();
    fs.DateSeparator = '-';
    fs.ShortDateFormat = "yyyy-mm-dd";
    fs.LongDateFormat = "dddd, mmmm d, yyyy";
    fs.TimeSeparator = ':';
    fs.LongTimeFormat = "hh:nn:ss";
    fs.ShortTimeFormat = "hh:nn";
  }
  void TearDown() override { DefaultFormatSettings() = Saved; }
  TFormatSettings Saved;
};

// Copies the date and time with a zero zone, then lets SetSQLTimeStampOffsetMinutes split the
// minutes into hour and minute fields.
TSQLTimeStampOffset Offset(TSQLTimeStamp t, int minutes) {
  TSQLTimeStampOffset o{t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Fractions, 0, 0};
  SetSQLTimeStampOffsetMinutes(o, minutes);
  return o;
}

TEST_F(SQLTimeStampTest, DateTimeConversions) {
  // A null timestamp converts to 0, yet DateTimeToSQLTimeStamp(0) gives 1899-12-30 at midnight,
  // which is not null.
  EXPECT_EQ(SQLTimeStampToDateTime(NullSQLTimeStamp), 0);
  const TSQLTimeStamp zero = DateTimeToSQLTimeStamp(0);
  EXPECT_EQ(CompareSQLTimeStamps(zero, TSQLTimeStamp{1899, 12, 30, 0, 0, 0, 0}), 0);
  EXPECT_FALSE(IsNullSQLTimeStamp(zero));
  // Before 1899-12-30 the time of day is subtracted.
  EXPECT_EQ(SQLTimeStampToDateTime({1899, 12, 29, 6, 0, 0, 0}), -1.25);
  // A round trip through TDateTime keeps the milliseconds, here 987 on a leap day.
  const TSQLTimeStamp t = DateTimeToSQLTimeStamp(SQLTimeStampToDateTime({2024, 2, 29, 23, 59, 58, 987}));
  EXPECT_EQ(CompareSQLTimeStamps(t, TSQLTimeStamp{2024, 2, 29, 23, 59, 58, 987}), 0);
  // Each bad value throws: February 29 in a non-leap year, hour 24, fractions of 1000, and a time
  // with no date.
  for (const TSQLTimeStamp &bad :
       {TSQLTimeStamp{2023, 2, 29, 0, 0, 0, 0}, TSQLTimeStamp{2024, 1, 1, 24, 0, 0, 0},
        TSQLTimeStamp{2024, 1, 1, 0, 0, 0, 1000}, TSQLTimeStamp{0, 0, 0, 1, 0, 0, 0}})
    EXPECT_THROW(SQLTimeStampToDateTime(bad), EConvertError);
  EXPECT_EQ(SQLTimeStampOffsetToDateTime({2000, 1, 1, 12, 0, 0, 0, -5, 0}),
            36526.5); // the offset plays no part
}

TEST_F(SQLTimeStampTest, LocalOffsetKeepsItsSign) {
  // A value built from a TDateTime takes the local offset.
  const TSQLTimeStampOffset local = DateTimeToSQLTimeStampOffset(36526.5);
  EXPECT_EQ(SQLTimeStampOffsetMinutes(local), GetLocalTimeOffsetMinutes());
  const struct {
    int Minutes, Hour, Minute;
  } cases[] = {{-210, -3, 30}, {330, 5, 30}, {-30, 0, -30}, {30, 0, 30}, {0, 0, 0}, {840, 14, 0}};
  // The sign sits on the hour, or on the minute when the hour is zero: -210 splits into -3 and 30,
  // and -30 into 0 and -30.
  for (const auto &c : cases) {
    TSQLTimeStampOffset o{};
    SetSQLTimeStampOffsetMinutes(o, c.Minutes);
    EXPECT_EQ(o.TimeZoneHour, c.Hour) << c.Minutes;
    EXPECT_EQ(o.TimeZoneMinute, c.Minute) << c.Minutes;
    EXPECT_EQ(SQLTimeStampOffsetMinutes(o), c.Minutes);
  }
}

TEST_F(SQLTimeStampTest, UtcAndComparisonAgreeWithPython) {
  // The script draws 200 random local times with seed 11 and offsets from a fixed list, forcing
  // every third to day 1 or 28. It skips any value whose UTC time would overflow, then prints each
  // with its offset, its UTC time and how it compares with the value before it; the first value is
  // compared with the last, by Python's negative index.
  const std::string out = bigcommerce::testing::RunPython(
      "import datetime as d, random\n"
      "r = random.Random(11)\n"
      "offs = [-720, -210, -60, -30, -1, 0, 1, 30, 45, 330, 525, 840]\n"
      "vals = []\n"
      "for i in range(200):\n"
      "    t = d.datetime(r.randint(1, 9999), r.randint(1, 12), r.randint(1, 28), r.randint(0, 23),\n"
      "                   r.randint(0, 59), r.randint(0, 59), r.randint(0, 999) * 1000)\n"
      "    if i % 3 == 0: t = t.replace(day=1 if r.random() < .5 else 28)\n"
      "    o = r.choice(offs)\n"
      "    a = t.replace(tzinfo=d.timezone(d.timedelta(minutes=o)))\n"
      "    try: u = (a - a.utcoffset()).replace(tzinfo=None)\n"
      "    except OverflowError: continue\n"
      "    vals.append((a, o, u))\n"
      "for k, (a, o, u) in enumerate(vals):\n"
      "    b = vals[k - 1][0]\n"
      "    print(a.year, a.month, a.day, a.hour, a.minute, a.second, a.microsecond // 1000, o,\n"
      "          u.year, u.month, u.day, u.hour, u.minute, (a > b) - (a < b))\n");
  // Each line has 14 numbers: seven local fields, the offset in minutes, five UTC fields and a -1,
  // 0 or 1 order.
  std::istringstream in(out);
  std::vector<TSQLTimeStampOffset> values;
  std::vector<int> order;
  int f[14], n = 0;
  while (in >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> f[6] >> f[7] >> f[8] >> f[9] >> f[10] >>
         f[11] >> f[12] >> f[13]) {
    const TSQLTimeStamp local{uint16_t(f[0]), uint16_t(f[1]), uint16_t(f[2]), uint16_t(f[3]),
                              uint16_t(f[4]), uint16_t(f[5]), uint32_t(f[6])};
    const TSQLTimeStampOffset v = Offset(local, f[7]);
    const TSQLTimeStamp utc = SQLTimeStampOffsetToUTC(v);
    // Offsets are whole minutes, so seconds and fractions carry over to UTC unchanged, and the
    // script prints no UTC seconds.
    const TSQLTimeStamp expected{uint16_t(f[8]),  uint16_t(f[9]), uint16_t(f[10]), uint16_t(f[11]),
                                 uint16_t(f[12]), local.Second,   local.Fractions};
    EXPECT_EQ(CompareSQLTimeStamps(utc, expected), 0) << "value " << n << " offset " << f[7];
    values.push_back(v);
    order.push_back(f[13]);
    ++n;
  }
  // Guards against empty Python output, which would leave both loops with nothing to check.
  ASSERT_GT(n, 150);
  for (size_t k = 0; k < values.size(); ++k) {
    // The index wraps so that value 0 is compared with the last one, the same pairing the script
    // printed.
    const int c = CompareSQLTimeStampOffsets(values[k], values[(k + values.size() - 1) % values.size()]);
    EXPECT_EQ((c > 0) - (c < 0), order[k]) << "pair " << k;
  }
  // Same instant under different offsets; sub-hour offsets of either sign.
  EXPECT_EQ(CompareSQLTimeStampOffsets({2024, 1, 1, 10, 0, 0, 0, 2, 0}, {2024, 1, 1, 8, 0, 0, 0, 0, 0}), 0);
  // Offset +30 at midnight is 23:30 UTC the day before; -30 at midnight is 00:30 UTC.
  EXPECT_EQ(
      CompareSQLTimeStampOffsets(Offset({2024, 1, 1, 0, 0, 0, 0}, 30), {2023, 12, 31, 23, 30, 0, 0, 0, 0}),
      0);
  EXPECT_EQ(
      CompareSQLTimeStampOffsets(Offset({2024, 1, 1, 0, 0, 0, 0}, -30), {2024, 1, 1, 0, 30, 0, 0, 0, 0}), 0);
}

TEST_F(SQLTimeStampTest, Validation) {
  EXPECT_TRUE(IsValidSQLTimeStamp({2024, 2, 29, 23, 59, 59, 0}));
  EXPECT_FALSE(IsValidSQLTimeStamp({2023, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(IsValidSQLTimeStamp({2023, 13, 1, 0, 0, 0, 0}));
  EXPECT_FALSE(IsValidSQLTimeStamp({2023, 1, 1, 0, 60, 0, 0}));
  // With the minute in range, hours -12 to 14 are valid; -13 and -14 fail IsValid but pass Check,
  // so the two checks differ for those hours.
  const struct {
    int16_t Hour, Minute;
    bool Valid, Checked;
  } zones[] = {{14, 0, true, true},   {14, 30, false, false}, {15, 0, false, false},  {-12, 0, true, true},
               {-13, 0, false, true}, {-14, 0, false, true},  {-15, 0, false, false}, {5, 60, false, false},
               {0, -30, true, true},  {0, -60, false, false}};
  for (const auto &z : zones) {
    const TSQLTimeStampOffset v{2024, 1, 1, 0, 0, 0, 0, z.Hour, z.Minute};
    EXPECT_EQ(IsValidSQLTimeStampOffset(v), z.Valid) << z.Hour << ":" << z.Minute;
    if (z.Checked)
      EXPECT_NO_THROW(CheckSQLTimeStampOffset(v)) << z.Hour << ":" << z.Minute;
    else
      EXPECT_THROW(CheckSQLTimeStampOffset(v), EConvertError) << z.Hour << ":" << z.Minute;
  }
  EXPECT_NO_THROW(CheckSQLTimeStamp(NullSQLTimeStamp));
  EXPECT_NO_THROW(CheckSQLTimeStamp({0, 0, 0, 0, 0, 0, 5000})); // fractions alone are not looked at
  EXPECT_NO_THROW(CheckSQLTimeStamp({0, 0, 0, 13, 5, 0, 0}));   // a time of day alone
  // Each bad value, a zero month, April 31, hour 24 or second 60, throws with the same message.
  for (const TSQLTimeStamp &bad :
       {TSQLTimeStamp{2024, 0, 1, 0, 0, 0, 0}, TSQLTimeStamp{2024, 4, 31, 0, 0, 0, 0},
        TSQLTimeStamp{0, 0, 0, 24, 0, 0, 0}, TSQLTimeStamp{2024, 4, 1, 0, 0, 60, 0}}) {
    try {
      CheckSQLTimeStamp(bad);
      ADD_FAILURE();
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message, "Invalid SQL date/time values");
    }
  }
}

TEST_F(SQLTimeStampTest, TextByFormat) {
  const TFormatSettings &fs = DefaultFormatSettings();
  // "mm" is minutes after an hour token and the month otherwise, and "Mm" gives the month twice.
  // "zzz" pads to three digits, a single z gives the first of them, and eight give seven digits.
  // "/" becomes the date separator. "c" shows the time when a fraction is set but not the fraction
  // itself. Quoted text is copied, an unclosed quote runs to the end, and letters with no meaning
  // are copied.
  const struct {
    const char *Format;
    TSQLTimeStamp Ts;
    const char *Text;
  } cases[] = {
      {"hh:mm AM/PM", {2024, 3, 5, 0, 5, 0, 0}, "12:05 AM"},
      {"hh:mm AM/PM", {2024, 3, 5, 13, 5, 0, 0}, "01:05 PM"},
      {"h:mm am/pm", {2024, 3, 5, 13, 5, 0, 0}, "1:05 pm"},
      {"h:nn a/p", {2024, 3, 5, 9, 7, 0, 0}, "9:07 a"},
      {"h ampm", {2024, 3, 5, 12, 0, 0, 0}, "12 PM"},
      {"hh:mm", {2024, 3, 5, 10, 20, 0, 0}, "10:20"},
      {"mm", {2024, 3, 5, 10, 20, 0, 0}, "03"},
      {"Mm", {2024, 3, 5, 10, 20, 0, 0}, "33"},
      {"h'x'mm", {2024, 3, 5, 10, 20, 0, 0}, "10x20"},
      {"zzz", {2024, 3, 5, 0, 0, 0, 5}, "005"},
      {"z", {2024, 3, 5, 0, 0, 0, 123}, "1"},
      {"zzzzzzzz", {2024, 3, 5, 0, 0, 0, 123456789}, "1234567"},
      {"yy", {2007, 1, 1, 0, 0, 0, 0}, "07"},
      {"yyyy", {7, 1, 1, 0, 0, 0, 0}, "0007"},
      {"d/m/yyyy", {2024, 3, 5, 0, 0, 0, 0}, "5-3-2024"},
      {"mmm mmmm", {2024, 3, 5, 0, 0, 0, 0}, "Mar March"},
      {"ddd dddd aaa aaaa", {2024, 3, 5, 0, 0, 0, 0}, "Tue Tuesday Tue Tuesday"},
      {"", {2024, 3, 5, 0, 0, 0, 0}, "2024-03-05"},
      {"c", {2024, 3, 5, 10, 20, 30, 0}, "2024-03-05 10:20:30"},
      {"c", {2024, 3, 5, 0, 0, 0, 1}, "2024-03-05 00:00:00"},
      {"ddddd t", {2024, 3, 5, 10, 20, 30, 0}, "2024-03-05 10:20"},
      {"dddddd", {2024, 3, 5, 0, 0, 0, 0}, "Tuesday, March 5, 2024"},
      {"\"hh\" 'nn' \"open", {2024, 3, 5, 1, 2, 0, 0}, "hh nn open"},
      {"Bx! A", {2024, 3, 5, 1, 2, 0, 0}, "Bx! A"},
      {"hh:nn:ss.zzz", {0, 0, 0, 9, 8, 7, 6}, "09:08:07.006"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SQLTimeStampToStr(c.Format, c.Ts, fs), c.Text) << c.Format;

  // A third level adds nothing: "c" inside the short date format of a "C" expansion.
  TFormatSettings nested = fs;
  // The short date format holds "c" and "ddddd" of its own; reached again through "C" or "ddddd"
  // they produce nothing, so only the year and brackets show.
  nested.ShortDateFormat = "yyyy[c][ddddd]";
  EXPECT_EQ(SQLTimeStampToStr("C", {2024, 3, 5, 0, 0, 0, 0}, nested), "2024[][]");
  EXPECT_EQ(SQLTimeStampToStr("ddddd", {2024, 3, 5, 0, 0, 0, 0}, nested), "2024[][]");
  // With a zero date separator, "/" is dropped instead of replaced.
  nested.DateSeparator = 0;
  EXPECT_EQ(SQLTimeStampToStr("yyyy/mm", {2024, 3, 5, 0, 0, 0, 0}, nested), "202403");
  // Day names need a real date.
  EXPECT_THROW(SQLTimeStampToStr("ddd", NullSQLTimeStamp, fs), EConvertError);
  EXPECT_THROW(SQLTimeStampToStr("aaa", NullSQLTimeStamp, fs), EConvertError);
}

TEST_F(SQLTimeStampTest, ParsingTimeStamps) {
  TSQLTimeStamp ts{1, 2, 3, 4, 5, 6, 7};
  EXPECT_FALSE(TryStrToSQLTimeStamp("", ts));
  EXPECT_EQ(ts.Year, 1); // untouched
  // ".5" reads as 500 and ".07" as 70: the digits are a decimal fraction of a second, scaled to
  // milliseconds.
  const struct {
    const char *Text;
    bool Ok;
    TSQLTimeStamp Ts;
  } cases[] = {
      {"2024-03-05 10:20:30", true, {2024, 3, 5, 10, 20, 30, 0}},
      {"2024-03-05 10:20:30.5", true, {2024, 3, 5, 10, 20, 30, 500}},
      {"2024-03-05 10:20:30.25", true, {2024, 3, 5, 10, 20, 30, 250}},
      {"2024-03-05 10:20:30.123", true, {2024, 3, 5, 10, 20, 30, 123}},
      {"2024-03-05 10:20:00.5", true, {2024, 3, 5, 10, 20, 0, 500}},
      {"2024-03-05 10:05:09.07", true, {2024, 3, 5, 10, 5, 9, 70}},
      {"2024-03-05 1:05:00 PM", true, {2024, 3, 5, 13, 5, 0, 0}},
      {"2024-03-05", true, {2024, 3, 5, 0, 0, 0, 0}},
      {"2024-02-30 10:00", false, NullSQLTimeStamp},
      {"tomorrow", false, NullSQLTimeStamp},
  };
  // Each case starts from a non-null value, so the null expected on failure shows that a failed
  // parse clears the result, unlike empty text.
  for (const auto &c : cases) {
    ts = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(TryStrToSQLTimeStamp(c.Text, ts), c.Ok) << c.Text;
    EXPECT_EQ(CompareSQLTimeStamps(ts, c.Ts), 0) << c.Text;
  }
  // With explicit settings and precision, empty text fails and does clear ts to null, unlike the
  // plain form above.
  EXPECT_FALSE(TryStrToSQLTimeStampFmt("", ts, DefaultFormatSettings(), 3));
  EXPECT_TRUE(IsNullSQLTimeStamp(ts));
  // Dots as both separators still parse, with the date order taken from dd.mm.yyyy.
  TFormatSettings dots = DefaultFormatSettings();
  dots.DateSeparator = '.';
  dots.ShortDateFormat = "dd.mm.yyyy";
  dots.TimeSeparator = '.';
  EXPECT_TRUE(TryStrToSQLTimeStampFmt("05.03.2024 10.20.30", ts, dots, 3));
  EXPECT_EQ(CompareSQLTimeStamps(ts, {2024, 3, 5, 10, 20, 30, 0}), 0);
  // The last argument sets the digits: ".5" at 6 digits is 500000, and a missing fraction or
  // unparsable text gives 0.
  EXPECT_EQ(ExtractTimeStampFraction("2024-03-05 10:20:30.5", DefaultFormatSettings(), 6), 500000);
  EXPECT_EQ(ExtractTimeStampFraction("2024-03-05 10:20:30", DefaultFormatSettings(), 3), 0);
  EXPECT_EQ(ExtractTimeStampFraction("garbage", DefaultFormatSettings(), 3), 0);
}

TEST_F(SQLTimeStampTest, ParsingOffsets) {
  // UTC is local time minus the offset: 10:20 at +02:00 is 08:20, at -03:30 it is 13:50, and 23:50
  // at +14:00 is 09:50 the same day. A missing offset reads as zero, two spaces before it are
  // accepted, and offsets outside -12 to +14 fail.
  const struct {
    const char *Text;
    bool Ok;
    int16_t Hour, Minute;
    TSQLTimeStamp Utc;
  } cases[] = {
      {"2024-03-05 10:20:30 +02:00", true, 2, 0, {2024, 3, 5, 8, 20, 30, 0}},
      {"2024-03-05 10:20:30 -03:30", true, -3, 30, {2024, 3, 5, 13, 50, 30, 0}},
      {"2024-03-05 10:20:30 +00:30", true, 0, 30, {2024, 3, 5, 9, 50, 30, 0}},
      {"2024-03-05 10:20:30 -00:30", true, 0, -30, {2024, 3, 5, 10, 50, 30, 0}},
      {"2024-03-05 23:50:00.25  +14:00", true, 14, 0, {2024, 3, 5, 9, 50, 0, 250}},
      {"2024-03-05 10:20:30", true, 0, 0, {2024, 3, 5, 10, 20, 30, 0}},
      {"2024-03-05 10:20:30 +14:30", false, 0, 0, NullSQLTimeStamp},
      {"2024-03-05 10:20:30 +15:00", false, 0, 0, NullSQLTimeStamp},
      {"2024-03-05 10:20:30 -12:00", true, -12, 0, {2024, 3, 5, 22, 20, 30, 0}},
      {"2024-03-05 10:20:30 -13:00", false, 0, 0, NullSQLTimeStamp},
      {"2024-13-05 10:20:30 +01:00", false, 0, 0, NullSQLTimeStamp},
  };
  for (const auto &c : cases) {
    TSQLTimeStampOffset v{};
    EXPECT_EQ(TryStrToSQLTimeStampOffset(c.Text, v), c.Ok) << c.Text;
    EXPECT_EQ(v.TimeZoneHour, c.Hour) << c.Text;
    EXPECT_EQ(v.TimeZoneMinute, c.Minute) << c.Text;
    // A failed parse leaves the value null, so its zone fields are expected to be zero.
    if (c.Ok)
      EXPECT_EQ(CompareSQLTimeStamps(SQLTimeStampOffsetToUTC(v), c.Utc), 0) << c.Text;
    else
      EXPECT_TRUE(IsNullSQLTimeStampOffset(v)) << c.Text;
  }
  TSQLTimeStampOffset v{1, 1, 1, 0, 0, 0, 0, 0, 0};
  // Empty text fails without touching v, unlike an out-of-range offset.
  EXPECT_FALSE(TryStrToSQLTimeStampOffset("", v));
  EXPECT_EQ(v.Year, 1);
  // Unreadable offset text throws instead of returning false.
  EXPECT_THROW(TryStrToSQLTimeStampOffset("2024-03-05 10:20:30 +xx", v), EConvertError);
  try {
    // The throwing form rejects month 13 with a fixed message.
    StrToSQLTimeStampOffset("2024-13-05 10:20:30");
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message, "Could not parse SQL TimeStamp Offset string");
  }
}

} // namespace
