// The converter family's shared state: its private format settings and the table of converters.
#include "conversion/converter_contract.h"

#include <unordered_map>

namespace bigcommerce {

// Every field is cleared first, so fields that are not copied below, such as currency, long date
// format and month and day names, stay empty.
TConverterFormatSettings::TConverterFormatSettings() {
  TFormatSettings &s = Settings;
  s.ThousandSeparator = 0;
  s.DateSeparator = 0;
  s.TimeSeparator = 0;
  s.ListSeparator = 0;
  s.DecimalSeparator = 0;
  s.CurrencyString.clear();
  s.CurrencyDecimals = 0;
  s.LongDateFormat.clear();
  s.ShortTimeFormat.clear();
  s.ShortMonthNames = {};
  s.LongMonthNames = {};
  s.ShortDayNames = {};
  s.LongDayNames = {};
  // The defaults are read only once, when the function-local static below is constructed, so later
  // changes to the process default do not reach the converters.
  const TFormatSettings &d = DefaultFormatSettings();
  s.DecimalSeparator = d.DecimalSeparator;
  s.DateSeparator = d.DateSeparator;
  s.TimeSeparator = d.TimeSeparator;
  s.ShortDateFormat = d.ShortDateFormat;
  s.LongTimeFormat = d.LongTimeFormat;
  s.TimeAMString = d.TimeAMString;
  s.TimePMString = d.TimePMString;
}

TConverterFormatSettings &ConverterFormatSettings() {
  static TConverterFormatSettings settings;
  return settings;
}

TConvertStatus TDataConverters::UnsupportedConversion(TConvertInfo &) {
  return csInvalidDataMapping;
}

namespace {

// The lock guards Procs, because both the adding and the lookup functions below reach the map from
// any thread.
struct TConverterTable {
  std::mutex Lock;
  std::unordered_map<uint32_t, TConvertProc> Procs;
};

TConverterTable &ConverterTable() {
  static TConverterTable table;
  return table;
}

uint32_t PairKey(uint16_t from, uint16_t to) {
  // The source type goes in the high 16 bits and the destination in the low 16. For example, from
  // 0x0001 to 0x0002 gives 0x00010002, so distinct pairs never share a key.
  return (static_cast<uint32_t>(from) << 16) | to;
}

} // namespace

void AddDataConverters(const TDataConverterEntry *entries, size_t count) {
  TConverterTable &t = ConverterTable();
  std::lock_guard<std::mutex> guard(t.Lock);
  for (size_t i = 0; i < count; ++i)
    t.Procs.emplace(PairKey(entries[i].From, entries[i].To), entries[i].Proc);
}

TConvertProc FindDataConverter(uint16_t from, uint16_t to) {
  TConverterTable &t = ConverterTable();
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Procs.find(PairKey(from, to));
  // An unknown pair yields nullptr rather than raising.
  return it == t.Procs.end() ? nullptr : it->second;
}

} // namespace bigcommerce
