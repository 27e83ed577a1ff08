// Internet date parsing and formatting, zone abbreviations and date-time arithmetic.
#include "foundation/internet_date.h"

#include <cmath>
#include <cstring>

#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Index 0 is Sunday, matching DayOfWeek - 1 in the writers and i + 1 in DayOfWeekFromName.
const char *const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Month names accepted on input, eight rows of twelve (empty = none). The accented letters are the
// single bytes of code page 1252.
const char *const kInputMonths[8][12] = {
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
    {"ENO", "FBRO", "MZO", "AB", "", "", "", "AGTO", "SBRE", "OBRE", "NBRE", "DBRE"},
    {"", "", "MRZ", "", "MAI", "", "", "", "", "OKT", "", "DEZ"},
    {"", "", "MRT", "", "MEI", "", "", "", "", "", "", ""},
    {"JANV", "F\xC9V", "MARS", "AVR", "", "JUIN", "JUIL", "AO\xDB", "SEPT", "", "",
     "D\xC9"
     "C"},
    {"", "F\xC9VR", "", "", "", "JUNE", "JULY", "AO\xDBT", "", "", "", ""},
    {"", "", "", "", "MAJ", "", "JUI", "AVG", "", "", "", ""},
    {"", "", "", "", "", "", "", "", "", "", "", ""},
};

// Offsets are kept as "+hhmm" text, the same form ParseTimeZoneOffset reads back.
struct Zone {
  const char *name;
  const char *offset;
};

// The US zones of RFC 822 come first, so that they win over the same abbreviations used elsewhere
// (the table below also lists EST and CST for Australia, which Internet mail never means).
const Zone kRfc822Zones[] = {{"EST", "-0500"}, {"EDT", "-0400"}, {"CST", "-0600"}, {"CDT", "-0500"},
                             {"MST", "-0700"}, {"MDT", "-0600"}, {"PST", "-0800"}, {"PDT", "-0700"}};

