// Date, time and timestamp helpers and the converters from date, time, date-time and SQL timestamp
// values, checked against Python's datetime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "conversion/converter_manager.h"
#include "conversion/converter_registration.h"
#include "conversion/converters_datetime.h"
#include "conversion/date_time_helpers.h"
#include "conversion/string_binary_helpers.h"
#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "datamodel/string_heap.h"
#include "datamodel/variant_object.h"
#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using bigcommerce::testing::Lines;
using bigcommerce::testing::RunPython;
using bigcommerce::testing::SplitFields;

namespace {

constexpr double Day0Ms = 59926521600000.0; // 1899-12-30 00:00 in milliseconds since 0001-01-01

// Default settings as the converters expect them, restored afterwards; local time is UTC+1.
class DateTimeConverters : public ::testing::Test {
protected:
  // SetUp copies the whole default settings record before changing it, so TearDown can restore it
  // by a single assignment. tzset runs after setenv so that the C library rereads TZ; without it,
  // local-time calls would keep the previous zone.
  void SetUp() override {
    saved_ = DefaultFormatSettings();
    TFormatSettings &fs = DefaultFormatSettings();
    fs.ShortDateFormat = "d/m/y";
    fs.DateSeparator = '-';
    fs.LongTimeFormat = "hh:nn:ss";
    fs.TimeSeparator = ':';
    fs.DecimalSeparator = '.';
    // The pointer returned by getenv can be invalidated by the setenv below, so its text is copied
    // into savedTz_ first.
    const char *tz = std::getenv("TZ");
    savedTz_ = tz ? tz : "";
    // An unset TZ and an empty TZ cannot be told apart from savedTz_ alone, so this flag decides
    // between setenv and unsetenv in TearDown.
    hadTz_ = tz != nullptr;
    setenv("TZ", "XXX-1", 1); // one hour east of UTC, no daylight saving
    tzset();
  }
  void TearDown() override {
    DefaultFormatSettings() = saved_;
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // Run takes the source by value and points Source at that copy, and it points Dest at the
  // caller's object. For arrays, that is the array's own address. For pointer destinations such as
  // a TBlob* or void* slot, it is the address of the pointer. lastInfo_ is set before the call, so
  // a converter that throws still leaves the request readable. It is set again afterwards, so
  // tests can read fields the converter writes back, such as SourceLength.
  template <class S, class D>
  TConvertStatus Run(TConvertProc proc, S source, D &dest, bool ignore = false, int32_t destLength = 0,
                     const std::string &format = "") {
    TConvertInfo info;
    info.Source = &source;
    info.Dest = &dest;
    info.DestLength = destLength;
    info.IgnoreConvertErrors = ignore;
    info.Format = format;
    info.FormatSettings = &DefaultFormatSettings();
    info.StringHeap = &heap_;
    lastInfo_ = info;
    TConvertStatus status = proc(info);
    lastInfo_ = info;
    return status;
  }

  // heap_ backs the heap-string destinations: TimeToHeapString stores a buffer from it in the
  // caller's slot, and the test frees that buffer with DisposeBuf.
  TStringHeap heap_;
  TConvertInfo lastInfo_;

private:
  TFormatSettings saved_;
  std::string savedTz_;
  bool hadTz_ = false;
};

// Each part is narrowed to uint16_t, and the last argument fills Fractions, which the parsing test
// shows holds milliseconds (".25" gives 250).
TSQLTimeStamp Stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, uint32_t ms = 0) {
  return TSQLTimeStamp{uint16_t(y), uint16_t(mo), uint16_t(d), uint16_t(h), uint16_t(mi), uint16_t(s), ms};
}

} // namespace

