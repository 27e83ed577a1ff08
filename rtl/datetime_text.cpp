// Date-time text: the format-string formatter and the date/time text parser.
#include <cstdio>

#include "rtl/datetime.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Uppercases ASCII letters only, so format letters match in either case; every other byte passes
// through unchanged.
char Up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Writes v in decimal, left-padded with zeros to at least minDigits: Num(7, 2) gives "07", while
// Num(123, 2) gives "123".
std::string Num(unsigned v, int minDigits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", minDigits, v);
  return buf;
}

// Case-insensitive test that word starts at position i of fmt; it is false when word would run
// past the end.
bool MatchAt(const std::string &fmt, size_t i, const char *word) {
  size_t n = std::char_traits<char>::length(word);
  return i + n <= fmt.size() && SameText(fmt.substr(i, n), word);
}

// True when an AM/PM marker appears in the format at or after `from`, outside quoted text.
bool HasAmPmAfter(const std::string &fmt, size_t from) {
  // Holds the open quote character while inside quoted text, and zero otherwise.
  char quote = 0;
  for (size_t i = from; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (MatchAt(fmt, i, "am/pm") || MatchAt(fmt, i, "a/p") || MatchAt(fmt, i, "ampm")) return true;
  }
  return false;
}

// Holds the decoded fields of one date-time, filled once by FormatDateTime and shared by every
// nested expansion.
struct Parts {
  uint16_t y, mo, d, h, mi, s, ms;
  int dow;
};

// Walks fmt once, taking each run of one letter as a token whose length picks the form, and
// appends the result to out. depth counts nested expansions of settings formats; at depth 2 the d,
// t and c tokens that expand them append nothing, so a settings format that refers to itself
// cannot recurse without end.
void AppendFormatted(std::string &out, const std::string &fmt, TDateTime dt, const Parts &p,
                     const TFormatSettings &fs, int depth) {
  size_t i = 0, n = fmt.size();
  // Last letter token seen. It lets "mm" after an hour token mean minutes, as in "hh:mm", because
  // separators are not letters and leave it unchanged.
  char lastToken = ' ';
  bool use12 = false;
  // Consumes the whole run of the token starting at i, in either case, and returns its length.
  auto count = [&](char tokenUpper) {
    size_t start = i;
    while (i < n && Up(fmt[i]) == tokenUpper) ++i;
    return static_cast<int>(i - start);
  };
  while (i < n) {
    char c = fmt[i];
    char token = Up(c);
    switch (token) {
    case 'Y': {
      int k = count('Y');
      // One or two y give the year modulo 100 in two digits; three or more give four digits, so
      // 2024 gives "24" or "2024".
      out += k <= 2 ? Num(p.y % 100, 2) : Num(p.y, 4);
      break;
    }
    case 'M': {
      int k = count('M');
      // Minutes take one or two digits; three or more m after an hour still reach the month-name
      // branches.
      if (lastToken == 'H' && k <= 2) {
        out += Num(p.mi, k == 1 ? 1 : 2);
      } else if (k <= 2) {
        out += Num(p.mo, k);
      } else if (p.mo >= 1 && p.mo <= 12) {
        out += k == 3 ? fs.ShortMonthNames[p.mo - 1] : fs.LongMonthNames[p.mo - 1];
      }
      break;
    }
    case 'D': {
      int k = count('D');
      // d and dd give the day, ddd and dddd the short and long day name indexed with dow counted
      // from 1, ddddd the short date format, and six or more the long date format.
      if (k <= 2) out += Num(p.d, k);
      else if (k == 3) out += fs.ShortDayNames[p.dow - 1];
      else if (k == 4) out += fs.LongDayNames[p.dow - 1];
      else if (depth < 2) AppendFormatted(out, k == 5 ? fs.ShortDateFormat : fs.LongDateFormat, dt, p, fs, depth + 1);
      break;
    }
    case 'H': {
      // Decided afresh for each hour token by scanning the rest of the format for an AM/PM marker,
      // so "h:nn am/pm" shows 12-hour time, while a marker only before the hour does not switch
      // it.
      use12 = HasAmPmAfter(fmt, i);
      int k = count('H');
      unsigned h = p.h;
      if (use12) {
        // On the 12-hour clock, 0 and 12 both show as 12, and 13 shows as 1.
        h %= 12;
        if (h == 0) h = 12;
      }
      out += Num(h, k >= 2 ? 2 : 1);
      break;
    }
    case 'N': {
      int k = count('N');
      out += Num(p.mi, k >= 2 ? 2 : 1);
      break;
    }
    case 'S': {
      int k = count('S');
      out += Num(p.s, k >= 2 ? 2 : 1);
      break;
    }
    case 'Z': {
      int k = count('Z');
      // z to zzz give milliseconds padded to that many digits; longer runs still pad to three.
      out += Num(p.ms, k > 3 ? 3 : k);
      break;
    }
    case 'T': {
      int k = count('T');
      // t expands the short time format; tt or longer expands the long time format.
      if (depth < 2) AppendFormatted(out, k == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, p, fs, depth + 1);
      break;
    }
    case 'C': {
      count('C');
      if (depth < 2) {
        AppendFormatted(out, fs.ShortDateFormat, dt, p, fs, depth + 1);
        // The long time is appended only when some time field is nonzero, so midnight shows the
        // short date alone.
        if (p.h || p.mi || p.s || p.ms) {
          out += ' ';
          AppendFormatted(out, fs.LongTimeFormat, dt, p, fs, depth + 1);
        }
      }
      break;
    }
    case 'A': {
      bool pm = p.h >= 12;
      if (MatchAt(fmt, i, "am/pm")) {
        // Copies the marker's own letters, keeping the case written in the format: "AM/PM" at hour
        // 15 gives "PM", and "am/pm" gives "pm".
        out += pm ? fmt.substr(i + 3, 2) : fmt.substr(i, 2);
        i += 5;
      } else if (MatchAt(fmt, i, "a/p")) {
        // a/p likewise shows the single letter as it is written in the format.
        out += pm ? fmt[i + 2] : fmt[i];
        i += 3;
      } else if (MatchAt(fmt, i, "ampm")) {
        // ampm shows the settings strings instead of the format's letters.
        out += pm ? fs.TimePMString : fs.TimeAMString;
        i += 4;
      } else {
        // A lone a that does not start a marker is copied literally.
        out += c;
        ++i;
      }
      break;
    }
    case '/':
      // The separator setting replaces the character, and a zero separator drops it.
      if (fs.DateSeparator) out += fs.DateSeparator;
      ++i;
      break;
    case ':':
      if (fs.TimeSeparator) out += fs.TimeSeparator;
      ++i;
      break;
    case '"':
    case '\'': {
      // Quoted text is copied without its quotes; an unclosed quote copies the rest of the format.
      size_t close = fmt.find(c, i + 1);
      if (close == std::string::npos) close = n;
      out.append(fmt, i + 1, close - i - 1);
      i = close < n ? close + 1 : n;
      break;
    }
    default:
      out += c;
      ++i;
      break;
    }
    // Only letters update lastToken, so the ':' between hh and mm keeps the minutes rule working.
    if (token >= 'A' && token <= 'Z') lastToken = token;
  }
}

