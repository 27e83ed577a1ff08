// The text readers of the run-time library and of the converters over arbitrary text: numbers,
// decimals, currency, dates, times, timestamps, Booleans and GUIDs. Failures are statuses, false
// answers or the system's exceptions; a decimal that reads is written as text that reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conversion/convert_info.h"
#include "conversion/converter_contract.h"
#include "datamodel/data_types.h"
#include "datamodel/sql_timestamp.h"
#include "datamodel/string_heap.h"
#include "foundation/guid_hex.h"
#include "rtl/bcd.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/format_settings.h"
#include "rtl/startup.h"
#include "rtl/strings.h"

using namespace bigcommerce;

namespace {

// The results of the Try readers are discarded, so only exceptions or crashes show a failure. BCD
// is the only value checked by a round trip.
void RtlReaders(const std::string &s) {
  const TFormatSettings &fs = DefaultFormatSettings();
  int32_t i32;
  int64_t i64;
  uint32_t u32;
  uint64_t u64;
  double d;
  long double x;
  bool b;
  Currency c;
  TDateTime dt;
  TGUID g;
  TSQLTimeStamp ts;
  TryStrToInt(s, i32);
  TryStrToInt64(s, i64);
  TryStrToUInt(s, u32);
  TryStrToUInt64(s, u64);
  TryStrToFloat(s, d, fs);
  TryStrToFloat(s, x, fs);
  TryStrToBool(s, b);
  TryStrToCurr(s, c, fs);
  TryStrToDateTime(s, dt, fs);
  TryStrToDate(s, dt, fs);
  TryStrToTime(s, dt, fs);
  TryStrToGUID(s, g);
  TryStrToSQLTimeStamp(s, ts);
  TBcd bcd;
  // A BCD value that reads must be printed by BcdToStr with the same settings and read again to a
  // value that BcdCompare finds equal. The two texts may differ.
  if (TryStrToBcd(s, bcd, fs)) {
    TBcd again;
    if (!TryStrToBcd(BcdToStr(bcd, fs), again, fs) || BcdCompare(bcd, again) != 0)
      std::abort();
  }
}

void Converters(const std::string &s, bool ignore) {
  // Length and Scale set the destination size, such as 20 characters for strings or 16 bytes for
  // byte types, and set the scale for BCD types.
  static const struct {
    uint16_t Type;
    int32_t Length, Scale;
  } destinations[] = {
      {dtInt8, 0, 0},     {dtUInt8, 0, 0},    {dtInt16, 0, 0},        {dtUInt16, 0, 0},
      {dtInt32, 0, 0},    {dtUInt32, 0, 0},   {dtInt64, 0, 0},        {dtUInt64, 0, 0},
      {dtSingle, 0, 0},   {dtDouble, 0, 0},   {dtExtended, 0, 0},     {dtBCD, 0, 4},
      {dtFmtBCD, 32, 8},  {dtFmtBCD, 10, 0},  {dtBoolean, 0, 0},      {dtDate, 0, 0},
      {dtTime, 0, 0},     {dtDateTime, 0, 0}, {dtSQLTimeStamp, 0, 0}, {dtSQLTimeStampOffset, 0, 0},
      {dtGuid, 38, 0},    {dtString, 20, 0},  {dtWideString, 20, 0},  {dtBytes, 16, 0},
      {dtVarBytes, 16, 0}};
  TStringHeap heap;
  for (const auto &d : destinations) {
    // Destination types that have no string converter are skipped.
    TConvertProc proc = FindDataConverter(dtString, d.Type);
    if (!proc)
      continue;
    alignas(16) uint8_t dest[256];
    // The buffer is refilled with 0xEE before each conversion, so no type sees bytes left by the
    // previous one.
    std::memset(dest, 0xEE, sizeof dest);
    TConvertInfo info;
    info.StringHeap = &heap;
    // Source points into s, so s must outlive the call to proc.
    info.Source = const_cast<char *>(s.c_str());
    info.SourceLength = static_cast<int32_t>(s.size());
    info.Dest = dest;
    info.DestLength = d.Length;
    info.DestScale = d.Scale;
    // The low bit of the first input byte chooses the error mode, so both modes are exercised.
    info.IgnoreConvertErrors = ignore;
    info.FormatSettings = &DefaultFormatSettings();
    try {
      proc(info);
    } catch (const Exception &) {
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The static initializer runs RunStartup only once per process.
  static const bool started = [] {
    RunStartup();
    return true;
  }();
  (void)started;
  if (size == 0)
    return 0;
  // The first byte is only a flag; the text is the bytes after it.
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  try {
    RtlReaders(text);
  } catch (const Exception &) {
  }
  Converters(text, data[0] & 1);
  return 0;
}