// Searched in order and the first match wins, so only the first row of a repeated abbreviation is
// ever returned: AMST gives -0300 and IST gives +0100. EST, CST and the other US names are
// answered by kRfc822Zones before this table is reached.
const Zone kZones[] = {
    {"A", "+0100"},     {"ACDT", "+1030"}, {"ACST", "+0930"}, {"ACT", "+0800"},   {"ADT", "-0300"},
    {"AEDT", "+1100"},  {"AEST", "+1000"}, {"AFT", "+0430"},  {"AKDT", "-0800"},  {"AKST", "-0900"},
    {"AMST", "-0300"},  {"AMST", "+0500"}, {"AMT", "-0400"},  {"AMT", "+0400"},   {"ART", "-0300"},
    {"AST", "-0400"},   {"AST", "+0300"},  {"AWDT", "+0900"}, {"AWST", "+0800"},  {"AZOST", "-0100"},
    {"AZT", "+0400"},   {"B", "+0200"},    {"BDT", "+0800"},  {"BIOT", "+0600"},  {"BIT", "-1200"},
    {"BOT", "-0400"},   {"BRT", "-0300"},  {"BST", "+0100"},  {"BST", "+0600"},   {"BTT", "+0600"},
    {"C", "+0300"},     {"CAT", "+0200"},  {"CCT", "+0630"},  {"CDT", "+1030"},   {"CDT", "-0500"},
    {"CEDT", "+0200"},  {"CEST", "+0200"}, {"CET", "+0100"},  {"CHADT", "+1345"}, {"CHAST", "+1245"},
    {"CHOT", "+0800"},  {"ChST", "+1000"}, {"CHUT", "+1000"}, {"CIST", "-0800"},  {"CIT", "+0800"},
    {"CKT", "-1000"},   {"CLST", "-0300"}, {"CLT", "-0400"},  {"COST", "-0400"},  {"COT", "-0500"},
    {"CST", "+1030"},   {"CST", "+0930"},  {"CST", "-0600"},  {"CST", "+0800"},   {"CST", "-0500"},
    {"CT", "+0800"},    {"CVT", "-0100"},  {"CWST", "+0845"}, {"CXT", "+0700"},   {"D", "+0400"},
    {"DAVT", "+0700"},  {"DDUT", "+1000"}, {"DFT", "+0100"},  {"E", "+0500"},     {"EASST", "-0500"},
    {"EAST", "-0600"},  {"EAT", "+0300"},  {"ECT", "-0400"},  {"ECT", "-0500"},   {"EDT", "+1100"},
    {"EDT", "-0400"},   {"EEDT", "+0300"}, {"EEST", "+0300"}, {"EET", "+0200"},   {"EGST", "+0000"},
    {"EGT", "-0100"},   {"EIT", "+0900"},  {"EST", "+1100"},  {"EST", "+1000"},   {"EST", "-0500"},
    {"F", "+0600"},     {"FET", "+0300"},  {"FJT", "+1200"},  {"FKST", "-0300"},  {"FKST", "-0300"},
    {"FKT", "-0400"},   {"FNT", "-0200"},  {"G", "+0700"},    {"GALT", "-0600"},  {"GAMT", "-0900"},
    {"GET", "+0400"},   {"GFT", "-0300"},  {"GILT", "+1200"}, {"GIT", "-0900"},   {"GMT", "+0000"},
    {"GST", "-0200"},   {"GST", "+0400"},  {"GYT", "-0400"},  {"H", "+0800"},     {"HAA", "-0300"},
    {"HAC", "-0500"},   {"HADT", "-0900"}, {"HAE", "-0400"},  {"HAEC", "+0200"},  {"HAP", "-0700"},
    {"HAR", "-0600"},   {"HAST", "-1000"}, {"HAT", "-0230"},  {"HAY", "-0800"},   {"HKT", "+0800"},
    {"HMT", "+0500"},   {"HNA", "-0400"},  {"HNC", "-0600"},  {"HNE", "-0500"},   {"HNP", "-0800"},
    {"HNR", "-0700"},   {"HNT", "-0330"},  {"HNY", "-0900"},  {"HOVT", "+0700"},  {"HST", "-1000"},
    {"I", "+0900"},     {"ICT", "+0700"},  {"IDT", "+0300"},  {"IOT", "+0300"},   {"IRDT", "+0430"},
    {"IRKT", "+0900"},  {"IRST", "+0330"}, {"IST", "+0100"},  {"IST", "+0530"},   {"IST", "+0200"},
    {"JST", "+0900"},   {"K", "+1000"},    {"KGT", "+0600"},  {"KOST", "+1100"},  {"KRAT", "+0700"},
    {"KST", "+0900"},   {"L", "+1100"},    {"LHST", "+1030"}, {"LHST", "+1100"},  {"LINT", "+1400"},
    {"M", "+1200"},     {"MAGT", "+1200"}, {"MART", "-0930"}, {"MAWT", "+0500"},  {"MDT", "-0600"},
    {"MEHSZ", "+0300"}, {"MEST", "+0200"}, {"MESZ", "+0200"}, {"MET", "+0100"},   {"MEZ", "+0100"},
    {"MHT", "+1200"},   {"MIST", "+1100"}, {"MIT", "-0930"},  {"MMT", "+0630"},   {"MSD", "+0400"},
    {"MSK", "+0300"},   {"MST", "-0700"},  {"MST", "+0800"},  {"MST", "+0630"},   {"MUT", "+0400"},
    {"MVT", "+0500"},   {"MYT", "+0800"},  {"N", "-0100"},    {"NCT", "+1100"},   {"NDT", "-0230"},
    {"NFT", "+1130"},   {"NPT", "+0545"},  {"NST", "-0330"},  {"NT", "-0330"},    {"NUT", "-1100"},
    {"NZDT", "+1300"},  {"NZST", "+1200"}, {"O", "-0200"},    {"OMST", "+0700"},  {"ORAT", "+0500"},
    {"P", "-0300"},     {"PDT", "-0700"},  {"PET", "-0500"},  {"PETT", "+1200"},  {"PGT", "+1000"},
    {"PHOT", "+1300"},  {"PKT", "+0500"},  {"PMDT", "-0200"}, {"PMST", "-0300"},  {"PONT", "+1100"},
    {"PST", "-0800"},   {"PST", "+0800"},  {"PYST", "-0300"}, {"PYT", "-0400"},   {"Q", "-0400"},
    {"R", "-0500"},     {"RET", "+0400"},  {"ROTT", "-0300"}, {"S", "-0600"},     {"SAKT", "+1100"},
    {"SAMT", "+0400"},  {"SAST", "+0200"}, {"SBT", "+1100"},  {"SCT", "+0400"},   {"SGT", "+0800"},
    {"SLST", "+0530"},  {"SRT", "-0300"},  {"SST", "-1100"},  {"SST", "+0800"},   {"SYOT", "+0300"},
    {"T", "-0700"},     {"TAHT", "-1000"}, {"THA", "+0700"},  {"TFT", "+0500"},   {"TJT", "+0500"},
    {"TKT", "+1300"},   {"TLT", "+0900"},  {"TMT", "+0500"},  {"TOT", "+1300"},   {"TVT", "+1200"},
    {"U", "-0800"},     {"UCT", "+0000"},  {"ULAT", "+0800"}, {"UT", "+0000"},    {"UTC", "+0000"},
    {"UYST", "-0200"},  {"UYT", "-0300"},  {"UZT", "+0500"},  {"V", "-0900"},     {"VET", "-0430"},
    {"VLAT", "+1000"},  {"VOLT", "+0400"}, {"VOST", "+0600"}, {"VUT", "+1100"},   {"W", "-1000"},
    {"WAKT", "+1200"},  {"WAST", "+0200"}, {"WAT", "+0100"},  {"WDT", "+0900"},   {"WEDT", "+0100"},
    {"WEST", "+0100"},  {"WET", "+0000"},  {"WIT", "+0700"},  {"WST", "+0900"},   {"WST", "+0800"},
    {"X", "-1100"},     {"Y", "-1200"},    {"YAKT", "+1000"}, {"YEKT", "+0600"},  {"Z", "+0000"}};