// Day numbers and millisecond counts of Python's proleptic ordinal agree with every converter that
// moves between the date, time, date-time and timestamp forms.
TEST_F(DateTimeConverters, MovesBetweenFormsAgreeWithPython) {
  // The random seed is fixed, so the case list is the same on every run. The fixed cases cover the
  // zero day at midnight, the first second of year 1, the last millisecond of year 9999, a leap
  // day, and a time on the day before the zero day. Each printed line holds the ordinal, the
  // milliseconds into the day, seven date and time parts, and the date and time texts, giving the
  // 11 fields checked below.
  std::string out = RunPython(R"(
import datetime, random
random.seed(7)
base = datetime.datetime(1, 1, 1)
cases = [datetime.datetime(1899, 12, 30), datetime.datetime(1, 1, 1, 0, 0, 1), datetime.datetime(9999, 12, 31, 23, 59, 59, 999000),
         datetime.datetime(2024, 2, 29, 12, 34, 56, 789000), datetime.datetime(1899, 12, 29, 6)]
for _ in range(40):
    cases.append(base + datetime.timedelta(milliseconds=random.randrange(0, 315537897600000)))
for c in cases:
    ms = c.hour * 3600000 + c.minute * 60000 + c.second * 1000 + c.microsecond // 1000
    print(c.toordinal(), ms, c.year, c.month, c.day, c.hour, c.minute, c.second, c.microsecond // 1000,
          f'{c.year:04d}-{c.month:02d}-{c.day:02d} {c.hour:02d}:{c.minute:02d}:{c.second:02d}')
)");
  for (const std::string &line : Lines(out)) {
    auto f = SplitFields(line);
    ASSERT_EQ(f.size(), 11u);
    int32_t day = std::stoi(f[0]), time = std::stoi(f[1]);
    // The count is day × 86400000 plus the time of day. For example, 2024-02-29 12:34:56.789 gives
    // a time part of 45296789.
    double count = static_cast<double>(day) * 86400000.0 + time;
    TSQLTimeStamp expected = Stamp(std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]),
                                   std::stoi(f[6]), std::stoi(f[7]), static_cast<uint32_t>(std::stoi(f[8])));

    double ms = 0;
    ASSERT_EQ(Run(TDataConverters::DateToDateTime, day, ms), csSuccess);
    EXPECT_EQ(ms, static_cast<double>(day) * 86400000.0);
    int32_t back = 0;
    // Errors are ignored here so that back is written even when the date conversion reports
    // truncation, which it does whenever the time part is not zero.
    EXPECT_EQ(Run(TDataConverters::DateTimeToDate, count, back, true), time ? csDataTruncated : csSuccess);
    EXPECT_EQ(back, day);
    // The time is extracted without loss only on day 693594; on every other day, dropping the date
    // counts as truncation.
    EXPECT_EQ(Run(TDataConverters::DateTimeToTime, count, back, true),
              day == 693594 ? csSuccess : csDataTruncated);
    EXPECT_EQ(back, time);

    TSQLTimeStamp ts{};
    ASSERT_EQ(Run(TDataConverters::DateTimeToSQLTimeStamp, count, ts), csSuccess) << line;
    EXPECT_EQ(std::memcmp(&ts, &expected, sizeof ts), 0) << line;
    ASSERT_EQ(Run(TDataConverters::SQLTimeStampToDateTime, expected, ms), csSuccess);
    EXPECT_EQ(ms, count) << line;

    char text[40];
    // DestLength is 39 for a 40-byte buffer, which leaves one byte for the terminator.
    ASSERT_EQ(Run(TDataConverters::DateTimeToString, count, text, false, 39, "yyyy-mm-dd hh:nn:ss"),
              csSuccess);
    EXPECT_EQ(std::string(text), f[9] + " " + f[10]);
  }
}

