// Text form of SQL timestamp records by date/time format tokens, working on the record's fields so
// that fractions and time-only values print as stored.
#include <cctype>

#include "datamodel/sql_timestamp.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Case-insensitive prefix match: the text's characters are upper-cased and compared with `word`,
// which must itself be upper case. Running past the end fails.
bool StartsTextAt(const std::string &s, size_t i, const char *word) {
  for (size_t k = 0; word[k]; ++k)
    if (i + k >= s.size() || std::toupper(static_cast<unsigned char>(s[i + k])) != word[k])
      return false;
  return true;
}

bool BeginsAmPm(const std::string &s, size_t i) {
  return StartsTextAt(s, i, "AM/PM") || StartsTextAt(s, i, "A/P") || StartsTextAt(s, i, "AMPM");
}

// Zero-pads on the left to minDigits, and a longer number is kept whole: 123 with 2 gives "123".
std::string Digits(unsigned value, int minDigits) {
  std::string s = std::to_string(value);
  if (int(s.size()) < minDigits)
    s.insert(0, size_t(minDigits) - s.size(), '0');
  return s;
}

class TimeStampFormatter {
public:
  TimeStampFormatter(const TSQLTimeStamp &ts, const TFormatSettings &fs) : Ts(ts), Fs(fs) {}

  // Quoted text is copied without its quotes, and an unclosed quote runs to the end. "/" and ":"
  // become the locale separators and vanish when those are 0. Letters are read as runs of one
  // repeated character matched case-sensitively, so "Mm" is two runs.
  void Expand(const std::string &format, int level) {
    if (level > 2)
      return; // nested formats go two levels deep
    bool clock12 = false;
    char previous = 0; // the last letter token of this level
    size_t i = 0;
    while (i < format.size()) {
      const char c = format[i];
      if (c == '"' || c == '\'') {
        const size_t close = format.find(c, i + 1);
        const size_t end = close == std::string::npos ? format.size() : close;
        Out.append(format, i + 1, end - i - 1);
        i = close == std::string::npos ? end : close + 1;
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(c))) {
        if (c == '/') {
          if (Fs.DateSeparator)
            Out += Fs.DateSeparator;
        } else if (c == ':') {
          if (Fs.TimeSeparator)
            Out += Fs.TimeSeparator;
        } else {
          Out += c;
        }
        ++i;
        continue;
      }
      char token = char(std::toupper(static_cast<unsigned char>(c)));
      // An M run right after an H run means minutes, as in "hh:mm", because the colon between them
      // does not reset `previous`.
      if (token == 'M' && previous == 'H')
        token = 'N';
      previous = token;
      if (token == 'A') {
        i = AmPmOrDayName(format, i, clock12);
        continue;
      }
      size_t end = i;
      while (end < format.size() && format[end] == c)
        ++end;
      const int n = int(end - i);
      switch (token) {
      case 'Y':
        // One or two Y give the last two digits; three or more give the full year padded to 4.
        Out += n <= 2 ? Digits(Ts.Year % 100, 2) : Digits(Ts.Year, 4);
        break;
      case 'M':
        // M or MM give the month number, MMM the short name, and four or more the long name.
        if (n <= 2)
          Out += Digits(Ts.Month, n);
        else
          Out += MonthName(n == 3);
        break;
      case 'D':
        // D and DD give the number and DDD and DDDD the day names. DDDDD expands the short date
        // format and six or more the long one, each one level deeper.
        if (n <= 2)
          Out += Digits(Ts.Day, n);
        else if (n <= 4)
          Out += DayName(n == 3);
        else
          Expand(n == 5 ? Fs.ShortDateFormat : Fs.LongDateFormat, level + 1);
        break;
      case 'H': {
        // The 12-hour clock holds once an AM/PM form appeared earlier at this level, or when one
        // follows before the next hour run. Hour 0 prints as 12 and 13 as 1.
        if (!clock12)
          clock12 = AmPmFollows(format, end);
        unsigned hour = Ts.Hour;
        if (clock12)
          hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
        Out += Digits(hour, std::min(n, 2));
        break;
      }
      case 'N':
        Out += Digits(Ts.Minute, std::min(n, 2));
        break;
      case 'S':
        Out += Digits(Ts.Second, std::min(n, 2));
        break;
      case 'Z': {
        // Pads to at most 7 digits, then keeps the leading k: fractions 5 with "zzz" give "005",
        // and 1234 with "zz" give "12".
        const int k = std::min(n, 7);
        Out += Digits(Ts.Fractions, k).substr(0, size_t(k));
        break;
      }
      case 'T':
        Expand(n == 1 ? Fs.ShortTimeFormat : Fs.LongTimeFormat, level + 1);
        break;
      case 'C':
        Expand(Fs.ShortDateFormat, level + 1);
        // The time is added only when a time field or the fraction is non-zero, so a date-only
        // value prints as the short date alone.
        if (Ts.Hour || Ts.Minute || Ts.Second || Ts.Fractions) {
          Out += ' ';
          Expand(Fs.LongTimeFormat, level + 1);
        }
        break;
      default:
        // Other letters are copied as written, the whole run at once.
        Out.append(format, i, size_t(n));
        break;
      }
      i = end;
    }
  }

  std::string Out;