// First blank-separated word of s; s keeps the text after the blank, trimmed on the left.
std::string NextWord(std::string &s) {
  // Splits at the first single space only, so a leading blank in s gives an empty word.
  size_t p = s.find(' ');
  std::string word = p == std::string::npos ? s : s.substr(0, p);
  s = p == std::string::npos ? std::string() : TrimLeft(s.substr(p + 1));
  return word;
}

int IntDef(const std::string &s, int def) {
  int32_t v;
  // Falls back to def for any text that is not an integer, the empty string included.
  return TryStrToInt(s, v) ? v : def;
}

// True when the first c of s lies at or after index `from` and before the first blank (anywhere when
// there is no blank).
bool BeforeFirstBlank(const std::string &s, char c, size_t from = 0) {
  size_t p = s.find(c);
  // Only the first occurrence is looked at: with from = 1, "-5-Nov" gives false even though a
  // later dash exists.
  if (p == std::string::npos || p < from)
    return false;
  size_t b = s.find(' ');
  return b == std::string::npos || p < b;
}

// Consumes s from the front, part by part. ParseInternetDate turns any exception from here into a
// false result.
bool ParseInternetDateUnguarded(std::string &s, TDateTime &dateTime) {
  s = Trim(s);
  if (s.empty())
    return false;
  // A leading weekday is dropped. "Sun,06 Nov" first gets a space after the comma, so that
  // NextWord removes "Sun," and not the date with it.
  if (DayOfWeekFromName(s.substr(0, 3)) > 0) {
    if (s.size() > 4 && s[3] == ',' && s[4] != ' ')
      s.insert(4, " ");
    NextWord(s);
  }
  // A dash before the first blank marks the dashed form "06-Nov-94"; otherwise parts are
  // blank-separated. from = 1 ignores a dash at the very start.
  char sep = BeforeFirstBlank(s, '-', 1) ? '-' : ' ';
  // Works like NextWord but splits at sep. "06-Nov-94 08:49:37 GMT" gives "06", then "Nov", and
  // leaves "94 08:49:37 GMT".
  auto takePart = [&]() {
    size_t p = s.find(sep);
    std::string part = p == std::string::npos ? s : s.substr(0, p);
    s = p == std::string::npos ? std::string() : TrimLeft(s.substr(p + 1));
    return part;
  };
  int day, month;
  std::string first = takePart();
  std::string second = takePart();
  // Either order is accepted, "Nov 6" as asctime writes it or "6 Nov"; an unreadable day falls
  // back to 1.
  if (MonthFromName(first) > 0) {
    month = MonthFromName(first);
    day = IntDef(second, 1);
  } else {
    day = IntDef(first, 1);
    month = MonthFromName(second);
  }
  std::string yearWord = NextWord(s);
  int32_t year;
  // asctime puts the time before the year: "Sun Nov  6 08:49:37 1994". When the next word is no
  // number, it is taken as the time and put back in front of the rest, and the word after it is
  // read as the year.
  if (!TryStrToInt(yearWord, year)) {
    std::string timeWord = yearWord;
    yearWord = NextWord(s);
    s = TrimRight(timeWord + " " + s);
    if (!TryStrToInt(yearWord, year))
      return false;
  }
  // Two- and three-digit years are windowed; a year written with four digits (as the writers write
  // every year) is taken as it stands, and a negative year is no date.
  if (year < 0)
    return false;
  // The test is on the text's length: "94" gives 1994 and "05" gives 2005, while "0094" stays year
  // 94.
  if (TrimLeft(yearWord).size() < 4)
    year += year < 50 ? 2000 : 1900;
  if (!TryEncodeDate(year, month, day, dateTime))
    return false;

  int meridiem = 0; // 1 morning, 2 afternoon
  // Only the first AM is looked for, and PM only when there is no AM. Everything from that match
  // on is erased, the zone after it included: "08:49 PM GMT" leaves "08:49 ".
  size_t p = s.find("AM");
  if (p != std::string::npos) {
    s.erase(p);
    meridiem = 1;
  } else if ((p = s.find("PM")) != std::string::npos) {
    s.erase(p);
    meridiem = 2;
  }
  // A dot before the first blank means a "08.49.37" time; otherwise colons are used. The time is
  // read only when the separator occurs somewhere in s.
  char timeSep = BeforeFirstBlank(s, '.') ? '.' : ':';
  if (s.find(timeSep) != std::string::npos) {
    std::string timeWord = NextWord(s);
    int parts[3] = {0, 0, 0};
    // Missing or unreadable parts read as 0, so "08:49" is 08:49:00.
    for (int i = 0; i < 3; ++i) {
      size_t q = timeWord.find(timeSep);
      std::string part = q == std::string::npos ? timeWord : timeWord.substr(0, q);
      timeWord = q == std::string::npos ? std::string() : timeWord.substr(q + 1);
      parts[i] = IntDef(part, 0);
    }
    // 12 AM becomes midnight, 12 PM stays noon, and 1 to 11 PM gain 12 hours.
    if (meridiem == 1 && parts[0] == 12)
      parts[0] = 0;
    if (meridiem == 2 && parts[0] < 12)
      parts[0] += 12;
    TDateTime t;
    if (!TryEncodeTime(parts[0], parts[1], parts[2], 0, t))
      return false;
    // Before the epoch the fraction counts away from zero, so the time is subtracted: -1.0 with
    // 6:00 gives -1.25.
    dateTime = dateTime < 0 ? dateTime - t : dateTime + t;
  }
  // The zone text is left in s, trimmed on the left, for the caller.
  s = TrimLeft(s);
  return true;
}

} // namespace