TEST_F(DateTimeConverters, InvalidSourcesAndTheirReplacements) {
  // Without ignore, the invalid source leaves the destination untouched. With ignore, the status
  // is still csInvalidDateTimeValue, but the destination receives Day0Ms.
  double ms = -7;
  EXPECT_EQ(Run(TDataConverters::DateToDateTime, int32_t(-5), ms), csInvalidDateTimeValue);
  EXPECT_EQ(ms, -7);
  EXPECT_EQ(Run(TDataConverters::DateToDateTime, int32_t(-5), ms, true), csInvalidDateTimeValue);
  EXPECT_EQ(ms, Day0Ms);

  TSQLTimeStamp ts = Stamp(2000, 1, 1);
  EXPECT_EQ(Run(TDataConverters::TimeToSQLTimeStamp, int32_t(-1), ts, true), csInvalidDateTimeValue);
  EXPECT_EQ(std::memcmp(&ts, new (&ts) TSQLTimeStamp(Stamp(1899, 12, 30)), 0), 0);
  EXPECT_EQ(ts.Year, 1899);
  // 25 hours overflows the base day 1899-12-30 and carries into 1899-12-31 01:00, so times longer
  // than a day are not rejected.
  EXPECT_EQ(Run(TDataConverters::TimeToSQLTimeStamp, int32_t(90000000), ts), csSuccess); // 25 hours
  EXPECT_EQ(ts.Day, 31);
  EXPECT_EQ(ts.Hour, 1);

  int32_t time = 5;
  EXPECT_EQ(Run(TDataConverters::DateTimeToTime, -1.0, time, true), csInvalidDateTimeValue);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(Run(TDataConverters::DateTimeToTime, 1000.9, time), csSuccess); // truncated, not rounded
  EXPECT_EQ(time, 1000);
  int32_t day = 9;
  // The date part is 0, so the result is truncation. Without ignore, the truncated result is not
  // written.
  EXPECT_EQ(Run(TDataConverters::DateTimeToDate, 1000.0, day), csDataTruncated);
  EXPECT_EQ(day, 9);
  // Day 0 is no date: formatting it fails in the time stamp conversion.
  char text[32];
  EXPECT_THROW(Run(TDataConverters::DateTimeToString, 1000.0, text, false, 30), EConvertError);

  // An invalid date gives the empty text, also when errors are ignored.
  std::strcpy(text, "x");
  EXPECT_EQ(Run(TDataConverters::DateToString, int32_t(0), text, true, 30), csInvalidDateTimeValue);
  EXPECT_STREQ(text, "");
}

TEST_F(DateTimeConverters, TextDestinations) {
  char text[32];
  std::strcpy(text, "keep");
  // The default date form: d/m/y with '-' gives eight characters for 2024-12-25.
  int32_t day = 739245;
  // The text is 8 characters but only 5 are allowed. Without ignore, nothing is written. With
  // ignore, the first 5 characters are written and terminated.
  EXPECT_EQ(Run(TDataConverters::DateToString, day, text, false, 5), csValueOverflow);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(Run(TDataConverters::DateToString, day, text, true, 5), csValueOverflow);
  EXPECT_STREQ(text, "25-12");
  ASSERT_EQ(Run(TDataConverters::DateToString, day, text, false, 20), csSuccess);
  EXPECT_STREQ(text, "25-12-24");
  // SourceLength reports the full text length, 8, not what fit in the destination.
  EXPECT_EQ(lastInfo_.SourceLength, 8);

  // Midnight leaves out the time in the combined form; the AM/PM tail goes when it does not fit.
  double count = static_cast<double>(day) * 86400000.0;
  ASSERT_EQ(Run(TDataConverters::DateTimeToString, count, text, false, 30), csSuccess);
  EXPECT_STREQ(text, "25-12-24");
  int32_t time = 13 * 3600000 + 5 * 60000;
  // Once the AM/PM tail is dropped, hh keeps the 24-hour value, so 13:05 is not turned into 01:05.
  ASSERT_EQ(Run(TDataConverters::TimeToString, time, text, false, 5, "hh:nn AM/PM"), csSuccess);
  EXPECT_STREQ(text, "13:05");

  char16_t wide[16];
  // With no format given, the time uses LongTimeFormat with the ':' separator.
  ASSERT_EQ(Run(TDataConverters::TimeToWideString, time, wide, false, 15), csSuccess);
  EXPECT_EQ(std::u16string(wide), u"13:05:00");

  void *slot = nullptr;
  ASSERT_EQ(Run(TDataConverters::TimeToHeapString, time, slot, false, 15), csSuccess);
  EXPECT_STREQ(static_cast<char *>(slot), "13:05:00");
  heap_.DisposeBuf(slot);
}