private:
  // At an "A": the AM/PM forms (which switch the 12-hour clock on), the day names, or the letter.
  size_t AmPmOrDayName(const std::string &format, size_t i, bool &clock12) {
    const bool pm = Ts.Hour >= 12;
    if (StartsTextAt(format, i, "AM/PM")) {
      // Copies "AM" or "PM" out of the format itself, so the format's letter case is kept; A/P
      // likewise copies one of its letters.
      Out.append(format, pm ? i + 3 : i, 2);
      clock12 = true;
      return i + 5;
    }
    if (StartsTextAt(format, i, "A/P")) {
      Out += format[pm ? i + 2 : i];
      clock12 = true;
      return i + 3;
    }
    if (StartsTextAt(format, i, "AMPM")) {
      Out += pm ? Fs.TimePMString : Fs.TimeAMString;
      clock12 = true;
      return i + 4;
    }
    // These are tested after the AM/PM forms, so "AMPM" never reaches them.
    if (StartsTextAt(format, i, "AAAA")) {
      Out += DayName(false);
      return i + 4;
    }
    if (StartsTextAt(format, i, "AAA")) {
      Out += DayName(true);
      return i + 3;
    }
    Out += format[i];
    return i + 1;
  }

  // Looks past an hour run, skipping quoted text, for the next "A" or "H"; an AM/PM form there
  // puts the hour on the 12-hour clock.
  static bool AmPmFollows(const std::string &format, size_t i) {
    while (i < format.size()) {
      const char c = format[i];
      if (c == '"' || c == '\'') {
        const size_t close = format.find(c, i + 1);
        if (close == std::string::npos)
          return false;
        i = close + 1;
        continue;
      }
      const char u = char(std::toupper(static_cast<unsigned char>(c)));
      // Another hour run comes first, so any later AM/PM belongs to it.
      if (u == 'H')
        return false;
      if (u == 'A')
        return BeginsAmPm(format, i);
      ++i;
    }
    return false;
  }

  // Out-of-range months, including the null record's 0, print nothing.
  std::string MonthName(bool shortName) const {
    if (Ts.Month < 1 || Ts.Month > 12)
      return {};
    return shortName ? Fs.ShortMonthNames[Ts.Month - 1] : Fs.LongMonthNames[Ts.Month - 1];
  }

  // The day of the week needs a real date: the null value and impossible dates raise here.
  std::string DayName(bool shortName) {
    // The weekday is computed once per formatter and cached. Zero marks it as not yet computed,
    // and the result is used 1-based to index the name tables.
    if (!WeekDay)
      WeekDay = DayOfWeek(EncodeDate(Ts.Year, Ts.Month, Ts.Day));
    return shortName ? Fs.ShortDayNames[size_t(WeekDay - 1)] : Fs.LongDayNames[size_t(WeekDay - 1)];
  }

  const TSQLTimeStamp &Ts;
  const TFormatSettings &Fs;
  int WeekDay = 0;
};

} // namespace

std::string SQLTimeStampToStr(const std::string &format, const TSQLTimeStamp &ts, const TFormatSettings &fs) {
  TimeStampFormatter formatter(ts, fs);
  formatter.Out.reserve(64);
  // Starts at level 1, so formats reached through tokens expand one level deep and no further.
  formatter.Expand(format.empty() ? "C" : format, 1);
  return formatter.Out;
}

std::string SQLTimeStampToStr(const std::string &format, const TSQLTimeStamp &ts) {
  return SQLTimeStampToStr(format, ts, DefaultFormatSettings());
}

} // namespace bigcommerce