// --- parser --------------------------------------------------------------------------------------
struct Scanner {
  // Refers to the caller's string, which must outlive the scanner.
  const std::string &s;
  size_t pos = 0;

  // Only spaces are skipped; a tab or other blank ends the skip.
  void Blanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  bool AtEnd() const { return pos >= s.size(); }
  // Reads a run of decimal digits after blanks and returns its value and digit count. A run worth
  // more than 65535 fails and leaves pos at its first digit.
  bool Number(int &value, int &digits) {
    Blanks();
    size_t start = pos;
    long v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      v = v * 10 + (s[pos] - '0');
      if (v > 65535) {
        pos = start;
        return false;
      }
      ++pos;
    }
    if (pos == start) return false;
    value = static_cast<int>(v);
    digits = static_cast<int>(pos - start);
    return true;
  }
  bool Char(char c) {
    Blanks();
    // A zero c never matches, so a zero separator setting makes that separator absent from parsed
    // text.
    if (c && pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool Word(const std::string &w) {
    Blanks();
    // Matches case-insensitively; an empty w never matches.
    if (w.empty() || pos + w.size() > s.size() || !SameText(s.substr(pos, w.size()), w)) return false;
    pos += w.size();
    return true;
  }
};

enum class DateOrder { MDY, DMY, YMD };

// The first of y, m or d in the short date format sets the order: "d/m/y" gives DMY and
// "yyyy-mm-dd" gives YMD. A format with none of them falls back to MDY.
DateOrder OrderOf(const std::string &shortDate) {
  for (char c : shortDate) {
    switch (Up(c)) {
    case 'Y':
      return DateOrder::YMD;
    case 'M':
      return DateOrder::MDY;
    case 'D':
      return DateOrder::DMY;
    }
  }
  return DateOrder::MDY;
}

bool ScanDate(Scanner &sc, TDateTime &date, const TFormatSettings &fs) {
  int n1, n2, n3, l1, l2, l3;
  // At least two numbers joined by the date separator are required.
  if (!(sc.Number(n1, l1) && sc.Char(fs.DateSeparator) && sc.Number(n2, l2))) return false;
  DateOrder order = OrderOf(fs.ShortDateFormat);
  uint16_t cy, cm, cd;
  // Today's year supplies the year when only two numbers are given, and it is the base for
  // two-digit years.
  DecodeDate(Date(), cy, cm, cd);
  int y, m, d, ylen = 4;
  if (sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n3, l3)) return false;
    switch (order) {
    case DateOrder::MDY:
      y = n3, ylen = l3, m = n1, d = n2;
      break;
    case DateOrder::DMY:
      y = n3, ylen = l3, m = n2, d = n1;
      break;
    default:
      y = n1, ylen = l1, m = n2, d = n3;
      break;
    }
    // A year written in one or two digits is placed in the window. With current year 2030 and
    // window 50, base is 1980, so 24 becomes 1924 and then 2024, while 85 stays 1985.
    if (y <= 99 && ylen <= 2) {
      int base = cy - fs.TwoDigitYearCenturyWindow;
      y += base / 100 * 100;
      if (fs.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
    }
  } else {
    // With two numbers, day and month follow the settings order, and the year is the current year.
    y = cy;
    if (order == DateOrder::DMY) d = n1, m = n2;
    else m = n1, d = n2;
  }
  // A trailing separator and spaces are accepted, so a time can follow directly.
  sc.Char(fs.DateSeparator);
  sc.Blanks();
  // TryEncodeDate decides whether the month and day are in range.
  return TryEncodeDate(y, m, d, date);
}