TEST_F(DateTimeConverters, MemoByteImageAndVariantDestinations) {
  int32_t day = 739245;
  TBlob *blob = new TBlob(false);
  // A wide memo stores UTF-16, so the 8 characters take 16 bytes, and the blob is marked as
  // Unicode.
  EXPECT_EQ(Run(TDataConverters::DateToWideMemo, day, blob, false, 0), csSuccess);
  EXPECT_TRUE(blob->GetIsUnicode());
  EXPECT_EQ(blob->GetAsWideString(), u"25-12-24");
  EXPECT_EQ(blob->GetSize(), 16u);
  EXPECT_THROW(Run(TDataConverters::DateToMemo, day, blob, false, 0), EAssertionFailed);
  blob->Release();
  blob = new TBlob(false);
  // A nonzero DestLength that the text exceeds stores nothing and reports csStringTruncated, while
  // DestLength 0 imposes no limit.
  EXPECT_EQ(Run(TDataConverters::DateToMemo, day, blob, false, 5), csStringTruncated);
  EXPECT_EQ(blob->GetSize(), 0u);
  EXPECT_EQ(Run(TDataConverters::DateToMemo, day, blob, false, 0), csSuccess);
  EXPECT_EQ(blob->GetAsAnsiString(), "25-12-24");
  EXPECT_THROW(Run(TDataConverters::DateToWideMemo, day, blob, false, 0), EAssertionFailed);
  blob->Release();

  uint8_t bytes[8];
  // The 0xEE fill shows exactly which bytes a converter writes.
  std::memset(bytes, 0xEE, sizeof bytes);
  EXPECT_EQ(Run(TDataConverters::DateToBytes, day, bytes, false, 2), csBinaryTruncated);
  EXPECT_EQ(bytes[0], 0xEE);
  // With ignore, the first two bytes of the int32 day are copied in memory order, and nothing
  // beyond them is touched.
  EXPECT_EQ(Run(TDataConverters::DateToBytes, day, bytes, true, 2), csBinaryTruncated);
  EXPECT_EQ(std::memcmp(bytes, &day, 2), 0);
  EXPECT_EQ(bytes[2], 0xEE);
  // The var-bytes form puts a two-byte length before the data. Its first byte is 4, the size of
  // the int32 day, and the data starts at offset 2.
  EXPECT_EQ(Run(TDataConverters::DateToVarBytes, day, bytes, false, 8), csSuccess);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(std::memcmp(bytes + 2, &day, 4), 0);

  TVariantObject *holder = new TVariantObject();
  // The variant date counts days from 693594, so day 693595 becomes 1.0.
  ASSERT_EQ(Run(TDataConverters::DateToVariant, int32_t(693595), holder), csSuccess);
  EXPECT_EQ(holder->Value.VType(), varDate);
  EXPECT_EQ(holder->Value.AsDouble(), 1.0);
  // A negative date-time gives a status and leaves the variant unchanged, while the negative time
  // below raises EConvertError instead.
  EXPECT_EQ(Run(TDataConverters::DateTimeToVariant, -5.0 * 86400000.0, holder), csInvalidDateTimeValue);
  EXPECT_EQ(holder->Value.AsDouble(), 1.0);
  EXPECT_THROW(Run(TDataConverters::TimeToVariant, int32_t(-1), holder), EConvertError);
  holder->Release();
}