int32_t GetTimeZoneSeconds(TDateTime, bool) {
  // The result does not depend on the date passed, since GetLocalTimeOffsetSeconds takes no
  // argument.
  return GetLocalTimeOffsetSeconds();
}

TDateTime UTCToLocalDateTime(TDateTime dateTime, bool) {
  // Seconds to days: an offset of 3600 moves the value by 1/24 of a day.
  return IncDateTimeClamped(dateTime, double(GetLocalTimeOffsetSeconds()) / 86400.0);
}

TDateTime IncDateTime(TDateTime dateTime, double days) {
  // Whole days and the time of day are handled apart, because a negative value's fraction is its
  // time as a positive amount. -1.25 plus 0.5: i = -1 and f = 0.25 + 0.5 = 0.75, so the result is
  // -1.75, 18:00 the same day.
  double i = std::trunc(dateTime) + std::trunc(days);
  double f = std::fabs(dateTime - std::trunc(dateTime)) + (days - std::trunc(days));
  // A fraction pushed below 0, or to 1 or more, borrows from or carries into the whole days: 2.75
  // + 0.5 gives i = 2 and f = 1.25, then 3.25.
  if (f < 0) {
    i -= 1;
    f += 1;
  } else if (f >= 1) {
    i += 1;
    f -= 1;
  }
  return i >= 0 ? i + f : i - f;
}