bool ScanTime(Scanner &sc, TDateTime &time, const TFormatSettings &fs) {
  int ampm = 0;
  // An AM/PM marker may come before the hour; it is matched against the settings strings and also
  // the fixed "AM" and "PM".
  if (sc.Word(fs.TimeAMString) || sc.Word("AM")) ampm = -1;
  else if (sc.Word(fs.TimePMString) || sc.Word("PM")) ampm = 1;
  int hour, min = 0, sec = 0, msec = 0, len;
  // The hour alone is enough. Minutes, seconds and milliseconds default to zero, and each needs
  // the separator before it.
  if (!sc.Number(hour, len)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(min, len)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(sec, len)) return false;
      if (sc.Char(fs.DecimalSeparator) && !sc.Number(msec, len)) return false;
    }
  }
  if (ampm == 0) {
    // Without a leading marker, a marker may follow the time.
    if (sc.Word(fs.TimeAMString) || sc.Word("AM")) ampm = -1;
    else if (sc.Word(fs.TimePMString) || sc.Word("PM")) ampm = 1;
  }
  if (ampm != 0) {
    // With a marker the hour must be 1 to 12; 12 AM becomes 0 and 1 PM becomes 13.
    if (hour == 0 || hour > 12) return false;
    if (ampm < 0 && hour == 12) hour = 0;
    else if (ampm > 0 && hour < 12) hour += 12;
  }
  sc.Blanks();
  return TryEncodeTime(hour, min, sec, msec, time);
}

} // namespace

std::string FormatDateTime(const std::string &format, TDateTime dt, const TFormatSettings &fs) {
  Parts p{};
  DecodeDateTime(dt, p.y, p.mo, p.d, p.h, p.mi, p.s, p.ms);
  p.dow = DayOfWeek(dt);
  std::string out;
  // An empty format is treated as "c".
  AppendFormatted(out, format.empty() ? "c" : format, dt, p, fs, 0);
  return out;
}
std::string FormatDateTime(const std::string &format, TDateTime dt) {
  return FormatDateTime(format, dt, DefaultFormatSettings());
}
std::string DateTimeToStr(TDateTime dt, const TFormatSettings &fs) { return FormatDateTime("c", dt, fs); }
std::string DateTimeToStr(TDateTime dt) { return DateTimeToStr(dt, DefaultFormatSettings()); }
// ddddd expands the short date format; TimeToStr's tt expands the long time format.
std::string DateToStr(TDateTime dt, const TFormatSettings &fs) { return FormatDateTime("ddddd", dt, fs); }
std::string TimeToStr(TDateTime dt, const TFormatSettings &fs) { return FormatDateTime("tt", dt, fs); }

bool TryStrToDate(const std::string &s, TDateTime &value, const TFormatSettings &fs) {
  Scanner sc{s};
  TDateTime d;
  // The whole string must be consumed; any trailing text fails.
  if (!ScanDate(sc, d, fs) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(const std::string &s, TDateTime &value, const TFormatSettings &fs) {
  Scanner sc{s};
  TDateTime t;
  if (!ScanTime(sc, t, fs) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(const std::string &s, TDateTime &value, const TFormatSettings &fs) {
  Scanner sc{s};
  // t starts at zero, so a date with no time part is composed with a zero time.
  TDateTime d, t = 0;
  // A date must be followed by the end or by a time that reaches the end. Otherwise the whole
  // string is retried from its start as a time alone.
  if (ScanDate(sc, d, fs) && (sc.AtEnd() || (ScanTime(sc, t, fs) && sc.AtEnd()))) {
    value = ComposeDateTime(d, t);
    return true;
  }
  return TryStrToTime(s, value, fs);
}

TDateTime StrToDateTime(const std::string &s, const TFormatSettings &fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs)) throw EConvertError("'" + s + "' is not a valid date and time");
  return v;
}
TDateTime StrToDateTime(const std::string &s) { return StrToDateTime(s, DefaultFormatSettings()); }
TDateTime StrToDate(const std::string &s, const TFormatSettings &fs) {
  TDateTime v;
  if (!TryStrToDate(s, v, fs)) throw EConvertError("'" + s + "' is not a valid date");
  return v;
}
TDateTime StrToTime(const std::string &s, const TFormatSettings &fs) {
  TDateTime v;
  if (!TryStrToTime(s, v, fs)) throw EConvertError("'" + s + "' is not a valid time");
  return v;
}

} // namespace bigcommerce
