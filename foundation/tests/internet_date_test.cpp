/*
 * Checks date parsing against Python's email.utils, the zone offset and name tables, the HTTP date
 * writer against formatdate, arithmetic on negative serial dates, the tick clock under a
 * wall-clock jump, and the year limits of the writers. TDateTime is a day count with the time of
 * day as its fraction, so offsets in days are multiplied by 86400 or 24 before comparing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/internet_date.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

// The texts cover the RFC 1123, RFC 850 and asctime forms, a missing weekday, no blank after the
// comma, numeric and named zones, and an instant before the 1970 epoch.
const char *const kDates[] = {
    "Sun, 06 Nov 1994 08:49:37 GMT",   "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
    "Mon, 7 Jan 2002 23:05:00 EST",    "Tue,08 Jul 2003 10:00:00 PDT",   "1 Mar 2024 00:00:01 +0530",
    "Wed, 31 Dec 1969 23:59:59 -0000", "Thu, 29 Feb 2024 12:00:00 CDT",  "Fri, 02 Aug 2024 18:30:15 MST",
    "Sat, 15 Jun 2024 06:07:08 UT",    "12 Dec 2026 17:42:13 -0330",     "Mon, 01 Jan 2001 00:00:00 MDT",
    "Mon, 01 Jan 2001 00:00:00 CST",   "Mon, 01 Jan 2001 00:00:00 EDT",  "Mon, 01 Jan 2001 00:00:00 PST",
};

} // namespace

// Python's email.utils reads the same texts; the US zone abbreviations must come out as RFC 822 says.
TEST(InternetDate, ParsesLikePythonEmailUtils) {
  std::string script = "import email.utils\nfor s in [";
  for (const char *d : kDates)
    script += std::string("'") + d + "',";
  // parsedate_tz returns year to second in fields 0 to 5 and the zone offset in seconds at index
  // 9, or None without a zone; "or 0" keeps every line at seven fields.
  script += "]:\n    t = email.utils.parsedate_tz(s)\n    print(*t[:6], t[9] or 0)\n";
  auto lines = Lines(RunPython(script));
  ASSERT_EQ(lines.size(), std::size(kDates));
  for (size_t i = 0; i < lines.size(); ++i) {
    auto f = SplitFields(lines[i]);
    std::string rest = kDates[i];
    TDateTime dt;
    // ParseInternetDate consumes the date and time from rest and leaves the zone text there for
    // ParseTimeZoneOffset.
    ASSERT_TRUE(ParseInternetDate(rest, dt)) << kDates[i];
    uint16_t y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    std::string got = std::to_string(y) + " " + std::to_string(mo) + " " + std::to_string(d) + " " +
                      std::to_string(h) + " " + std::to_string(mi) + " " + std::to_string(s);
    EXPECT_EQ(got, f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5]) << kDates[i];
    // The offset comes back in days; for +0530 that is 0.2291666 days, times 86400 gives 19800
    // seconds, as Python prints.
    EXPECT_EQ(std::lround(ParseTimeZoneOffset(rest) * 86400), std::stol(f[6])) << kDates[i];
    // The local form is the UTC instant moved by the local offset.
    double utc = dt - ParseTimeZoneOffset(rest);
    // dt is the wall time in the text's own zone; subtracting the zone offset gives UTC, and local
    // minutes / 1440 turns the local offset into days.
    EXPECT_NEAR(InternetDateToLocalDateTime(kDates[i]), utc + GetLocalTimeOffsetMinutes() / 1440.0, 1e-9);
    // InternetDateToDateTime gives the wall time as written, with no zone applied.
    EXPECT_EQ(InternetDateToDateTime(kDates[i]), dt);
  }
}

TEST(InternetDate, MeridiemRestAndFailures) {
  // An hour of 20 with PM stays 20, and the parse consumes everything after the time.
  std::string s = "06 Nov 94 20:49:37 PM +0100";
  TDateTime dt;
  ASSERT_TRUE(ParseInternetDate(s, dt));
  EXPECT_EQ(s, ""); // text after PM is dropped, zone included
  EXPECT_NEAR(dt, EncodeDateTime(1994, 11, 6, 20, 49, 37, 0), 1e-9);

  // The zone text AMST is consumed as well, leaving nothing in s.
  s = "Sun, 06 Nov 1994 08:49:37 AMST";
  ASSERT_TRUE(ParseInternetDate(s, dt));
  EXPECT_EQ(s, "");
  // 12 with AM becomes hour 0.
  s = "01 Jan 2000 12:15:00 AM";
  ASSERT_TRUE(ParseInternetDate(s, dt));
  EXPECT_NEAR(dt, EncodeDateTime(2000, 1, 1, 0, 15, 0, 0), 1e-9);
  // Dots separate the time fields as colons do, and the zone text is left in s.
  s = "01 Jan 2000 01.02.03 +0000";
  ASSERT_TRUE(ParseInternetDate(s, dt));
  EXPECT_NEAR(dt, EncodeDateTime(2000, 1, 1, 1, 2, 3, 0), 1e-9);
  EXPECT_EQ(s, "+0000");

  for (const char *bad :
       {"31 Feb 2001", "", "   ", "06 Nov", "06 Foo 1994 10:00:00", "06 Nov 1994 25:00:00"}) {
    std::string t = bad;
    dt = 42;
    EXPECT_FALSE(ParseInternetDate(t, dt)) << bad;
    EXPECT_EQ(dt, 0) << bad;
    EXPECT_EQ(InternetDateToDateTime(bad), 0) << bad;
  }
}

TEST(InternetDate, ZoneOffsetsAndNames) {
  struct Case {
    const char *zone;
    double hours;
  } cases[] = {{"+05:30", 5.5}, {"+0530", 5.5}, {"-03", -3}, {"EST", -5},  {"PDT", -7},  {"AEST", 10},
               {"gmt", 0},      {"XYZ", 0},     {"", 0},     {"+2400", 0}, {"+12ab", 0}, {"-0130 (x)", -1.5}};
  for (const Case &c : cases)
    EXPECT_NEAR(ParseTimeZoneOffset(c.zone) * 24, c.hours, 1e-9) << c.zone;
  // An unknown name maps to "-0000", and names match without regard to case.
  EXPECT_EQ(TimeZoneNameToOffset("nope"), "-0000");
  EXPECT_EQ(TimeZoneNameToOffset("cst"), "-0600");
  EXPECT_EQ(TimeZoneNameToOffset("IST"), "+0100"); // the first of several entries wins

  // Month names match in either case, from abbreviations and longer forms as well as the
  // non-English forms Mrz and f\xC9vr; empty or unknown text gives 0.
  EXPECT_EQ(MonthFromName("sept"), 9);
  EXPECT_EQ(MonthFromName("SEP"), 9);
  EXPECT_EQ(MonthFromName("Mrz"), 3);
  EXPECT_EQ(MonthFromName("f\xC9vr"), 2);
  EXPECT_EQ(MonthFromName(""), 0);
  EXPECT_EQ(MonthFromName("Foo"), 0);
  EXPECT_EQ(DayOfWeekFromName("sat"), 7);
  EXPECT_EQ(DayOfWeekFromName("Sunday"), 0);
}

TEST(InternetDate, FormattersMatchPython) {
  // Random Unix seconds between 1900 and 2100 are formatted by Python with usegmt, and
  // UnixToDateTime turns the same seconds into a TDateTime for the writer.
  auto lines = Lines(RunPython("import email.utils, random\n"
                               "r = random.Random(9)\n"
                               "for _ in range(30):\n"
                               "    t = r.randrange(-2208988800, 4102444800)\n"
                               "    print(t, email.utils.formatdate(t, usegmt=True))\n"));
  for (const std::string &line : lines) {
    size_t sp = line.find(' ');
    TDateTime dt = UnixToDateTime(std::stoll(line.substr(0, sp)));
    EXPECT_EQ(DateTimeToHttpDate(dt), line.substr(sp + 1));
  }
  // Minutes become a signed hhmm offset; with the second argument true a zero offset is written as
  // GMT rather than +0000.
  EXPECT_EQ(FormatTimeZoneOffset(-330, false), "-0530");
  EXPECT_EQ(FormatTimeZoneOffset(90, true), "+0130");
  EXPECT_EQ(FormatTimeZoneOffset(0, true), "GMT");
  EXPECT_EQ(FormatTimeZoneOffset(0, false), "+0000");
  // Without GMT the writer appends the local offset and writes the day of month without a leading
  // zero.
  std::string zone = FormatTimeZoneOffset(GetLocalTimeOffsetMinutes(), false);
  EXPECT_EQ(DateTimeToInternetDate(EncodeDateTime(1994, 11, 6, 8, 49, 37, 0), false),
            "Sun, 6 Nov 1994 08:49:37 " + zone);
}

// Before day 0 the fraction still counts the time forward: -1.25 is 06:00 of day -1, and adding
// half a day gives 18:00 of that day, -1.75; 0.25 minus half a day also ends at -1.75.
TEST(DateArithmetic, NegativeDatesCountTheTimeBackwards) {
  EXPECT_DOUBLE_EQ(IncDateTime(-1.25, 0.5), -1.75);
  EXPECT_DOUBLE_EQ(IncDateTime(0.25, -0.5), -1.75);
  EXPECT_DOUBLE_EQ(IncDateTime(1.5, 1.25), 2.75);
  EXPECT_DOUBLE_EQ(IncDateTime(1.5, -2.75), -2.75);
  // The clamped form stops at the end of day -693593 instead of going five days further back.
  EXPECT_DOUBLE_EQ(IncDateTimeClamped(-693593.5, -5), -693593.99999999);
  // The 32-bit interval wraps: 4294967290 to 2^32 is 6 ticks, plus 5 more gives 11; the 64-bit
  // form does not wrap, so 10 to 4 is -6.
  EXPECT_EQ(GetTickInterval(4294967290u, 5u), 11u);
  EXPECT_EQ(GetTickInterval64(10, 4), -6);
  // Second Sunday of March 2024 at 02:00 and the last Sunday of October 2024.
  EXPECT_DOUBLE_EQ(EncodeNthWeekdayDate(2024, 3, 0, 2, 2, 0, 0, 0), EncodeDateTime(2024, 3, 10, 2, 0, 0, 0));
  EXPECT_DOUBLE_EQ(EncodeNthWeekdayDate(2024, 10, 0, 5, 3, 0, 0, 0),
                   EncodeDateTime(2024, 10, 27, 3, 0, 0, 0));
  EXPECT_DOUBLE_EQ(EncodeNthWeekdayDate(2024, 9, 0, 5, 0, 0, 0, 0), EncodeDateTime(2024, 9, 29, 0, 0, 0, 0));
}

// Pooled connections age by the tick count: a step of the wall clock must not move it.
TEST(Clocks, TickCountIgnoresWallClockSteps) {
  // SetClock replaces the wall clock with one fixed at 2100 in microseconds; the tick count must
  // not jump, so it rises by less than a minute, and SetClock(nullptr) restores the real clock.
  int64_t before = GetTickCount();
  SetClock([] { return int64_t(4102444800) * 1000000; }); // the wall clock jumps to 2100
  int64_t during = GetTickCount();
  SetClock(nullptr);
  EXPECT_GE(during, before);
  EXPECT_LT(during - before, 60000);
  // The wrap-aware 32-bit interval agrees with the plain 64-bit difference when nothing wraps.
  EXPECT_EQ(uint32_t(GetTickInterval(uint32_t(before), uint32_t(during))), uint32_t(during - before));
}

// Years at the edges: the writers write four digits and refuse what has no name; a written date
// reads back as itself; a negative year is no date.
TEST(InternetDate, EdgeYearsRoundTripOrAreRefused) {
  // Years with fewer than four digits are zero-padded, and each written text reads back as the
  // same date.
  const struct {
    int Year;
    const char *Http;
  } years[] = {{1, "Mon, 01 Jan 0001 00:00:00 GMT"},
               {889, "Sat, 01 Jan 0889 00:00:00 GMT"},
               {1000, "Wed, 01 Jan 1000 00:00:00 GMT"},
               {9999, "Fri, 01 Jan 9999 00:00:00 GMT"}};
  for (const auto &y : years) {
    SCOPED_TRACE(y.Year);
    const TDateTime dt = EncodeDate(uint16_t(y.Year), 1, 1);
    EXPECT_EQ(DateTimeToHttpDate(dt), y.Http);
    EXPECT_EQ(InternetDateToDateTime(y.Http), dt);
    EXPECT_EQ(InternetDateToDateTime(DateTimeToInternetDate(dt, true)), dt);
  }
  // Values beyond the years 1 to 9999, huge magnitudes and NaN make both writers raise
  // EConvertError instead of writing text.
  for (TDateTime bad : {-693594.0, -700000.0, 2958466.0, 1e300, -1e300, std::nan("")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(DateTimeToHttpDate(bad), EConvertError);
    EXPECT_THROW(DateTimeToInternetDate(bad, false), EConvertError);
  }
  EXPECT_THROW(DateTimeToTimeStamp(1e300), EConvertError);
  EXPECT_THROW(DateTimeToTimeStamp(-1e18), EConvertError);
  // The largest accepted value still converts: 2958465.5 gives a Date field of 3652059.
  EXPECT_EQ(DateTimeToTimeStamp(2958465.5).Date, 3652059);
  // A negative year makes the text unreadable, so the result is 0.
  EXPECT_EQ(InternetDateToDateTime("Sun, 06 Nov -5 08:49:37 GMT"), 0);
  EXPECT_EQ(InternetDateToDateTime("Sun, 06 Nov -1994 08:49:37 GMT"), 0);
  // Two- and three-digit years keep their window.
  EXPECT_EQ(InternetDateToDateTime("06 Nov 94 08:49:37 GMT"), EncodeDateTime(1994, 11, 6, 8, 49, 37, 0));
  EXPECT_EQ(InternetDateToDateTime("06 Nov 05 08:49:37 GMT"), EncodeDateTime(2005, 11, 6, 8, 49, 37, 0));
  // 94 becomes 1994 and 05 becomes 2005, and the three-digit 105 also gives 2005.
  EXPECT_EQ(InternetDateToDateTime("06 Nov 105 08:49:37 GMT"), EncodeDateTime(2005, 11, 6, 8, 49, 37, 0));
}