TDateTime IncDateTimeClamped(TDateTime dateTime, double days) {
  TDateTime r = IncDateTime(dateTime, days);
  return r < -693593.99999999 ? -693593.99999999 : r;
}

TDateTime EncodeNthWeekdayDate(int year, int month, int dayOfWeek, int week, int hour, int minute, int second,
                               int msec) {
  // DayOfWeek is 1 for Sunday, so firstDow runs 0 to 6 in the numbering that dayOfWeek uses.
  int firstDow = DayOfWeek(EncodeDate(year, month, 1)) - 1; // 0 = Sunday
  // For a month starting on a Wednesday (firstDow 3), Sunday (0), week 2: 1 + 4 + 7 gives day 12.
  int day = 1 + (dayOfWeek - firstDow + 7) % 7 + (week - 1) * 7;
  // A day past the month's end steps back a week at a time, so week 5 gives the last such weekday.
  while (day > DaysInAMonth(year, month))
    day -= 7;
  return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);
}

int DayOfWeekFromName(const std::string &name) {
  for (int i = 0; i < 7; ++i)
    if (SameText(name, kDayNames[i]))
      return i + 1;
  return 0;
}

int MonthFromName(const std::string &name) {
  if (name.empty())
    return 0;
  // Empty cells are skipped and the column gives the month: "Okt" matches row 2 at index 9, giving
  // 10.
  for (const auto &row : kInputMonths)
    for (int m = 0; m < 12; ++m)
      if (*row[m] && SameText(name, row[m]))
        return m + 1;
  return 0;
}

std::string TimeZoneNameToOffset(const std::string &name) {
  // US zones are tried first, then the full table. The "-0000" of an unknown name reads back in
  // ParseTimeZoneOffset as an offset of zero.
  for (const Zone &z : kRfc822Zones)
    if (SameText(name, z.name))
      return z.offset;
  for (const Zone &z : kZones)
    if (SameText(name, z.name))
      return z.offset;
  return "-0000";
}

bool IsIntegerText(const std::string &s) {
  int64_t v;
  return TryStrToInt64(s, v);
}

TDateTime ParseTimeZoneOffset(const std::string &zone) {
  std::string rest = Trim(zone);
  // Only the first word counts, so "+0100 (CET)" reads as +0100.
  std::string z = NextWord(rest);
  if (z.empty())
    return 0;
  if (z[0] == '+' || z[0] == '-') {
    // Numeric forms are normalised to "+hhmm": "+05:30" loses its colon and "-03" gains "00".
    if (z.size() == 6 && z[3] == ':')
      z.erase(3, 1);
    if (z.size() == 3)
      z += "00";
    // Any other numeric form, such as "+5" or "+1a00", gives 0.
    if (z.size() != 5 || !IsIntegerText(z.substr(1, 2)) || !IsIntegerText(z.substr(3, 2)))
      return 0;
  } else {
    z = TimeZoneNameToOffset(z);
  }
  int32_t h, m;
  // Every table entry and the "-0000" fallback have five characters, so the same digit reads serve
  // names and numbers.
  if (!TryStrToInt(z.substr(1, 2), h) || !TryStrToInt(z.substr(3, 2), m))
    return 0;
  TDateTime t;
  if (!TryEncodeTime(h, m, 0, 0, t))
    return 0;
  // "-0330" gives -(3.5 / 24) of a day.
  return z[0] == '-' ? -t : t;
}

