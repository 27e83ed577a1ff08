// Locale-like settings used by number and date-time text: one process-wide default record and any
// number of private copies that callers fill for their own formats.
#pragma once
#include <array>
#include <string>

namespace bigcommerce {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';  // 0 = none
  char TimeSeparator = ':';  // 0 = none
  char ListSeparator = ',';
  std::string CurrencyString = "$";
  unsigned char CurrencyFormat = 0;
  unsigned char NegCurrFormat = 0;
  unsigned char CurrencyDecimals = 2;
  std::string ShortDateFormat = "d/m/y";
  std::string LongDateFormat = "mmmm d, yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  int TwoDigitYearCenturyWindow = 50;

  // A fresh record with the run-time library's initial values (independent of the process default).
  static TFormatSettings Create() { return TFormatSettings(); }
};

// The process-wide default record. Start-up code sets its values; readers take it as it is at the call.
TFormatSettings &DefaultFormatSettings();

} // namespace bigcommerce