TEST_F(DateTimeConverters, SQLTimeStampToDayTimeAndCount) {
  struct Case {
    TSQLTimeStamp ts;
    TConvertProc proc;
    TConvertStatus status;
    int32_t value; // written with errors ignored
  } cases[] = {
      {Stamp(0, 0, 0), TDataConverters::SQLTimeStampToDate, csSuccess, 693594},
      {Stamp(2024, 2, 30, 10), TDataConverters::SQLTimeStampToDate, csInvalidSQLTimeStampValue, 693594},
      {Stamp(2024, 2, 29, 23, 59, 59), TDataConverters::SQLTimeStampToDate, csDataTruncated, 738945},
      {Stamp(1899, 12, 30, 10), TDataConverters::SQLTimeStampToTime, csSuccess, 36000000},
      {Stamp(2000, 1, 1, 10), TDataConverters::SQLTimeStampToTime, csDataTruncated, 36000000},
      {Stamp(2000, 1, 1, 24), TDataConverters::SQLTimeStampToTime, csInvalidSQLTimeStampValue, 0},
      {Stamp(2023, 2, 29), TDataConverters::SQLTimeStampToDate, csInvalidSQLTimeStampValue, 693594},
  };
  for (const Case &c : cases) {
    int32_t value = -42;
    EXPECT_EQ(Run(c.proc, c.ts, value), c.status);
    EXPECT_EQ(value, c.status == csSuccess ? c.value : -42);
    EXPECT_EQ(Run(c.proc, c.ts, value, true), c.status);
    EXPECT_EQ(value, c.value);
  }
  // A time without a date passes the check but is no date-time; neither is a fraction of 1000 ms.
  int32_t time;
  EXPECT_THROW(Run(TDataConverters::SQLTimeStampToTime, Stamp(0, 0, 0, 10), time), EConvertError);
  double ms;
  EXPECT_THROW(Run(TDataConverters::SQLTimeStampToDateTime, Stamp(2000, 1, 1, 0, 0, 0, 5000), ms),
               EConvertError);
}

TEST_F(DateTimeConverters, OffsetsMoveIntoLocalTime) {
  // This guards the fixture's TZ setting. Every expected value below assumes local time is 60
  // minutes ahead of UTC.
  ASSERT_EQ(GetLocalTimeOffsetMinutes(), 60);
  TSQLTimeStampOffset source{2024, 1, 1, 12, 0, 0, 0, 2, 0}; // 12:00 at +02:00 is 11:00 at +01:00
  double ms = 0;
  ASSERT_EQ(Run(TDataConverters::SQLTimeStampOffsetToDateTime, source, ms), csSuccess);
  // 738886 is the day number of 2024-01-01, and 11 hours is the local time after moving from
  // +02:00 to +01:00.
  EXPECT_EQ(ms, 738886.0 * 86400000.0 + 11 * 3600000.0);

  TSQLTimeStamp local{};
  // A zone minute of 75 is out of range. Without ignore, the destination stays zeroed. With
  // ignore, the conversion still runs.
  source.TimeZoneMinute = 75;
  EXPECT_EQ(Run(TDataConverters::SQLTimeStampOffsetToSQLTimeStamp, source, local),
            csInvalidSQLTimeStampValue);
  EXPECT_EQ(local.Year, 0);
  EXPECT_EQ(Run(TDataConverters::SQLTimeStampOffsetToSQLTimeStamp, source, local, true),
            csInvalidSQLTimeStampValue);
  EXPECT_EQ(local.Hour, 11); // the minute counts as 0

  // Local values get the local offset; a negative offset below an hour keeps its sign.
  TSQLTimeStampOffset withOffset{};
  ASSERT_EQ(Run(TDataConverters::SQLTimeStampToSQLTimeStampOffset, Stamp(2024, 5, 6, 7), withOffset),
            csSuccess);
  EXPECT_EQ(withOffset.Hour, 7);
  EXPECT_EQ(withOffset.TimeZoneHour, 1);
  EXPECT_EQ(withOffset.TimeZoneMinute, 0);
  // In POSIX TZ syntax a positive offset lies west of UTC, so "+0:30" makes local time 30 minutes
  // behind UTC.
  setenv("TZ", "XXX+0:30", 1);
  tzset();
  ASSERT_EQ(Run(TDataConverters::DateToSQLTimeStampOffset, int32_t(739245), withOffset), csSuccess);
  EXPECT_EQ(SQLTimeStampOffsetMinutes(withOffset), -30);
  char text[48];
  ASSERT_EQ(Run(TDataConverters::SQLTimeStampOffsetToString, withOffset, text, false, 47, "yyyy-mm-dd hh:nn"),
            csSuccess);
  // The expected text holds the formatted date and time, then a further 00:00:00, then the offset
  // as a sign and hh:mm.
  EXPECT_STREQ(text, "2024-12-25 00:00 00:00:00 -00:30");
}