bool ParseInternetDate(std::string &s, TDateTime &dateTime) {
  // dateTime is zeroed on every failure, a thrown one included, so a false result always comes
  // with 0. s may already be partly consumed.
  dateTime = 0;
  try {
    if (ParseInternetDateUnguarded(s, dateTime))
      return true;
  } catch (const std::exception &) {
  }
  dateTime = 0;
  return false;
}

TDateTime InternetDateToDateTime(const std::string &s) {
  // Works on a copy because parsing consumes its argument.
  std::string copy = s;
  TDateTime dt;
  return ParseInternetDate(copy, dt) ? dt : 0;
}

TDateTime InternetDateToLocalDateTime(const std::string &s) {
  std::string rest = s;
  TDateTime dt;
  if (!ParseInternetDate(rest, dt))
    return 0;
  // Subtracting the stated offset gives UTC and adding the local offset gives local time. 10:00
  // +0200 with a local offset of +60 minutes becomes 09:00.
  return (dt - ParseTimeZoneOffset(rest)) + double(GetLocalTimeOffsetMinutes()) / 1440.0;
}

std::string FormatTimeZoneOffset(int32_t offsetMinutes, bool useGMT) {
  // With useGMT, zero gives "GMT"; otherwise the signed form is written, so -90 minutes gives
  // "-0130".
  if (offsetMinutes == 0 && useGMT)
    return "GMT";
  int32_t a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return std::string(offsetMinutes >= 0 ? "+" : "-") + FormatTwoDigits(a / 60) + FormatTwoDigits(a % 60);
}

std::string FormatTwoDigits(int n) {
  // Keeps the last two decimal digits: 7 gives "07" and 123 gives "23".
  char buf[3] = {char('0' + (n / 10) % 10), char('0' + n % 10), 0};
  return buf;
}

namespace {

// The parts of a date the writers can express: years 1 to 9999; anything else is refused.
void DecodeWritableDate(TDateTime dateTime, uint16_t &y, uint16_t &mo, uint16_t &d, uint16_t &h, uint16_t &mi,
                        uint16_t &s) {
  uint16_t ms;
  // Milliseconds are decoded but dropped, since the writers show whole seconds.
  DecodeDateTime(dateTime, y, mo, d, h, mi, s, ms);
  // The check keeps mo - 1 inside kMonthNames and the year within four digits.
  if (y < 1 || y > 9999 || mo < 1 || mo > 12)
    throw EConvertError("'" + FloatToStrG(dateTime, 15) + "' is not a valid date for an Internet date");
}

std::string FourDigitYear(uint16_t y) {
  // Pads to four digits, so year 99 gives "0099".
  return Format("%.4d", {int(y)});
}

} // namespace

std::string DateTimeToInternetDate(TDateTime dateTime, bool useGMT) {
  uint16_t y, mo, d, h, mi, s;
  DecodeWritableDate(dateTime, y, mo, d, h, mi, s);
  // The day is not padded ("6 Nov"), and the offset written is the local one, whatever the value
  // holds.
  return Format("%s, %d %s %s %s:%s:%s %s",
                {kDayNames[DayOfWeek(dateTime) - 1], int(d), kMonthNames[mo - 1], FourDigitYear(y),
                 FormatTwoDigits(h), FormatTwoDigits(mi), FormatTwoDigits(s),
                 FormatTimeZoneOffset(GetLocalTimeOffsetMinutes(), useGMT)});
}

std::string DateTimeToHttpDate(TDateTime dateTime) {
  uint16_t y, mo, d, h, mi, s;
  DecodeWritableDate(dateTime, y, mo, d, h, mi, s);
  // The day is padded to two digits and the GMT label is fixed text, so dateTime has to be in UTC
  // already.
  return Format("%s, %s %s %s %s:%s:%s GMT",
                {kDayNames[DayOfWeek(dateTime) - 1], FormatTwoDigits(d), kMonthNames[mo - 1],
                 FourDigitYear(y), FormatTwoDigits(h), FormatTwoDigits(mi), FormatTwoDigits(s)});
}

} // namespace bigcommerce
