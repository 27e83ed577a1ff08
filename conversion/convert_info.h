// What every value converter shares: the status it reports, the record that describes one conversion,
// and the shapes of converter and size functions kept in the converter registry.
#pragma once
#include <cstdint>
#include <string>

namespace bigcommerce {

class TStringHeap;
struct TFormatSettings;

enum TConvertStatus : uint8_t {
  csSuccess,
  csBinaryTruncated,
  csStringTruncated,
  csDataTruncated,
  csFractionTruncated,
  csInvalidBinaryValue,
  csInvalidBlobValue,
  csInvalidDataMapping,
  csInvalidValueScale,
  csValueOverflow,
  csValueOutOfRange,
  csInvalidBooleanValue,
  csInvalidGUIDValue,
  csInvalidIntervalValue,
  csInvalidDateTimeValue,
  csInvalidSQLTimeStampValue,
  csInvalidIntegerValue,
  csInvalidNumericValue
};

// Message format per status, each with one "%s" for the source value as text; empty for csSuccess.
extern const char *const ConvertStatusMessages[csInvalidNumericValue + 1];

// One conversion: the caller fills every field before each call; converters read the source, write the
// destination, update the lengths described below and never raise for a bad value.
struct TConvertInfo {
  TStringHeap *StringHeap = nullptr;
  void *Source = nullptr;
  int32_t SourceOffset = 0;
  int32_t SourceLength = 0; // negative: the text ends at its first zero; the converter stores the length
  int32_t SourceScale = 0;
  void *Dest = nullptr;
  int32_t DestOffset = 0;
  int32_t DestLength = 0; // capacity on entry, written length (offset included) on exit
  int32_t DestScale = 0;
  bool IgnoreConvertErrors = false;
  std::string Format;
  const TFormatSettings *FormatSettings = nullptr;
};

using TConvertProc = TConvertStatus (*)(TConvertInfo &info);
using TCalcSizeFunc = int32_t (*)(int32_t size);

} // namespace bigcommerce