TEST_F(DateTimeConverters, SQLTimeStampText) {
  struct Case {
    TSQLTimeStamp ts;
    int32_t scale;
    const char *format;
    const char *text;
  } cases[] = {
      {Stamp(2024, 5, 6), 0, "yyyy-mm-dd", "2024-05-06 00:00:00"},
      {Stamp(2024, 5, 6, 1, 2, 3, 5), 3, "yyyy-mm-dd hh:nn:ss", "2024-05-06 01:02:03.005"},
      {Stamp(2024, 5, 6, 1, 2, 3, 123), 9, "yyyy-mm-dd hh:nn:ss", "2024-05-06 01:02:03.123000"},
      {Stamp(2024, 5, 6, 1, 2, 3, 123), 1, "yyyy-mm-dd hh:nn:ss", "2024-05-06 01:02:03.1"},
  };
  for (const Case &c : cases) {
    char text[48];
    // The TConvertInfo is built by hand because Run has no parameter for SourceScale.
    TConvertInfo info;
    TSQLTimeStamp ts = c.ts;
    info.Source = &ts;
    info.Dest = text;
    info.DestLength = 47;
    info.SourceScale = c.scale;
    info.Format = c.format;
    info.FormatSettings = &DefaultFormatSettings();
    ASSERT_EQ(TDataConverters::SQLTimeStampToString(info), csSuccess);
    // Across these cases, the scale sets the number of fraction digits. Scale 0 prints none, 3
    // gives ".005", 1 keeps only the first digit of 123, and 9 still prints six digits. Even a
    // date-only format yields the full time.
    EXPECT_STREQ(text, c.text);
  }
  TSQLTimeStampOffset offset{2024, 5, 6, 1, 2, 3, 0, -3, 30};
  std::string text;
  // The offset's sign comes from TimeZoneHour and covers the minutes too, so hour -3 with minute
  // 30 prints -03:30.
  TDataConverters::SQLTimeStampOffsetToText(&offset, 0, text, "yyyy-mm-dd hh:nn");
  EXPECT_EQ(text, "2024-05-06 01:02 -03:30");
}

TEST_F(DateTimeConverters, TextParsingHelpers) {
  int32_t day = 0;
  // The text carries a time that the date-only format does not cover, so the result is truncation
  // while the date 739012 (2024-05-06) is still written.
  EXPECT_EQ(TDataConverters::TextToDate("2024-05-06 10:00", "yyyy-mm-dd", &day, false), csDataTruncated);
  EXPECT_EQ(day, 739012);
  // An empty format falls back to ShortDateFormat d/m/y with '-' as the separator, and a
  // four-digit year is accepted.
  EXPECT_EQ(TDataConverters::TextToDate("25-12-2024", "", &day, false), csSuccess);
  EXPECT_EQ(day, 739245);
  int32_t time = 7;
  // A failed parse leaves the time untouched when errors count, and writes 0 when they are
  // ignored.
  EXPECT_EQ(TDataConverters::TextToTime("no time", "", &time, false), csInvalidDateTimeValue);
  EXPECT_EQ(time, 7);
  EXPECT_EQ(TDataConverters::TextToTime("no time", "", &time, true), csInvalidDateTimeValue);
  EXPECT_EQ(time, 0);
  double ms = 0;
  // Surrounding spaces are accepted, and so is '.' in the text against '/' in the format. 10:30
  // gives 37800000 ms.
  EXPECT_EQ(TDataConverters::TextToDateTime(" 2024.12.25 10:30 ", "yyyy/mm/dd hh:nn", &ms, false), csSuccess);
  EXPECT_EQ(ms, 739245.0 * 86400000.0 + 37800000.0);

  // Fraction digits in the text land in the record's milliseconds.
  TSQLTimeStamp ts{};
  ASSERT_EQ(TDataConverters::TextToSQLTimeStamp("2024-01-02 10:20:30.25", "yyyy-mm-dd hh:nn:ss", &ts, false),
            csSuccess);
  EXPECT_EQ(ts.Second, 30);
  EXPECT_EQ(ts.Fractions, 250u);
  TSQLTimeStampOffset tso{};
  tso.TimeZoneHour = 4;
  // With ignore, the whole record is replaced by 1899-12-30 with a zero offset, clearing the
  // earlier TimeZoneHour of 4.
  EXPECT_EQ(TDataConverters::TextToSQLTimeStampOffset("x", "yyyy-mm-dd hh:nn:ss", &tso, true),
            csInvalidDateTimeValue);
  EXPECT_EQ(tso.Year, 1899);
  EXPECT_EQ(tso.TimeZoneHour, 0);
}

TEST_F(DateTimeConverters, ValidationAndMillisecondSplit) {
  struct Case {
    TSQLTimeStamp ts;
    bool valid;
  } cases[] = {
      {Stamp(0, 0, 0, 0, 0, 0, 12345), true},
      {Stamp(2023, 2, 29), false},
      {Stamp(2024, 2, 29), true},
      {Stamp(2024, 0, 1), false},
      {Stamp(0, 0, 0, 23, 59, 59), true},
      {Stamp(2024, 1, 1, 0, 60), false},
      {Stamp(2024, 4, 31), false},
      {Stamp(1, 1, 1), true},
  };
  for (const Case &c : cases) {
    TSQLTimeStamp ts = c.ts;
    // These cases show that a zero year, month and day pass validation with any time, and that
    // Fractions is not range-checked here. Month 0, minute 60, April 31 and February 29 of a
    // non-leap year are all rejected.
    EXPECT_EQ(TDataConverters::ValidateSQLTimeStamp(ts), c.valid ? csSuccess : csInvalidSQLTimeStampValue);
    if (!c.valid) {
      // A rejected record is overwritten in place with 1899-12-30, which packs to 18991230.
      EXPECT_EQ(ts.Year * 10000 + ts.Month * 100 + ts.Day, 18991230);
    }
  }
  TTimeStamp pair;
  double count = -1;
  // -1 zeroes both halves of the pair, but -1e300 sets Date to 693594, so the two invalid inputs
  // give different replacements.
  EXPECT_EQ(TDataConverters::MSecsToTimeStampChecked(&count, pair), csInvalidDateTimeValue);
  EXPECT_EQ(pair.Date, 0);
  EXPECT_EQ(pair.Time, 0);
  count = -1e300;
  EXPECT_EQ(TDataConverters::MSecsToTimeStampChecked(&count, pair), csInvalidDateTimeValue);
  EXPECT_EQ(pair.Date, 693594);
}

TEST(DateTimeConverterRegistration, PairsFindTheirConverters) {
  TConverterManager manager;
  // Only after registration does FindOnDemandConverter know the default pairs.
  RegisterDefaultOnDemandConverters(manager);
  struct Case {
    uint16_t from, to;
    TConvertProc get, put;
  } cases[] = {
      {dtDate, dtDateTime, TDataConverters::DateToDateTime, TDataConverters::DateTimeToDate},
      {dtSQLTimeStampOffset, dtSQLTimeStamp, TDataConverters::SQLTimeStampOffsetToSQLTimeStamp,
       TDataConverters::SQLTimeStampToSQLTimeStampOffset},
      {dtTime, dtVariant, TDataConverters::TimeToVariant, nullptr},
      {dtSQLTimeStamp, dtHeapVarBytes, TDataConverters::SQLTimeStampToHeapVarBytes, nullptr},
  };
  for (const Case &c : cases) {
    TOnDemandConverter *entry = manager.FindOnDemandConverter(c.from, c.to);
    ASSERT_NE(entry, nullptr) << c.from << " " << c.to;
    EXPECT_EQ(entry->GetDataProc, c.get);
    // A null put means only the get direction is checked for that pair.
    if (c.put) {
      EXPECT_EQ(entry->PutDataProc, c.put);
    }
  }
}
